"""Selecting the Mandarin languages on a resource directory with their records and segmenter."""

import pytest

import mandarin
import resource_dir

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
