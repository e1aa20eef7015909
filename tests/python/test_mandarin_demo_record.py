"""The demo's Mandarin record (tests/fixtures/mandarin/road/): its words reach the segmenter and
the syllable map, and its break and tone rules act on whole requests."""
import pathlib
import sys

import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import make_demo_resources  # noqa: E402
import mandarin  # noqa: E402


@pytest.fixture(scope="module")
def demo_dir(tmp_path_factory):
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("demo") / "resources")


@pytest.fixture
def zhcn(engine, capture, demo_dir):
    assert engine.initialize(str(demo_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    capture()
    return engine


def test_every_road_syllable_is_spelled():
    assert len(mandarin.road_words()) >= 250
    syllables = mandarin.road_syllables()
    assert syllables["xue"] == "x v e" and syllables["shuo"] == "sh uo"
    with pytest.raises(ValueError):
        mandarin.spell_syllable("zzz")


@pytest.mark.parametrize("text, stage, expected", [
    # The tone rule: 不 before a fourth tone reads bu2; the break rule: 3 before 但是, 1 on it.
    ("今天天气不错但是我们明天去上海。", "ws",
     "今天/n##天气/n##不/d##错/a##但是/p##我们/r##明天/n##去/v##上海/ns##。/wj"),
    ("今天天气不错但是我们明天去上海。", "finalbreak", "今天天气不错#3但是#1我们明天去上海#4"),
    ("今天天气不错但是我们明天去上海。", "finalpron",
     "jin1 tian1 tian1 qi4 bu2 cuo4 dan4 shi4 wo3 men5 ming2 tian1 qu4 shang4 hai3 "),
    # 不 before another tone keeps bu4 (sandhi runs after: 3 3 3 -> 2 2 3); the break rule
    # needs a word before 所以.
    ("所以我不喝茶。", "finalpron", "suo2 yi2 wo3 bu4 he1 cha2 "),
    ("所以我不喝茶。", "finalbreak", "所以我不喝茶#4"),
    ("我们学习汉语。", "finalpron", "wo3 men5 xue2 xi2 han4 yu3 "),
])
def test_road_sentences(zhcn, text, stage, expected):
    assert zhcn.get_qmx_extra_info(text, stage) == expected
