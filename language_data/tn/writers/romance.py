"""What the Spanish, Italian and Portuguese sources share: the shape of an amount (thousands by
points or blanks, the fraction after a comma, the minus sign), of a date and of a telephone number
after a plus, the look ahead over a run of digits to the sign after it, and the way a source lists
its maps and sets."""
from . import B, BO

# A minus sign that belongs to the number: a hyphen with no letter or digit before it.
SIGNED = "(?:(?<![0-9A-Za-z])-)?"
DOT_GROUPS = "(?:\\.[0-9]{3})+"


def letter(accented):
    """One small letter of the language: a to z or one of its accented letters."""
    return "(?:[a-z]|" + "|".join(accented) + ")"


def cap(word):
    """The word with its first letter small or capital: "[Ee]l"."""
    return f"[{word[0].upper()}{word[0]}]{word[1:]}"


def group_blank(apostrophe=False):
    """What parts the groups of three digits: a blank, and where the Swiss write, an apostrophe."""
    return f"(?:{B}|'|’)" if apostrophe else B


def amount(apostrophe=False):
    """A whole number as the language writes it, with its minus sign."""
    return (f"{SIGNED}(?<![0-9])(?:[0-9]{{1,3}}{DOT_GROUPS}|"
            f"[0-9]{{1,3}}(?:{group_blank(apostrophe)}[0-9]{{3}})+|[0-9]+)")


ONE = f"{SIGNED}(?<![0-9])1"
MILLIONS_DOT = "[0-9]{1,3}(?:\\.[0-9]{3})*\\.000\\.000"
MILLIONS_BLANK = f"[0-9]{{1,3}}(?:{B}[0-9]{{3}})*{B}000{B}000"
MILLIONS_PLAIN = "[1-9][0-9]*000000"


def millions(blank=True):
    """A whole number of millions, with its minus sign."""
    forms = [MILLIONS_DOT] + ([MILLIONS_BLANK] if blank else []) + [MILLIONS_PLAIN]
    return f"{SIGNED}(?<![0-9])(?:" + "|".join(forms) + ")"


def run_to(sign):
    """At the start of a number whose digits, points, commas, apostrophes and blanks run on to
    `sign` (a currency, a unit, a scale word)."""
    return f"(?<![0-9])(?=-?[0-9](?:[0-9.,']|’|{B})*+{sign})"


def era(letter_, words):
    """"a. C." and "d. C.", whose dots would otherwise end a sentence."""
    return f"(?<![A-Za-z]){letter_}\\.{BO}C\\.", words


DAY = "0?[1-9]|[12][0-9]|3[01]"
MONTH_NUMBER = "0?[1-9]|1[0-2]"
ISO_DATE = "(?<![0-9./-])([12][0-9]{3})-&&set:month_number&&-&&set:day&&(?![0-9])"
NOT_AFTER_DEGREES = f"(?!{BO}[CF](?![A-Za-z]))"
# A range or a score: a hyphen after a number of up to two digits that no letter, hyphen or slash
# comes before, and before a number of up to four.
RANGE_BEHIND = ("(?<![A-Za-z][0-9])(?<![A-Za-z][0-9][0-9])(?<![-/][0-9])(?<![-/][0-9][0-9])")
# The blank before a unit's end: no letter, digit or exponent, nor the first byte of a letter of
# Latin-1 or Latin Extended, nor an apostrophe (nel 1946 l'Italia: an article, no litre).
UNIT_END = "(?![A-Za-z0-9]|²|³|[\\xC3-\\xC5]|'|’)"


def after_plus(plus):
    """A number after +: the country's code as a number, the rest digit by digit."""
    return (f"(?<![0-9A-Za-z+])\\+([1-9][0-9]{{0,2}})((?:(?:{B}|[./-])[0-9]{{1,}}){{1,5}})(?![0-9])",
            f"{plus} +Num2Cardinal($1)+ +Num2Digits($2)")


def months(names):
    """The month map: 1 and 01 to 12."""
    lines = []
    for m, name in enumerate(names, 1):
        lines.append(f"{m}|||{name}")
        if m < 10:
            lines.append(f"0{m}|||{name}")
    return lines


ROMAN = ["I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "XIII", "XIV",
         "XV", "XVI", "XVII", "XVIII", "XIX", "XX", "XXI", "XXII"]


def roman(words):
    """Roman numerals from I, each with its words."""
    return [f"{r}|||{w}" for r, w in zip(ROMAN, words)]


def units(table, which, space=""):
    """The unit map of the nouns after one (which=1) or after any other number (which=2); a unit
    without a word of that kind is left out."""
    return [f"{row[0]}|||{space}{row[which]}" for row in table if row[which] is not None]


class Rules:
    """The [general] section: rules by their own number, comments, blank lines."""

    def __init__(self):
        self.lines = []

    def comment(self, text):
        for line in text.strip("\n").split("\n"):
            self.lines.append("; " + line)

    def blank(self):
        self.lines.append("")

    def add(self, n, pattern, terms):
        self.lines.append(f"general{n} = {pattern}|||{terms}")


def source(header, maps, sets, rules, map_order, set_order):
    """The text of a source: the header, the names of the maps and the sets with their comments
    (lists of names and "; ..." lines), the rules, then the entries of each map and set in the
    order given (dicts of name to lines)."""
    lines = header.rstrip("\n").split("\n")
    for title, names in (("map", maps), ("set", sets)):
        lines += ["", f"[{title}]"]
        lines += [n if n.startswith(";") else f"{n} =" for n in names]
    lines += ["", "[general]"] + rules.lines
    for title, order in (("map", map_order), ("set", set_order)):
        for name, entries in order.items():
            lines.append(f"@@{title} {name}")
            lines += entries
    return "\n".join(lines) + "\n"


def comments(text):
    return ["; " + line for line in text.strip("\n").split("\n")]


# The forms of an amount that the euro rules of Italian and Portuguese tell apart, so that an
# amount read as one or as millions gives way to the longer amount its digits go on to.
FRACTION_END = "(?:,[0-9]+)?(?![0-9])"


def more_blank_groups(apostrophe=False):
    return f"(?:{group_blank(apostrophe)}[0-9]{{3}})+{FRACTION_END}"


MORE_DOT_GROUPS = f"{DOT_GROUPS}{FRACTION_END}"


def amount_forms(apostrophe=False, blank_millions=True):
    """The sets of the euro rules by name."""
    start = f"{SIGNED}(?<![0-9])"
    forms = {
        "more_groups": [more_blank_groups(apostrophe), MORE_DOT_GROUPS],
        "more_blank_groups": [more_blank_groups(apostrophe)],
        "more_dot_groups": [MORE_DOT_GROUPS],
    }
    if blank_millions:
        forms["millions_blank"] = [start + MILLIONS_BLANK]
    forms.update({
        "millions_dot": [start + MILLIONS_DOT],
        "millions_plain": [start + MILLIONS_PLAIN],
        "amount_blank": [f"{start}[0-9]{{1,3}}(?:{group_blank(apostrophe)}[0-9]{{3}})+"],
        "amount_dot": [f"{start}[0-9]{{1,3}}{DOT_GROUPS}"],
        "amount_plain": [f"{start}[0-9]+"],
    })
    return forms


def euro_before(blank_millions=True):
    """The euro's sign before the amount: one, cents alone (€ 0,50), whole millions, any other
    amount with or without its cents, an amount with any other fraction."""
    cents = "(?:,(01)(?![0-9])|,((?!00)[0-9]{2})(?![0-9])|(?:,00)?(?![0-9]|,[0-9]))"
    millions_ = ("(?|" + ("(&&set:millions_blank&&)(?!&&set:more_blank_groups&&)|"
                          if blank_millions else "")
                 + "(&&set:millions_dot&&)(?!&&set:more_dot_groups&&)|(&&set:millions_plain&&))")
    amounts = ("(?|(&&set:amount_blank&&)(?!&&set:more_blank_groups&&)"
               "|(&&set:amount_dot&&)(?!&&set:more_dot_groups&&)"
               "|(&&set:amount_plain&&)(?:(?<=[0-9]{4})|(?!&&set:more_groups&&)))")
    return (f"€{BO}(?:(&&set:one&&)(?!&&set:more_groups&&){cents}"
            "|(?<![0-9])0,(?:(01)|((?!00)[0-9]{2}))(?![0-9])"
            f"|{millions_}{cents}|{amounts}{cents}|(&&set:amount&&,[0-9]+)(?![0-9]))")


def euro_after(run):
    """The euro's sign after the amount, `run` the look ahead to it; the same kinds of amount."""
    cents = "(?:,(01)|,((?!00)[0-9]{2})|(?:,00)?)"
    return (f"{run}(?:(&&set:one&&){cents}|(?<![0-9])0,(?:(01)|((?!00)[0-9]{{2}}))"
            f"|(&&set:millions&&){cents}|(&&set:amount&&){cents}|(&&set:amount&&,[0-9]+)){BO}€")


# The groups of the kinds of amount in euro_before and euro_after: one, its cent and its cents,
# cents alone (one and more), millions, their cent and cents, an amount, its cent and cents, an
# amount with any other fraction.
EURO_BEFORE_GROUPS = (1, 4, 5, 6, 7, 8, 11, 12, 13, 16, 17, 18)
EURO_AFTER_GROUPS = (1, 3, 4, 5, 6, 7, 9, 10, 11, 13, 14, 15)


def euro_terms(groups, one, euro, euros, millions_, cent, cents, and_):
    """The terms of a euro rule: `one` reads the number one (its group written {g}), `euro` and
    `euros` are the currency after one and after more, `millions_` after whole millions, `cent` one
    cent with its article, `cents` the cents after more."""
    g1, c1, cn, z1, zn, m, mc1, mcn, a, ac1, acn, f = groups

    def with_cents(one_cent, more):
        return [f" {and_} {cent}(${one_cent})", f" {and_} (${more})", f"Num2Cardinal(${more})",
                f" {cents}(${more})"]

    terms = [one.format(g=g1), f" {euro}(${g1})"] + with_cents(c1, cn)
    terms += [f"{cent}(${z1})", f"Num2Cardinal(${zn})", f" {cents}(${zn})"]
    terms += [f"Num2Cardinal(${m})", f" {millions_}(${m})"] + with_cents(mc1, mcn)
    terms += [f"Num2Cardinal(${a})", f" {euros}(${a})"] + with_cents(ac1, acn)
    terms += [f"Num2Cardinal(${f})", f" {euros}(${f})"]
    return "+".join(terms)


def abbreviation_pattern(keys):
    """The abbreviations as alternatives, each before those that are its beginning (Sig.ra before
    Sig.)."""
    order = []
    for key in keys:
        at = next((i for i, k in enumerate(order) if key.startswith(k)), len(order))
        order.insert(at, key)
    return "(?<![A-Za-z])(?|" + "|".join(k.replace(".", "\\.") for k in order) + f")(?={B})"
