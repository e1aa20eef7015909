"""Every integer up to 10^16 is read as the amount written: the numerals that the Japanese road's
words and the Chinese roads' normalised text hold for it, read back by a reader of numerals of
its own, give the number again; and a Chinese reading says 零 where a native says it."""
import random

import pytest

from conftest import SANITIZED

DIGITS = {"零": 0, "〇": 0, "一": 1, "二": 2, "两": 2, "兩": 2, "三": 3, "四": 4, "五": 5, "六": 6,
          "七": 7, "八": 8, "九": 9}
SMALL_UNITS = {"十": 1, "百": 2, "千": 3}
# Longest first: 万亿 (萬億 as Cantonese writes it) is one unit, not 万 and then 亿.
LARGE_UNITS = [("亿亿", 16), ("億億", 16), ("万亿", 12), ("萬億", 12), ("京", 16), ("兆", 12),
               ("亿", 8), ("億", 8), ("万", 4), ("萬", 4)]


def numeral_value(text):
    """The value of the numerals `text`, with the 零 it says; ValueError for any text that is no
    well-formed numeral: units out of order, a digit without its unit, another character."""
    total, section, digit = 0, 0, None
    last_large, last_small = 17, 4
    zeros = 0
    i = 0
    while i < len(text):
        large = next(((word, power) for word, power in LARGE_UNITS if text.startswith(word, i)),
                     None)
        if large is not None:
            word, power = large
            if digit is not None:
                section, digit = section + digit, None
            if section == 0 or power >= last_large:
                raise ValueError(f"{text}: {word} out of place")
            total += section * 10 ** power
            section, last_large, last_small = 0, power, 4
            i += len(word)
            continue
        c = text[i]
        i += 1
        if c in SMALL_UNITS:
            power = SMALL_UNITS[c]
            if power >= last_small:
                raise ValueError(f"{text}: {c} out of place")
            section += (1 if digit is None else digit) * 10 ** power
            digit, last_small = None, power
        elif c in DIGITS:
            if digit is not None:
                raise ValueError(f"{text}: two digits in a row")
            if DIGITS[c] == 0:
                zeros += 1
            else:
                digit = DIGITS[c]
        else:
            raise ValueError(f"{text}: {c!r} is no numeral")
    if digit is not None:
        section += digit
    return total + section, zeros


def zeros_said(number):
    """How often a native says 零 in `number`: once for each run of empty places between two
    digits read, except a run that is only the end of a group of four and stops at the next
    group's thousands (10001000 一千万一千); a whole empty group is said (一千亿零一千)."""
    if number == 0:
        return 1
    places = [p for p, d in enumerate(reversed(str(number))) if d != "0"]
    said = 0
    for high, low in zip(reversed(places), reversed(places[:-1])):
        if high - low > 1 and not (high // 4 == low // 4 + 1 and low % 4 == 3):
            said += 1
    return said


def numbers():
    """Round numbers, numbers with runs of zeros of every length, and dense ones, up to 10^16."""
    rng = random.Random(111)
    chosen = {10 ** 16, 10 ** 16 - 1}
    for power in range(17):
        chosen.update({10 ** power, 10 ** power + 1, 2 * 10 ** power, 5 * 10 ** power + 3})
    for length in range(1, 18):
        for _ in range(6 if SANITIZED else 60):
            sparse = rng.random() < 0.7
            digits = [rng.randrange(1, 10)]
            for _ in range(length - 1):
                digits.append(0 if sparse and rng.random() < 0.7 else rng.randrange(10))
            value = int("".join(map(str, digits)))
            if value <= 10 ** 16:
                chosen.add(value)
    return sorted(chosen)


@pytest.fixture(scope="module")
def readers(demo_dir):
    import kelpie
    directory = demo_dir
    engines = {}

    def reader(alias):
        if alias not in engines:
            engine = kelpie.TtsFrontendEngine()
            assert engine.initialize(str(directory)) is True
            assert engine.set_lang_type(alias) is True
            engines[alias] = engine
        return engines[alias]
    return reader


def is_numeral(word):
    return word != "" and all(c in DIGITS or c in SMALL_UNITS or c in "万億兆京" for c in word)


# Before 円 and alone: Open JTalk reads a number by the words around it.
JAPANESE_FRAMES = ["{}円です。", "合計は{}。"]


@pytest.mark.parametrize("frame", JAPANESE_FRAMES)
def test_japanese_reads_every_integer_as_its_amount(readers, capture, frame):
    engine = readers("japanese")
    capture()
    wrong = []
    for number in numbers():
        words = [w.split("/")[0] for w in engine.get_qmx_extra_info(frame.format(number),
                                                                     "ws").split("##")]
        # The numerals are the run of words of numeral characters.
        first = next(i for i, word in enumerate(words) if is_numeral(word))
        numerals = ""
        for word in words[first:]:
            if not is_numeral(word):
                break
            numerals += word
        try:
            value, zeros = numeral_value(numerals)
        except ValueError as error:
            wrong.append((number, str(error)))
            continue
        if value != number or zeros != 0:
            wrong.append((number, numerals))
    assert wrong == []
    assert capture()[0] == ""


# A measure word and an amount's word: an amount, never a Hong Kong telephone number; a count
# before an amount's word that is no measure word (杯, 小时), which reads 2 as 两 too.
CHINESE_FRAMES = ["共{}人。", "有{}个。", "买了{}杯。", "走了{}小时。"]


@pytest.mark.parametrize("alias", ["zhcn", "cantonese", "hk", "sichuan", "shanghai"])
@pytest.mark.parametrize("frame", CHINESE_FRAMES)
def test_chinese_reads_every_integer_as_its_amount(readers, capture, alias, frame):
    engine = readers(alias)
    capture()
    lead, tail = frame.split("{}")
    wrong = []
    for number in numbers():
        text = engine.get_qmx_extra_info(frame.format(number), "input")
        assert text.startswith(lead) and text.endswith(tail), text
        numerals = text[len(lead):len(text) - len(tail)]
        try:
            value, zeros = numeral_value(numerals)
        except ValueError as error:
            wrong.append((number, str(error)))
            continue
        if value != number or zeros != zeros_said(number):
            wrong.append((number, numerals))
    assert wrong == []
    # A count of two is 两 before every one of these words.
    two = engine.get_qmx_extra_info(frame.format(2), "input")
    assert two == frame.format("两"), two
    assert capture()[0] == ""


# The Cantonese syllables of the numerals, tones included: a number read back from its syllables
# gives it again only where every syllable has its tone (十 is sap6, 九 gau2).
CANTONESE_NUMERALS = {"ling4": "零", "jat1": "一", "ji6": "二", "loeng5": "两", "saam1": "三",
                      "sei3": "四", "ng5": "五", "luk6": "六", "cat1": "七", "baat3": "八",
                      "gau2": "九", "sap6": "十", "baak3": "百", "cin1": "千", "maan6": "万"}
NUMERAL_CHARACTERS = set("零〇一二兩两三四五六七八九十百千萬万廿卅")


def cantonese_numbers():
    """Every number to 99 and each hundred's numbers ending in 9 (where 十九 reads), round
    numbers, and a random draw, up to 10^4."""
    rng = random.Random(190)
    chosen = set(range(100)) | {10 ** 4, 9999, 1019, 2099}
    chosen |= {h * 100 + t * 10 + 9 for h in range(0, 100, 7) for t in range(1, 10)}
    chosen |= {rng.randrange(10 ** 4) for _ in range(30 if SANITIZED else 300)}
    return sorted(chosen)


@pytest.fixture(scope="module")
def cantonese_reader(tmp_path_factory):
    """An engine on a build from the Cantonese word lists that keeps their numerals: the words of
    the sources made of numeral characters only (十九, 二十九, 九十九 ...)."""
    import pathlib
    import kelpie
    import make_cantonese_resources as builder
    from conftest import BUILD_DIR
    if not all(path.exists() for path in builder.source_paths()):
        pytest.skip("the Cantonese sources are not installed (scripts/install-deps installs "
                    "rime-data-jyut6ping3)")
    numerals = set()
    for name in (builder.WORDS, builder.PHRASES):
        numerals |= {row[0] for row in builder.read_rows(builder.RIME_DIR / name) if row}
    numerals |= set(builder.read_frequencies(builder.RIME_DIR / builder.ESSAY))
    numerals = {word for word in numerals if set(word) <= NUMERAL_CHARACTERS}
    out = tmp_path_factory.mktemp("cantonese_numerals")
    tools = pathlib.Path(BUILD_DIR) / "tools"
    builder.build(out / "build", tools, numerals)
    directory = builder.write_resource_directory(out / "resources", out / "build", tools)
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(directory)) is True
    return engine


@pytest.mark.parametrize("alias", ["cantonese", "cantonese_neural", "hk"])
def test_cantonese_reads_every_number_with_its_tones(cantonese_reader, capture, alias):
    engine = cantonese_reader
    assert engine.set_lang_type(alias) is True
    capture()
    wrong = []
    for number in cantonese_numbers():
        syllables = engine.get_qmx_extra_info(f"共{number}人。", "finalpron").split()[1:-1]
        try:
            value, _ = numeral_value("".join(CANTONESE_NUMERALS[s] for s in syllables))
        except (KeyError, ValueError):
            wrong.append((number, " ".join(syllables)))
            continue
        if value != number:
            wrong.append((number, " ".join(syllables)))
    assert wrong == []
    capture()


@pytest.mark.python_only
@pytest.mark.parametrize("number, reading, zeros", [
    (100000001000, "一千亿零一千", 1), (10001000, "一千万一千", 0), (1010, "一千零一十", 1),
    (100010001, "一亿零一万零一", 2), (20000, "两万", 0), (123, "一百二十三", 0),
])
def test_the_reader_of_numerals(number, reading, zeros):
    assert numeral_value(reading) == (number, zeros)
    assert zeros_said(number) == zeros
