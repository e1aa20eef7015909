"""A missing, hostile or broken Festival setup, each in a process of its own (Festival starts once
per process): initialize still succeeds, selecting English fails with one line that names the
setup file, and Mandarin says so once at selection and reads on without its English words, which
each call names as it leaves them out."""
import os
import pathlib
import subprocess
import sys

import pytest

from conftest import BUILD_DIR

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tools"))
import make_demo_resources  # noqa: E402
import demo_directory  # noqa: E402
import festival_dir  # noqa: E402
import langdata  # noqa: E402

# Each step's result on standard output, and a mark on standard error after what it wrote there.
CHILD_START = r"""
import sys
sys.path.insert(0, sys.argv[1])
import kelpie
def step(name, value):
    print(f"@{name} {value!r}", flush=True)
    print(f"@{name}", file=sys.stderr, flush=True)
engine = kelpie.TtsFrontendEngine()
step("initialize", engine.initialize(sys.argv[2]))
"""
CHILD = CHILD_START + r"""
step("enus", engine.set_lang_type("enus"))
step("engb", engine.set_lang_type("engb"))
step("zhcn", engine.set_lang_type("zhcn"))
step("latin", engine.get_qmx_extra_info("很好abc。", "finalpron"))
"""

LIMIT = 16 << 20

# What follows a problem once Festival has stopped part-way through FILE.
STOPPED = ("; English stays unavailable in this process: Festival stopped part-way through {} and "
           "cannot be started again")
# The same when a selection stopped it part-way through FILE for a file the checked open refused:
# a later selection reads FILE again once the refused one can be used.
READ_AGAIN = "; Festival stopped part-way through {}, which a later selection reads again once {} " \
             "can be used"


def missing(setup):
    pass


def directory(setup):
    setup.mkdir()


def fifo(setup):
    os.mkfifo(setup)


def device(setup):
    setup.symlink_to("/dev/zero")


def oversized(setup):
    with open(setup, "wb") as file:
        file.truncate(LIMIT + 1)


def writes(text):
    return lambda setup: setup.write_text(text)


# (name, makes the setup file, the reason at start or None, the reason for each language).
CASES = [
    ("missing", missing, "resource file {} is missing", None),
    ("directory", directory, "resource file {} is not a regular file", None),
    ("fifo", fifo, "resource file {} is not a regular file", None),
    ("device", device, "resource file {} is not a regular file", None),
    ("oversized", oversized, f"resource file {{}} is larger than {LIMIT} bytes", None),
    ("unclosed", writes("(define (select_language l)\n"), None,
     "resource file {0} ends inside an expression" + STOPPED.format("{0}")),
    ("error", writes('(error "broken setup")\n'), None,
     "Festival setup {0} failed to load" + STOPPED.format("{0}")),
    # Nothing to read, as an interrupted copy may leave it: refused by name, not left to fail
    # with Festival's error for the select_language it lacks.
    ("empty", writes(""), "resource file {} is empty", None),
    ("byte_order_mark", writes("\ufeff"), "resource file {} is empty", None),
    ("blank_lines", writes("\ufeff\r\n \t\n\n"), "resource file {} holds nothing but blank lines",
     None),
    ("no_languages", writes(";; a setup without select_language\n(define (x) t)\n"), None,
     "Festival setup {} cannot select {}"),
]


@pytest.fixture(scope="module")
def demo_dir(tmp_path_factory):
    """The demo's resources, which the tests only read: under ctest a fixture has written them for
    all the files (KELPIE_DEMO_DIR)."""
    shared = os.environ.get("KELPIE_DEMO_DIR")
    if shared:
        return pathlib.Path(shared)
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("demo") / "resources")


# The languages that most children select: American and British English, and Mandarin.
CHILD_TYPES = (1, 3, 5)


@pytest.fixture(scope="module")
def english_and_mandarin(demo_dir, tmp_path_factory):
    """The demo's resources with only the records of the languages that the children select and
    what those read beside Festival (Mandarin's segmenter, the tokenizer): a child starts an
    engine on them, and the demo's other languages have nothing to do with Festival's files."""
    directory = tmp_path_factory.mktemp("english_and_mandarin")
    langdata.write_language_data(directory, {"records": [
        record for record in demo_directory.records() if record["type_id"] in CHILD_TYPES]})
    for name in ("ws", "tokenizer", "voice_lang_map.json"):
        (directory / name).symlink_to(demo_dir / name)
    festival_dir.write_festival_directory(directory / "festival")
    return directory


def resources_with_setup(demo_dir, directory_path, make_setup):
    """The demo's resources, with a Festival folder whose init.scm `make_setup` makes."""
    directory_path.mkdir()
    for entry in demo_dir.iterdir():
        if entry.name != "festival":
            (directory_path / entry.name).symlink_to(entry)
    festival = festival_dir.write_festival_directory(directory_path / "festival")
    setup = festival / "init.scm"
    setup.unlink()
    make_setup(setup)
    return directory_path, setup


def run_child(directory_path, child=CHILD, timeout=120, prefix=(), arguments=()):
    """Runs `child` in an interpreter of its own, started through the command `prefix` if any,
    with the build and resource folders and then `arguments` as its arguments."""
    done = subprocess.run([*prefix, sys.executable, "-c", child, str(BUILD_DIR),
                           str(directory_path), *map(str, arguments)],
                          capture_output=True, text=True, timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout, done.stderr


def by_step(err):
    """Standard error cut at the steps' marks: the lines written during each step."""
    steps, lines = {}, []
    for line in err.splitlines():
        if line.startswith("@"):
            steps[line[1:]] = lines
            lines = []
        else:
            lines.append(line)
    return steps


def test_kelpies_setup_reads_english(english_and_mandarin, tmp_path):
    directory_path, _ = resources_with_setup(english_and_mandarin, tmp_path / "resources",
                                             lambda setup: setup.write_text(
                                                 festival_dir.INIT_SCM.read_text()))
    out, err = run_child(directory_path)
    assert out == ("@initialize True\n@enus True\n@engb True\n@zhcn True\n"
                   "@latin 'hen2 hao3 / AE1 B K / '\n")
    assert "English analysis unavailable" not in err


@pytest.mark.parametrize("name, make_setup, start_reason, language_reason", CASES,
                         ids=[case[0] for case in CASES])
def test_english_fails_at_selection_with_the_reason(english_and_mandarin, tmp_path, name,
                                                    make_setup, start_reason, language_reason):
    directory_path, setup = resources_with_setup(english_and_mandarin, tmp_path / "resources",
                                                 make_setup)
    out, err = run_child(directory_path)
    assert out == ("@initialize True\ninit text analyzer failed\n@enus False\n"
                   "init text analyzer failed\n@engb False\n@zhcn True\n@latin 'hen2 hao3 '\n")
    steps = by_step(err)
    if start_reason is not None:
        assert steps["initialize"] == [start_reason.format(setup)]
    for step, language in [("enus", "americanenglish"), ("engb", "britishenglish"),
                           ("zhcn", "americanenglish")]:
        reason = (language_reason or start_reason).format(setup, language)
        unavailable = [line for line in steps[step] if "English analysis unavailable" in line]
        assert unavailable == [f"English analysis unavailable: {reason}"], step
    # English unavailable is said once, at selection; each call names the words it leaves out.
    assert steps["latin"] == ['no English reading for "abc": left out of the sentence']


LEFT_OUT = [  # (alias, text, what the call reads, the words it names)
    ("zhcn", "很好 quick brown fox 很好。", "hen2 hao2 hen2 hao3 ", "quick brown fox"),
    ("zhcn", "很好, ok. 好。", None, "ok"),
    ("cantonese", "我係 quick fox 人。", None, "quick fox"),
    ("sichuan", "很好 quick fox。", None, "quick fox"),
]


def test_without_english_every_call_names_the_latin_words_it_leaves_out(demo_dir, tmp_path):
    directory_path, _ = resources_with_setup(demo_dir, tmp_path / "resources",
                                             writes('(error "broken setup")\n'))
    child = CHILD_START + r"""
import ast
for alias, text in ast.literal_eval(sys.argv[3]):
    engine.set_lang_type(alias)
    print("@selected", file=sys.stderr, flush=True)
    for call in ("first", "again"):
        step(call, engine.get_qmx_extra_info(text, "finalpron"))
"""
    for alias, text, reading, words in LEFT_OUT:
        out, err = run_child(directory_path, child, arguments=[repr([(alias, text)])])
        steps = by_step(err)
        for call in ("first", "again"):
            assert steps[call] == [f'no English reading for "{words}": left out of the sentence']
            if reading is not None:
                assert f"@{call} {reading!r}" in out.splitlines()


def test_a_missing_festival_folder_is_a_missing_setup(english_and_mandarin, tmp_path):
    directory_path = tmp_path / "resources"
    directory_path.mkdir()
    for entry in english_and_mandarin.iterdir():
        if entry.name != "festival":
            (directory_path / entry.name).symlink_to(entry)
    out, err = run_child(directory_path)
    assert "@enus False" in out
    setup = directory_path / "festival" / "init.scm"
    assert by_step(err)["initialize"] == [
        f"resource file {setup} is missing"]


def test_a_setup_file_that_could_not_be_opened_is_tried_again_at_selection(english_and_mandarin,
                                                                           tmp_path):
    """Festival read nothing of it: the next selection opens it afresh."""
    directory_path, setup = resources_with_setup(english_and_mandarin, tmp_path / "resources",
                                                 missing)
    child = CHILD_START + r"""
import shutil
step("enus", engine.set_lang_type("enus"))
shutil.copyfile(sys.argv[3], sys.argv[2] + "/festival/init.scm")
step("enus_again", engine.set_lang_type("enus"))
step("text", engine.gen_tacotron_symbols("Hello."))
"""
    out, err = run_child(directory_path, child, arguments=[festival_dir.INIT_SCM])
    assert out.startswith("@initialize True\ninit text analyzer failed\n@enus False\n"
                          "@enus_again True\n@text '0\\t{hh$tone0$s_begin$word_begin"), out
    steps = by_step(err)
    reason = f"resource file {setup} is missing"
    assert steps["initialize"] == [reason]
    assert steps["enus"] == [f"English analysis unavailable: {reason}"]
    assert steps["enus_again"] == steps["text"] == []


def materialise(festival, relative):
    """Replaces each linked folder on the way to `relative` below `festival` by a folder of links
    to its entries, so that the file itself can be replaced; returns its path."""
    path = festival
    for part in pathlib.PurePath(relative).parts[:-1]:
        path = path / part
        if path.is_symlink():
            target = path.resolve()
            path.unlink()
            path.mkdir()
            for entry in target.iterdir():
                (path / entry.name).symlink_to(entry)
    path = path / pathlib.PurePath(relative).name
    path.unlink()
    return path


# Files that the setup has Festival open, and when their refusal shows: a file that init.scm loads
# fails the start; the CMU lexicon's compiled file and its letter-to-sound rules are named when a
# language is first selected, and what Festival was reading then is read again once they can be
# used. (name, file below the Festival folder, the function that opens it, the file Festival was
# part-way through, what follows the refusal).
SETUP_FILES = [
    ("loaded", "token.scm", "load", "init.scm", STOPPED),
    ("lexicon", "dicts/cmu/cmudict-0.4.out", "lex.set.compile.file", "dicts/cmu/cmulex.scm",
     READ_AGAIN),
    ("pos_ngram", "dicts/wsj.wp39.tri.ngrambin", "ngram.load", "pos.scm", STOPPED),
]
HOSTILE = [("fifo", fifo, "is not a regular file"), ("device", device, "is not a regular file"),
           ("oversized", oversized, f"is larger than {LIMIT} bytes")]


@pytest.mark.parametrize("kind, make_file, reason", HOSTILE, ids=[h[0] for h in HOSTILE])
@pytest.mark.parametrize("name, relative, function, stopped_in, after", SETUP_FILES,
                         ids=[f[0] for f in SETUP_FILES])
def test_a_file_the_setup_opens_is_refused_without_waiting(english_and_mandarin, tmp_path, name,
                                                           relative, function, stopped_in, after,
                                                           kind, make_file, reason):
    directory_path, setup = resources_with_setup(
        english_and_mandarin, tmp_path / "resources",
        lambda setup: setup.write_text(festival_dir.INIT_SCM.read_text()))
    path = materialise(setup.parent, relative)
    make_file(path)
    out, err = run_child(directory_path)
    assert out == ("@initialize True\ninit text analyzer failed\n@enus False\n"
                   "init text analyzer failed\n@engb False\n@zhcn True\n@latin 'hen2 hao3 '\n")
    refusal = f"resource file {path} {reason}"
    assert f"{function}: {refusal}" in err
    # Once refused part-way through a file, the setup is not used for any language until what it
    # made of the file is made whole.
    unavailable = [line for line in err.splitlines() if "English analysis unavailable" in line]
    assert unavailable == [f"English analysis unavailable: Festival setup {setup} names a file it "
                           f"cannot use: {refusal}" + after.format(setup.parent / stopped_in,
                                                                   path)] * 3
