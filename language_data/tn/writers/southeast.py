"""Pieces that the Vietnamese, Thai, Indonesian, Malay and Filipino writers share: how fractions,
Roman numerals, ISO dates, durations and money in any currency are written. Each writer brings its
own words; these are facts of the writing."""
from . import BLANKS, BO, before, code_trie, count_groups, currencies, renumber, trie_pattern

# The vulgar fraction characters that the converters' fraction reader knows.
VULGAR = ["½", "⅓", "⅔", "¼", "¾", "⅕", "⅖", "⅗", "⅘", "⅙", "⅚", "⅐", "⅛", "⅜", "⅝", "⅞", "⅑",
          "⅒"]
VULGAR_PATTERN = "(?:" + "|".join(VULGAR) + ")"
# The same, in two sets of one lead byte each (½ ¼ ¾ of Latin-1, the others of the number forms),
# so that a rule for each is looked for only where its lead byte stands.
VULGAR_LATIN1 = "(?:" + "|".join(v for v in VULGAR if ord(v) < 0x100) + ")"
VULGAR_FORMS = "(?:" + "|".join(v for v in VULGAR if ord(v) >= 0x100) + ")"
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
# The same written as the characters themselves, which a search finds by their bytes.
ROMAN_CHARACTER_RUN = "(?:" + "|".join(chr(c) for c in range(0x2160, 0x2180)) + ")+"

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


def proper_fractions(thousands=None):
    """The fractions below one of denominators up to twelve (3/4), which no day and month are
    written as in a text that has a fraction there, and any over a denominator no month has: one
    of a thousand and more written with its groups (1/100.000, with `thousands` the pattern of the
    mark between them) or as a one and its zeros (1/1000), else of up to three digits."""
    small = [f"{n}/{d}" for d in range(2, 13) for n in range(1, d)]
    return f"(?:{trie_pattern(small)}|[0-9]{{1,3}}/{big_denominator(thousands)})"


def big_denominator(thousands=None):
    """The denominators over twelve, those of thousands first, so that no shorter one is taken
    before its groups (see proper_fractions)."""
    grouped = f"[1-9][0-9]{{0,2}}(?:{thousands}[0-9]{{3}})+|" if thousands else ""
    return f"(?:{grouped}10{{3,6}}(?![0-9])|1[3-9]|[2-9][0-9]|[1-9][0-9]{{2}})"


def currency_map(words, signs=None):
    """Map entries of every writing (sign or code) of the currencies that `words` names (code:
    words), each writing read as its currency's words; `signs` gives the words of writings that
    the language reads otherwise (the dollar sign as plain dollars)."""
    signs = signs or {}
    entries = []
    for writing, code in currencies.writings(words):
        entries.append((writing, signs.get(writing, words[code])))
    return entries


def currency_pattern(entries, without=()):
    """An alternation of the writings of `entries` as a trie, each code a word of its own (see
    code_trie; `without` the scripts whose letters may stand against a code)."""
    return code_trie([w for w, _ in entries], without)


def currency_ahead(entries):
    """The writings of `entries` as a plain trie, for the look ahead of a rule's prefix: a place
    where none begins is passed over, and the branches (with currency_pattern) look at the letters
    around a code; the letters are not looked at where no writing follows."""
    return trie_pattern([w for w, _ in entries])


def small_code_guard(entries):
    """A look at the next few bytes, before a rule that reads amounts whose only matches that begin
    with a small letter are an amount after the code of `entries`' currency in small letters (usd
    20): at such a letter the code's other letters follow, then a blank or none, a minus or none
    and a digit. At every other small letter, most of a Latin text's bytes, the rule gives up
    there, before its lookahead has tried each currency's writing; at any other byte it goes on
    as before."""
    small = sorted({w for w, _ in entries if "a" <= w[0] <= "z"})
    if not small:
        return ""
    if not all(w.isascii() and w.isalpha() and w.islower() for w in small):
        raise ValueError(f"writings of currencies in small letters other than codes: {small}")
    shortest, longest = min(map(len, small)) - 1, max(map(len, small)) - 1
    letters = (f"[a-z]{{{shortest}}}" if shortest == longest else
               f"[a-z]{{{shortest},{longest}}}")
    # (first one look at the byte after them: a digit, or the first byte of a blank or a minus)
    lead = sorted({w.encode("utf-8")[0] for w in BLANKS + ["-", "−"]})
    after = "[0-9" + "".join(f"\\x{b:02X}" for b in lead) + "]"
    return f"(?![a-z](?!{letters}(?={after}){BO}(?:-|−)?[0-9]))"


def last_bytes(words):
    """A class of the last bytes of `words` (in UTF-8), for a look one byte back before the
    words themselves are looked for."""
    found = sorted({w.encode("utf-8")[-1] for w in words})
    return "[" + "".join(chr(b) if chr(b).isalnum() and b < 0x80 else f"\\x{b:02X}"
                         for b in found) + "]"


def before_quick(words):
    """before(words), looked for only where the byte before the blank ends one of them: a number
    after any other word is passed over after a look at one byte."""
    return f"(?<={last_bytes(words)} )" + before(words)


def factored(head, head_terms, tails, last_terms=()):
    """One branch for several that begin with the same `head` (an amount, read once): the head,
    then the first of `tails` that follows it, each a (pattern, terms) whose groups are numbered
    from 1 after the head's; `last_terms`, of the head's groups, follow the tail's. Branches `head + tail` tried in order find the same, where no tail
    can begin with a byte that the head may take (a digit, a point or a comma after an amount):
    then the head has one length that any tail can follow."""
    offset = count_groups(head)
    patterns, terms = [], list(head_terms)
    for pattern, tail_terms in tails:
        patterns.append(pattern)
        terms += renumber(tail_terms, offset)
        offset += count_groups(pattern)
    if not last_terms:
        return head + "(?:" + "|".join(patterns) + ")", terms
    # The terms of a match end at the first that names a group after the last that took part: an
    # empty group at the end takes part in every match, so that `last_terms` are reached.
    return head + "(?:" + "|".join(patterns) + ")()", terms + list(last_terms)


# Roman numerals by their first letter: those that begin with X or V, and those that begin with I,
# each set searched for by its first letters alone. A numeral that begins with L, C, D or M is left
# as written: such a letter alone is far more often a letter (nhóm C, phụ lục D, Kelas C).
ROMAN_XV = "[XV][IVXLCDM]*"
ROMAN_I = "I[IVXLCDM]*"
REGNAL_XV = "(?:X{1,3}(?:IX|IV|VI{0,3}|I{1,3})|XX{1,2}|VI{1,3})"
REGNAL_I = "(?:IX|IV|II{1,2})"
# After a ruler's name a numeral of one letter is one too (Charles V, Pius X).
NAMED_XV = "(?:" + REGNAL_XV[3:-1] + "|X|V)"
NAMED_I = "(?:" + REGNAL_I[3:-1] + "|I)"
ROMAN_SETS = [(ROMAN_XV, REGNAL_XV, NAMED_XV), (ROMAN_I, REGNAL_I, NAMED_I)]

# Names that rulers and popes bear, before their number read as an ordinal (Louis XIV, Elizabeth
# II); a language adds its own spellings. After any other word the number is read as a number
# (Apple II, giai đoạn II).
REGNAL_NAMES = ["Louis", "Henry", "Henri", "Charles", "George", "Edward", "William", "Elizabeth",
                "Mary", "James", "Richard", "John", "Paul", "Pius", "Leo", "Benedict", "Gregory",
                "Innocent", "Clement", "Alexander", "Nicholas", "Peter", "Ivan", "Frederick",
                "Friedrich", "Wilhelm", "Ludwig", "Philip", "Philippe", "Felipe", "Carlos",
                "Alfonso", "Fernando", "Ferdinand", "Isabel", "Isabella", "Napoleon", "Napoléon",
                "Rama", "Gustav", "Karl", "Franz", "Joseph", "Otto", "Rudolf", "Leopold",
                "Umberto", "Pedro", "Manuel", "Constantine", "Ramesses", "Ptolemy", "Mehmed",
                "Harald", "Olav", "Haakon", "Christian", "Frederik", "Willem", "Juan Carlos",
                "John Paul", "Victor Emmanuel", "Francis"]


def signs_between_numbers(signs, terms):
    """One rule of each sign between numbers (7 × 6 = 42), written as itself: a text without the
    sign is not searched for it, and one with it only where the sign stands. × and ÷ share their
    first byte with à to ÿ, which Vietnamese writes in most words: those two are searched for from
    the digit before them, the match starting at the sign."""
    return [(f"[0-9] ?\\K({sign})(?= ?[0-9])" if sign in ("×", "÷") else
             f"(?<=[0-9]|[0-9] )({sign})(?= ?[0-9])", terms) for sign in signs]


def after_name(names):
    """A lookbehind: one of `names`, no letter before it, and a blank (Louis XIV after any
    punctuation or blank)."""
    return (f"(?<={last_bytes(names)} )(?<=" +
            "|".join(f"(?<![A-Za-z\\x80-\\xBF]){n} " for n in names) + ")")


# The decimal digits of the scripts that texts on these roads may hold besides their own: Thai,
# Arabic-Indic and Extended Arabic-Indic, written as the characters themselves.
THAI_DIGITS = [chr(0x0E50 + d) for d in range(10)]
ARABIC_DIGITS = [chr(0x0660 + d) for d in range(10)] + [chr(0x06F0 + d) for d in range(10)]


def digit_run(digits):
    """A run of the digits `digits` (characters): a text without their lead bytes is passed over."""
    return "(?:" + "|".join(digits) + ")+"


def with_commas(words):
    """`words`, and each with a comma after it (Senin, 17/8)."""
    return words + [w + "," for w in words]
