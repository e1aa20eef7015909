"""Files that Festival reads late (when the first text needs them) or that its setup only probes
for, each replaced in a copy of the Festival folder, in a process of its own with a time limit:
selecting English either fails at once with one line naming the file and the reason, or English
reads. Never a selection that succeeds and then reads nothing."""
import functools
import itertools
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

import pytest

import festival_dir  # noqa: E402
from conftest import BUILD_DIR
from test_setup import (CHILD_START, LIMIT, READ_AGAIN, STOPPED, by_step,  # noqa: F401
                        demo_dir, device, directory, english_and_mandarin,
                        fifo, materialise, missing, oversized,
                        resources_with_setup, run_child)

CHILD = CHILD_START + r"""
for alias in ("enus", "engb"):
    step(alias, engine.set_lang_type(alias))
    step(alias + "_text", engine.gen_tacotron_symbols("Hello, the 12 kelpies."))
step("zhcn", engine.set_lang_type("zhcn"))
step("latin", engine.get_qmx_extra_info("很好abc。", "finalpron"))
"""

# Below the Festival folder: the break n-grams, read when the first text is phrased; the
# part-of-speech n-gram and lexicon and the token rules, read at the start; the CMU lexicon,
# read at the first selection and then entry by entry; its letter-to-sound rules, read at the
# first word it lacks.
FILES = [
    ("break_ngram", "sec.B.hept.ngrambin"),
    ("break_pos_ngram", "sec.ts20.quad.ngrambin"),
    ("pos_ngram", "dicts/wsj.wp39.tri.ngrambin"),
    ("pos_lexicon", "dicts/wsj.wp39.poslexR"),
    ("token_rules", "token.scm"),
    ("lexicon", "dicts/cmu/cmudict-0.4.out"),
    ("lts_rules", "dicts/cmu/cmu_lts_rules.scm"),
]


def empty(path):
    path.write_bytes(b"")


def dangling(path):
    path.symlink_to(path.parent / "nowhere" / path.name)


def loop(path):
    path.symlink_to(path)


# (kind, makes the file, what the refusal says).
KINDS = [
    ("fifo", fifo, "is not a regular file"),
    ("device", device, "is not a regular file"),
    ("directory", directory, "is not a regular file"),
    ("empty", empty, "is empty"),
    ("missing", missing, "is missing"),
    ("dangling", dangling, "is a dangling link"),
    ("loop", loop, "is a link loop"),
    ("oversized", oversized, f"is larger than {LIMIT} bytes"),
]


def run(directory_path, child=CHILD, prefix=(), arguments=()):
    out, err = run_child(directory_path, child, timeout=60, prefix=prefix, arguments=arguments)
    results = {}
    for line in out.splitlines():
        if line.startswith("@"):
            name, _, value = line[1:].partition(" ")
            results[name] = value
    return results, err


def with_file(resources, tmp_path, relative, make_file):
    directory_path, setup = resources_with_setup(
        resources, tmp_path / "resources",
        lambda setup: setup.write_text(festival_dir.INIT_SCM.read_text()))
    path = materialise(setup.parent, relative)
    make_file(path)
    return directory_path, path


def assert_english_unavailable(results, err, path, reason):
    assert results["initialize"] == "True"
    steps = by_step(err)
    for alias in ("enus", "engb", "zhcn"):
        unavailable = [line for line in steps[alias] if "English analysis unavailable" in line]
        assert len(unavailable) == 1, (alias, steps[alias])
        assert str(path) in unavailable[0] and reason in unavailable[0], unavailable[0]
    assert results["enus"] == results["engb"] == "False"
    assert results["zhcn"] == "True"
    assert results["latin"] == "'hen2 hao3 '"
    # English unavailable is said at selection; the Mandarin call names the word it leaves out.
    assert steps["latin"] == ['no English reading for "abc": left out of the sentence']


def assert_messages_end_their_lines(err, path):
    """Each of the n-gram loader's messages is a line of its own: the next does not run on."""
    for line in err.splitlines():
        if "failed to read ngrammar" in line:
            assert line == f'Ngrammar: failed to read ngrammar from "{path}"'


@pytest.mark.parametrize("kind, make_file, reason", KINDS, ids=[k[0] for k in KINDS])
@pytest.mark.parametrize("name, relative", FILES, ids=[f[0] for f in FILES])
def test_a_file_read_late_fails_the_selection_with_its_name(english_and_mandarin, tmp_path, name,
                                                           relative, kind, make_file, reason):
    directory_path, path = with_file(english_and_mandarin, tmp_path, relative, make_file)
    results, err = run(directory_path)
    assert_english_unavailable(results, err, path, reason)
    assert_messages_end_their_lines(err, path)
    # A file that `require` finds nowhere along the load path is named by the path it looked at,
    # never by the bare name it then loads.
    assert not any(f"resource file {path.name} " in line for line in err.splitlines()), err


def cut(length):
    return lambda data: data[:length]


def rename_word(number):
    """Word `number` of the vocabulary, the line after the header, spelt otherwise."""
    def rename(data):
        start = data.index(b"\n") + 1
        for _ in range(number):
            start = data.index(b" ", start) + 1
        return data[:start] + b"Q" + data[start + 1:]
    return rename


def rename_first_predicted(data):
    """The same in the vocabulary of the predicted words, the second line."""
    start = data.index(b"\n", data.index(b"\n") + 1) + 1
    return data[:start] + b"Q" + data[start + 1:]


def order(new_order):
    """The order in the header line ("NgramBin_2 ORDER") changed: the loader would make room
    for every count such an order implies before reading one."""
    def change(data):
        end = data.index(b"\n")
        return data[:data.index(b" ") + 1] + str(new_order).encode() + data[end:]
    return change


def flip(offset):
    return lambda data: data[:offset] + bytes([data[offset] ^ 0x40]) + data[offset + 1:]


def vocabulary(data):
    """The words and the predicted words of an n-gram file."""
    lines = data.split(b"\n")
    return lines[1].split(), lines[2].split()


def ngram(order, words, predicted, form):
    """An n-gram that counts each of its n-grams once, in the text form or the binary form of
    either byte order ("big", "little"): a count of 1 and a repeat of it for all the rest."""
    header = b" ".join(words) + b" \n" + b" ".join(predicted) + b" \n"
    if form == "text":
        lines = [b" ".join(context + (word,)) + b" : 1\n"
                 for context in itertools.product(words, repeat=order - 1) for word in predicted]
        return b"Ngram_2 %d\n" % order + header + b"".join(lines)
    counts = len(words) ** (order - 1) * len(predicted)
    values = [1.0] if counts == 1 else [1.0, -float(counts)]
    data = b"".join(struct.pack(">d" if form == "big" else "<d", value) for value in values)
    return (b"NgramBin_2 %d\n" if form == "big" else b"argNmBin_2 %d\n") % order + header + data


def counts(data):
    """The order, words, predicted words and counts (by the words of each n-gram) of an n-gram in
    the big-endian binary form, whose counts run state by state and predicted word by word, a
    count -N standing for the count before it N times in all."""
    header, words_line, predicted_line, body = data.split(b"\n", 3)
    order = int(header.split()[1])
    words, predicted = words_line.split(), predicted_line.split()
    values = []
    for (value,) in struct.iter_unpack(">d", body):
        values.extend([values[-1]] * (int(-value) - 1) if value < 0 else [value])
    cells = itertools.product(*[words] * (order - 1), predicted)
    return order, words, predicted, dict(zip(cells, values))


def relabelled(words_in, predicted_in, without=()):
    """The same n-gram, label for label, in the text form, its lists put in another order (the
    functions give the new list from the old) and `without` left out of both, with their counts."""
    def write(data):
        order, words, predicted, by_words = counts(data)
        words = [w for w in words_in(words) if w not in without]
        predicted = [w for w in predicted_in(predicted) if w not in without]
        lines = [b" ".join(cell) + b" : %r\n" % by_words[cell]
                 for cell in itertools.product(*[words] * (order - 1), predicted)
                 if by_words[cell] != 0]
        return (b"Ngram_2 %d\n" % order + b" ".join(words) + b" \n" + b" ".join(predicted)
                + b" \n" + b"".join(lines))
    return write


def same(words):
    return words


def reversed_list(words):
    return words[::-1]


def ngram_as(order, form, predicted=None):
    """The n-gram with the words of the one it replaces, of another order or predicted words."""
    return lambda data: ngram(order, vocabulary(data)[0], predicted or vocabulary(data)[1], form)


# The 28 bytes that once crashed the Speech Tools' loader: the word counted is not among the
# predicted words.
FINDING = b"Ngram_2 1\nB NB \nBN-B \nB : 1\n"

# Damaged n-grams: (name, file, the damage, what the refusal says, or None where the damage may
# leave an n-gram that English reads with). Some damage still reads as an n-gram: a word of its
# vocabulary renamed (the tag is then missing, and Festival's modules used to pass its -1 on as an
# index, crashing the process).
DAMAGED = [
    ("break_cut_in_header", "sec.B.hept.ngrambin", cut(8),
     "is not an n-gram in Festival's text or binary form"),
    ("break_cut_in_vocabulary", "sec.B.hept.ngrambin", cut(15), "ends inside its words"),
    ("break_cut_in_counts", "sec.B.hept.ngrambin", cut(300), "ends after 91 of its 128 counts"),
    ("break_tag_renamed", "sec.B.hept.ngrambin", rename_word(0),
     'lacks "B" among its words, which the phrase module looks up'),
    ("break_header_flipped", "sec.B.hept.ngrambin", flip(3),
     "is not an n-gram in Festival's text or binary form"),
    ("break_finding", "sec.B.hept.ngrambin", lambda data: FINDING,
     'line 4 has "B", which is not among its predicted words'),
    ("break_pos_finding", "sec.ts20.quad.ngrambin", lambda data: FINDING,
     'line 4 has "B", which is not among its predicted words'),
    ("pos_cut_in_vocabulary", "dicts/wsj.wp39.tri.ngrambin", cut(20), "ends inside its words"),
    ("pos_cut_in_predicted", "dicts/wsj.wp39.tri.ngrambin", cut(200),
     "ends inside its predicted words"),
    ("pos_tag_renamed", "dicts/wsj.wp39.tri.ngrambin", rename_word(0),
     'lacks "nn" among its words, which the part-of-speech tagger looks up (pos_pp_start_tag)'),
    # The tagger would read the predicted word "nnp" for the word "Qnp".
    ("pos_third_tag_renamed", "dicts/wsj.wp39.tri.ngrambin", rename_word(2),
     'has "Qnp" as word 3 and "nnp" as predicted word 3, and the part-of-speech tagger reads each '
     'tag at one place in both'),
    ("pos_order_raised", "dicts/wsj.wp39.tri.ngrambin", order(9),
     "declares an n-gram of order 9 over 38 words, more than 2097152 counts"),
    ("break_order_raised", "sec.B.hept.ngrambin", order(40),
     "declares an n-gram of order 40 over 2 words"),
    ("pos_predicted_renamed", "dicts/wsj.wp39.tri.ngrambin", rename_first_predicted,
     'has "nn" as word 1 and "Qn" as predicted word 1'),
    ("break_pos_tag_renamed", "sec.ts20.quad.ngrambin", rename_word(0),
     'lacks "cc" among its words, which the phrase module looks up (the part of speech "cc")'),
    ("break_pos_count_flipped", "sec.ts20.quad.ngrambin", flip(20000), None),
    # What each module looks up in its n-grams, checked at selection: an order of 1 used to crash
    # the process, in whichever form; a word missing, or too few predicted words, used to fail the
    # selection without naming the file, or every text that needed the word.
    *[(f"break_order_1_{form}", "sec.B.hept.ngrambin", ngram_as(1, form),
       "holds an n-gram of order 1, and the phrase module needs an order of 2 or more for its "
       "breaks") for form in ("text", "big", "little")],
    *[(f"pos_order_1_{form}", "dicts/wsj.wp39.tri.ngrambin", ngram_as(1, form),
       "holds an n-gram of order 1, and the part-of-speech tagger needs an order of 2 or more")
      for form in ("text", "big", "little")],
    *[(f"break_pos_order_{order}", "sec.ts20.quad.ngrambin", ngram_as(order, "big"),
       f"holds an n-gram of order {order}, and the phrase module reads breaks after parts of "
       "speech of order 3, 4 or 5") for order in (1, 2)],
    ("break_pos_order_3", "sec.ts20.quad.ngrambin", ngram_as(3, "little"), None),
    ("break_order_2", "sec.B.hept.ngrambin", ngram_as(2, "text"), None),
    ("break_without_nb", "sec.B.hept.ngrambin",
     lambda data: ngram(3, [b"B", b"X"], [b"B", b"X"], "big"),
     'lacks "NB" among its words'),
    ("break_pos_tag_j_renamed", "sec.ts20.quad.ngrambin", rename_word(6),
     'lacks "j" among its words, which the phrase module looks up (the part of speech "jj" by '
     'pos_map)'),
    # Byte 31 is the "j" of the vocabulary.
    ("break_pos_bit_7_of_byte_31", "sec.ts20.quad.ngrambin",
     lambda data: data[:31] + bytes([data[31] ^ 0x80]) + data[32:], 'lacks "j" among its words'),
    ("break_pos_unknown_vocabulary", "sec.ts20.quad.ngrambin",
     lambda data: data.replace(b"cc cd dt ", b"xx yy zz ", 1), 'lacks "dt" among its words'),
    ("break_pos_one_predicted", "sec.ts20.quad.ngrambin", ngram_as(4, "big", [b"B"]),
     'lists 1 predicted word, and the phrase module predicts "NB" as word 2'),
    # Each module reads a tag at one place among an n-gram's words and its predicted words (and,
    # for breaks after parts of speech, the break n-gram's words): labels at other places are
    # refused, also where the n-gram is the same, label for label.
    ("break_pos_predicted_reversed", "sec.ts20.quad.ngrambin",
     lambda data: data.replace(b"\nB NB \n", b"\nNB B \n", 1),
     'has "NB" as predicted word 1 where the break n-gram (resource file '),
    ("break_pos_predicted_relabelled", "sec.ts20.quad.ngrambin",
     relabelled(same, reversed_list),
     'has "NB" as predicted word 1 where the break n-gram (resource file '),
    ("break_relabelled", "sec.B.hept.ngrambin", relabelled(reversed_list, reversed_list),
     'has "NB" as predicted word 2 where the break n-gram (resource file {path}) has "B" as '
     'word 2, and the phrase module reads each break tag at one place in both'),
    ("break_predicted_relabelled", "sec.B.hept.ngrambin", relabelled(same, reversed_list),
     'has "B" as word 1 and "NB" as predicted word 1, and the phrase module reads each break tag '
     'at one place in both'),
    ("pos_predicted_relabelled", "dicts/wsj.wp39.tri.ngrambin", relabelled(same, reversed_list),
     'has "nn" as word 1 and "2" as predicted word 1, and the part-of-speech tagger reads each '
     'tag at one place in both'),
    ("pos_relabelled", "dicts/wsj.wp39.tri.ngrambin", relabelled(reversed_list, reversed_list),
     None),
    # A tag that the part-of-speech lexicon gives (and pos_map names) left out of the tagger's
    # n-gram: the n-gram is named, not the lexicon's entries.
    *[(f"pos_without_{tag}", "dicts/wsj.wp39.tri.ngrambin",
       relabelled(same, same, without=(tag.encode(),)),
       f'lacks "{tag}" among its words, which the part-of-speech tagger looks up (a tag that '
       'lexicon english_poslex gives)') for tag in ("cd", "ls")],
]


@pytest.mark.parametrize("name, relative, damage, reason", DAMAGED, ids=[d[0] for d in DAMAGED])
def test_a_damaged_ngram_fails_the_selection_or_english_reads(english_and_mandarin, tmp_path,
                                                              name, relative, damage, reason):
    data = (pathlib.Path(festival_dir.DEBIAN_DATA) / relative).read_bytes()
    directory_path, path = with_file(english_and_mandarin, tmp_path, relative,
                                     lambda path: path.write_bytes(damage(data)))
    results, err = run(directory_path)
    assert_messages_end_their_lines(err, path)
    if reason is not None or results["enus"] == "False":
        assert_english_unavailable(results, err, path, (reason or "").format(path=path))
    else:
        # Read, not necessarily as from the whole file.
        assert results["enus"] == results["engb"] == "True"
        for alias in ("enus_text", "engb_text"):
            assert "{hh$tone0$s_begin$word_begin" in results[alias], (alias, err)
        assert results["latin"] == "'hen2 hao3 / AE1 B K / '"


CHILD_AGAIN = CHILD_START + r"""
import shutil
step("enus", engine.set_lang_type("enus"))
shutil.copyfile(sys.argv[4], sys.argv[3])
step("enus_again", engine.set_lang_type("enus"))
step("text", engine.gen_tacotron_symbols("Hello, the 12 kelpies."))
other = kelpie.TtsFrontendEngine()
step("other", other.initialize(sys.argv[2]) and other.set_lang_type("enus"))
"""

# N-grams refused at a selection and then put right: the next selection, in the same engine or a
# new one, reads them again from their files.
REFUSED_THEN_MENDED = [
    ("break_without_nb", "sec.B.hept.ngrambin",
     lambda data: ngram(3, [b"B", b"X"], [b"B", b"X"], "big")),
    ("break_relabelled", "sec.B.hept.ngrambin", relabelled(reversed_list, reversed_list)),
    ("pos_predicted_relabelled", "dicts/wsj.wp39.tri.ngrambin", relabelled(same, reversed_list)),
]


@pytest.mark.parametrize("name, relative, damage", REFUSED_THEN_MENDED,
                         ids=[r[0] for r in REFUSED_THEN_MENDED])
def test_a_refused_ngram_put_right_is_read_again_at_the_next_selection(english_and_mandarin,
                                                                       tmp_path, name, relative,
                                                                       damage):
    intact = pathlib.Path(festival_dir.DEBIAN_DATA) / relative
    directory_path, path = with_file(english_and_mandarin, tmp_path, relative,
                                     lambda path: path.write_bytes(damage(intact.read_bytes())))
    results, err = run(directory_path, CHILD_AGAIN, arguments=[path, intact])
    steps = by_step(err)
    refused = [line for line in steps["enus"] if "English analysis unavailable" in line]
    assert results["enus"] == "False" and len(refused) == 1 and str(path) in refused[0], err
    assert results["enus_again"] == results["other"] == "True", err
    assert not any("English" in line for line in steps["enus_again"] + steps["other"]), err
    assert "{hh$tone0$s_begin$word_begin" in results["text"]


# Files cut in half, and the file Festival was part-way through when it met the cut: the compiled
# lexicons, refused when the setup names them, and Scheme files whose end Festival's reader meets
# inside an expression, read at the start, at the first selection and at the first word that no
# lexicon holds.
CUT = [
    ("lexicon", "dicts/cmu/cmudict-0.4.out", "dicts/cmu/cmulex.scm"),
    ("pos_lexicon", "dicts/wsj.wp39.poslexR", "pos.scm"),
    ("token_rules", "token.scm", "token.scm"),
    ("lexicon_setup", "dicts/cmu/cmulex.scm", "dicts/cmu/cmulex.scm"),
    ("lts_rules", "dicts/cmu/cmu_lts_rules.scm", "dicts/cmu/cmu_lts_rules.scm"),
]


@pytest.mark.parametrize("name, relative, stopped_in", CUT, ids=[c[0] for c in CUT])
def test_a_file_cut_short_is_named_and_english_is_unavailable(english_and_mandarin, tmp_path,
                                                              name, relative, stopped_in):
    data = (pathlib.Path(festival_dir.DEBIAN_DATA) / relative).read_bytes()
    directory_path, path = with_file(english_and_mandarin, tmp_path, relative,
                                     lambda path: path.write_bytes(data[:len(data) // 2]))
    results, err = run(directory_path)
    assert_english_unavailable(results, err, path, "ends inside an expression")
    festival = directory_path / "festival"
    # A file that the first selection's checked open refuses is read again once it can be used;
    # one whose end Festival's reader meets leaves Festival half made.
    after = READ_AGAIN if name == "lexicon" else STOPPED
    line = (f"English analysis unavailable: Festival setup {festival / 'init.scm'} names a file it "
            f"cannot use: resource file {path} ends inside an expression"
            + after.format(festival / stopped_in, path))
    assert [l for l in err.splitlines() if "English analysis unavailable" in l] == [line] * 3


def before_expression(text):
    """The file cut just before the first top-level expression that starts with `text`: it reads
    without an error and ends early."""
    return lambda data: data[:data.index(b"\n" + text) + 1]


# Scheme files cut between two expressions, which Festival reads without an error: (name, file,
# the cut, what is said). A file that `require` loads and that ends before it provides its name is
# named when a file read after it fails, and when the token rules lack what it was to define, which
# fail the selection naming them.
CUT_BETWEEN = [
    ("festival", "festival.scm", before_expression(b"(define (require_module"),
     "names a file it cannot use: resource file {festival}/festival.scm ends before it provides "
     "festival" + STOPPED.format("{festival}/pos.scm")),
    ("pos", "pos.scm", before_expression(b"(setq english_pos_map_wp39_to_wp20"),
     "names a file it cannot use: resource file {festival}/pos.scm ends before it provides pos"
     + STOPPED.format("{festival}/phrase.scm")),
    ("tokenpos_at_8350", "tokenpos.scm", cut(8350),
     "cannot analyse text in {language}: its token rules use tok_rex, tok_string_as_letters, "
     "tok_rex_names and tok_section_name, which are not defined; resource file "
     "{festival}/tokenpos.scm ends before it provides tokenpos"),
    ("tokenpos_after_its_second_definition", "tokenpos.scm",
     before_expression(b"(define (token_zerostart"),
     "which are not defined; resource file {festival}/tokenpos.scm ends before it provides "
     "tokenpos; resource file {festival}/token.scm defines "),
    ("token_before_its_trees", "token.scm", before_expression(b"(require 'tokenpos)"),
     "cannot analyse text in {language}: its token rules use token_money_expand"),
    # Cut inside its opening comment: the native rules have no Scheme rules to hand tokens to.
    ("token_in_its_first_comment", "token.scm", cut(2189),
     "cannot analyse text in {language}: its token rules use english_token_to_words, which is not "
     "defined"),
]


@pytest.mark.parametrize("name, relative, damage, said", CUT_BETWEEN,
                         ids=[c[0] for c in CUT_BETWEEN])
def test_a_file_cut_between_expressions_fails_the_selection_naming_it_or_what_it_lacks(
        english_and_mandarin, tmp_path, name, relative, damage, said):
    data = (pathlib.Path(festival_dir.DEBIAN_DATA) / relative).read_bytes()
    directory_path, _ = with_file(english_and_mandarin, tmp_path, relative,
                                  lambda path: path.write_bytes(damage(data)))
    results, err = run(directory_path)
    festival = directory_path / "festival"
    assert results["enus"] == results["engb"] == "False"
    assert results["zhcn"] == "True"
    unavailable = [line for line in err.splitlines() if "English analysis unavailable" in line]
    assert len(unavailable) == 3, err
    for line, language in zip(unavailable, ("americanenglish", "britishenglish",
                                            "americanenglish")):
        assert line.startswith(f"English analysis unavailable: Festival setup "
                               f"{festival / 'init.scm'} "), line
        assert said.format(festival=festival, language=language) in line, line


def test_a_file_ending_before_it_provides_its_name_is_not_blamed_for_a_later_error(
        english_and_mandarin, tmp_path):
    """A file that the setup requires and that provides nothing is named for an error that follows
    in the same loading, not for one at a selection after it."""
    def setup(path):
        path.write_text(festival_dir.INIT_SCM.read_text().replace(
            "(require 'token)\n", "(require 'token)\n(require 'kelpie_quiet)\n"))
        (path.parent / "kelpie_quiet.scm").write_text("(defvar kelpie_quiet_value 1)\n")
    directory_path, init = resources_with_setup(english_and_mandarin, tmp_path / "resources", setup)
    cmulex = materialise(init.parent, "dicts/cmu/cmulex.scm")
    cmulex.write_bytes(b"(car 5)\n" + (pathlib.Path(festival_dir.DEBIAN_DATA)
                                        / "dicts/cmu/cmulex.scm").read_bytes())
    results, err = run(directory_path)
    assert results["enus"] == "False"
    line = (f"English analysis unavailable: Festival setup {init} cannot select americanenglish"
            + STOPPED.format(cmulex))
    assert [l for l in err.splitlines() if "English analysis unavailable" in l] == [line] * 3


def test_a_function_using_an_undefined_name_is_named_with_the_file_that_defined_it(
        english_and_mandarin, tmp_path):
    """siod.scm's caar damaged to call a name nothing defines: Festival stops in festival.scm,
    which calls it, and the file and function at fault are named."""
    intact = (pathlib.Path(festival_dir.DEBIAN_DATA) / "siod.scm").read_bytes()
    body = b'Return the (car (car X))."\n  (car (car x)))'
    directory_path, path = with_file(
        english_and_mandarin, tmp_path, "siod.scm",
        lambda path: path.write_bytes(intact.replace(body, body.replace(b"(car (car x))",
                                                                        b"(kelpie_car (car x))"))))
    results, err = run(directory_path)
    festival = directory_path / "festival"
    line = (f"English analysis unavailable: Festival setup {festival / 'init.scm'} names a file it "
            f"cannot use: resource file {path} defines caar, which uses kelpie_car, which is not "
            "defined" + STOPPED.format(festival / "festival.scm"))
    assert results["enus"] == "False"
    assert [l for l in err.splitlines() if "English analysis unavailable" in l] == [line] * 3


DESCRIPTOR_CHILD = CHILD_START + r"""
import os, resource
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
lowest = os.open(os.devnull, os.O_RDONLY)
os.close(lowest)
before = len(os.listdir("/proc/self/fd"))
resource.setrlimit(resource.RLIMIT_NOFILE, (lowest + int(sys.argv[3]), hard))
step("enus", engine.set_lang_type("enus"))
resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
step("enus_again", engine.set_lang_type("enus"))
step("left_open", len(os.listdir("/proc/self/fd")) - before)
step("text", engine.gen_tacotron_symbols("Hello."))
other = kelpie.TtsFrontendEngine()
step("other", other.initialize(sys.argv[2]) and other.set_lang_type("enus"))
"""

# Descriptors used up while the first selection reads the CMU lexicon's files, then given back:
# Festival reads its files through the descriptors held since the start, and needs none of its
# own. (name, descriptors left)
DESCRIPTORS = [("none_left", 0), ("one_left", 1)]


# The sanitizers' runtime opens a pipe of its own to check an object's type at a virtual call:
# with no descriptor left it reports the analyser it checks as invalid.
@pytest.mark.skipif(os.environ.get("KELPIE_SANITIZED") == "1",
                    reason="the sanitizers need descriptors of their own")
@pytest.mark.parametrize("name, left", DESCRIPTORS, ids=[d[0] for d in DESCRIPTORS])
def test_descriptors_used_up_at_selection_leave_english_to_the_files_held(
        english_and_mandarin, tmp_path, name, left):
    directory_path, _ = resources_with_setup(
        english_and_mandarin, tmp_path / "resources",
        lambda setup: setup.write_text(festival_dir.INIT_SCM.read_text()))
    results, err = run(directory_path, DESCRIPTOR_CHILD, arguments=[left])
    steps = by_step(err)
    assert results["left_open"] == "0"
    assert results["enus"] == results["enus_again"] == results["other"] == "True"
    assert "{hh$tone0$s_begin$word_begin" in results["text"]
    assert not any("English" in l for l in steps["enus"] + steps["enus_again"] + steps["other"])


# Counts the descriptors that failed selections leave open.
CHILD_DESCRIPTORS = CHILD_START + r"""
import os
before = len(os.listdir("/proc/self/fd"))
step("selected", [engine.set_lang_type("enus") for _ in range(6)])
step("left_open", len(os.listdir("/proc/self/fd")) - before)
"""


# (file, the damage): n-grams that fail at each selection, and a lexicon cut inside an entry,
# which stops Festival part-way through the Scheme file that names it.
FAILING = [
    ("sec.B.hept.ngrambin", flip(3)),
    ("sec.B.hept.ngrambin", lambda data: FINDING),
    ("dicts/cmu/cmudict-0.4.out", cut(1 << 20)),
]


@pytest.mark.parametrize("relative, damage", FAILING,
                         ids=["header_flipped", "finding", "lexicon_cut_in_an_entry"])
def test_failed_selections_leave_no_descriptor_open(english_and_mandarin, tmp_path, relative,
                                                   damage):
    data = (pathlib.Path(festival_dir.DEBIAN_DATA) / relative).read_bytes()
    directory_path, _ = with_file(english_and_mandarin, tmp_path, relative,
                                  lambda path: path.write_bytes(damage(data)))
    out, _ = run_child(directory_path, CHILD_DESCRIPTORS, timeout=60)
    assert "@selected [False, False, False, False, False, False]" in out
    assert "@left_open 0" in out


# A child whose /proc is an empty folder, as where none is mounted: a private mount namespace.
WITHOUT_PROC = ("unshare", "--mount", "--propagation", "private", "sh", "-c",
                'mount -t tmpfs none /proc && exec "$@"', "sh")


def test_english_reads_the_same_without_proc(english_and_mandarin, tmp_path):
    if os.environ.get("KELPIE_SANITIZED"):
        pytest.skip("the sanitizer's runtime reads /proc as it starts")
    probe = subprocess.run([*WITHOUT_PROC, "test", "!", "-e", "/proc/self"], capture_output=True,
                           text=True)
    if probe.returncode != 0:
        pytest.skip("no private mount namespace here: " + probe.stderr.strip())
    directory_path, _ = resources_with_setup(
        english_and_mandarin, tmp_path / "resources",
        lambda setup: setup.write_text(festival_dir.INIT_SCM.read_text()))
    with_proc, _ = run(directory_path)
    without_proc, err = run(directory_path, prefix=WITHOUT_PROC)
    assert without_proc == with_proc, err
    assert with_proc["enus"] == "True"


ENTRY_CHILD = CHILD_START + r"""
english, mandarin = sys.argv[3], sys.argv[4]
for alias in ("enus", "engb"):
    step(alias, engine.set_lang_type(alias))
    step(alias + "_text", engine.gen_tacotron_symbols(english))
    step(alias + "_again", engine.gen_tacotron_symbols(english))
step("enus_pron", engine.set_lang_type("enus") and engine.get_qmx_extra_info(english, "finalpron"))
step("zhcn", engine.set_lang_type("zhcn"))
step("latin", engine.get_qmx_extra_info(mandarin, "finalpron"))
"""

ZEBRA = ("The zebra sleeps.", "很好zebra。", "cmu", "by the letter-to-sound rules",
         "/ DH AH0 / Z IY1 . B R AH0 / S L IY1 P S / ")
QUICK = ("A quick reply.", "很好quick。", "english_poslex", "as unknown",
         "/ AH0 / K W IH1 K / R IH0 . P L AY1 / ")


def replaced(entry, damaged):
    """The one entry that starts with `entry` starting with `damaged` instead."""
    def damage(data):
        assert data.count(entry) == 1
        return data.replace(entry, damaged)
    return damage


# One damaged entry of a lexicon: (name, file, the damage, what is said of the file, (an English
# and a Mandarin text with the word, the lexicon, how the word is read instead, the American
# pronunciations of the English text)). An entry that does not read also has Festival's own reader
# say so; damage that reaches beyond its entry is refused whole (DAMAGED_BEYOND_ENTRIES), and so is
# a file cut short inside its last entry (CUT).
DAMAGED_ENTRIES = [
    ("stress_not_a_number", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("zebra" nil (((z iy) 1)', b'("zebra" nil (((z iy) q)'),
     'has an unusable entry for "zebra": stress q is not a number', ZEBRA),
    ("no_syllables", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("zebra" nil (((z iy) 1) ((b r ax) 0)))', b'("zebra" nil)'),
     'has an unusable entry for "zebra": it has no syllables', ZEBRA),
    ("no_syllables_empty", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("zebra" nil (((z iy) 1) ((b r ax) 0)))', b'("zebra" nil ())'),
     'has an unusable entry for "zebra": it has no syllables', ZEBRA),
    ("no_syllables_word_alone", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("zebra" nil (((z iy) 1) ((b r ax) 0)))', b'("zebra")'),
     'has an unusable entry for "zebra": it has no syllables', ZEBRA),
    ("stress_too_large", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("zebra" nil (((z iy) 1)', b'("zebra" nil (((z iy) 99999999999999999999)'),
     'has an unusable entry for "zebra": stress 1e+20 is not 0, 1 or 2', ZEBRA),
    ("stress_negative", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("zebra" nil (((z iy) 1)', b'("zebra" nil (((z iy) -3)'),
     'has an unusable entry for "zebra": stress -3 is not 0, 1 or 2', ZEBRA),
    ("entry_not_a_list", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("zebra" nil (((z iy) 1) ((b r ax) 0)))', b'("zebra" . x)'),
     'has an entry that does not read on the way to "zebra"', ZEBRA),
    ("tag_not_in_the_ngram", "dicts/wsj.wp39.poslexR",
     replaced(b'("quick" ((jj', b'("quick" ((Jj'),
     'has an unusable entry for "quick": tag Jj is not in n-gram english_pos_ngram', QUICK),
    ("probability_not_finite", "dicts/wsj.wp39.poslexR",
     replaced(b'("quick" ((jj -7.360) (nnp -10.016) (rb -10.299) )',
              b'("quick" ((nnp -1e999) )'),
     'has an unusable entry for "quick": the probability -inf of tag nnp is not a logarithm '
     'from -708 to 0', QUICK),
    ("probability_swamping_the_others", "dicts/wsj.wp39.poslexR",
     replaced(b'("quick" ((jj -7.360)', b'("quick" ((jj 1e308)'),
     'has an unusable entry for "quick": the probability 1e+308 of tag jj is not a logarithm '
     'from -708 to 0', QUICK),
]


def run_entry_child(directory_path, english, mandarin):
    done = subprocess.run([sys.executable, "-c", ENTRY_CHILD, str(BUILD_DIR), str(directory_path),
                           english, mandarin], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert all(line.startswith("@") for line in done.stdout.splitlines()), done.stdout
    return done.stdout, done.stderr


@functools.lru_cache(maxsize=None)
def intact_reading(resources, english, mandarin):
    """What a child reads of the texts with the intact files: the same for every row of them."""
    directory_path = pathlib.Path(tempfile.mkdtemp(dir=resources.parent)) / "intact"
    return run_entry_child(
        resources_with_setup(resources, directory_path,
                             lambda setup: setup.write_text(festival_dir.INIT_SCM.read_text()))[0],
        english, mandarin)


@pytest.mark.parametrize("name, relative, damage, fault, texts", DAMAGED_ENTRIES,
                         ids=[d[0] for d in DAMAGED_ENTRIES])
def test_a_damaged_lexicon_entry_costs_only_its_own_reading(english_and_mandarin, tmp_path,
                                                            name, relative, damage, fault, texts):
    english, mandarin, lexicon, instead, pronunciations = texts
    data = (pathlib.Path(festival_dir.DEBIAN_DATA) / relative).read_bytes()
    intact, intact_err = intact_reading(english_and_mandarin, english, mandarin)
    directory_path, path = with_file(english_and_mandarin, tmp_path, relative,
                                     lambda path: path.write_bytes(damage(data)))
    out, err = run_entry_child(directory_path, english, mandarin)
    # Every word of each sentence is read, in each language, as from the intact file.
    assert out == intact
    assert f"@enus_pron {pronunciations!r}" in out
    # One line, at the first reading, names the file and the word.
    line = f"lexicon {lexicon}: resource file {path} {fault}; the word is read {instead}"
    said = [e for e in err.splitlines() if not e.startswith(("@", "SIOD ERROR: "))]
    assert said == [line]
    assert line in by_step(err)["enus_text"]
    assert [e for e in intact_err.splitlines() if not e.startswith("@")] == []


def joined_with_next(entry):
    """The line that starts with `entry` and the next one made one line."""
    def damage(data):
        start = data.index(entry)
        end = data.index(b"\n", start)
        return data[:end] + b" " + data[end + 1:]
    return damage


KUZNIAR = b'("kuzniar" nil (((k ah z) 1) ((n y er) 0)))'
BRACKETS = "has an entry whose brackets or quotes do not close within the line"

# Damage that a search for other words would read as part of its entry, or that would lead the
# search past other words: (name, file, the damage, the refusal after the file's name). The file is
# refused when the setup names it, and English stays unavailable.
DAMAGED_BEYOND_ENTRIES = [
    ("bracket_lost", "dicts/cmu/cmudict-0.4.out", replaced(KUZNIAR, KUZNIAR[:-1]),
     "line 52546 " + BRACKETS),
    ("bracket_lost_near_the_end", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("zebra" nil (((z iy) 1) ((b r ax) 0)))',
              b'("zebra" nil (((z iy) 1) ((b r ax) 0))'), "line 105396 " + BRACKETS),
    # The word becomes a name, and its closing quote opens a string.
    ("opening_quote_lost", "dicts/cmu/cmudict-0.4.out", replaced(KUZNIAR, b"(" + KUZNIAR[2:]),
     "line 52546 " + BRACKETS),
    # Escapes as Scheme's reader reads them: a blank and a carriage return sort before the letters
    # around them.
    ("escaped_blank", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("house" n (', b'("hou\\se" n ('),
     "line 44490 has an entry out of order: its word sorts before the word on line 44489"),
    ("escaped_carriage_return", "dicts/cmu/cmudict-0.4.out",
     replaced(b'("carrot" nil', b'("ca\\rrot" nil'),
     "line 14543 has an entry out of order: its word sorts before the word on line 14542"),
    ("closing_quote_lost", "dicts/wsj.wp39.poslexR", replaced(b'("quick" ((jj', b'("quick ((jj'),
     "line 23734 " + BRACKETS),
    ("two_entries_on_a_line", "dicts/cmu/cmudict-0.4.out", joined_with_next(KUZNIAR),
     "line 52546 holds more than its entry"),
    ("entry_out_of_order", "dicts/cmu/cmudict-0.4.out",
     replaced(KUZNIAR, KUZNIAR.replace(b'"kuzniar"', b'"auzniar"')),
     "line 52546 has an entry out of order: its word sorts before the word on line 52545"),
]


@pytest.mark.parametrize("name, relative, damage, refusal", DAMAGED_BEYOND_ENTRIES,
                         ids=[d[0] for d in DAMAGED_BEYOND_ENTRIES])
def test_damage_beyond_its_entry_refuses_the_lexicon_at_selection(english_and_mandarin, tmp_path,
                                                                  name, relative, damage, refusal):
    data = (pathlib.Path(festival_dir.DEBIAN_DATA) / relative).read_bytes()
    directory_path, path = with_file(english_and_mandarin, tmp_path, relative,
                                     lambda path: path.write_bytes(damage(data)))
    results, err = run(directory_path)
    assert_english_unavailable(results, err, path, refusal)
    festival = directory_path / "festival"
    # The CMU lexicon, refused at the first selection, is read again once it can be used; the
    # part-of-speech lexicon, refused at the start, leaves Festival half made.
    after = READ_AGAIN if "cmu" in relative else STOPPED
    stopped_in = "dicts/cmu/cmulex.scm" if "cmu" in relative else "pos.scm"
    line = (f"English analysis unavailable: Festival setup {festival / 'init.scm'} names a file it "
            f"cannot use: resource file {path} {refusal}" + after.format(festival / stopped_in,
                                                                         path))
    assert [l for l in err.splitlines() if "English analysis unavailable" in l] == [line] * 3


# After the start: the letter-to-sound rules replaced by another file, renamed over them and made
# unreadable, and the CMU lexicon's compiled file cut in half in place, then put right in place.
CHILD_HELD = CHILD_START + r"""
import os
lexicon, rules = sys.argv[3], sys.argv[4]
intact = open(lexicon, "rb").read()
with open(rules + ".new", "w") as new:
    new.write("(define (cmu_lts_function")
os.rename(rules + ".new", rules)
os.chmod(rules, 0)
with open(lexicon, "r+b") as held:
    held.truncate(len(intact) // 2)
step("enus", engine.set_lang_type("enus"))
step("enus_again", engine.set_lang_type("enus"))
with open(lexicon, "r+b") as held:
    held.write(intact)
step("enus_mended", engine.set_lang_type("enus"))
step("text", engine.get_qmx_extra_info(sys.argv[5], "finalpron"))
"""
CHILD_FRESH = CHILD_START + r"""
step("enus", engine.set_lang_type("enus"))
step("text", engine.get_qmx_extra_info(sys.argv[3], "finalpron"))
"""


def test_festival_reads_its_files_as_held_and_a_later_selection_recovers(english_and_mandarin,
                                                                         tmp_path):
    """Festival reads what it needs through the descriptors held since the start, whatever is put
    at a file's name; a file that fails a selection, put right, is read at the next one."""
    text = "Hello world, the zorblaxian kelpie."  # a word of the letter-to-sound rules
    lexicon_path, rules_path = "dicts/cmu/cmudict-0.4.out", "dicts/cmu/cmu_lts_rules.scm"
    directory_path, lexicon = with_file(
        english_and_mandarin, tmp_path, lexicon_path,
        lambda path: path.write_bytes((pathlib.Path(festival_dir.DEBIAN_DATA) / lexicon_path)
                                      .read_bytes()))
    rules = materialise(directory_path / "festival", rules_path)
    shutil.copyfile(pathlib.Path(festival_dir.DEBIAN_DATA) / rules_path, rules)
    results, err = run(directory_path, CHILD_HELD, arguments=[lexicon, rules, text])
    fresh, _ = run(english_and_mandarin, CHILD_FRESH, arguments=[text])
    festival = directory_path / "festival"
    line = (f"English analysis unavailable: Festival setup {festival / 'init.scm'} names a file it "
            f"cannot use: resource file {lexicon} ends inside an expression; Festival stopped "
            f"part-way through {festival / 'dicts/cmu/cmulex.scm'}, which a later selection reads "
            f"again once {lexicon} can be used")
    steps = by_step(err)
    assert (results["enus"], results["enus_again"], results["enus_mended"]) == (
        "False", "False", "True"), err
    assert [l for l in steps["enus"] if "English" in l] == [line]
    # Still cut: looked at, not read again.
    assert steps["enus_again"] == [line]
    assert steps["enus_mended"] == steps["text"] == []
    assert results["text"] == fresh["text"]
