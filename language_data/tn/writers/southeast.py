"""Pieces that the Vietnamese, Thai, Indonesian, Malay and Filipino writers share: how fractions,
Roman numerals, ISO dates, durations and money in any currency are written. Each writer brings its
own words; these are facts of the writing."""
from . import currencies, trie_pattern

# The vulgar fraction characters that the converters' fraction reader knows.
VULGAR = ["½", "⅓", "⅔", "¼", "¾", "⅕", "⅖", "⅗", "⅘", "⅙", "⅚", "⅐", "⅛", "⅜", "⅝", "⅞", "⅑",
          "⅒"]
VULGAR_PATTERN = "(?:" + "|".join(VULGAR) + ")"
# A fraction written with a slash or the fraction slash U+2044, digits on both sides.
SLASH = "(?:/|⁄)"
# A mixed number's fraction: a proper fraction of the denominators that recipes and measures write.
PROPER = "(?:1" + SLASH + "2|[12]" + SLASH + "3|[13]" + SLASH + "4|[1-4]" + SLASH + "5|[1-7]" + \
    SLASH + "8|(?:[1-9]|1[0-5])" + SLASH + "16)"

# A Roman numeral of the letters a text writes for a chapter, a century or a ruler; the converter's
# reader refuses what is no standard numeral ("IIX"), which then stays as written.
ROMAN = "[IVXLCDM]+"
# The numerals that follow a ruler's name: two letters or more of I, V and X alone, so that a word
# such as "CD" or "MIX" is never one.
REGNAL = "(?:X{1,3}(?:IX|IV|VI{0,3}|I{1,3})|XX{1,2}|IX|IV|VI{1,3}|II{1,2})"
# The Roman numeral characters, U+2160 to U+217F.
ROMAN_CHARACTERS = "(?:\\xE2\\x85[\\xA0-\\xBF])+"

DAY = "(3[01]|[12][0-9]|0?[1-9])"
MONTH = "(1[0-2]|0?[1-9])"
# A date in ISO's order: year, month, day, each part its digits.
ISO_DATE = "([0-9]{4})-(1[0-2]|0[1-9])-(3[01]|[12][0-9]|0[1-9])(?![0-9])"
# A date with points between day, month and a year of four digits.
DOTTED_DATE = DAY + "\\.(1[0-2]|0?[1-9])\\.([0-9]{4})(?![0-9]|[.,][0-9])"
# A duration or a time with seconds: hours, minutes, seconds.
DURATION = "([0-9]{1,2}):(?:00|([0-5][0-9])):(?:00|([0-5][0-9]))(?![0-9:])"
# A time zone's offset after its name.
TIME_ZONE = "(GMT|UTC)(\\+|−|-)(1[0-4]|0?[0-9])(?::?(?:00|([0-5][0-9])))?(?![0-9])"


def proper_fractions():
    """The fractions below one of denominators up to twelve (3/4), which no day and month are
    written as in a text that has a fraction there, and any over a denominator no month has."""
    small = [f"{n}/{d}" for d in range(2, 13) for n in range(1, d)]
    return f"(?:{trie_pattern(small)}|[0-9]{{1,3}}/(?:1[3-9]|[2-9][0-9]|[1-9][0-9]{{2}}))"


def currency_map(words, signs=None):
    """Map entries of every writing (sign or code) of the currencies that `words` names (code:
    words), each writing read as its currency's words; `signs` gives the words of writings that
    the language reads otherwise (the dollar sign as plain dollars)."""
    signs = signs or {}
    entries = []
    for writing, code in currencies.writings(words):
        entries.append((writing, signs.get(writing, words[code])))
    return entries


def currency_pattern(entries):
    """An alternation of the writings of `entries` as a trie."""
    return trie_pattern([w for w, _ in entries])
