"""A site's own Scheme in the Festival setup that makes a token rule raise an error costs the
tokens that reach it, not their sentences: on every road that reads English through Festival, a
sentence reads as it does without those tokens, and one line names each token and the error. In a
process of its own, started from that setup."""
import ast

import pytest

from test_setup import resources_with_setup, run_child  # puts tools/ on the path

import festival_dir  # noqa: E402
import make_demo_resources  # noqa: E402
import resource_dir  # noqa: E402

# A site's rules, defined after Festival's own files: its token rules fail on two acronyms (the
# English rules give Festival words for every number and sign, so its own rules for those meet none).
SITE = r"""
(set! site_token_to_words english_token_to_words)
(define (english_token_to_words token name)
  (if (member_string name '("NASA" "FBI"))
      (error "site acronym rule broken" name)
      (site_token_to_words token name)))
"""

CHILD = r"""
import sys
sys.path.insert(0, sys.argv[1])
import kelpie
engine = kelpie.TtsFrontendEngine()
assert engine.initialize(sys.argv[2])
for alias, text, without in eval(sys.argv[3]):
    assert engine.set_lang_type(alias), alias
    print("@", file=sys.stderr, flush=True)
    # Twice: a sentence that left a token out is not kept as if it were whole.
    read = [engine.gen_tacotron_symbols(text) for _ in range(2)]
    print("@", file=sys.stderr, flush=True)
    print("=" + repr((read, engine.gen_tacotron_symbols(without))), flush=True)
"""


def acronym(token):
    return f'no English reading for "{token}": Festival failed on it (site acronym rule broken); ' \
           "left out of the sentence"


# (alias, sentence, the sentence without the tokens left out, the lines of one reading).
CASES = [
    ("enus", "On March 3rd, 2021, NASA paid $3.50 per share to the FBI.",
     "On March 3rd, 2021, paid $3.50 per share to the.", [acronym("NASA"), acronym("FBI")]),
    ("enus", "Read chapter IV of the NASA report now.", "Read chapter IV of the report now.",
     [acronym("NASA")]),
    ("engb", "The FBI paid $3.50 now.", "The paid $3.50 now.", [acronym("FBI")]),
    ("englishvg", "NASA cost $5 and then the FBI $6 more.", "cost $5 and then the $6 more.",
     [acronym("NASA"), acronym("FBI")]),
    ("englishvgml", "Read the NASA chapter IV now.", "Read the chapter IV now.",
     [acronym("NASA")]),
    # The Latin pieces of the Chinese roads go through the same reading.
    ("zhcn", "我们读NASA report吧。", "我们读report吧。", [acronym("NASA")]),
    ("cantonese", "你好NASA now。", "你好now。", [acronym("NASA")]),
]


@pytest.fixture(scope="module")
def english_types_dir(tmp_path_factory):
    """The demo's resources with records of the two further American English types."""
    return make_demo_resources.write_resources(
        tmp_path_factory.mktemp("demo") / "resources",
        extra_records=[resource_dir.language_record(27), resource_dir.language_record(29)])


def test_an_error_in_a_token_rule_costs_the_token_on_every_english_road(english_types_dir,
                                                                      tmp_path):
    setup = festival_dir.INIT_SCM.read_text() + SITE
    directory_path, _ = resources_with_setup(english_types_dir, tmp_path / "site",
                                             lambda path: path.write_text(setup))
    out, err = run_child(directory_path, child=CHILD,
                         arguments=[repr([case[:3] for case in CASES])])
    results = [ast.literal_eval(line[1:]) for line in out.splitlines() if line.startswith("=")]
    # Standard error between the marks: each case's two readings.
    steps = err.split("@\n")[1::2]
    assert len(results) == len(steps) == len(CASES), err
    for (alias, text, _, lines), (read, without), written in zip(CASES, results, steps):
        assert read[0] == read[1] == without != "", (alias, text)
        ours = [line for line in written.splitlines() if line.startswith("no English reading")]
        assert ours == lines * 2, (alias, text, written)
        # Festival's own report of each error, and nothing else.
        others = [line for line in written.splitlines() if line not in ours]
        assert len(others) == len(lines) * 2, (alias, text, written)
        assert all(line.startswith("SIOD ERROR: site ") for line in others), written


DIGITS_CHILD = r"""
import sys
sys.path.insert(0, sys.argv[1])
import kelpie
engine = kelpie.TtsFrontendEngine()
assert engine.initialize(sys.argv[2])
print("=" + repr(engine.set_lang_type("enus")), flush=True)
print("@", file=sys.stderr, flush=True)
print("=" + repr((engine.gen_tacotron_symbols("Malcolm X spoke."),
                  engine.gen_tacotron_symbols("Malcolm spoke."))), flush=True)
"""


def test_a_setup_whose_rules_fail_on_the_selections_own_tokens_is_used_leaving_them_out(
        english_types_dir, tmp_path):
    # The selection's own text holds digits: the broken rule costs them there as anywhere (in text,
    # where the English rules leave digits to no token, the letter of a name that Festival asks
    # the rule about), and the selection says so once rather than refusing English.
    setup = festival_dir.INIT_SCM.read_text() + \
        '(define (num_digits n) (error "site digits rule broken" n))\n'
    directory_path, path = resources_with_setup(english_types_dir, tmp_path / "site",
                                                lambda path: path.write_text(setup))
    out, err = run_child(directory_path, child=DIGITS_CHILD)
    selected, (read, without) = [ast.literal_eval(line[1:]) for line in out.splitlines()
                                 if line.startswith("=")]
    assert selected is True, err
    selection, reading = err.split("@\n")
    ours = [line for line in selection.splitlines() if not line.startswith("SIOD ERROR")]
    assert ours == [f'Festival setup {path} fails on the token "12" in americanenglish (site '
                    'digits rule broken): a token it fails on is left out of its sentence, '
                    'with a line'], selection
    assert read == without != ""
    assert 'no English reading for "X": Festival failed on it (site digits rule broken); ' \
           'left out of the sentence' in reading.splitlines()
