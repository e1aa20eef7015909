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
import kelpie
import saved_text
from conftest import SANITIZED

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
    # A user dictionary on a line that only CR line ends set apart is one all the same.
    ("dicrc", lambda path: path.write_bytes(
        (japanese.DICRC + "userdic = /tmp/user.dic\n").replace("\n", "\r").encode()),
     "names user dictionaries, which are not opened"),
    *[("dicrc", lambda path, big=big, bom=bom: path.write_bytes(
        saved_text.utf16(japanese.DICRC, big, bom)),
       "has bad content at line 1: " + saved_text.utf16_reason(big, bom))
      for _, big, bom in saved_text.UTF16_FORMS],
    ("dicrc", lambda path: path.write_text(japanese.DICRC.replace("800\n", "800\0\n")),
     "has bad content at line 2: a NUL byte, which no text holds"),
    # Two files joined where the first lacked its last line end.
    ("dicrc", lambda path: path.write_bytes(
        japanese.DICRC.replace("800\n", "800\ufeff").encode()),
     "has bad content at line 2: a byte-order mark inside the line, after its first 17 bytes"),
    # A user dictionary behind the marks that joined files leave is one all the same.
    ("dicrc", lambda path: path.write_bytes(
        (japanese.DICRC + "\ufeff\ufeffuserdic = /tmp/user.dic\n").encode()),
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
                         f"resource file {path} {reason}\n")


# Editors save MeCab's settings with a byte-order mark, CR line ends or blank lines, and joined
# files leave marks at the start of later lines: MeCab is given them in the plain form, and reads
# as with the plain file.
@pytest.mark.parametrize("form", [form for _, form in saved_text.SAVED_FORMS],
                         ids=[name for name, _ in saved_text.SAVED_FORMS])
def test_a_dicrc_as_editors_save_it_reads_as_the_plain_one(engine, capture, tmp_path, form):
    def reading(directory):
        reader = kelpie.TtsFrontendEngine()
        assert reader.initialize(str(directory)) is True
        assert reader.set_lang_type("japanese") is True
        return reader.gen_tacotron_symbols(SENTENCE)

    plain = reading(japanese.write_japanese_resources(tmp_path / "plain"))
    directory = japanese.write_japanese_resources(tmp_path / "saved")
    (directory / "jprsc" / "dicrc").write_bytes(form(japanese.DICRC))
    assert reading(directory) == plain
    assert capture() == ("", "")


@pytest.mark.parametrize("make_folder,why", [
    (lambda folder: None, "No such file or directory"),
    (lambda folder: folder.write_text("a file"), "Not a directory"),
])
def test_a_dicrc_without_a_temporary_folder_names_the_variable_and_the_folder(
        engine, capture, tmp_path, monkeypatch, make_folder, why):
    # A saved dicrc is given to MeCab through a plain copy in the temporary folder.
    directory = japanese.write_japanese_resources(tmp_path / "res")
    dicrc = directory / "jprsc" / "dicrc"
    dicrc.unlink()
    dicrc.write_bytes(b"\xef\xbb\xbf" + japanese.DICRC.encode())
    folder = tmp_path / "temporary"
    make_folder(folder)
    monkeypatch.setenv("TMPDIR", str(folder))
    assert engine.initialize(str(directory)) is False
    assert capture() == ("prepare tts engine failed\n", (
        f"resource file {dicrc} is saved with a byte-order mark, CR line ends or blank lines, "
        f"which MeCab does not read, and its plain copy could not be made in TMPDIR's folder "
        f"{folder}: {why}\n"))


def start_child(directory):
    """Forks a child that runs initialize and one Japanese call and exits with REFUSED or
    ANSWERED."""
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
    return pid


class Flipper:
    """A resource directory of its own whose file `name` is a copy of Debian's, in which the
    bits given are flipped one at a time, a child running on each."""

    def __init__(self, directory, name, bits):
        self.directory = japanese.write_japanese_resources(directory)
        path = self.directory / "jprsc" / name
        target = os.readlink(path)
        path.unlink()
        shutil.copyfile(target, path)
        self.file = open(path, "r+b")
        self.bits = list(bits)
        self.pid = None

    def start(self):
        self.bit = self.bits.pop()
        self.flip()
        self.pid = start_child(self.directory)
        self.deadline = time.monotonic() + CHILD_SECONDS

    def flip(self):
        offset = self.bit // 8
        byte = os.pread(self.file.fileno(), 1, offset)[0]
        os.pwrite(self.file.fileno(), bytes([byte ^ 1 << self.bit % 8]), offset)

    def poll(self):
        """None while the child runs; else its exit code, the signal that ended it as a negative
        number, or "hang" when it ran out of time (it is then killed)."""
        done, status = os.waitpid(self.pid, os.WNOHANG)
        if done:
            result = os.waitstatus_to_exitcode(status)
        elif time.monotonic() > self.deadline:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            result = "hang"
        else:
            return None
        self.flip()
        self.pid = None
        return result


@pytest.mark.parametrize("name", ["sys.dic", "unk.dic", "matrix.bin", "char.bin"])
def test_flipped_bits_are_refused_or_answered_without_crash_or_hang(tmp_path, name):
    size = (japanese.NAIST_JDIC / name).stat().st_size
    seeded = random.Random(f"{name}-70")
    # The sanitizer build takes a fifth of them: in its own process, kelpie_module_tests flips
    # every bit of a small dictionary's headers, arrays and tokens under the sanitizers.
    share = 5 if SANITIZED else 1
    bits = [seeded.randrange(8 * size) for _ in range(SPREAD_FLIPS // share)]
    bits += [seeded.randrange(8 * min(size, HEAD_BYTES)) for _ in range(HEAD_FLIPS // share)]
    # A few children at a time, each over its own copy.
    count = max(1, min(4, (os.cpu_count() or 1) // 2))
    flippers = [Flipper(tmp_path / str(i), name, bits[i::count]) for i in range(count)]

    outcomes = {}
    failures = []
    while any(flipper.bits or flipper.pid for flipper in flippers):
        for flipper in flippers:
            if flipper.pid is None and flipper.bits:
                flipper.start()
            elif flipper.pid is not None:
                result = flipper.poll()
                if result is None:
                    continue
                outcomes[result] = outcomes.get(result, 0) + 1
                if result not in (REFUSED, ANSWERED):
                    failures.append((flipper.bit // 8, flipper.bit % 8, result))
        time.sleep(0.002)
    print(f"{name}: {outcomes}", file=sys.stderr)
    assert failures == [], f"bit flips (offset, bit, outcome) that crashed or hung: {failures}"
    # The files as Debian ships them still answer.
    pid = start_child(flippers[0].directory)
    assert os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]) == ANSWERED
