"""The builders of the Sichuanese and Shanghainese resources (tools/make_sichuan_resources.py,
tools/make_shanghai_resources.py, tools/dialect_lists.py): syllables and phones, the Shanghainese
tones, lists read as editors leave them and refused at a damaged line, every word left out named,
builds that are byte-identical and complete or absent, on the tests' tiny lists; and both roads on
cut-down builds of the installed lists, reading everyday sentences with numbers, dates, money and
times in the records' own syllables and phones."""
import json
import os
import pathlib
import re
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or SOURCE_DIR / "build")
sys.path.insert(0, str(SOURCE_DIR / "tools"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "fixtures"))
sys.path.insert(0, str(SOURCE_DIR / "language_data"))

import dialect_lists  # noqa: E402
import make_mandarin_resources  # noqa: E402
import make_shanghai_resources as shanghai  # noqa: E402
import make_sichuan_resources as sichuan  # noqa: E402
import saved_text  # noqa: E402
import word_lists  # noqa: E402

TOOLS = BUILD_DIR / "tools"
LISTS = SOURCE_DIR / "tests" / "fixtures" / "dialect_lists"
MANDARIN_WORDS = LISTS / "mandarin_words.txt"
PINYIN = make_mandarin_resources.pinyin_dict_dir() is not None


@pytest.mark.python_only
@pytest.mark.parametrize("builder, key, phones", [
    (sichuan, "zyi", "z yi"), (sichuan, "vu", "v_ u"), (sichuan, "ngo", "ng o"),
    (sichuan, "er", "er"), (sichuan, "lv", "l v"), (sichuan, "xuu", "x uu"),
    (sichuan, "zhuang", "zh uang"),
    (shanghai, "zy", "z y_"), (shanghai, "ng", "ng_"), (shanghai, "mh", "mh_"),
    (shanghai, "mha", "mh a"), (shanghai, "tzyu", "tz yu"), (shanghai, "gniq", "gn iq"),
    (shanghai, "yu", "y u"), (shanghai, "khuaon", "kh uaon"), (shanghai, "va", "v_ a"),
])
def test_syllables_split_into_phones_whose_tone_is_written_after_the_final(builder, key, phones):
    # "v" is a final of the Mandarin phone set and "y" an initial; the nasals are initials too.
    scheme = builder.romanisation(dialect_lists.base_phones())
    assert scheme.phones(key) == phones
    carried = dict(scheme.phone_set([key]))
    assert [carried[name] for name in phones.split()] == [0] * (len(phones.split()) - 1) + [1]


@pytest.mark.python_only
@pytest.mark.parametrize("builder, syllable, ok", [
    (sichuan, "zyi5", True), (sichuan, "ngo3", True), (sichuan, "hao6", False),
    (sichuan, "yeh3", False), (sichuan, "hao", False), (sichuan, "3", False),
    (shanghai, "gniq5", True), (shanghai, "%ue1", False), (shanghai, "chiaqdae1", False),
])
def test_syllables_need_a_body_of_the_romanisation_and_a_tone_1_to_5(builder, syllable, ok):
    assert builder.romanisation().valid(syllable) == ok


@pytest.mark.python_only
@pytest.mark.parametrize("key, mandarin_tone, tone", [
    ("iq", None, 4), ("tzaq", 2, 4), ("gniq", 4, 5), ("yuq", None, 5),   # checked
    ("non", 2, 3), ("zy", 4, 3), ("la", 1, 3), ("ng", 3, 3), ("r", None, None),  # light
    ("hau", 3, 2), ("sy", 4, 2), ("tsi", 1, 1), ("kue", 2, 1), ("ij", None, 1),  # dark
    ("lha", 1, 1), ("mh", 4, 2),                                       # dark nasals and l
])
def test_shanghainese_tones_follow_the_initial_the_stop_and_the_mandarin_tone(key, mandarin_tone,
                                                                           tone):
    if tone is None:
        assert shanghai.SCHEME.split(key) is None
    else:
        assert shanghai.tone(key, mandarin_tone) == tone


class NoTones:
    """Mandarin tones that the tests give by hand (None: unknown)."""

    def __init__(self, tones=None):
        self.tones = tones or {}

    def of(self, word, i):
        return self.tones.get(word[i])

    tone = of


def read_sichuan(folder=LISTS):
    return sichuan.read_lists(folder)


def read_shanghai(path=LISTS / shanghai.WUGNIU):
    return shanghai.read_lists(path, NoTones({"好": 3, "海": 3}))


def as_tuple(lists):
    return (lists.characters, lists.words, lists.listed, lists.unread)


@pytest.mark.python_only
def test_lists_give_readings_and_name_what_fits_no_reading():
    lists = read_sichuan()
    assert lists.characters["行"] == [("xin2", 0), ("hang2", -1)]
    assert lists.words["银行"] == ["nin2", "hang2"]
    assert lists.unread == {
        "巴巴": "has no reading in word_dict.tsv that fits it (\"ba1\", line 7: one Shupin "
                "syllable a character)",
        "好嘢": "has no reading in word_dict.tsv that fits it (\"hao3 yeh3\", line 8: one Shupin "
                "syllable a character)"}
    # The fixes put a character's second reading first (sichuan/reading_fixes.txt).
    assert read_sichuan().characters["的"][0] == ("le1", 1)
    lists = read_shanghai()
    assert lists.characters["拉"] == [("la3", 100.0), ("lha1", 100.0)]
    assert lists.characters["五"] == [("ng3", 100.0), ("u1", 0.0)]
    # Of two readings, the one whose syllables have the larger shares; of equal ones the first.
    assert lists.words["一個"] == ["iq4", "ku1"] and lists.words["儂好"] == ["non3", "hau2"]
    assert "上海人" in lists.listed and "上海人" not in lists.words
    assert set(lists.unread) == {"會", "好人好"}
    assert lists.unread["會"].startswith("has no reading in wugniu_lopha.dict.yaml that fits it "
                                         "(\"%ue\", line ")


@pytest.mark.python_only
@pytest.mark.parametrize("name, form", saved_text.SAVED_FORMS,
                         ids=[name for name, _ in saved_text.SAVED_FORMS])
def test_lists_are_read_as_editors_leave_them(tmp_path, name, form):
    for file in (sichuan.CHARS, sichuan.WORDS, shanghai.WUGNIU):
        text = (LISTS / file).read_text(encoding="utf-8")
        (tmp_path / file).write_bytes(form(text))
    plain_sichuan, plain_shanghai = as_tuple(read_sichuan()), as_tuple(read_shanghai())
    # The line numbers that name the unread words change with blank lines; the words do not.
    for plain, saved in ((plain_sichuan, as_tuple(read_sichuan(tmp_path))),
                         (plain_shanghai, as_tuple(read_shanghai(tmp_path / shanghai.WUGNIU)))):
        assert saved[:3] == plain[:3] and set(saved[3]) == set(plain[3])


# A damaged line of each list: the builder, the file, the line put in place of line 3 (None: the
# file's bytes), and the reason after "has bad content at line 3: ".
DAMAGED = [
    (sichuan, sichuan.CHARS, "银\tnin2\textra", "\"银\tnin2\textra\" is not a character, a tab "
     "and its syllables (comma-separated)"),
    (sichuan, sichuan.CHARS, "银行\tnin2 hang2", "\"银行\tnin2 hang2\" is not a character, a tab "
     "and its syllables (comma-separated)"),
    (sichuan, sichuan.WORDS, "爱好 ngai4 hao3", "\"爱好 ngai4 hao3\" is not a word, a tab and its "
     "syllables"),
    (sichuan, sichuan.WORDS, "爱好\tngai4 hao3".encode("gbk"),
     "not UTF-8 (the byte 0xB0 after its first 0 bytes)"),
    (shanghai, shanghai.WUGNIU, "儂\tnon\t30%\tx", "\"儂\tnon\t30%\tx\" is not a word, a tab and "
     "its syllables, and a tab and a share (\"30%\") if need be"),
    (shanghai, shanghai.WUGNIU, "儂\tnon\tmost", "\"儂\tnon\tmost\" is not a word, a tab and its "
     "syllables, and a tab and a share (\"30%\") if need be"),
]


def damage(folder, file, line):
    """The tests' list `file` in `folder`, its line 3 after the header replaced by `line`; the
    line's number in the file."""
    lines = (LISTS / file).read_bytes().split(b"\n")
    at = lines.index(b"...") + 4 if b"..." in lines else 2
    lines[at] = line if isinstance(line, bytes) else line.encode()
    (folder / file).write_bytes(b"\n".join(lines))
    return at + 1


@pytest.fixture
def sources_in(tmp_path, monkeypatch):
    """Makes each builder read its lists from a folder of the test, a copy of the tests' lists,
    and the tests' Mandarin words."""
    folder = tmp_path / "lists"
    folder.mkdir()
    for file in (sichuan.CHARS, sichuan.WORDS, shanghai.WUGNIU):
        (folder / file).write_bytes((LISTS / file).read_bytes())
    monkeypatch.setattr(sichuan, "data_dir", lambda: folder)
    monkeypatch.setattr(shanghai, "RIME_DIR", folder)
    for builder in (sichuan, shanghai):
        monkeypatch.setattr(builder, "build", lambda *args, builder=builder, build=builder.build:
                            build(*args, jieba_dict=MANDARIN_WORDS))
    return folder


@pytest.mark.parametrize("builder, file, line, why", DAMAGED,
                         ids=[f"{b.PROGRAM} {f} {i}" for i, (b, f, _, _) in enumerate(DAMAGED)])
def test_a_damaged_line_refuses_the_build_in_one_line(sources_in, tmp_path, capfd, builder, file,
                                                      line, why):
    out = tmp_path / "out"
    number = damage(sources_in, file, line)
    assert builder.main(["--out-dir", str(out), "--tools-dir", str(TOOLS)]) == 1
    captured = capfd.readouterr()
    assert captured.out == ""
    assert captured.err == (f"{builder.PROGRAM}: {sources_in / file} has bad content at line "
                            f"{number}: {why}; {out} is as it was before\n")
    assert sorted(p.name for p in tmp_path.iterdir()) == ["lists"]


@pytest.mark.parametrize("builder, file, line", [(sichuan, sichuan.WORDS, "爱好"),
                                                  (shanghai, shanghai.WUGNIU, "儂\tnon\tmost")],
                         ids=["sichuan", "shanghai"])
def test_a_refused_build_leaves_the_last_whole_one(sources_in, tmp_path, capfd, builder, file,
                                                   line):
    if not PINYIN:
        pytest.skip("pypinyin-dict is not installed")
    out = tmp_path / "out"
    argv = ["--out-dir", str(out), "--tools-dir", str(TOOLS)]
    assert builder.main(argv) == 0
    before = {path: path.read_bytes() for path in out.rglob("*") if path.is_file()}
    assert out / "ws_zhsc" / "lorvane.dict" in before or out / "ws_chsh" / "lorvane.dict" in before
    damage(sources_in, file, line)
    capfd.readouterr()
    assert builder.main(argv) == 1
    assert capfd.readouterr().err.count("\n") == 1
    assert {path: path.read_bytes() for path in out.rglob("*") if path.is_file()} == before
    assert sorted(p.name for p in tmp_path.iterdir()) == ["lists", "out"]


@pytest.mark.python_only
@pytest.mark.parametrize("file", [sichuan.CHARS, sichuan.WORDS, shanghai.WUGNIU])
def test_a_list_cut_at_any_byte_is_read_or_refused_in_one_line(tmp_path, file):
    data = (LISTS / file).read_bytes()
    for file_name in (sichuan.CHARS, sichuan.WORDS):
        (tmp_path / file_name).write_bytes((LISTS / file_name).read_bytes())
    refused = 0
    for cut in range(len(data)):
        (tmp_path / file).write_bytes(data[:cut])
        try:
            if file == shanghai.WUGNIU:
                read_shanghai(tmp_path / file)
            else:
                read_sichuan(tmp_path)
        except word_lists.Refusal as refusal:
            refused += 1
            assert str(refusal).startswith(f"{tmp_path / file} ") and "\n" not in str(refusal)
    assert refused  # a character cut in two, a line cut before its tab, a header without its end


@pytest.mark.python_only
def test_a_list_without_the_end_of_its_header_is_refused(tmp_path):
    path = tmp_path / shanghai.WUGNIU
    path.write_text("---\nname: wugniu_lopha\n儂\tnon\n", encoding="utf-8")
    with pytest.raises(word_lists.Refusal) as refused:
        read_shanghai(path)
    assert str(refused.value) == f"{path} has no end of its header (a line \"...\")"


def fixture_build(builder, out, **options):
    if not PINYIN:
        pytest.skip("pypinyin-dict is not installed")
    if builder is sichuan:
        return sichuan.build(out, TOOLS, source_dir=LISTS, jieba_dict=MANDARIN_WORDS, **options)
    return shanghai.build(out, TOOLS, source=LISTS / shanghai.WUGNIU, jieba_dict=MANDARIN_WORDS,
                          **options)


def left_out(out):
    return dict(line.split("\t") for line in
                (out / "left_out.txt").read_text(encoding="utf-8").splitlines())


def table(out, segmenter):
    return {line.split("\t")[0]: line.split("\t")[2]
            for line in (out / f"{segmenter}_source" / "words.table")
            .read_text(encoding="utf-8").splitlines()[1:]}


def test_every_word_left_out_is_named_and_the_others_read(tmp_path, capfd):
    out = tmp_path / "sichuan"
    counts = fixture_build(sichuan, out)
    named = left_out(out)
    assert set(named) == {"上海", "卡拉OK", "好人", "好嘢", "巴巴", "鑫鑫"}
    assert named["卡拉OK"].startswith("holds \"OK\", not Han")
    assert named["鑫鑫"] == "has no reading: no list reads \"鑫\", alone or in a word it holds"
    assert counts["left_out"] == 6
    err = capfd.readouterr().err
    assert err.count("\n") == 1 and err.startswith("make_sichuan_resources.py: 6 words left out")
    words = table(out, "ws_zhsc")
    # An ideograph beyond U+FFFF is held as its stand-in, which the analyser reads it as.
    assert words[word_lists.with_stand_ins("𫄤")].endswith(";be1") and "𫄤" not in words
    # Simplified forms only, as the analyser looks them up; the zero that dates write.
    assert words["银行"] == "n;nin2 hang2" and "銀行" not in words
    assert words["我们"] == "r;ngo3 men1" and words["〇"].endswith("lin2")

    out = tmp_path / "shanghai"
    counts = fixture_build(shanghai, out)
    named = left_out(out)
    assert set(named) == {"今天", "卡拉OK", "天天", "好人好", "我们", "會", "银行", "鑫鑫"}
    words = table(out, "ws_chsh")
    assert words[word_lists.with_stand_ins("𢜶")].endswith("so2")
    assert words["阿拉"].endswith("aq4 lha1") and words["个"].endswith("ku2")
    assert words["上海人"].endswith("zaon3 he2 gnin3")   # composed from the list's words
    assert words["上海"] == "n;zaon3 he2"                  # the key of the Mandarin list's tag
    assert "\n上海\t700\tn;zaon3 he2\tns=1\n" in (out / "ws_chsh_source" / "words.table").read_text(
        encoding="utf-8")
    assert words["拉"].endswith("lha1")                   # the reading a word of the list gives
    assert "儂" not in words and words["侬好"].endswith("non3 hau2")


def test_a_word_list_keeps_its_words_and_names_those_left_out(tmp_path, capfd):
    words = tmp_path / "words.txt"
    words.write_bytes("\ufeff银行\r\n銀行\r\n爱好\r\n巴巴\r\n# a comment\r\n火锅\r\n".encode())
    out = tmp_path / "out"
    counts = fixture_build(sichuan, out, words=word_lists.read_word_list(words))
    named = left_out(out)
    assert list(named) == ["巴巴", "火锅"]
    assert named["火锅"].startswith("is in none of the word lists (")
    assert "line 4 \"巴巴\"" in capfd.readouterr().err
    assert counts["left_out"] == 2
    entries = table(out, "ws_zhsc")
    assert "银行" in entries and "爱好" in entries and "我们" not in entries


def test_builds_are_byte_identical_and_held_out_words_read_from_their_characters(tmp_path):
    files = ("ws_zhsc/lorvane.dict", "ws_zhsc_source/words.table", "record.json",
             "left_out.txt", "sources.txt")
    first, second = tmp_path / "one", tmp_path / "two"
    fixture_build(sichuan, first)
    fixture_build(sichuan, second)
    for name in files:
        assert (first / name).read_bytes() == (second / name).read_bytes(), name
    # Held out (in both spellings), a word reads from its characters, 行 as Mandarin's háng.
    held = tmp_path / "held"
    fixture_build(sichuan, held, held_out={"銀行"})
    assert table(held, "ws_zhsc")["银行"].endswith("nin2 hang2")


class Phrases:
    """Mandarin readings of words that a test gives."""

    def __init__(self, words):
        self.words = words

    def phrase(self, word):
        return self.words.get(word)


@pytest.mark.python_only
@pytest.mark.parametrize("word, i, reading", [
    ("银行", 1, "hang2"), ("行走", 0, "xin2"),    # as in Mandarin
    ("行人", 0, "xin2"),                          # no phrase: the character's own reading
    ("旋转", 0, "svan4"),                         # ü written v; the same tone
    ("好人", 0, "hao3"),                          # a character of one reading
    # Its own reading that shares a letter with Mandarin's against one that shares only the tone
    # (shuai4 for lv4); one that shares letters and the tone replaces it (重要 zhong4 for
    # chong2), and so does one of the tone where neither shares a letter (宁愿 lin4 for ning4).
    ("功率", 1, "lu5"), ("重要", 0, "zhong4"), ("宁愿", 0, "lin4"),
])
def test_a_word_the_list_lacks_reads_a_characters_reading_like_its_mandarin(word, i, reading):
    guide = dialect_lists.Guide(
        {"行": ["xin2", "hang2"], "旋": ["suan2", "svan4"], "好": ["hao3"],
         "率": ["lu5", "so5", "shuai4"], "重": ["chong2", "zhong4"], "宁": ["lin2", "lin4"]},
        Phrases({"银行": ["yin2", "hang2"], "行走": ["xing2", "zou3"], "旋转": ["xuan4", "zhuan3"],
                 "好人": ["hao4", "ren2"], "功率": ["gong1", "lv4"], "重要": ["zhong4", "yao4"],
                 "宁愿": ["ning4", "yuan4"]}))
    own = {"行": "xin2", "旋": "suan2", "好": "hao3", "率": "lu5", "重": "chong2",
           "宁": "lin2"}[word[i]]
    assert guide.pick(word, i, own) == reading


POLY_RULES = """features string string string
# 还: given back before the one it goes to; else "still".
group "还"
rule "huan2"
when 2 InWordList "你"
rule "hai2"
when 0 TextNotEqual ""
group "的"
rule "de5"
when 0 TextNotEqual ""
group "调到"
rule "tiao2 dao4"
when 1 InWordList "空调"
"""
POLY_OPTIONS = {"还": ["hai2", "huan2"], "的": ["le1", "di5"], "调": ["diao4", "tiao2"],
                "到": ["dao4"]}


@pytest.mark.python_only
@pytest.mark.parametrize("groups, options, expected", [
    # The named groups only, their conditions as written, each syllable the most like one.
    ("调到\n还  # both\n", POLY_OPTIONS,
     ['features string string string', 'group "还"', 'rule "huan2"', 'when 2 InWordList "你"',
      'rule "hai2"', 'when 0 TextNotEqual ""', 'group "调到"', 'rule "tiao2 dao4"',
      'when 1 InWordList "空调"']),
    # A pair chooses where likeness would not (re3 is no more like hai2 than wae3).
    ("还 huan2=wae3 hai2=re3\n", {"还": ["wae3", "re3"]},
     ['features string string string', 'group "还"', 'rule "wae3"', 'when 2 InWordList "你"',
      'rule "re3"', 'when 0 TextNotEqual ""']),
    ("还 hai2=ae3\n", {"还": ["wae3", "re3"]}, "reads hai2 as ae3, which is no reading"),
    ("还 hai2\n", POLY_OPTIONS, "\"hai2\" is no MANDARIN=DIALECT pair"),
    ("长\n", POLY_OPTIONS, "no group of"),
    # A group of a character that lists cut down do not read is no rule of their build.
    ("调到\n还\n", {"调": ["tiao2"], "还": ["hai2", "huan2"]},
     ['features string string string', 'group "还"', 'rule "huan2"', 'when 2 InWordList "你"',
      'rule "hai2"', 'when 0 TextNotEqual ""']),
    ("调x\n", POLY_OPTIONS, "is no group of Han characters"),
    # The dialect's words beside the Mandarin ones of a rule's word list (还侬 as 还你).
    ("还 huan2=wae3 hai2=re3\nwords 你=侬 您=侬 他=伊\n", {"还": ["wae3", "re3"]},
     ['features string string string', 'group "还"', 'rule "wae3"', 'when 2 InWordList "你 侬"',
      'rule "re3"', 'when 0 TextNotEqual ""']),
    ("words 你=nong\n", POLY_OPTIONS, "\"你=nong\" is no MANDARIN=DIALECT pair of words"),
    # A pair may name a reading that only the list's words give the character (heard: we3).
    ("还 huan2=we3 hai2=re3\n", {"还": ["wae3", "re3"]},
     ['features string string string', 'group "还"', 'rule "we3"', 'when 2 InWordList "你"',
      'rule "re3"', 'when 0 TextNotEqual ""']),
])
def test_the_dialect_takes_the_mandarin_polyphone_groups_it_names(tmp_path, groups, options,
                                                                 expected):
    rules, named = tmp_path / "poly.rules", tmp_path / "groups.txt"
    rules.write_text(POLY_RULES, encoding="utf-8")
    named.write_text(groups, encoding="utf-8")
    heard = {"还": {"wae3", "re3", "we3"}}
    if isinstance(expected, str):
        with pytest.raises(word_lists.Refusal, match=re.escape(expected)):
            dialect_lists.poly_rules(named, options, rules, heard)
    else:
        assert dialect_lists.poly_rules(named, options, rules, heard).splitlines()[1:] == expected


def test_the_record_holds_every_syllable_and_phone_of_the_table(tmp_path):
    for builder, segmenter in ((sichuan, "ws_zhsc"), (shanghai, "ws_chsh")):
        out = tmp_path / segmenter
        fixture_build(builder, out)
        (record,) = builder.demo_records(out)
        names = {phone["name"]: phone["carries_tone"] for phone in record["phones"]}
        assert len(names) == len(record["phones"])
        for reading in table(out, segmenter).values():
            for syllable in reading.split(";")[-1].split():
                if syllable != "NULL":
                    phones = record["Lexicon"][syllable[:-1]].split()
                    assert [names[p] for p in phones][-1] == 1, syllable
        sources = (out / "sources.txt").read_text(encoding="utf-8")
        assert "GPL-3" in sources and "python3-jieba" in sources


# --- both roads on cut-down builds of the installed lists ------------------------------------

SICHUAN_SOURCES = sichuan.data_dir() is not None and PINYIN and word_lists.JIEBA_DICT.exists()
SHANGHAI_SOURCES = (shanghai.RIME_DIR / shanghai.WUGNIU).exists() and PINYIN and \
    word_lists.JIEBA_DICT.exists()

# Everyday sentences with numbers, dates, money and times, whose normaliser writes Han numerals:
# (text, the syllables of the characters the sentence and its numbers hold, where the test fixes
# them).
SENTENCES = {
    "sichuan": [
        ("今天买菜花了35块钱。", "jin1 tian1 mai3 cai4 hua1 liao3 san1 shi5 wu3 kuai3 cian2"),
        ("2024年3月5日下午3点20分，我们在成都见面。", None),
        ("二〇二四年，票价是12.5元，打8折，占98%。", None),
        ("第3名，共1,234人，电话13812345678。", None),
        ("我去买的，目的是吃饭。", "ngo3 qie4 mai3 le1 mu5 di5 shi4 chi5 fan4"),
        ("甲方付了一半。", None),
        # A polyphone read as a word of its own takes the reading the words around it choose,
        # as in Mandarin: 还 "give back" at a clause's end, 数 "count", 调 "adjust" after what is
        # adjusted, 种 "plant" before 了; 还 "still" elsewhere.
        ("钱什么时候还？", "cian2 shen4 mo1 shi2 hou4 huan2"),
        ("他数了数钱。", "ta1 su3 liao3 su3 cian2"),
        ("空调调到二十六度。", "kong1 tiao2 tiao2 dao4 er4 shi5 lu5 du4"),
        ("他种了一棵树。", "ta1 zhong4 liao3 yi5 ko3 shu4"),
        ("他还在家。", "ta1 hai2 zai4 jia1"),
        # A word the list lacks reads a character as the list's words of the same Mandarin
        # syllable read it: 功率 as 增长率, 成长率 (率 lu5), not shuai4 (率领), whose tone is
        # Mandarin's.
        ("这台机器的功率很大。", "zhe4 tai2 ji1 qi4 le1 gong1 lu5 hen3 da4"),
    ],
    "shanghai": [
        ("侬好，今朝天气老好个。", "non3 ho2 cin1 dzo3 thi1 chij2 lo3 ho2 req5"),
        ("阿拉下半日3点钟去南京路，买了两斤苹果，一共28.5元。", None),
        ("2024年3月5日，二〇二四年，十点半。", None),
        ("第3名，共1,234人，电话13812345678，占98%。", None),
        # 还 "give back" at a clause's end, "still" elsewhere; 长 "grow" before its
        # degree.
        ("铜钿啥辰光还？", "don3 di3 sa1 zen3 kuaon1 wae3"),
        ("伊还勒屋里。", "ij1 re3 leq5 oq4 lij3"),
        ("小囡长这么高了。", "sio2 neu3 tzan2 tzeq4 meq5 ko1 lio3"),
        # 还 "give back" before the Shanghainese "you" as before the Mandarin one; 当 "a trap"
        # after 的, 种 "plant" before 了, as the list's words read them.
        ("铜钿明朝还侬。", "don3 di3 men3 tzo1 wae3 non3"),
        ("伊上了阿拉的当。", "ij1 zaon3 lio3 a1 lha1 tiq4 taon2"),
        # 了 the particle as the list's 先走了, 晚了 read it, unless the words choose "can" (不了).
        ("伊种了一棵树。", "ij1 tzon2 lheq4 iq4 khu1 zyu3"),
        ("好了，吃饭了。", "ho2 lheq4 chiq4 vae3 lheq4"),
        ("伊吃不了。", "ij1 chiq4 peq4 lio3"),
    ],
}


def words_of(sentences):
    """The words the cut-down builds keep: every piece of two or three characters of their runs of
    Han characters."""
    runs = re.findall("[\u4e00-\u9fff]+", "".join(text for text, _ in sentences))
    return {run[i:i + n] for run in runs for n in (2, 3) for i in range(len(run) - n + 1)}


@pytest.fixture(scope="module")
def road_engines(tmp_path_factory):
    """An engine of each road on a cut-down build, its record, and the files the build opened."""
    import kelpie
    engines = {}
    opened = []
    recording = [False]

    def hook(event, args):
        if recording[0] and event == "open" and isinstance(args[0], (str, bytes, os.PathLike)):
            opened.append(os.path.abspath(os.fsdecode(args[0])))

    sys.addaudithook(hook)
    for alias, builder, present in (("sichuan", sichuan, SICHUAN_SOURCES),
                                    ("shanghai", shanghai, SHANGHAI_SOURCES)):
        if not present:
            continue
        out = tmp_path_factory.mktemp(alias)
        # The Mandarin readings are read anew, as a build of its own reads them.
        dialect_lists.MandarinReadings._tables.clear()
        del opened[:]
        recording[0] = True
        try:
            builder.build(out, TOOLS, words_of(SENTENCES[alias]))
        finally:
            recording[0] = False
        reads = {path for path in opened if not path.startswith(str(out))}
        directory = builder.write_resource_directory(out / "resources", out, TOOLS)
        engine = kelpie.TtsFrontendEngine()
        assert engine.initialize(str(directory)) is True
        engines[alias] = (engine, builder.demo_records(out)[0], reads)
    return engines


@pytest.mark.parametrize("alias, builder", [("sichuan", sichuan), ("shanghai", shanghai)])
def test_the_stamp_covers_every_file_a_build_reads(road_engines, alias, builder):
    if alias not in road_engines:
        pytest.skip(f"the {alias} lists are not installed")
    stamped = {os.path.abspath(path) for path in word_lists.build_files() +
               builder.code_files() + builder.source_paths()}
    # Besides the build's own folder, the Python library (not its installed packages, which hold
    # lists) and the null device of the tools' output.
    python = os.path.dirname(os.__file__)
    read = {path for path in road_engines[alias][2] if path != os.devnull
            and not path.endswith((".pyc", ".so")) and (
                not path.startswith(python) or "site-packages" in path)}
    assert read and read <= stamped, read - stamped


@pytest.mark.parametrize("alias, text, reading",
                         [(alias, text, reading) for alias, rows in SENTENCES.items()
                          for text, reading in rows])
def test_everyday_sentences_read_every_character_in_the_records_syllables_and_phones(
        road_engines, capfd, alias, text, reading):
    if alias not in road_engines:
        pytest.skip(f"the {alias} lists are not installed (scripts/install-deps installs them)")
    engine, record, _ = road_engines[alias]
    assert engine.set_lang_type(alias) is True
    capfd.readouterr()
    tn = json.loads(engine.get_qmx_extra_info(text, "tn"))["tn"] or []
    han = text
    for change in tn:
        han = han.replace(change["origin_word"], change["new_word"], 1)
    syllables = engine.get_qmx_extra_info(text, "finalpron").split()
    assert "no reading" not in capfd.readouterr().err
    assert len(syllables) == len(re.findall("[\u3007\u4e00-\u9fff]", han)), (han, syllables)
    if reading is not None:
        assert syllables == reading.split()
    assert all(s[:-1] in record["Lexicon"] and s[-1] in "12345" for s in syllables), syllables
    names = {phone["name"] for phone in record["phones"]}
    symbols = engine.get_qmx_extra_info(text, "symbolseq")
    phones = re.findall(r"\{([^$}]+)\$tone\d", symbols)
    assert phones and set(phones) <= names, set(phones) - names
