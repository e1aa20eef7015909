"""Answers that agree with themselves: a character left out leaves every break as it would be
without it, a stage shows the breaks that the symbols carry, Chinese punctuation after Latin
words stays a word of the sentence, and neither a text's line ends nor what follows it change
how it reads."""
import pathlib
import re

import pytest


GPL = pathlib.Path("/usr/share/common-licenses/GPL-3")  # Debian's base-files


def symbol_breaks(symbols):
    """The break tags of each line of a symbol sequence."""
    return [re.findall(r"\{(#\d)\$", line) for line in symbols.split("\n") if line]


def stage_breaks(stage):
    """The break tags of each line of a break stage ("你好#3世界#4"), lines without one left out."""
    lines = [re.findall(r"#\d", line) for line in stage.split("\n")]
    return [tags for tags in lines if tags]


@pytest.fixture
def ready(demo_engine, capture):
    return demo_engine


def select(engine, capture, alias):
    assert engine.set_lang_type(alias) is True
    capture()


# (aliases, text with a character that no dictionary reads, the same text without it).
LEFT_OUT = [
    ("zhcn cantonese sichuan", "你好❤，世界。", "你好，世界。"),
    ("zhcn cantonese sichuan", "你好♫♫，世界。", "你好，世界。"),
    ("zhcn cantonese sichuan", "你好★。世界", "你好。世界"),
    ("zhcn cantonese sichuan", "你好，❤世界。", "你好，世界。"),
    ("zhcn sichuan", "你好，世界★", "你好，世界"),
    ("hk", "你好❤，", "你好，"),
    ("shanghai", "侬好❤，侬好。", "侬好，侬好。"),
]


@pytest.mark.parametrize("aliases, text, without", LEFT_OUT, ids=[c[1] for c in LEFT_OUT])
def test_a_character_left_out_leaves_every_break_as_it_would_be_without_it(
        ready, capture, aliases, text, without):
    for alias in aliases.split():
        select(ready, capture, alias)
        expected = ready.gen_tacotron_symbols(without)
        assert ready.gen_tacotron_symbols(text) == expected, alias
        assert "no reading for" in capture()[1], alias
        assert ready.get_qmx_extra_info(text, "finalbreak") == \
            ready.get_qmx_extra_info(without, "finalbreak"), alias


# The Chinese aliases with the break stages they record after the merge into prosodic words.
BREAK_STAGES = {"zhcn": ["finalbreak", "prosodybreak"], "sichuan": ["finalbreak", "prosodybreak"],
                "cantonese": ["finalbreak"], "hk": ["finalbreak", "prosodybreak"],
                "shanghai": ["finalbreak", "prosodybreak"]}
STAGE_TEXTS = ["你好，", "你好，世界，", "你好。世界，你好；", "侬好，", "你好world，", "你好“world”。",
               "我喜欢Apple。", "你好world！世界", "你好", "你好，世界……"]


@pytest.mark.parametrize("alias", sorted(BREAK_STAGES))
def test_a_stage_shows_the_breaks_the_symbols_carry(ready, capture, alias):
    select(ready, capture, alias)
    for text in STAGE_TEXTS:
        symbols = symbol_breaks(ready.gen_tacotron_symbols(text))
        for stage in BREAK_STAGES[alias]:
            assert stage_breaks(ready.get_qmx_extra_info(text, stage)) == symbols, (text, stage)
        # The symbol stage shows the words as they are before or after the merge; its last break
        # is the sentence's.
        shown = symbol_breaks(ready.get_qmx_extra_info(text, "symbolseq"))
        assert [tags[-1:] for tags in shown] == [tags[-1:] for tags in symbols], text
        capture()


# (alias, text with a sentence that has nothing to read between two that do, stage).
NOTHING_BETWEEN = [
    ("zhcn", "你好。?!.再见。", "finalpron"),
    ("zhcn", "你好。😀。再见。", "finalbreak"),
    ("cantonese", "你好。？！你好。", "finalbreak"),
    ("es", "Uno. 😀. Dos.", "byte"),
    ("enus", "Hello. ?!. Bye.", "finalbreak"),
    ("japanese", "説明。、。次", "finalpron"),
]


@pytest.mark.parametrize("alias, text, stage", NOTHING_BETWEEN,
                         ids=[f"{c[0]}:{c[1]}" for c in NOTHING_BETWEEN])
def test_a_sentence_with_nothing_to_read_writes_a_line_in_no_stage(
        ready, capture, alias, text, stage):
    select(ready, capture, alias)
    symbols = ready.gen_tacotron_symbols(text).split("\n")
    lines = ready.get_qmx_extra_info(text, stage).split("\n")
    assert len(lines) == len(symbols) == 2, (lines, symbols)
    assert all(line.strip() for line in lines), lines
    capture()


# (text, the words of "ws"): Chinese punctuation after Latin letters is a word of the sentence.
LATIN_THEN_PUNCTUATION = [
    ("我喜欢Apple。", "我/r##喜欢/v##Apple/2##。/wj"),
    ("你好world，世界。", "你好/l##world/2##，/w##世界/n##。/wj"),
    ("你好world！", "你好/l##world/2##！/wj"),
    ("你好world, world。", "你好/l##world/2##,/w##world/2##。/wj"),
]


@pytest.mark.parametrize("text, words", LATIN_THEN_PUNCTUATION,
                         ids=[c[0] for c in LATIN_THEN_PUNCTUATION])
def test_chinese_punctuation_after_latin_words_stays_a_word_of_the_sentence(
        ready, capture, text, words):
    select(ready, capture, "zhcn")
    assert ready.get_qmx_extra_info(text, "ws") == words
    assert capture() == ("", "")


def gpl_paragraphs():
    return [p for p in GPL.read_text().split("\n\n") if any(c.isalpha() for c in p)]


def test_neither_line_ends_nor_what_follows_change_how_a_paragraph_reads(ready, capture):
    select(ready, capture, "enus")
    # The paragraphs of the licence whose sentences come near the length limit, and one more.
    chosen = [p for p in gpl_paragraphs() if 280 <= len(p) <= 320][:6] + [gpl_paragraphs()[1]]
    assert any(p.startswith("  Corresponding Source conveyed, and Installation") for p in chosen)
    for paragraph in chosen:
        crlf = paragraph.replace("\n", "\r\n")
        read = ready.get_qmx_extra_info(paragraph, "finalpron")
        for variant in [paragraph + "\n", paragraph + "\n\n", paragraph + " \n\t\n", crlf,
                        crlf + "\r\n", crlf + "\r\n\r\n", paragraph.replace("\n", "\r")]:
            assert ready.get_qmx_extra_info(variant, "finalpron") == read, repr(variant[-40:])
        # What follows it: the next paragraph, after a blank line of either kind.
        for blank in ["\n\n", "\r\n\r\n"]:
            both = ready.get_qmx_extra_info(paragraph + blank + "Next words here.", "finalpron")
            assert both.split("\n")[:-1] == read.split("\n"), repr(paragraph[:40])
    capture()


def test_crlf_line_ends_read_as_line_feeds_do(ready, capture):
    select(ready, capture, "enus")
    text = GPL.read_text()[:6000]
    text = text[:text.rfind("\n\n")]
    assert ready.get_qmx_extra_info(text.replace("\n", "\r\n"), "finalpron") == \
        ready.get_qmx_extra_info(text, "finalpron")
    capture()


# A control character that a line quotes is written escaped: the line stays one line.
def test_a_line_quoting_a_control_character_writes_it_escaped(ready, capture):
    select(ready, capture, "zhcn")
    ready.gen_tacotron_symbols("你好\x1b。")
    assert capture() == ("", 'no reading for "\\x1B": left out of the sentence\n')
