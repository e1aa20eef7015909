"""Writes byte_languages.tnrules: the rules that every language read as bytes shares."""
from . import Rules, say_as, source

FILE = "byte_languages.tnrules"

HEADER = """\
# Rules for the languages that are read as the bytes of their text: a whole number of up to nine
# digits becomes its cardinal in words. The words come in the normaliser's language, which is the
# record's, so one source serves every such language.
[Tn]
DebugLevel = 0
SignWordsApart = 1"""


def rules():
    r = Rules()
    r.add("(?<![0-9])([0-9]{1,9})(?![0-9])", "Num2Cardinal($1)")
    return r


def text():
    return say_as.shared_added(source(HEADER, rules()))
