"""A Festival setup whose own or site Scheme holds a fault that shows only when a token reaches it:
a function of the token rules that calls a name nothing defines, a file that a rule loads when a
token first needs it, a rule that keeps a word that nothing gives phones. Each in a process of its
own (Festival starts once per process), over a copy of the Festival folder: the selection names the
file at fault and why, or the word left out is named, and a file mended since Festival read it is
read again."""
import ast
import pathlib

import pytest

import festival_dir  # noqa: E402
from test_setup import (CHILD_START, STOPPED, by_step, demo_dir, english_and_mandarin,  # noqa: F401
                        materialise, resources_with_setup, run_child)

DEBIAN = pathlib.Path(festival_dir.DEBIAN_DATA)
TOKEN = (DEBIAN / "token.scm").read_bytes()
TOKENPOS = (DEBIAN / "tokenpos.scm").read_bytes()
PROVIDE_TOKEN = b"(provide 'token)"

# A redefinition of a helper of the token rules, added to token.scm before it provides its name.
LEADING_ZEROS = (b'(define (remove_leading_zeros name)\n'
                 b'  (if (string-matches name "0[0-9]+")\n'
                 b'      (remove_leading_zeros (string-aftr name "0"))\n'
                 b'      name))\n')


def token_with(definition):
    return TOKEN.replace(PROVIDE_TOKEN, definition + PROVIDE_TOKEN)


# A site's file that init.scm loads, whose rule the setup puts in place of the token rules, and the
# same rule written in init.scm itself.
SITE_RULE = (b'(define (kelpie_site_words token name)\n'
             b'  (if (string-matches name "[0-9]+") (kelpie_token_to_wrds token name)\n'
             b'      (kelpie_token_to_words token name)))\n')
SITE_SETUP = """
(load (path-append datadir "kelpie_site.scm"))
(set! kelpie_site_setup kelpie_english_setup)
(define (kelpie_english_setup l) (kelpie_site_setup l) (set! token_to_words kelpie_site_words))
"""


def mended(data):
    return data.replace(b"string-aftr", b"string-after").replace(b"symbol-explode",
                                                                 b"symbolexplode") \
        .replace(b"kelpie_token_to_wrds", b"kelpie_token_to_words")


CHILD = CHILD_START + r"""
import ast, shutil
step("enus", engine.set_lang_type("enus"))
for n, source in enumerate(ast.literal_eval(sys.argv[3])):
    if source is not None:
        shutil.copyfile(source, sys.argv[4])
    step(f"enus_{n}", engine.set_lang_type("enus"))
    step(f"text_{n}", engine.get_qmx_extra_info("At 03:07 we read IBM.", "finalpron"))
    other = kelpie.TtsFrontendEngine()
    step(f"other_{n}", other.initialize(sys.argv[2]) and other.set_lang_type("enus"))
"""

READ = "'/ AE1 T / TH R IY1 / OW1 / S EH1 . V AH0 N / W IY1 / R EH1 D / AY1 / B IY1 / EH1 M / '"

CANNOT = "cannot analyse text in americanenglish: "


def leading_zeros_said(typo):
    """What a selection says of token.scm's remove_leading_zeros calling `typo`."""
    return (CANNOT + f"its token rules use {typo}, which is not defined; resource file {{file}} "
            f"defines remove_leading_zeros, which uses {typo}")


def leading_zeros_kept(typo):
    """The same once token.scm, read again, no longer defines remove_leading_zeros."""
    return (CANNOT + f"its token rules use {typo}, which is not defined; resource file {{file}} "
            f"defined remove_leading_zeros, which uses {typo}, before it changed; English stays "
            "unavailable in this process: Festival keeps what it read of {file} and cannot be "
            "started again")


# (name, the file below the Festival folder, its bytes, the words after "Festival setup INIT " at
# the first selection, and the file's repairs in turn, each with what the selections after it say:
# None when they read, else the words after "Festival setup INIT "). {file} is the file's path; a
# repair of None leaves the file as it is.
TYPOS = [
    ("token_mended", "token.scm", token_with(LEADING_ZEROS), leading_zeros_said("string-aftr"),
     [(mended(token_with(LEADING_ZEROS)), None)]),
    # Put back as shipped: Festival keeps the definition of the version that is gone.
    ("token_restored", "token.scm", token_with(LEADING_ZEROS), leading_zeros_said("string-aftr"),
     [(TOKEN, leading_zeros_kept("string-aftr"))]),
    ("token_left", "token.scm", token_with(LEADING_ZEROS), leading_zeros_said("string-aftr"),
     [(None, leading_zeros_said("string-aftr"))]),
    # Edited into another typo, then put back as shipped: each edit is read.
    ("token_edited_twice", "token.scm", token_with(LEADING_ZEROS),
     leading_zeros_said("string-aftr"),
     [(token_with(LEADING_ZEROS.replace(b"string-aftr", b"string-afte")),
       leading_zeros_said("string-afte")),
      (TOKEN, leading_zeros_kept("string-afte"))]),
    # Mended into a file cut short: Festival stops part-way through it as it reads it again.
    ("token_cut_when_mended", "token.scm", token_with(LEADING_ZEROS),
     leading_zeros_said("string-aftr"),
     [(TOKEN[:len(TOKEN) // 2], "names a file it cannot use: resource file {file} ends inside an "
                                "expression" + STOPPED.format("{file}"))]),
    ("tokenpos_mended", "tokenpos.scm", TOKENPOS.replace(b"(symbolexplode name)",
                                                         b"(symbol-explode name)"),
     CANNOT + "its token rules use symbol-explode, which is not defined; resource file {file} "
     "defines tok_string_as_letters, which uses symbol-explode", [(TOKENPOS, None)]),
    ("site_file_mended", "kelpie_site.scm", SITE_RULE,
     CANNOT + "its token rules use kelpie_token_to_wrds, which is not defined; resource file "
     "{file} defines kelpie_site_words, which uses kelpie_token_to_wrds",
     [(mended(SITE_RULE), None)]),
    ("setup_file_mended", "init.scm", None,
     CANNOT + "its token rules use kelpie_token_to_wrds, which is not defined; resource file "
     "{file} defines kelpie_site_words, which uses kelpie_token_to_wrds", [("mended", None)]),
]


@pytest.mark.parametrize("name, relative, data, said, repairs", TYPOS, ids=[t[0] for t in TYPOS])
def test_a_typo_in_the_token_rules_names_its_file_and_a_mended_file_is_read_again(
        english_and_mandarin, tmp_path, name, relative, data, said, repairs):  # noqa: F811
    def setup(path):
        text = festival_dir.INIT_SCM.read_bytes()
        if relative == "init.scm":
            text += SITE_RULE + SITE_SETUP.replace('(load (path-append datadir "kelpie_site.scm"))',
                                                   "").encode()
        elif relative == "kelpie_site.scm":
            text += SITE_SETUP.encode()
            (path.parent / relative).write_bytes(data)
        path.write_bytes(text)
    directory_path, init = resources_with_setup(english_and_mandarin, tmp_path / "resources", setup)
    festival = init.parent
    path = festival / relative
    if relative not in ("init.scm", "kelpie_site.scm"):
        path = materialise(festival, relative)
        path.write_bytes(data)
    sources = []
    for n, (repaired, _) in enumerate(repairs):
        if repaired == "mended":
            repaired = mended(path.read_bytes())
        sources.append(None)
        if repaired is not None:
            sources[-1] = str(tmp_path / f"repaired_{n}")
            pathlib.Path(sources[-1]).write_bytes(repaired)
    out, err = run_child(directory_path, CHILD, arguments=[repr(sources), path])
    results = dict(line[1:].split(" ", 1) for line in out.splitlines() if line.startswith("@"))
    steps = by_step(err)
    start = f"English analysis unavailable: Festival setup {init} "
    assert results["enus"] == "False"
    assert steps["enus"] == [start + said.format(file=path)], err
    for n, (_, said_after) in enumerate(repairs):
        if said_after is None:
            assert results[f"enus_{n}"] == results[f"other_{n}"] == "True", err
            assert results[f"text_{n}"] == READ
            assert steps[f"enus_{n}"] == steps[f"text_{n}"] == [], err
        else:
            assert results[f"enus_{n}"] == results[f"other_{n}"] == "False"
            line = start + said_after.format(file=path)
            for step in (f"enus_{n}", f"other_{n}"):
                assert [l for l in steps[step] if "English analysis" in l] == [line], err


# A site's rule that loads a file when a token first needs it: the token rules themselves, or the
# function of a feature that the token part-of-speech tree asks of digits. The selection's own text
# holds digits.
LOADERS = {
    "token_rules": """
(set! kelpie_site_setup kelpie_english_setup)
(define (kelpie_english_setup l) (kelpie_site_setup l)
  (set! token_to_words (lambda (token name)
    (if (string-matches name "[0-9]+") (require 'kelpie_late))
    (kelpie_token_to_words token name))))
""",
    "feature": """
(set! kelpie_site_num_digits num_digits)
(define (num_digits sc)
  (if (string-matches (item.name sc) "[0-9]+") (require 'kelpie_late))
  (kelpie_site_num_digits sc))
""",
}

# (name, the loader, the file's Scheme, why it is refused after "resource file FILE ").
LATE_FILES = [
    ("cut_by_the_token_rules", "token_rules", "(define (kelpie_late_words name)\n  (list name)\n",
     "ends inside an expression"),
    ("error_by_a_feature", "feature", '(error "late file broken")\n(provide \'kelpie_late)\n',
     "stops Festival with an error (late file broken)"),
    ("unbound_by_a_feature", "feature", "(set! kelpie_late_value kelpie_late_nowhere)\n",
     "uses kelpie_late_nowhere, which is not defined"),
]


@pytest.mark.parametrize("name, loader, scheme, why", LATE_FILES, ids=[f[0] for f in LATE_FILES])
def test_a_file_loaded_when_a_token_first_needs_it_fails_the_selection_naming_it(
        english_and_mandarin, tmp_path, name, loader, scheme, why):  # noqa: F811
    def setup(path):
        path.write_text(festival_dir.INIT_SCM.read_text() + LOADERS[loader])
        (path.parent / "kelpie_late.scm").write_text(scheme)
    directory_path, init = resources_with_setup(english_and_mandarin, tmp_path / "resources", setup)
    late = init.parent / "kelpie_late.scm"
    out, err = run_child(directory_path, CHILD, arguments=["[None]", "-"])
    assert "@enus False" in out and "@enus_0 False" in out and "@other_0 False" in out
    line = (f"English analysis unavailable: Festival setup {init} names a file it cannot use: "
            f"resource file {late} {why}" + STOPPED.format(late))
    assert [l for l in err.splitlines() if "English analysis unavailable" in l] == [line] * 3
    # Not a token the setup fails on: the file's fault.
    assert "fails on the token" not in err


WHOLE_RULE = """
(set! kelpie_site_setup kelpie_english_setup)
(define (kelpie_english_setup l) (kelpie_site_setup l)
  (set! token_to_words (lambda (token name)
    (if (string-matches name "[A-Z]+-[A-Z]+") (list name) (kelpie_token_to_words token name)))))
"""

WHOLE_CHILD = CHILD_START + r"""
for alias, text, without in eval(sys.argv[3]):
    assert engine.set_lang_type(alias), alias
    print("@", file=sys.stderr, flush=True)
    read = engine.gen_tacotron_symbols(text)
    print("@", file=sys.stderr, flush=True)
    print("=" + repr((read, engine.gen_tacotron_symbols(without))), flush=True)
"""

# (alias, sentence, the sentence without the words that have no phones, those words).
WHOLE = [
    ("enus", "The UK-US and the EU-UN flew over Nevada.", "The and the flew over Nevada.",
     ["UK-US", "EU-UN"]),
    ("engb", "Then a UK-US landed near an EU-UN", "Then a landed near an", ["UK-US", "EU-UN"]),
]


def test_a_word_that_a_site_rule_keeps_without_phones_is_named_on_every_road(
        english_and_mandarin, tmp_path):  # noqa: F811
    directory_path, _ = resources_with_setup(
        english_and_mandarin, tmp_path / "resources",
        lambda path: path.write_text(festival_dir.INIT_SCM.read_text() + WHOLE_RULE))
    out, err = run_child(directory_path, WHOLE_CHILD,
                         arguments=[repr([case[:3] for case in WHOLE])])
    results = [ast.literal_eval(line[1:]) for line in out.splitlines() if line.startswith("=")]
    steps = err.split("@\n")[1::2]
    assert len(results) == len(steps) == len(WHOLE), err
    for (alias, text, _, words), (read, without), written in zip(WHOLE, results, steps):
        assert read == without != "", (alias, text)
        ours = [line for line in written.splitlines() if "no phones" in line]
        assert ours == [f'no English reading for "{word}": Festival gave it no phones; left out '
                        "of the sentence" for word in words], (alias, written)
