"""Writes cantonese.tnrules: the rules laid over the Mandarin ones for Cantonese."""
from .han import Section, source
from .mandarin import AMOUNT_AFTER, DOLLAR_RULES, HONG_KONG_DOLLAR, digit_words, dollar_money

FILE = "cantonese.tnrules"

HEADER = """\
# Cantonese text normalisation: the Mandarin rules of mandarin.tnrules, with the rules here in place
# of those of the same key and beside the others (language_data/dialects.py lays them over).
# Hong Kong text writes its own dollar as "$", its telephone numbers as eight digits and its
# hotlines from 18; Cantonese reads the one of a telephone number 一.
[Tn]
DebugLevel = 0"""

TELEPHONE_ONE = "一"
# The large units of a number as Hong Kong writes them, traditional (一千二百萬, 三億).
LARGE_UNITS = ["萬", "億", "萬億", "億億"]


def hong_kong_dollars(section):
    """The Mandarin rules of "$" in `section`, laid over with the Hong Kong dollar."""
    for shape, number in DOLLAR_RULES[section.title].items():
        section.add(number, *dollar_money(shape, HONG_KONG_DOLLAR))


def general():
    r = Section("general")
    r.comment('Money: "$" is the Hong Kong dollar')
    hong_kong_dollars(r)
    r.comment("""\
Telephone numbers: eight digits standing alone, or in two groups of four, read digit by digit
(an amount or a count goes on with its word, as in the Mandarin rules: a measure word, a unit, a
magnitude, 年, a percent sign; two groups after 第 or of two round hundreds are a range, and two
years with a blank between them are two years; with a hyphen, the Mandarin rules' span of years)""")
    r.add(42, f"(?<![0-9.,$])([0-9]{{8}})(?![0-9]|[.,][0-9]|{AMOUNT_AFTER})", "NumNick($1)")
    year = "(?:1[0-9]|20)[0-9]{2}"
    r.add(43, f"(?<![0-9.,$-])(?<!第)(?!{year} {year}|[0-9]{{2}}00(?: |-)[0-9]{{2}}00)"
          f"([0-9]{{4}})(?: |-)([0-9]{{4}})(?![0-9]|[.,-][0-9]|{AMOUNT_AFTER})",
          "NumNick($1)+，+NumNick($2)")
    r.comment("""\
Hotlines of four or five digits from 18 (1823, 18111), and of four and three digits with a blank
between them (1878 200), digit by digit; an amount's word or 年 after them makes them an amount or
a year""")
    not_amount = f"(?![0-9]|[.,-][0-9]| [0-9]|{AMOUNT_AFTER}|多|余)"
    r.add(106, f"(?<![0-9A-Za-z.,$-])(18[0-9]{{2,3}}){not_amount}", "NumNick($1)")
    r.add(107, f"(?<![0-9A-Za-z.,$-])(18[0-9]{{2}}) ([0-9]{{3}}){not_amount}",
          "NumNick($1)+，+NumNick($2)")
    return r


def text():
    digits = Section("ZhNum")
    digits.comment("As the Mandarin digits, but a telephone number's one is read 一, as Cantonese "
                   "reads it")
    digits.value("digital", digit_words(TELEPHONE_ONE))
    digits.comment("The large units in traditional characters, as Cantonese text writes them")
    digits.value("overK", "|".join(LARGE_UNITS))
    currency = Section("currency", key="rule")
    hong_kong_dollars(currency)
    return source(HEADER, [digits, general(), currency])
