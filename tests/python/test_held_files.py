"""What an engine holds of its directory under pressure: initialize is True only when every file it
holds is held; a start that fails gives back every descriptor it took; the process holds a bounded
number of files, a folder of more being refused by name before any is opened; the files held are
held once however many engines hold them; Festival's own descriptors stay out of child
processes. Each class runs in a process of its own, as Festival starts once per process."""
import json
import os
import shutil
import subprocess
import sys

import pytest

from conftest import BUILD_DIR, SANITIZED

# Rows of the descriptor class, run one after the other in one process whose Festival has not
# started: each prints "@row" on both streams, then its result as JSON on standard output.
DESCRIPTORS_CHILD = r"""
import json, os, resource, sys
sys.path.insert(0, sys.argv[1])
import kelpie
directory, copy, other, held = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
engines = []

def descriptors():
    return len(os.listdir("/proc/self/fd"))

def row(name, path, limit=None, free=None):
    print(f"@{name}", flush=True)
    print(f"@{name}", file=sys.stderr, flush=True)
    before = descriptors()
    fillers = []
    if free is not None:
        # Every descriptor but `free` taken, as a host that holds many sockets leaves it.
        try:
            while True:
                fillers.append(os.open(os.devnull, os.O_RDONLY))
        except OSError:
            pass
        for _ in range(free):
            os.close(fillers.pop())
    if limit is not None:
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, hard))
    engine = kelpie.TtsFrontendEngine()
    started = engine.initialize(path)
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))
    for filler in fillers:
        os.close(filler)
    if started:
        engines.append(engine)
    print(json.dumps({"started": started, "taken": descriptors() - before}), flush=True)

# Descriptors used up at each step of the start in turn: the directory, the language data, the
# tokenizer's files, Festival's folder, its listing and its files.
for free in range(8):
    row(f"free{free}", directory, free=free)
row("limit", directory, limit=60)
row("few", directory, free=40)
row("start", directory)
row("same", directory)
row("copy", copy)
# A limit whose three quarters are what the process holds now and at most three more: a
# tokenizer folder of four new files is refused for the files held already, though it would fit
# alone.
row("process", other, limit=(held // 3 + 1) * 4)
# Festival's /dev/null descriptors close when a child process starts another program.
null = [fd for fd in map(int, os.listdir("/proc/self/fd"))
        if fd > 2 and os.path.realpath(f"/proc/self/fd/{fd}") == os.devnull]
print("@devnull", flush=True)
print(json.dumps({"inherited": [fd for fd in null if os.get_inheritable(fd)]}))
"""


def rows(out, err):
    """{row: (its JSON result, its lines on standard output and on standard error)}."""
    found = {}
    for stream, text in (("out", out), ("err", err)):
        name = None
        for line in text.splitlines():
            if line.startswith("@"):
                name = line[1:]
                found.setdefault(name, {"out": [], "err": []})
            elif name is not None:
                found[name][stream].append(line)
    for value in found.values():
        value["result"] = json.loads(value["out"].pop())
    return found


def festival_files(directory):
    """The regular files of a Festival folder and of its folders, links followed, each once."""
    seen = set()
    for root, _, files in os.walk(directory, followlinks=True):
        for name in files:
            path = os.path.join(root, name)
            if os.path.isfile(path):
                info = os.stat(path)
                seen.add((info.st_dev, info.st_ino))
    return len(seen)


def test_a_start_holds_all_or_nothing_and_the_process_holds_a_bounded_number(demo_dir,
                                                                             tmp_path):
    if SANITIZED:
        # UBSan probes memory through a pipe before it names a bad virtual call: with no
        # descriptor left the probe fails and every virtual call looks bad.
        pytest.skip("the sanitizers need descriptors of their own, which this test uses up")
    copy = shutil.copytree(demo_dir, tmp_path / "copy", symlinks=True)
    other = shutil.copytree(demo_dir, tmp_path / "other", symlinks=True)
    for name in ("notes.txt", "spare.tiktoken"):
        (other / "tokenizer" / name).write_text(name)
    festival = festival_files(demo_dir / "festival")
    # What the process holds once the first two directories have started: each one's tokenizer
    # files and Festival's.
    held = 2 + festival + 2
    done = subprocess.run([sys.executable, "-c", DESCRIPTORS_CHILD, str(BUILD_DIR),
                           str(demo_dir), str(copy), str(other), str(held)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    found = rows(done.stdout, done.stderr)
    failed = "prepare tts engine failed"

    # Too few descriptors for Festival's folder: refused by name before any of it is opened, and
    # the tokenizer's files held before it are given back.
    assert found["limit"]["result"] == {"started": False, "taken": 0}
    assert found["limit"]["out"] == [failed]
    assert found["limit"]["err"] == [
        f"resource folder {demo_dir}/festival holds {festival} files in it and its folders, more "
        "than the process may hold open: the engine holds at most 45 files, three quarters of its "
        "limit of 60 descriptors (RLIMIT_NOFILE), 2 of them held already"]

    # Descriptors used up part-way: the file is named, and what was taken is given back.
    assert found["few"]["result"] == {"started": False, "taken": 0}
    assert found["few"]["out"] == [failed]
    [line] = found["few"]["err"]
    assert line.startswith(f"resource file {demo_dir}/festival/"), line
    assert line.endswith(" cannot be read: Too many open files"), line

    # Whichever step the descriptors run out at, the start is refused in one line naming what it
    # could not open, and takes nothing.
    for free in range(8):
        row = found[f"free{free}"]
        assert row["result"] == {"started": False, "taken": 0}, (free, row)
        assert row["out"] == [failed], (free, row)
        [line] = row["err"]
        assert line.startswith("resource f"), (free, line)
        assert f" {demo_dir}/" in line and line.endswith(" cannot be read: Too many open files"), (
            free, line)

    # A later start holds it all: the directory, the tokenizer's two files, and Festival's
    # folder, its files and the one file it writes its debug output to.
    assert found["start"] == {"result": {"started": True, "taken": 1 + 2 + 1 + festival + 1},
                              "out": [], "err": []}
    # A second engine on the same files holds its directory; the files are held once.
    assert found["same"] == {"result": {"started": True, "taken": 1}, "out": [], "err": []}
    assert found["copy"] == {"result": {"started": True, "taken": 1 + 2}, "out": [], "err": []}

    # The cap counts what the process holds already.
    assert found["process"]["result"] == {"started": False, "taken": 0}
    assert found["process"]["out"] == [failed]
    limit = (held // 3 + 1) * 4
    assert found["process"]["err"] == [
        f"resource folder {other}/tokenizer holds 4 files, more than the process may hold open: "
        f"the engine holds at most {limit // 4 * 3} files, three quarters of its limit of {limit} "
        f"descriptors (RLIMIT_NOFILE), {held} of them held already"]

    assert found["devnull"]["result"]["inherited"] == []
