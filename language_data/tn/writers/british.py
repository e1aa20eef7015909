"""Writes british.tnrules, the rules of the British English record: those of english.py with
the British readings (dates with the day first, "and" after the hundreds, metres and litres)."""
from . import english

FILE = "british.tnrules"


def text():
    return english.text_for(True)
