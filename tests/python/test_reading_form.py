"""A text reads as its writer saw it, on every road and in every call, whatever equivalent form its
characters take: decomposed letters (as macOS and PDF copies write them), conjoining jamo, kana
with combining sound marks, invisible format characters inside words (joiners, the soft hyphen,
the word joiner, byte-order and bidi marks), variation selectors after Han characters and the
ligatures of PDF copies. Over the demo's resources (tools/make_demo_resources.py).

Each row gives the text as pasted, the same text as seen (written plainly, in composed form), a
stage and what that stage reads; the expected readings are written by hand."""

import pytest


# (alias, text as pasted, text as seen, stage, the stage's text for both)
ROWS = [
    # The letters road.
    ("french", "Un e\u0301le\u0300ve tre\u0300s doue\u0301 a\u0300 l'ho\u0302pital.",
     "Un élève très doué à l'hôpital.", "byte", "Un élève très doué à l'hôpital."),
    ("french", "Le gouver\u00adnement et l'a\u200de\u0301ro\u200cport.",
     "Le gouvernement et l'aéroport.", "byte", "Le gouvernement et l'aéroport."),
    ("french", "Un \ufb02euve \ufb01n.", "Un fleuve fin.", "byte", "Un fleuve fin."),
    ("es", "El pingu\u0308ino y la cigu\u0308en\u0303a an\u0303aden.",
     "El pingüino y la cigüeña añaden.", "byte", "El pingüino y la cigüeña añaden."),
    ("es", "un perio\u0301\u2060dico y un li\u200cbro", "un periódico y un libro", "byte",
     "un periódico y un libro."),
    ("dede", "Die Stra\u00dfe u\u0308ber dem Fluss ist scho\u0308n.",
     "Die Straße über dem Fluss ist schön.", "byte", "Die Straße über dem Fluss ist schön."),
    ("dede", "Kranken\u00adhaus\u00adbett", "Krankenhausbett", "byte", "Krankenhausbett."),
    ("vietnamese", "Ngu\u031bo\u031b\u0300i Vie\u0323\u0302t ye\u0302u nu\u031bo\u031b\u0301c.",
     "Người Việt yêu nước.", "byte", "Người Việt yêu nước."),
    ("vietnamese", "Ti\u200de\u0302\u0301ng Vi\ufeffe\u0323\u0302t", "Tiếng Việt", "byte",
     "Tiếng Việt."),
    ("korean", "\u1106\u1161\u11AB\u1102\u1161\u1109\u1165 \u1107\u1161\u11AB\u1100\u1161"
     "\u11B8\u1109\u1173\u11B8\u1102\u1175\u1103\u1161.", "만나서 반갑습니다.", "byte",
     "만나서 반갑습니다."),
    ("korean", "안녕\u200b하\u2060세요", "안녕하세요", "byte", "안녕하세요."),
    # English.
    ("enus", "the data\u200dbase and the web\u2060site", "the database and the website",
     "finalbreak", "the#1database#1and#1the#1website#4"),
    ("enus", "A \ufb01sh, a \ufb02ower and a wa\ufb04e.", "A fish, a flower and a waffle.",
     "finalbreak", "A#1fish#3a#1flower#1and#1a#1waffle#4"),
    ("enus", "\ufeffHello \u200eworld\u200f.", "Hello world.", "finalbreak", "Hello#1world#4"),
    # Chinese: a selector after each character, a joiner between two.
    ("zhcn", "北\ufe00京\ufe00欢\U000E0100迎\u200d你。", "北京欢迎你。", "finalpron",
     "bei3 jing1 huan1 ying2 ni3 "),
    ("sichuan", "你\ufe00好\ufe00，巴\ufe00适\ufe00。", "你好，巴适。", "finalpron",
     "ni3 hao3 ba1 shi4 "),
    ("shanghai", "侬\ufe00好\U000E0100。", "侬好。", "finalpron", "non3 hau2 "),
    ("cantonese", "我\ufe00係\ufe00香\ufe00港\ufe00人\ufe00。", "我係香港人。", "finalpron",
     "ngo5 hai6 hoeng1 gong2 jan4 "),
    ("hk", "多\U000E0100谢\ufe00。", "多谢。", "finalpron", "do1 ze6 "),
    # Japanese: names of a register with their selectors, kana with combining sound marks.
    ("japanese", "辻\U000E0100本さんと渡\ufe00辺さん", "辻本さんと渡辺さん", "finalpron",
     "/ TS U0 . J I1 . M O0 . T O0 / S A0 . NN1 / T O0 / W A0 . T A1 . N A1 . B E1 / S A0 . NN1 / "),
    ("japanese", "か\u3099っこうでハ\u309aンを食べる", "がっこうでパンを食べる", "finalpron",
     "/ G A0 . CL1 . K O1 . O1 / D E1 / P A1 . NN0 / O0 / T A0 . B E1 . R U0 / "),
]


def row_id(row):
    return f"{row[0]}-{row[2]}"


@pytest.mark.parametrize("alias, pasted, seen, stage, reading", ROWS, ids=map(row_id, ROWS))
def test_the_text_as_pasted_reads_as_seen(selected, capture, alias, pasted, seen, stage, reading):
    engine = selected(alias)
    assert engine.get_qmx_extra_info(seen, stage) == reading
    assert capture() == ("", "")
    assert engine.get_qmx_extra_info(pasted, stage) == reading
    assert capture() == ("", "")


CALLS = {
    "gen_tacotron_symbols": lambda engine, text: engine.gen_tacotron_symbols(text),
    "get_qmx_extra_info": lambda engine, text: engine.get_qmx_extra_info(text, "finalbreak"),
    "fast_word_seg": lambda engine, text: engine.fast_word_seg(text),
    "do_voicegen_qmx": lambda engine, text: engine.do_voicegen_qmx(text),
}


# Every call answers and prints the same for both forms, what it cannot read (the letters that
# do_voicegen_qmx filters out, a road without fast segmentation) included.
@pytest.mark.parametrize("call", CALLS)
@pytest.mark.parametrize("alias, pasted, seen, stage, reading", ROWS, ids=map(row_id, ROWS))
def test_every_call_reads_the_text_as_pasted_as_seen(selected, capture, call, alias, pasted, seen,
                                                     stage, reading):
    engine = selected(alias)
    seen_answer = CALLS[call](engine, seen)
    seen_output = capture()
    assert CALLS[call](engine, pasted) == seen_answer
    assert capture() == seen_output


# Bytes that are not UTF-8 (fast_word_seg takes bytes) stay where they are, and the text around
# them is read as seen.
def test_bytes_that_are_not_utf8_stay_in_place(selected, capture):
    engine = selected("zhcn")
    pasted = "北\ufe00京".encode() + b"\xff" + "欢\u200d迎".encode()
    answer = engine.fast_word_seg(pasted)
    assert capture() == ("", 'not UTF-8: "\\xFF" left out of the sentence\n')
    assert answer == engine.fast_word_seg("北京".encode() + b"\xff" + "欢迎".encode())
