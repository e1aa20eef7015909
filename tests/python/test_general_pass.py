"""gen_tacotron_symbols and get_qmx_extra_info from end to end: the real mark-up, normalisation,
sentence and byte-language passes over the demo's resources.

Expected symbol lines are built from the sentence texts that a reader of the rules expects: one
unit "{byte$emotion_<name>$F7} " per byte of the text's UTF-8 form, one line per sentence.
"""
import json
import pathlib
import sys

import pytest

from conftest import select_shared, share_engine

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import make_demo_resources  # noqa: E402

ENGLISH = {"type_id": 1, "TnRules": "[Tn]\nDebugLevel = 0\n"}


def units(text, emotion="neutral"):
    return "".join(f"{{{byte}$emotion_{emotion}$F7}} " for byte in text.encode("utf-8"))


def lines(*sentences):
    """The sequence of (text, emotion) sentences, or of plain texts with the default emotion."""
    out = []
    for number, sentence in enumerate(sentences):
        text, emotion = sentence if isinstance(sentence, tuple) else (sentence, "neutral")
        out.append(f"{number}\t{units(text, emotion)}")
    return "\n".join(out)


def decode(sequence):
    """The sentence texts back from a byte-layout sequence."""
    texts = []
    for line in sequence.split("\n"):
        number, body = line.split("\t")
        values = [int(unit[1:].split("$")[0]) for unit in body.split(" ") if unit]
        texts.append(bytes(values).decode("utf-8"))
    return texts


@pytest.fixture(scope="module")
def resources(tmp_path_factory):
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("res"), [ENGLISH])


@pytest.fixture
def ready(shared_engines, capture, resources):
    return share_engine(shared_engines, resources, capture)


def select(engine, capture, alias):
    select_shared(engine, capture, alias)


SYMBOL_CASES = [
    ("es", "Hola, ¿qué tal? Cuesta 25,50 €. ¡Adiós!",
     lines("Hola, ¿qué tal?", "Cuesta veinticinco euros con cincuenta céntimos.", "¡Adiós!")),
    # Digits, symbols and characters outside the language are dropped; a closing mark is added.
    ("es", "Pagó 1.250 € a las 14:05 (¡sí!) 😀 y ya",
     lines("Pagó mil doscientos cincuenta euros a las catorce y cinco (¡sí!).", "y ya.")),
    ("ru", "Поезд № 7 уходит в 9:45. Быстрее!",
     lines("Поезд номер семь уходит в девять сорок пять.", "Быстрее!")),
    # A sentence with no letter left has nothing to read: it takes no line and no number.
    ("es", "Hola. 😀. Adiós.", lines("Hola.", "Adiós.")),
    ("es", "Hoy voy al mercado. 😀🍕👍🏽", lines("Hoy voy al mercado.")),
    ("es", "¿? Hola. ¡! Adiós. ... «»", lines("Hola.", "Adiós. ...")),
    ("es", "?!.,;:…—「」。，！？、", ""),
    ("es", " \n\t \r\n", ""),
    ("french", "— Oui. ?! Non. «»", lines("Oui. ?!", "Non.")),
    ("arabic", "مرحبا؟", lines("مرحبا؟")),
    ("korean", "안녕하세요", lines("안녕하세요.")),
    ("german", "Es sind 21 Leute", lines("Es sind einundzwanzig Leute.")),
    # Signs, thousands and decimal marks as each language writes them.
    ("german", "Es sind -3 Grad, 1.000 oder 2,5",
     lines("Es sind minus drei Grad, eintausend oder zwei komma fünf.")),
    ("french", "Il y a 10 000 chats", lines("Il y a dix mille chats.")),
    ("es", "Son 1.000.000 €", lines("Son un millón de euros.")),
    # An opening vhml tag is removed; its closing tag stays and loses its marks in the filter.
    ("es", '<vhml emotion="happy">Hola</vhml> amigo', lines("Hola vhml amigo.")),
    # The text of an element without a handler is spoken; a byte-order mark hides no document.
    ("es", "<speak><emphasis>No</emphasis> llegues tarde.</speak>", lines("No llegues tarde.")),
    ("es", '\ufeff<speak xmlns="http://www.w3.org/2001/10/synthesis">Hola.</speak>',
     lines("Hola.")),
    ("es", "", ""),
    # A text that does not open with SSML after its prolog stays plain text, its '<' and '>' read
    # as plain text's: chat logs, licences, keys, links, other tags, a comment before other text.
    ("es", "\n<3 amigos", lines("tres amigos.")),
    ("es", "<juan> hola a todos", lines("juan hola a todos.")),
    ("es", "<año> y <nombre del autor>", lines("año y nombre del autor.")),
    ("es", "<Ctrl>+<C> para el trabajo.", lines("Ctrl más C para el trabajo.")),
    ("es", "<https://ejemplo.es> es nuestra web.",
     lines("https dos puntos barra barra ejemplo punto es es nuestra web.")),
    ("es", "<speakers> suenan bien", lines("speakers suenan bien.")),
    ("es", "<p>Hola</p>", lines("p Hola p.")),
    ("es", "<!-- c --> Hola", lines("-- c -- Hola.")),
    # Letters written decomposed, and format characters inside words, read as the writer saw them,
    # in a document too.
    ("german", "Gru\u0308n und scho\u0308n", lines("Grün und schön.")),
    ("korean", "\u1107\u1162\u110B\u116F\u110B\u116D", lines("배워요.")),
    ("es", "<speak>El ni\u200dn\u0303o \ufeffco\u00adme.</speak>", lines("El niño come.")),
]


@pytest.mark.parametrize("alias,text,expected", SYMBOL_CASES)
def test_plain_text_becomes_byte_lines(ready, capture, alias, text, expected):
    select(ready, capture, alias)
    assert ready.gen_tacotron_symbols(text) == expected
    assert capture() == ("", "")


SSML_CASES = [
    ('<speak><emotion category="happy">Son las 14:05</emotion>'
     '<break time="500ms"/>Vale.</speak>',
     lines(("Son las catorce y cinco.", "happy"), "Vale.")),
    ('<speak>Uno <emotion category="sad">y dos</emotion></speak>',
     lines(("Uno y dos.", "sad"))),
    ('<speak><emotion category="customer-service">Buenos días</emotion></speak>',
     lines(("Buenos días.", "customer-service"))),
    ('<speak>Tengo <say-as interpret-as="cardinal">3</say-as> gatos.</speak>',
     lines("Tengo tres gatos.")),
    ("  <speak>Hola</speak>", lines("Hola.")),
    # Blanks, a byte-order mark, comments, a declaration and a DOCTYPE may come first.
    ('\n<speak>Hola <prosody rate="slow">amigo</prosody>.</speak>', lines("Hola amigo .")),
    ("\ufeff\n<!-- nota --><speak>Hola amigo.</speak>", lines("Hola amigo.")),
    ('\r\n\t<?xml version="1.0"?><!DOCTYPE speak><!-- a --><speak>Hola amigo.</speak>',
     lines("Hola amigo.")),
    # A processing instruction is passed over wherever it stands.
    ("<speak>Hola <?pi x?> amigo gracias.</speak>", lines("Hola amigo gracias.")),
    ("<!-- c -->\n<?pi x?><!DOCTYPE speak>\n<speak>Buenos días</speak>", lines("Buenos días.")),
    # References as HTML reads them: numbers without ';' or with a capital X, legacy names without
    # ';', Windows-1252's characters (the normaliser drops what has no Spanish reading; the
    # typeset apostrophe inside a word is the apostrophe).
    ("<speak>Tom&#39s y Rock &#38 Roll, &#XA9; 2024, &copy 2024, Don&#146;t</speak>",
     lines("Tom's y Rock y Roll, dos mil veinticuatro, dos mil veinticuatro, Don't.")),
    ("<speak>uno &#x41 dos &amp tres &eacute cuatro</speak>", lines("uno A dos y tres é cuatro.")),
    # Pauses cut sentences; one of arrows and numbers keeps only its words.
    ('<speak>Hola.<break time="1s"/>→ 12 %<break time="1s"/>→<break time="1s"/>Adiós.</speak>',
     lines("Hola.", "doce por ciento.", "Adiós.")),
]


@pytest.mark.parametrize("text,expected", SSML_CASES)
def test_ssml_sets_each_sentences_emotion(ready, capture, text, expected):
    select(ready, capture, "es")
    assert ready.gen_tacotron_symbols(text) == expected
    assert capture() == ("", "")


def test_document_beyond_a_limit_says_so_and_reads_its_text_without_tags(ready, capture):
    select(ready, capture, "es")
    levels = 100000
    text = ("<speak>" + '<prosody rate="150%">' * levels + "Hola<!-- nota --> amigo"
            + "</prosody>" * levels + "</speak>")
    assert ready.gen_tacotron_symbols(text) == lines("Hola amigo.")
    assert capture() == ("", "SSML document refused: nesting deeper than 128 elements; "
                             "reading its text without tags\n")


REFUSED_CASES = [
    ('<speak>Hola <break time="1s"> mundo.</speak>', "Hola mundo.",
     "not well-formed XML: Error reading end tag (row 1, column 37)"),
    ("<speak>Hola amigo</speek>", "Hola amigo.",
     "not well-formed XML: Error reading end tag (row 1, column 18)"),
    ("<speak>Hola", "Hola.", "not well-formed XML: Error reading Element value"),
    # Text after the document would otherwise be lost.
    ("<speak>Hola</speak> y fuera.", "Hola y fuera.",
     "not well-formed XML: text outside the root element"),
    # Documents that parse but are refused.
    ("<SPEAK>Hola</SPEAK>", "Hola.", "Speak tag missing"),
    ("<speak>Hola <s>amigo<p>mio</p></s></speak>", "Hola amigo mio.", "Invalid Element: p"),
    # A '<' that opens no tag would otherwise end the content there.
    ("<speak>Hola <1break/> amigo gracias.</speak>", "Hola uno break amigo gracias.",
     "not well-formed XML: a '<' that opens no tag (row 1, column 13)"),
    # Words outside speak are not lost.
    ("<speak>Hola</speak><nota>amigo</nota>", "Hola amigo.",
     "not well-formed XML: text outside the root element"),
    # A comment left open before speak: the text is a document, read without tags.
    ("<!-- nota <speak>Buenos días</speak>", "nota Buenos días.", "Speak tag missing"),
    # Mark-up left open takes no words after it: a value, a subset; information about the
    # document is left out as the parse leaves it out.
    ('<speak>Hola <foo a="b mundo</speak>', "Hola mundo.",
     "not well-formed XML: Error parsing Element (row 1, column 18)"),
    ("<speak>uno <!DOCTYPE [ dos</speak>", "uno dos.",
     "not well-formed XML: Error reading Element value"),
    ("<speak><audio src='x.mp3'><desc>un gato</desc>miau miau</audio></speak>", "miau miau.",
     "bad bgm format"),
]


@pytest.mark.parametrize("text,sentence,reason", REFUSED_CASES)
def test_document_refused_or_not_parsed_says_why_and_reads_its_text_without_tags(
        ready, capture, text, sentence, reason):
    select(ready, capture, "es")
    assert ready.gen_tacotron_symbols(text) == lines(sentence)
    assert capture() == ("", f"SSML document refused: {reason}; reading its text without tags\n")


@pytest.mark.parametrize("alias", [alias for _, alias, _ in make_demo_resources.LANGUAGES])
def test_every_byte_language_writes_the_bytes_of_its_analysed_text(ready, capture, alias):
    select(ready, capture, alias)
    text = "Abc 12. Def!"
    sequence = ready.gen_tacotron_symbols(text)
    assert capture() == ("", "")
    assert "\n".join(decode(sequence)) == ready.get_qmx_extra_info(text, "byte")
    assert decode(sequence)[1] == "Def!"
    assert decode(sequence)[0].startswith("Abc ") and decode(sequence)[0].endswith(".")


def no_reading(*signs):
    return "no reading for " + " ".join(f'"{sign}"' for sign in signs) + \
        ": left out of the sentence\n"


# Percentages and euros in the words of each language that reads them, the sign glued to the
# number or after a blank of any width; a sign that a language has no words for is named.
SIGN_CASES = [
    ("french", "Remise de 15\u202f% sur 49,90 €.",
     [("15\u202f%", "quinze pour cent"),
      ("49,90 €", "quarante-neuf euros et quatre-vingt-dix centimes")],
     "Remise de quinze pour cent sur quarante-neuf euros et quatre-vingt-dix centimes.", ""),
    ("german", "Nur 1\u00a0% Zinsen auf €2.500.",
     [("1\u00a0%", "ein Prozent"), ("€2.500", "zweitausendfünfhundert Euro")],
     "Nur ein Prozent Zinsen auf zweitausendfünfhundert Euro.", ""),
    ("it", "Sconto dell'8% su 1.200,01 €.",
     [("8%", "otto per cento"), ("1.200,01 €", "milleduecento euro e un centesimo")],
     "Sconto dell'otto per cento su milleduecento euro e un centesimo.", ""),
    ("portuguese", "Taxa de 2,5 % sobre 1€.",
     [("2,5 %", "dois vírgula cinco por cento"), ("1€", "um euro")],
     "Taxa de dois vírgula cinco por cento sobre um euro.", ""),
    ("ru", "Скидка 22 % на 0,31 €.",
     [("22 %", "двадцать два процента"), ("0,31 €", "тридцать один цент")],
     "Скидка двадцать два процента на тридцать один цент.", ""),
    ("es", "Sube un 3\u00a0% y cuesta 21,21 €.",
     [("3\u00a0%", "tres por ciento"), ("21,21 €", "veintiún euros con veintiún céntimos")],
     "Sube un tres por ciento y cuesta veintiún euros con veintiún céntimos.", ""),
    ("indonesian", "Harga 5 % dan Rp20.",
     [("5 %", "lima persen"), ("Rp20", "dua puluh rupiah")],
     "Harga lima persen dan dua puluh rupiah.", ""),
    ("malay", "Harga RM5 dan 10 %.", [("RM5", "lima ringgit"), ("10 %", "sepuluh peratus")],
     "Harga lima ringgit dan sepuluh peratus.", ""),
    ("filipino", "Bayad 5 % at ₱20.",
     [("5 %", "limang porsiyento"), ("₱20", "dalawampung piso")],
     "Bayad limang porsiyento at dalawampung piso.", ""),
    ("vietnamese", "Giá 5 % và 20 ₫.", [("5 %", "năm phần trăm"), ("20 ₫", "hai mươi đồng")],
     "Giá năm phần trăm và hai mươi đồng.", ""),
    ("thai", "ราคา 5 % หรือ ฿20", [("5 %", "ห้าเปอร์เซ็นต์"), ("฿20", "ยี่สิบบาท")],
     "ราคา ห้าเปอร์เซ็นต์ หรือ ยี่สิบบาท.", ""),
    ("korean", "가격 5 % 또는 ₩20", [("5 %", "오 퍼센트"), ("₩20", "이십 원")],
     "가격 오 퍼센트 또는 이십 원.", ""),
    ("arabic", "السعر 5 % أو 20 $", [("5 %", "خمسة بالمائة"), ("20 $", "عشرون دولارًا")],
     "السعر خمسة بالمائة أو عشرون دولارًا.", ""),
    ("french", "Hausse de 3 ‰ et de 2 £.", [("3 ‰", "trois pour mille"), ("2 £", "deux livres")],
     "Hausse de trois pour mille et de deux livres.", ""),
    ("german", "Kurs 4 $ oder 5 ¥.", [("4 $", "vier Dollar"), ("5 ¥", "fünf Yen")],
     "Kurs vier Dollar oder fünf Yen.", ""),
    ("french", "Hausse de 4 ₭ et de 2 ₮.", [("4", "quatre"), ("2", "deux")],
     "Hausse de quatre et de deux .", no_reading("₭", "₮")),
    ("german", "Kurs 4 ₭ oder 5 ₮.", [("4", "vier"), ("5", "fünf")],
     "Kurs vier oder fünf .", no_reading("₭", "₮")),
    ("it", "Costa £ 7 o 9 ‰.", [("£ 7", "sette sterline"), ("9 ‰", "nove per mille")],
     "Costa sette sterline o nove per mille.", ""),
    ("portuguese", "Custa 3 $ e 4 ‰.", [("3 $", "três dólares"), ("4 ‰", "quatro por mil")],
     "Custa três dólares e quatro por mil.", ""),
    ("ru", "Курс 5 ‰ и 2 ¥.", [("5 ‰", "пять промилле"), ("2 ¥", "две иены")],
     "Курс пять промилле и две иены.", ""),
    ("es", "Sube 4 ‰ y 2 £.", [("4 ‰", "cuatro por mil"), ("2 £", "dos libras")],
     "Sube cuatro por mil y dos libras.", ""),
    ("es", "Sube 4 ₴ y 2 ₭.", [("4", "cuatro"), ("2", "dos")],
     "Sube cuatro y dos .", no_reading("₴", "₭")),
    ("indonesian", "Harga 5 ‰ dan 3 £.",
     [("5 ‰", "lima permil"), ("3 £", "tiga pound sterling")],
     "Harga lima permil dan tiga pound sterling.", ""),
    ("malay", "Harga £5 dan 10 ‰.",
     [("£5", "lima paun sterling"), ("10 ‰", "sepuluh per seribu")],
     "Harga lima paun sterling dan sepuluh per seribu.", ""),
    ("filipino", "Bayad 5 ‰ at £20.",
     [("5 ‰", "limang bahagi bawat libo"), ("£20", "dalawampung pound")],
     "Bayad limang bahagi bawat libo at dalawampung pound.", ""),
    ("vietnamese", "Giá 5 ‰ và 20 £.", [("5 ‰", "năm phần nghìn"), ("20 £", "hai mươi bảng Anh")],
     "Giá năm phần nghìn và hai mươi bảng Anh.", ""),
    ("thai", "ราคา 5 ‰ หรือ £20", [("5 ‰", "ห้าต่อพัน"), ("£20", "ยี่สิบปอนด์")],
     "ราคา ห้าต่อพัน หรือ ยี่สิบปอนด์.", ""),
    ("indonesian", "Harga 5 ₴ dan 3 ₭.", [("5", "lima"), ("3", "tiga")],
     "Harga lima dan tiga .", no_reading("₴", "₭")),
    ("malay", "Harga ₴5 dan 10 ₭.", [("5", "lima"), ("10", "sepuluh")],
     "Harga lima dan sepuluh .", no_reading("₴", "₭")),
    ("filipino", "Bayad 5 ₴ at ₭20.", [("5", "lima"), ("20", "dalawampu")],
     "Bayad lima at dalawampu.", no_reading("₴", "₭")),
    ("vietnamese", "Giá 5 ₴ và 20 ₭.", [("5", "năm"), ("20", "hai mươi")],
     "Giá năm và hai mươi .", no_reading("₴", "₭")),
    ("thai", "ราคา 5 ₴ หรือ ₭20", [("5", "ห้า"), ("20", "ยี่สิบ")],
     "ราคา ห้า หรือ ยี่สิบ.", no_reading("₴", "₭")),
    ("korean", "가격 5 ‰ 또는 £20", [("5 ‰", "오 퍼밀"), ("£20", "이십 파운드")],
     "가격 오 퍼밀 또는 이십 파운드.", ""),
    ("arabic", "السعر 5 ‰ أو 20 £",
     [("5 ‰", "خمسة في الألف"), ("20 £", "عشرون جنيهًا إسترلينيًا")],
     "السعر خمسة في الألف أو عشرون جنيهًا إسترلينيًا.", ""),
    ("arabic", "السعر 5 ₴ أو 20 ₭", [("5", "خمسة"), ("20", "عشرون")],
     "السعر خمسة أو عشرون.", no_reading("₴", "₭")),
]


@pytest.mark.parametrize("alias,text,changes,byte,err", SIGN_CASES)
def test_signs_beside_numbers_are_read_or_named(ready, capture, alias, text, changes, byte, err):
    select(ready, capture, alias)
    tn = json.loads(ready.get_qmx_extra_info(text, "tn"))["tn"]
    assert [(change["origin_word"], change["new_word"]) for change in tn] == changes
    assert ready.get_qmx_extra_info(text, "byte") == byte
    assert capture() == ("", err)


def test_extra_information_of_each_kind(ready, capture):
    select(ready, capture, "es")
    text = "Son 3 gatos. ¡Y 1 €!"
    assert json.loads(ready.get_qmx_extra_info(text, "tn")) == {"tn": [
        {"new_word": "tres", "origin_word": "3"}, {"new_word": "un euro", "origin_word": "1 €"}]}
    assert ready.get_qmx_extra_info(text, "tn") == (
        '{"tn":[{"new_word":"tres","origin_word":"3"},'
        '{"new_word":"un euro","origin_word":"1 €"}]}\n')
    assert ready.get_qmx_extra_info("Sin cambios.", "tn") == '{"tn":null}\n'
    assert ready.get_qmx_extra_info(text, "sentbreak") == "Son tres gatos. ##¡Y un euro!"
    assert ready.get_qmx_extra_info(text, "input") == "Son tres gatos. \n¡Y un euro!"
    assert ready.get_qmx_extra_info(text, "byte") == "Son tres gatos.\n¡Y un euro!"
    assert ready.get_qmx_extra_info(text, "symbolseq") == "\n".join(
        "".join(f"{{{b}$voice}} " for b in sentence.encode())
        for sentence in ["Son tres gatos.", "¡Y un euro!"])
    assert ready.get_qmx_extra_info(text, "polyphone") == ""
    assert capture() == ("", "")


def test_sentences_that_fail_analysis_are_reported_and_skipped(ready, capture):
    # The English record has no phone set: every word fails its pronunciation, which the analyser
    # says, and each sentence is left without words: nothing more is said of them.
    select(ready, capture, "en-us")
    assert ready.gen_tacotron_symbols("One. Two.") == ""
    out, err = capture()
    assert out == "".join(f"\nCouldn't get phone {p} from phoneset\n" for p in "wt")
    assert err == ""
    assert ready.get_qmx_extra_info("One. Two.", "sentbreak") == "One. ##Two."


def test_failures_before_the_pass(engine, capture, resources):
    assert engine.initialize(str(resources)) is True
    assert engine.gen_tacotron_symbols("Hola") == ""
    assert capture() == ("tn or analyzer empty\ngeneral qmx process failed...\n", "")
    assert engine.get_qmx_extra_info("Hola", "tn") == ""
    assert capture() == ("tn or analyzer empty\ndo general qmx process failed...\n", "")
    select(engine, capture, "es")
    assert engine.gen_tacotron_symbols(None) == ""
    assert capture() == ("input invalid\n", "")
    # A selection that fails takes the language away.
    assert engine.set_lang_type("englishvgml") is False
    capture()
    assert engine.gen_tacotron_symbols("Hola") == ""
    assert capture() == ("tn or analyzer empty\ngeneral qmx process failed...\n", "")


def test_a_string_with_a_nul_is_refused_on_a_ready_engine(ready, capture):
    select(ready, capture, "es")
    assert ready.gen_tacotron_symbols("Hola.\0 Adiós.") == ""
    assert capture() == ("argument contains a NUL character\n", "")
    assert ready.set_lang_type("es\0junk") is False
    assert capture() == ("argument contains a NUL character\n", "")
    # The language selected before stays selected.
    assert ready.gen_tacotron_symbols("Hola. Adiós.") == lines("Hola.", "Adiós.")
