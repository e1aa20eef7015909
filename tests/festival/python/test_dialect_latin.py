"""Latin letters in Cantonese and dialect text, over the demo's resources with Festival started.
Cantonese always hands them to its inner American analyser, whose phrasing stays off (so it makes
no punctuation words); the dialects read them as pinyin when pinyin mix is on and hand them to
English, with phrasing, otherwise."""

import pathlib
import sys

import pytest

import kelpie

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tools"))
import make_demo_resources  # noqa: E402


@pytest.fixture(scope="module")
def engine(tmp_path_factory):
    engine = kelpie.TtsFrontendEngine()
    directory = make_demo_resources.write_resources(tmp_path_factory.mktemp("demo"))
    assert engine.initialize(str(directory)) is True
    return engine


AS_ENGLISH = "/ AE1 B K / "  # Festival's letter-to-sound reading
AS_PINYIN = "/ EI1 . B I4 . S EI1 / "  # the record's Latin-word reading table

CASES = [
    # (alias, pinyin mix, text, stage, expected)
    ("cantonese", True, "你好abc。", "finalpron", "nei5 hou2 " + AS_ENGLISH),
    ("cantonese", False, "你好abc。", "finalpron", "nei5 hou2 " + AS_ENGLISH),
    ("hk", True, "你好abc。", "finalpron", "nei5 hou2 " + AS_PINYIN),
    ("hk", False, "你好abc。", "finalpron", "nei5 hou2 " + AS_ENGLISH),
    ("cantonese_neural", True, "你好abc。", "finalpron", "nei5 hou2 " + AS_PINYIN),
    ("sichuan", True, "你好abc。", "finalpron", "ni3 hao3 " + AS_PINYIN),
    ("shanghai", True, "侬好abc。", "finalpron", "non3 hau2 " + AS_PINYIN),
    ("shanghai", False, "侬好abc。", "finalpron", "non3 hau2 " + AS_ENGLISH),
    # The Chinese full stop after the Latin words stays the sentence's punctuation word.
    ("cantonese", False, "你好hello, world。", "ws", "你好/l##hello/2##world/2##。/wj"),
    ("hk", False, "你好hello, world。", "ws", "你好/l##hello/2##,/w##world/2##。/wj"),
    ("sichuan", False, "你好hello, world。", "ws", "你好/l##hello/2##,/w##world/2##。/wj"),
]


@pytest.mark.parametrize("alias, pinyin_mix, text, stage, expected", CASES)
def test_latin_runs(engine, capture, alias, pinyin_mix, text, stage, expected):
    assert engine.set_lang_type(alias) is True
    engine.enable_pinyin_mix(pinyin_mix)
    capture()
    assert engine.get_qmx_extra_info(text, stage) == expected
    assert capture() == ("", "")


def unit(phone, tone, syllable, word):
    return f"{{{phone}$tone{tone}${syllable}${word}$emotion_neutral$F7}} "


def brk(level):
    return f"{{#{level}$tone_none$s_none$word_none$emotion_none$F7}} "


def test_english_words_in_cantonese_symbols(engine, capture):
    """The Cantonese record's phone set holds the English phones too."""
    assert engine.set_lang_type("cantonese") is True
    capture()
    assert engine.gen_tacotron_symbols("你好hello, world。") == "0\t" + (
        unit("n", 5, "s_begin", "word_begin") + unit("ei", 5, "s_end", "word_middle")
        + unit("h", 2, "s_begin", "word_middle") + unit("ou", 2, "s_end", "word_end") + brk(1)
        + unit("hh", 0, "s_begin", "word_begin") + unit("ah", 0, "s_end", "word_middle")
        + unit("l", 1, "s_begin", "word_middle") + unit("ow", 1, "s_end", "word_end") + brk(3)
        + unit("w", 1, "s_begin", "word_begin") + unit("er", 1, "s_middle", "word_middle")
        + unit("l", 1, "s_middle", "word_middle") + unit("d", 1, "s_end", "word_end") + brk(4))
    assert capture() == ("", "")


# Latin words borrowed with their marks read as written without them, on every Chinese road, with
# pinyin mix on and off, and with no line: (text, the same plain), {hi} the road's greeting.
BORROWED = [("{hi}Émile, naïve。", "{hi}Emile, naive。"),
            ("{hi}Łódź{hi}smørrebrød。", "{hi}Lodz{hi}smorrebrod。")]


@pytest.mark.parametrize("alias", ["cantonese", "hk", "cantonese_neural", "sichuan", "shanghai"])
@pytest.mark.parametrize("text, plain", BORROWED)
def test_latin_words_read_without_their_marks(engine, capture, alias, text, plain):
    hi = "侬好" if alias == "shanghai" else "你好"
    text, plain = text.format(hi=hi), plain.format(hi=hi)
    assert engine.set_lang_type(alias) is True
    capture()
    for pinyin_mix in (False, True):
        engine.enable_pinyin_mix(pinyin_mix)
        assert engine.get_qmx_extra_info(text, "finalpron") == \
            engine.get_qmx_extra_info(plain, "finalpron")
        assert engine.gen_tacotron_symbols(text) == engine.gen_tacotron_symbols(plain)
    assert capture() == ("", "")
