"""Writes japanese.tnrules."""
from .han import RANGE, RANGE_MARKS, Section, source

FILE = "japanese.tnrules"

HEADER = """\
# Japanese text normalisation. Numbers stay digits: Open JTalk, after MeCab, reads a number together
# with the counter after it (3月 さんがつ, 3日 みっか, 1人 ひとり, 6本 ろっぽん), its grouping
# commas and its decimal point. Only the signs that Open JTalk has no reading for beside a number
# are written here as the words it reads: times, scores, ranges, a minus and degrees.
[Tn]
DebugLevel = 0"""

# The words that the rules write, as Open JTalk reads them.
HOUR, MINUTE, SECOND = "時", "分", "秒"
SCORE = "対"
RANGE_WORD = "から"
MINUS = "マイナス"
DEGREE = "度"

# A time of day: hours, then minutes or seconds, each without its leading zero.
HOURS = "0?([0-9]|1[0-9]|2[0-4])"
SIXTY = "(?=[0-5][0-9])0?([0-9]|[1-5][0-9])"
# A counter of one or two kana or kanji (3日, 9時半): a character of three bytes from U+3040.
COUNTER = "((?:\\xE3[\\x81-\\xBF][\\x80-\\xBF]|[\\xE4-\\xE9][\\x80-\\xBF][\\x80-\\xBF]){1,2})"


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
Ranges: a range mark (set:rangemark) before a number, after a number, a time, a degree, a
percentage or a counter of one or two kana or kanji (3日〜5日, 9時半〜10時, 9時—17時); a hyphen
between two numbers, or two times, only where no other hyphen or leading zero makes a telephone
number or a date""")
    r.add(10, f"(?:(?<=%|℃|°)|(?<=[0-9])(?!-)){RANGE}(?=-?[0-9])", RANGE_WORD)
    r.add(13, f"(?<=[0-9]){COUNTER}{RANGE}(?=-?[0-9])", f"$1+{RANGE_WORD}")
    r.add(11, "(?<![0-9-])([1-9][0-9]*)-([1-9][0-9]*)(?![0-9]|-[0-9])", f"$1+{RANGE_WORD}+$2")
    r.add(12, "(?<=:[0-9]{2})-(?=[0-9]{1,2}:[0-9]{2})", RANGE_WORD)
    r.comment("A minus before a number (a hyphen after a counter or a sign is a range mark, above)")
    r.add(20, "(?<![0-9A-Za-z])(?:-|−)(?=[0-9])", MINUS)
    r.comment("Degrees after a number: of temperature and of angles alike")
    r.add(30, "(?<=[0-9])(?:℃|°C|°)", DEGREE)
    return r


def text():
    sets = Section("set")
    sets.comment("""\
The marks that join the two bounds of a range: hyphen, tilde, wave dash and em dash (the
full-width tilde, the en dash and the full-width hyphen come to the rules as a tilde and hyphens:
the character pass makes them ASCII)""")
    sets.names(["rangemark"])
    return source(HEADER, [sets, general()], [("set", "rangemark", RANGE_MARKS)])
