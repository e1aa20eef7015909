"""The kinds of numbers that Spanish, Italian and Portuguese texts write beyond the plain ones, as
rules that each language's writer adds with its own words (a Words): money in any currency, before
or after the number, with cents and scale words; fractions and mixed numbers; Roman numerals after
a name or a noun that counts; clock times written with a point; durations; ordinals with the
Latin American marks; codes; signs between numbers; time zones; dates without a year; and the
abbreviations before a number or a name, read as words so that their dot ends no sentence."""
from dataclasses import dataclass, field

from . import B, BO, before, merge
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
    permille: str = ""
    # Nouns that half agrees with before them: feminine (media hora) and masculine (medio kilo)
    half_nouns_f: list = field(default_factory=list)
    half_nouns: list = field(default_factory=list)
    # Capitalised words that are no name before a Roman numeral (Hay I, En XX)
    not_names: list = field(default_factory=list)
    millions: str = ""         # the plural of million
    unit_space: bool = False   # the unit maps' words start with a blank


def currency_branches(w, code, where):
    """The branches of one currency, its sign before the amount or after it."""
    one, more, feminine, cent, cents = w.currencies[code]
    sign = trie_pattern(CURRENCIES[code])
    count = w.count_f if feminine else w.count
    # One alone, and one before its cents; a negative one is read with the plural.
    one_amount = f"{START}(?<!-)1(?![0-9]|[.,][0-9]|{B}[0-9]{{3}})"
    one_int = f"{START}(?<!-)1(?![0-9]|\\.[0-9]|{B}[0-9]{{3}})"
    whole = f"({START}{SIGNED}{INT})"
    millions = f"({START}{SIGNED}{MILLIONS})"

    def at(amount):
        if where == "before":
            return f"(?<![A-Za-z]){sign}{BO}{amount}"
        return f"{amount}{BO}{sign}(?![A-Za-z])"

    branches = []
    for pattern, s_one, s_more, of in w.scales:
        tail = f" {w.of} {more}" if of else f" {more}"
        if s_one:
            branches.append((at(f"({one_amount}){B}(?:{pattern})(?![A-Za-z])"),
                             [f"$1:{one.split()[0]} {s_one}{tail}"]))
        branches.append((at(f"({START}{SIGNED}{INT}(?:,[0-9]+)?){B}(?:{pattern})(?![A-Za-z])"),
                         [f"{w.count}($1)", f"$1: {s_more}{tail}"]))
    if cents:
        branches.append((at(f"({one_int}),01"), [f"$1:{one} {w.cents_and} {cent}"]))
        branches.append((at(f"({one_int}),([0-9]{{2}})"),
                         [f"$1:{one} {w.cents_and} ", f"{w.count}($2)", f"$2: {cents}"]))
        branches.append((at(f"{whole},(01)"),
                         [f"{count}($1)", f"$1: {more}", f"$2: {w.cents_and} {cent}"]))
        branches.append((at(f"{whole},([0-9]{{2}})"),
                         [f"{count}($1)", f"$1: {more} {w.cents_and} ", f"{w.count}($2)",
                          f"$2: {cents}"]))
    branches.append((at(f"({one_int})(?:,00)?"), [f"$1:{one}"]))
    branches.append((at(f"{millions}(?:,00)?"), [f"{w.count}($1)", f"$1: {w.of} {more}"]))
    branches.append((at(f"{whole}(?:,00)?"), [f"{count}($1)", f"$1: {more}"]))
    branches.append((at(f"({START}{SIGNED}{INT},[0-9]+)"), ["Num2Cardinal($1)", f"$1: {more}"]))
    if where == "after":
        # Millions glued to the sign: 12 M€, 3,5 M$.
        branches.append((f"({START}{SIGNED}{INT}(?:,[0-9]+)?){BO}M{sign}(?![A-Za-z])",
                         [f"{w.count}($1)", f"$1: {w.millions} {w.of} {more}"]))
    return branches


def rules(r, w, first, unit_set=True):
    """Adds the rules, numbered from `first`, to r (a romance.Rules)."""
    n = first
    r.comment("""
Money in any currency, its sign or code before or after the number, glued or after a blank, with
its cents and with the scale words and their abbreviations (3,4 mill. €, 12 M€)""")
    for code in w.currencies:
        for where in ("before", "after"):
            r.add(n, *merge(currency_branches(w, code, where), suffix=END))
            n += 1
    r.comment("""
Fractions: a whole and its fraction (2 ½, 1 3/4), a fraction with a unit, a fraction alone (2/3,
2⁄3, ¾)""")
    fraction = f"((?:[0-9]{{1,3}}{SLASH}[0-9]{{1,4}}|{VULGAR}))"
    space = "" if w.unit_space else " "
    branches = [
        (f"{START}([0-9]+)(?:{BO}½|{B}1{SLASH}2)(?![0-9/]|⁄)",
         ["Num2Cardinal($1)", f"$1: {w.and_} {w.half}"]),
        (f"{START}([0-9]+){B}{fraction}(?![0-9/]|⁄)",
         ["Num2Cardinal($1)", f"$1: {w.and_} ", "Num2Fraction($2)"]),
        (f"{START}([0-9]+)({VULGAR})", ["Num2Cardinal($1)", f"$1: {w.and_} ", "Num2Fraction($2)"]),
        (f"{NOT_AFTER_FRACTION}(?:½|1{SLASH}2){BO}(&&set:unit_feminine&&)(?![A-Za-z])",
         [f"$1:{w.half_f}{space}", "$1:map:unit_one"]),
        (f"{NOT_AFTER_FRACTION}(?:½|1{SLASH}2){BO}(&&map:unit_one&&)(?![A-Za-z])",
         [f"$1:{w.half}{space}", "$1:map:unit_one"]),
        (f"{NOT_AFTER_FRACTION}(?:½|1{SLASH}2)({B})(?=(?:{'|'.join(w.half_nouns_f)})(?![a-z]))",
         [f"$1:{w.half_f} "]),
        (f"{NOT_AFTER_FRACTION}(?:½|1{SLASH}2)({B})(?=(?:{'|'.join(w.half_nouns)})(?![a-z]))",
         [f"$1:{w.half} "]),
        (f"{NOT_AFTER_FRACTION}{fraction}{BO}(&&map:unit_one&&)(?![A-Za-z/])",
         ["Num2Fraction($1)", f"$2: {w.of}{space}", "$2:map:unit_one"]),
        (f"(?<!-){NOT_AFTER_FRACTION}(-?[0-9]{{1,3}}{SLASH}[0-9]{{1,4}}|{VULGAR})(?![0-9]|{SLASH}[0-9])",
         ["Num2Fraction($1)"]),
    ]
    # A day and a month without a year, after the words that ask a date (el 15/3).
    of_month = f"$1: {w.date_of} " if w.date_of else "$1: "
    date = (f"{before(w.date_words)}(3[01]|[12][0-9]|0?[1-9])/(1[0-2]|0?[1-9])"
            "(?![0-9]|[/.][0-9])")
    r.add(n, *merge([(date, ["Num2Cardinal($1)", of_month, "$2:map:month"])] + branches))
    n += 1
    r.comment("""
Roman numerals: after a name, the regnal number (Alfonso XIII, D. Pedro II); after a noun that
counts (capítulo IV, tomo III), the cardinal; the Roman numeral characters alone""")
    ordinals = ("(?=(?:X|IX|VIII|VII|VI|V|IV|III|II|I|" + "|".join("ⅠⅡⅢⅣⅤⅥⅦⅧⅨⅩ") + ")"
                + NOT_ROMAN_AFTER + ")")
    not_name = f"(?!(?:{'|'.join(w.not_names)}){B})" if w.not_names else ""
    name = (f"(?<![A-Za-z]){not_name}((?:[A-Z]|Á|É|Í|Ó|Ú)"
            "(?:[a-z]|á|é|í|ó|ú|ñ|ç|ã|õ|â|ê|ô|à|è|ì|ò|ù)+)")
    nouns = "|".join(w.roman_nouns)
    regnal = "Roman2Ordinal($2)" if w.regnal_ordinal_to > 100 else "Roman2Cardinal($2)"
    r.add(n, *merge([
        (f"(?<![A-Za-z])({nouns}){B}({ROMAN})(?![A-Za-z0-9])", ["$1", "$1: ", "Roman2Cardinal($2)"]),
        (f"{name}{B}{ordinals}({SMALL_ROMAN})(?![A-Za-z0-9])", ["$1", "$1: ", "Roman2Ordinal($2)"]),
        (f"{name}{B}({SMALL_ROMAN})(?![A-Za-z0-9])", ["$1", "$1: ", regnal]),
        (f"(?<![A-Za-z])({ROMAN_CHARS}+)(?![A-Za-z])", ["Roman2Cardinal($1)"]),
    ]))
    n += 1
    r.comment("""
Times of day written with a point after the words that ask an hour (a las 13.30); durations
(1:02:15); ordinals with the marks of the Americas (1ro, 2da); codes of letters and digits (IB3456,
12B); time zones (GMT-3); signs between numbers (7 × 6 = 42); per mille""")
    hour_one, hours = w.hour
    minute_one, minutes = w.minute
    second_one, seconds = w.second
    branches = [(f"{before(w.time_words)}{w.time_terms[0]}", list(w.time_terms[1]))] \
        if w.time_words else []
    branches += [
        ("(?<![0-9:.,])(?:(0?1)|([0-9]{1,2})):(?:00|(01)|([0-5][0-9])):(?:00|(01)|([0-5][0-9]))"
         "(?![0-9]|[:.,][0-9])",
         [f"$1:{hour_one}", f"{w.count_f}($2)", f"$2: {hours}", f"$3: {minute_one}", "$4: ",
          f"{w.count}($4)", f"$4: {minutes}", f"$5: {w.and_} {second_one}", f"$6: {w.and_} ",
          f"{w.count}($6)", f"$6: {seconds}"]),
    ]
    if w.ordinal_marks:
        branches += [
            (f"(?<![0-9A-Za-z])([0-9]{{1,3}})(?:{'|'.join(w.ordinal_marks)})(?![A-Za-z])",
             ["Num2Ordinal($1)"]),
            (f"(?<![0-9A-Za-z])([0-9]{{1,3}})(?:{'|'.join(w.ordinal_marks_f)})(?![A-Za-z])",
             ["Num2Ordinal.f($1)"]),
        ]
    branches += [
        ("(?<![A-Za-z0-9])([A-Z]{2})([0-9]{2,4})(?![0-9A-Za-z])",
         ["$1", "$1: ", "Num2Digits($2)"]),
        ("(?<![A-Za-z0-9.,])([0-9]{1,4})([A-Z]|[b-np-wyz])(?![A-Za-z0-9])",
         ["Num2Cardinal($1)", "$1: ", "$2"]),
        ("(?<=GMT|UTC)(?:(\\+)|(-|−))([0-9]{1,2})(?::?00|:?([0-5][0-9]))?(?![0-9])",
         [f"$1: {w.plus} ", f"$2: {w.minus} ", "Num2Cardinal($3)", "$4: ", "Num2Cardinal($4)"]),
        (f"(?<=[0-9]){BO}(?:(×)|(÷)|(−)|(=)|(\\+)){BO}(?=-?[0-9])",
         [f"$1: {dict(w.signs)['×']} ", f"$2: {dict(w.signs)['÷']} ", f"$3: {w.minus} ",
          f"$4: {dict(w.signs)['=']} ", f"$5: {w.plus} "]),
        (f"({START}{SIGNED}{INT}(?:,[0-9]+)?){BO}‰", ["Num2Cardinal($1)", f"$1: {w.permille}"]),
    ]
    r.add(n, *merge(branches))
    n += 1
    r.comment("""
Abbreviations before a number or a name (n.º 5, pág. 12, Av. Paulista), read as words, so that
their dot ends no sentence""")
    if w.abbreviations:
        r.add(n, *merge([(f"(?<![A-Za-z])({a})(?={BO}[0-9])", [f"$1:{words}"])
                         for a, words in w.abbreviations]))
    n += 1
    if w.name_abbreviations:
        r.add(n, *merge([(f"(?<![A-Za-z])({a})(?={B}(?:[A-Z]|Á|É|Í|Ó|Ú))", [f"$1:{words}"])
                         for a, words in w.name_abbreviations]))
    return n
