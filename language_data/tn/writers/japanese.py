"""Writes japanese.tnrules."""
import re

from . import addresses, currencies, merge, trie_pattern
from .han import RANGE, RANGE_MARKS, Section, source

FILE = "japanese.tnrules"

HEADER = """\
# Japanese text normalisation. Numbers stay digits: Open JTalk, after MeCab, reads a number together
# with the counter after it (3月 さんがつ, 3日 みっか, 1人 ひとり, 6本 ろっぽん), its grouping
# commas and its decimal point. Only the signs that Open JTalk has no reading for beside a number
# are written here as the words it reads: times, scores, ranges, a minus and degrees, dates and
# fractions written with signs, weekdays in a range, money written with a currency's sign and the
# units it reads as letters or leaves out (250g, 65.5㎡).
[Tn]
DebugLevel = 0"""

# The words that the rules write, as Open JTalk reads them.
HOUR, MINUTE, SECOND = "時", "分", "秒"
SCORE = "対"
RANGE_WORD = "から"
MINUS = "マイナス"
ROOT = "ルート"
# How the first bound of a range of dates ends before its range mark (3/1-3/5, 1日〜3/5, (月)〜3/5)
# (the rules read bytes: an alternation, never a class of characters beyond ASCII).
RANGE_BOUND_ENDS = ["[0-9]", "日", "\\)", "）"]
DEGREE = "度"
YEAR, MONTH, DAY = "年", "月", "日"
# The fraction's "over" (3ぶんの2): written in kana, as 分 would be read as minutes.
OVER = "ぶんの"
WEEKDAY = "曜日"

# The word of each currency read (by its code in currencies.py), after the amount that its sign
# or code was written before ($40 40ドル, EUR 15 15ユーロ); a magnitude after the amount stays
# before the word ($1.5万 1.5万ドル), k read as 千.
CURRENCY_WORDS = {"USD": "ドル", "EUR": "ユーロ", "GBP": "ポンド", "JPY": "円", "HKD": "香港ドル",
                  "CNY": "元"}
# Writings of the shared table that Japanese writes after a number, never before one.
WORDS_AFTER = ["円", "元"]
# Signs Japanese writes besides those of the shared table: the full-width yen sign.
OWN_SIGNS = [("￥", "JPY")]
SCALES = [("万", "万"), ("億", "億"), ("兆", "兆"), ("千", "千"), ("k", "千"), ("K", "千")]
# Units after a number that Open JTalk reads as letters (250g ジー, 2L エル, 100Wh) or leaves out
# (65.5㎡), as the words it reads; the others it reads as units already (kg, km, cm, ml, kWh).
UNITS = [("mAh", "ミリアンペアアワー"), ("Wh", "ワットアワー"), ("m²", "平方メートル"),
         ("㎡", "平方メートル"), ("㎏", "キログラム"), ("㎞", "キロメートル"), ("㎝", "センチメートル"),
         ("㎜", "ミリメートル"), ("g", "グラム"), ("L", "リットル"), ("t", "トン")]
# What follows such a letter where it is a size, not a unit (3Lサイズ).
NOT_UNIT_AFTER = ["サイズ"]

# The weekdays' characters (the rules read bytes: an alternation, never a class).
WEEKDAYS = "月|火|水|木|金|土|日"

# What follows a score written with a hyphen (3-1で勝った, 2-2の引き分け): a word of its result.
SCORE_WORDS = ["で勝", "で負", "で敗", "で引き分", "で逆転", "で完封", "で快勝", "で圧勝", "で惜敗",
               "で大勝", "で辛勝", "で下", "で破", "の勝利", "の勝ち", "の負け", "の引き分け",
               "の逆転", "の完封", "の快勝", "の圧勝", "の惜敗", "の大勝", "の辛勝"]
# What follows a month and a day written with a slash (1/9に会う, 3/15(金)), where a fraction
# would not stand: a particle of time (but に before a change, 1/3に減った), a weekday, a range.
DATE_WORDS = ["から", "まで", "より", "頃", "ごろ", "付", "(", "（", "の予定", "の朝", "の夜",
              "の午前", "の午後", "の夕方", "の週"]
CHANGE_WORDS = ["減", "増", "な", "縮", "拡", "上", "下", "達", "相当"]
# What follows a fraction, where a date would not stand (1/20の確率, 1/12以下).
FRACTION_WORDS = ["の確率", "の割合", "以上", "以下", "未満", "程度", "ほど", "くらい", "ぐらい", "強",
                  "弱", "を占め"]

# A time of day: hours, then minutes or seconds, each without its leading zero.
HOURS = "0?([0-9]|1[0-9]|2[0-4])"
SIXTY = "(?=[0-5][0-9])0?([0-9]|[1-5][0-9])"
# A month and a day, each without its leading zero.
MONTH_NUMBER = "0?(1[0-2]|[1-9])"
DAY_NUMBER = "0?(3[01]|[12][0-9]|[1-9])"
# A counter of one or two kana or kanji (3日, 9時半): a character of three bytes from U+3040.
COUNTER = "((?:\\xE3[\\x81-\\xBF][\\x80-\\xBF]|[\\xE4-\\xE9][\\x80-\\xBF][\\x80-\\xBF]){1,2})"


def no_common_fraction():
    """A lookahead that holds before a month and a day written with a slash that is no fraction
    of the usual kind, a smaller number over one to twelve: the day is not above the month (12/3,
    5/5) or above twelve (12/25, 3/15). 2/3, 1/9 and 5/12 are fractions unless words of a date
    follow them."""
    def up_to(last, first=1):
        return str(last) if last == first else f"[{first}-{last}]"
    months = []
    for month in range(1, 10):
        months.append(f"0?{month}/0?{up_to(month)}(?![0-9])")
    for month in range(10, 13):
        months.append(f"{month}/(?:1{up_to(month - 10, 0)}|0?[1-9])(?![0-9])")
    months.append("0?(?:1[0-2]|[1-9])/(?:1[3-9]|2[0-9]|3[01])(?![0-9])")
    return "(?=" + "|".join(months) + ")"


def money():
    """One rule of a branch for each currency: its signs and codes before an amount (a blank
    between them after a code), the word after it. The magnitude's group takes part, empty where
    there is none: the terms after a group that took no part at the end of a match would not be
    read."""
    amount = "([0-9]{1,3}(?:,[0-9]{3})+(?:\\.[0-9]+)?|[0-9]+(?:\\.[0-9]+)?)"
    branches = []
    for code, word in CURRENCY_WORDS.items():
        signs = [sign for sign, _ in currencies.writings([code]) if sign not in WORDS_AFTER]
        signs += [sign for sign, own in OWN_SIGNS if own == code]
        written = "(?:" + "|".join(re.escape(sign) + (" ?" if sign.isalpha() else "")
                                   for sign in signs) + ")"
        branches.append((written + amount + "(&&map:scale&&?)(?![A-Za-z])",
                         ["$1", "$2:map:scale", f"$1:{word}"]))
    return merge(branches, prefix="(?<![A-Za-z])")


def general():
    r = Section("general")
    r.comment("""\
Times of day: hours with 時 and minutes with 分, without their leading zero; a full hour is read
without its minutes. Two numbers about a colon that are no time are a score, read with 対.""")
    free = "(?<![0-9:])"
    end = "(?![0-9:])"
    r.add(1, f"{free}{HOURS}:00{end}", f"$1+{HOUR}")
    r.add(2, f"{free}{HOURS}:{SIXTY}{end}", f"$1+{HOUR}+$2+{MINUTE}")
    r.add(3, f"{free}{HOURS}:{SIXTY}:{SIXTY}{end}", f"$1+{HOUR}+$2+{MINUTE}+$3+{SECOND}")
    r.add(4, f"{free}([0-9]+):([0-9]+){end}", f"$1+{SCORE}+$2")
    r.comment("""\
Two numbers about a hyphen are a score, read with 対, where the second is 0 (3-0) or a word of
the result follows (2-1で勝った); else a range, below""")
    r.add(5, "(?<![0-9-])([1-9][0-9]*)-(0)(?![0-9]|[.-][0-9])", f"$1+{SCORE}+$2")
    r.add(6, f"(?<![0-9-])([0-9]+)-([0-9]+)(?={trie_pattern(SCORE_WORDS)})", f"$1+{SCORE}+$2")
    r.comment("""\
Ranges: a range mark (set:rangemark) before a number, after a number, a time, a degree, a
percentage or a counter of one or two kana or kanji (3日〜5日, 9時半〜10時, 9時—17時); a hyphen
between two numbers, or two times, only where no other hyphen or leading zero makes a telephone
number or a date""")
    r.add(10, f"(?:(?<=%|℃|°)|(?<=[0-9])(?!-)){RANGE}(?=-?[0-9])", RANGE_WORD)
    r.add(13, f"(?<=[0-9]){COUNTER}{RANGE}(?=-?[0-9])", f"$1+{RANGE_WORD}")
    r.add(11, "(?<![0-9-])([1-9][0-9]*)-([1-9][0-9]*)(?![0-9]|-[0-9])", f"$1+{RANGE_WORD}+$2")
    r.add(12, "(?<=:[0-9]{2})-(?=[0-9]{1,2}:[0-9]{2})", RANGE_WORD)
    r.comment("""\
A hyphen between two months and days written with a slash (3/1-3/5): the dates' range mark,
which the hyphen's rules above leave to a number or a counter""")
    after_day = "(?:(?<=/[0-9])|(?<=/[0-9]{2}))"
    r.add(15, f"{after_day}-(?={MONTH_NUMBER}/{DAY_NUMBER}(?![0-9/]|\\.[0-9]))", RANGE_WORD)
    r.comment("A range of weekdays in brackets: (火〜木) (かようびからもくようび)")
    day = f"({WEEKDAYS})(?:曜日?)?"
    r.add(14, f"(?<=\\(|（){day}{RANGE}{day}(?=\\)|）)",
          f"$1+{WEEKDAY}+{RANGE_WORD}+$3+{WEEKDAY}")
    r.comment("A minus before a number (a hyphen after a counter or a sign is a range mark, above)")
    r.add(20, "(?<![0-9A-Za-z])(?:-|−)(?=[0-9])", MINUS)
    r.comment("A root sign before a number: √2 ルート2")
    r.add(21, "√(?=[0-9])", ROOT)
    r.comment("Degrees after a number: of temperature and of angles alike")
    r.add(30, "(?<=[0-9])(?:℃|°C|°)", DEGREE)
    r.comment("Units after a number that Open JTalk reads as letters or leaves out: 250g 250グラム")
    r.add(31, f"(?<=[0-9])&&map:unit&&(?![A-Za-z]|{trie_pattern(NOT_UNIT_AFTER)})",
          "$1:map:unit")
    r.comment("""\
Dates written with signs: a year, a month and a day (2027-01-09, 2027/1/9, 2027.1.9); a month and
a day with a slash where a date's word follows, after a range mark, or where they make no fraction
of the usual kind (12/25, 11/3), unless a fraction's word follows. Any other two numbers about a
slash are a fraction (2/3 3ぶんの2).""")
    r.add(40, f"(?<![0-9/.-])([12][0-9]{{3}})([-/.]){MONTH_NUMBER}\\g{{2}}{DAY_NUMBER}"
          "(?![0-9]|[-/.][0-9])", f"$1+{YEAR}+$3+{MONTH}+$4+{DAY}")
    after_date = (f"(?={trie_pattern(DATE_WORDS)}|に(?!{trie_pattern(CHANGE_WORDS)})"
                  f"|(?:{WEEKDAYS})曜|{RANGE}[0-9])")
    slash_date = f"(?<![0-9/.]){MONTH_NUMBER}/{DAY_NUMBER}(?![0-9/]|\\.[0-9])"
    r.add(41, f"{slash_date}{after_date}", f"$1+{MONTH}+$2+{DAY}")
    # The range mark follows the range's first bound (3/1-3/5, 1日〜3/5, (月)〜3/5): a hyphen
    # before a number where none stands is its minus (-3/4 マイナス4ぶんの3).
    bound_then_mark = "|".join(f"{bound}{re.escape(mark)}" for bound in RANGE_BOUND_ENDS
                               for mark in RANGE_MARKS)
    r.add(42, f"(?<={bound_then_mark}){slash_date}", f"$1+{MONTH}+$2+{DAY}")
    fraction = "(?<![0-9/.])([0-9]+)/([0-9]+)(?![0-9/]|\\.[0-9])"
    r.add(39, f"{fraction}(?={trie_pattern(FRACTION_WORDS)})", f"$2+{OVER}+$1")
    r.add(43, f"{no_common_fraction()}{slash_date}", f"$1+{MONTH}+$2+{DAY}")
    r.add(44, fraction, f"$2+{OVER}+$1")
    r.comment("Money: the currency's word after the amount and its magnitude ($40 40ドル)")
    r.add(50, *money())
    return r


@addresses.adding("japanese")
def text():
    sets = Section("set")
    sets.comment("""\
The marks that join the two bounds of a range: hyphen, tilde, wave dash and em dash (the
full-width tilde, the en dash and the full-width hyphen come to the rules as a tilde and hyphens:
the character pass makes them ASCII)""")
    sets.names(["rangemark"])
    maps = Section("map")
    maps.comment("The magnitudes after an amount of money")
    maps.names(["scale"])
    maps.comment("Units after a number")
    maps.names(["unit"])
    return source(HEADER, [maps, sets, general()], [
        ("map", "scale", [f"{key}|||{word}" for key, word in SCALES]),
        ("map", "unit", [f"{key}|||{word}" for key, word in UNITS]),
        ("set", "rangemark", RANGE_MARKS)])
