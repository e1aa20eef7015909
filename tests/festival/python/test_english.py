"""American and British English from end to end, with Festival started from the resources."""
import json
import os
import pathlib
import re
import sys

import pytest

import kelpie

TEXT = "Hello, world. Bye."


def unit(phone, tone, syllable, word):
    return f"{{{phone}$tone{tone}${syllable}${word}$emotion_neutral$F7}} "


BREAK3 = "{#3$tone_none$s_none$word_none$emotion_none$F7} "
BREAK4 = "{#4$tone_none$s_none$word_none$emotion_none$F7} "


def hello(vowel):
    """Hello, world: the first vowel is Festival's ax, read as ah (American) or ow (British)."""
    return (unit("hh", 0, "s_begin", "word_begin") + unit(vowel, 0, "s_end", "word_middle")
            + unit("l", 1, "s_begin", "word_middle") + unit("ow", 1, "s_end", "word_end") + BREAK3
            + unit("w", 1, "s_begin", "word_begin") + unit("er", 1, "s_middle", "word_middle")
            + unit("l", 1, "s_middle", "word_middle") + unit("d", 1, "s_end", "word_end") + BREAK4)


BYE = unit("b", 1, "s_begin", "word_begin") + unit("ay", 1, "s_end", "word_end") + BREAK4


@pytest.fixture
def engine(resources, capture):
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(resources)) is True
    capture()
    return engine


@pytest.mark.parametrize("alias, vowel", [("enus", "ah"), ("engb", "ow")])
def test_symbols_of_each_english(engine, capture, alias, vowel):
    assert engine.set_lang_type(alias) is True
    assert engine.gen_tacotron_symbols(TEXT) == f"0\t{hello(vowel)}\n1\t{BYE}"
    assert capture() == ("", "")


def test_american_stage_texts(engine, capture):
    assert engine.set_lang_type("enus") is True
    assert engine.get_qmx_extra_info(TEXT, "pronplus") == \
        "/ HH AH0 # L OW1 / , / W ER1 L D / \n/ B AY1 / "
    assert engine.get_qmx_extra_info(TEXT, "finalbreak") == "Hello#3world#4\nBye#4"
    wordlist = engine.get_qmx_extra_info("Bye.", "wordlist")
    assert wordlist == (
        '{"wordlist":[{"name":"Bye","syllables":[{"phone_count":2,"phone_list":'
        '[{"name":"b"},{"name":"ay"}],"pron_text":"b ay1","syl_name_u16":0,"tone":1}]}]}\n')
    assert capture() == ("", "")


def test_british_records_no_stages(engine, capture):
    assert engine.set_lang_type("engb") is True
    assert engine.get_qmx_extra_info(TEXT, "pronplus") == ""
    assert capture() == ("", "")


def test_a_second_initialize_keeps_the_first_festival_without_a_line(resources, capture,
                                                                     tmp_path):
    other = kelpie.TtsFrontendEngine()
    import resource_dir
    resource_dir.write_resource_directory(tmp_path, type_ids=(1,))
    assert other.initialize(str(tmp_path)) is True
    assert capture() == ("", "")
    assert other.set_lang_type("enus") is True
    assert other.gen_tacotron_symbols("Bye.") == f"0\t{BYE}"


def test_text_without_words_gives_nothing(engine, capture):
    # Nothing to read is no failure: no line, and no line on either stream.
    assert engine.set_lang_type("enus") is True
    capture()
    # (text, the lines it gives): numbered from 0, with no line feed after the last.
    for text, count in [("...", 0), ("?!.", 0), (" -- ", 0), ("Hello. ?!. World.", 2),
                        ("?!. Hello.", 1), ("Hello. ?!.", 1)]:
        symbols = engine.gen_tacotron_symbols(text)
        numbers = [line.split("\t")[0] for line in symbols.split("\n")] if symbols else []
        assert numbers == [str(n) for n in range(count)], text
        assert capture() == ("", ""), text


# Sentences that begin with a number, with the words American English gives them.
NUMBER_FIRST = [
    ("42 is the answer.", "forty#1two#1is#1the#1answer#4"),
    ("42", "forty#1two#4"),
    ("3.14 is pi.", "three#1point#1one#1four#3is#1pi#4"),
    ("$5 is cheap.", "five#1dollars#1is#1cheap#4"),
    ("100% sure.", "one#1hundred#1percent#1sure#4"),
    ("-5 degrees.", "minus#1five#1degrees#4"),
    ("1990 was a good year.", "nineteen#1ninety#3was#1a#1good#1year#4"),
    ("1990s", "nineteen#1nineties#4"),
    ("(42) is it.", "forty#1two#3is#1it#4"),
]


# A unit of the symbols: its phone (or break) and the rest.
UNIT = re.compile(r"\{([^$]*)\$([^}]*)\}")


def word_units(symbols):
    """The units of each word, breaks left out."""
    words = []
    for phone, rest in UNIT.findall(symbols):
        if phone.startswith("#"):
            continue
        if "$word_begin$" in f"${rest}$" or "$word_both$" in f"${rest}$":
            words.append([])
        words[-1].append((phone, rest))
    return words


@pytest.fixture
def englishes(resources, capture):
    """An American and a British engine."""
    engines = kelpie.TtsFrontendEngine(), kelpie.TtsFrontendEngine()
    for engine, alias in zip(engines, ("enus", "engb")):
        assert engine.initialize(str(resources)) is True
        assert engine.set_lang_type(alias) is True
    capture()
    return engines


@pytest.mark.parametrize("text, american", NUMBER_FIRST)
def test_a_number_that_begins_a_sentence_is_read_as_within_one(englishes, capture, text,
                                                                american):
    assert englishes[0].get_qmx_extra_info(text, "finalbreak") == american
    for engine in englishes:
        within = word_units(engine.gen_tacotron_symbols("Then " + text))
        assert word_units(engine.gen_tacotron_symbols(text)) == within[1:]
    assert capture() == ("", "")


# Words whose syllables the British rebuild from the phones counts otherwise than Festival.
RECOUNTED = ["cpu", "fbi", "nsa", "mba", "mnemonic", "scheduler", "schematics", "dvorak", "weren"]


def recount_message(word):
    return f"{word}: Constructed syllable count doesn't equal to festival's!\n"


def same_but_schwa(american, british):
    """The same units, but that Festival's ax is ah in American English and ow in British."""
    us, gb = UNIT.findall(american), UNIT.findall(british)
    return len(us) == len(gb) and all(
        u == g or (u[1] == g[1] and (u[0], g[0]) == ("ah", "ow")) for u, g in zip(us, gb))


def words_of(symbols):
    return len(re.findall(r"\$word_(?:begin|both)\$", symbols))


@pytest.mark.parametrize("text", RECOUNTED + [" ".join(RECOUNTED) + ".", "The scheduler runs."])
def test_british_keeps_festivals_syllables_where_its_rebuild_counts_others(englishes, capture,
                                                                           text):
    american, british = englishes
    us = american.gen_tacotron_symbols(text)
    assert capture() == ("", "")
    gb = british.gen_tacotron_symbols(text)
    assert words_of(gb) == words_of(us) == len(text.split())
    assert same_but_schwa(us, gb), (us, gb)
    # Each message is a line of its own, apart from what is written next.
    sys.stderr.write("next\n")
    sys.stderr.flush()
    recounted = [w for w in text.rstrip(".").split() if w in RECOUNTED]
    assert capture() == ("", "".join(recount_message(w) for w in recounted) + "next\n")


def test_the_british_recount_is_said_once_per_word_and_engine(resources, capture):
    engines = kelpie.TtsFrontendEngine(), kelpie.TtsFrontendEngine()
    for engine in engines:
        assert engine.initialize(str(resources)) is True
        assert engine.set_lang_type("engb") is True
    capture()
    text = "The cpu and the mnemonic cpu."
    readings = {engine.gen_tacotron_symbols(text) for engine in engines for _ in range(2)}
    # Kept as any other reading: the same each time, every word read.
    assert len(readings) == 1 and words_of(readings.pop()) == 6
    sys.stderr.write("next\n")
    sys.stderr.flush()
    once = recount_message("cpu") + recount_message("mnemonic")
    assert capture() == ("", once * len(engines) + "next\n")


# Words that Festival's tagger calls punctuation but reads, with the words each text has.
TAGGED_AS_PUNCTUATION = [("bzr c", 4), ("Name #", 2), ("Plan c is here.", 4), ("a, b, c.", 3)]


@pytest.mark.parametrize("text, count", TAGGED_AS_PUNCTUATION)
def test_a_word_tagged_as_punctuation_is_read(englishes, capture, text, count):
    for engine in englishes:
        assert words_of(engine.gen_tacotron_symbols(text)) == count
    assert englishes[0].get_qmx_extra_info(text, "finalpron").count("S IY1") == text.count("c")
    assert capture() == ("", "")


# Characters of three or four UTF-8 bytes, which no English reading holds, and letters, digits
# and marks beyond ASCII other than Latin letters, which Festival reads as nothing: (text, the
# words read, the characters named as left out). Symbols of two bytes are not words, and go
# silently; but the signs of numbers that Festival has no word for are named, and their numbers
# read whole: beside a number, the English rules read them.
WIDE_CHARACTERS = [("A 中文 word.", "A#1word#4", '"中文"'),
                   ("The ° and ¥ signs.", "The#1and#1signs#4", '"°" "¥"'),
                   ("Smile 😀 now, 𠀀.", "Smile#1now#4", '"😀" "𠀀"'),
                   ("The λόγος word.", "The#1word#4", '"λόγος"'),
                   ("A слово, ok.", "A#1ok#4", '"слово"'),
                   ("Ωmega 中ж ok.", "mega#1ok#4", '"Ω" "中ж"'),
                   ("A café for Ωmega.", "A#1cafe#1for#1mega#4", '"Ω"')]


@pytest.mark.parametrize("text, words, named", WIDE_CHARACTERS)
def test_characters_no_english_reading_holds_are_named(englishes, capture, text, words, named):
    for engine in englishes:
        assert engine.gen_tacotron_symbols(text) != ""
    assert englishes[0].get_qmx_extra_info(text, "finalbreak") == words
    line = f"no reading for {named}: left out of the sentence\n"
    assert capture() == ("", line * (len(englishes) + 1))


# Blanks other than ASCII's, as web pages and editors write them, part words as a space does; the
# soft hyphen joins its word. Festival parts tokens at ASCII blanks only, and spells a token it
# cannot read letter by letter. (text, the words read)
BLANKS = [("au lait\u00a0please.", "au#1lait#1please#4"),
          ("Tom\u2009and\u202fJerry\u3000ran\u2028away.", "Tom#1and#1Jerry#1ran#1away#4"),
          ("Tom\u0085Jones\u205fwon.", "Tom#1Jones#1won#4"),
          ("Co\u00adoperate\u00a0now.", "Cooperate#1now#4"),
          # So do the joiners and the word joiner, and a ligature reads as its letters.
          ("The net\u200dwork, fire\u2060wall and \ufb01le.", "The#1network#3firewall#1and#1file#4"),
          ("<speak>au lait&nbsp;please &#x2009;now.</speak>", "au#1lait#1please#1now#4")]


@pytest.mark.parametrize("text, words", BLANKS)
def test_blanks_of_every_kind_part_words(englishes, capture, text, words):
    for engine in englishes:
        assert engine.gen_tacotron_symbols(text) != ""
    assert englishes[0].get_qmx_extra_info(text, "finalbreak") == words
    assert capture() == ("", "")


# Words borrowed with their marks read as Festival's lexicon writes them, without (on both
# Englishes, with no line): (text, the same written without marks, the American words). NFD text
# writes a mark apart, after its letter.
BORROWED = [("A fiancée's jalapeño, über cool.", "A fiancee's jalapeno, uber cool.",
             "A#1fiancee#1's#1jalapeno#3uber#1cool#4"),
            ("Zoë's façade, naïve.", "Zoe's facade, naive.", "Zoe#1's#1facade#3naive#4"),
            ("Smørrebrød in Łódź.", "Smorrebrod in Lodz.", "Smorrebrod#1in#1Lodz#4"),
            ("Þór and the Æsir.", "Thor and the Aesir.", "Thor#1and#1the#1Aesir#4"),
            ("Guðrún in Straße.", "Gudrun in Strasse.", "Gudrun#1in#1Strasse#4"),
            ("Cafe\u0301 Noe\u0308l.", "Cafe Noel.", "Cafe#1Noel#4")]

# Typographic punctuation reads as the ASCII punctuation Festival knows: a dash or a bullet as a
# pause ("--"), an ellipsis as "...", a range with an en or em dash as one with a hyphen, low
# quotes and guillemets as quotes; no line. (text, the same in ASCII, the American words)
TYPOGRAPHIC = [("He paused\u2014then left.", "He paused--then left.", "He#1paused#3then#1left#4"),
               ("Yes \u2013 and no.", "Yes - and no.", "Yes#3and#1no#4"),
               ("Wait\u2026 what?", "Wait... what?", "Wait#3what#4"),
               ("Wait\u2026what?", "Wait... what?", "Wait#3what#4"),
               ("\u2022 Apples \u2022 pears", "-- Apples -- pears", "Apples#3pears#4"),
               ("In 1990\u20132000 and 1990\u20142000.", "In 1990-2000 and 1990-2000.",
                "In#1nineteen#1ninety#1to#1two#1thousand#1and#1nineteen#1ninety#1to#1two#1"
                "thousand#4"),
               ("He said \u201eyes\u201c and \u00abno\u00bb.", 'He said "yes" and "no".',
                "He#1said#3yes#3and#3no#4")]


@pytest.mark.parametrize("text, ascii, american", BORROWED + TYPOGRAPHIC)
def test_text_reads_as_its_ascii_form_that_festival_knows(englishes, capture, text, ascii,
                                                           american):
    for engine in englishes:
        assert engine.gen_tacotron_symbols(text) == engine.gen_tacotron_symbols(ascii)
    assert englishes[0].get_qmx_extra_info(text, "finalbreak") == american
    assert capture() == ("", "")


# American English reads the symbols before a text's first letter, and the whole token, as British
# English and Festival do: the underscores of "__NOTE:__" and the bullet of "* note" mark the
# text up and are not read, "&" is "and". (text, the American words)
OPENINGS = [("__NOTE:__ read this.", "NOTE#3read#1this#4"), ("_x_ y", "x#1y#4"),
            ("__NOTE me", "underscore#1underscore#1NOTE#1me#4"), ("& more", "and#1more#4"),
            ("@home now", "at#1home#1now#4"), ("* note", "note#4"), ("-- well", "well#4"),
            ('"Hi," she said.', "Hi#3she#1said#4")]


def phones_of_words(symbols):
    """Each word's phones, Festival's ax as the American ah: the British syllables differ."""
    return [[phone.replace("ow", "ah") for phone, _ in word] for word in word_units(symbols)]


@pytest.mark.parametrize("text, american", OPENINGS)
def test_both_englishes_read_the_opening_alike(englishes, capture, text, american):
    us, gb = (engine.gen_tacotron_symbols(text) for engine in englishes)
    assert phones_of_words(us) == phones_of_words(gb)
    assert englishes[0].get_qmx_extra_info(text, "finalbreak") == american
    assert capture() == ("", "")


# A text is a document only when SSML opens after its prolog: plain text that opens with '<' keeps
# its words and reads its '<' and '>' as plain text's (chat logs, licences, keys, links), and a document reads its references as HTML does.
# (text, the words read, what standard error says)
ANGLE_BRACKETS = [
    ("<alice> is anyone up?", "<#1alice#1>#1is#1anyone#1up#4", ""),
    ("<speaker> said so.", "<#1speaker#1>#1said#1so#4", ""),
    ("<speakers are loud", "<#1speakers#1are#1loud#4", ""),
    ("<one line to give the program's name> Copyright (C) <year>",
     "<#1one#1line#3to#1give#1the#1program#1's#1name#1>#1Copyright#3C#3<#1year#1>#4", ""),
    ("<mailto:ana@example.org> writes often.",
     "m#1a#1i#1l#1t#1o#1a#1n#1a#3at#1example#1dot#1org#1writes#1often#4", ""),
    ("<!-- header -->\n<speak>Good morning</speak>", "Good#1morning#4", ""),
    ("<?xml version='1.0'?><!DOCTYPE speak><speak>Good morning</speak>", "Good#1morning#4", ""),
    ("<!-- header <speak>Good morning friends</speak>", "header#1Good#1morning#1friends#4",
     "SSML document refused: Speak tag missing; reading its text without tags\n"),
    ("<speak>The dog&#39s bone and Salt &#38 Pepper</speak>",
     "The#1dog#1's#1bone#3and#1Salt#1and#1Pepper#4", ""),
    ("<speak>A &#x41 grade, Don&#146;t stop, &#X42;</speak>", "a#1A#1grade#3Don't#1stop#3B#4", ""),
    ("<speak>Smith &amp Sons &notit; &co; here</speak>", "Smith#1and#1Sons#1it#3here#4",
     'SSML reference "&co;" names no character: left out of the text\n'),
    ("<speak><audio src='https://example.com/a.mp3'><desc>a dog barking</desc>woof woof"
     "</audio></speak>", "woof#1woof#4",
     "SSML document refused: bad bgm format; reading its text without tags\n"),
    ("<speak>one <!DOCTYPE [ two three</speak>", "one#1two#1three#4",
     "SSML document refused: not well-formed XML: Error reading Element value; reading its text "
     "without tags\n"),
]


@pytest.mark.parametrize("text, words, err", ANGLE_BRACKETS)
def test_plain_text_keeps_its_angle_brackets_and_documents_read_references_as_html(
        englishes, capture, text, words, err):
    assert englishes[0].get_qmx_extra_info(text, "finalbreak") == words
    assert capture() == ("", err)


FORTUNES = pathlib.Path("/usr/share/games/fortunes")


def fortune_words():
    """The distinct words of Debian's fortune files, in lower case."""
    words = set()
    for path in sorted(FORTUNES.iterdir()):
        if path.is_file() and not path.suffix:
            text = path.read_text(encoding="utf-8", errors="replace")
            words.update(w.lower() for w in re.findall(r"[A-Za-z]+", text))
    return sorted(words)


@pytest.mark.skipif(not (FORTUNES / "fortunes").is_file(),
                    reason="Debian's fortunes package is missing (scripts/install-deps)")
def test_no_word_of_the_fortunes_is_lost_in_either_english(englishes, capture):
    american, british = englishes
    words = fortune_words()
    assert len(words) > 20000
    # The sanitizer build reads a sample: it looks for faults in the code, not in the words.
    if os.environ.get("KELPIE_SANITIZED") == "1":
        words = words[::8]
    # Many words a call. The two Englishes take turns, so that the second finds Festival's
    # lexicon answers for the words still kept.
    for start in range(0, len(words), 300):
        text = " ".join(words[start:start + 300])
        # Every word Festival made has American syllables...
        entries = [entry for line in american.get_qmx_extra_info(text, "wordlist").splitlines()
                   if line for entry in json.loads(line)["wordlist"]]
        assert len(entries) >= len(words[start:start + 300])
        assert not [entry["name"] for entry in entries if not entry["syllables"]]
        # ... and the British reading has as many words as the American one.
        assert words_of(british.gen_tacotron_symbols(text)) == \
            words_of(american.gen_tacotron_symbols(text)), f"the words from {words[start]!r}"
    out, err = capture()
    assert out == ""
    message = r"[a-z]+: Constructed syllable count doesn't equal to festival's!"
    assert all(re.fullmatch(message, line) for line in err.splitlines()), err
