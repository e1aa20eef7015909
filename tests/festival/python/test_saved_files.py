"""Festival's files as editors save and join them, each in a copy of the Festival folder and a
process of its own: a byte-order mark at the start of a Scheme file or compiled lexicon, one where
a joined file began (at the start of a line, or after a file without a last line feed), one inside
an entry and a run of them are read as nothing. English reads as on the files without them, and nothing more is said."""
import pathlib

import pytest

import festival_dir  # noqa: E402
from test_late_files import run, with_file
from test_setup import CHILD_START, by_step, demo_dir, english_and_mandarin  # noqa: F401

BOM = b"\xef\xbb\xbf"

# Texts through every road of the setup's files: token rules (numbers, money, a time, a date,
# abbreviations), the lexicon, parts of speech, phrasing and the letter-to-sound rules.
TEXTS = ["Hello, the 12 kelpies read 3 books at 3:45.",
         "It costs $3.50 on Jan. 5th, 2024; Dr. Smith's zebra-like quibblesome xylophonics."]

CHILD = CHILD_START + r"""
import ast
texts = ast.literal_eval(sys.argv[3])
for alias in ("enus", "engb"):
    step(alias, engine.set_lang_type(alias))
    for number, text in enumerate(texts):
        for stage in ("finalpron", "finalbreak"):
            step(f"{alias}_{number}_{stage}", engine.get_qmx_extra_info(text, stage))
"""


def at_start(data):
    return BOM + data


def run_at_start(data):
    return BOM + BOM + data


def joined_before(text):
    """The file as joined from two, the second starting with a mark at the line of `text`."""
    return lambda data: data.replace(b"\n" + text, b"\n" + BOM + text, 1)


def joined_without_line_feed_before(text):
    """The same where the first part lacked its last line feed: the mark in the middle of a line."""
    return lambda data: data.replace(b"\n" + text, BOM + text, 1)


# (name, file below the Festival folder, the marks put in). init.scm is kelpie's own setup; the
# others are Debian's.
SAVED = [
    ("init", "init.scm", at_start),
    ("init_joined", "init.scm", joined_before(b"(require 'token)")),
    ("init_joined_without_line_feed", "init.scm",
     joined_without_line_feed_before(b"(define (select_language")),
    ("token", "token.scm", at_start),
    ("token_joined", "token.scm", joined_before(b"(require 'tokenpos)")),
    ("token_joined_without_line_feed", "token.scm",
     joined_without_line_feed_before(b"(provide 'token)")),
    ("lexicons", "lexicons.scm", at_start),
    ("phrase", "phrase.scm", at_start),
    ("pos_two_marks", "pos.scm", run_at_start),
    ("cmulex", "dicts/cmu/cmulex.scm", at_start),
    ("cmudict", "dicts/cmu/cmudict-0.4.out", at_start),
    ("cmudict_joined", "dicts/cmu/cmudict-0.4.out", joined_before(b'("read" ')),
    ("cmudict_inside_an_entry", "dicts/cmu/cmudict-0.4.out",
     lambda data: data.replace(b'("zebra"', b"(" + BOM + b'"zebra"', 1)),
    ("poslex", "dicts/wsj.wp39.poslexR", at_start),
]


def original(relative):
    if relative == "init.scm":
        return festival_dir.INIT_SCM.read_bytes()
    return (pathlib.Path(festival_dir.DEBIAN_DATA) / relative).read_bytes()


def readings(directory_path):
    results, err = run(directory_path, CHILD, arguments=[repr(TEXTS)])
    return results, by_step(err)


@pytest.fixture(scope="module")
def plain(english_and_mandarin, tmp_path_factory):  # noqa: F811
    directory_path, _ = with_file(english_and_mandarin, tmp_path_factory.mktemp("plain"),
                                  "token.scm", lambda path: path.write_bytes(original("token.scm")))
    results, steps = readings(directory_path)
    assert results["enus"] == results["engb"] == "True", steps
    return results, steps


@pytest.mark.parametrize("name, relative, mark", SAVED, ids=[s[0] for s in SAVED])
def test_a_file_saved_or_joined_with_byte_order_marks_reads_as_without(
        english_and_mandarin, plain, tmp_path, name, relative, mark):  # noqa: F811
    data = original(relative)
    marked = mark(data)
    assert marked != data
    directory_path, _ = with_file(english_and_mandarin, tmp_path, relative,
                                  lambda path: path.write_bytes(marked))
    results, steps = readings(directory_path)
    assert (results, steps) == plain
