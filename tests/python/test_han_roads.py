"""Han characters written as Kangxi radicals and as compatibility ideographs (of U+F900-U+FAFF and of
the supplement beyond U+FFFF) on every road that reads Han characters, over the demo's resources
(tools/make_demo_resources.py): the Mandarin road, the dialects, the three Cantonese types and
Japanese read each as the ideograph it stands for, fast segmentation finds the words of those
ideographs, and the voice-generation pass writes the ideographs. A compatibility ideograph is the
unified one, canonically: every call reads it so from the door on, and a word or a line names it
so. A radical is another character that looks alike, and is named as the text writes it."""

import json
import unicodedata

import pytest


SUPPLEMENT_NI = "\U0002F804"  # 你
SUPPLEMENT_HAI = "\U0002F901"  # 海
SUPPLEMENT_GONG = "\U0002F908"  # 港
SUPPLEMENT_DO = "\U0002F85D"  # 多

# (alias, text, the text with the ideographs, its reading): each dictionary's words, written with
# a radical (U+2F00 一, U+2F08 人, U+2F20 士, U+2FB9 香), a compatibility ideograph (U+F963 北,
# U+F925 拉, U+FA25 逸) or a supplement ideograph.
ROAD_CASES = [
    ("zhcn", SUPPLEMENT_NI + "好\uF963京\u2F00起", "你好北京一起", "ni2 hao2 bei3 jing1 yi4 qi3 "),
    ("cantonese", SUPPLEMENT_NI + "好\u2FB9" + SUPPLEMENT_GONG + "\u2F08", "你好香港人",
     "nei5 hou2 hoeng1 gong2 jan4 "),
    ("cantonese_neural", SUPPLEMENT_NI + "好\u2FB9" + SUPPLEMENT_GONG + "\u2F08", "你好香港人",
     "nei5 hou2 hoeng1 gong2 jan4 "),
    ("hk", SUPPLEMENT_DO + "谢\u2F08巴\u2F20", "多谢人巴士", "do1 ze6 jan4 baa1 si2 "),
    ("sichuan", SUPPLEMENT_NI + "好，安\uFA25", "你好，安逸", "ni3 hao3 an1 yi4 "),
    ("shanghai", "阿\uF925是上" + SUPPLEMENT_HAI + "\u2F08", "阿拉是上海人",
     "aq4 la1 zy3 zaon3 he2 nyin3 "),
]


# Japanese never simplifies (U+F900 reads as 豈, which Chinese roads simplify to 岂), and a text
# that ends in a radical takes the sentence-final stop as its ideograph does (弓 alone reads
# otherwise).
JAPANESE_CASES = [
    ("japanese", "日本\u2F08は\uFA33強を\U0002F8CCく", "日本人は勉強を書く",
     "/ N I0 . CL1 . P O1 . NN1 . J I0 . NN0 / W A0 / B E0 . NN1 . KY O1 . O1 / O0 / K A1 . K U0 / "),
    ("japanese", "\uF900", "豈", "/ A1 . N I0 / "),
    ("japanese", "\u2F38", "弓", "/ Y U0 . M I1 / "),
]


@pytest.mark.parametrize("alias, text, ideographs, reading", ROAD_CASES + JAPANESE_CASES)
def test_read_as_the_ideographs(demo_engine, capture, alias, text, ideographs, reading):
    assert demo_engine.set_lang_type(alias) is True
    capture()
    assert demo_engine.get_qmx_extra_info(text, "finalpron") == reading
    assert demo_engine.get_qmx_extra_info(ideographs, "finalpron") == reading
    assert capture() == ("", "")


@pytest.mark.parametrize("alias, text, ideographs, reading", ROAD_CASES)
def test_fast_segmentation_names_words_as_written(demo_engine, capture, alias, text, ideographs,
                                                   reading):
    """The words, tags and breaks of the ideographs, each word named by what the text writes, a
    compatibility ideograph by its canonical form."""
    assert demo_engine.set_lang_type(alias) is True
    capture()
    written = json.loads(demo_engine.fast_word_seg(text))["words"]
    read = json.loads(demo_engine.fast_word_seg(ideographs))["words"]
    assert "".join(word["name"] for word in written) == unicodedata.normalize("NFC", text)
    assert [len(word["name"]) for word in written] == [len(word["name"]) for word in read]
    assert [(w["pos"], w["break_level"]) for w in written] == [
        (w["pos"], w["break_level"]) for w in read]
    assert capture() == ("", "")


# (alias, a word the dictionary reads, its reading)
KNOWN_WORDS = [("zhcn", "你好", "ni2 hao3 "), ("cantonese", "你好", "nei5 hou2 "),
               ("cantonese_neural", "你好", "nei5 hou2 "), ("hk", "你好", "nei5 hou2 "),
               ("sichuan", "你好", "ni3 hao3 "), ("shanghai", "侬好", "non3 hau2 ")]


@pytest.mark.parametrize("alias, word, reading", KNOWN_WORDS)
@pytest.mark.parametrize("beyond", ["\uFA6C", "\U000242EE"])
def test_ideograph_beyond_the_bmp_is_named_as_its_unified_ideograph(demo_engine, capture, alias,
                                                                     word, reading, beyond):
    """U+FA6C is U+242EE, which no word can hold: the analysers read it as its stand-in, which the
    small dictionaries do not read, and fast segmentation leaves it; it is named as U+242EE."""
    assert demo_engine.set_lang_type(alias) is True
    capture()
    line = 'no word can hold a character beyond U+FFFF: "\U000242EE" left out of the sentence\n'
    assert demo_engine.get_qmx_extra_info(word + beyond, "finalpron") == reading
    assert capture() == ("", 'no reading for "\U000242EE": left out of the sentence\n')
    answer = json.loads(demo_engine.fast_word_seg(word + beyond))
    assert [w["name"] for w in answer["words"]] == [word]
    assert capture() == ("", line)


# A character that no dictionary reads is named as the text holds it, not as the simplified
# character that the dictionary was asked for (豈 and U+F900 both are 豈, simplified 岂).
@pytest.mark.parametrize("alias", ["sichuan", "shanghai", "cantonese_neural", "hk", "cantonese",
                                   "zhcn"])
@pytest.mark.parametrize("character", ["豈", "\uF900"])
def test_unread_character_is_named_as_written(demo_engine, capture, alias, character):
    assert demo_engine.set_lang_type(alias) is True
    capture()
    assert demo_engine.get_qmx_extra_info(character, "finalpron") == ""
    assert capture() == ("", 'no reading for "豈": left out of the sentence\n')


# What Japanese cannot read is named as the text writes it, a compatibility ideograph as the
# unified one it is: U+FA6C is U+242EE and U+2F800 is 丽, which MeCab does not know, and the
# unknown 㐀 takes the 人 that the radical U+2F08 stands for.
@pytest.mark.parametrize("text, reading, named", [
    ("今日は\uFA6Cです", "/ KY O1 . O0 / W A0 / D E1 . S UX0 / ", '"\U000242EE"'),
    ("今日は\U0002F800です", "/ KY O1 . O0 / W A0 / D E1 . S UX0 / ", '"丽"'),
    ("雨㐀\u2F08です", "/ A1 . M E0 / D E1 . S UX0 / ", '"㐀\u2F08"'),
])
def test_japanese_names_what_it_cannot_read_as_written(demo_engine, capture, text, reading, named):
    assert demo_engine.set_lang_type("japanese") is True
    capture()
    assert demo_engine.get_qmx_extra_info(text, "finalpron") == reading
    assert capture() == ("", f"no reading for {named}: left out of the sentence\n")


VOICEGEN_CASES = [
    ("我在\U0002F800江", "我在丽江。", ""),
    # Simplified after the ideograph is found: ⾞ 車, U+F900 豈, U+2F8CC 書.
    ("\u2F9E\uF900\U0002F8CC", "车岂书。", ""),
    ("中\uFA6C", "中。", 'no reading for "\U000242EE": left out of the sentence\n'),
]


@pytest.mark.parametrize("text, written, err", VOICEGEN_CASES)
def test_voicegen_writes_the_ideographs(demo_engine, capture, text, written, err):
    assert demo_engine.set_lang_type("zhcn") is True
    capture()
    sentences = json.loads(demo_engine.do_voicegen_qmx(text))["sentences"]
    assert [s["text"] for s in sentences] == [written]
    assert capture() == ("", err)


# A dot between two letters or digits is inside a number, a version or an address: the
# voice-generation text cuts no sentence there, in Chinese and Japanese alike, as the sentence
# separator does, and keeps it as written but in a Japanese web address, whose dots are read
# (ドット); a dot after an ideograph is a full stop.
VOICEGEN_DOT_CASES = [
    ("zhcn", "请访问www.example.org获取。", ["请访问www.example.org获取。"]),
    ("zhcn", "好.OK", ["好。O K。"]),
    ("japanese", "価格は0.5円です。", ["価格は0.5円です。"]),
    ("japanese", "新版v2.4.1はwww.example.jpで。", ["新版v2.4.1はwww ドット example ドット jpで。"]),
]


@pytest.mark.parametrize("lang, text, written", VOICEGEN_DOT_CASES)
def test_voicegen_keeps_the_dots_inside_numbers_and_addresses(demo_engine, capture, lang, text,
                                                              written):
    assert demo_engine.set_lang_type(lang) is True
    capture()
    sentences = json.loads(demo_engine.do_voicegen_qmx(text))["sentences"]
    assert [s["text"] for s in sentences] == written
    assert capture() == ("", "")


# Latin letters among Chinese words: a letter A alone is the letter, not the article (A17 once its
# number is read, A股, a lower-case a), and chat's abbreviations of pinyin initials are spelled
# letter by letter (yyds, awsl), on every road that reads Chinese.
LETTER_CASES = [
    ("A17", "/ EY1 /"), ("A股", "/ EY1 /"), ("有a个", "/ EY1 /"),
    ("yyds", "/ W AY1 / W AY1 / D IY1 / EH1 S /"),
    ("awsl", "/ EY1 / D AH1 B . AH0 L . Y UW1 / EH1 S / EH1 L /"),
]


@pytest.mark.parametrize("alias", ["zhcn", "cantonese", "cantonese_neural", "hk", "sichuan",
                                   "shanghai"])
def test_letters_among_chinese_words(selected, capture, alias):
    engine = selected(alias)
    for text, reading in LETTER_CASES:
        assert reading in engine.get_qmx_extra_info(text, "finalpron"), (alias, text)
    capture()
