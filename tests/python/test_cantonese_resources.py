"""The builder of the Cantonese resources (tools/make_cantonese_resources.py): Jyutping syllables,
the choice of readings, simplified forms, and the Cantonese analysers on a build of the cut-down
word list from the installed sources; and what the analysers do with a word no dictionary reads."""
import collections
import os
import pathlib
import subprocess
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or SOURCE_DIR / "build")
sys.path.insert(0, str(SOURCE_DIR / "tools"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "fixtures"))
sys.path.insert(0, str(SOURCE_DIR / "language_data"))

import make_cantonese_resources as builder  # noqa: E402
import word_lists  # noqa: E402


@pytest.mark.parametrize("syllable, phones", [
    ("ngan", "ng an"), ("hong", "h ong"), ("gwong", "gw ong"), ("kwaa", "kw aa"),
    ("seoi", "s eoi"), ("jyut", "j yut"), ("m", "m"), ("ng", "ng"), ("ngo", "ng o"),
    ("aa", "aa"), ("oe", "oe"),
])
def test_jyutping_syllables_split_into_initial_and_final(syllable, phones):
    assert builder.syllable_phones(syllable) == phones


@pytest.mark.parametrize("syllable, ok", [
    ("ngan4", True), ("m4", True), ("ng5", True), ("si1", True), ("hou7", False), ("hou", False),
    ("xyz1", False), ("1", False), ("zhang1", False),
])
def test_syllables_need_a_jyutping_body_and_a_tone_1_to_6(syllable, ok):
    assert builder.valid(syllable) == ok


def test_characters_take_the_largest_share_then_the_word_lists_reading():
    rows = [["行", "haang4", "5%"], ["行", "hang4", "5%"], ["行", "hong4", "5%"],
            ["好", "hou2"], ["好", "hou3", "5%"], ["喎", "wo3", "5%"], ["喎", "kwaa1"],
            ["x", "aa1"], ["長", "coeng"], ["長", "zoeng2", "5%"]]
    shares = builder.read_characters(rows)
    assert shares["好"] == [("hou2", 100.0), ("hou3", 5.0)]
    assert "x" not in shares and shares["長"] == [("zoeng2", 5.0)]
    words = {"銀行": ["ngan4", "hong4"], "行業": ["hong4", "jip6"], "行街": ["haang4", "gaai1"]}
    assert builder.main_readings(shares, words) == {
        "行": "hong4",    # equal shares: the reading two words give it
        "好": "hou2",     # no share written: the ordinary reading
        "喎": "kwaa1", "長": "zoeng2"}
    assert builder.main_readings(shares)["行"] == "haang4"  # else the first listed


@pytest.mark.parametrize("words, reading", [
    ({"係喎": ["hai6", "wo3"], "唔喎": ["m4", "wo3"]}, "wo3"),   # two words use another reading
    ({"係喎": ["hai6", "wo3"]}, "kwaa1"),                        # one is not enough
    ({"係喎": ["hai6", "wo3"], "唔喎": ["m4", "wo3"], "口喎": ["hau2", "kwaa1"]}, "kwaa1"),
])
def test_a_full_share_that_no_word_uses_yields_to_the_words_reading(words, reading):
    shares = builder.read_characters([["喎", "kwaa1"], ["喎", "wo3", "5%"], ["喎", "wo5", "5%"]])
    assert builder.main_readings(shares, words)["喎"] == reading


@pytest.mark.parametrize("rows, reading", [
    ([["英文", "jing1 man2"], ["英文", "jing1 man4"]], "jing1 man2"),  # a changed tone
    ([["拖鞋", "to1 haai4"], ["拖鞋", "to1 haai2"]], "to1 haai2"),
    ([["成日", "sing4 jat6"], ["成日", "seng4 jat6"]], "seng4 jat6"),  # a colloquial final
    ([["意思", "ji3 si3"], ["意思", "ji3 si1"]], "ji3 si1"),
    # Tones 3, 4, 5 and 6 changed to 1 or 2 in speech, against the characters' larger shares.
    ([["麻雀", "maa4 zoek3"], ["麻雀", "maa4 zoek2"]], "maa4 zoek2"),
    ([["領帶", "ling5 daai2"], ["領帶", "ling5 daai3"]], "ling5 daai2"),
    ([["書架", "syu1 gaa3"], ["書架", "syu1 gaa2"]], "syu1 gaa2"),
    ([["時髦", "si4 mou4"], ["時髦", "si4 mou1"]], "si4 mou1"),
    ([["聽晚", "ting1 maan5"], ["聽晚", "ting1 maan1"]], "ting1 maan1"),
    ([["學會", "hok6 wui5"], ["學會", "hok6 wui2"]], "hok6 wui2"),
    ([["右邊", "jau6 bin6"], ["右邊", "jau6 bin1"]], "jau6 bin1"),
    ([["表妹", "biu2 mui6"], ["表妹", "biu2 mui2"]], "biu2 mui2"),
    # Neither: the larger shares (好 hou2 and 玩 waan2 are the ordinary readings).
    ([["好玩", "hou2 wun6"], ["好玩", "hou2 waan2"]], "hou2 waan2"),
    ([["姐姐", "ze4 ze1"], ["姐姐", "ze2 ze2"]], "ze2 ze2"),          # two syllables differ
])
def test_a_word_listed_twice_keeps_its_spoken_reading(rows, reading):
    shares = builder.read_characters([
        ["英", "jing1"], ["文", "man4"], ["文", "man2", "5%"], ["鞋", "haai4"],
        ["鞋", "haai2", "3%"], ["成", "sing4"], ["成", "seng4", "3%"], ["意", "ji3"], ["思", "si1"],
        ["思", "si3", "3%"], ["好", "hou2"], ["玩", "waan2"], ["玩", "wun6", "5%"], ["姐", "ze2"],
        ["姐", "ze4", "0%"], ["姐", "ze1", "0%"], ["雀", "zoek3"], ["雀", "zoek2", "5%"],
        ["帶", "daai3"], ["帶", "daai2", "5%"], ["架", "gaa3"], ["架", "gaa2", "5%"],
        ["髦", "mou4"], ["髦", "mou1", "5%"], ["晚", "maan5"], ["晚", "maan1", "5%"],
        ["會", "wui5"], ["會", "wui2", "5%"], ["邊", "bin6"], ["邊", "bin1", "5%"],
        ["妹", "mui6"], ["妹", "mui2", "5%"]])
    word = rows[0][0]
    assert " ".join(builder.read_word_readings(rows, shares)[word]) == reading


def test_words_get_twins_in_the_variant_spellings_the_word_list_never_writes():
    shares = builder.read_characters([
        ["爲", "wai4"], ["爲", "wai6", "5%"], ["為", "wai4", "5%"], ["為", "wai6", "5%"],
        ["衆", "zung3"], ["眾", "zung3"], ["發", "faat3"], ["髮", "faat3"], ["咗", "zo2"],
        ["因", "jan1"], ["人", "jan4"], ["現", "jin6"], ["頭", "tau4"], ["醱", "put3"]])
    words = {"因爲": ["jan1", "wai6"], "爲咗": ["wai6", "zo2"], "衆人": ["zung3", "jan4"],
             "發現": ["faat3", "jin6"], "頭髮": ["tau4", "faat3"]}
    table = {"爲": "为", "為": "为", "衆": "众", "眾": "众", "發": "发", "髮": "发", "醱": "发"}
    assert builder.variant_forms(words, shares, table) == {
        "因為": ["jan1", "wai6"], "為咗": ["wai6", "zo2"], "眾人": ["zung3", "jan4"]}
    # 髮 and 發 are both written in words; 醱 is not, but it is never read faat3.


def test_fixes_set_a_characters_reading_or_a_words():
    counts = collections.Counter()
    words, characters = {"囉喎": ["lo3", "wo3"]}, {"囖": "lo4", "嗎": "maa3"}
    builder.fix_readings(words, characters, {"囖": ["lo1"], "嗎": ["maa3"], "囉喎": ["lo1", "wo3"]},
                         counts)
    assert (words, characters) == ({"囉喎": ["lo1", "wo3"]}, {"囖": "lo1", "嗎": "maa3"})
    assert counts == {"fixed_readings": 2}
    fixes = builder.read_fixes()
    assert fixes["囖"] == ["lo1"] and all(len(w) == len(r) for w, r in fixes.items())


def test_words_keep_the_reading_whose_syllables_have_the_largest_shares():
    shares = builder.read_characters([["吖", "aa1"], ["嗱", "laa4", "5%"], ["嗱", "naa4"]])
    rows = [["吖嗱", "aa1 laa4"], ["吖嗱", "aa1 naa4"], ["吖", "aa1"], ["嗱嗱", "naa4"],
            ["B超", "bi1 ciu1"], ["吖嗱", "aa1 naa9"]]
    assert builder.read_word_readings(rows, shares) == {"吖嗱": ["aa1", "naa4"]}


def test_entries_read_words_then_compose_then_read_characters():
    counts = collections.Counter()
    readings = {"銀行": ["ngan4", "hong4"], "行長": ["hong4", "zoeng2"]}
    characters = {"銀": "ngan4", "行": "haang4", "長": "coeng4", "人": "jan4"}
    entries = builder.make_entries(
        ["銀行", "銀行行長", "人人", "銀行", "鑫人"], readings, characters, {"銀行": 50},
        {"银行": "n"}, {"銀": "银", "長": "长"}, counts)
    assert entries[:3] == [("銀行", "50", "n", "ngan4 hong4"),
                           ("銀行行長", "1", "n", "ngan4 hong4 hong4 zoeng2"),
                           ("人人", "1", "n", "jan4 jan4")]
    assert [e[0] for e in entries[3:]] == ["銀", "行", "長", "人"]
    assert counts == {"from_words": 1, "composed": 1, "per_character": 1, "left_out": 1,
                      "characters_added": 4, "words_read": 4}


def test_a_character_alone_in_a_composed_word_reads_as_it_does_before_the_rest():
    before = builder.read_before_words()
    assert before["呢"][0] == "nei1" and "本" in before["呢"][1]
    words = {"本書": ["bun2", "syu1"], "呢度": ["nei1", "dou6"]}
    characters = {"呢": "ne1", "本": "bun2", "書": "syu1", "你": "nei5", "好": "hou2"}
    for word, reading in [("呢本書", "nei1 bun2 syu1"), ("你呢", "nei5 ne1"),
                          ("呢好", "ne1 hou2"), ("呢度", "nei1 dou6")]:
        composed, _ = builder.composed_reading(word, words, characters, before=before)
        assert " ".join(composed) == reading, word
    # The Cantonese records read it so as a word of its own, before the words in either script.
    rules = builder.poly_rules(before, {"個": "个", "隻": "只"})
    assert 'group "呢"\nrule "nei1"\n' in rules
    listed = rules.split('StartsWithListWord "')[1].split('"')[0].split()
    assert {"個", "个", "隻", "只", "本"} <= set(listed)


def test_of_forms_that_simplify_alike_the_one_of_the_more_frequent_characters_gives_the_reading():
    # 只狗 (a rare spelling, 只 read zi2) and 隻狗 are both 只狗 once simplified; the counts tie.
    entries = [("只狗", "1", "n", "zi2 gau2"), ("隻狗", "1", "n", "zek3 gau2"),
               ("只", "380151", "d", "zi2"), ("隻", "843685", "d", "zek3"), ("狗", "9", "n", "gau2")]
    simple = builder.simplified_entries(entries, {"隻": "只"}, keep_own=False)
    assert dict((w, r) for w, _, _, r in simple)["只狗"] == "zek3 gau2"
    # Before that, a word whose reading the word lists give: 斗令 as listed, not a composed 鬥令.
    entries = [("鬥令", "1", "n", "dau3 ling6"), ("斗令", "1", "n", "dau2 ling2"),
               ("鬥", "900", "v", "dau3"), ("斗", "90", "n", "dau2"), ("令", "9", "n", "ling6")]
    simple = builder.simplified_entries(entries, {"鬥": "斗"}, keep_own=False, listed={"斗令"})
    assert dict((w, r) for w, _, _, r in simple)["斗令"] == "dau2 ling2"


def test_characters_alone_read_as_traditional_text_means_them_and_their_words_as_listed():
    shares = builder.read_characters([
        ["著", "zyu3", "5%"], ["著", "zoek3", "5%"], ["著", "zoek6", "5%"],
        ["着", "ziu1", "3%"], ["着", "zoek3", "5%"], ["着", "zoek6"],
        ["祇", "kei4"], ["祇", "zi2", "3%"], ["只", "zek3", "0%"], ["只", "zi2"],
        ["抔", "pau4"], ["抱", "pou5"], ["名", "ming4"]])
    characters = {"著": "zyu3", "着": "zoek6", "祇": "kei4", "只": "zi2", "抔": "pau4",
                  "抱": "pou5", "名": "ming4"}
    ordered = builder.readings_in_order(shares, characters)
    assert ordered["着"] == ["zoek6", "zoek3", "ziu1"] and ordered["只"] == ["zi2", "zek3"]
    lone = word_lists.lone_readings(ordered, {"著": "着", "祇": "只", "抔": "抱"})
    assert lone == {"著": "zoek6", "祇": "zi2"}
    counts = collections.Counter()
    entries = builder.make_entries(["著名", "祇"], {"著名": ["zyu3", "ming4"]}, characters,
                                   {"著名": 9, "祇": 4}, {"只": "d"}, {"著": "着", "祇": "只"},
                                   counts, lone=lone)
    table = {word: (count, tag, reading) for word, count, tag, reading in entries}
    # 著名 as the word list reads it; alone, 著 and 祇 read as 着 and 只 do, 抔 as its own.
    assert table["著名"][2] == "zyu3 ming4"
    assert table["祇"] == ("4", "d", "zi2") and table["著"][2] == "zoek6"
    assert table["抔"][2] == "pau4" and table["只"][2] == "zi2"
    assert counts["lone_readings"] == 2


def test_simplified_forms_keep_the_most_frequent_word():
    table = {"係": "系", "繫": "系", "銀": "银"}
    entries = [("係", "50", "v", "hai6"), ("繫", "5", "v", "hai6"), ("系", "9", "n", "hai6"),
               ("銀", "3", "n", "ngan4"), ("，", "1", "w", None)]
    own = builder.simplified_entries(entries, table, keep_own=True)
    assert [e[0] for e in own[:6]] == ["係", "繫", "系", "銀", "，", "银"]
    simple = builder.simplified_entries(entries, table, keep_own=False)
    assert simple[:2] == [("系", "50", "v", "hai6"), ("银", "3", "n", "ngan4")]
    assert {e[0] for e in simple} >= set("，。")


def test_hong_kong_forms_hold_words_as_simplified_text_and_as_the_analyser_writes_them():
    # 乾 and 著 are written by simplified text too: the analyser keeps them, so that 乾隆 and
    # 著名 read as written, and simplified text writes 干 and 着 for them in other words.
    road, by_word = {"淨": "净", "銀": "银"}, {"乾": "干", "著": "着"}
    entries = [("乾淨", "9", "a", "gon1 zeng6"), ("乾坤", "5", "n", "kin4 kwan1"),
               ("看著", "7", "v", "hon3 zyu6"), ("銀", "3", "n", "ngan4")]
    simple = builder.simplified_entries(entries, [{**road, **by_word}, road], keep_own=False)
    assert [e[0] for e in simple[:7]] == ["干净", "看着", "干坤", "银", "乾净", "看著", "乾坤"]
    assert simple[4] == ("乾净", "9", "a", "gon1 zeng6")
    # Cantonese reads the text as written: its own entries, then simplified text's forms.
    both = builder.simplified_entries(entries, {**road, **by_word}, keep_own=True)
    assert [e[0] for e in both[:8]] == ["乾淨", "乾坤", "看著", "銀", "干净", "看着", "干坤", "银"]


def test_the_character_map_is_the_analysers():
    table = builder.simplify_map()
    assert table["係"] == "系" and table["銀"] == "银" and "我" not in table
    assert "著" not in table and "乾" not in table


SOURCES_PRESENT = all(p.exists() for p in builder.source_paths())


@pytest.fixture(scope="module")
def cut_down(tmp_path_factory):
    if not SOURCES_PRESENT:
        pytest.skip("the Cantonese sources are not installed (scripts/install-deps installs "
                    "rime-data-jyut6ping3)")
    keep = {line.strip() for line in (SOURCE_DIR / "tests" / "fixtures" / "cantonese_words.txt")
            .read_text(encoding="utf-8").splitlines() if line.strip() and line[0] != "#"}
    out = tmp_path_factory.mktemp("cantonese")
    counts = builder.build(out, BUILD_DIR / "tools", keep)
    return out, keep, counts


def test_cut_down_build_counts_and_segmenters(cut_down):
    out, keep, counts = cut_down
    assert counts["words_read"] == counts["from_words"] == len(keep)
    assert counts["left_out"] == 0
    for name in ("ws_chhk", "ws_hk"):
        assert (out / name / "lorvane.dict").stat().st_size > 0
    simple = (out / "ws_hk_source" / "words.table").read_text(encoding="utf-8")
    assert "\n银行\t" in simple and "\n銀行\t" not in simple
    both = (out / "ws_chhk_source" / "words.table").read_text(encoding="utf-8")
    assert "\n银行\t" in both and "\n銀行\t" in both


def test_cut_down_record_maps_every_syllable_to_known_phones(cut_down):
    out, _, _ = cut_down
    for record in builder.cantonese_records(out):
        names = {phone["name"] for phone in record["phones"]}
        assert len(names) == len(record["phones"])
        for key, phones in record["Lexicon"].items():
            assert phones and set(phones.split()) <= names, key


@pytest.fixture(scope="module")
def real_engine(cut_down, tmp_path_factory):
    import kelpie
    out, _, _ = cut_down
    directory = builder.write_resource_directory(
        tmp_path_factory.mktemp("real") / "resources", out, BUILD_DIR / "tools")
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(directory)) is True
    return engine


# Everyday words whose characters have several readings, as the word list reads them (of two
# readings that differ in a changed tone or a colloquial final, the spoken one).
POLYPHONIC_WORDS = [
    ("銀行", "ngan4 hong4"), ("行街", "haang4 gaai1"), ("長大", "zoeng2 daai6"),
    ("重新", "cung4 san1"), ("還有", "waan4 jau5"), ("樂意", "lok6 ji3"), ("音樂", "jam1 ngok6"),
    ("覺得", "gok3 dak1"), ("睡覺", "seoi6 gaau3"), ("好食", "hou2 sik6"),
    ("英文", "jing1 man2"), ("成日", "seng4 jat6"), ("拖鞋", "to1 haai2"),
]

# Words in the spelling of Hong Kong text where the word list writes a variant, read as the word
# list reads that; particles and characters whose word-list reading is not said alone.
VARIANTS_AND_PARTICLES = [
    ("因為", "jan1 wai6"), ("為咗", "wai6 zo2"),   # 因爲, 爲咗 in the word list
    ("喎", "wo3"), ("囖", "lo1"), ("嗎", "maa3"),
    # Read as the fixes give them: the number (the word list's sap1 gau1 is slang), 電 din6.
    ("十九", "sap6 gau2"), ("電子消費券", "din6 zi2 siu1 fai3 gyun3"),
    # 呢 is the demonstrative before a measure word, the particle elsewhere.
    ("呢本書", "nei1 bun2 syu1"), ("呢把刀", "nei1 baa2 dou1"), ("你呢", "nei5 ne1"),
    ("呢一次", "nei1 jat1 ci3"), ("你呢一定得", "nei5 ne1 jat1 ding6 dak1"),
    # Ideographs beyond U+FFFF that Hong Kong writes, read through their stand-ins.
    ("部𨋢壞咗", "bou6 lip1 waai6 zo2"), ("𡃁仔", "leng1 zai2"), ("𠝹開", "gaai3 hoi1"),
    # One that no list reads, by the fixes.
    ("𠮶度", "go2 dou6"),
]


@pytest.mark.parametrize("alias", ["cantonese", "cantonese_neural", "hk"])
def test_polyphonic_words_read_as_the_word_list_gives_them(real_engine, alias):
    rows = builder.read_rows(builder.RIME_DIR / builder.WORDS)
    assert real_engine.set_lang_type(alias) is True
    listed = {}
    for row in rows:
        if len(row) > 1:
            listed.setdefault(row[0], []).append(row[1])
    for word, reading in POLYPHONIC_WORDS:
        assert reading in listed[word], word
        assert real_engine.get_qmx_extra_info(word, "finalpron").strip() == reading, word


@pytest.mark.parametrize("alias", ["cantonese", "cantonese_neural", "hk"])
@pytest.mark.parametrize("word, reading", VARIANTS_AND_PARTICLES)
def test_variant_spellings_and_particles_read_as_said(real_engine, alias, word, reading):
    assert real_engine.set_lang_type(alias) is True
    assert real_engine.get_qmx_extra_info(word, "finalpron").strip() == reading


# Everyday sentences, one syllable for every character; the small dictionary of the tests'
# fixture reads hardly a word of the last two.
SENTENCES = [
    ("我係香港人，今日好開心。", "ngo5 hai6 hoeng1 gong2 jan4 gam1 jat6 hou2 hoi1 sam1"),
    ("我哋聽日去飲茶。", "ngo5 dei6 ting1 jat6 heoi3 jam2 caa4"),
    ("佢琴日買咗部新電話。", "keoi5 kam4 jat6 maai5 zo2 bou6 san1 din6 waa2"),
    # The zero that dates write among Han numerals is read, not left out.
    ("二〇二四年。", "ji6 ling4 ji6 sei3 nin4"),
]


@pytest.mark.parametrize("alias", ["cantonese", "cantonese_neural", "hk"])
@pytest.mark.parametrize("text, reading", SENTENCES)
def test_every_character_of_a_sentence_reads_as_one_syllable(real_engine, capfd, alias, text,
                                                             reading):
    assert real_engine.set_lang_type(alias) is True
    capfd.readouterr()
    assert real_engine.get_qmx_extra_info(text, "finalpron").split() == reading.split()
    assert "no reading" not in capfd.readouterr().err


@pytest.fixture(scope="module")
def fixture_engine(demo_dir):
    import kelpie
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(demo_dir)) is True
    return engine


@pytest.mark.parametrize("alias", ["cantonese", "cantonese_neural", "hk", "shanghai"])
def test_words_no_dictionary_reads_leave_the_sentence_with_a_message(fixture_engine, capfd,
                                                                     alias):
    assert fixture_engine.set_lang_type(alias) is True
    capfd.readouterr()
    pron = fixture_engine.get_qmx_extra_info("我係香港人，今日好開心。", "finalpron")
    assert pron.split()[:5] == ["ngo5", "hai6", "hoeng1", "gong2", "jan4"] or alias == "shanghai"
    err = capfd.readouterr().err
    assert "no reading for" in err and "left out of the sentence" in err


# Characters whose simplified forms are other characters of traditional text, read otherwise:
# each Cantonese type reads the one the text writes (neural Cantonese reads ws_chhk, which holds
# traditional characters, as written; Hong Kong Cantonese simplifies for ws_hk, whose simplified
# form keeps the reading of its most frequent traditional one).
SINGLE_CHARACTERS = [("適", "sik1"), ("幾", "gei2"), ("葉", "jip6"), ("劃", "waak6")]


@pytest.mark.parametrize("alias", ["cantonese", "cantonese_neural", "hk"])
def test_single_characters_read_as_written_on_every_cantonese_type(real_engine, alias):
    assert real_engine.set_lang_type(alias) is True
    for character, reading in SINGLE_CHARACTERS:
        assert real_engine.get_qmx_extra_info(character, "finalpron").strip() == reading, character
    if alias != "hk":
        # Their simplified forms are characters of traditional text in their own right.
        assert real_engine.get_qmx_extra_info("适", "finalpron").strip() == "kut3"


# Characters that simplified text writes too, alone: each type reads them as traditional text
# means them (著 as 着, 祇 as 只), or as their own where they only look like their pair (抔); on
# Hong Kong Cantonese, simplified text's 着 reads as 着 too, not as 著名's 著. Their words read
# as the word list gives them, in traditional text and in simplified text, which writes 顯著 as
# 显著 (not 显着).
LONE_CHARACTERS = [("著", "zoek6"), ("祇", "zi2"), ("乾", "gon1"), ("抔", "pau4"),
                   ("他笑著說", "taa1 siu3 zoek6 syut3"), ("顯著", "hin2 zyu3"),
                   ("显著", "hin2 zyu3")]


@pytest.mark.parametrize("alias", ["cantonese", "cantonese_neural", "hk"])
def test_characters_simplified_text_writes_too_read_alone_as_traditional_text_means(
        real_engine, alias):
    assert real_engine.set_lang_type(alias) is True
    for text, reading in LONE_CHARACTERS + [("着", "zoek6")]:
        assert real_engine.get_qmx_extra_info(text, "finalpron").strip() == reading, text


def test_words_added_the_readmes_way_are_found_on_every_cantonese_type(cut_down, tmp_path):
    out, _, _ = cut_down
    resources = builder.write_resource_directory(tmp_path / "resources", out, BUILD_DIR / "tools")
    # ws_chhk without --simplified, in traditional characters; ws_hk with it, in simplified ones.
    for name, word, options in [("ws_chhk", "天水圍", []), ("ws_hk", "天水围", ["--simplified"])]:
        table = tmp_path / f"{name}.table"
        table.write_text(f"{word}\t5\tn;tin1 seoi2 wai4\tn=1\n", encoding="utf-8")
        subprocess.run([str(BUILD_DIR / "tools" / "ws_dict"), *options, "--tags",
                        str(out / f"{name}_source" / "pos.hmm"),
                        str(out / f"{name}_source" / "words.table"), str(table),
                        str(resources / name / "lorvane.dict")], check=True)
    import kelpie
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(resources)) is True
    for alias, text in [("cantonese", "天水圍"), ("cantonese_neural", "天水圍"), ("hk", "天水圍"),
                        ("hk", "天水围")]:
        assert engine.set_lang_type(alias) is True
        assert engine.get_qmx_extra_info(text, "ws").split("##")[0].split("/")[0] in (
            "天水圍", "天水围"), (alias, text)
        assert engine.get_qmx_extra_info(text, "finalpron").strip() == "tin1 seoi2 wai4"


@pytest.mark.parametrize("alias", ["cantonese", "cantonese_neural", "hk"])
def test_ideographs_beyond_the_bmp_are_words_shown_as_written(real_engine, capfd, alias):
    assert real_engine.set_lang_type(alias) is True
    capfd.readouterr()
    words = real_engine.get_qmx_extra_info("部𨋢壞咗", "ws").split("##")
    assert "𨋢" in [word.split("/")[0] for word in words]
    assert capfd.readouterr().err == ""
    # The build writes the stand-in where the word lists write the ideograph.
    rows = builder.read_rows(builder.RIME_DIR / builder.CHARS)
    stand_in = word_lists.stand_in_map()["𨋢"]
    assert [stand_in, "lip1"] in rows and not any(row[0] == "𨋢" for row in rows)
