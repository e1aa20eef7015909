#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets and the resource directory that some of them load,
with the project's own fixture writers, so that no binary seed is kept in the repository.

    OUT_DIR/resources/         the resource directory of the general pass's tests
    OUT_DIR/ws_dirs/           the segmenter directories "dict" and "crf" that ws_text loads
                               (and hanzi_text, "dict")
    OUT_DIR/corpus/<target>/   the seeds of each target (file names say what a seed is)

    make_corpora.py --out-dir OUT_DIR [--tools-dir DIR] [--flatc PROGRAM]

The word segmenter's seeds are made with the builders in the built tools/ folder and the model
seeds with flatc from the model schema; without them those targets get no seeds.
"""

import argparse
import html.entities
import itertools
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
# Larger seeds slow every mutation down and their formats are covered by smaller ones.
MAX_SEED_BYTES = 64 * 1024
# A CRF model cannot be smaller than its fixed 256 KiB table of one-unit features.
SEED_LIMITS = {"ws_crf": 320 * 1024, "mecab_dictionary": 320 * 1024, "festival_ngram": 160 * 1024}
for folder in ("tests/fixtures", "language_data", "tools", "tests/module", "tests/general",
               "tests/postagger"):
    sys.path.insert(0, str(ROOT / folder))
import compact_trie  # noqa: E402
import general_resources  # noqa: E402
import langdata  # noqa: E402
import langdata_cases  # noqa: E402
import mecab_dictionary  # noqa: E402
import resource_dir  # noqa: E402
import tarn_model  # noqa: E402
import rule_sets  # noqa: E402
import tagger_resources  # noqa: E402
import tn_rules  # noqa: E402
import tokenizer_files  # noqa: E402
import vyrnet  # noqa: E402
import ws_dir  # noqa: E402

# The request target's first byte: language (index in request_fuzzer.cpp's list) and call.
REQUEST_LANGUAGES = ["es", "ru", "en-us", "german", "thai", "korean", "arabic", "vietnamese",
                     "zhcn", "japanese", "cantonese", "sichuan"]
REQUEST_CALLS = ["symbols", "tn", "voicegen", "byte"]
REQUEST_TEXTS = {
    "es": ["Son 25,50 €, ¿vale?", "Son las 9:30. El 3.º puesto, 1.234 km.",
           '<speak><emotion category="happy">¡Hola!</emotion>'
           '<break time="300ms"/>Son las 9:30.</speak>'],
    "ru": ["Поезд № 7 в 9:45.", "<speak>Цена 15 руб.<break/>Да!</speak>"],
    "en-us": ["It costs 12 dollars... so what?!", "Hello, world. So, 42 items."],
    "german": ["Es gibt 3 Katzen."],
    "thai": ["มีแมว3ตัว"],
    "korean": ["3층으로 가요"],
    "arabic": ["لدي 3 قطط؟"],
    "vietnamese": ["Có 3 con mèo."],
    "zhcn": ["你好世界，价格是12.5元。", "他说：“我们今天去北京。”Hello!",
             "你好\U00020000世界\U0002A6A5，\U0001F600abc\U00020000。",
             '<speak><phoneme alphabet="py" ph="ni3 hao3">你好</phoneme>'
             '<break time="200ms"/>一行人</speak>',
             "比分2：1，等3-5天，第2位，升级到2.4.1版，访问www.example.org或发到8@qq.com。",
             "电话8765-4321，月薪3000-5000，2350-4780字，v2.0.mail.cn。",
             "2019-2020学年（1881-1936），拨010-8765-4321、(010) 8765 4321或+86 138 1234 5678。",
             "（1881—1936），2019～2020赛季，3—5天，1998年—2002年，2天-3天，-3—5℃，5%–8%。"],
    "japanese": ["今日は3月4日です。", "<speak>東京へ行きます<break/>はい！</speak>",
                 "9:00〜17:00、2,500円と0.5リットル、-3℃、30%、3日～5日。",
                 "9時—17時、3—5日、5%-8%、3日-5日、10℃–20℃。"],
    "cantonese": ["你好世界，食咗飯未？", "食\U00020000飯\U0002A6A5未？",
                  "$50一份，打2345 6789，2條魚。",
                  "2019-2020賽季，打+852 2345 6789或021-12345678。",
                  "1997—2047年，第3—5名，5月–8月，8765—4321。"],
    "sichuan": ["今天天气好得很。", "电话8765-4321，2019-2020年。"],
}


def request_seed(language, call, text):
    choice = REQUEST_LANGUAGES.index(language) + len(REQUEST_LANGUAGES) * REQUEST_CALLS.index(call)
    return bytes([choice]) + text.encode("utf-8")


def case_text(path):
    """The bytes a golden case stands for, as tests/markup/ssml_dump.h reads it: the file without
    its last line feed, every \\xHH (backslash, x, two hex digits) that byte."""
    data = path.read_bytes()
    if data.endswith(b"\n"):
        data = data[:-1]
    return re.sub(rb"\\x([0-9A-Fa-f]{2})", lambda m: bytes([int(m.group(1), 16)]), data)


def request_corpus():
    for language, texts in REQUEST_TEXTS.items():
        for t, text in enumerate(texts):
            for call in REQUEST_CALLS:
                yield f"{language}-{t}-{call}", request_seed(language, call, text)
    # The mark-up reader's golden and hostile documents, spread over the languages and calls.
    documents = sorted((ROOT / "tests" / "markup").glob("*/*.ssml"))
    for n, path in enumerate(documents):
        language = REQUEST_LANGUAGES[n % len(REQUEST_LANGUAGES)]
        call = REQUEST_CALLS[n % len(REQUEST_CALLS)]
        choice = bytes([REQUEST_LANGUAGES.index(language)
                        + len(REQUEST_LANGUAGES) * REQUEST_CALLS.index(call)])
        yield f"{path.parent.name}-{path.stem}", choice + case_text(path)
        # And each where the words that go in are checked on the way out.
        yield f"{path.parent.name}-{path.stem}-es-byte", request_seed("es", "byte", "") + (
            case_text(path))


# The reading_form target's first byte: language (index in reading_form_fuzzer.cpp's list), call
# and property; its texts hold letters that decompose and words that format characters can go in.
READING_FORM_LANGUAGES = ["es", "french", "german", "vietnamese", "korean", "en-us", "zhcn",
                          "japanese"]
READING_FORM_CALLS = ["symbols", "extra", "fastseg", "voicegen"]
READING_FORM_PROPERTIES = ["canonical", "formats"]
READING_FORM_TEXTS = {
    "es": ["El niño y la cigüeña añaden 25,50 €.", "<speak>¿Qué tal? Adiós.</speak>"],
    "french": ["Le café était très bon à Noël.", "Où est l'hôpital ? Ça va."],
    "german": ["Schöne Grüße aus München.", "Donaudampfschifffahrt"],
    "vietnamese": ["Tiếng Việt rất hay.", "Người ở đâu?"],
    "korean": ["한국어를 배워요.", "<speak>안녕하세요</speak>"],
    "en-us": ["The network, the office and a naïve café.", "Hello, world. 42 items."],
    "zhcn": ["北京欢迎你，价格是12.5元。", "你好world，今天天气好。"],
    "japanese": ["学校でパンを食べる。", "渡辺さんはがっこうへ行きます。"],
}


def reading_form_seed(language, call, prop, text, choices=b""):
    choice = (READING_FORM_LANGUAGES.index(language)
              + len(READING_FORM_LANGUAGES) * (READING_FORM_CALLS.index(call)
                                               + len(READING_FORM_CALLS)
                                               * READING_FORM_PROPERTIES.index(prop)))
    seed = bytes([choice]) + text.encode("utf-8")
    return seed + b"\0" + choices if choices else seed


def reading_form_corpus():
    for language, texts in READING_FORM_TEXTS.items():
        for t, text in enumerate(texts):
            for call in READING_FORM_CALLS:
                for prop in READING_FORM_PROPERTIES:
                    yield f"{language}-{t}-{call}-{prop}", reading_form_seed(
                        language, call, prop, text)
        # Format characters at some places only, chosen by the bytes after the text.
        yield f"{language}-chosen", reading_form_seed(
            language, "extra", "formats", texts[0], bytes([1, 0, 7, 0, 0, 19]))
    # Bytes that are not UTF-8 between letters and marks.
    yield "invalid-bytes", (reading_form_seed("french", "extra", "canonical", "Café") + b"\xff"
                            + "été".encode() + b"\xc3")


# The references target's first byte: language (index in references_fuzzer.cpp's list) and call;
# the rest is a document's body, where '<' is a break and '|' opens or closes a sub's alias.
REFERENCES_LANGUAGES = ["es", "german", "korean", "en-us", "zhcn", "japanese"]
REFERENCES_CALLS = ["stage", "symbols", "sentbreak"]
REFERENCES_TEXTS = {
    "es": ["Adi&oacute;s, se&ntilde;or &amp; ni&#xF1;o. &#8364;5 &euro &#128;",
           "ping&uuml;ino ping&#117;&#776;ino|Se&ntilde;ora &copyx; &copy=2|y&nbsp;m&aacute;s"],
    "german": ["Silben&shy;tren&shy;nung und Stra&szlig;e &#xDF; &#223 &#x308;",
               "Sch&ouml;n<gr&#252;&#xdf;e|Gr&uuml;&szlig;e &notit; &eacutee;|&co; &foo;x"],
    "korean": ["&#x1112;&#x1161;&#x11AB;&#x1100;&#x116E;&#x11A8; &#xD55C;&#xAD6D;",
               "&#xAC00;&#x11A8; &#x1100;&#x1161;|&#x1112;&#x1161;&#x11AB;|"],
    "en-us": ["cer&#x200B;tificate&#x200D;s and &lrm;&#xFE0F;data&#8203;base",
              "Tom &amp Jerry &#129;&#x8D;x &#0; &#xD800; &#x110000; &#7;bell &#x0A;line",
              "caf&#xE9; cafe&#x301; &#xFB01;sh &#xFEFB; R&D &#39s |Tom &copyx; &copy; Jerry|"],
    "zhcn": ["&#x5317;&#x4EAC;&#xFE00;&#x6B22;&#x8FCE;&#x4F60;&#x3002;",
             "&#xF900;&#x2F00; &#x20000; 你&#x200D;好|北&#x4EAC;|。"],
    "japanese": ["&#x304B;&#x3099;&#x304F;&#x305B;&#x3044; &#x30CF;&#x309A;&#x30F3;",
                 "&#x8FBB;&#xE0100;&#x672C;&#x3055;&#x3093; &gt;&#x338; &lt;&#x338;x"],
}


def references_seed(language, call, body):
    choice = (REFERENCES_LANGUAGES.index(language)
              + len(REFERENCES_LANGUAGES) * REFERENCES_CALLS.index(call))
    return bytes([choice]) + body.encode("utf-8")


def references_corpus():
    for language, bodies in REFERENCES_TEXTS.items():
        for b, body in enumerate(bodies):
            for call in REFERENCES_CALLS:
                yield f"{language}-{b}-{call}", references_seed(language, call, body)
    # Every name of HTML's list, with and without its ';', twenty to a seed, in text and in an
    # alias.
    names = sorted(html.entities.html5)
    for start in range(0, len(names), 20):
        body = " ".join(f"a&{name}b &{name.rstrip(';')}x" for name in names[start:start + 20])
        call = REFERENCES_CALLS[start // 20 % len(REFERENCES_CALLS)]
        language = REFERENCES_LANGUAGES[start // 20 % len(REFERENCES_LANGUAGES)]
        yield f"names-{start}", references_seed(language, call, body)
        yield f"names-{start}-alias", references_seed(language, call, "|" + body + "|")
    # Every number where HTML's rules change, in decimal and hexadecimal.
    numbers = ([0, 9, 10, 12, 13, 31, 32, 38, 60, 127] + list(range(0x80, 0xA0))
               + [0xAD, 0x300, 0x338, 0x200B, 0xD800, 0xDFFF, 0xFDD0, 0xFEFF, 0xFFFE, 0xFFFF,
                  0x10FFFF, 0x110000])
    body = " ".join(f"x&#{n};y&#x{n:X}z" for n in numbers)
    for language in REFERENCES_LANGUAGES:
        yield f"numbers-{language}", references_seed(language, "sentbreak", body)


# The digits_read target's first byte: the language (index in digits_read_fuzzer.cpp's list).
DIGITS_READ_LANGUAGES = ["indonesian", "malay", "filipino", "vietnamese", "thai", "korean", "ru",
                         "es", "it", "french", "german", "arabic", "portuguese", "enus", "engb"]


def digits_read_corpus():
    """The written texts of the number tables, each in its language."""
    tables = ROOT / "tests" / "python" / "number_readings"
    for table in sorted(tables.glob("*.tsv")):
        choice = bytes([DIGITS_READ_LANGUAGES.index(table.stem)])
        for number, line in enumerate(table.read_text(encoding="utf-8").splitlines(), 1):
            if not line.strip() or line.startswith("#"):
                continue
            written = line.partition("\t")[0].replace("\\n", "\n").replace("\\t", "\t")
            yield f"{table.stem}-{number}", choice + written.encode("utf-8")


# Texts of everyday writing for the letters_read target, by language (its first byte is the index
# in DIGITS_READ_LANGUAGES, the list of both targets): stretched words, borrowed letters,
# abbreviations, list items, subtitle lines.
LETTERS_READ_TEXTS = {
    "es": ["¡Goooool de Messi! El Barça ganó.", "Pasos:\n1. Descarga el archivo.\n2. Ejecútalo.",
           "<i>¿Dónde estabas?</i>\n<i>En casa.</i>", "Son aprox. las 5, etc. El sr. Gómez vino.",
           "<v.loud Ana><c.x>Hola</c> <00:01.500>amigo, <lang en>run!</lang></v>\n"
           "<ruby>漢<rt>kan</rt></ruby> <01:02:03.250>y <12:30> <Lang en>fin."],
    "german": ["Café Müller, dann Crème brûlée bei Bjørn.", "Preis inkl. MwSt. und ca. 20 Euro.",
               "Soooo schön! Wir wohnen im 2. OG."],
    "it": ["Il dott. Rossi e Vlahović, ecc.", "Che bellooooo! Núñez segna."],
    "french": ["Cf. Annexe 2, par ex. Núñez à Łódź.", "Ouiiiiii, c'est ça !"],
    "portuguese": ["No séc. XIX o Gyökeres e o Peña.", "Lindooooo demais!"],
    "ru": ["Урааааа! Это было в 2020 г. в Москве.", "Café Müller на ул. Ленина."],
    "korean": ["ㅋㅋㅋㅋㅋ 진짜 웃겨요", "영화 Amélie 재밌다."],
    "arabic": ["هههههههه جميل جدا", "أحب فيلم Amélie كثيرا"],
    "thai": ["ดีมากกกกกก ผศ. สมศรี มา", "ชอบ Amélie มาก"],
    "vietnamese": ["Đẹp quáaaaaa! GS. Trần đã đến.", "Tôi thích Müller và Łódź."],
    "indonesian": ["Kereeeen! Surat tsb. sudah dikirim.", "Kami makan di Café Zoë."],
    "malay": ["Buah spt. durian, sedaaaap!", "Kami makan di Café Zoë."],
    "filipino": ["Grabeeeee! Kumain kami sa Café Zoë.", "Bumili siya ng tinapay, atbp."],
}


def letters_read_corpus():
    """The digits_read seeds, and texts of everyday writing in each language."""
    yield from digits_read_corpus()
    for language, texts in LETTERS_READ_TEXTS.items():
        choice = bytes([DIGITS_READ_LANGUAGES.index(language)])
        for number, text in enumerate(texts, 1):
            yield f"{language}-everyday-{number}", choice + text.encode("utf-8")


# The long_text_cut target's first byte: the road (index in long_text_cut_fuzzer.cpp's list), and
# long texts without a stop for it to cut, dense with numbers and words of letters.
LONG_TEXT_CUT_TEXTS = [
    ("zhcn", "我们公司今年的销售额比去年同期增长了很多最后总共达到了12345678元这是一个非常好的成绩"),
    ("zhcn", "这款手机采用了全新的设计理念机身采用原色钛金属材质重量仅为187克价格只要4799元起"),
    ("zhcn", "今天我们要去\n参观故宫博物院然后再去王府井大街买一些东西最后回酒店休息一下RTX4090显卡"),
    ("japanese", "本日限りのセールでは人気の商品がすべて半額になっておりお会計は合計で123,456円と"
                 "なりますのでお早めにどうぞ"),
    ("japanese", "今日は朝から雨が降っていたので私たちは家の中でゆっくりと古い映画を見ながら温かい"
                 "お茶を飲んで過ごしました"),
    ("japanese", "朝ごはんにはいつもカフェで焼きたてのクロワッサンを食べてコーヒーを飲みながら"
                 "Shanghai Dailyを読むのが好きです"),
    ("cantonese", "我哋公司今年嘅生意比舊年好咗好多總共賺咗12345678蚊大家都好開心好開心好開心"),
]


def long_text_cut_corpus():
    roads = ["zhcn", "japanese", "cantonese"]
    for number, (road, text) in enumerate(LONG_TEXT_CUT_TEXTS, 1):
        yield f"{road}-{number}", bytes([roads.index(road)]) + text.encode("utf-8")


# Texts written plainly, each with the places and kinds of mark-up that changes nothing that the
# markup_text target puts into its document (pairs of bytes after a zero byte: a place, a kind):
# sentences one a line, quotes after end marks, abbreviations, Chinese and Japanese commas.
QUIET_MARKUP_TEXTS = [
    "It is late.\nWe leave now.\r\nSo long.\rBye.",
    "\u201EKommst du mit?\u201C, fragte er. \u00AB Vraiment ? \u00BB dit-il. \u201CReally?\u201D he said.",
    "La Sra. Garc\u00EDa lleg\u00F3. Lt. Col. White came. Uno dos tres.",
    "\u6211\u4F4F\u5728\u5317\u4EAC\uFF0C\u6211\u4EEC\u8D70\u5427\u3002\u201C\u597D\uFF01\u201D\uFF0C\u4ED6\u8BF4\u3002",
    "\u6771\u4EAC\u3001\u5927\u962A\u306B\u884C\u304F\u3002\u300C\u3059\u3054\u3044\uFF01\u300D\u3068\u8A00\u3063\u305F\u3002",
    "Es tarde.\u2028Nos vamos. \uADF8\uB294 \u201C\uC88B\uC544!\u201D\uB77C\uACE0 \uC678\uCCE4\uB2E4.",
    "aaaaaaa bbbb & <c> \u00E9\u0301 one  two\t\tthree...",
]


def markup_text_corpus():
    """The mark-up reader's golden and hostile documents, as their cases stand for them, and texts
    written plainly with the mark-up that changes nothing to put into them."""
    for path in sorted((ROOT / "tests" / "markup").glob("*/*.ssml")):
        yield f"{path.parent.name}-{path.stem}", case_text(path)
    for n, text in enumerate(QUIET_MARKUP_TEXTS):
        data = text.encode("utf-8")
        # Every kind of mark-up, at places spread over the text (a place is taken modulo the
        # number of places, so any byte names one).
        choices = bytes(b for kind in range(11) for b in ((kind * 37 + n * 11) % 256, kind))
        yield f"quiet-markup-{n}", data + b"\0" + choices


def language_data_corpus(resources):
    yield "resources", (resources / langdata.FILE_NAME).read_bytes()
    for name, description, *_ in langdata_cases.CASES:
        yield name, langdata.encode_language_data(description)


# The rule sources that ship and those only the tests read.
RULE_SOURCES = sorted([*(ROOT / "language_data" / "tn").glob("*.tnrules"),
                       *(ROOT / "tests" / "fixtures" / "tn").glob("*.tnrules")],
                      key=lambda path: path.name)


def tn_rules_corpus():
    for path in RULE_SOURCES:
        yield path.stem, tn_rules.compile_file(path)
    yield "general-resources-english", tn_rules.build_block(
        tn_rules.parse_source(general_resources.ENGLISH_RULES))


# Texts that the rules' patterns are searched in: numbers, money and dates of several languages.
REQUIRED_BYTES_TEXTS = ["Son 25,50 € el 3/4/2021 a las 9:30; 12 kg, 1.234.567 y 0,5 %.",
                        "Il a 5\u202f% et 3€; Поезд № 7 в 9:45, 1 000 €.",
                        "这台电脑$2,340。￥1,299.00 HK$1,000 2021年3月4日 第3名",
                        "1998年-2002年，3天—5天，-7℃，9時〜17時",
                        "Call 555-0199 at 10am! 1st, $40, #12, tom @ casa & co."]


# Patterns with the verbs that steer backtracking, each with a text it matches in: a verb consumes
# nothing, and one that ends the match early ("(*ACCEPT)") leaves what follows it unneeded (in
# "xa" a match needs no "b").
REQUIRED_BYTES_VERBS = [("-([0-9]+)|[0-9]天-(*SKIP)(*FAIL)", "3天-5 and -7"),
                        ("a(*SKIP)b(*PRUNE)c(*COMMIT)d(*THEN)|x(*F)", "abcd xabc"),
                        ("(?:a(*THEN)b|ac)d", "acd abd"),
                        ("a(*ACCEPT)b", "xa"),
                        ("(?:a(*ACCEPT)|c)b", "a cb"),
                        ("a(*MARK:m)b(*SKIP:m)c|a", "abd abc")]


def required_bytes_corpus():
    for number, (pattern, text) in enumerate(REQUIRED_BYTES_VERBS):
        yield f"verbs-{number}", pattern.encode("utf-8") + b"\0" + text.encode("utf-8")
    # Each pattern of the shipped rule files, as written, with each text.
    rule = re.compile(r"^[A-Za-z_]*[0-9]+ = (.*?)\|\|\|", re.MULTILINE)
    for path in RULE_SOURCES:
        patterns = rule.findall(path.read_text(encoding="utf-8"))
        for number, pattern in enumerate(patterns):
            for which, text in enumerate(REQUIRED_BYTES_TEXTS):
                yield (f"{path.stem}-{number}-{which}",
                       pattern.encode("utf-8") + b"\0" + text.encode("utf-8"))


def tokenizer_config_corpus():
    yield "one", tokenizer_files.config_text(("multilingual",)).encode("utf-8")
    yield "two", tokenizer_files.config_text(("multilingual", "other")).encode("utf-8")
    yield "typed-values", (b"# values of every kind\n[encodings.x]\npattern = '\\s+|\\S+'\n"
                           b"special_tokens = {'<a>' = 5, \"<b>\" = 6}\nranks = 'x.tiktoken'\n"
                           b"flag = true\nratio = 1.5\nsigned = -3\nlist = [1, 'two', 3.0]\n")
    yield "bom-and-cr-line-ends", b"\xef\xbb\xbf" + tokenizer_files.config_text(
        ("multilingual",)).encode("utf-8").replace(b"\n", b"\r")
    yield "bad-line-after-crlf", (b"\xef\xbb\xbf# a fault on line 4\r\n\r\n[encodings.m]\r\n"
                                  b"pattern '.'\r\nspecial_tokens = {}\r\n")
    text = tokenizer_files.config_text(("multilingual",))
    yield "blank-lines", ("\n \n" + text.replace("\n", "\r\n\t\r\n") + "\n\n").encode("utf-8")
    yield "utf-16", text.encode("utf-16")
    # As joined files and interrupted copies leave it.
    yield "marks-at-line-starts", ("\ufeff\ufeff" + text.replace("\n", "\r\n\ufeff")).encode("utf-8")
    yield "mark-inside-a-line", text.replace("\n", "\ufeff", 1).encode("utf-8")
    yield "blank-lines-only", b"\xef\xbb\xbf\r\n \t\n\xef\xbb\xbf"


def rank_file_corpus():
    yield "fixture", tokenizer_files.rank_file_text().encode("ascii")
    yield "empty-token", b"= 0\nYQ== 1\n"
    yield "bom-and-mixed-line-ends", b"\xef\xbb\xbf= 0\rYQ== 1\r\nYg== 2\nYw== 3"
    yield "rank-given-twice", b"= 0\r\nYQ== 1\rYg== 1\n"
    yield "blank-lines", b"\n= 0\n\nYQ== 1\r\n \t\r\nYg== 2\n\n"
    yield "utf-16", "= 0\nYQ== 1\n".encode("utf-16")
    # As joined files and interrupted copies leave it.
    yield "marks-at-line-starts", b"\xef\xbb\xbf= 0\n\xef\xbb\xbf\xef\xbb\xbfYQ== 1\r\n\xef\xbb\xbf\n"
    yield "mark-inside-a-line", b"= 0\nYQ== 1\xef\xbb\xbfYg== 2\n"
    yield "empty", b""
    yield "blank-lines-only", b"\xef\xbb\xbf\r\n\r\n"


def voice_map_corpus():
    yield "resources", json.dumps(resource_dir.voice_map_document(
        resource_dir.BYTE_TYPES + (resource_dir.ENGLISH_TYPE,))).encode("utf-8")
    yield "break-models", json.dumps({"voice_lang": [
        {"voice": "a", "lang": 20, "break_model": 3}, {"voice": "b", "lang": 99},
        {"voice": 5, "lang": 19}, None, {"voice": "c", "lang": "19", "break_model": -2}]}).encode()
    saved = json.dumps(resource_dir.voice_map_document(resource_dir.BYTE_TYPES), indent=1)
    yield "bom-and-crlf", b"\xef\xbb\xbf" + saved.replace("\n", "\r\n").encode("utf-8")
    yield "bom-twice", b"\xef\xbb\xbf\xef\xbb\xbf" + saved.encode("utf-8")
    yield "utf-16", saved.encode("utf-16")
    yield "marks-at-line-starts", ("\ufeff" + saved.replace("\n", "\n\ufeff")).encode("utf-8")
    yield "mark-inside-a-line", saved.replace("\n", "\ufeff", 2).encode("utf-8")
    yield "empty", b""


def compact_trie_corpus():
    manifest = ROOT / "tests" / "fixtures" / "trie" / "images.txt"
    for name, keys, width, base, wide in compact_trie.read_manifest(manifest):
        pairs = compact_trie.read_keys(keys)
        image = compact_trie.encode_image(pairs, width, base, wide)
        # The bytes after the block are the key that the target looks up.
        units = compact_trie.key_units(pairs[0][0], width)
        fmt = {1: "B", 2: "H", 4: "I"}[width]
        yield name, image + struct.pack(f"<{len(units)}{fmt}", *units)


def embedding_block_corpus():
    """A kind byte (0 float, 1 and 2 coded), the int32 dimension, then the table's block."""
    tables = [
        ("float", 0, {"form": "float", "dim": 3, "vocab": ["a", "bc", "a"],
                      "values": [1, 2, 3, 4.5, -5, 6, 7, 8, 9]}),
        ("float-empty", 0, {"form": "float", "dim": 2, "vocab": []}),
        ("quant8", 1, {"form": "quant", "bits": 8, "dim": 2, "vocab": ["x", "yz"],
                       "codes": [0, 255, 128, 129]}),
        ("quant16", 2, {"form": "quant", "bits": 16, "dim": 1, "vocab": ["x"], "codes": [7]}),
    ]
    for name, kind, table in tables:
        head = bytes([kind]) + struct.pack("<i", table["dim"])
        yield name, head + langdata.embedding_table(table)


def embedding_text_corpus():
    """A kind byte (0 float, 1 and 2 coded), then the table's text form."""
    texts = [
        ("rows", "1 2\na 1 2\nb 3 4\n"),
        ("blanks-and-bad-values", "0 3\n\nab  -1.5   2e1 x\nlonely\nc 1 2 3 4\n"),
        ("repeated-word", "1 1\na 1\na 2\nb 3\n"),
    ]
    for kind in range(3):
        for name, text in texts:
            yield f"{kind}-{name}", bytes([kind]) + text.encode("utf-8")


def ws_user_list_corpus():
    yield "fixture", (WS_SOURCES / "dict" / "user.list").read_bytes()
    yield "long-and-blank-lines", ("  \n\t\r\n" + "字" * 65 + "\n" + "x" * 5000 + "\nab12\n"
                                   ).encode("utf-8")
    yield "bom-and-mixed-line-ends", "\ufeff中国\rabc\r\n\rx1\n新词".encode("utf-8")
    yield "words-left-out", ("\ufeff" + "字" * 65 + "\r\n中国\r" + "\U0001F600" * 33 + "\n"
                             + "a" * 70 + "\n").encode("utf-8") + b"b" * 70 + b"\xff\n"
    yield "utf-16", "中国\nabc\n".encode("utf-16-le")


def ws_table_corpus():
    """First byte: bit 0 asks for the names of traditional words; the table after it."""
    tables = [("fixture", (WS_SOURCES / "dir_dict" / "words.table").read_text(encoding="utf-8")),
              ("readers", (WS_SOURCES / "dict" / "core.table").read_text(encoding="utf-8")),
              ("mandarin", (ROOT / "language_data" / "mandarin" / "ws" / "words.table")
               .read_text(encoding="utf-8")),
              ("cantonese", (ROOT / "language_data" / "dialects" / "ws_chhk" / "words.table")
               .read_text(encoding="utf-8"))]
    head = "# words\n人民\t60\tn;ren2 min2\tn=1\n"
    tables += [(name, head + line + "\n") for name, line in [
        ("syllable-short", "北京大学\t30\tn;bei3 jing1 da4\tns=1"),
        ("tone-marks", "人口\t9\tn;rén kǒu\tn=1"),
        ("two-blanks", "人口\t9\tn;ren2  kou3\tn=1"),
        ("key-twice", "行\t9\tv;xing2|n;hang2|v;hang2\tv=1"),
        ("unknown-tag", "人口\t9\tn;ren2 kou3\tfoo=1"),
        ("probability-in-words", "人口\t9\tn;ren2 kou3\tn=high"),
        ("blank-after-word", "人口 \t9\tn;ren2 kou3\tn=1"),
        ("colon-in-tags", "人口\t9\tn;ren2 kou3\tn=1:2"),
        ("traditional", "國語\t5\tn;guo2 yu3\tn=1\n国\t1\tn;guo2\tn=1"),
        ("types", "ab2\t5\tNULL\tNULL\tLET_NUM|NR\n三\t1\tNULL")]]
    for name, table in tables:
        for flag in (0, 1):
            yield f"{name}-{flag}", bytes([flag]) + table.encode("utf-8")
    yield "saved-forms-1", b"\x01\xef\xbb\xbf" + (head + "國\t1\tn;guo2\tn=1").replace(
        "\n", "\r\n\r\n").encode("utf-8")
    yield "utf-16-0", b"\x00" + head.encode("utf-16")


# The word segmenter's files, made by its builders in tools/ from the test sources. Trie images
# keep only the cells up to the last one in use (lookups test every index against the count), so
# that the seeds stay small.
WS_SOURCES = ROOT / "tests" / "fixtures" / "ws"


def _shrink_dadl(image):
    root, count = struct.unpack_from("<ii", image, 0)
    cells = [struct.unpack_from("<ii", image, 40 + 8 * i) for i in range(count)]
    used = max([i for i, (_, check) in enumerate(cells) if check > 0] + [root])
    keep = used + 1
    return (struct.pack("<ii", root, keep) + image[8:40] + image[40:40 + 8 * keep],
            image[40 + 8 * count:])


def _shrink_double_trie(image):
    tail_count, = struct.unpack_from("<i", image, 32)
    after_tail = image[36 + 8 * tail_count:]
    left, rest = _shrink_dadl(after_tail)
    right, rest = _shrink_dadl(rest)
    _, left_count = struct.unpack_from("<ii", left, 0)
    separators = [-struct.unpack_from("<i", left, 40 + 8 * i)[0] for i in range(left_count)
                  if struct.unpack_from("<ii", left, 40 + 8 * i)[0] <= -2
                  and struct.unpack_from("<ii", left, 40 + 8 * i)[1] > 0]
    keep = min(tail_count, max(separators + [1]) + 1)
    return (image[:32] + struct.pack("<i", keep) + image[36:36 + 8 * keep] + left + right), rest


def _shrink_crf(model):
    reserved = 10752
    rows, features, _, contexts, tags, templates = struct.unpack_from("<6i", model, reserved)
    weights = reserved + 24 + templates + 4 * tags * tags + 4 * 65536
    row_bytes = 4 * contexts * tags
    trie, _ = _shrink_double_trie(model[weights + rows * row_bytes:])
    return (model[:reserved] + struct.pack("<i", features) + model[reserved + 4:weights]
            + model[weights:weights + features * row_bytes] + trie)


def ws_corpora(tools):
    """{target: [(name, bytes)]} for the segmenter's readers, or {} without the builders."""
    if tools is None or not (tools / "ws_trie").exists():
        return {}
    out = {name: [] for name in ("ws_trie", "ws_dict", "ws_dfa", "ws_crf", "ws_config", "ws_pos")}
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)

        def build(*args):
            subprocess.run([str(a) for a in args], check=True, stdout=subprocess.DEVNULL)

        for keys in sorted((WS_SOURCES / "trie").glob("*.keys")):
            build(tools / "ws_trie", "build", "--dadl", keys, work / "t.dadl")
            out["ws_trie"].append((keys.stem + "-dadl", b"\x01" + _shrink_dadl(
                (work / "t.dadl").read_bytes())[0] + b"on"))
            build(tools / "ws_trie", "build", "--utf16", keys, work / "t.double")
            out["ws_trie"].append((keys.stem + "-double", b"\x00" + _shrink_double_trie(
                (work / "t.double").read_bytes())[0]))
            # The same images read from a file (bit 2 of the first byte).
            out["ws_trie"] += [(name + "-file", bytes([seed[0] | 2]) + seed[1:])
                               for name, seed in out["ws_trie"][-2:]]
        # The table holds entries that no lookup can use, which the reader must take too.
        build(tools / "ws_dict", "--unchecked", WS_SOURCES / "dict" / "core.table",
              work / "core.dict")
        build(tools / "ws_dict", "--user", WS_SOURCES / "dict" / "user.list", work / "user.dict")
        for name in ("core", "user"):
            data = (work / f"{name}.dict").read_bytes()
            data_max, = struct.unpack_from("<I", data, 32)
            trie, _ = _shrink_double_trie(data[56 + data_max:])
            out["ws_dict"].append((name, data[:56 + data_max] + trie))
        for rules in sorted((WS_SOURCES / "dfa").glob("*.rules")):
            build(tools / "ws_dfa", rules, work / "r.dfa")
            out["ws_dfa"].append((rules.stem, (work / "r.dfa").read_bytes()))
        crf = WS_SOURCES / "crf"
        build(tools / "ws_crf", crf / "tiny.weights", crf / "tiny.features", crf / "tiny.templates",
              work / "tiny.crf")
        out["ws_crf"].append(("tiny", _shrink_crf((work / "tiny.crf").read_bytes())))
    out["ws_config"] = [
        ("switches", b"ENABLE_DFA_RECOGNIZER = true\nENABLE_CRF = true\nNUMBER_SPLIT_LEN = 12\n"),
        ("paths", b"$data = D\nDFA_RULE_FILE = $data_dir/num.dfa\n# comment\n A = 1 = 2\r\n"),
        ("crlf", b"ENABLE_DFA_RECOGNIZER = true\r\nDFA_RULE_FILE = $data_dir/rules.dfa\r\n"
                 b"POS_HMM_FILE = $data_dir/pos.hmm\r\n"),
        ("no_final_line_feed", b"DFA_RULE_FILE = $data_dir/rules.dfa\nPOS_HMM_FILE = a\rb\r"),
        ("cr_only", b"\r"),
        # Lines the segmenter would not read as their authors meant, each said by its line.
        ("misread", b"ENABLE_DFA_RECOGNISER = true\nenable_crf = true\nNUMBER_SPLIT_LEN = ten\n"
                    b"POS_HMM_FILE $data_dir/pos.hmm\n= 1\n  # not a comment\n"),
    ]
    # The forms editors save: a byte-order mark before the first line, CR, CRLF with a lone CR,
    # no last line end, and all of them mixed.
    bom = b"\xef\xbb\xbf"
    lines = [b"ENABLE_DFA_RECOGNIZER = true", b"// paths", b"DFA_RULE_FILE = $data_dir/rules.dfa",
             b"POS_HMM_FILE = $data_dir/pos.hmm", b"NUMBER_SPLIT_LEN = 12"]
    out["ws_config"] += [
        ("bom_before_key", bom + b"\n".join(lines) + b"\n"),
        ("bom_before_comment", bom + b"\n".join(lines[1:] + lines[:1]) + b"\n"),
        ("cr_line_ends", b"\r".join(lines) + b"\r"),
        ("crlf_with_lone_cr", b"\r\n".join(lines[:2]) + b"\r" + b"\r\n".join(lines[2:]) + b"\r\n"),
        ("lf_without_last_line_end", b"\n".join(lines)),
        ("mixed", bom + lines[0] + b"\r" + lines[1] + b"\r\n\n" + lines[2] + b"\n\r" + lines[3]
         + b"\r\n" + lines[4]),
        ("blank_lines", b"\n \n" + b"\r\n\t\r\n".join(lines) + b"\n\n"),
        ("utf16", b"\n".join(lines).decode("ascii").encode("utf-16")),
        ("nul_after_a_value", lines[0] + b"\0\n" + b"\n".join(lines[1:])),
        # As joined files and interrupted copies leave it.
        ("marks_at_line_starts", bom + (b"\n" + bom).join(lines[:2]) + b"\r\n" + bom + bom
         + b"\r\n".join(lines[2:]) + b"\n" + bom),
        ("mark_inside_a_line", lines[0] + bom + b"\n".join(lines[1:])),
        ("blank_lines_only", bom + b"\r\n \t\n" + bom),
    ]
    out["ws_pos"] = [("tiny", (WS_SOURCES / "pos" / "tiny.hmm").read_bytes())]
    return out


# The segmenter's texts: characters beyond U+FFFF among others, sequences cut off or broken, and
# a pair where a chunk of 1024 units is cut.
WS_TEXTS = {
    "bmp": "你好，世界。中国人12345abc一二三".encode(),
    "beyond-bmp": "中\U00020000国\U0002A6A5\U0001F600北京大学12ab".encode(),
    "cut-off": "中".encode() + b"\xF0\xAA\x9A" + "国".encode() + b"\xE4\xB8",
    "encoded-surrogates": b"\xED\xA0\x80\xED\xB0\x80" + "中国".encode(),
    "chunk-edge": ("魑" * 1023 + "\U00020000魑").encode(),
}


def ws_text_corpus():
    """First byte: bit 0 the CRF directory, bit 1 UTF-16; the text after it."""
    for name, text in WS_TEXTS.items():
        for crf in (0, 1):
            yield f"{name}-{'crf' if crf else 'dict'}", bytes([crf]) + text
            try:
                units = text.decode("utf-8").encode("utf-16-le")
            except UnicodeDecodeError:
                continue
            yield f"{name}-{'crf' if crf else 'dict'}-utf16", bytes([crf | 2]) + units


# Radicals, compatibility ideographs of both blocks (to three bytes, to four, to simplified
# forms), traditional characters, and bytes that begin no character among them.
HANZI_TEXTS = {
    "radicals": "⾞⾨⿓⼀起⼁".encode(),
    "compatibility": "\uF963京\uF900\uFA2C\uFA6C\uFAD2".encode(),
    "supplement": "我在\U0002F800江\U0002F803\U0002F8CC".encode(),
    "traditional": "後來國們說龍龑".encode(),
    "mixed-scripts": "abc ⾞ 123，\U0002F804好 かな".encode(),
    "bad-bytes": b"\xFF" + "⾞".encode() + b"\xE4\xB8" + "\uF900".encode() + b"\x80\xF0\xAF",
    "encoded-surrogates": b"\xED\xA0\x80" + "\U0002F800".encode() + b"\xED\xB0\x80",
    "japanese": "日本\u2F08は\uFA33強を\U0002F8CCく。今日は\uFA6Cです、雨㐀\u2F08ｶﾞب".encode(),
    "numbers": "3月3日に2,500円、0.5リットル、１２３４５６７８９０１２３４５６７８９０人".encode(),
}


def hanzi_text_corpus():
    """First byte: bit 0 the road that simplifies, bit 1 Japanese; the text after it."""
    for name, text in HANZI_TEXTS.items():
        yield f"{name}-unified", bytes([0]) + text
        yield f"{name}-simplified", bytes([1]) + text
        yield f"{name}-japanese", bytes([2]) + text


def model_verifier_corpus():
    for name, net in tarn_model.sample_nets():
        data = tarn_model.encode_net(net)
        yield name, data
        # A cut copy: the verifier's refusal path.
        yield f"{name}-truncated", data[: len(data) * 2 // 3]
def vyr_net_corpus():
    nets = json.loads((ROOT / "tests" / "vyr" / "nets.json").read_text())
    for name, description in nets.items():
        yield name, vyrnet.stream(description)


def rule_set_corpus():
    for path in sorted((ROOT / "tests" / "fixtures" / "rules").glob("*.rules")):
        yield path.stem, rule_sets.compile_file(path)


FESTIVAL_DATA = pathlib.Path("/usr/share/festival")


def little_endian_ngram(data):
    """A binary n-gram written big-endian, as the same n-gram written little-endian."""
    counts = data.index(b"\n", data.index(b"\n", data.index(b"\n") + 1) + 1) + 1
    values = data[counts:]
    swapped = b"".join(values[i:i + 8][::-1] for i in range(0, len(values) - 7, 8))
    return b"argNmBin_2" + data[len(b"NgramBin_2"):counts] + swapped


def ngram_text(order, words, predicted):
    """An n-gram in the text form that counts each of its n-grams once."""
    lines = [b" ".join(context + (word,)) + b" : 1\n"
             for context in itertools.product(words, repeat=order - 1) for word in predicted]
    return (b"Ngram_2 %d\n" % order + b" ".join(words) + b" \n" + b" ".join(predicted) + b" \n"
            + b"".join(lines))


def festival_ngram_corpus():
    """N-grams in place of the setup's break n-gram (first byte 0), its n-gram of breaks after
    parts of speech (1) and its part-of-speech n-gram (2): small ones in the text form and in the
    binary form of both byte orders (a negative count repeats the one before), of order 1 in each
    form, and each of Festival's n-grams as Debian ships it: whole, little-endian, with a word
    renamed, cut, and with a header that asks for too many counts; and ways to relabel the setup's
    own (first byte 3, 4, 5; 9, 10, 11 with byte-order marks)."""
    breaks, break_pos, tags = b"\x00", b"\x01", b"\x02"
    yield "bigram-text", (breaks + b"Ngram_2 2\nB NB \nB NB \n"
                          b"B B : 1\nB NB : 3\nNB B : 2\nNB NB : 2\n")
    yield "unigram-text", breaks + b"Ngram_2 1\nB NB \nB NB \nB : 1\n"
    yield "tags-missing-text", breaks + b"Ngram_2 2\nX Y \nX Y \nX Y : 1\n"
    bigram = b"NgramBin_2 2\nB NB \nB NB \n" + struct.pack(">3d", 1.0, -3.0, 2.5)
    yield "bigram-binary", breaks + bigram
    yield "bigram-binary-little-endian", breaks + little_endian_ngram(bigram)
    unigram = b"NgramBin_2 1\nB NB \nB NB \n" + struct.pack(">2d", 1.0, 1.0)
    yield "unigram-binary", breaks + unigram
    yield "unigram-binary-little-endian", breaks + little_endian_ngram(unigram)
    for selector, name, relative in ((breaks, "breaks", "sec.B.hept.ngrambin"),
                                     (break_pos, "break-pos", "sec.ts20.quad.ngrambin"),
                                     (tags, "tags", "dicts/wsj.wp39.tri.ngrambin")):
        path = FESTIVAL_DATA / relative
        if not path.is_file():
            continue
        data = path.read_bytes()
        start = data.index(b"\n") + 1
        lines = data.split(b"\n")
        words, predicted = lines[1].split(), lines[2].split()
        yield name, selector + data
        yield name + "-little-endian", selector + little_endian_ngram(data)
        yield name + "-renamed", selector + data[:start] + b"Q" + data[start + 1:]
        yield name + "-cut-in-vocabulary", selector + data[:15]
        yield name + "-cut-in-counts", selector + data[:300]
        yield name + "-order-40", selector + b"NgramBin_2 40" + data[data.index(b"\n"):]
        yield name + "-order-1-text", selector + ngram_text(1, words, predicted)
        yield name + "-order-2-text", selector + ngram_text(2, words[:8], predicted)
    # The setup's own n-grams relabelled (first byte 3 plus the place): a byte of flags (1: the
    # predicted words take the words' order, 2: the words keep theirs, 4: the predicted words keep
    # theirs), then for each list a number of swaps and the pairs of places swapped.
    yield "breaks-as-they-are", b"\x03"
    yield "breaks-both-lists-swapped", b"\x03" + bytes([1, 1, 0, 1])
    yield "breaks-predicted-swapped", b"\x03" + bytes([2, 0, 1, 0, 1])
    yield "break-pos-predicted-swapped", b"\x04" + bytes([2, 0, 1, 0, 1])
    yield "break-pos-words-swapped", b"\x04" + bytes([4, 3, 0, 5, 1, 7, 2, 9])
    yield "tags-both-lists-swapped", b"\x05" + bytes([1, 3, 0, 37, 1, 20, 5, 9])
    yield "tags-predicted-swapped", b"\x05" + bytes([2, 0, 1, 0, 37])
    # The same with byte-order marks in the text form (the bit after those of the place, 6).
    yield "breaks-marked", b"\x09"
    yield "tags-predicted-swapped-marked", b"\x0b" + bytes([2, 0, 1, 0, 37])


# The words whose entries the festival_lexicon target's base lexicons hold (festival_lexicon_fuzzer.cpp
# makes its bases from the same words).
FESTIVAL_LEXICON_WORDS = {b"a", b"the", b"of", b"and", b"cat", b"fox", b"quick", b"read", b"record",
                          b"zebra", b"kuzniar", b"kelpie"}


def festival_lexicon_base(path):
    """Festival's mark and the entries of the Debian lexicon `path` for FESTIVAL_LEXICON_WORDS."""
    lines = [line for line in path.read_bytes().split(b"\n") if line.startswith(b'("')]
    return b"MNCL\n" + b"".join(line + b"\n" for line in lines
                                if line[2:line.index(b'"', 2)].lower() in FESTIVAL_LEXICON_WORDS)


def festival_lexicon_corpus():
    """The festival_lexicon target's input: a byte that says which lexicon (even: pronunciations,
    odd: parts of speech), then the compiled lexicon. Its two bases, each with entries that cannot
    be used, damage that reaches beyond its entry, escapes, words as names, and cut short."""
    cmu = FESTIVAL_DATA / "dicts" / "cmu" / "cmudict-0.4.out"
    poslex = FESTIVAL_DATA / "dicts" / "wsj.wp39.poslexR"
    if not cmu.is_file() or not poslex.is_file():
        return
    words = festival_lexicon_base(cmu)
    zebra = b'("zebra" nil (((z iy) 1) ((b r ax) 0)))'
    yield "words", b"0" + words
    yield "words-stress-q", b"0" + words.replace(b"(((z iy) 1)", b"(((z iy) q)")
    yield "words-stress-large", b"0" + words.replace(b"(((z iy) 1)", b"(((z iy) 99999999999999999999)")
    yield "words-stress-negative", b"0" + words.replace(b"(((z iy) 1)", b"(((z iy) -3)")
    yield "words-no-syllables", b"0" + words.replace(zebra, b'("zebra" nil)')
    yield "words-word-alone", b"0" + words.replace(zebra, b'("zebra")')
    yield "words-not-a-list", b"0" + words.replace(zebra, b'("zebra" . x)')
    yield "words-bracket-lost", b"0" + words.replace(zebra, zebra[:-1])
    yield "words-quote-lost", b"0" + words.replace(b'("zebra"', b'("zebra')
    yield "words-out-of-order", b"0" + words.replace(b'("kuzniar"', b'("auzniar"')
    yield "words-cut", b"0" + words[:-9]
    # Escapes as Scheme's reader reads them (a blank, a carriage return, a NUL that ends the word,
    # an octal byte, a letter that stands for itself), words as names, and features after MNCM.
    yield "words-escaped-blank", b"0" + words.replace(b'("kuzniar"', b'("kuz\\sniar"')
    yield "words-escaped-return", b"0" + words.replace(b'("cat"', b'("ca\\rt"')
    yield "words-escaped-nul", b"0" + words.replace(b'("fox"', b'("fox\\Nes"')
    yield "words-escaped-octal", b"0" + words.replace(b'("zebra"', b'("zebr\\0141"')
    yield "words-escaped-letter", b"0" + words.replace(b'("zebra"', b'("z\\ebra"')
    yield "words-as-names", b"0" + words.replace(b'("fox"', b'(fox').replace(b'("the"', b'(the')
    yield "words-with-features", b"0MNCM\n((num_entries 12))\n" + words[len(b"MNCL\n"):]
    # Saved with a byte-order mark, and joined from two files of which the second has one.
    bom = b"\xef\xbb\xbf"
    yield "words-saved-with-a-mark", b"0" + bom + words
    yield "words-joined", b"0" + words.replace(b'\n("kuzniar"', b'\n' + bom + b'("kuzniar"')
    tags = festival_lexicon_base(poslex)
    yield "tags", b"1" + tags
    yield "tags-renamed", b"1" + tags.replace(b'("quick" ((jj', b'("quick" ((Jj')
    yield "tags-not-finite", b"1" + tags.replace(b'("quick" ((jj -7.360)', b'("quick" ((jj -1e999)')
    yield "tags-quote-lost", b"1" + tags.replace(b'("quick"', b'("quick')
    yield "tags-escaped", b"1" + tags.replace(b'("quick"', b'("qu\\ick"')
    with cmu.open("rb") as lexicon:
        yield "cmu-start", b"0" + lexicon.read(4096)


def festival_expression_end_corpus():
    """Scheme texts whole and cut: strings, escapes and comments, and the heads of Festival's
    compiled lexicons and of its token rules, to a line end and cut inside a line."""
    yield "list", b'(define (f x) "a ) in a string" x) ; a ( in a comment\n'
    yield "escapes", b'("\\"" punc ())\n("\\\\" punc ())\n'
    yield "cut-in-string", b'(set! x "cut'
    yield "cut-in-top-string", b'"cut'
    yield "cut-after-escape", b'("\\'
    yield "marks", b'\xef\xbb\xbf(a "\xef\xbb\xbf)")\n\xef\xbb\xbf(b\xef\xbb\xbf)\xef\xbb(c)\xbf\n'
    for relative in ("dicts/cmu/cmudict-0.4.out", "dicts/wsj.wp39.poslexR", "token.scm"):
        path = FESTIVAL_DATA / relative
        if path.is_file():
            head = path.read_bytes()[:4096]
            yield path.name, head[:head.rindex(b"\n") + 1]
            yield path.name + "-cut", head


def pos_model_corpus():
    lines = tagger_resources.MODEL_LINES
    yield "hand-written", "\n".join(lines).encode("utf-8")
    yield "comments-and-spaces", ("\n".join(["# a comment"] + lines[:4] + [""] + lines[4:])
                                  + "\n").encode("utf-8")
    yield "feature-with-tabs", b"NN\tW0_a\tb\t1.5\nVB\tW0_a\tb\t-2e-3\nNN\t->\tVB\t0.25\n"


# Model buffers as flatc's JSON: a small graph of each kind of table the format nests.
TARN_MODELS = {
    "empty": {},
    "break-model": {
        "tensorName": ["tensor", "length", "W", "matmul", "b",
                       "seqtagger/generator/dense/BiasAdd"],
        "outputName": ["seqtagger/generator/dense/BiasAdd"],
        "oplists": [
            {"type": "Input", "name": "tensor", "outputIndexes": [0], "param_type": "InputParam",
             "param": {"dims": [1, 3, 2], "dataFormat": "NHWC"}},
            {"type": "Input", "name": "length", "outputIndexes": [1], "param_type": "InputParam",
             "param": {"dims": [1], "dataType": "Int32", "dataFormat": "NHWC"}},
            {"type": "Const", "name": "W", "outputIndexes": [2], "param_type": "Blob",
             "param": {"dims": [2, 2], "dataFormat": "NHWC", "float32s": [1, -2, 0.5, 3]}},
            {"type": "MatMul", "name": "matmul", "inputIndexes": [0, 2], "outputIndexes": [3],
             "param_type": "MatMulParam", "param": {}},
            {"type": "Const", "name": "b", "outputIndexes": [4], "param_type": "Blob",
             "param": {"dims": [2], "dataFormat": "NHWC", "float32s": [0.25, -1]}},
            {"type": "BinaryOp", "name": "seqtagger/generator/dense/BiasAdd",
             "inputIndexes": [3, 4], "outputIndexes": [5], "param_type": "BinaryOpParam",
             "param": {"opType": "Add"}},
        ],
    },
    "conv-pool": {
        "bizCode": "seed",
        "tensorName": ["input", "conv", "pool"],
        "tensorNumber": 3,
        "outputName": ["pool"],
        "oplists": [
            {"type": "Input", "name": "input", "outputIndexes": [0],
             "param_type": "InputParam", "param": {"dims": [1, 3, 8, 8]}},
            {"type": "Convolution", "name": "conv", "inputIndexes": [0], "outputIndexes": [1],
             "param_type": "Convolution2D",
             "param": {"common": {"kernelX": 3, "kernelY": 3, "outputCount": 2, "inputCount": 3,
                                  "pads": [1, 1]},
                       "weight": [0.5] * 54, "bias": [0.0, 1.0]}},
            {"type": "Pooling", "name": "pool", "inputIndexes": [1], "outputIndexes": [2],
             "param_type": "PoolParam", "param": {"isGlobal": True, "type": "AvePool"}},
        ],
    },
    "image-ops": {
        "tensorName": ["input", "pool", "resized", "scaled"],
        "tensorNumber": 4,
        "outputName": ["scaled"],
        "oplists": [
            {"type": "Input", "name": "input", "outputIndexes": [0],
             "param_type": "InputParam", "param": {"dims": [1, 5, 7, 7]}},
            {"type": "Pooling", "name": "pool", "inputIndexes": [0], "outputIndexes": [1],
             "param_type": "PoolParam",
             "param": {"kernelX": 3, "kernelY": 3, "strideX": 2, "strideY": 2, "padX": 1,
                       "padY": 1, "type": "AvePool", "countType": "ExcludePadding"}},
            {"type": "Interp", "name": "resized", "inputIndexes": [1], "outputIndexes": [2],
             "param_type": "InterpParam",
             "param": {"resizeType": 3, "outputWidth": 8, "outputHeight": 8, "widthScale": 0.5,
                       "heightScale": 0.5, "widthOffset": -0.25, "heightOffset": -0.25}},
            {"type": "Scale", "name": "scaled", "inputIndexes": [2], "outputIndexes": [3],
             "param_type": "ScaleParam",
             "param": {"channels": 5, "scaleData": [1, 2, 3, 4, 5], "biasData": [0, 1, 0, 1, 0]}},
        ],
    },
    "const-and-subgraph": {
        "tensorName": ["c", "out"],
        "oplists": [
            {"type": "Const", "outputIndexes": [0], "param_type": "Blob",
             "param": {"dims": [2, 2], "dataType": "Int64", "int64s": [1, 2, 3, 4],
                       "strings": ["a", "b"]}},
            {"type": "Softmax", "inputIndexes": [0], "outputIndexes": [1],
             "param_type": "AxisParam", "param": {"axis": -1}},
        ],
        "tensorDescribes": [{"index": 1, "name": "out",
                             "regions": [{"src": {"offset": 1, "stride": [1, 2]},
                                          "dst": {"stride": [2, 1]}, "size": [1, 2, 2]}],
                             "quantInfo": {"scale": 0.5, "type": "Int8"}}],
        "subgraphs": [{"name": "body", "inputs": [0], "outputs": [1], "tensors": ["x", "y"],
                       "nodes": [{"type": "ReLU", "inputIndexes": [0], "outputIndexes": [1]}]}],
        "auxLibrary": {"name": "aux", "groups": [{"name": "g", "stages": [
            {"name": "s", "valuesA": [1], "tensorsA": [{"byteA": 1, "blob": {"dims": [1]}}]}]}],
            "programs": [{"values": [3], "name": "p", "bytesA": [1, 2], "textA": "t"}]},
    },
}


def _lowering_net(ops, tensors):
    """A net over named tensors: each op is (type, name, inputs, outputs, param_type, param)."""
    index = {name: i for i, name in enumerate(tensors)}
    oplists = []
    for type_, name, inputs, outputs, param_type, param in ops:
        op = {"type": type_, "name": name, "inputIndexes": [index[t] for t in inputs],
              "outputIndexes": [index[t] for t in outputs]}
        if param_type:
            op["param_type"], op["param"] = param_type, param
        oplists.append(op)
    return {"tensorName": tensors, "tensorNumber": len(tensors), "oplists": oplists,
            "outputName": [tensors[-1]]}


def _ints(name, values):
    return ("Const", name, [], [name], "Blob",
            {"dims": [len(values)], "dataType": "Int32", "int32s": values})


def _input(name, dims):
    return ("Input", name, [], [name], "InputParam", {"dims": dims, "dataFormat": "NCHW"})


# Nets whose ops the geometry computers lower, on an input and on constants (which fold).
TARN_LOWERING_MODELS = {
    "views": _lowering_net([
        _input("x", [2, 3, 4]),
        ("Const", "c", [], ["c"], "Blob", {"dims": [2, 3, 4], "float32s": list(range(24))}),
        _ints("begin", [0, 1, 3]), _ints("end", [2, -1, 0]), _ints("step", [1, 1, -1]),
        ("StridedSlice", "ss", ["x", "begin", "end", "step"], ["ss"], "StridedSliceParam",
         {"beginMask": 1, "shrinkAxisMask": 0}),
        _ints("shape", [3, -1]),
        ("Reshape", "r", ["ss", "shape"], ["r"], "ReshapeParam", {"dims": [3, -1]}),
        ("Concat", "cat", ["x", "c"], ["cat"], "AxisParam", {"axis": 1}),
        ("Slice", "sl", ["cat"], ["sl0", "sl1"], "SliceParam",
         {"axis": 1, "slicePoints": [2]}),
        _ints("sbegin", [0, 1, 0]), _ints("ssize", [2, 2, -1]),
        ("SliceTf", "stf", ["x", "sbegin", "ssize"], ["stf"], None, None),
        _ints("mult", [1, 2, 2]),
        ("Tile", "t", ["stf", "mult"], ["t"], None, None),
        _ints("pads", [0, 0, 1, 1, 2, 0]),
        ("Padding", "p", ["t", "pads"], ["p"], "PaddingParam", {"mode": "Reflect"}),
        ("Pack", "pk", ["x", "c"], ["pk"], "PackParam", {"axis": 0}),
        ("Unpack", "up", ["pk"], ["up0", "up1"], "AxisParam", {"axis": 0}),
        _ints("to", [2, 2, 3, 4]),
        ("BroadcastTo", "b", ["up0", "to"], ["b"], None, None),
        ("Crop", "cr", ["cat", "x"], ["cr"], "CropParam", {"axis": 1, "offset": [1]}),
        ("Fill", "f", ["to", "c"], ["f"], None, None),
    ], ["x", "c", "begin", "end", "step", "ss", "shape", "r", "cat", "sl0", "sl1", "sbegin",
        "ssize", "stf", "mult", "t", "pads", "p", "pk", "up0", "up1", "to", "b", "cr", "f"]),
    "compute": _lowering_net([
        _input("x", [2, 3, 4]),
        ("Reduction", "mean", ["x"], ["mean"], "ReductionParam",
         {"operation": "Mean", "axes": [0, 2], "keepDims": True}),
        ("ELU", "elu", ["x"], ["elu"], "FloatValueParam", {"value": 1.0}),
        ("Selu", "selu", ["elu"], ["selu"], "SeluParam", {"scale": 1.05, "alpha": 1.67}),
        ("Threshold", "th", ["selu"], ["th"], "FloatValueParam", {"value": 0.5}),
        ("TanH", "tanh", ["th"], ["tanh"], None, None),
        ("Shape", "sh", ["x"], ["sh"], None, None),
        ("Rank", "rk", ["x"], ["rk"], None, None),
        ("Size", "sz", ["x"], ["sz"], None, None),
        ("Const", "cond", [], ["cond"], "Blob",
         {"dims": [4], "dataType": "Int32", "int32s": [1, 0, 1, 0]}),
        ("Select", "sel", ["cond", "tanh", "x"], ["sel"], None, None),
        _input("image", [1, 3, 8, 8]),
        _input("feature", [1, 3, 2, 2]),
        ("PriorBox", "pb", ["feature", "image"], ["pb"], "PriorBoxParam",
         {"minSizes": [2.0], "maxSizes": [3.0], "aspectRatios": [2.0], "flip": True,
          "variances": [0.1, 0.1, 0.2, 0.2], "clip": True}),
    ], ["x", "mean", "elu", "selu", "th", "tanh", "sh", "rk", "sz", "cond", "sel", "image",
        "feature", "pb"]),
    "periphery": _lowering_net([
        _input("x", [1, 4, 4, 4]),
        _ints("axis", [1]),
        ("Reverse", "rev", ["x", "axis"], ["rev"], None, None),
        ("DepthToSpace", "d2s", ["rev"], ["d2s"], "BlockSizeParam", {"blockSize": 2}),
        _ints("block", [2, 2]), _ints("spads", [1, 1, 0, 0]),
        ("SpaceToBatchND", "s2b", ["d2s", "block", "spads"], ["s2b"], None, None),
        ("CosineSimilarity", "cos", ["x", "rev", "axis"], ["cos"], None, None),
        ("LRN", "lrn", ["x"], ["lrn"], "LRNParam",
         {"regionType": 0, "localSize": 3, "alpha": 1.0, "beta": 0.75}),
        ("Normalize", "norm", ["lrn"], ["norm"], "NormalizeParam",
         {"eps": 1e-6, "scale": [1, 2, 3, 4]}),
        _ints("lengths", [3]),
        ("ReverseSequence", "rs", ["norm", "lengths"], ["rs"], "ReverseSequenceParam",
         {"batchDim": 0, "seqDim": 1}),
        ("Dilation2D", "dil", ["rs"], ["dil"], "Convolution2D",
         {"common": {"kernelX": 2, "kernelY": 2, "outputCount": 4}, "weight": list(range(16))}),
    ], ["x", "axis", "rev", "d2s", "block", "spads", "s2b", "cos", "lrn", "norm", "lengths", "rs",
        "dil"]),
}


def _flatc_models(flatc, models):
    schema = ROOT / "tarn" / "schema"
    with tempfile.TemporaryDirectory() as tmp:
        for name, model in models.items():
            source = pathlib.Path(tmp) / f"{name}.json"
            source.write_text(json.dumps(model))
            subprocess.run([flatc, "-b", "--no-warnings", "-I", str(schema), "-o", tmp,
                            str(schema / "tarn.fbs"), str(source)], check=True)
            yield name, (pathlib.Path(tmp) / f"{name}.bin").read_bytes()


def tarn_lowering_corpus(flatc):
    if flatc is None:
        return
    yield from _flatc_models(flatc, TARN_LOWERING_MODELS)
    # The transformer-shaped break model, small.
    yield "transformer", tarn_model.model_bytes(tarn_model.transformer_model(4, 8, 3, 1), flatc)


def tarn_model_corpus(flatc):
    if flatc is None:
        return
    schema = ROOT / "tarn" / "schema"
    with tempfile.TemporaryDirectory() as tmp:
        for name, model in TARN_MODELS.items():
            source = pathlib.Path(tmp) / f"{name}.json"
            source.write_text(json.dumps(model))
            subprocess.run([flatc, "-b", "--no-warnings", "-I", str(schema), "-o", tmp,
                            str(schema / "tarn.fbs"), str(source)], check=True)
            yield name, (pathlib.Path(tmp) / f"{name}.bin").read_bytes()


def _bits(values, width):
    """Values of `width` bits each, most significant bit first, without padding between them."""
    out, used = bytearray(), 0
    for value in values:
        for b in range(width - 1, -1, -1):
            if used % 8 == 0:
                out.append(0)
            if (value >> b) & 1:
                out[-1] |= 0x80 >> (used % 8)
            used += 1
    return bytes(out)


def _code_width(table_size):
    width = 1
    while (1 << width) < table_size:
        width += 1
    return width


def conv_weights_corpus():
    """Codebook, float16 and raw payloads behind the three bytes of kind, flags and scales."""
    def dense(shape, table, codes):
        head = bytes([len(shape)]) + b"".join(struct.pack("<H", e) for e in shape)
        body = bytes([len(table) % 256]) + bytes(v & 0xff for v in table)
        return head + body + _bits(codes, _code_width(len(table)))

    def sparse(shape, steps, step_width, table, codes):
        head = bytes([len(shape)]) + b"".join(struct.pack("<H", e) for e in shape)
        head += struct.pack("<I", len(steps)) + bytes([step_width]) + _bits(steps, step_width)
        body = bytes([len(table) % 256]) + bytes(v & 0xff for v in table)
        return head + body + _bits(codes, _code_width(len(table)))

    yield "dense", bytes([0, 0, 2]) + dense([2, 3], [4, -1, 9], [0, 1, 2, 2, 1, 0])
    yield "dense_kept", bytes([0, 1, 2]) + dense([4], [5, -3, 5, 7], [0, 1, 2, 3])
    yield "sparse", bytes([1, 2, 4]) + sparse([2, 3], [0, 2, 3], 2, [4, -1, 9], [2, 1, 0])
    yield "float16", bytes([2, 0, 0]) + struct.pack("<4e", 1.0, -0.0, 65504.0, 0.5)
    yield "raw", bytes([3, 2, 4]) + bytes([246, 20, 5, 255])


def _mecab_seed(system, unknown, matrix, dicrc, chars, pad_char_map):
    parts = b"".join(struct.pack("<I", len(part)) + part for part in (system, unknown, matrix, dicrc))
    return bytes([int(pad_char_map)]) + parts + chars


def mecab_dictionary_corpus():
    """The fixture's folder (tests/fixtures/mecab_dictionary.py) packed as the target reads it:
    whole, with its character map cut after the ASCII units (the target pads the rest with zero
    entries), and with a wider matrix and a few words more."""
    md = mecab_dictionary
    system = md.dictionary_bytes(md.system_entries(), md.SYS_DIC)
    unknown = md.dictionary_bytes(md.unknown_entries(), md.UNK_DIC)
    dicrc = md.japanese.DICRC.encode("utf-8")
    chars = md.char_property_bytes()
    ascii_head = chars[:4 + 32 * len(md.CATEGORIES) + 4 * 0x80]
    yield "whole", _mecab_seed(system, unknown, md.matrix_bytes(), dicrc, chars, False)
    yield "ascii-map", _mecab_seed(system, unknown, md.matrix_bytes(), dicrc, ascii_head, True)
    yield "wide-matrix", _mecab_seed(system, unknown, md.matrix_bytes(md.CONTEXTS, 9), dicrc,
                                     ascii_head, True)
    more = dict(md.system_entries())
    more["今日は"] = [(md.NOUN, md.PARTICLE, 100, "連語,*")]
    more["ABC"] = [(md.NOUN, md.NOUN, 10, "名詞,固有名詞")]
    more["天気"] = more["天気"] + [(1, 1, 9, "")]
    yield "more-words", _mecab_seed(md.dictionary_bytes(list(more.items()), md.SYS_DIC), unknown,
                                    md.matrix_bytes(), dicrc, ascii_head, True)
    yield "user-dictionary", _mecab_seed(system, unknown, md.matrix_bytes(),
                                         dicrc + b"userdic = user.dic\n", ascii_head, True)
    saved = b"\xef\xbb\xbf\r\n" + dicrc.replace(b"\n", b"\r\n \r\n")
    yield "dicrc-as-editors-save-it", _mecab_seed(system, unknown, md.matrix_bytes(), saved,
                                                  ascii_head, True)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--tools-dir", type=pathlib.Path,
                        help="the built tools/ folder, for the word segmenter's seeds")
    parser.add_argument("--flatc", help="the FlatBuffers compiler, for the model seeds")
    args = parser.parse_args(argv)
    resources = args.out_dir / "resources"
    shutil.rmtree(resources, ignore_errors=True)
    if args.tools_dir is not None:
        # The fixture writers find the segmenter's builders through the build folder, which is
        # not the ordinary one in a fuzz build.
        os.environ["KELPIE_BUILD_DIR"] = str(args.tools_dir.resolve().parent)
    general_resources.main(["--out-dir", str(resources)])
    if args.tools_dir is not None:
        # The segmenter directories that ws_text loads.
        for source in ("dict", "crf"):
            ws_dir.write_ws_directory(args.out_dir / "ws_dirs" / source, source, args.tools_dir)
    corpora = {
        "request": request_corpus(),
        "reading_form": reading_form_corpus(),
        "references": references_corpus(),
        "language_data": language_data_corpus(resources),
        "tn_rules": tn_rules_corpus(),
        "required_bytes": required_bytes_corpus(),
        "tokenizer_config": tokenizer_config_corpus(),
        "rank_file": rank_file_corpus(),
        "voice_map": voice_map_corpus(),
        "compact_trie": compact_trie_corpus(),
        "vyr_net": vyr_net_corpus(),
        "rule_set": rule_set_corpus(),
        "pos_model": pos_model_corpus(),
        "tarn_model": tarn_model_corpus(args.flatc),
        "tarn_interpreter": tarn_model_corpus(args.flatc),
        "tarn_lowering": tarn_lowering_corpus(args.flatc),
        "tarn_module": tarn_model_corpus(args.flatc),
        "tarn_graph": tarn_model_corpus(args.flatc),
        "embedding_block": embedding_block_corpus(),
        "model_verifier": model_verifier_corpus(),
        "conv_weights": conv_weights_corpus(),
        "embedding_text": embedding_text_corpus(),
        "ws_user_list": ws_user_list_corpus(),
        "ws_table": ws_table_corpus(),
        "mecab_dictionary": mecab_dictionary_corpus(),
        "markup_text": markup_text_corpus(),
        "digits_read": digits_read_corpus(),
        "letters_read": letters_read_corpus(),
        "long_text_cut": long_text_cut_corpus(),
        "festival_ngram": festival_ngram_corpus(),
        "festival_lexicon": festival_lexicon_corpus(),
        "festival_expression_end": festival_expression_end_corpus(),
        "ws_text": ws_text_corpus(),
        "hanzi_text": hanzi_text_corpus(),
    }
    corpora.update(ws_corpora(args.tools_dir))
    for target, seeds in corpora.items():
        folder = args.out_dir / "corpus" / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds:
            if len(data) <= SEED_LIMITS.get(target, MAX_SEED_BYTES):
                (folder / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
