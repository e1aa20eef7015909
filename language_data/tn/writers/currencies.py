"""The currencies that texts write, and the signs and codes that write each, the same in every
language. A language's writer keeps its own table of the words for each currency it reads (by the
code below), and reads a sign as the currency this table gives it unless the language reads it
otherwise (the dollar sign is the peso where the peso is the currency), so that adding a currency
is a line here and a line in the word table of each language that reads it.
"""
from . import trie_pattern

# ISO 4217 code: the ways texts write it, before or after the number. A sign that several
# currencies use ("$", "¥", "kr") stands with the one most texts mean by it.
CURRENCIES = {
    "USD": ["$", "US$", "U$S", "USD", "US-$"],
    "EUR": ["€", "EUR"],
    "GBP": ["£", "GBP"],
    "JPY": ["¥", "JPY", "円"],
    "CNY": ["CN¥", "CNY", "RMB", "元"],
    "CHF": ["CHF", "SFr.", "Fr."],
    "BRL": ["R$", "BRL"],
    "KRW": ["₩", "KRW"],
    "VND": ["₫", "VND"],
    "PHP": ["₱", "PHP"],
    "INR": ["₹", "INR"],
    "TRY": ["₺", "TRY"],
    "PLN": ["zł", "PLN"],
    "RUB": ["₽", "RUB"],
    "UAH": ["₴", "UAH"],
    "THB": ["฿", "THB"],
    "IDR": ["Rp", "IDR"],
    "MYR": ["RM", "MYR"],
    "SGD": ["S$", "SGD"],
    "HKD": ["HK$", "HKD"],
    "CAD": ["CA$", "C$", "CAD"],
    "AUD": ["A$", "AU$", "AUD"],
    "MXN": ["MX$", "MXN"],
    "ARS": ["ARS"],
    "SEK": ["SEK"],
    "NOK": ["NOK"],
    "DKK": ["DKK"],
    "SAR": ["SAR", "ر.س", "﷼"],
    "AED": ["AED", "د.إ"],
    "EGP": ["EGP", "ج.م"],
}


# Codes that texts also write in small letters after a number (20 usd); not those that are words
# of their own too (try, rub, php, ars)
SMALL_CODES = ["USD", "EUR", "GBP", "JPY", "CNY", "CHF", "BRL", "KRW", "VND", "INR", "PLN", "UAH",
               "THB", "IDR", "MYR", "SGD", "HKD", "CAD", "AUD", "MXN", "SEK", "NOK", "DKK", "SAR",
               "AED", "EGP"]
for _code in SMALL_CODES:
    CURRENCIES[_code].append(_code.lower())


def writings(codes=None):
    """(writing, code) of the currencies named by `codes` (every one when None), the longest
    writing first, so that "US$" is found before "$"."""
    pairs = [(w, code) for code, ws in CURRENCIES.items() if codes is None or code in codes
             for w in ws]
    return sorted(pairs, key=lambda pair: (-len(pair[0]), pair[0]))


def code_of(writing):
    """The currency a writing stands for in this table."""
    for code, ws in CURRENCIES.items():
        if writing in ws:
            return code
    raise KeyError(writing)


def pattern(codes=None):
    """An alternation of the writings of `codes`, as a trie of their characters."""
    return trie_pattern([w for w, _ in writings(codes)])
