"""Cantonese, neural Cantonese, Sichuanese and Shanghainese text from end to end, over the demo's
resources (tools/make_demo_resources.py: the records and segmenters of language_data/dialects.py):
segmentation, pronunciations, the break network (a phrase break only after 界) and the prosodic
words, as symbol lines, fast segmentation and stage texts.

Cantonese writes its symbol text before the words are merged and records no prosody stages;
Sichuanese writes it after the merge; Shanghainese and the neural Cantonese analysers record the
prosody stages and write their symbol text before the merge. Unlike Cantonese, the neural
Cantonese analysers and Shanghainese simplify traditional characters before segmenting."""

import json

import pytest

from conftest import select_shared


def unit(phone, tone, syllable, word, tail="$emotion_neutral$F7"):
    return f"{{{phone}$tone{tone}${syllable}${word}{tail}}} "


def units(word_syllables, tail="$emotion_neutral$F7"):
    """Units of one prosodic word over [(initial, final, tone), ...] (a syllable of one phone has
    the initial None); a "|" entry starts a new word (for symbol texts written before the
    merge)."""
    out, words = [], [[]]
    for entry in word_syllables:
        if entry == "|":
            words.append([])
        else:
            words[-1].append(entry)
    for word in words:
        for i, (initial, final, tone) in enumerate(word):
            first, last = i == 0, i == len(word) - 1
            if initial is None:
                position = "word_begin" if first else "word_end" if last else "word_middle"
                out.append(unit(final, tone, "s_both", position, tail))
                continue
            out.append(unit(initial, tone, "s_begin", "word_begin" if first else "word_middle", tail))
            out.append(unit(final, tone, "s_end", "word_end" if last else "word_middle", tail))
    return "".join(out)


def brk(level, tail="$emotion_none$F7"):
    return f"{{#{level}$tone_none$s_none$word_none{tail}}} "


NEI_HOU = [("n", "ei", 5), ("h", "ou", 2)]
SAI_GAAI = [("s", "ai", 3), ("g", "aai", 3)]
NGO_HAI_HOENG_GONG_JAN = [("ng", "o", 5), ("h", "ai", 6), ("h", "oeng", 1), ("g", "ong", 2),
                          ("j", "an", 4)]
NI_HAO_SHI_JIE = [("n", "i", 3), ("h", "ao", 3), ("sh", "i", 4), ("j", "ie", 4)]
WO_HEN_BA_SHI = [("w", "o", 3), ("h", "en", 3), ("b", "a", 1), ("sh", "i", 4)]
NON_HAU = [("n", "on", 3), ("h", "au", 2)]
ZAON_HE = [("z", "aon", 3), ("h", "e", 2)]
AQ_LA_ZY_ZAON_HE_NYIN = [(None, "aq", 4), ("l", "a", 1), ("z", "y", 3)] + ZAON_HE + [
    ("ny", "in", 3)]
DO_ZE = [("d", "o", 1), ("z", "e", 6)]
ZOU_SAN = [("z", "ou", 2), ("s", "an", 4)]
M_GOI_BAA_SI = [(None, "m", 4), ("g", "oi", 1), ("b", "aa", 1), ("s", "i", 2)]

SYMBOL_CASES = [
    ("cantonese", "你好世界。", "0\t" + units(NEI_HOU + SAI_GAAI) + brk(4)),
    # Jyutping's sixth tone and the Cantonese phones outside the Mandarin set.
    ("cantonese", "我係香港人。", "0\t" + units(NGO_HAI_HOENG_GONG_JAN) + brk(4)),
    ("cantonese", "你好，世界。", "0\t" + units(NEI_HOU) + brk(3) + units(SAI_GAAI) + brk(4)),
    ("sichuan", "你好世界。", "0\t" + units(NI_HAO_SHI_JIE) + brk(4)),
    ("sichuan", "我很巴适。", "0\t" + units(WO_HEN_BA_SHI) + brk(4)),
    ("shanghai", "侬好，上海。", "0\t" + units(NON_HAU) + brk(3) + units(ZAON_HE) + brk(4)),
    # A syllable of one phone (aq) is a unit of its own.
    ("shanghai", "阿拉是上海人。", "0\t" + units(AQ_LA_ZY_ZAON_HE_NYIN) + brk(4)),
    # Compatibility ideographs read as the ideographs they stand for: U+F925 拉, U+FA45 海.
    ("shanghai", "阿\uF925是上\uFA45人。", "0\t" + units(AQ_LA_ZY_ZAON_HE_NYIN) + brk(4)),
    # 係 is simplified to the 系 of the shared dictionary, and reads as in Cantonese.
    ("cantonese_neural", "我係香港人。", "0\t" + units(NGO_HAI_HOENG_GONG_JAN) + brk(4)),
    ("hk", "多谢，早晨。", "0\t" + units(DO_ZE) + brk(3) + units(ZOU_SAN) + brk(4)),
    ("hk", "多謝，早晨。", "0\t" + units(DO_ZE) + brk(3) + units(ZOU_SAN) + brk(4)),
    ("hk", "唔该巴士。", "0\t" + units(M_GOI_BAA_SI) + brk(4)),
]


@pytest.mark.parametrize("alias, text, expected", SYMBOL_CASES)
def test_symbols(demo_engine, capture, alias, text, expected):
    select_shared(demo_engine, capture, alias)
    assert demo_engine.gen_tacotron_symbols(text) == expected
    assert capture() == ("", "")


FAST_SEG_CASES = [
    ("cantonese", "你好世界。",
     '{"words":[{"break_level":0,"name":"你好","pos":"l"},{"break_level":3,"name":"世界",'
     '"pos":"n"},{"break_level":3,"name":"。","pos":"w"}]}\n'),
    # Without a stop the last word ends the sentence.
    ("cantonese", "我係香港人",
     '{"words":[{"break_level":0,"name":"我","pos":"r"},{"break_level":0,"name":"係","pos":"v"},'
     '{"break_level":0,"name":"香港","pos":"ns"},{"break_level":3,"name":"人","pos":"n"}]}\n'),
    ("sichuan", "我很巴适。",
     '{"words":[{"break_level":0,"name":"我","pos":"r"},{"break_level":0,"name":"很","pos":"d"},'
     '{"break_level":0,"name":"巴适","pos":"a"},{"break_level":3,"name":"。","pos":"w"}]}\n'),
    ("shanghai", "阿拉是上海人",
     '{"words":[{"break_level":0,"name":"阿拉","pos":"r"},{"break_level":0,"name":"是","pos":"v"},'
     '{"break_level":0,"name":"上海","pos":"ns"},{"break_level":3,"name":"人","pos":"n"}]}\n'),
    ("hk", "多谢，早晨。",
     '{"words":[{"break_level":0,"name":"多谢","pos":"v"},{"break_level":0,"name":"，","pos":"w"},'
     '{"break_level":0,"name":"早晨","pos":"l"},{"break_level":3,"name":"。","pos":"w"}]}\n'),
    # Fast segmentation takes the text as written, without the analyser's simplification.
    ("hk", "多謝",
     '{"words":[{"break_level":0,"name":"多","pos":"x"},{"break_level":3,"name":"謝","pos":"x"}]}'
     '\n'),
]


@pytest.mark.parametrize("alias, text, expected", FAST_SEG_CASES)
def test_fast_word_seg(demo_engine, alias, text, expected):
    assert demo_engine.set_lang_type(alias) is True
    assert demo_engine.fast_word_seg(text) == expected


NO_TAIL = ""
STAGE_CASES = [
    ("sichuan", "我很巴适。", "ws", "我/r##很/d##巴适/a##。/wj"),
    ("sichuan", "我很巴适。", "prosodybreak", "我很巴适#4"),
    ("sichuan", "我很巴适。", "prosodypron", "wo3 hen3 ba1 shi4 "),
    ("sichuan", "我很巴适。", "finalpron", "wo3 hen3 ba1 shi4 "),
    ("sichuan", "我很巴适。", "finalbreak", "我很巴适#4"),
    # After the merge: one prosodic word.
    ("sichuan", "我很巴适。", "symbolseq", units(WO_HEN_BA_SHI, NO_TAIL) + brk(4, NO_TAIL)),
    ("sichuan", "你好，世界。", "finalbreak", "你好#3世界#4"),
    ("cantonese", "你好世界。", "ws", "你好/l##世界/n##。/wj"),
    ("cantonese", "你好世界。", "prosodybreak", ""),
    ("cantonese", "你好世界。", "finalpron", "nei5 hou2 sai3 gaai3 "),
    # Before the merge: a word each.
    ("cantonese", "你好世界。", "symbolseq",
     units(NEI_HOU + ["|"] + SAI_GAAI, NO_TAIL) + brk(4, NO_TAIL)),
    ("cantonese", "我係香港人。", "ws", "我/r##係/v##香港/ns##人/n##。/wj"),
    ("shanghai", "上海交关嗲。", "ws", "上海/ns##交关/d##嗲/a##。/wj"),
    ("shanghai", "上海交关嗲。", "prosodybreak", "上海交关嗲#4"),
    ("shanghai", "上海交关嗲。", "prosodypron", "zaon3 he2 ciau1 kue1 tia1 "),
    ("shanghai", "上海交关嗲。", "finalbreak", "上海交关嗲#4"),
    # Before the merge: a word each.
    ("shanghai", "上海交关嗲。", "symbolseq",
     units(ZAON_HE + ["|", ("c", "iau", 1), ("k", "ue", 1), "|", ("t", "ia", 1)], NO_TAIL)
     + brk(4, NO_TAIL)),
    # Neural Cantonese reads ws_chhk, which it shares with Cantonese, as written; Hong Kong
    # Cantonese simplifies the text for ws_hk.
    ("cantonese_neural", "我係香港人。", "ws", "我/r##係/v##香港/ns##人/n##。/wj"),
    ("cantonese_neural", "我係香港人。", "prosodybreak", "我係香港人#4"),
    ("hk", "多謝，早晨。", "ws", "多谢/v##，/w##早晨/l##。/wj"),
    ("hk", "多謝，早晨。", "prosodypron", "do1 ze6 zou2 san4 "),
    ("hk", "多謝，早晨。", "symbolseq",
     units(DO_ZE, NO_TAIL) + brk(3, NO_TAIL) + units(ZOU_SAN, NO_TAIL) + brk(4, NO_TAIL)),
    # Every road reads an amount with thousands separators as one number with its currency.
    ("cantonese", "套票HK$1,280。", "tn",
     '{"tn":[{"new_word":"一千二百八十港元","origin_word":"HK$1,280"}]}\n'),
    ("hk", "月租HK$12,500.50。", "tn",
     '{"tn":[{"new_word":"一萬两千五百点五零港元","origin_word":"HK$12,500.50"}]}\n'),
    ("cantonese_neural", "学费€2,400。", "tn",
     '{"tn":[{"new_word":"两千四百欧元","origin_word":"€2,400"}]}\n'),
    ("sichuan", "花了￥1,999。", "tn",
     '{"tn":[{"new_word":"一千九百九十九元","origin_word":"￥1,999"}]}\n'),
    ("shanghai", "房价$1,200,000。", "tn",
     '{"tn":[{"new_word":"一百二十万美元","origin_word":"$1,200,000"}]}\n'),
    # Cantonese reads 两 before every measure word, traditional ones too, but never after 第.
    ("cantonese", "買咗2條魚同2隻雞，第2次。", "tn",
     '{"tn":[{"new_word":"两","origin_word":"2"},{"new_word":"两","origin_word":"2"},'
     '{"new_word":"二","origin_word":"2"}]}\n'),
    # On the Cantonese types "$" is the Hong Kong dollar; elsewhere the US dollar, as before.
    ("cantonese", "每份$38。", "tn", '{"tn":[{"new_word":"三十八港元","origin_word":"$38"}]}\n'),
    ("cantonese_neural", "$1,250.5一晚。", "tn",
     '{"tn":[{"new_word":"一千二百五十点五港元","origin_word":"$1,250.5"}]}\n'),
    ("shanghai", "房价$500，需要2-3天。", "tn",
     '{"tn":[{"new_word":"五百美元","origin_word":"$500"},{"new_word":"两到三","origin_word":"2-3"}]}\n'),
    # Eight digits alone, or in groups of four, are a Hong Kong telephone number; with a unit
    # after them, an amount.
    ("hk", "打9876 5432或者61234567。", "tn",
     '{"tn":[{"new_word":"九八七六，五四三二","origin_word":"9876 5432"},'
     '{"new_word":"六一二三四五六七","origin_word":"61234567"}]}\n'),
    ("hk", "人口74000000人", "tn", '{"tn":[{"new_word":"七千四百萬","origin_word":"74000000"}]}\n'),
    # Scores read 比 and ranges 到 on every road; a dot inside an address cuts no sentence.
    ("hk", "3:1贏咗，等3-5日。", "tn",
     '{"tn":[{"new_word":"三比一","origin_word":"3:1"},{"new_word":"三到五","origin_word":"3-5"}]}\n'),
    ("hk", "上www.kelpie.hk睇。", "sentbreak", "上www.kelpie.hk睇。"),
    ("sichuan", "比分2:0，第2名。", "tn",
     '{"tn":[{"new_word":"二比零","origin_word":"2:0"},{"new_word":"二","origin_word":"2"}]}\n'),
    # Two groups of four digits joined by a hyphen are a telephone number, read digit by digit
    # (幺 on the roads of the Mandarin rules); with an amount's word after them, or as two round
    # hundreds, a range; as two years, the first not after the second, a span of years.
    ("sichuan", "电话8765-4321，2350-4780字。", "tn",
     '{"tn":[{"new_word":"八七六五，四三二幺","origin_word":"8765-4321"},'
     '{"new_word":"两千三百五十到四千七百八十","origin_word":"2350-4780"}]}\n'),
    ("shanghai", "拨2345-6789，月薪3000-5000。", "tn",
     '{"tn":[{"new_word":"二三四五，六七八九","origin_word":"2345-6789"},'
     '{"new_word":"三千到五千","origin_word":"3000-5000"}]}\n'),
    ("hk", "月薪3000-5000，2350-4780字，電話2345-6789。", "tn",
     '{"tn":[{"new_word":"三千到五千","origin_word":"3000-5000"},'
     '{"new_word":"两千三百五十到四千七百八十","origin_word":"2350-4780"},'
     '{"new_word":"二三四五，六七八九","origin_word":"2345-6789"}]}\n'),
    ("cantonese", "全書12345678字。", "tn",
     '{"tn":[{"new_word":"一千二百三十四萬五千六百七十八","origin_word":"12345678"}]}\n'),
    # Two years joined by a hyphen are read digit by digit, as before 年; on the Cantonese types
    # two years with a blank between them stay two counts, and a later year first is a number.
    ("cantonese", "2019-2020賽季，（1881-1936）。", "tn",
     '{"tn":[{"new_word":"二零一九到二零二零","origin_word":"2019-2020"},'
     '{"new_word":"一八八一到一九三六","origin_word":"1881-1936"}]}\n'),
    ("hk", "2019 2020，2020-2019。", "tn",
     '{"tn":[{"new_word":"两千零一十九","origin_word":"2019"},'
     '{"new_word":"两千零二十","origin_word":"2020"},'
     '{"new_word":"二零二零，二零一九","origin_word":"2020-2019"}]}\n'),
    ("sichuan", "2019-2020学年，010-8765-4321。", "tn",
     '{"tn":[{"new_word":"二零一九到二零二零","origin_word":"2019-2020"},'
     '{"new_word":"零幺零，八七六五，四三二幺","origin_word":"010-8765-4321"}]}\n'),
    # Every range mark (em dash, wave dashes, en dash, full-width hyphen) joins a range or a span
    # of years as a hyphen does, on every road; after a number and its word it is read 到.
    ("hk", "1997—2047年，等2—3日。", "tn",
     '{"tn":[{"new_word":"一九九七到二零四七年","origin_word":"1997—2047年"},'
     '{"new_word":"二到三","origin_word":"2—3"}]}\n'),
    ("hk", "9:00—18:00，2019—2020賽季。", "tn",
     '{"tn":[{"new_word":"九点","origin_word":"9:00"},{"new_word":"到","origin_word":"—"},'
     '{"new_word":"十八点","origin_word":"18:00"},'
     '{"new_word":"二零一九到二零二零","origin_word":"2019—2020"}]}\n'),
    ("cantonese", "第3—5名，5月–8月。", "tn",
     '{"tn":[{"new_word":"三到五","origin_word":"3—5"},{"new_word":"五","origin_word":"5"},'
     '{"new_word":"到","origin_word":"-"},{"new_word":"八","origin_word":"8"}]}\n'),
    ("cantonese_neural", "2010～2015年度，1天-2天。", "tn",
     '{"tn":[{"new_word":"二零一零到二零一五年","origin_word":"2010~2015年"},'
     '{"new_word":"一","origin_word":"1"},{"new_word":"到","origin_word":"-"},'
     '{"new_word":"两","origin_word":"2"}]}\n'),
    ("sichuan", "气温-3—5℃，涨了5%—8%。", "tn",
     '{"tn":[{"new_word":"零下三摄氏度到五摄氏度","origin_word":"-3—5℃"},'
     '{"new_word":"百分之五到百分之八","origin_word":"5%—8%"}]}\n'),
    ("shanghai", "1919—1949，30—50万。", "tn",
     '{"tn":[{"new_word":"一九一九到一九四九","origin_word":"1919—1949"},'
     '{"new_word":"三十到五十","origin_word":"30—50"}]}\n'),
    # Telephone numbers with an area code, a country code or in groups, digit by digit in their
    # groups; Cantonese reads their one 一, not 幺.
    ("shanghai", "0755-1234-5678，1000-2000元。", "tn",
     '{"tn":[{"new_word":"零七五五，幺二三四，五六七八","origin_word":"0755-1234-5678"},'
     '{"new_word":"一千到两千","origin_word":"1000-2000"}]}\n'),
    ("hk", "打+852 2345 6789或(010) 8765 4321。", "tn",
     '{"tn":[{"new_word":"加八五二，二三四五，六七八九","origin_word":"+852 2345 6789"},'
     '{"new_word":"零一零，八七六五，四三二一","origin_word":"(010) 8765 4321"}]}\n'),
    ("hk", "打+852 2345 6789。", "sentbreak", "打加八五二，二三四五，六七八九。"),
    ("cantonese_neural", "致電021-12345678或138-1234-5678。", "tn",
     '{"tn":[{"new_word":"零二一，一二三四五六七八","origin_word":"021-12345678"},'
     '{"new_word":"一三八，一二三四，五六七八","origin_word":"138-1234-5678"}]}\n'),
    # Codes digit by digit, with 一 on the Cantonese roads and 幺 on the others (一 also heard):
    # KA gau2 gau2 ji6, gau2 luk6 baat3 hou6 baa1 si2; G 八五零幺次.
    ("cantonese", "搭KA992返台北，再搭968號巴士。", "input", "搭KA九九二返台北，再搭九六八號巴士。"),
    ("sichuan", "邮编610041，坐G8501次，浓度2‰。", "input",
     "邮编六幺零零四幺，坐G八五零幺次，浓度千分之二。"),
    # A magnitude before the currency (saam1 dim2 ji6 maan6 gong2 jyun4), a negative fraction
    # (負四分之一), an IP address digit by digit (ji6 ling4 saam1 dim2 ...).
    ("hk", "售價$3.2萬，跌咗-1/4，IP係203.0.113.5。", "input",
     "售價三点二萬港元，跌咗负四分之一，IP係二零三点零点一一三点五。"),
    ("shanghai", "坐MU5137航班，身价€1.5亿，共300000002000人。", "input",
     "坐MU五幺三七航班，身价一点五亿欧元，共三千亿零两千人。"),
    # A month with its leading zero (三月), a Roman numeral of one character (第六期), a version
    # of five parts, each part whole.
    ("cantonese_neural", "03月返工，第Ⅵ期，版本4.0.2.1.9。", "input",
     "三月返工，第六期，版本四点零点二点一点九。"),
    # Hotlines from 18 digit by digit, with 一 (jat1 baat3 ji6 saam1); an amount before its word;
    # codes after their words on every road.
    ("hk", "打1823或者1878 200，共1823人。", "input", "打一八二三或者一八七八，二零零，共一千八百二十三人。"),
    ("cantonese", "熱線：12345，房間1208。", "input", "熱線：一二三四五，房間一二零八。"),
    ("sichuan", "热线：12345，房间1208。", "input", "热线：幺二三四五，房间幺二零八。"),
    ("shanghai", "买了2杯，花了3k。", "input", "买了两杯，花了三千。"),
    # The large units of a number in traditional characters on the Cantonese roads, as Hong Kong
    # writes them (the Mandarin roads write 万, 亿).
    ("hk", "人口7500000，預算$12000000，國債1200000000000。", "input",
     "人口七百五十萬，預算一千二百萬港元，國債一萬億两千億。"),
    ("cantonese", "有30000人，用咗100000000。", "input", "有三萬人，用咗一億。"),
]


@pytest.mark.parametrize("alias, text, stage, expected", STAGE_CASES)
def test_stage_texts(demo_engine, alias, text, stage, expected):
    assert demo_engine.set_lang_type(alias) is True
    assert demo_engine.get_qmx_extra_info(text, stage) == expected


# A character beyond U+FFFF leaves the sentence, and the fast segmentation's words, with a line
# naming it; the words around it are read as without it.
BEYOND_BMP_LINE = ('no word can hold a character beyond U+FFFF: "\U00020000" left out of the '
                   'sentence\n')
BEYOND_BMP_CASES = [
    ("cantonese", "你好\U00020000世界。", "nei5 hou2 sai3 gaai3 ", ["你好", "世界", "。"]),
    ("sichuan", "我很\U00020000巴适。", "wo3 hen3 ba1 shi4 ", ["我", "很", "巴适", "。"]),
    ("shanghai", "侬好\U00020000上海。", "non3 hau2 zaon3 he2 ", ["侬好", "上海", "。"]),
    ("cantonese_neural", "我係\U00020000香港人。", "ngo5 hai6 hoeng1 gong2 jan4 ",
     ["我", "係", "香港", "人", "。"]),
    ("hk", "多谢\U00020000早晨。", "do1 ze6 zou2 san4 ", ["多谢", "早晨", "。"]),
]


@pytest.mark.parametrize("alias, text, pronunciation, words", BEYOND_BMP_CASES)
def test_character_beyond_the_bmp_is_named(demo_engine, capture, alias, text, pronunciation,
                                           words):
    assert demo_engine.set_lang_type(alias) is True
    capture()
    assert demo_engine.get_qmx_extra_info(text, "finalpron") == pronunciation
    assert capture() == ("", BEYOND_BMP_LINE)
    answer = json.loads(demo_engine.fast_word_seg(text))
    assert [word["name"] for word in answer["words"]] == words
    assert capture() == ("", BEYOND_BMP_LINE)
