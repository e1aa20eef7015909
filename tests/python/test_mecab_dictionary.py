"""MeCab's dictionary folder as initialize checks it before MeCab opens it. A refused file fails
initialize as a missing dictionary does, with a line that names the file and what is wrong.

With seeded single-bit flips in the binary files, a child process runs initialize and one
Japanese call for each flip. Each child must end by itself within its time and without a
signal: the folder is refused (initialize fails) or the call answers. The flips cover the whole
file and, more densely, its first KiB, where the headers, the double array's root and the
character categories' names lie."""
import os
import random
import shutil
import signal
import sys
import time

import pytest

import japanese
from conftest import FESTIVAL_AGAIN

SENTENCE = "今日は、良い天気です。"
SPREAD_FLIPS = 150
HEAD_FLIPS = 100
HEAD_BYTES = 1024
CHILD_SECONDS = 30

REFUSED, ANSWERED = 10, 11


def set_field(path, offset, value):
    data = bytearray(path.read_bytes())
    data[offset:offset + 4] = value.to_bytes(4, "little")
    path.write_bytes(bytes(data))


def set_default_category_of_fffe(path, category):
    """The last entry of the character map is U+FFFE's; its default category is bits 18 to 25."""
    data = bytearray(path.read_bytes())
    entry = int.from_bytes(data[-4:], "little") & ~(0xFF << 18) | category << 18
    data[-4:] = entry.to_bytes(4, "little")
    path.write_bytes(bytes(data))


# (file, change, the reason after the file's name)
REFUSALS = [
    ("unk.dic", lambda path: set_field(path, 4, 101), "has version 101, not 102"),
    ("sys.dic", lambda path: set_field(path, 8, 2), "has dictionary type 2, not 0"),
    ("char.bin", lambda path: set_field(path, 0, 40), "has 40 character categories, not 1 to 18"),
    ("char.bin", lambda path: set_default_category_of_fffe(path, 15),
     "gives U+FFFE category 15 of its 11"),
    ("matrix.bin", lambda path: path.write_bytes(path.read_bytes()[:-1]),
     "holds 3792261 bytes, not the 3792262 of a 1377x1377 matrix"),
    ("dicrc", lambda path: path.write_text(japanese.DICRC + "userdic = /tmp/user.dic\n"),
     "names user dictionaries, which are not opened"),
]


@pytest.mark.parametrize("name,change,reason", REFUSALS)
def test_a_damaged_file_is_refused_with_its_reason(engine, capture, tmp_path, name, change,
                                                   reason):
    japanese.write_japanese_resources(tmp_path)
    path = tmp_path / "jprsc" / name
    data = path.read_bytes()
    path.unlink()
    path.write_bytes(data)
    change(path)
    assert engine.initialize(str(tmp_path)) is False
    assert capture() == ("prepare tts engine failed\n",
                         FESTIVAL_AGAIN + f"resource file {path} {reason}\n")


def run_child(directory):
    """Forks a child that runs initialize and one Japanese call; its exit code, or the signal
    that ended it as a negative number, or None when it ran out of time (it is then killed)."""
    pid = os.fork()
    if pid == 0:
        code = 1
        try:
            null = os.open(os.devnull, os.O_WRONLY)
            os.dup2(null, 1)
            os.dup2(null, 2)
            import kelpie
            engine = kelpie.TtsFrontendEngine()
            if not engine.initialize(str(directory)):
                code = REFUSED
            elif engine.set_lang_type("japanese") and isinstance(
                    engine.gen_tacotron_symbols(SENTENCE), str):
                code = ANSWERED
        finally:
            os._exit(code)
    deadline = time.monotonic() + CHILD_SECONDS
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return None
        time.sleep(0.002)


@pytest.mark.parametrize("name", ["sys.dic", "unk.dic", "matrix.bin", "char.bin"])
def test_flipped_bits_are_refused_or_answered_without_crash_or_hang(tmp_path, name):
    japanese.write_japanese_resources(tmp_path)
    path = tmp_path / "jprsc" / name
    # A copy of Debian's file in place of the link, flipped and restored bit by bit.
    target = os.readlink(path)
    path.unlink()
    shutil.copyfile(target, path)
    size = path.stat().st_size
    seeded = random.Random(f"{name}-70")
    bits = [seeded.randrange(8 * size) for _ in range(SPREAD_FLIPS)]
    bits += [seeded.randrange(8 * min(size, HEAD_BYTES)) for _ in range(HEAD_FLIPS)]

    outcomes = {}
    failures = []
    with open(path, "r+b") as file:
        for bit in bits:
            offset, mask = bit // 8, 1 << bit % 8
            original = os.pread(file.fileno(), 1, offset)[0]
            os.pwrite(file.fileno(), bytes([original ^ mask]), offset)
            result = run_child(tmp_path)
            os.pwrite(file.fileno(), bytes([original]), offset)
            outcomes[result] = outcomes.get(result, 0) + 1
            if result not in (REFUSED, ANSWERED):
                failures.append((offset, bit % 8, result))
    print(f"{name}: {outcomes}", file=sys.stderr)
    assert failures == [], f"bit flips (offset, bit, outcome) that crashed or hung: {failures}"
    # The file as Debian ships it still answers.
    assert run_child(tmp_path) == ANSWERED
