"""Mandarin text from end to end on the demo's resources (tools/make_demo_resources.py):
normalisation, segmentation, pronunciations, the break and polyphone networks, the rules, sandhi
and the prosodic words, as symbol lines and stage texts; and the demo's tokenizer on Mandarin text.

The record is language_data/mandarin.py's `road_record()`: the analyser tests' networks, the
Mandarin normalisation rules, one rule set of each kind, and the words of mandarin/ws/ and
mandarin/road/ in its segmenter. Its prosodic network breaks only after 界, its polyphone network
reads a lone 行 as hang2; the rules read 好 after 爱 as hao4, fold 儿 after 玩 into wanr2, read 不
before a fourth tone as bu2, and put a phrase break before 但是 and 所以 when a word precedes."""
import json

import pytest

from conftest import select_shared

import mandarin
import tokenizer_files


@pytest.fixture
def zhcn(demo_engine, capture):
    return select_shared(demo_engine, capture, "zhcn")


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
SAN_GE_HANG = (unit("s", 1, "s_begin", "word_begin") + unit("an", 1, "s_end", "word_middle")
               + unit("g", 4, "s_begin", "word_middle") + unit("e", 4, "s_end", "word_middle")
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
    # 3 through the normaliser; 个 is a road word (ge4); 行 by the network, not its dictionary
    # reading xing2. Tones 1 4 2: no sandhi; no break inside, so one prosodic word.
    ("NumberAndPolyphone", "3个行", False, "0\t" + SAN_GE_HANG),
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


def test_every_road_syllable_is_spelled():
    assert len(mandarin.road_words()) >= 250
    syllables = mandarin.road_syllables()
    assert syllables["xue"] == "x v e" and syllables["shuo"] == "sh uo"
    with pytest.raises(ValueError):
        mandarin.spell_syllable("zzz")


@pytest.mark.parametrize("text, stage, expected, err", [
    # The tone rule: 不 before a fourth tone reads bu2; the break rule: 3 before 但是, 1 on it.
    ("今天天气不错但是我们明天去上海。", "ws",
     "今天/n##天气/n##不/d##错/a##但是/p##我们/r##明天/n##去/v##上海/ns##。/wj", ""),
    ("今天天气不错但是我们明天去上海。", "finalbreak", "今天天气不错#3但是#1我们明天去上海#4", ""),
    ("今天天气不错但是我们明天去上海。", "polyrule",
     "jin1 tian1 tian1 qi4 bu4 cuo4 dan4 shi4 wo3 men5 ming2 tian1 qu4 shang4 hai3 ", ""),
    ("今天天气不错但是我们明天去上海。", "tonerule",
     "jin1 tian1 tian1 qi4 bu2 cuo4 dan4 shi4 wo3 men5 ming2 tian1 qu4 shang4 hai3 ", ""),
    ("今天天气不错但是我们明天去上海。", "finalpron",
     "jin1 tian1 tian1 qi4 bu2 cuo4 dan4 shi4 wo3 men5 ming2 tian1 qu4 shang4 hai3 ", ""),
    # 不 before another tone keeps bu4 (sandhi runs after: 3 3 3 -> 2 2 3); the break rule
    # needs a word before 所以.
    ("所以我不喝茶。", "finalpron", "suo2 yi2 wo3 bu4 he1 cha2 ", ""),
    ("所以我不喝茶。", "finalbreak", "所以我不喝茶#4", ""),
    ("我们学习汉语。", "finalpron", "wo3 men5 xue2 xi2 han4 yu3 ", ""),
    # Characters that the small dictionary cannot read leave the sentence with a line naming
    # them; so does a word whose mark-up reading is no syllable of the record.
    ("我们用iPhone拍照。", "finalpron", "wo3 men5 yong4 / AY1 . F OW0 N / ",
     'no reading for "拍" "照": left out of the sentence\n'),
    ("他说OK，然后去了NASA。", "finalpron", "ta1 shuo1 / OW1 . K EY1 / qu4 le5 / N AE1 . S AE1 / ",
     'no reading for "然" "后": left out of the sentence\n'),
    ("<speak><phoneme alphabet='py' ph='xx9'>很</phoneme>好</speak>", "finalpron", "hao3 ",
     'reading "xx9" of "很" cannot be used: left out of the sentence\n'),
    # An amount with thousands separators is one number with its currency; groups that are
    # not of three digits part it.
    ("首付$3,050.5，尾款￥12,000。", "tn",
     '{"tn":[{"new_word":"三千零五十点五美元","origin_word":"$3,050.5"},'
     '{"new_word":"一万两千元","origin_word":"￥12,000"}]}\n', ""),
    ("差价$1,05和$10,5000。", "tn",
     '{"tn":[{"new_word":"一美元","origin_word":"$1"},{"new_word":"零五","origin_word":"05"},'
     '{"new_word":"十美元","origin_word":"$10"},{"new_word":"五千","origin_word":"5000"}]}\n',
     ""),
    # A score reads 比, a range 到, an ordinal after 第 never 两; a version reads 点 between its
    # parts; a dot inside an address cuts no sentence, and the Latin reader says it.
    ("决赛4:2获胜，3-7天送达，第2个。", "tn",
     '{"tn":[{"new_word":"四比二","origin_word":"4:2"},{"new_word":"三到七","origin_word":"3-7"},'
     '{"new_word":"二","origin_word":"2"}]}\n', ""),
    # Two groups of four digits joined by a hyphen: a telephone number, or a range before an
    # amount's word.
    ("电话8765-4321，需要1000-2000元。", "tn",
     '{"tn":[{"new_word":"八七六五，四三二幺","origin_word":"8765-4321"},'
     '{"new_word":"一千到两千","origin_word":"1000-2000"}]}\n', ""),
    # Two years joined by a hyphen read digit by digit; a telephone number with its area code
    # or its country code, digit by digit in its groups, in one sentence.
    ("2019-2020学年，请拨010-8765-4321。", "tn",
     '{"tn":[{"new_word":"二零一九到二零二零","origin_word":"2019-2020"},'
     '{"new_word":"零幺零，八七六五，四三二幺","origin_word":"010-8765-4321"}]}\n', ""),
    # The em dash, the wave dashes, the en dash and the full-width hyphen join a range or a span
    # of years as a hyphen does; after a number and its word (年, 天, 月) a range mark is read 到,
    # never a minus. A dash keeps its telephone numbers to the hyphen.
    ("老舍（1899—1966）生于北京，2022～2023赛季。", "tn",
     '{"tn":[{"new_word":"一八九九到一九六六","origin_word":"1899—1966"},'
     '{"new_word":"二零二二到二零二三","origin_word":"2022~2023"}]}\n', ""),
    ("需要5–7天，第4－6名，票价80—120元。", "tn",
     '{"tn":[{"new_word":"五到七","origin_word":"5-7"},{"new_word":"四到六","origin_word":"4-6"},'
     '{"new_word":"八十到一百二十","origin_word":"80—120"}]}\n', ""),
    ("2008年—2012年，2天～3天，6月-9月。", "tn",
     '{"tn":[{"new_word":"二零零八年","origin_word":"2008年"},{"new_word":"到","origin_word":"—"},'
     '{"new_word":"二零一二年","origin_word":"2012年"},{"new_word":"两","origin_word":"2"},'
     '{"new_word":"到","origin_word":"~"},{"new_word":"三","origin_word":"3"},'
     '{"new_word":"六","origin_word":"6"},{"new_word":"到","origin_word":"-"},'
     '{"new_word":"九","origin_word":"9"}]}\n', ""),
    ("1月-5℃，电话8765-4321，8765—4321。", "tn",
     '{"tn":[{"new_word":"一","origin_word":"1"},{"new_word":"零下五摄氏度","origin_word":"-5℃"},'
     '{"new_word":"八七六五，四三二幺","origin_word":"8765-4321"},'
     '{"new_word":"八千七百六十五到四千三百二十一","origin_word":"8765—4321"}]}\n', ""),
    ("请拨(010) 8765 4321或+86 138 1234 5678。", "sentbreak",
     "请拨零幺零，八七六五，四三二幺或加八六，幺三八，幺二三四，五六七八。", ""),
    ("下载3.2.1版或访问docs.kelpie.org。", "sentbreak",
     "下载三点二点一版或访问docs.kelpie.org。", ""),
    ("邮件发给me@site.io. 谢谢", "sentbreak", "邮件发给me@site.io.## 谢谢。", ""),
    ("你好www.example.org世界", "finalpron",
     "ni2 hao3 / D AH1 B . AH0 L . Y UW1 / D AH1 B . AH0 L . Y UW1 / D AH1 B . AH0 L . Y UW1 / "
     "D AA1 T / IH0 G . Z AE1 M . P AH0 L / D AA1 T / AO1 R G / shi4 jie4 ", ""),
    ("你好bob@mail.cn世界", "finalpron",
     "ni2 hao3 / B AA1 B / AE1 T / M EY1 L / D AA1 T / S IY1 / EH1 N / shi4 jie4 ", ""),
    # Blanks between words (a line end, blanks of other widths) have nothing to read and are
    # named on no line, also where a refused document's prolog leaves one.
    ("你好\u00a0世界\u3000展览馆。", "finalpron", "ni2 hao3 shi4 jie4 zhan2 lan2 guan3 ", ""),
    ('<?xml version="1.0">\r\n<speak>你好世界</speak>', "finalpron", "ni2 hao3 shi4 jie4 ",
     'SSML document refused: not well-formed XML: a processing instruction without its "?>"; '
     "reading its text without tags\n"),
    # A plain text that opens with '<' keeps its words; a document reads its references as HTML.
    ("<小明> 你好", "finalpron", "xiao3 ming2 ni2 hao3 ", 'no reading for "<" ">": left out of the '
     "sentence\n"),
    ("<speak>你好&#12289;世界&#x3002</speak>", "finalpron", "ni2 hao3 shi4 jie4 ", ""),
    # Compatibility ideographs read as the ideographs they stand for: U+F967 不, U+F9B2 零.
    ("\uF967\uF9B2是。", "finalpron", "bu4 ling2 shi4 ", ""),
    # A character beyond U+FFFF is a word of its own to the segmenter, but no word record holds
    # it: it leaves the sentence with a line naming it, and the rest is read.
    ("你好\U00020000世界\U0002A6A5。", "finalpron", "ni2 hao3 shi4 jie4 ",
     'no word can hold a character beyond U+FFFF: "\U00020000" "\U0002A6A5" left out of the '
     'sentence\n'),
])
def test_road_sentences(zhcn, capture, text, stage, expected, err):
    assert zhcn.get_qmx_extra_info(text, stage) == expected
    assert capture() == ("", err)


def token_ids(*tokens):
    """Ids of tokens (text or bytes) in the demo's vocabulary, as the writer ranks them."""
    table = dict(tokenizer_files.ranks(mandarin.tokenizer_merges()))
    return [table[t if isinstance(t, bytes) else t.encode("utf-8")] for t in tokens]


# do_voicegen_qmx counts and spells Mandarin sentences in the demo's tokens: the shared
# vocabulary with the road's words and characters after it.
VOICEGEN_CASES = [
    ("今天天气不错，我们明天去上海。",
     token_ids("今天", "天气", "不错", "，", "我们", "明天", "去", "上海", "。")),
    # A token of the shared vocabulary; the sentence mark is added.
    ("你好", token_ids("你好", "。")),
    # 民 is no token, but its first two bytes are those of 气.
    ("人民。", token_ids("人", "气".encode("utf-8")[:2], b"\x91", "。")),
]


@pytest.mark.parametrize("text,ids", VOICEGEN_CASES)
def test_voicegen_tokens(zhcn, capture, text, ids):
    sentences = json.loads(zhcn.do_voicegen_qmx(text))["sentences"]
    assert sentences == [{"lang_type": "zh", "text": text.rstrip("。") + "。",
                          "tokens": ", ".join(map(str, ids))}]
    assert capture() == ("", "")
