"""Selecting the Mandarin languages on a resource directory with their records and segmenter;
`fast_word_seg` on the demo's resources."""

import os
import pathlib
import shutil
import sys

import pytest

import kelpie
import mandarin
import resource_dir
import saved_text

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import make_demo_resources  # noqa: E402

PINYIN_ALIASES = ["pinyin", "zh-cn", "zh_cn", "zhcn", "ZhCn", "pinyinfp", "pinyinvg", "pinyinvgml"]


@pytest.fixture
def mandarin_dir(tmp_path):
    records = []
    for type_id in (5, 24, 26, 28):
        record = mandarin.record(type_id, full_syllable=False)
        record["TnRules"] = {"rules_file": str(resource_dir.RULES_FILE)}
        records.append(record)
    resource_dir.write_resource_directory(tmp_path, records=records, segmenters="dict")
    return tmp_path


@pytest.mark.parametrize("alias", PINYIN_ALIASES)
def test_each_pinyin_alias_is_selected(engine, capture, mandarin_dir, alias):
    assert engine.initialize(str(mandarin_dir)) is True
    capture()
    assert engine.set_lang_type(alias) is True
    assert engine.enable_pinyin_mix(True) is None
    assert engine.enable_erhua(True) is None
    assert capture() == ("", "")


@pytest.fixture(scope="module")
def fast_seg_dir(tmp_path_factory):
    """The demo's resources, and a type 24 record with the segmenter but no prosodic break
    network."""
    without_network = mandarin.road_record(24)
    del without_network["BreakModel"]
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("demo") / "resources",
                                               extra_records=[without_network])


def answer(*words):
    items = ",".join(f'{{"break_level":{level},"name":"{name}","pos":"{pos}"}}'
                     for level, name, pos in words)
    return '{"words":[' + items + ']}\n'


# The demo's prosodic network breaks only after 界; the last word of the list ends a phrase, and
# the blanks and Latin words keep their own levels.
FAST_SEG_CASES = [
    ("你好世界", answer((0, "你好", "l"), (3, "世界", "n"))),
    ("你好 世界", answer((0, "你好", "l"), (3, " ", "x"), (3, "世界", "n"))),
    ("很好", answer((0, "很", "d"), (3, "好", "a"))),
    (" 你好", answer((-1, " ", "x"), (3, "你好", "l"))),
    ("你好 ", answer((0, "你好", "l"), (-1, " ", "x"))),
    ("abc def", answer((-1, "abc", "x"), (-1, " ", "x"), (-1, "def", "x"))),
    ("你好 abc", answer((0, "你好", "l"), (-1, " ", "x"), (-1, "abc", "x"))),
    ("你好", answer((3, "你好", "l"))),
]


def test_fast_word_seg_answers(engine, capture, fast_seg_dir):
    assert engine.initialize(str(fast_seg_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    capture()
    for text, expected in FAST_SEG_CASES:
        assert engine.fast_word_seg(text) == expected, text
    assert capture() == ("", "")


def test_fast_word_seg_failures(engine, capture, fast_seg_dir):
    assert engine.fast_word_seg("你好") == ""
    assert capture() == ("default task is null\n", "")
    assert engine.initialize(str(fast_seg_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    capture()
    assert engine.fast_word_seg("") == ""
    assert capture() == ("PreprocessForSentBreak failed\n", "")
    for other in ("ru", "pinyinfp"):
        assert engine.set_lang_type(other) is True
        capture()
        assert engine.fast_word_seg("你好") == ""
        assert capture() == ("PreprocessForSentBreak failed\n", "")


def linked_copy(source, target, written):
    """`target` with links to every file of `source` but those of `written` (name to bytes)."""
    shutil.copytree(source, target, copy_function=os.symlink)
    for name, data in written.items():
        (target / name).unlink()
        (target / name).write_bytes(data)
    return target


# The segmenter's settings as editors and downloads leave them read as the plain ones: with the
# number recogniser's switch lost, 2024年 would read as 二零二四/x.
@pytest.mark.parametrize("form", [form for _, form in saved_text.SAVED_FORMS],
                         ids=[name for name, _ in saved_text.SAVED_FORMS])
def test_a_segmenter_configuration_as_saved_reads_as_the_plain_one(demo_engine, capture, demo_dir,
                                                                    tmp_path, form):
    text = "2024年3月5日，我们去北京。"
    assert demo_engine.set_lang_type("zhcn") is True
    plain = [demo_engine.get_qmx_extra_info(text, "ws"), demo_engine.gen_tacotron_symbols(text)]
    assert plain[0].startswith("二/m##零/m##二/m##四/m##年/n##")
    conf = "ws/VexTokenizer_example.conf"
    saved = linked_copy(demo_dir, tmp_path / "saved",
                        {conf: form((demo_dir / conf).read_text(encoding="utf-8"))})
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(saved)) is True
    assert engine.set_lang_type("zhcn") is True
    assert [engine.get_qmx_extra_info(text, "ws"), engine.gen_tacotron_symbols(text)] == plain
    capture()
