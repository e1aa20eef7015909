"""The Japanese road from end to end: MeCab with Debian's naist-jdic and the folder's own dicrc,
Open JTalk, and the symbol line, over the demo's resources."""
import json
import pathlib
import sys

import pytest

from conftest import select_shared

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import japanese  # noqa: E402


def phone(name, tone, syllable, word):
    return f"{{{name}$tone{tone}${syllable}${word}$emotion_neutral$F7}} "


def brk(level):
    return f"{{#{level}$tone_none$s_none$word_none$emotion_none$F7}} "


# 今日は、良い天気です。: kyo-o with accent 1, wa, yo-i with accent 1, te-N-ki with accent 1 (the
# moraic nasal as nn), de-su with accent 1 (the devoiced u as ux); the comma leaves break 3.
FINE_WEATHER = "".join([
    phone("ky", 1, "s_begin", "word_begin"), phone("o", 1, "s_end", "word_middle"),
    phone("o", 0, "s_both", "word_end"), brk(1),
    phone("w", 0, "s_begin", "word_begin"), phone("a", 0, "s_end", "word_end"), brk(3),
    phone("y", 1, "s_begin", "word_begin"), phone("o", 1, "s_end", "word_middle"),
    phone("i", 0, "s_both", "word_end"), brk(1),
    phone("t", 1, "s_begin", "word_begin"), phone("e", 1, "s_end", "word_middle"),
    phone("nn", 0, "s_both", "word_middle"), phone("k", 0, "s_begin", "word_middle"),
    phone("i", 0, "s_end", "word_end"), brk(1),
    phone("d", 1, "s_begin", "word_begin"), phone("e", 1, "s_end", "word_middle"),
    phone("s", 0, "s_begin", "word_middle"), phone("ux", 0, "s_end", "word_end"), brk(4),
])


@pytest.fixture
def ready(demo_engine, capture):
    return select_shared(demo_engine, capture, "japanese")


def test_a_sentence_becomes_moras_with_pitches_and_breaks(ready, capture):
    assert ready.gen_tacotron_symbols("今日は、良い天気です。") == "0\t" + FINE_WEATHER
    assert capture() == ("", "")


def test_sentences_in_a_row_are_independent(ready, capture):
    alone = ready.gen_tacotron_symbols("雨です。")
    both = ready.gen_tacotron_symbols("今日は、良い天気です。雨です。")
    assert both == "0\t" + FINE_WEATHER + "\n1\t" + alone[len("0\t"):]
    assert ready.gen_tacotron_symbols("今日は、良い天気です。") == "0\t" + FINE_WEATHER
    assert capture() == ("", "")


def test_stage_texts(ready, capture):
    text = "今日は、良い天気です。"
    assert ready.get_qmx_extra_info(text, "input") == text
    assert ready.get_qmx_extra_info(text, "ws") == "今日/02##は/24##良い/01##天気/02##です/10"
    assert ready.get_qmx_extra_info(text, "finalbreak") == "今日#1は#3良い#1天気#1です#4"
    assert ready.get_qmx_extra_info(text, "finalpron") == (
        "/ KY O1 . O0 / W A0 / Y O1 . I0 / T E1 . NN0 . K I0 / D E1 . S UX0 / ")
    assert ready.get_qmx_extra_info(text, "symbolseq") == FINE_WEATHER.replace(
        "$emotion_neutral$F7}", "}").replace("$emotion_none$F7}", "}")
    assert capture() == ("", "")


def test_a_sentence_without_words_is_skipped(ready, capture):
    alone = ready.gen_tacotron_symbols("雨です。")
    capture()
    # A sentence of punctuation alone has nothing to read: it takes no line, says nothing, and
    # leaves no line feed behind, wherever it stands.
    for text in ["雨です。「」。", "「」。雨です。", "、。雨です。、\n  ,\n"]:
        assert ready.gen_tacotron_symbols(text) == alone, text
        assert capture() == ("", ""), text
    assert ready.gen_tacotron_symbols("雨です。「」。雨です。") == \
        alone + "\n1" + alone[1:]


@pytest.mark.parametrize("lead", ["\n", "\r\n\n", "\n\n\n"])
def test_line_ends_before_the_text_make_no_sentence(ready, capture, lead):
    assert ready.gen_tacotron_symbols(lead + "今日は、良い天気です。") == "0\t" + FINE_WEATHER
    assert capture() == ("", "")


# A reading that only lengthens the word before it (the volitional ending う, a long-vowel mark)
# makes no word of its own: its characters stay in the word it lengthens, so that the words hold
# every character of the text, and the reading is the same.
@pytest.mark.parametrize("text, ws, finalpron", [
    ("明日は海で泳ごう。", "明日/02##は/24##海/02##で/13##泳ごう/20",
     "/ A0 . SH IX1 . T A1 / W A0 / U1 . M I0 / D E1 / O0 . Y O1 . G O0 . O0 / "),
    ("一緒に待とうね。", "一緒/03##に/13##待とう/20##ね/14",
     "/ I0 . CL1 . SH O1 / N I0 / M A1 . T O0 . O0 / N E1 / "),
    ("もう寝よう", "もう/06##寝よう/20", "/ M O1 . O0 / N E0 . Y O1 . O1 / "),
    ("本当にすごーい！", "本当に/06##すごーい/01",
     "/ H O0 . NN1 . T O1 . O1 . N I1 / S U0 . G O1 . O1 . I0 / "),
])
def test_a_lengthened_word_keeps_its_characters(ready, capture, text, ws, finalpron):
    assert ready.get_qmx_extra_info(text, "ws") == ws
    assert ready.get_qmx_extra_info(text, "finalpron") == finalpron
    assert capture() == ("", "")


def test_a_word_with_a_phone_outside_the_phone_set_is_left_out_and_named(engine, capture, tmp_path):
    phones = [name for name in japanese.PHONES if name != "ky"]
    japanese.write_japanese_resources(tmp_path, phones=phones)
    assert engine.initialize(str(tmp_path)) is True
    assert capture() == ("", "")
    assert engine.set_lang_type("japanese") is True
    assert engine.get_qmx_extra_info("今日は、良い天気です。", "finalbreak") == (
        "は#3良い#1天気#1です#4")
    assert capture() == ("", 'no reading for "今日": left out of the sentence\n')


def left_out_lines(err):
    """The lines of standard error that name what was left out; Open JTalk's own warnings are not
    checked here."""
    return [line for line in err.splitlines() if line.startswith("no reading for ")]


BETWEEN_WORDS = "/ KY O1 . O0 / T E1 . NN0 . K I0 / "


# "今日 X 天気": the letters that Open JTalk reads as a pause are left out as before, and now named,
# once for each call; punctuation, symbols and emoji still go silently.
@pytest.mark.parametrize("text, finalpron, named", [
    pytest.param("今日 ب 天気", BETWEEN_WORDS, ['"ب"'], id="arabic"),
    pytest.param("今日 ש 天気", BETWEEN_WORDS, ['"ש"'], id="hebrew"),
    pytest.param("今日 क 天気", BETWEEN_WORDS, ['"क"'], id="devanagari"),
    pytest.param("今日 ก 天気", BETWEEN_WORDS, ['"ก"'], id="thai"),
    pytest.param("今日 한 天気", BETWEEN_WORDS, ['"한"'], id="hangul"),
    pytest.param("今日 ა 天気", BETWEEN_WORDS, ['"ა"'], id="georgian"),
    pytest.param("今日 ሀ 天気", BETWEEN_WORDS, ['"ሀ"'], id="ethiopic"),
    pytest.param("今日 \U00020000 天気", BETWEEN_WORDS, ['"\U00020000"'], id="cjk_extension_b"),
    pytest.param("今日 \uFA0E 天気", BETWEEN_WORDS, ['"\uFA0E"'], id="compatibility_ideograph"),
    # Open JTalk warned of their part of speech only.
    pytest.param("今日 é 天気", BETWEEN_WORDS, ['"é"'], id="accented_latin"),
    pytest.param("今日 ж 天気", BETWEEN_WORDS, ['"ж"'], id="cyrillic"),
    pytest.param("今日はبשकกです한ა雨ሀ\U00020000。",
                 "/ KY O1 . O0 / W A0 / D E1 . S UX0 / A1 . M E0 / ",
                 ['"بשकก" "한ა" "ሀ\U00020000"'], id="mix_in_one_sentence"),
    pytest.param("今日は、良い天気です。",
                 "/ KY O1 . O0 / W A0 / Y O1 . I0 / T E1 . NN0 . K I0 / D E1 . S UX0 / ", [],
                 id="japanese_only"),
    pytest.param("今日 😀 天気", BETWEEN_WORDS, [], id="emoji"),
    pytest.param("今日 ¿ 天気", BETWEEN_WORDS, [], id="punctuation"),
    pytest.param("雨😀雨、¿→♪「」", "/ A1 . M E0 / A1 . M E0 / ", [], id="symbols"),
])
def test_letters_without_a_reading_are_named(ready, capture, text, finalpron, named):
    lines = [f"no reading for {runs}: left out of the sentence" for runs in named]
    assert ready.get_qmx_extra_info(text, "finalpron") == finalpron
    out, err = capture()
    assert left_out_lines(err) == lines
    symbols = ready.gen_tacotron_symbols(text)
    out, err = capture()
    assert left_out_lines(err) == lines
    assert symbols.startswith("0\t") and "\n" not in symbols


# Numbers reach Open JTalk as digits, which reads each with the counter after it, its grouping
# commas and its decimal point; the normaliser writes only the signs it has no reading for
# (times, ranges, a minus, degrees) as the words it reads.
@pytest.mark.parametrize("text, finalpron", [
    # Counters: しがつ ついたち, ふつか はつか, ひとり ふたり, じゅっぷん, ろっぽん さんびき,
    # さんがい はっさい; and 個 and 百 as before.
    ("4月1日に会う。", "/ SH I0 . G A1 . TS U1 / TS U0 . I1 . T A1 . CH I1 / N I0 / A1 . U0 / "),
    ("2日と20日", "/ F UX0 . TS U1 . K A1 / T O0 / H A0 . TS UX1 . K A1 / "),
    ("1人と2人", "/ H IX0 . T O1 . R I0 / T O0 / F UX0 . T A1 . R I1 / "),
    ("10分待つ。", "/ J U0 . CL1 / P U1 . NN0 / M A1 . TS U0 / "),
    ("6本と3匹", "/ R O0 . CL1 / P O1 . NN0 / T O0 / S A0 . NN1 / B I0 . K I1 / "),
    ("3階の8歳", "/ S A0 . NN1 / G A1 . I0 / N O0 / H A0 . CL1 / S A1 . I0 / "),
    ("5個と百円", "/ G O1 / K O1 / T O0 / HY A0 . K U1 / E1 . NN0 / "),
    ("2024年", "/ N I0 / S E1 . NN0 / N I1 / J U1 . U0 / Y O1 / N E1 . NN0 / "),
    # Grouped and decimal: せんにひゃくえん with either comma; にいてんご in one sentence.
    ("1,200円と1，200円", "/ S E1 . NN0 / N I0 / HY A0 . K U1 / E1 . NN0 / T O0 / "
                         "S E1 . NN0 / N I0 / HY A0 . K U1 / E1 . NN0 / "),
    ("2.5キロ走った。", "/ N I1 . I0 / T E0 . NN1 / G O1 / K I1 . R O0 / H A0 . SH I1 . CL0 / T A0 / "),
    # Signs: パーセント, マイナス にど, きゅうじゅうど, はちじ さんじゅっぷん から じゅうにじ,
    # さん から いつか, じゅう から にじゅうにん; a telephone number digit by digit.
    ("50%引き", "/ G O0 / J U1 . CL0 / P A0 . A1 . S E1 . NN0 . T O0 / B I0 . K I1 / "),
    ("-2℃と90°", "/ M A0 . I1 . N A1 . S U1 / N I1 / D O0 / T O0 / KY U0 . U1 / J U1 . U0 / D O0 / "),
    ("8:30〜12:00", "/ H A0 . CH I1 / J I1 / S A0 . NN1 / J U1 . CL0 / P U1 . NN0 / K A0 . R A1 / "
                    "J U0 . U1 / N I1 / J I1 / "),
    ("3～5日", "/ S A0 . NN1 / K A0 . R A1 / I0 . TS UX1 . K A1 / "),
    ("10-20人", "/ J U1 . U0 / K A0 . R A1 / N I0 / J U1 . U0 / N I1 . NN0 / "),
    ("3日～5日", "/ M I0 . CL1 . K A1 / K A0 . R A1 / I0 . TS UX1 . K A1 / "),
    ("9時〜17時", "/ K U1 / J I1 / K A0 . R A1 / J U0 . U1 / SH IX0 . CH I1 / J I1 / "),
    # The em dash, the en dash and a hyphen after a counter or a sign make a range as the wave
    # dash does: じゅうじ から じゅうはちじ, いつか から なのか, にじゅっパーセント から ...
    ("10時—18時", "/ J U0 . U1 / J I1 / K A0 . R A1 / J U0 . U1 / H A0 . CH I1 / J I1 / "),
    ("5日–7日", "/ I0 . TS UX1 . K A1 / K A0 . R A1 / N A0 . N O1 . K A1 / "),
    ("20%—30%", "/ N I0 / J U1 . CL0 / P A0 . A1 . S E1 . NN0 . T O0 / K A0 . R A1 / "
                "S A0 . NN1 / J U1 . CL0 / P A0 . A1 . S E1 . NN0 . T O0 / "),
    # A colon that makes no time is a score: さん たい に.
    ("3:2で勝利", "/ S A0 . NN1 / T A0 . I1 / N I1 / D E1 / SH O1 . O0 . R I0 / "),
    ("電話は03-1234-5678です。", "/ D E0 . NN1 . W A1 / W A0 / Z E0 . R O1 / S A0 . NN1 / I0 . CH I1 / "
     "N I1 . I0 / S A0 . NN1 / Y O1 . NN0 / G O0 . O1 / R O0 . K U1 / N A0 . N A1 / H A0 . CH I1 / "
     "D E1 . S UX0 / "),
    # Numbers with runs of zeros are the amount written: ごじゅうまんにん, せんまんごえん
    # (いっせんまん also heard).
    ("500000人", "/ G O1 / J U1 . U0 / M A0 . NN1 / N I1 . NN0 / "),
    ("10000005円", "/ S E0 . NN1 / M A1 . NN0 / G O1 / E1 . NN0 / "),
    # A fraction written with a slash: よんぶんのさん (さんぶんのよん would be the wrong way round).
    ("3/4が賛成した。", "/ Y O0 . NN1 / B U1 . NN0 / N O0 / S A0 . NN1 / G A0 / "
                       "S A0 . NN1 . S E1 . E1 / SH IX0 / T A0 / "),
    # A month and a day with a slash before に: しちがつはつか; where the day is not above the
    # month, a date whatever follows: じゅういちがつみっか.
    ("7/20に出発する。", "/ SH IX0 . CH I1 . G A1 . TS U1 / H A0 . TS UX1 . K A1 / N I0 / "
                        "SH U0 . CL1 . P A1 . TS UX1 / S U0 . R U1 / "),
    ("11/3は祝日です。", "/ J U0 . U1 . I1 . CH I1 . G A1 . TS U1 / M I0 . CL1 . K A1 / W A0 / "
                       "SH UX0 . K U1 . J I1 . TS U1 / D E1 . S UX0 / "),
    # A date with its year: にせんにじゅうろくねん しがつ ついたち.
    ("2026.4.1から始まる。", "/ N I0 / S E1 . NN0 / N I1 / J U1 . U0 / R O0 . K U1 / N E1 . NN0 / "
                          "SH I0 . G A1 . TS U1 / TS U0 . I1 . T A1 . CH I1 / K A0 . R A1 / "
                          "H A0 . J I1 . M A1 . R U1 / "),
    # Scores with a hyphen: ごたいゼロ (ごたいれい also heard), にたいに.
    ("5-0で完勝した。", "/ G O1 / T A0 . I1 / Z E1 . R O0 / D E1 / K A0 . NN1 . SH O1 . O1 / "
                       "SH IX0 / T A0 / "),
    ("2-2の引き分けだった。", "/ N I1 / T A0 . I1 / N I1 / N O0 / H IX0 . K I1 . W A1 . K E1 / "
                           "D A0 . CL1 / T A0 / "),
    # A range of weekdays: どようびからげつようび.
    ("週末(土〜月)は休みです。", "/ SH U0 . U1 . M A1 . TS U1 / D O0 . Y O1 . O0 . B I0 / "
                            "K A0 . R A1 / G E0 . TS U1 . Y O1 . O0 . B I0 / W A0 / "
                            "Y A0 . S U1 . M I1 / D E1 . S UX0 / "),
    # Money with a currency's sign or code: にじゅうごユーロ; さんてんごおくドル (べいドル also
    # heard); せんきゅうひゃくはちじゅうえん; ひゃくにじゅうドル.
    ("€25です。", "/ N I1 / J U1 . U0 / G O0 / Y U1 . U0 . R O0 / D E1 . S UX0 / "),
    ("US$3.5億の取引", "/ S A0 . NN1 / T E0 . NN1 / G O0 / O1 . K U0 / D O1 . R U0 / N O0 / "
                      "T O0 . R I1 . H IX0 . K I0 / "),
    ("USD 120でした。", "/ HY A0 . K U1 / N I0 / J U1 . U0 / D O1 . R U0 / D E1 . SH IX0 / T A0 / "),
    ("¥1,980でした。", "/ S E1 . NN0 / KY U1 . U0 / HY A0 . K UX1 / H A0 . CH I1 / J U1 . U0 / "
                      "E1 . NN0 / D E1 . SH IX0 / T A0 / "),
])
def test_numbers_are_read_with_their_counters_and_signs(ready, capture, text, finalpron):
    assert ready.get_qmx_extra_info(text, "finalpron") == finalpron
    assert capture() == ("", "")


@pytest.mark.parametrize("text, changes", [
    ("9:05に出発", [("9時5分", "9:05")]),
    ("-5〜-3℃", [("マイナス", "-"), ("から", "〜"), ("マイナス", "-"), ("度", "℃")]),
    ("9:00-17:00", [("9時", "9:00"), ("から", "-"), ("17時", "17:00")]),
    # A hyphen after a sign or a counter is a range mark, never a minus.
    ("15℃-25℃", [("度", "℃"), ("から", "-"), ("度", "℃")]),
    ("8時—20時", [("時から", "時—")]),
    # Digits, grouping, decimals and the hyphens of telephone numbers are Open JTalk's; a date
    # written with signs gets its words.
    ("3月3日に2,500円と0.5リットル、2024-03-15、03-1234-5678。",
     [("2024年3月15日", "2024-03-15")]),
    # The signs of fractions, scores, ranges of weekdays and currencies become words; a
    # magnitude stays with the amount, before the currency's word (US$2.4万 2.4万ドル).
    ("5/8の票と1/20から", [("8ぶんの5", "5/8"), ("1月20日", "1/20")]),
    # A day above twelve makes a date, whatever follows (じゅうにがつにじゅうごにち), unless a
    # fraction's word follows (にじゅうぶんのいちのかくりつ).
    ("12/25です。1/20の確率。", [("12月25日", "12/25"), ("20ぶんの1", "1/20")]),
    # A leading minus before a fraction is its minus, not a range mark before a date (まいなす
    # よんぶんのさん, not さんがつよっか); after a date's bound the mark is a range still.
    ("-3/4と−2/5", [("マイナス", "-"), ("4ぶんの3", "3/4"), ("マイナス", "−"),
                   ("5ぶんの2", "2/5")]),
    ("3/1〜3/5", [("3月1日", "3/1"), ("から", "〜"), ("3月5日", "3/5")]),
    # A hyphen between two such dates is their range mark (じゅうにがつにじゅうくにち から
    # いちがつみっか), not left out.
    ("12/29-1/3は休み", [("12月29日", "12/29"), ("から", "-"), ("1月3日", "1/3")]),
    ("1日〜3/4と(月)〜3/4", [("日から", "日〜"), ("3月4日", "3/4"), ("3月4日", "3/4")]),
    # A root sign before a number: ルートに; elsewhere it is a symbol, not read.
    ("√2と√16", [("ルート", "√"), ("ルート", "√")]),
    ("3-0、(水〜金)", [("3対0", "3-0"), ("水曜日から金曜日", "水〜金")]),
    ("US$2.4万とHK$300と£7k", [("2.4万ドル", "US$2.4万"), ("300香港ドル", "HK$300"),
                              ("7千ポンド", "£7k")]),
    # Units that Open JTalk reads as letters (200g ジー) or leaves out (80㎡); a size stays.
    ("砂糖200g、水1.5L、広さ80㎡、4000mAh、5kgと3Lサイズ",
     [("グラム", "g"), ("リットル", "L"), ("平方メートル", "㎡"), ("ミリアンペアアワー", "mAh")]),
])
def test_the_normaliser_writes_only_signs(ready, capture, text, changes):
    expected = None if changes is None else [{"new_word": new, "origin_word": origin}
                                             for new, origin in changes]
    assert json.loads(ready.get_qmx_extra_info(text, "tn")) == {"tn": expected}
    assert capture() == ("", "")
