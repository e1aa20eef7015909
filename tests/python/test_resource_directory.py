"""An engine reads the one directory it was given at initialize, whole: a relative name keeps
naming it after the working directory changes, a build put in its place while the engine starts
or runs is never mixed into what it reads, and a directory deleted under a running engine leaves
its answers as they were."""
import ctypes
import os
import shutil
import signal
import subprocess
import sys

import pytest

import kelpie
import resource_dir
import tokenizer_files
from conftest import BUILD_DIR, SANITIZED

# Each language's text and the calls that read it: the word segmenters (ws, ws_chhk), MeCab
# (jprsc), the letters road, and the tokenizer at every selection.
READINGS = [("zhcn", "银行在北京。"), ("cantonese", "我係香港人。"), ("japanese", "私は学生です。")]


def answers(engine):
    """What the engine reads of each language, each selected afresh (the tokenizer with it)."""
    found = {}
    for alias, text in READINGS:
        assert engine.set_lang_type(alias) is True, alias
        found[alias] = (engine.get_qmx_extra_info(text, "ws"), engine.do_voicegen_qmx(text))
    assert engine.set_lang_type("es") is True
    found["es"] = (engine.gen_tacotron_symbols("Son 25 euros."),
                   engine.do_voicegen_qmx("the other one."))
    return found


def answers_of(directory):
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(directory)) is True
    return answers(engine)


@pytest.fixture
def build_a(demo_dir, tmp_path):
    """A copy of the demo's resources (its links into the system's data kept as links)."""
    return pathlib_copy(demo_dir, tmp_path / "a")


def pathlib_copy(source, target):
    shutil.copytree(source, target, symlinks=True)
    return target


def second_build(demo_dir, target):
    """Another build: the demo's resources with a tokenizer whose every merged token has another
    id."""
    pathlib_copy(demo_dir, target)
    shutil.rmtree(target / "tokenizer")
    tokenizer_files.write_tokenizer_files(target, merges=["zz"] + tokenizer_files.MERGES)
    return target


def test_a_relative_name_keeps_naming_its_directory_after_a_change_of_working_directory(
        build_a, demo_dir, tmp_path, monkeypatch, capture):
    expected = answers_of(build_a)
    # Another folder holds a build under the same relative name, with other token ids.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    resource_dir.write_resource_directory(elsewhere / "a", type_ids=(19, 20))
    tokenizer_files.write_tokenizer_files(elsewhere / "a", merges=["zz"] + tokenizer_files.MERGES)
    engine = kelpie.TtsFrontendEngine()
    monkeypatch.chdir(tmp_path)
    assert engine.initialize("a") is True
    capture()
    monkeypatch.chdir(elsewhere)
    assert answers(engine) == expected
    # The tokenizer's name is read at the next selection, from the directory given.
    engine.set_tokenizer_config_name("absent")
    assert engine.set_lang_type("ru") is False
    assert capture() == ("load tokenizer failed\n", "failed to do test: resource file "
                         "a/tokenizer/tiktoken.toml has no encoding \"absent\"\n")


def test_a_running_engine_keeps_its_build_when_the_directory_is_replaced_and_deleted(
        build_a, demo_dir, tmp_path, capture):
    expected = answers_of(build_a)
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(build_a)) is True
    # A new build renamed into place, the old one renamed away and then deleted, as a deployment
    # does: the engine reads its own build at every selection, the next engine the new one.
    new = second_build(demo_dir, tmp_path / "new")
    os.rename(build_a, tmp_path / "old")
    os.rename(new, build_a)
    assert answers(engine) == expected
    shutil.rmtree(tmp_path / "old")
    assert answers(engine) == expected
    later = kelpie.TtsFrontendEngine()
    assert later.initialize(str(build_a)) is True
    assert later.set_lang_type("es") is True
    assert later.do_voicegen_qmx("the other one.") != expected["es"][1]
    capture()


def exchange(first, second):
    """Exchanges the two directories at once, as a deployment that swaps builds does."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.renameat2(-100, bytes(first), -100, bytes(second), 2) != 0:  # RENAME_EXCHANGE
        raise OSError(ctypes.get_errno(), "renameat2")


def test_an_engine_started_while_its_directory_is_exchanged_reads_one_build(
        build_a, demo_dir, tmp_path, capture):
    build_b = second_build(demo_dir, tmp_path / "b")
    expected_a = answers_of(build_a)
    # Build B holds only the letters languages, without the segmenters' dictionaries and the
    # Japanese one: an engine that read A's records and B's folders would not start, one that
    # read B's records has no Mandarin.
    (build_b / "languagedata_embedded.bin").unlink()
    for name in resource_dir.SEGMENTER_DIRS:
        (build_b / name / "lorvane.dict").unlink()
    shutil.rmtree(build_b / "jprsc")
    resource_dir.write_resource_directory(build_b, type_ids=(19, 20), voice_map=False,
                                          encodings=())
    # The two builds change places every fifth of a millisecond, from a signal handler: the engine's
    # start runs it between its steps (where it asks whether to stop), so the directory is
    # exchanged while the engine starts, at every step, and again between the calls after.
    exchanged = []

    def exchange_now(signal_number, frame):
        exchange(build_a, build_b)
        exchanged.append(1)

    previous = signal.signal(signal.SIGALRM, exchange_now)
    signal.setitimer(signal.ITIMER_REAL, 0.0002, 0.0002)
    seen = {"a": 0, "b": 0}
    during = []
    try:
        # Until engines have started from each build, A (whose start reads the most) three times.
        for _ in range(40):
            if seen["a"] >= 3 and seen["b"] >= 1:
                break
            engine = kelpie.TtsFrontendEngine()
            before = len(exchanged)
            assert engine.initialize(str(build_a)) is True
            during.append(len(exchanged) - before)
            if engine.set_lang_type("zhcn"):
                seen["a"] += 1
                assert answers(engine) == expected_a
            else:
                seen["b"] += 1
                assert engine.set_lang_type("es") is True
                assert engine.do_voicegen_qmx("the other one.") != expected_a["es"][1]
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    capture()
    assert seen["a"] >= 3 and seen["b"] >= 1, seen
    # The directory changed places during the starts, not only between them.
    assert max(during) >= 2, during


def test_festival_reads_its_first_directory_whatever_becomes_of_it(demo_dir, tmp_path):
    """In a process of its own, as Festival starts once per process: started from a relative
    name, the directory then renamed away and deleted before English is first selected, and
    another engine started by an absolute name."""
    pathlib_copy(demo_dir, tmp_path / "res")
    other = pathlib_copy(demo_dir, tmp_path / "other")
    child = r"""
import os, shutil, sys
sys.path.insert(0, sys.argv[1])
import kelpie
engine = kelpie.TtsFrontendEngine()
assert engine.initialize("res")
os.chdir("/")
os.rename(sys.argv[2] + "/res", sys.argv[2] + "/gone")
shutil.rmtree(sys.argv[2] + "/gone")
assert engine.set_lang_type("enus")
print(engine.get_qmx_extra_info("Hello, the 12 kelpies.", "finalpron").strip())
assert engine.set_lang_type("engb")
print(engine.gen_tacotron_symbols("Hello.").startswith("0\t{hh$"))
later = kelpie.TtsFrontendEngine()
assert later.initialize(sys.argv[3])
assert later.set_lang_type("enus")
print(later.get_qmx_extra_info("Hello, the 12 kelpies.", "finalpron").strip())
assert later.set_lang_type("zhcn")
print(later.get_qmx_extra_info("很好abc。", "finalpron").strip())
"""
    done = subprocess.run([sys.executable, "-c", child, str(BUILD_DIR), str(tmp_path), str(other)],
                          cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert (done.returncode, done.stderr) == (0, "")
    reading = ("/ HH AH0 . L OW1 / DH AH0 / T W EH1 L V / K EH1 L . P IY0 Z /")
    assert done.stdout == f"{reading}\nTrue\n{reading}\nhen2 hao3 / AE1 B K /\n"


def unshare_without_proc():
    """The command that runs a program in a mount namespace without /proc, or None where this
    process may not make one."""
    command = ["unshare", "-m", "--propagation", "private", "sh", "-c", 'umount -l /proc && "$@"',
               "sh"]
    try:
        done = subprocess.run([*command, "test", "!", "-e", "/proc/self"], capture_output=True,
                              timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return command if done.returncode == 0 else None


def test_without_proc_an_engine_reads_its_own_build_after_the_directory_is_replaced(
        build_a, demo_dir, tmp_path):
    """Where /proc is not mounted, paths through the directory's descriptor cannot be used: what
    the engine reads after its start (the tokenizer at each selection) it reads through the
    descriptor and the files held, never from a build put at the directory's name."""
    if SANITIZED:
        pytest.skip("the sanitizers' runtime reads /proc, which this test takes away")
    command = unshare_without_proc()
    if command is None:
        pytest.skip("no mount namespace without /proc can be made here")
    new = second_build(demo_dir, tmp_path / "new")
    child = r"""
import os, shutil, sys
sys.path.insert(0, sys.argv[1])
import kelpie
from test_resource_directory import answers
assert not os.path.exists("/proc/self")
engine = kelpie.TtsFrontendEngine()
assert engine.initialize(sys.argv[2])
before = answers(engine)
os.rename(sys.argv[2], sys.argv[2] + ".old")
os.rename(sys.argv[3], sys.argv[2])
shutil.rmtree(sys.argv[2] + ".old")
print(answers(engine) == before)
later = kelpie.TtsFrontendEngine()
assert later.initialize(sys.argv[2]) and later.set_lang_type("es")
print(later.do_voicegen_qmx("the other one.") != before["es"][1])
"""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    done = subprocess.run([*command, sys.executable, "-c", child, str(BUILD_DIR), str(build_a),
                           str(new)], capture_output=True, text=True, timeout=120, env=env)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "True\nTrue\n"
