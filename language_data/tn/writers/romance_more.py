"""The kinds of numbers that Spanish, Italian and Portuguese texts write beyond the plain ones, as
rules that each language's writer adds with its own words (a Words): money in any currency, before
or after the number, with cents and scale words; fractions and mixed numbers; Roman numerals after
a name or a noun that counts; clock times written with a point; durations; ordinals with the
Latin American marks; codes; signs between numbers; time zones; dates without a year; and the
abbreviations before a number or a name, read as words so that their dot ends no sentence."""
from dataclasses import dataclass, field

from . import B, BO, SENTENCE_START, before, count_groups, first_of_sentence, guarded, merge, renumber
from . import letter
from .currencies import CURRENCIES, trie_pattern

MILLIONS = ("(?:[0-9]{1,3}(?:\\.[0-9]{3})*\\.000\\.000|[0-9]{1,3}(?:" + B + "[0-9]{3})*" + B + "000"
            + B + "000|[1-9][0-9]*000000)(?![0-9]|[.,][0-9]|" + B + "[0-9])")
INT = "(?:[0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]{1,3}(?:" + B + "[0-9]{3})+|[0-9]+)"
# An amount: no digit, point or comma before it, its minus sign, and no more digits after it.
START = "(?<![0-9.,])"
SIGNED = "(?:(?<![0-9A-Za-z])-)?"
END = "(?![0-9]|[.,][0-9])"
# Patterns are read byte by byte: a character of several bytes is an alternative, never a member
# of a class.
VULGAR = "(?:" + "|".join("½⅓⅔¼¾⅕⅖⅗⅘⅙⅚⅛⅜⅝⅞⅐⅑⅒") + ")"
SLASH = "(?:/|⁄)"
ROMAN_CHARS = "(?:" + "|".join("ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅪⅫ") + ")"
NOT_AFTER_FRACTION = "(?<![0-9.,/])(?<!⁄)"
# A regnal or chapter number: I to XXXIX in capitals, or one Roman numeral character.
SMALL_ROMAN = f"(?:(?=[XVI])X{{0,3}}(?:IX|IV|V?I{{0,3}})|{ROMAN_CHARS})"
NOT_ROMAN_AFTER = f"(?![A-Za-z0-9]|{ROMAN_CHARS})"
ROMAN = ("(?:(?=[MDCLXVI])M{0,3}(?:CM|CD|D?C{0,3})(?:XC|XL|L?X{0,3})(?:IX|IV|V?I{0,3})"
         f"|{ROMAN_CHARS}+)")


@dataclass
class Words:
    count: str                 # the action of a count before a masculine noun
    count_f: str               # before a feminine one
    one: str                   # "un", "um"
    one_f: str                 # "una", "uma"
    and_: str                  # joins a whole and its half (dos y medio)
    cents_and: str             # joins an amount and its cents
    of: str                    # between millions and the currency (de, di)
    half: str                  # the half after a whole (medio, mezzo, meio)
    half_f: str                # before a feminine unit
    minus: str
    plus: str
    # code: (one, more, feminine, one cent, more cents or None for a currency without cents)
    currencies: dict
    # (pattern of the scale word as written, its words after one, after more, whether the
    # currency takes "of" after it)
    scales: list
    regnal_ordinal_to: int     # regnal numbers are ordinals up to this one, cardinals after
    roman_nouns: list          # nouns before a Roman numeral read as a cardinal (capítulo IV)
    date_words: list           # words before a day and month without a year (el 15/3)
    date_of: str               # between a day and its month's name
    time_words: list           # words before a time written with a point (a las 13.30)
    time_terms: tuple          # (pattern of the hour and minutes) -> terms, set by the writer
    hour: tuple                # "una hora", "horas"
    minute: tuple
    second: tuple
    ordinal_marks: list = field(default_factory=list)   # 1ro, 2do (masculine)
    ordinal_marks_f: list = field(default_factory=list)  # 1ra, 2da
    signs: list = field(default_factory=list)            # (sign between numbers, its words)
    abbreviations: list = field(default_factory=list)    # (abbreviation, words) before a number
    name_abbreviations: list = field(default_factory=list)  # (abbreviation, words) before a name
    # (abbreviation, words, whether it may stand last) anywhere: the dot of one that may end a
    # sentence stays where a line ends or a capital follows
    word_abbreviations: list = field(default_factory=list)
    permille: str = ""
    # Signs between numbers that rules of the language read already
    signs_read: list = field(default_factory=list)
    # Nouns that half agrees with before them: feminine (media hora) and masculine (medio kilo)
    half_nouns_f: list = field(default_factory=list)
    half_nouns: list = field(default_factory=list)
    # Capitalised words that are no name before a Roman numeral (Hay I, En XX)
    not_names: list = field(default_factory=list)
    millions: str = ""         # the plural of million
    # Queens' names, after which a regnal number is a feminine ordinal (Isabel II: segunda), and
    # the terms that read the numeral of group 2 so
    female_regnal: list = field(default_factory=list)
    regnal_f: str = "Roman2Ordinal.f($2)"
    unit_space: bool = False   # the unit maps' words start with a blank
    # Letters that are units of their own after a number (5h, 3m), never a house number's letter
    # where the unit rule comes after the plain numbers
    unit_letters: str = ""
    # Whether an x written between two numbers is the sign × (2x1, 3x4)
    x_times: bool = False
    # Its word where it is not that of ×: Portuguese reads 3x4 with "por" and 3 × 4 with "vezes"
    x_word: str = ""
    # The word of an x between two numbers of a match's score, and the words after which a score
    # stands (venceu por 3x1); a score between two names (Flamengo 2x1 Vasco) takes it too
    x_score: str = ""
    x_score_after: list = field(default_factory=list)


def currency_families(w):
    """The writings of the language's currencies, in families that hold one sign ("$" in US$, R$
    and MX$), each code of letters a family of its own, each family parted by the gender of its
    currency and by whether it has cents: {(family, feminine, cents): [writing, ...]}."""
    families = {}
    for code, (_, _, feminine, _, cents) in w.currencies.items():
        for writing in CURRENCIES[code]:
            family = next((c for c in "$€£¥円元" if c in writing), None)
            if family is None:
                # A code has no sign in common with others: a rule of its own holds its letters.
                family = "Fr." if "Fr." in writing else writing
            families.setdefault((family, feminine, cents is not None), []).append(writing)
    return families


CODE_FAMILY = ("USD", "EUR", "GBP", "JPY", "CNY", "CHF", "BRL", "MXN", "RMB")


def literal(text):
    return "".join("\\" + c if c in ".^$*+?()[]{}|\\/-" else c for c in text)


def literal_alternation(texts):
    """The texts as alternatives, each written out whole, so that a byte they all hold is seen
    in every branch (a trie would hide it in its nesting)."""
    return "(?:" + "|".join(literal(t) for t in sorted(texts, key=lambda t: -len(t))) + ")"


def expand(pattern):
    """The texts that an abbreviation's pattern of alternatives, classes of two letters ([Nn])
    and escaped points stands for."""
    texts = []
    for one in split_top(pattern):
        variants = [""]
        i = 0
        while i < len(one):
            if one[i] == "[":
                j = one.index("]", i)
                variants = [v + c for v in variants for c in one[i + 1:j]]
                i = j + 1
            elif one[i] == "\\":
                variants = [v + one[i + 1] for v in variants]
                i += 2
            else:
                variants = [v + one[i] for v in variants]
                i += 1
        texts += variants
    return texts


def currency_ahead(w, writings, where):
    """A look ahead that every match of a currency rule passes, so that the search fails at once
    where no sign stands before or after the number: the sign and a digit, or the digits, points,
    commas and blanks of a number, a scale word, and the sign."""
    sign = literal_alternation(writings)
    if where == "before":
        return f"(?={sign}{BO}-?[0-9])"
    scales = "|".join(pattern for pattern, _, _, _ in w.scales)
    return (f"{START}(?=-?[0-9](?:[0-9.,]|{B})*+(?:(?:{scales})(?![A-Za-z]){BO})?M?{sign})")


def abbreviation_maps(w):
    """The abbreviations before a number and before a name, each way of writing one with its
    words; one that looks ahead at what follows (D. before a woman's name) is a rule of its own."""
    maps = {}
    for name, table in (("number_abbreviation", w.abbreviations),
                        ("name_abbreviation", w.name_abbreviations)):
        maps[name] = [f"{text}|||{words}" for pattern, words in table if "(?=" not in pattern
                      for text in expand(pattern)]
    maps["name_abbreviation_first"] = first_of_sentence(maps["name_abbreviation"])
    maps["number_abbreviation_first"] = first_of_sentence(maps["number_abbreviation"])
    if w.word_abbreviations:
        maps["word_abbreviation"] = [f"{text}|||{words}" for pattern, words, _ in
                                     w.word_abbreviations for text in expand(pattern)]
    return maps


# Where a sentence may end after a dot: the text or the line ends, or a capital follows.
SENTENCE_ENDS = f"(?={B}*$|{B}*\\n|(?:{B})+(?:[A-Z]|Á|É|Í|Ó|Ú|À|È|Ì|Ò|Ù|Â|Ê|Ô|Ã|Õ|Ç))"


def word_abbreviation_rule(r, w, n):
    """The abbreviations read as words wherever they stand (aprox., etc., ecc.)."""
    if not w.word_abbreviations:
        return n
    r.comment("""
Abbreviations read as their words wherever they stand; their dot ends no sentence, but for those
that may stand last (etc.), where a line ends or a capital follows""")
    may_end = [t for p, _, last in w.word_abbreviations if last for t in expand(p)]
    never = [t for p, _, last in w.word_abbreviations if not last for t in expand(p)]
    branches = []
    if may_end:
        branches += [(f"(?<![A-Za-z])({trie_pattern(may_end)}){SENTENCE_ENDS}",
                      ["$1:map:word_abbreviation", "$1:."]),
                     (f"(?<![A-Za-z])({trie_pattern(may_end)})", ["$1:map:word_abbreviation"])]
    if never:
        branches.append((f"(?<![A-Za-z])({trie_pattern(never)})", ["$1:map:word_abbreviation"]))
    return add(r, n, branches)


def currency_maps(w):
    """The words of every writing: after one, after more, one cent, more cents."""
    maps = {"currency_one": [], "currency_more": [], "currency_cent": [], "currency_cents": []}
    for code, (one, more, _, cent, cents) in w.currencies.items():
        for writing in CURRENCIES[code]:
            maps["currency_one"].append(f"{writing}|||{one}")
            maps["currency_more"].append(f"{writing}|||{more}")
            if cents:
                maps["currency_cent"].append(f"{writing}|||{cent}")
                maps["currency_cents"].append(f"{writing}|||{cents}")
    return maps


def currency_branches(w, writings, feminine, with_cents, where):
    """The branches of a family of writings, the sign before the amount or after it. The sign is
    the first group of the branch; its words are looked up by the sign as written."""
    sign = "(" + literal_alternation(writings) + ")"
    count = w.count_f if feminine else w.count
    # One alone, and one before its cents; a negative one is read with the plural.
    one_amount = f"{START}(?<!-)1(?![0-9]|[.,][0-9]|{B}[0-9]{{3}})"
    one_int = f"{START}(?<!-)1(?![0-9]|\\.[0-9]|{B}[0-9]{{3}})"
    whole = f"{START}{SIGNED}{INT}"
    millions = f"{START}{SIGNED}{MILLIONS}"

    # (a code before the amount is a word of its own: no letter of any script before it. The
    # letters of other scripts are looked for before a family of codes alone: the families of
    # signs keep what the normaliser reckons of their patterns)
    no_letter_before = "(?<![A-Za-z])"
    if all(t[0].isascii() and t[0].isalpha() for t in writings):
        no_letter_before += f"(?<!{letter(ascii=False)})"

    def at(amount):
        if where == "before":
            return f"{no_letter_before}{sign}{BO}{amount}"
        return f"{amount}{BO}{sign}(?![A-Za-z])"

    def words(kind, g):
        return [f"${g}: ", f"${g}:map:currency_{kind}"]

    def branch(amount, terms):
        """`terms` of (sign, amount, cents), the numbers of their groups."""
        groups = count_groups(amount)
        if where == "before":
            return at(amount), terms(1, 2, 3)
        return at(amount), terms(groups + 1, 1, 2)

    scaled = []
    for pattern, s_one, s_more, of in w.scales:
        tail = f" {w.of}" if of else ""
        if s_one:
            scaled.append(branch(
                f"({one_amount}){B}(?:{pattern})(?![A-Za-z])",
                lambda s, a, c: [f"${a}:{w.one} {s_one}{tail}"] + words("more", s)))
        scaled.append(branch(
            f"({START}{SIGNED}{INT}(?:,[0-9]+)?){B}(?:{pattern})(?![A-Za-z])",
            lambda s, a, c: [f"{w.count}(${a})", f"${a}: {s_more}{tail}"] + words("more", s)))
    # The amounts with a scale word are tried only where one follows the number's digits, points,
    # commas and blanks: most amounts have none, and each of those branches reads the number again.
    scales = "|".join(pattern for pattern, _, _, _ in w.scales)
    ahead = f"-?[0-9](?:[0-9.,]|{B})*+(?:{scales})"
    ahead = f"(?={ahead})" if where == "after" else f"(?={sign[1:-1]}{BO}{ahead})"
    branches = [guarded(ahead, scaled)] if scaled else []
    if with_cents:
        branches.append(branch(f"({one_int}),01", lambda s, a, c: [
            f"${s}:map:currency_one", f"${a}: {w.cents_and} ", f"${s}:map:currency_cent"]))
        branches.append(branch(f"({one_int}),((?!00)[0-9]{{2}})", lambda s, a, c: [
            f"${s}:map:currency_one", f"${a}: {w.cents_and} ", f"{w.count}(${c})"]
            + words("cents", s)))
        branches.append(branch(f"({whole}),01", lambda s, a, c: [f"{count}(${a})"]
                               + words("more", s)
                               + [f"${a}: {w.cents_and} ", f"${s}:map:currency_cent"]))
        branches.append(branch(f"({whole}),((?!00)[0-9]{{2}})", lambda s, a, c: [f"{count}(${a})"]
                               + words("more", s) + [f"${a}: {w.cents_and} ", f"{w.count}(${c})"]
                               + words("cents", s)))
    branches.append(branch(f"({one_int})(?:,00)?", lambda s, a, c: [f"${s}:map:currency_one"]))
    branches.append(branch(f"({millions})(?:,00)?", lambda s, a, c: [
        f"{w.count}(${a})", f"${a}: {w.of}"] + words("more", s)))
    branches.append(branch(f"({whole})(?:,00)?", lambda s, a, c: [f"{count}(${a})"]
                           + words("more", s)))
    branches.append(branch(f"({START}{SIGNED}{INT},[0-9]+)", lambda s, a, c: [
        f"Num2Cardinal(${a})"] + words("more", s)))
    if where == "after" and "€" in writings:
        # Millions glued to the sign: 12 M€.
        branches.append((f"({START}{SIGNED}{INT}(?:,[0-9]+)?){BO}M(€)(?![A-Za-z])",
                         [f"{w.count}($1)", f"$1: {w.millions} {w.of}"] + words("more", 2)))
    return branches


def decade_rule(words):
    """A decade written with an s after the words that name one (los 80s, anni 90s): its number,
    no seconds. A rule's pattern and terms."""
    return f"{before(words)}([1-9]0)(?:'|’)?s(?![A-Za-z])", "Num2Cardinal($1)"


def plain_number_rule(w, number):
    """The rule of plain numbers: `number` (a pattern of one group, read as a cardinal) after the
    branches that start where it does: ordinals with the marks of the Americas (1ro, 2da), a code
    of two capitals and digits read digit by digit (IB3456), a number with a letter glued to it, as
    a house has (14B). The last three share their groups (a branch reset; the code's first two stay
    empty, which no term reads): every group costs each search of the rule, which is searched at
    every number."""
    assert count_groups(number) == 1, number
    branches = []
    if w.ordinal_marks:
        branches += [
            (f"(?<![0-9A-Za-z])([0-9]{{1,3}})(?:{'|'.join(w.ordinal_marks)})(?![A-Za-z])",
             ["Num2Ordinal($1)"]),
            (f"(?<![0-9A-Za-z])([0-9]{{1,3}})(?:{'|'.join(w.ordinal_marks_f)})(?![A-Za-z])",
             ["Num2Ordinal.f($1)"]),
        ]
    parts, terms, offset = [], [], 0
    for pattern, branch_terms in branches:
        parts.append(pattern)
        terms += renumber(branch_terms, offset)
        offset += count_groups(pattern)
    g = offset + 1
    house = "[A-Zb-np-wyz]"
    if w.unit_letters:
        house = f"(?![{w.unit_letters}])" + house
    parts.append("(?|(?<=(?<![A-Za-z0-9])[A-Z][A-Z])()()([0-9]{3,4})(?![0-9A-Za-z])"
                 f"|(?<![A-Za-z0-9.,])([0-9]{{1,4}})({house})(?![A-Za-z0-9])"
                 f"|{number})")
    terms += [f"Num2Cardinal(${g})", f"${g + 1}: ", f"${g + 1}", f"${g + 2}: ",
              f"Num2Digits(${g + 2})"]
    return "(?:" + "|".join(parts) + ")", "+".join(terms)


def add(r, n, branches):
    """One rule of `branches`; every branch of a rule holds one byte that the text must hold, so
    that a text without it is not searched and one with it only around it."""
    r.add(n, *merge(branches))
    return n + 1


def mixed_with_unit(w, whole_after, half, fraction):
    """A whole number and a fraction before a unit: the unit after the whole number, then the
    fraction (un kilogramo y medio, una hora y media, dos kilómetros y tres cuartos)."""
    space = "" if w.unit_space else " "
    end = "(?![A-Za-z/])"
    branches = []
    for feminine, unit in ((True, "(&&set:unit_feminine&&)"), (False, "(&&map:unit_one&&)")):
        one = w.one_f if feminine else w.one
        count = w.count_f if feminine else w.count
        if half:
            half_word = w.half_f if feminine else w.half
            branches += [
                (f"{START}(1){whole_after}{half}{BO}{unit}{end}",
                 [f"$1:{one}{space}", "$2:map:unit_one", f"$2: {w.and_} {half_word}"]),
                (f"{START}([0-9]+){whole_after}{half}{BO}{unit}{end}",
                 [f"{count}($1)"] + ([f"$2:{space}"] if space else [])
                 + ["$2:map:unit", f"$2: {w.and_} {half_word}"]),
            ]
        branches += [
            (f"{START}(1){whole_after}{fraction}{BO}{unit}{end}",
             [f"$1:{one}{space}", "$3:map:unit_one", f"$3: {w.and_} ", "Num2Fraction($2)"]),
            (f"{START}([0-9]+){whole_after}{fraction}{BO}{unit}{end}",
             [f"{count}($1)"] + ([f"$3:{space}"] if space else [])
             + ["$3:map:unit", f"$3: {w.and_} ", "Num2Fraction($2)"]),
        ]
    return branches


def fraction_branches(w, slash):
    """Fractions written with `slash` ("/", "⁄"), or with the vulgar fraction characters of
    `slash` when it is a list of them."""
    space = "" if w.unit_space else " "
    if isinstance(slash, list):
        half = "½" if "½" in slash else None
        fraction = "(" + "|".join(slash) + ")"
        branches = []
        if half:
            branches.append((f"{START}([0-9]+){BO}½", ["Num2Cardinal($1)", f"$1: {w.and_} {w.half}"]))
        branches += [
            (f"{START}([0-9]+){BO}{fraction}", ["Num2Cardinal($1)", f"$1: {w.and_} ",
                                                "Num2Fraction($2)"]),
        ]
    else:
        half = f"1{re_escape(slash)}2"
        # (a denominator of thousands keeps its points: 1/100.000)
        fraction = f"([0-9]{{1,3}}{re_escape(slash)}(?:[0-9]{{1,3}}(?:\\.[0-9]{{3}})+|[0-9]{{1,4}}))"
        branches = [
            (f"{START}([0-9]+){B}{half}(?![0-9/]|⁄)", ["Num2Cardinal($1)",
                                                       f"$1: {w.and_} {w.half}"]),
            (f"{START}([0-9]+){B}{fraction}(?![0-9/]|⁄)", ["Num2Cardinal($1)", f"$1: {w.and_} ",
                                                           "Num2Fraction($2)"]),
        ]
    if half:
        branches += [
            (f"{NOT_AFTER_FRACTION}{half}{BO}(&&set:unit_feminine&&)(?![A-Za-z])",
             [f"$1:{w.half_f}{space}", "$1:map:unit_one"]),
            (f"{NOT_AFTER_FRACTION}{half}{BO}(&&map:unit_one&&)(?![A-Za-z])",
             [f"$1:{w.half}{space}", "$1:map:unit_one"]),
            (f"{NOT_AFTER_FRACTION}{half}({B})(?=(?:{'|'.join(w.half_nouns_f)})(?![a-z]))",
             [f"$1:{w.half_f} "]),
            (f"{NOT_AFTER_FRACTION}{half}({B})(?=(?:{'|'.join(w.half_nouns)})(?![a-z]))",
             [f"$1:{w.half} "]),
        ]
    lone = fraction if isinstance(slash, list) else (
        f"(-?[0-9]{{1,3}}{re_escape(slash)}(?:[0-9]{{1,3}}(?:\\.[0-9]{{3}})+|[0-9]{{1,4}}))")
    branches += [
        (f"{NOT_AFTER_FRACTION}{fraction}{BO}(&&map:unit_one&&)(?![A-Za-z/])",
         ["Num2Fraction($1)", f"$2: {w.of}{space}", "$2:map:unit_one"]),
        (f"(?<!-){NOT_AFTER_FRACTION}{lone}(?![0-9]|{SLASH}[0-9])", ["Num2Fraction($1)"]),
    ]
    return branches


def split_top(pattern):
    """The alternatives of a pattern at its top level."""
    parts, depth, start, i = [], 0, 0, 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\":
            i += 2
            continue
        if c == "(":
            depth += 1
        elif c == ")":
            depth -= 1
        elif c == "|" and depth == 0:
            parts.append(pattern[start:i])
            start = i + 1
        i += 1
    return parts + [pattern[start:]]


def re_escape(text):
    return text.replace("/", "\\/") if False else text


def rules(r, w, first, unit_set=True):
    """Adds the rules, numbered from `first`, to r (a romance.Rules); returns the next number.
    Every rule costs each text a look, and a search where the text holds what every match of the
    rule holds: the branches are gathered into rules by a byte they all hold."""
    n = first
    r.comment("""
Money in any currency, its sign before or after the number, glued or after a blank, with its cents
and with the scale words and their abbreviations (3,4 mill. €, 12 M€): a rule for each sign that
its writings share, and for each code before the number (USD 40; after it, it is a unit)""")
    families = currency_families(w)
    for (family, feminine, cents), writings in families.items():
        if family in CODE_FAMILY:
            continue
        for where in ("before", "after"):
            r.add(n, *merge(currency_branches(w, writings, feminine, cents, where),
                            prefix=currency_ahead(w, writings, where), suffix=END))
            n += 1
    for (family, feminine, cents), writings in families.items():
        if family in CODE_FAMILY:
            r.add(n, *merge(currency_branches(w, writings, feminine, cents, "before"),
                            prefix=currency_ahead(w, writings, "before"), suffix=END))
            n += 1
    r.comment("""
A whole with its fraction before a unit, the unit after the whole (un kilo y medio, dos horas y
media); a day and a month without a year, after the words that ask a date (el 15/3); fractions
and a whole with its fraction (2/3, 2⁄3, ¾, 2 ½, 1 3/4), half before a unit or a noun it agrees
with (media hora), a fraction before a unit""")
    date = (f"{before(w.date_words)}(3[01]|[12][0-9]|0?[1-9])/(1[0-2]|0?[1-9])"
            "(?![0-9]|[/.][0-9])")
    of_month = f"$1: {w.date_of} " if w.date_of else "$1: "
    for slash in ("/", "⁄"):
        n = add(r, n, mixed_with_unit(w, B, f"1{slash}2(?![0-9/]|⁄)",
                                      f"([0-9]{{1,3}}{slash}[0-9]{{1,4}})(?![0-9/]|⁄)"))
    for vulgar in "½¼¾":
        n = add(r, n, mixed_with_unit(w, BO, "½" if vulgar == "½" else None, f"({vulgar})"))
    n = add(r, n, [(date, ["Num2Cardinal($1)", of_month, "$2:map:month"])]
            + fraction_branches(w, "/"))
    for vulgar in "½¼¾":
        n = add(r, n, fraction_branches(w, [vulgar]))
    n = add(r, n, fraction_branches(w, "⁄"))
    r.comment("""
The other vulgar fractions and the Roman numeral characters, whose first two bytes are alike; the
minus between numbers; per mille""")
    n = add(r, n, fraction_branches(w, list("⅓⅔⅕⅖⅗⅘⅙⅚⅛⅜⅝⅞⅐⅑⅒")) + [
        (f"(?<![A-Za-z])({ROMAN_CHARS}+)(?![A-Za-z])", ["Roman2Cardinal($1)"])])
    n = add(r, n, [("(?<=[0-9]|[0-9] )(−)(?= ?-?[0-9])", [f"$1:{w.minus}"])])
    n = add(r, n, [(f"({START}{SIGNED}{INT}(?:,[0-9]+)?){BO}‰",
                    ["Num2Cardinal($1)", f"$1: {w.permille}"])])
    r.comment("""
Roman numerals: after a queen's name, the regnal number in the feminine (Isabel II: segunda);
after a name, the regnal number (Alfonso XIII, D. Pedro II); after a noun that
counts (capítulo IV, tomo III), the cardinal; a rule for the numerals that hold I, those that hold
V and not I, and those of X alone""")
    # As a trie, the words are told apart a character at a time at each capital the search tries.
    not_name = f"(?!{trie_pattern(w.not_names)}{B})" if w.not_names else ""
    name = (f"(?<![A-Za-z]){not_name}((?:[A-Z]|Á|É|Í|Ó|Ú)"
            "(?:[a-z]|á|é|í|ó|ú|ñ|ç|ã|õ|â|ê|ô|à|è|ì|ò|ù)+)")
    nouns = "|".join(w.roman_nouns)
    regnal = "Roman2Ordinal($2)" if w.regnal_ordinal_to > 100 else "Roman2Cardinal($2)"
    after = "(?![A-Za-z0-9])(?!" + "|".join("ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩⅪⅫ") + ")"
    if w.female_regnal:
        queen = f"(?<![A-Za-z])({trie_pattern(w.female_regnal)})"
        n = add(r, n, [(f"{queen}{B}((?=[XVI])(?:X|IX|IV|V?I{{0,3}})){after}",
                        ["$1", "$1: ", w.regnal_f])])
    for numerals, ordinal in (("X{0,3}(?:IX|IV|VI{1,3}|I{1,3})", "(?:IX|IV|VI{1,3}|I{1,3})"),
                              ("X{0,3}V", "V"), ("X{1,3}", "X")):
        n = add(r, n, [
            (f"(?<![A-Za-z])({nouns}){B}({numerals}){after}", ["$1", "$1: ", "Roman2Cardinal($2)"]),
            (f"{name}{B}({ordinal}){after}", ["$1", "$1: ", "Roman2Ordinal($2)"]),
            (f"{name}{B}({numerals}){after}", ["$1", "$1: ", regnal]),
        ])
    r.comment("""
Times of day written with a point after the words that ask an hour (a las 13.30), and the
abbreviations before a number or a name (n.º 5, pág. 12, Av. Paulista) read as words, so that
their dot ends no sentence; durations (1:02:15); time zones (GMT-3); signs between numbers (7 × 6
= 42, and an x written between them: the sign (2x1) or, where a language so writes one, a score)""")
    if w.time_words:
        n = add(r, n, [(f"{before(w.time_words)}{w.time_terms[0]}", list(w.time_terms[1]))])
    # (an abbreviation that looks at the name after it, D. before a woman's name, comes before
    # the one of the same letters that does not: at one place the smaller rule number wins)
    for pattern, words in w.name_abbreviations:
        if "(?=" in pattern:
            n = add(r, n, [(f"(?<![A-Za-z])({pattern})(?={B})", [f"$1:{words}"])])
    for name, ahead in (("number_abbreviation", f"(?={BO}[0-9])"),
                        ("name_abbreviation", f"(?={B}(?:[A-Z]|Á|É|Í|Ó|Ú))")):
        keys = [k.split("|||")[0] for k in abbreviation_maps(w)[name]]
        dotted = [k for k in keys if "." in k]
        for group in [dotted] + [[k] for k in keys if "." not in k]:
            if not group:
                continue
            branches = [(f"(?<![A-Za-z])({trie_pattern(group)}){ahead}", [f"$1:map:{name}"])]
            # (one written with its capital where a sentence starts is read with it, so that the
            # sentence before still ends: Fig. 3 but not the p. 5 after cf.)
            first = group if name == "name_abbreviation" else [k for k in group if k[0].isupper()]
            if first:
                branches.insert(0, (f"{SENTENCE_START}({trie_pattern(first)}){ahead}",
                                    [f"$1:map:{name}_first"]))
            n = add(r, n, branches)
    hour_one, hours = w.hour
    minute_one, minutes = w.minute
    second_one, seconds = w.second
    n = add(r, n, [
        ("(?<![0-9:.,])(?:(0?1)|([0-9]{1,2})):(?:00|(01)|([0-5][0-9])):(?:00|(01)|([0-5][0-9]))"
         "(?![0-9]|[:.,][0-9])",
         [f"$1:{hour_one}", f"{w.count_f}($2)", f"$2: {hours}", f"$3: {minute_one}", "$4: ",
          f"{w.count}($4)", f"$4: {minutes}", f"$5: {w.and_} {second_one}", f"$6: {w.and_} ",
          f"{w.count}($6)", f"$6: {seconds}"]),
    ])
    n = add(r, n, [("(?<![A-Za-z])(GMT|UTC)(?:(\\+)|(-|−))([0-9]{1,2})(?::?00|:?([0-5][0-9]))?"
                    "(?![0-9])",
                    ["$1", f"$2: {w.plus}", f"$3: {w.minus}", "$4: ", "Num2Cardinal($4)", "$5: ",
                     "Num2Cardinal($5)"])])
    signs = dict(w.signs)
    for sign in "×÷":
        n = add(r, n, [(f"(?<=[0-9]|[0-9] )({sign})(?= ?-?[0-9])", [f"$1:{signs[sign]}"])])
    if w.x_score:
        context = (f"(?:{before(w.x_score_after)}|(?<=[A-Za-z] )"
                   "(?=[0-9]{1,2}x[0-9]{1,2} [A-Z]))")
        n = add(r, n, [(f"{context}[0-9]{{1,2}}\\K(x)(?=[0-9]{{1,2}}(?![0-9A-Za-z]|[.,][0-9]))",
                        [f"$1: {w.x_score} "])])
    if w.x_times:
        n = add(r, n, [("(?<=[0-9])(x)(?=[0-9])", [f"$1:{w.x_word or signs['×']}"])])
    for sign, words in (("=", signs["="]), ("\\+", w.plus)):
        if sign not in w.signs_read:
            n = add(r, n, [(f"(?<=[0-9]|[0-9] )({sign})(?= ?-?[0-9])", [f"$1:{words}"])])
    return word_abbreviation_rule(r, w, n)
