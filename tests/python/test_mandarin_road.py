"""Mandarin text from end to end: normalisation, segmentation, pronunciations, the break and
polyphone networks, sandhi and the prosodic words, as symbol lines and stage texts.

The record is the analyser tests' (tests/fixtures/mandarin.py) with the Mandarin normalisation
rules and the polyphone and erhua rules beside it: its prosodic network breaks only after 界,
its polyphone network reads a lone 行 as hang2, the rules read 好 after 爱 as hao4 and fold 儿
after 玩 into wanr2."""

import pytest

import mandarin
import resource_dir
from conftest import FESTIVAL_AGAIN

MANDARIN_RULES = resource_dir.RULES_FILE.parent / "mandarin.tnrules"
RULES_DIR = mandarin.HERE


@pytest.fixture(scope="module")
def road_dir(tmp_path_factory):
    directory = tmp_path_factory.mktemp("mandarin_road")
    record = mandarin.record(5, full_syllable=False)
    record["TnRules"] = {"rules_file": str(MANDARIN_RULES)}
    record["sections"]["PolyRuleData"] = {"rules_file": str(RULES_DIR / "poly.rules")}
    record["sections"]["ErhuaRuleData"] = {"rules_file": str(RULES_DIR / "erhua.rules")}
    source = mandarin.write_ws_source(directory / "ws_source")
    resource_dir.write_resource_directory(directory / "resources", records=[record],
                                          segmenters=str(source))
    return directory / "resources"


@pytest.fixture
def zhcn(engine, capture, road_dir):
    assert engine.initialize(str(road_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    assert capture() == ("", FESTIVAL_AGAIN)
    return engine


def unit(phone, tone, syllable, word):
    return f"{{{phone}$tone{tone}${syllable}${word}$emotion_neutral$F7}} "


def brk(level):
    return f"{{#{level}$tone_none$s_none$word_none$emotion_none$F7}} "


# 你好 (ni3 hao3) before 世界: sandhi within the word, one prosodic word over both.
NI_HAO_SHI_JIE = (unit("n", 2, "s_begin", "word_begin") + unit("i", 2, "s_end", "word_middle")
                  + unit("h", 3, "s_begin", "word_middle") + unit("ao", 3, "s_end", "word_middle")
                  + unit("sh", 4, "s_begin", "word_middle") + unit("i", 4, "s_end", "word_middle")
                  + unit("j", 4, "s_begin", "word_middle") + unit("ie", 4, "s_end", "word_end")
                  + brk(4))
NI_HAO = (unit("n", 2, "s_begin", "word_begin") + unit("i", 2, "s_end", "word_middle")
          + unit("h", 3, "s_begin", "word_middle") + unit("ao", 3, "s_end", "word_end"))
SHI_JIE = (unit("sh", 4, "s_begin", "word_begin") + unit("i", 4, "s_end", "word_middle")
           + unit("j", 4, "s_begin", "word_middle") + unit("ie", 4, "s_end", "word_end"))
ZHAN_LAN_GUAN = (unit("zh", 2, "s_begin", "word_begin") + unit("an", 2, "s_end", "word_middle")
                 + unit("l", 2, "s_begin", "word_middle") + unit("an", 2, "s_end", "word_middle")
                 + unit("g", 3, "s_begin", "word_middle") + unit("uan", 3, "s_end", "word_end"))
HEN_HAO_SSML = (unit("h", 3, "s_begin", "word_begin") + unit("en", 3, "s_end", "word_end")
                + brk(1) + unit("h", 3, "s_begin", "word_begin")
                + unit("ao", 3, "s_end", "word_end") + brk(4))
SAN_HANG = (unit("s", 1, "s_begin", "word_begin") + unit("an", 1, "s_end", "word_middle")
            + unit("h", 2, "s_begin", "word_middle") + unit("ang", 2, "s_end", "word_end")
            + brk(4))

SYMBOL_CASES = [
    ("OneProsodicWord", "你好世界。", False, "0\t" + NI_HAO_SHI_JIE),
    ("CommaAndSentences", "你好，展览馆。你好世界！", False,
     "0\t" + NI_HAO + brk(3) + ZHAN_LAN_GUAN + brk(4) + "\n1\t" + NI_HAO_SHI_JIE),
    ("MarkupBreakCutsTheSentence", "<speak>你好<break time='200ms'/>世界</speak>", False,
     "0\t" + NI_HAO + brk(4) + "\n1\t" + SHI_JIE + brk(4)),
    # The mark-up's phoneme keeps its third tone; the break before the next word is 1.
    ("PhonemeKeepsItsTone", "<speak><phoneme alphabet='py' ph='hen3'>很</phoneme>好</speak>",
     False, "0\t" + HEN_HAO_SSML),
    # 3 through the normaliser; 个 is in no dictionary and goes; 行 alone by the network.
    ("NumberAndPolyphone", "3个行", False, "0\t" + SAN_HANG),
    ("LatinAsPinyin", "很好abc。", True,
     "0\t" + unit("h", 2, "s_begin", "word_begin") + unit("en", 2, "s_end", "word_middle")
     + unit("h", 3, "s_begin", "word_middle") + unit("ao", 3, "s_end", "word_end") + brk(1)
     + unit("ei", 1, "s_both", "word_begin") + unit("b", 4, "s_begin", "word_middle")
     + unit("i", 4, "s_end", "word_middle") + unit("s", 1, "s_begin", "word_middle")
     + unit("ei", 1, "s_end", "word_end") + brk(4)),
]


@pytest.mark.parametrize("name,text,pinyin_mix,symbols", SYMBOL_CASES,
                         ids=[c[0] for c in SYMBOL_CASES])
def test_symbol_lines(zhcn, capture, name, text, pinyin_mix, symbols):
    zhcn.enable_pinyin_mix(pinyin_mix)
    assert zhcn.gen_tacotron_symbols(text) == symbols
    assert capture() == ("", "")


STAGES = {
    "input": "你好，展览馆。",
    "ws": "你好/l##，/w##展览馆/n##。/wj",
    "ws_nopos": "你好##，##展览馆##。",
    "lexicon": "ni3 hao3 zhan3 lan3 guan3 ",
    "polyphone": "ni3 hao3 zhan3 lan3 guan3 ",
    "polyrule": "ni3 hao3 zhan3 lan3 guan3 ",
    "tonerule": "ni3 hao3 zhan3 lan3 guan3 ",
    "33tone": "ni2 hao3 zhan2 lan2 guan3 ",
    "pw": "你好/pw ，展览馆/pw 。/pw ",
    "pp": "你好/pp ，展览馆/ip 。/pp ",
    "finalbreak": "你好#3展览馆#4",
    "finalpron": "ni2 hao3 zhan2 lan2 guan3 ",
    "pronplus": "n i2 h ao3 ， zh an2 l an2 g uan3 。 ",
    "prosodybreak": "你好#3展览馆#4",
    "prosodypron": "ni2 hao3 zhan2 lan2 guan3 ",
    "symbolseq": "{n$tone2$s_begin$word_begin} {i$tone2$s_end$word_middle} "
                 "{h$tone3$s_begin$word_middle} {ao$tone3$s_end$word_end} "
                 "{#3$tone_none$s_none$word_none} {zh$tone2$s_begin$word_begin} "
                 "{an$tone2$s_end$word_middle} {l$tone2$s_begin$word_middle} "
                 "{an$tone2$s_end$word_middle} {g$tone3$s_begin$word_middle} "
                 "{uan$tone3$s_end$word_end} {#4$tone_none$s_none$word_none} ",
    "sentbreak": "你好，展览馆。",
}


@pytest.mark.parametrize("stage", sorted(STAGES))
def test_stage_texts(zhcn, capture, stage):
    assert zhcn.get_qmx_extra_info("你好，展览馆。", stage) == STAGES[stage]
    assert capture() == ("", "")


def test_word_list_stage(zhcn):
    text = zhcn.get_qmx_extra_info("你好，展览馆。", "wordlist")
    assert text.startswith('{"wordlist":[{"name":"你好","syllables":[{"phone_count":2,'
                           '"phone_list":[{"name":"n"},{"name":"i"}],"pron_text":"n i",'
                           '"py_text":"ni2","syl_name_u16":20320,"text":"你","tone":2},')
    assert '{"name":"，","syllables":null}' in text
    assert text.endswith('{"name":"。","syllables":null}]}\n')


# A long text without punctuation is cut where the segmenter's words and the break network put a
# phrase boundary (after 世界, more than three words before the one that passes 40 characters),
# else after that word.
LONG_TEXT_CASES = [
    ("你好世界" * 12, "你好世界" * 8 + "##" + "你好世界" * 4 + "。"),
    ("你好" * 30, "你好" * 21 + "##" + "你好" * 9 + "。"),
]


@pytest.mark.parametrize("text,sentences", LONG_TEXT_CASES)
def test_long_text_is_cut_at_a_phrase_boundary(zhcn, capture, text, sentences):
    assert zhcn.get_qmx_extra_info(text, "sentbreak") == sentences
    assert capture() == ("", "")


def test_polyphone_rule(zhcn, capture):
    assert zhcn.get_qmx_extra_info("爱好", "polyphone") == "ai4 hao3 "
    assert zhcn.get_qmx_extra_info("爱好", "polyrule") == "ai4 hao4 "
    assert zhcn.gen_tacotron_symbols("爱好") == (
        "0\t" + unit("ai", 4, "s_both", "word_begin") + unit("h", 4, "s_begin", "word_middle")
        + unit("ao", 4, "s_end", "word_end") + brk(4))
    assert capture() == ("", "")


@pytest.mark.parametrize("erhua,symbols", [
    (False, unit("w", 2, "s_begin", "word_begin") + unit("an", 2, "s_end", "word_middle")
     + unit("er", 2, "s_both", "word_end") + brk(4)),
    (True, unit("w", 2, "s_begin", "word_begin") + unit("an", 2, "s_middle", "word_middle")
     + unit("r", 2, "s_end", "word_end") + brk(4)),
])
def test_erhua_on_and_off(zhcn, capture, erhua, symbols):
    zhcn.enable_erhua(erhua)
    assert zhcn.gen_tacotron_symbols("玩儿") == "0\t" + symbols
    assert capture() == ("", "")
