"""A Latin word in Mandarin text goes to Festival through the Mandarin analyser's inner English
analyser when pinyin mix is off, and is read as pinyin when it is on: on the demo's resources
(tools/make_demo_resources.py), whose Festival setup this process starts from."""
import os
import pathlib
import sys

import pytest

import kelpie

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tools"))
import make_demo_resources  # noqa: E402


@pytest.fixture(scope="module")
def demo_dir(tmp_path_factory):
    """Under ctest a fixture has written the demo's resources for all the files
    (KELPIE_DEMO_DIR)."""
    shared = os.environ.get("KELPIE_DEMO_DIR")
    if shared:
        return pathlib.Path(shared)
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("demo") / "resources")


def unit(phone, tone, syllable, word):
    return f"{{{phone}$tone{tone}${syllable}${word}$emotion_neutral$F7}} "


def brk(level):
    return f"{{#{level}$tone_none$s_none$word_none$emotion_none$F7}} "


HEN_HAO = (unit("h", 2, "s_begin", "word_begin") + unit("en", 2, "s_end", "word_middle")
           + unit("h", 3, "s_begin", "word_middle") + unit("ao", 3, "s_end", "word_end") + brk(1))

CASES = [
    # Festival's letter-to-sound reading, one stressed syllable.
    (False, "hen2 hao3 / AE1 B K / ",
     HEN_HAO + unit("ae", 1, "s_begin", "word_begin") + unit("b", 1, "s_middle", "word_middle")
     + unit("k", 1, "s_end", "word_end") + brk(4)),
    # The Latin-word reading table.
    (True, "hen2 hao3 / EI1 . B I4 . S EI1 / ",
     HEN_HAO + unit("ei", 1, "s_both", "word_begin") + unit("b", 4, "s_begin", "word_middle")
     + unit("i", 4, "s_end", "word_middle") + unit("s", 1, "s_begin", "word_middle")
     + unit("ei", 1, "s_end", "word_end") + brk(4)),
]


def test_latin_word_through_festival_or_as_pinyin(demo_dir, capture):
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(demo_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    capture()
    for pinyin_mix, pronunciations, symbols in CASES:
        engine.enable_pinyin_mix(pinyin_mix)
        assert engine.get_qmx_extra_info("很好abc。", "finalpron") == pronunciations
        assert engine.gen_tacotron_symbols("很好abc。") == "0\t" + symbols
    assert capture() == ("", "")


# The same Latin runs at the start, inside and at the end of sentences, twice in one, and
# next to punctuation.
CONTEXTS = ["很好abc。", "abc很好！", "我们去the bank，很好。", "the bank很好。", "很好the bank和abc。",
            "你好dpkg。", "dpkg你好，abc。", "很好abc, dpkg。"]


def test_a_latin_run_reads_alike_in_every_context_and_after_other_calls(demo_dir, capture):
    kept = kelpie.TtsFrontendEngine()
    fresh = kelpie.TtsFrontendEngine()
    english = kelpie.TtsFrontendEngine()
    for engine in (kept, fresh, english):
        assert engine.initialize(str(demo_dir)) is True
    assert kept.set_lang_type("zhcn") is True
    for text in CONTEXTS * 2:
        # Festival reads other languages in between.
        for language in ("enus", "engb"):
            assert english.set_lang_type(language) is True
            assert english.gen_tacotron_symbols("The bank is closed.")
        # A new analyser has kept nothing.
        assert fresh.set_lang_type("zhcn") is True
        for stage in ("finalpron", "finalbreak"):
            assert kept.get_qmx_extra_info(text, stage) == fresh.get_qmx_extra_info(text, stage)
        assert fresh.set_lang_type("zhcn") is True
        assert kept.gen_tacotron_symbols(text) == fresh.gen_tacotron_symbols(text)
    capture()


def test_a_sentence_that_begins_with_a_number_keeps_the_english_words_after_it(demo_dir, capture):
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(demo_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    capture()
    assert engine.get_qmx_extra_info("42 apples are good。", "finalbreak") == \
        "四十二#1apples#1are#1good#4"
    # The small dictionary cannot read the 美 of 五美元, and says so.
    assert engine.get_qmx_extra_info("$5 is cheap很好。", "finalbreak") == "五元#1is#1cheap#1很好#4"
    assert capture() == ("", 'no reading for "美": left out of the sentence\n')


def test_a_no_break_space_parts_the_english_words_of_a_mandarin_sentence(demo_dir, capture):
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(demo_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    capture()
    assert engine.get_qmx_extra_info("很好the\u00a0bank。", "finalbreak") == \
        engine.get_qmx_extra_info("很好the bank。", "finalbreak")
    assert capture() == ("", "")


# Latin words borrowed with their marks, and typographic punctuation beside Latin words, read as
# written without marks and in ASCII, through Festival and through the Latin-word table alike,
# with no line: (text, the same plain).
BORROWED = [("很好café和naïve。", "很好cafe和naive。"),
            ("Émile很好。", "Emile很好。"),
            ("我们去Łódź和Þór，很好。", "我们去Lodz和Thor，很好。"),
            ("很好Cafe\u0301。", "很好Cafe。"),
            ("很好the bank—ok。", "很好the bank--ok。")]


@pytest.mark.parametrize("text, plain", BORROWED)
def test_latin_words_read_without_their_marks(demo_dir, capture, text, plain):
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(demo_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    capture()
    for pinyin_mix in (False, True):
        engine.enable_pinyin_mix(pinyin_mix)
        for stage in ("finalpron", "finalbreak"):
            assert engine.get_qmx_extra_info(text, stage) == \
                engine.get_qmx_extra_info(plain, stage)
        assert engine.gen_tacotron_symbols(text) == engine.gen_tacotron_symbols(plain)
    assert capture() == ("", "")
