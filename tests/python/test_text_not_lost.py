"""No text is lost that could be read: bytes that are not UTF-8 are left out with a line and the
rest is read; a document's text is put in its reading form once its references are read, so that
what a reference writes reads as the same characters written directly, and the mark-up itself is
never changed by the form; references read as HTML reads them; Arabic presentation forms read as
the letters they show. Over the demo's resources (tools/make_demo_resources.py); the readings are
written by hand."""

import pytest


def not_utf8(*runs):
    return "not UTF-8: " + " ".join(f'"{run}"' for run in runs) + " left out of the text\n"


# (alias, text as bytes, the text without the bytes that are not UTF-8, their line, a stage and
# what it reads for both). Latin-1 and Shift-JIS pasted as UTF-8, a character cut short.
BYTES_NOT_UTF8 = [
    ("es", b"Caf\xe9 con leche.", b"Caf con leche.", not_utf8("\\xE9"), "byte", "Caf con leche."),
    ("enus", b"Good \xe9t\xe9 morning.", b"Good t morning.", not_utf8("\\xE9", "\\xE9"),
     "finalbreak", "Good#1t#1morning#4"),
    ("zhcn", "你好".encode() + b"\xa0\xa1" + "世界。".encode(), "你好世界。".encode(),
     not_utf8("\\xA0\\xA1"), "finalpron", "ni2 hao3 shi4 jie4 "),
    ("japanese", b"\x82\xa0" + "学生です".encode(), "学生です".encode(), not_utf8("\\x82\\xA0"),
     "finalpron", "/ G A0 . K UX1 . S E1 . E1 / D E1 . S UX0 / "),
    ("dede", b"Gr\xfc\xdfe aus " + "M\u00fcnchen".encode()[:2], b"Gre aus M",
     not_utf8("\\xFC\\xDF", "\\xC3"), "byte", "Gre aus M."),
]

CALLS = {
    "symbols": lambda engine, text, stage: engine.gen_tacotron_symbols(text),
    "stage": lambda engine, text, stage: engine.get_qmx_extra_info(text, stage),
    "tn": lambda engine, text, stage: engine.get_qmx_extra_info(text, "tn"),
    "sentbreak": lambda engine, text, stage: engine.get_qmx_extra_info(text, "sentbreak"),
    "voicegen": lambda engine, text, stage: engine.do_voicegen_qmx(text),
}


@pytest.mark.parametrize("alias, pasted, kept, line, stage, reading", BYTES_NOT_UTF8,
                         ids=[row[0] for row in BYTES_NOT_UTF8])
def test_bytes_that_are_not_utf8_are_left_out_with_a_line(selected, capture, alias, pasted, kept,
                                                          line, stage, reading):
    engine = selected(alias)
    assert engine.get_qmx_extra_info(pasted, stage) == reading
    assert capture() == ("", line)
    for call in CALLS.values():
        expected = call(engine, kept, stage)
        out, err = capture()
        assert expected != ""
        assert call(engine, pasted, stage) == expected
        assert capture() == (out, line + err)


# A Latin letter that a letters road does not write is read as the letter its language reads for
# it (German ø as ö, Spanish ç as s, Portuguese ñ as nh), else as its base letter: never left out.
BORROWED_LETTERS = [
    ("dede", "Wir trinken Rosé im Café Olé mit Bjørn.", "Wir trinken Rose im Cafe Ole mit Björn."),
    ("es", "El Barça fichó a Mbappé y a Ødegaard.", "El Barsa fichó a Mbappé y a Odegaard."),
    ("it", "Il Barça perde con Šeško e Núñez.", "Il Barsa perde con Sesko e Núgnez."),
    ("portuguese", "O Peña joga com Müller e Søren.", "O Penha joga com Müller e Soren."),
    ("french", "Núñez et Müller à Łódź.", "Nugnez et Müller à Lodz."),
    ("ru", "Фильм Amélie в кино.", "Фильм Amelie в кино."),
    ("korean", "영화 Amélie 재밌다.", "영화 Amelie 재밌다."),
    ("vietnamese", "Tôi thích Müller và Łódź.", "Tôi thích Muller và Lódz."),
    ("thai", "ชอบ Amélie มาก", "ชอบ Amelie มาก."),
    ("arabic", "أحب فيلم Amélie كثيرا", "أحب فيلم Amelie كثيرا."),
    ("indonesian", "Kami makan di Café Zoë.", "Kami makan di Cafe Zoe."),
    ("malay", "Kami makan di Café Zoë.", "Kami makan di Cafe Zoe."),
    ("filipino", "Kumain kami sa Café Zoë.", "Kumain kami sa Café Zoe."),
]


@pytest.mark.parametrize("alias, text, byte", BORROWED_LETTERS,
                         ids=[row[0] for row in BORROWED_LETTERS])
def test_a_borrowed_letter_is_read_not_left_out(selected, capture, alias, text, byte):
    assert selected(alias).get_qmx_extra_info(text, "byte") == byte
    assert capture() == ("", "")


# A document with such a byte is no well-formed XML: it is read as its text without tags, which
# loses nothing else.
def test_a_document_with_a_byte_that_is_not_utf8_reads_its_text(selected, capture):
    engine = selected("es")
    assert engine.get_qmx_extra_info(b"<speak>Caf\xe9 <break/>con leche.</speak>", "byte") == (
        "Caf con leche.")
    assert capture() == ("", "SSML document refused: not well-formed XML: malformed UTF-8; "
                         "reading its text without tags\n" + not_utf8("\\xE9"))


# (alias, document with references, the same text written directly, stage, what both read).
REFERENCES = [
    ("dede", "<speak>Zucker&shy;w&uuml;rfel</speak>", "Zuckerwürfel", "byte", "Zuckerwürfel."),
    ("japanese", "<speak>は&#x309A;んを食べる</speak>", "ぱんを食べる", "finalpron",
     "/ P A1 . NN0 / O0 / T A0 . B E1 . R U0 / "),
    ("korean", "<speak>&#x1100;&#x1161;&#x11BC; &#x1109;&#x1161;&#x11AB;</speak>", "강 산",
     "byte", "강 산."),
    ("enus", "<speak>data&#x2060;base and web&zwj;site</speak>", "database and website",
     "finalbreak", "database#1and#1website#4"),
    ("vietnamese", "<speak>Vie&#x323;&#x302;t Nam</speak>", "Việt Nam", "byte", "Việt Nam."),
    ("zhcn", "<speak>北&#xFE00;京&#x200D;欢迎你</speak>", "北京欢迎你", "finalpron",
     "bei3 jing1 huan1 ying2 ni3 "),
    ("es", "<speak>&lrm;Hola&#xFE0F; &#x200F;amigo</speak>", "Hola amigo", "sentbreak",
     "Hola amigo"),
    # The alias is read as text is.
    ("es", '<speak><sub alias="ping&#x75;&#x308;ino">x</sub></speak>', "pingüino", "byte",
     "pingüino."),
]


@pytest.mark.parametrize("alias, document, direct, stage, reading", REFERENCES,
                         ids=[row[0] for row in REFERENCES])
def test_what_a_reference_writes_reads_as_written_directly(selected, capture, alias, document,
                                                           direct, stage, reading):
    engine = selected(alias)
    assert engine.get_qmx_extra_info(document, stage) == reading
    assert capture() == ("", "")
    assert engine.get_qmx_extra_info(direct, stage) == reading
    assert capture() == ("", "")


# (document whose mark-up a combining mark follows or precedes, what "byte" reads). The mark-up
# stays as written: '>' and U+0338 never make "≯"; the mark has nothing to join and is named.
MARK_AFTER_MARKUP = [
    ("<speak>\u0338 hola mundo</speak>", "hola mundo."),
    ('<speak><sub alias="uno">x</sub>\u0338dos</speak>', "uno dos."),
    ('<speak>tres<prosody rate="fast">\u0338cuatro</prosody></speak>', "tres cuatro."),
    ('<speak>cinco<break time="1s"/>\u0338seis</speak>', "cinco.\nseis."),
]


@pytest.mark.parametrize("document, reading", MARK_AFTER_MARKUP)
def test_the_reading_form_never_changes_the_markup(selected, capture, document, reading):
    engine = selected("es")
    assert engine.get_qmx_extra_info(document, "byte") == reading
    assert capture() == ("", 'no reading for "\u0338": left out of the sentence\n')


# A refusal names the row and column of the text as written: format characters and decomposed
# letters count as the characters they are.
@pytest.mark.parametrize("document, place", [
    ("<speak>" + "\u200b" * 4 + "<b>x</speak>", "row 1, column 16"),
    ("<speak>e\u0301e\u0301<b>x</speak>", "row 1, column 16"),
    ("<speak>uno\n\u00ad\u00addos<b>x</speak>", "row 2, column 10"),
    ("\u200b\u200e<speak>uno<b>x</speak>", "row 1, column 17"),
])
def test_a_refusal_names_the_place_as_written(selected, capture, document, place):
    engine = selected("es")
    engine.get_qmx_extra_info(document, "byte")
    assert capture() == ("", f"SSML document refused: not well-formed XML: Error reading end tag "
                         f"({place}); reading its text without tags\n")


# Invisible format characters before the document, between the items of its prolog and after it
# stand where blanks may: the document is read.
@pytest.mark.parametrize("document", [
    "\u200b<speak>Hola <break/>amigo.</speak>",
    '\u200e<?xml version="1.0"?>\u2060<speak>Hola <break/>amigo.</speak>\u200b',
    "<!-- x -->\u00ad<speak>Hola <break/>amigo.</speak>\n\u200b",
])
def test_format_characters_outside_the_document_stand_for_blanks(selected, capture, document):
    engine = selected("es")
    assert engine.get_qmx_extra_info(document, "byte") == "Hola.\namigo."
    assert capture() == ("", "")


# References as HTML reads them in an attribute value: a legacy name before a letter, digit or
# '=' stays as written, whatever follows (its "&" then reads as English reads it); a number of a
# C1 control that Windows-1252 has no character for reads as nothing, as the other controls do.
@pytest.mark.parametrize("document, reading", [
    ('<speak><sub alias="Ana &copyx; Luis">x</sub></speak>', "Ana and copyx; Luis"),
    ('<speak><sub alias="a?b=1&notit=2">x</sub></speak>', "a?b equals one and notit equals two"),
    ('<speak>one&#141;two &#x90;three</speak>', "onetwo three"),
    ('<speak>four&#x81;five&#157;</speak>', "fourfive"),
])
def test_references_read_as_html_reads_them(selected, capture, document, reading):
    engine = selected("enus")
    assert engine.get_qmx_extra_info(document, "sentbreak") == reading
    assert capture() == ("", "")


# Arabic copied from a PDF: the presentation forms read as the letters they show.
@pytest.mark.parametrize("pasted, seen", [
    ("\uFE8D\uFEDF\uFEB4\uFEFC\uFEE1 \uFEE3\uFEAE\uFEA3\uFE92\uFE8E", "السلام مرحبا"),
    ("\uFDF2 \uFEFB", "الله لا"),
    ("\uFB50\uFE81", "\u0671\u0622"),
])
def test_arabic_presentation_forms_read_as_their_letters(selected, capture, pasted, seen):
    engine = selected("arabic")
    for stage in ("byte", "symbolseq"):
        expected = engine.get_qmx_extra_info(seen, stage)
        assert expected != ""
        assert capture() == ("", "")
        assert engine.get_qmx_extra_info(pasted, stage) == expected
        assert capture() == ("", "")


# A reading given by mark-up is read as its writer saw it, as the text is.
@pytest.mark.parametrize("document", [
    '<speak><phoneme alphabet="py" ph="ha&#x200B;ng2">行</phoneme>。</speak>',
    '<speak><phoneme alphabet="py" ph="ha\u00adng2">行</phoneme>。</speak>',
])
def test_a_phoneme_reading_is_read_in_its_reading_form(selected, capture, document):
    engine = selected("zhcn")
    assert engine.get_qmx_extra_info(document, "finalpron") == "hang2 "
    assert capture() == ("", "")
