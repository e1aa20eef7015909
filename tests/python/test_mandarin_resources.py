"""The builder of the Mandarin resources (tools/make_mandarin_resources.py): syllables and tones,
the choice of readings and their tone changes, and a build of the cut-down word list from the
installed sources."""
import ast
import collections
import json
import os
import pathlib
import shutil
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or SOURCE_DIR / "build")
sys.path.insert(0, str(SOURCE_DIR / "tools"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "fixtures"))
sys.path.insert(0, str(SOURCE_DIR / "language_data"))

import langdata  # noqa: E402
import make_mandarin_resources as builder  # noqa: E402
import word_lists  # noqa: E402
import rule_sets  # noqa: E402


@pytest.mark.parametrize("marked, expected", [
    ("yín", "yin2"), ("háng", "hang2"), ("lǜ", "lv4"), ("nǚ", "nv3"), ("jū", "ju1"),
    ("de", "de5"), ("Zhōng", "zhong1"), ("èr", "er4"), ("ǹg", "ng4"),
    ("ê̄", None), ("", None), ("ab1", None),
])
def test_tone_marks_become_digits(marked, expected):
    assert builder.numbered(marked) == expected


@pytest.mark.parametrize("syllable, phones", [
    ("yin", "y in"), ("zhang", "zh ang"), ("shi", "sh i"), ("yi", "y i"), ("er", "er"),
    ("a", "a"), ("ju", "j v"), ("jv", "j v"), ("yue", "y ve"), ("quan", "q van"),
    ("xun", "x vn"), ("lv", "l v"), ("nve", "n ve"), ("guan", "g uan"), ("wo", "w o"),
    ("yo", "y o"), ("ng", None), ("hm", None), ("bx", None),
])
def test_syllables_split_into_initial_and_final(syllable, phones):
    assert builder.syllable_phones(syllable) == phones


def test_phrase_readings_keep_bu_in_its_base_tone_and_yi_as_given():
    counts = collections.Counter()
    reading = builder.phrase_reading("一不小心", [["yí"], ["bú"], ["xiǎo"], ["xīn"]], counts)
    assert reading == ["yi2", "bu4", "xiao3", "xin1"]
    assert counts["normalised_bu"] == 1
    # The first of several readings; a syllable count that differs or a syllable that is no
    # Mandarin syllable makes the phrase unusable.
    assert builder.phrase_reading("朝阳", [["zhāo", "cháo"], ["yáng"]], counts) == [
        "zhao1", "yang2"]
    assert builder.phrase_reading("嗯嗯", [["ń"], ["ń"]], counts) is None
    assert builder.phrase_reading("你好", [["nǐ"]], counts) is None


CHARACTERS = {"一": "yi1", "个": "ge4", "天": "tian1", "起": "qi3", "第": "di4", "不": "bu4",
              "是": "shi4", "银": "yin2", "行": "xing2", "月": "yue4", "二": "er4"}


@pytest.mark.parametrize("word, reading, changed", [
    ("一个", ["yi2", "ge4"], 1),             # before a fourth tone
    ("一天", ["yi4", "tian1"], 1),           # before the other tones
    ("第一", ["di4", "yi1"], 0),             # at the end
    ("第一个", ["di4", "yi1", "ge4"], 0),     # an ordinal
    ("一月", ["yi1", "yue4"], 0),            # a date
    ("一二", ["yi1", "er4"], 0),             # digits
    ("不是", ["bu4", "shi4"], 0),            # the analyser changes 不 itself
    ("银行", ["yin2", "xing2"], 0),
    ("一鑫", None, 0),                        # a character without reading
])
def test_words_read_character_by_character_change_yi(word, reading, changed):
    counts = collections.Counter()
    assert builder.character_reading(word, CHARACTERS, counts) == reading
    assert counts["changed_yi"] == changed


def test_entries_take_phrases_first_and_count_what_they_leave_out():
    counts = collections.Counter()
    words = [("银行", "10", "n"), ("一个", "5", "m"), ("B超", "3", "n"), ("一鑫", "2", "nrt"),
             ("银行", "1", "v"), ("不是", "4", "c"), ("银行家", "2", "n")]
    phrases = builder.phrase_table({"银行": [["yín"], ["háng"]], "不是": [["bú"], ["shì"]],
                                    "鑫鑫": [["xīn"], ["xīn"]]}, counts)
    characters = {"一": "yi1", "个": "ge4", "家": "jia1"}
    entries = builder.make_entries(words, phrases, characters, counts)
    assert entries[:4] == [("银行", "10", "n", "yin2 hang2"), ("一个", "5", "m", "yi2 ge4"),
                           ("不是", "4", "c", "bu4 shi4"), ("银行家", "2", "n", "yin2 hang2 jia1")]
    # The characters of the table that the word list lacks follow as words of their own.
    assert entries[4:7] == [("一", "1", "n", "yi1"), ("个", "1", "n", "ge4"),
                            ("家", "1", "n", "jia1")]
    # Then punctuation, without reading.
    assert entries[7:9] == [("，", "1", "w", None), ("。", "1", "w", None)]
    assert {reading for *_, reading in entries[7:]} == {None}
    assert counts == {"from_phrases": 2, "composed": 1, "from_characters": 1, "left_out": 2,
                      "normalised_bu": 1, "changed_yi": 1, "characters_added": 3,
                      "words_read": 7, "entries": 7 + len(builder.PUNCTUATION)}


@pytest.mark.parametrize("word, twins", [
    ("看着", ["看著"]),
    ("关于", ["关於"]),
    ("升华", ["昇华", "陞华"]),              # two characters that simplify to 升
    ("干着急", ["干著急", "乾着急", "乾著急"]),  # 干 and 着 may stand for 幹 and 着 as well
    ("干干净净", ["乾乾净净"]),               # a character that repeats, at once
    ("著名", []),                            # simplified text writes 著 itself
    ("银行", []),
])
def test_traditional_twins_of_words_of_simplified_text(word, twins):
    by_word = {"著": "着", "乾": "干", "於": "于", "昇": "升", "陞": "升"}
    assert sorted(word_lists.traditional_twins(word, by_word)) == sorted(twins)


def test_words_stand_in_the_forms_the_analysers_meet_in_traditional_text():
    counts = collections.Counter()
    road, by_word = {"颱": "台", "風": "风"}, {"著": "着", "乾": "干"}
    words = [("卓著", "9", "a"), ("看着", "8", "v"), ("颱风天", "2", "n"), ("乾县", "3", "ns"),
             ("乾杯", "2", "v"), ("干杯", "5", "v"), ("看著", "1", "v")]
    phrases = builder.phrase_table({"卓著": [["zhuó"], ["zhù"]], "看着": [["kàn"], ["zhe"]],
                                    "颱风天": [["tái"], ["fēng"], ["tiān"]],
                                    "乾县": [["qián"], ["xiàn"]], "干杯": [["gān"], ["bēi"]],
                                    "看著": [["kàn"], ["zhù"]]}, counts)
    characters = {"卓": "zhuo2", "著": "zhu4", "着": "zhe5", "看": "kan4", "乾": "qian2",
                  "干": "gan4", "县": "xian4", "杯": "bei1", "颱": "tai2", "风": "feng1",
                  "天": "tian1"}
    entries = builder.make_entries(words, phrases, characters, counts, road=road, by_word=by_word)
    table = {word: reading for word, _, _, reading in entries}
    # 著 and 乾 stay as the word list writes them; 乾杯 reads as the phrase tables read 干杯.
    assert (table["卓著"], table["乾县"], table["乾杯"]) == ("zhuo2 zhu4", "qian2 xian4", "gan1 bei1")
    # The traditional form of 看着 is a word of the list already: it keeps its own reading.
    assert table["看著"] == "kan4 zhu4"
    assert "卓着" not in table and "乾县" in table
    # The list's traditional word as the analysers simplify it, and 干杯 as traditional text
    # writes it once they have (乾杯 is listed already).
    assert table["台风天"] == "tai2 feng1 tian1"
    assert counts["road_forms"] == 1 and counts["traditional_twins"] == 0
    words.remove(("看著", "1", "v"))
    counts = collections.Counter()
    entries = builder.make_entries(words, phrases, characters, counts, road=road, by_word=by_word)
    assert ("看著", "8", "v", "kan4 zhe5") in entries and counts["traditional_twins"] == 1


def test_characters_alone_read_as_traditional_text_means_them_and_their_words_as_listed():
    counts = collections.Counter()
    # The character table's order: 著 lists zhu4 first, 着 zhe5.
    every = {"著": ["zhu4", "zhuo2", "zhao1", "zhe5"], "着": ["zhe5", "zhao1", "zhuo2"],
             "乾": ["qian2", "gan1"], "干": ["gan4", "gan1"], "抔": ["pou2"],
             "抱": ["bao4", "pao1", "pou3"]}
    by_word = {"著": "着", "乾": "干", "抔": "抱"}
    lone = word_lists.lone_readings(every, by_word)
    assert lone == {"著": "zhe5", "乾": "gan1"}
    words = [("著名", "5", "nr"), ("著", "3", "n"), ("乾隆", "4", "nr"), ("一抔", "2", "m")]
    phrases = builder.phrase_table({"著名": [["zhù"], ["míng"]], "乾隆": [["qián"], ["lóng"]]},
                                   counts)
    characters = {ch: readings[0] for ch, readings in every.items()}
    characters.update({"名": "ming2", "隆": "long2", "一": "yi1"})
    entries = builder.make_entries(words, phrases, characters, counts, road={}, by_word=by_word,
                                   lone=lone)
    table = {word: (count, tag, reading) for word, count, tag, reading in entries}
    # Words keep their readings; alone, 著 and 乾 keep count and tag but read as 着 and 干 do in
    # traditional text, and 抔, which shares no reading with 抱, keeps its own.
    assert table["著名"] == ("5", "nr", "zhu4 ming2") and table["乾隆"][2] == "qian2 long2"
    assert table["一抔"][2] == "yi4 pou2"
    assert table["著"] == ("3", "n", "zhe5") and table["乾"] == ("1", "n", "gan1")
    assert table["抔"][2] == "pou2" and table["着"][2] == "zhe5" and table["干"][2] == "gan4"
    assert counts["lone_readings"] == 2


@pytest.mark.parametrize("word, table, standard", [
    ("这个", "zhe4 ge4", "zhe4 ge5"),              # after a demonstrative 个 is light
    ("到那个时候", "dao4 na4 ge4 shi2 hou5", "dao4 na4 ge5 shi2 hou5"),
    ("多个", "duo1 ge5", "duo1 ge4"),              # after a quantifier it is the measure word
    ("一个半", "yi1 ge5 ban4", "yi2 ge4 ban4"),    # and 一 then changes before it
    ("个个", "ge4 ge4", "ge4 ge4"),
    ("哪些", "nei3 xie1", "na3 xie1"),             # colloquial něi is nǎ
    ("一步", "yi1 bu4", "yi2 bu4"),                # 一 before a fourth tone
    ("一身", "yi1 shen1", "yi4 shen1"),            # before the other tones
    ("一直", "yi4 zhi2", "yi4 zhi2"),              # a changed tone stays
    ("统一", "tong3 yi1", "tong3 yi1"),            # at the end
    ("一一", "yi1 yi1", "yi1 yi1"),                # digits, ordinals and dates keep it
    ("第一个", "di4 yi1 ge4", "di4 yi1 ge4"),
    ("一月", "yi1 yue4", "yi1 yue4"),
    ("一个样", "yi1 ge5 yang4", "yi2 ge4 yang4"),
])
def test_phrase_readings_take_the_standard_forms(word, table, standard):
    counts = collections.Counter()
    assert " ".join(builder.standard_reading(word, table.split(), counts)) == standard
    assert sum(counts.values()) == sum(a != b for a, b in zip(table.split(), standard.split()))


def test_fixes_hold_for_the_word_and_the_entries_that_begin_or_end_with_it():
    counts = collections.Counter()
    table = {"何处": ["he2", "chu3"], "何处去": ["he2", "chu3", "qu4"],
             "如何处理": ["ru2", "he2", "chu3", "li3"], "不好意思": ["bu4", "hao3", "yi4", "si1"],
             "下载": ["xia4", "zai4"]}
    fixes = {"何处": ["he2", "chu4"], "意思": ["yi4", "si5"], "下载": ["xia4", "zai4"]}
    builder.apply_fixes(table, fixes, counts)
    assert table == {"何处": ["he2", "chu4"], "何处去": ["he2", "chu4", "qu4"],
                     "如何处理": ["ru2", "he2", "chu3", "li3"],  # inside a word: not touched
                     "不好意思": ["bu4", "hao3", "yi4", "si5"], "下载": ["xia4", "zai4"],
                     "意思": ["yi4", "si5"]}                   # a fix the tables lack is added
    assert counts == {"fixed_readings": 4}


def test_the_list_of_fixes_reads_and_refuses_a_line_it_cannot_use(tmp_path):
    fixes = builder.read_fixes()
    assert fixes["禁用"] == ["jin4", "yong4"] and fixes["工夫"] == ["gong1", "fu5"]
    for bad in ("何处\the2\n", "何处\the2 chu9\n", "何处 he2 chu4\n"):
        path = tmp_path / "fixes.txt"
        path.write_text("# a comment\n" + bad, encoding="utf-8")
        with pytest.raises(ValueError, match="fixes.txt:2:"):
            builder.read_fixes(path)


@pytest.mark.parametrize("data", [
    b"\xef\xbb\xbf\xe4\xbd\x95\xe5\xa4\x84\the2 chu4\r\n\xe6\x84\x8f\xe6\x80\x9d\tyi4 si5\r\n",
    b"\xef\xbb\xbf# fixes\r\xe4\xbd\x95\xe5\xa4\x84\the2 chu4\r\xe6\x84\x8f\xe6\x80\x9d\tyi4 si5",
])
def test_the_list_of_fixes_is_read_as_editors_leave_it(tmp_path, data):
    """A byte-order mark before the first fix, CR or CRLF line ends."""
    path = tmp_path / "fixes.txt"
    path.write_bytes(data)
    assert builder.read_fixes(path) == {"何处": ["he2", "chu4"], "意思": ["yi4", "si5"]}


@pytest.mark.parametrize("data, named", [
    (b"\xe4\xbd\x95\xe5\xa4\x84\the2 chu4\n\xd2\xe2\tyi4\n", "fixes.txt:2: not UTF-8"),
    (b"\xff\xfe\x55\x4f\x09\x00", "UTF-16"),
    # Cut inside a character.
    (b"\xe4\xbd\x95\xe5\xa4\x84\the2 chu4\r\n\xe6\x84", "fixes.txt:2: not UTF-8"),
    (b"\xe4\xbd\x95\xe5\xa4\x84\the2 chu4\n\x00", "NUL"),
])
def test_the_list_of_fixes_refuses_bytes_that_are_no_utf8(tmp_path, data, named):
    path = tmp_path / "fixes.txt"
    path.write_bytes(data)
    with pytest.raises(ValueError, match=named):
        builder.read_fixes(path)


KNOWN = {"银行", "行长", "行行", "长大", "成人", "大成", "音乐", "乐会", "abc", "cd", "ab"}


@pytest.mark.parametrize("word, pieces", [
    ("银行行长", ["银行", "行长"]),          # two entries beat 银 行行 长
    ("长大成人", ["长大", "成人"]),          # and 长 大成 人
    ("银行长", ["银行", "长"]),              # a tie goes to the longest piece first
    ("音乐会", ["音乐", "会"]),
    ("abcd", ["ab", "cd"]),                  # fewer single characters: not abc d
    ("行", ["行"]),
    ("xyz", ["x", "y", "z"]),
])
def test_words_are_covered_by_the_fewest_longest_entries(word, pieces):
    assert [word[i:j] for i, j in builder.longest_cover(word, KNOWN)] == pieces


@pytest.mark.parametrize("word, pieces", [
    ("大灾难", ["大", "灾难"]),        # equally good covers: the more frequent entry wins
    ("银行长", ["银行", "长"]),
    ("音乐会", ["音乐", "会"]),          # entries the counts lack: the longest first
    ("银行行长", ["银行", "行长"]),      # fewer pieces still come first
    ("自行车道", ["自行", "车道"]),      # and fewer single characters: not 自行车 道
    ("灾难民", ["灾难", "民"]),          # a single character's own count is not weighed
])
def test_counts_choose_among_equally_good_covers(word, pieces):
    known = KNOWN | {"大灾", "灾难", "难民", "自行", "车道", "自行车"}
    counts = {"大灾": "3", "灾难": "2000", "银行": "9000", "行长": "800", "难民": "900",
              "自行车": "90000", "自行": "5", "车道": "5", "灾": "1000000", "民": "2"}
    assert [word[i:j] for i, j in builder.longest_cover(word, known, counts=counts)] == pieces


def test_characters_alone_take_the_phrase_tables_reading_only_over_a_rare_first_one():
    phrases = {"成为": ["cheng2", "wei2"], "为人": ["wei2", "ren2"], "以为": ["yi3", "wei2"],
               "作为": ["zuo4", "wei2"], "为了": ["wei4", "le5"], "变更": ["bian4", "geng1"], "更新": ["geng1", "xin1"],
               "更加": ["geng4", "jia1"], "土地": ["tu3", "di4"], "慢慢地": ["man4", "man4", "de5"],
               "快快地": ["kuai4", "kuai4", "de5"], "高兴地": ["gao1", "xing4", "de5"],
               "一个": ["yi2", "ge4"], "一天": ["yi4", "tian1"], "不是": ["bu4", "shi4"]}
    characters = {"为": "wei4", "更": "geng4", "地": "di4", "一": "yi1", "不": "bu4", "成": "cheng2"}
    preferred = builder.preferred_readings(characters, phrases)
    assert preferred == {"为": "wei2",    # one entry in five reads wei4: too rare
                         "更": "geng4",   # a third read geng4: the first listed reading stays
                         "地": "di4",     # a neutral tone does not replace a full one
                         "一": "yi1", "不": "bu4", "成": "cheng2"}


@pytest.mark.parametrize("word, reading, used", [
    ("银行行长", "yin2 hang2 hang2 zhang3", 2),
    ("长大成人", "zhang3 da4 cheng2 ren2", 2),
    ("一行", "yi4 xing2", 0),                 # 一 alone changes before the next syllable
    ("一个人", "yi2 ge4 ren2", 1),            # 一 inside an entry keeps the entry's reading
    ("行鑫", None, 0),                        # a character without reading
])
def test_composed_readings_join_the_entries_and_characters(word, reading, used):
    phrases = {"银行": ["yin2", "hang2"], "行长": ["hang2", "zhang3"], "长大": ["zhang3", "da4"],
               "成人": ["cheng2", "ren2"], "一个": ["yi2", "ge4"]}
    characters = {"银": "yin2", "行": "xing2", "长": "zhang3", "大": "da4", "成": "cheng2",
                  "人": "ren2", "一": "yi1", "个": "ge4"}
    got, pieces = builder.composed_reading(word, phrases, characters, collections.Counter())
    assert (" ".join(got) if got else None, pieces) == (reading, used)


@pytest.mark.parametrize("tag, kept", [
    ("n", "n"), ("nr", "nr"), ("nrt", "nr"), ("nrfg", "nr"), ("vn", "v"), ("ul", "u"),
    ("zg", "z"), ("mq", "m"), ("rr", "rr"), ("eng", "e"),
])
def test_tags_become_the_segmenters_tags(tag, kept):
    assert builder.segmenter_tag(tag) == kept


def test_syllable_map_adds_the_v_spellings_of_markup_phonemes():
    entries = [("去", "1", "v", "qu4"), ("绿", "1", "a", "lv4"), ("月", "1", "n", "yue4")]
    assert builder.syllable_map(entries) == {
        "lv": "l v", "qu": "q v", "qv": "q v", "yue": "y ve", "yve": "y ve"}


def test_literals_are_read_without_running_the_file(tmp_path):
    source = tmp_path / "table.py"
    source.write_text("import does_not_exist\nphrases_dict = {'你好': [['nǐ'], ['hǎo']]}\n"
                      "raise SystemExit(3)\n", encoding="utf-8")
    assert builder.read_literal(source, "phrases_dict") == {"你好": [["nǐ"], ["hǎo"]]}
    with pytest.raises(ValueError, match="no literal pinyin_dict"):
        builder.read_literal(source, "pinyin_dict")
    source.write_text("phrases_dict = dict(a=1)\n", encoding="utf-8")
    with pytest.raises(ValueError):
        builder.read_literal(source, "phrases_dict")


GENERATED_HEAD = "# -*- coding: utf-8 -*-\nfrom __future__ import unicode_literals\n\nphrases_dict = {\n"


@pytest.mark.parametrize("body, read_by_lines", [
    ("    '你好': [['nǐ'], ['hǎo']],\n    '好': [['hǎo', 'hào']],\n    '你好': [['nǐ'], ['hao']],\n}\n",
     True),
    ("    0x4F60: 'nǐ',\n    0x597D: 'hǎo,hào',\n}\n\ndef load():\n    pass\n", True),
    ("    '你好': [['nǐ'], ['hǎo']],  # a comment\n}\n", False),
    ("    'it\\'s': [['a']],\n}\n", False),
    ("    '你好': [['nǐ'], ['hǎo']],\r\n}\r\n", True),
    ("    '你好': [[\"nǐ\"], ['hǎo']],\n}\n", False),
    ("    '你好': [['nǐ'], ['hǎo']]\n}\n", False),
])
def test_generated_tables_read_line_by_line_as_the_parser_reads_them(tmp_path, body, read_by_lines):
    source = tmp_path / "table.py"
    source.write_bytes((GENERATED_HEAD + body).encode("utf-8"))
    text = source.read_text(encoding="utf-8")
    assert (builder._read_entry_lines(text, "phrases_dict") is not None) == read_by_lines
    try:
        expected = ast.literal_eval(text[text.index("{"):text.index("}") + 1])
    except SyntaxError:
        with pytest.raises(SyntaxError):
            builder.read_literal(source, "phrases_dict")
        return
    assert builder.read_literal(source, "phrases_dict") == expected


def test_rule_sets_beside_the_builder_compile():
    for name in ("mandarin_poly.rules", "mandarin_tone.rules"):
        rule_set = rule_sets.parse_source((builder.RULES_DIR / name).read_text(encoding="utf-8"))
        assert rule_set.groups and all(group.rules for group in rule_set.groups)
    poly = rule_sets.parse_source(
        (builder.RULES_DIR / "mandarin_poly.rules").read_text(encoding="utf-8"))
    assert {"了", "的", "地", "得", "着", "行", "长", "重", "还", "当", "为"} <= {
        group.key for group in poly.groups}


SOURCES_PRESENT = builder.JIEBA_DICT.exists() and builder.pinyin_dict_dir() is not None


@pytest.fixture(scope="module")
def cut_down(tmp_path_factory):
    if not SOURCES_PRESENT:
        pytest.skip("the Mandarin sources are not installed (scripts/install-deps installs "
                    "python3-jieba and pypinyin-dict)")
    keep = {line.strip() for line in (SOURCE_DIR / "tests" / "fixtures" / "mandarin_words.txt")
            .read_text(encoding="utf-8").splitlines() if line.strip() and line[0] != "#"}
    # ctest's mandarin_data fixture has made this very build in the build tree (the same builder,
    # word list and phrase table); the tests only read it. Run by hand after the builder or the
    # list changed, they make their own.
    made = BUILD_DIR / "tests" / "mandarin_data" / "counts.json"
    inputs = [SOURCE_DIR / "tests" / "fixtures" / "mandarin_words.txt",
              *(SOURCE_DIR / "tools").glob("*.py"),
              *(p for p in (SOURCE_DIR / "language_data").rglob("*")
                if p.is_file() and "__pycache__" not in p.parts)]
    if made.is_file() and made.stat().st_mtime >= max(path.stat().st_mtime for path in inputs):
        return made.parent, keep, json.loads(made.read_text())
    out = tmp_path_factory.mktemp("mandarin")
    counts = builder.build(out, BUILD_DIR / "tools", keep, "main")
    return out, keep, counts


@pytest.fixture(scope="module")
def real_tables():
    """The installed phrase tables, all of them, with the fixes, the character table and the word
    list's counts (a few seconds to read)."""
    if not SOURCES_PRESENT:
        pytest.skip("the Mandarin sources are not installed")
    counts = collections.Counter()
    source = builder.pinyin_dict_dir()
    characters, _ = builder.read_characters(source)
    phrases = builder.phrase_table(builder.read_phrases(source, "all"), counts,
                                   builder.read_fixes())
    frequencies = {word: count for word, count, _ in reversed(builder.read_words())}
    return phrases, characters, builder.preferred_readings(characters, phrases), frequencies


# Compounds of polyphonic characters: those the phrase tables lack are read as the entries that
# cover them (a part of one character as the character alone); those they list keep their own
# reading, with the standard forms of 个, 哪 and 一 and the fixes.
COMPOUNDS = [
    ("银行行长", "银行 行长", "yin2 hang2 hang2 zhang3"),
    ("长大成人", "长大 成人", "zhang3 da4 cheng2 ren2"),
    ("重新安装", "重新 安装", "chong2 xin1 an1 zhuang1"),
    ("重复使用", "重复 使用", "chong2 fu4 shi3 yong4"),
    ("行业标准", "行业 标准", "hang2 ye4 biao1 zhun3"),
    ("重新开始", "重新开始", "chong2 xin1 kai1 shi3"),
    ("还原", "还原", "huan2 yuan2"),
    ("音乐会", "音乐会", "yin1 yue4 hui4"),
    ("银行家", "银行家", "yin2 hang2 jia1"),
    ("长期以来", "长期以来", "chang2 qi1 yi3 lai2"),
    ("这个命令", "这个 命令", "zhe4 ge5 ming4 ling4"),
    ("多个系统", "多个 系统", "duo1 ge4 xi4 tong3"),
    ("哪些模块", "哪些 模块", "na3 xie1 mo2 kuai4"),
    ("一步一步", "一步一步", "yi2 bu4 yi2 bu4"),
    ("大灾难", "大 灾难", "da4 zai1 nan4"),
    ("下载软件", "下载 软件", "xia4 zai4 ruan3 jian4"),
    ("禁用", "禁用", "jin4 yong4"),
    ("空格", "空格", "kong4 ge2"),
    ("不好意思", "不好意思", "bu4 hao3 yi4 si5"),
    ("何处", "何处", "he2 chu4"),
]


@pytest.mark.python_only
@pytest.mark.parametrize("word, parts, reading", COMPOUNDS)
def test_compounds_read_as_the_phrase_tables_parts(real_tables, word, parts, reading):
    phrases, characters, preferred, frequencies = real_tables
    counts = collections.Counter()
    entries = builder.make_entries([(word, "1", "n")], phrases, characters, counts, preferred,
                                   frequencies)
    assert entries[0] == (word, "1", "n", reading)
    assert reading == " ".join(" ".join(phrases[part]) if len(part) > 1 else preferred[part]
                               for part in parts.split())
    assert counts["composed" if " " in parts else "from_phrases"] == 1


def test_cut_down_build_counts_and_readings(cut_down):
    out, keep, counts = cut_down
    assert counts["words_read"] == len(keep)
    assert counts["left_out"] == 0
    assert counts["from_phrases"] + counts["from_characters"] == len(keep)
    assert counts["normalised_bu"] >= 3  # 不是, 不要 and 不对 carry bú in the phrase table
    table = {}
    for line in (out / "ws_source" / "words.table").read_text(encoding="utf-8").splitlines()[1:]:
        word, _, pinyin, tags = line.split("\t")
        table[word] = pinyin.split(";")[-1]
    assert len(table) == counts["entries"]
    assert table["，"] == "NULL"
    for word, reading in [("银行", "yin2 hang2"), ("行走", "xing2 zou3"), ("长城", "chang2 cheng2"),
                          ("重新", "chong2 xin1"), ("一个", "yi2 ge4"), ("不是", "bu4 shi4")]:
        assert table[word] == reading
    assert (out / "ws" / "lorvane.dict").stat().st_size == counts["ws_bytes"] - sum(
        (out / "ws" / name).stat().st_size
        for name in ("pos.hmm", "rules.dfa", "VexTokenizer_example.conf"))


def test_cut_down_record_covers_every_syllable_and_loads(cut_down):
    out, _, _ = cut_down
    record = builder.language_record(out)
    phones = {phone["name"] for phone in record["phones"]}
    used = {syllable[:-1] for line in (out / "ws_source" / "words.table").read_text(encoding="utf-8")
            .splitlines()[1:] if "\tNULL\t" not in line
            for syllable in line.split("\t")[2].split(";")[1].split()}
    assert used <= set(record["Lexicon"])
    # What the rules may choose is there too, though no reading of the cut-down list uses it.
    for name in ("mandarin_poly.rules", "mandarin_tone.rules"):
        rule_set = rule_sets.parse_source((builder.RULES_DIR / name).read_text(encoding="utf-8"))
        for group in rule_set.groups:
            for rule in group.rules:
                assert all(s[:-1] in record["Lexicon"] for s in rule.result.split()), rule
    for key, value in record["Lexicon"].items():
        assert value and set(value.split()) <= phones, key
    assert record["PosTags"] == sorted(set(record["PosTags"]))
    full = builder.language_record(out, type_id=0, full_syllable=True)
    assert full["Lexicon"]["hang2"] == full["Lexicon"]["hang5"] == record["Lexicon"]["hang"]
    assert len(full["Lexicon"]) == 5 * len(record["Lexicon"])
    data = langdata.encode_language_data({"records": [record, full]})
    assert data[:4] == (2).to_bytes(4, "little")


def test_ensure_built_reuses_the_directory_until_the_builder_changes(tmp_path, monkeypatch):
    if not SOURCES_PRESENT:
        pytest.skip("the Mandarin sources are not installed")
    built = []

    def fake_build(out, tools_dir=None, jobs=None):
        built.append(out)
        pathlib.Path(out).mkdir(parents=True, exist_ok=True)
        (pathlib.Path(out) / "counts.json").write_text(json.dumps({"entries": 1}))
        return {"entries": 1}

    monkeypatch.setattr(builder, "build", fake_build)
    assert builder.ensure_built(tmp_path / "m") == {"entries": 1}
    assert builder.ensure_built(tmp_path / "m") == {"entries": 1}
    assert len(built) == 1
    (tmp_path / "m" / "stamp").write_text("an older builder")
    builder.ensure_built(tmp_path / "m")
    assert len(built) == 2


def test_every_character_of_the_long_text_reads_as_one_syllable(cut_down):
    out, _, _ = cut_down
    record = builder.language_record(out)
    readings = {}
    for line in (out / "ws_source" / "words.table").read_text(encoding="utf-8").splitlines()[1:]:
        word, _, pinyin, _ = line.split("\t")
        readings[word] = pinyin.split(";")[-1]
    text = (SOURCE_DIR / "tests" / "fixtures" / "mandarin_long_text.txt").read_text(
        encoding="utf-8")
    han = [ch for ch in text if builder.is_han(ch)]
    assert len(han) > 2500
    for ch in set(han):
        syllables = readings[ch].split()
        assert len(syllables) == 1 and syllables[0][-1] in "12345", ch
        assert syllables[0][:-1] in record["Lexicon"], ch


def test_the_engine_loads_the_record_and_starts_its_segmenter(cut_down, engine, capture, tmp_path):
    import resource_dir
    out, _, _ = cut_down
    directory = resource_dir.write_resource_directory(
        tmp_path / "engine", records=[builder.language_record(out, type_id=5)])
    shutil.copytree(out / "ws", directory / "ws")
    capture()
    assert engine.initialize(str(directory)) is True
    assert capture() == ("", "")


# Sentences and the pinyin that the whole front end gives them on the built directory: polyphones
# by the dictionary and by rule, third-tone sandhi, 一 and 不, a number through the normaliser, a
# Latin word.
READINGS = [
    ("我们去银行。", "wo3 men5 qu4 yin2 hang2"),
    ("他在路上行走。", "ta1 zai4 lu4 shang4 xing2 zou3"),
    ("孩子长大了。", "hai2 zi5 zhang3 da4 le5"),
    ("我们参观了长城。", "wo3 men5 can1 guan1 le5 chang2 cheng2"),
    ("这很重要。", "zhe4 hen3 zhong4 yao4"),
    ("我们重新开始。", "wo3 men5 chong2 xin1 kai1 shi3"),
    ("你好。", "ni2 hao3"),
    ("展览馆。", "zhan2 lan2 guan3"),
    ("一个人不是一天。", "yi2 ge4 ren2 bu2 shi4 yi4 tian1"),
    ("我有3本书。", "wo2 you3 san1 ben3 shu1"),
    ("我得走了。", "wo2 dei2 zou3 le5"),
    ("你上了他的当。", "ni3 shang4 le5 ta1 de5 dang4"),
    ("当时他不在。", "dang1 shi2 ta1 bu2 zai4"),
    # Ideographs beyond U+FFFF that only the second character table reads.
    ("用刀𠝹开𠮶个。", "yong4 dao1 jie4 kai1 ga3 ge4"),
    # The Latin word goes to Festival, started in this process from kelpie's setup.
    ("我用Python。", "wo3 yong4 / P AY1 . TH AA0 N /"),
    # Words beside Latin ones that the small dictionary of the tests' fixture cannot read.
    ("我们用iPhone拍照。", "wo3 men5 yong4 / AY1 . F OW0 N / pai1 zhao4"),
    ("他说OK，然后去了NASA。", "ta1 shuo1 / OW1 . K EY1 / ran2 hou4 qu4 le5 / N AE1 . S AE1 /"),
    # Characters that both standards write: in their words as the word list reads them, alone
    # as traditional text means them.
    ("他是著名的作家。", "ta1 shi4 zhu4 ming2 de5 zuo4 jia1"),
    ("乾隆皇帝。", "qian2 long2 huang2 di4"),
    ("衣服乾了。", "yi1 fu2 gan1 le5"),
    ("他笑著說。", "ta1 xiao4 zhe5 shuo1"),
    ("祇是你。", "zhi3 shi4 ni3"),
    ("位於台北。", "wei4 yu2 tai2 bei3"),
    ("一抔土。", "yi4 pou2 tu3"),
    # Polyphones read as the verb where the words around them make them one: 还 "give back"
    # before the one it is given to and at the end of a clause, 长 "grow" before its degree, 得
    # "must" before an adverb of manner, 数 "count" in 数了数, 种 "plant" before 了, 调 "adjust"
    # and 转 "spin" after what is adjusted or spins; 卡住 by the fixes.
    ("我明天还你。", "wo3 ming2 tian1 huan2 ni3"),
    ("钱什么时候还？", "qian2 shen2 me5 shi2 hou4 huan2"),
    ("孩子长这么高了。", "hai2 zi5 zhang3 zhe4 me5 gao1 le5"),
    ("你得好好工作。", "ni2 dei2 hao2 hao3 gong1 zuo4"),
    ("他数了数钱。", "ta1 shu3 le5 shu3 qian2"),
    ("他种了很多花。", "ta1 zhong4 le5 hen3 duo1 hua1"),
    ("空调调高了。", "kong1 tiao2 tiao2 gao1 le5"),
    ("风扇转了。", "feng1 shan4 zhuan4 le5"),
    ("钱卡住了。", "qian2 qia3 zhu4 le5"),
    # and as before where they are none.
    ("我还是学生。", "wo3 hai2 shi4 xue2 sheng1"),
    ("这个数很大。", "zhe4 ge4 shu4 hen3 da4"),
    # The zero that dates write among Han numerals is read, not left out.
    ("二〇二四年。", "er4 ling2 er4 si4 nian2"),
]


@pytest.fixture(scope="module")
def real_engine(cut_down, tmp_path_factory):
    import kelpie
    out, _, _ = cut_down
    directory = builder.write_resource_directory(
        tmp_path_factory.mktemp("real") / "resources", out, BUILD_DIR / "tools")
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(directory)) is True
    assert engine.set_lang_type("zhcn") is True
    return engine


@pytest.mark.parametrize("text, pinyin", READINGS)
def test_sentences_read_on_the_built_directory(real_engine, text, pinyin):
    assert real_engine.get_qmx_extra_info(text, "finalpron").strip() == pinyin


def test_the_long_text_gives_one_toned_syllable_per_character(real_engine):
    text = (SOURCE_DIR / "tests" / "fixtures" / "mandarin_long_text.txt").read_text(
        encoding="utf-8")
    for paragraph in text.splitlines():
        han = sum(1 for ch in paragraph if builder.is_han(ch))
        symbols = real_engine.gen_tacotron_symbols(paragraph)
        assert symbols, paragraph
        pinyin = real_engine.get_qmx_extra_info(paragraph, "finalpron").split()
        syllables = [s for s in pinyin if s[-1] in "12345" and s[:-1].isalpha()]
        assert len(syllables) == han, paragraph


@pytest.mark.skipif(not SOURCES_PRESENT, reason="the Mandarin sources are not installed")
def test_ideographs_beyond_the_bmp_read_as_their_stand_ins():
    import word_lists
    characters, _ = builder.read_characters(builder.pinyin_dict_dir())
    stand_ins = word_lists.stand_in_map()
    assert characters[stand_ins["𠵼"]] == "meng4"
    # Those the first table lacks read as the second reads them.
    assert characters[stand_ins["𠝹"]] == "jie4"
    assert characters[stand_ins["𠮶"]] == "ga3"
    assert stand_ins["𨋢"] not in characters  # neither table gives it a reading
    assert stand_ins["𡃁"] not in characters
    assert characters[stand_ins["𫄤"]] == "da5"  # of the Sichuanese list, after the Cantonese
    assert not any(ord(ch) > 0xFFFF for ch in characters)


def test_a_later_character_table_only_adds_characters(tmp_path):
    """A character of the first table keeps its readings whatever a later one lists (㐌 yi2, not
    the second's si4); one the first lacks takes the later table's, but not a syllable the first
    table never reads, so that the syllable map stays its own."""
    tables = tmp_path / "pinyin_data"
    tables.mkdir()
    (tables / "pinyin.py").write_text(
        "pinyin_dict = {\n    0x340C: 'yí',\n    0x4E00: 'yī',\n}\n", encoding="utf-8")
    (tables / "zdic.py").write_text(
        "pinyin_dict = {\n    0x340C: 'sì,yí',\n    0x3402: 'xǐ,yí',\n    0x3405: 'wǔ',\n}\n",
        encoding="utf-8")
    every = {}
    characters, syllables = builder.read_characters(tmp_path, every)
    assert characters == {"㐌": "yi2", "一": "yi1", "㐂": "yi2"}
    assert every == {"㐌": ["yi2"], "一": ["yi1"], "㐂": ["yi2"]}
    assert syllables == {"yi"}
