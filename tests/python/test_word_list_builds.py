"""The builders of resources from public word lists as users run them (tools/word_lists.py,
tools/make_mandarin_resources.py, tools/make_cantonese_resources.py, and for the lists and the
stamp make_sichuan_resources.py and make_shanghai_resources.py): a list given with --words is
read as editors leave it and refused in one line when it cannot be used; every word a build leaves
out is named with why; a folder is built beside its place and renamed into it once complete, so
that an interrupted build leaves the last one; the stamp of a cached build covers every file a
build reads; progress lines go to a terminal only; work side by side comes back in order, and the
demo's builds run in processes of their own."""
import collections
import io
import json
import os
import pathlib
import subprocess
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or SOURCE_DIR / "build")
sys.path.insert(0, str(SOURCE_DIR / "tools"))
sys.path.insert(0, str(SOURCE_DIR / "tests" / "fixtures"))
sys.path.insert(0, str(SOURCE_DIR / "language_data"))

import demo_directory  # noqa: E402
import make_cantonese_resources as cantonese  # noqa: E402
import make_mandarin_resources as mandarin  # noqa: E402
import make_shanghai_resources as shanghai  # noqa: E402
import make_sichuan_resources as sichuan  # noqa: E402
import saved_text  # noqa: E402
import word_lists  # noqa: E402

TOOLS = BUILD_DIR / "tools"
MANDARIN_SOURCES = mandarin.JIEBA_DICT.exists() and mandarin.pinyin_dict_dir() is not None
CANTONESE_SOURCES = all(path.exists() for path in cantonese.source_paths())


# --- lists read as editors leave them --------------------------------------------------------

PLAIN_LIST = "# kept words\n北京\n  上海\t\n重庆\n北京\n"


@pytest.mark.python_only
@pytest.mark.parametrize("name, form", saved_text.SAVED_FORMS,
                         ids=[name for name, _ in saved_text.SAVED_FORMS])
def test_every_saved_form_of_a_list_gives_its_words(tmp_path, name, form):
    path = tmp_path / "list.txt"
    path.write_bytes(form(PLAIN_LIST))
    assert list(word_lists.read_word_list(path)) == ["北京", "上海", "重庆"]


@pytest.mark.python_only
def test_lines_are_numbered_as_editors_count_them():
    lines = word_lists.text_lines("\ufeff# a\r\n\r\n北\r上\n\n\ufeff京".encode())
    assert lines == [(1, b"# a"), (3, "北".encode()), (4, "上".encode()), (6, "京".encode())]


# Bytes that are no text: the builders refuse them as the engine refuses its files (here, the
# user word list that ws_dict --user reads), with the same line and reason.
NO_TEXT = [(name, saved_text.utf16("北京\n上海\n", big, mark))
           for name, big, mark in saved_text.UTF16_FORMS] + [
    ("a NUL byte on line 2", "北京\r\n上\0海\r\n".encode()),
    ("a byte-order mark inside line 3", "北京\n\n上海\ufeff重庆\n".encode()),
    ("a byte-order mark inside a line after marks at its start", "\ufeff\ufeff北\ufeff京".encode()),
]


@pytest.mark.parametrize("name, data", NO_TEXT, ids=[name for name, _ in NO_TEXT])
def test_bytes_that_are_no_text_are_refused_as_the_engine_refuses_them(tmp_path, name, data):
    path = tmp_path / "list.txt"
    path.write_bytes(data)
    run = subprocess.run([str(TOOLS / "ws_dict"), "--user", str(path), str(tmp_path / "out")],
                         capture_output=True, text=True)
    assert run.returncode != 0
    engine_reason = run.stderr.split(f"resource file {path} ", 1)[1].split("\n", 1)[0]
    with pytest.raises(word_lists.Refusal) as refused:
        word_lists.read_word_list(path)
    assert str(refused.value) == f"word list {path} {engine_reason}"


def write_list(tmp_path, kind):
    """A list that cannot be used, of the `kind` given, and the line that refuses it."""
    path = tmp_path / "words.txt"
    if kind == "missing":
        return path, "is missing"
    if kind == "directory":
        path.mkdir()
        return path, "is a directory, not a file"
    if kind == "dangling link":
        path.symlink_to(tmp_path / "gone.txt")
        return path, "is a dangling link"
    data, why = {
        "GBK": ("北京\n上海\n".encode("gbk"),
                "has bad content at line 1: not UTF-8 (the byte 0xB1 after its first 0 bytes; "
                "GBK or another encoding?): save it as UTF-8"),
        "Latin-1 on line 3": ("北京\r\n\r\n".encode() + b"caf\xe9\r\n",
                              "has bad content at line 3: not UTF-8 (the byte 0xE9 after its "
                              "first 3 bytes; GBK or another encoding?): save it as UTF-8"),
        "jieba's form": ("北京\n天安门 3994 ns\n".encode(),
                         "has a line of several words at line 2: \"天安门 3994 ns\" (a line of "
                         "jieba's dict.txt: word, count, tag); a list holds one word a line, "
                         "without blanks"),
        "two words": ("北京\u3000上海\n".encode(),
                      "has a line of several words at line 1: \"北京\u3000上海\"; a list holds "
                      "one word a line, without blanks"),
        "empty": (b"", "is empty"),
        "comments only": ("\ufeff# no word yet\r\n\r\n  # nor here\n".encode(),
                          "holds no word (only blank lines and # comments)"),
        "blank lines only": (b" \n\t\r\n", "holds no word (only blank lines and # comments)"),
    }[kind]
    path.write_bytes(data)
    return path, why


LIST_FAULTS = ["missing", "directory", "dangling link", "GBK", "Latin-1 on line 3",
               "jieba's form", "two words", "empty", "comments only", "blank lines only"]


@pytest.mark.python_only
@pytest.mark.parametrize("builder", [mandarin, cantonese, sichuan, shanghai],
                         ids=["mandarin", "cantonese", "sichuan", "shanghai"])
@pytest.mark.parametrize("kind", LIST_FAULTS)
def test_a_list_that_cannot_be_used_is_refused_in_one_line(tmp_path, capsys, builder, kind):
    path, why = write_list(tmp_path, kind)
    out = tmp_path / "out"
    assert builder.main(["--out-dir", str(out), "--words", str(path)]) == 1
    captured = capsys.readouterr()
    assert captured.out == ""
    assert captured.err == f"{builder.PROGRAM}: word list {path} {why}\n"
    assert not out.exists()


@pytest.mark.python_only
def test_a_refused_list_ends_the_program_without_a_traceback(tmp_path):
    path, why = write_list(tmp_path, "GBK")
    run = subprocess.run([sys.executable, str(SOURCE_DIR / "tools" / "make_cantonese_resources.py"),
                          "--out-dir", str(tmp_path / "out"), "--words", str(path)],
                         capture_output=True, text=True)
    assert (run.returncode, run.stdout) == (1, "")
    assert run.stderr == f"make_cantonese_resources.py: word list {path} {why}\n"


@pytest.mark.python_only
def test_a_list_with_cached_is_refused(tmp_path, capsys):
    path = tmp_path / "words.txt"
    path.write_text("北京\n", encoding="utf-8")
    assert mandarin.main(["--out-dir", str(tmp_path / "out"), "--cached", "--words",
                          str(path)]) == 2
    assert "--words and --cached cannot be given together" in capsys.readouterr().err
    assert not (tmp_path / "out").exists()


@pytest.mark.python_only
def test_help_says_what_a_list_holds(capsys):
    with pytest.raises(SystemExit):
        mandarin.main(["--help"])
    text = " ".join(capsys.readouterr().out.split())
    assert "one word a line; a line that begins with # is a comment" in text
    assert f"OUT_DIR/{word_lists.LEFT_OUT_NAME}" in text


# --- words left out, each named --------------------------------------------------------------

@pytest.mark.python_only
def test_words_without_a_reading_are_counted_and_named():
    counts = collections.Counter()
    left_out = []
    entries = cantonese.make_entries(
        ["銀行", "卡拉OK", "𦜖䐱", "鑫鑫", "卡拉OK", "銀行"], {"銀行": ["ngan4", "hong4"]},
        {"銀": "ngan4", "行": "hong4"}, {}, {}, {}, counts, left_out)
    assert [entry[0] for entry in entries] == ["銀行", "銀", "行"]
    assert [word for word, _ in left_out] == ["卡拉OK", "𦜖䐱", "鑫鑫"]
    assert left_out[0][1].startswith("holds \"OK\"")
    assert left_out[1][1].startswith("holds \"𦜖\", a character beyond U+FFFF")
    assert left_out[2][1].startswith("has no reading: no table reads \"鑫\"")
    # Listed: every distinct word, those left out too.
    assert counts == {"from_words": 1, "left_out": 3, "characters_added": 2, "words_read": 4}
    left_out = []
    mandarin.make_entries([("X光", "3", "n"), ("鑫", "1", "n")], {}, {"光": "guang1"},
                          collections.Counter(), left_out=left_out)
    assert [word for word, _ in left_out] == ["X光", "鑫"]


@pytest.mark.python_only
def test_the_report_names_the_first_words_and_writes_them_all(tmp_path, capsys):
    left_out = [(f"词{i}", f"reason {i}") for i in range(7)]
    word_lists.report_left_out("builder.py", tmp_path, left_out, {"词0": 3, "词1": 9})
    assert (tmp_path / "left_out.txt").read_text(encoding="utf-8") == "".join(
        f"词{i}\treason {i}\n" for i in range(7))
    err = capsys.readouterr().err
    assert err == (f"builder.py: 7 words left out (all of them in {tmp_path}/left_out.txt): "
                   "line 3 \"词0\" reason 0; line 9 \"词1\" reason 1; \"词2\" reason 2; "
                   "\"词3\" reason 3; \"词4\" reason 4; and 2 more\n")
    word_lists.report_left_out("builder.py", tmp_path, [])
    assert (tmp_path / "left_out.txt").read_text() == "" and capsys.readouterr().err == ""


MANDARIN_LIST = ["\ufeff银行", "X光", "AA制", "電腦", "# a comment", "丟三落四", "PK赛",
                 "不是一个词吧", "北京"]


@pytest.mark.skipif(not MANDARIN_SOURCES, reason="the Mandarin sources are not installed")
@pytest.mark.word_list_build
def test_mandarin_names_every_word_of_the_list_it_leaves_out(tmp_path, capfd):
    path = tmp_path / "words.txt"
    path.write_text("\r\n".join(MANDARIN_LIST) + "\r\n", encoding="utf-8")
    out = tmp_path / "out"
    assert mandarin.main(["--out-dir", str(out), "--words", str(path), "--main-phrases",
                          "--tools-dir", str(TOOLS)]) == 0
    captured = capfd.readouterr()
    counts = json.loads(captured.out)
    assert counts["words_read"] == 4 and counts["left_out"] == 6
    named = [line.split("\t") for line in
             (out / "left_out.txt").read_text(encoding="utf-8").splitlines()]
    assert [word for word, _ in named] == ["X光", "AA制", "電腦", "丟三落四", "PK赛", "不是一个词吧"]
    why = dict(named)
    assert why["X光"] == "holds \"X\", not Han: the builder reads words of Han characters only"
    assert why["AA制"].startswith("holds \"AA\", not Han")
    assert why["電腦"] == ("is written in traditional characters: the Mandarin analysers "
                         "simplify the text and look up \"电脑\", which the word list holds")
    assert why["PK赛"].startswith("holds \"PK\"")
    assert why["不是一个词吧"] == f"is not in the word list {mandarin.JIEBA_DICT}"
    # One line on standard error, from the list's lines; no progress off a terminal.
    assert captured.err.count("\n") == 1
    assert captured.err.startswith(
        f"make_mandarin_resources.py: 6 words left out (all of them in {out}/left_out.txt): "
        "line 2 \"X光\" holds \"X\"")
    assert "line 6 \"丟三落四\" is written in traditional" in captured.err
    assert captured.err.endswith("; and 1 more\n")
    table = (out / "ws_source" / "words.table").read_text(encoding="utf-8")
    assert "\n银行\t" in table and "\n北京\t" in table


# Cantonese: the stamp's test below reads this build's file accesses.
CANTONESE_LIST = ["電話", "电话", "阿Q", "冇呢個詞語", "𠮶", "香港", "播啦", "𡃁仔", "𨋢𨋢𨋢"]


@pytest.fixture(scope="module")
def cantonese_run(tmp_path_factory):
    """A Cantonese build of a short list with its left-out words, and the files it opened."""
    if not CANTONESE_SOURCES:
        pytest.skip("the Cantonese sources are not installed")
    tmp = tmp_path_factory.mktemp("cantonese")
    path = tmp / "words.txt"
    path.write_text("\n".join(CANTONESE_LIST) + "\n", encoding="utf-8")
    opened = []
    recording = [True]

    def hook(event, args):
        if recording[0] and event == "open" and isinstance(args[0], (str, bytes, os.PathLike)):
            opened.append(os.path.abspath(os.fsdecode(args[0])))

    sys.addaudithook(hook)
    err = io.StringIO()
    stderr, sys.stderr = sys.stderr, err
    try:
        keep = word_lists.read_word_list(path)
        counts = cantonese.build(tmp / "out", TOOLS, keep)
    finally:
        sys.stderr = stderr
        recording[0] = False
    return tmp, counts, err.getvalue(), opened


@pytest.mark.word_list_build
def test_cantonese_names_every_word_of_the_list_it_leaves_out(cantonese_run):
    tmp, counts, err, _ = cantonese_run
    assert counts["words_read"] == 4 and counts["left_out"] == 5
    named = dict(line.split("\t") for line in
                 (tmp / "out" / "left_out.txt").read_text(encoding="utf-8").splitlines())
    # A word that holds an ideograph beyond U+FFFF is kept by its stand-in (𡃁仔) and named as
    # written; 𠮶, which only the fixes read, is kept as every character is.
    assert list(named) == ["电话", "阿Q", "冇呢個詞語", "播啦", "𨋢𨋢𨋢"]
    # A word of the word list whose listed reading is no Jyutping ("la1").
    assert named["播啦"] == ("has no reading in jyut6ping3.words.dict.yaml that fits it "
                           "(\"bo3 la1\": one Jyutping syllable a character)")
    assert named["电话"] == ("is written in simplified characters: the Cantonese word lists "
                           "write it \"電話\" (a build that keeps that word gives it this form "
                           "too)")
    assert named["阿Q"].startswith("holds \"Q\"")
    assert named["冇呢個詞語"].startswith("is in none of the Cantonese word lists")
    assert named["𨋢𨋢𨋢"].startswith("is in none of the Cantonese word lists")
    assert err.startswith("make_cantonese_resources.py: 5 words left out") and "line 2 " in err


@pytest.mark.word_list_build
def test_the_stamp_covers_every_file_a_build_reads(cantonese_run):
    tmp, _, _, opened = cantonese_run
    stamped = {os.path.abspath(path) for path in word_lists.build_files() +
               cantonese.code_files() + cantonese.source_paths() + [cantonese.JIEBA_DICT]}
    # Besides the build's own folder, the Python library and the null device of the tools' output.
    python = {os.path.dirname(os.__file__)}
    read = {path for path in opened if not path.startswith(str(tmp)) and path != os.devnull
            and not path.endswith((".pyc", ".so")) and os.path.dirname(path) not in python}
    assert read and read <= stamped, read - stamped
    # The segmenter's rules, which each build copies, are part of every builder's stamp.
    assert str(word_lists.SEGMENTER_RULES) in read


@pytest.mark.python_only
def test_each_builder_stamps_the_segmenter_rules(tmp_path, monkeypatch):
    for builder in (mandarin, cantonese, sichuan, shanghai):
        rules = tmp_path / "segmenter.rules"
        rules.write_bytes(word_lists.SEGMENTER_RULES.read_bytes())
        monkeypatch.setattr(word_lists, "SEGMENTER_RULES", rules)
        before = builder.fingerprint()
        rules.write_bytes(rules.read_bytes() + b"\n")
        assert builder.fingerprint() != before, builder.PROGRAM


# --- folders built aside ---------------------------------------------------------------------

def fake_builder(monkeypatch, builder, stamps, steps):
    """Makes `builder` build a folder of one file in no time, stamped from `stamps`, and write a
    resource directory of one file; `steps` records what each build saw of the old folder."""
    def build(out_dir, tools_dir=None, words=None, *rest, **options):
        out_dir = pathlib.Path(out_dir)
        steps.append(sorted(p.name for p in out_dir.parent.iterdir()))
        (out_dir / "built").write_text(stamps[0])
        (out_dir / "counts.json").write_text(json.dumps({"entries": 1}))
        if stamps[0] == "interrupted":
            raise KeyboardInterrupt
        return {"entries": 1}

    def write_resource_directory(directory, out_dir, tools_dir=None):
        with word_lists.built_aside(directory) as folder:
            (folder / "records").write_text((pathlib.Path(out_dir) / "built").read_text())
        return directory

    monkeypatch.setattr(builder, "build", build)
    monkeypatch.setattr(builder, "fingerprint", lambda *args, **kwargs: stamps[0])
    monkeypatch.setattr(builder, "write_resource_directory", write_resource_directory)


@pytest.mark.python_only
@pytest.mark.parametrize("exchange", [True, False], ids=["one exchange", "two renames"])
def test_an_interrupted_rebuild_leaves_the_last_complete_one(tmp_path, monkeypatch, capsys,
                                                            exchange):
    if not exchange:
        monkeypatch.setattr(word_lists, "_exchange", lambda first, second: False)
    stamps, steps = ["one"], []
    fake_builder(monkeypatch, mandarin, stamps, steps)
    out = tmp_path / "my_zh"
    argv = ["--out-dir", str(out), "--resources", str(out / "resources"), "--cached"]
    assert mandarin.main(argv) == 0
    assert (out / "built").read_text() == (out / "resources" / "records").read_text() == "one"
    assert (out / "stamp").read_text() == "one"
    # A file of one's own in the folder, which no build writes.
    (out / "my_words.table").write_text("mine")
    # Current: nothing is built; the resources are written again.
    assert mandarin.main(argv) == 0 and len(steps) == 1
    # A due rebuild that is interrupted: the folder and its resources stayed the whole time.
    stamps[0] = "interrupted"
    assert mandarin.main(argv) == 130
    assert "interrupted" in capsys.readouterr().err
    assert steps[-1] == [f".my_zh.new-{os.getpid()}", "my_zh"]
    assert (out / "built").read_text() == (out / "resources" / "records").read_text() == "one"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["my_zh"]
    # Complete: the new folder, with its resources, in place.
    stamps[0] = "two"
    assert mandarin.main(argv) == 0
    assert (out / "built").read_text() == (out / "resources" / "records").read_text() == "two"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["my_zh"]
    assert sorted(p.name for p in out.iterdir()) == ["built", "counts.json", "my_words.table",
                                                     "resources", "stamp"]
    assert (out / "my_words.table").read_text() == "mine"


@pytest.mark.python_only
def test_resources_outside_the_build_are_replaced_when_complete(tmp_path, monkeypatch):
    stamps, steps = ["one"], []
    fake_builder(monkeypatch, cantonese, stamps, steps)
    words = tmp_path / "words.txt"
    words.write_text("香港\n", encoding="utf-8")
    argv = ["--out-dir", str(tmp_path / "built"), "--resources", str(tmp_path / "res"),
            "--words", str(words)]
    assert cantonese.main(argv) == 0
    assert (tmp_path / "res" / "records").read_text() == "one"
    stamps[0] = "interrupted"
    assert cantonese.main(argv) == 130
    assert (tmp_path / "res" / "records").read_text() == "one"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["built", "res", "words.txt"]


@pytest.mark.python_only
def test_what_killed_builds_left_is_cleared(tmp_path):
    gone = 2 ** 22 + 12345  # above the highest process id
    target = tmp_path / "out"
    (tmp_path / f".out.new-{gone}").mkdir()
    (tmp_path / f".out.old-{gone}").mkdir()
    (tmp_path / f".out.old-{gone}" / "kept").write_text("the last complete build")
    (tmp_path / f".out.new-{os.getpid()}-x").mkdir()  # not a name the builders give
    with word_lists.built_aside(target) as folder:
        # The folder a build killed between its two renames had moved aside comes back.
        assert (target / "kept").read_text() == "the last complete build"
        (folder / "new").write_text("")
    assert sorted(p.name for p in tmp_path.iterdir()) == [f".out.new-{os.getpid()}-x", "out"]
    # What the old folder held that the new one lacks comes along.
    assert sorted(p.name for p in target.iterdir()) == ["kept", "new"]


@pytest.mark.python_only
def test_a_failed_resource_directory_leaves_the_last_one(tmp_path, monkeypatch):
    directory = tmp_path / "resources"
    directory.mkdir()
    (directory / "languagedata_embedded.bin").write_text("the last one")

    def fail(folder, *args):
        (folder / "languagedata_embedded.bin").write_text("half")
        raise OSError("disk full")

    monkeypatch.setattr(demo_directory, "_write", fail)
    with pytest.raises(OSError):
        demo_directory.write_resources(directory)
    assert sorted(p.name for p in tmp_path.iterdir()) == ["resources"]
    assert (directory / "languagedata_embedded.bin").read_text() == "the last one"


# --- progress --------------------------------------------------------------------------------

class Terminal(io.StringIO):
    def isatty(self):
        return True


@pytest.mark.python_only
def test_progress_is_said_on_a_terminal_only():
    terminal, log = Terminal(), io.StringIO()
    for stream in (terminal, log):
        progress = word_lists.Progress("builder.py", stream)
        progress.stage("reading 12 words")
        progress.stage("building ws/")
    lines = terminal.getvalue().splitlines()
    assert [line.split("] ", 1)[1] for line in lines] == ["reading 12 words", "building ws/"]
    assert all(line.startswith("builder.py: [") and " s] " in line for line in lines)
    assert log.getvalue() == ""


def test_ws_dict_counts_its_words_on_a_terminal_only(tmp_path):
    import pty
    table = tmp_path / "words.table"
    table.write_text("".join(f"词{i}\t1\tNULL\n" for i in range(10000)), encoding="utf-8")
    command = [str(TOOLS / "ws_dict"), str(table), str(tmp_path / "out.dict")]
    leader, follower = pty.openpty()
    run = subprocess.run(command, stderr=follower, stdout=subprocess.DEVNULL)
    os.close(follower)
    said = b""
    while True:
        try:
            chunk = os.read(leader, 4096)
        except OSError:  # the terminal is closed
            break
        if not chunk:
            break
        said += chunk
    os.close(leader)
    assert run.returncode == 0
    # Whole lines (the terminal ends them with CR LF), which builds side by side keep apart.
    assert said.decode().replace("\r\n", "\n") == f"ws_dict: {table}: 10000 of 10000 words\n"
    run = subprocess.run(command, capture_output=True)
    assert (run.returncode, run.stderr) == (0, b"")


# --- side by side ----------------------------------------------------------------------------

@pytest.mark.python_only
def test_work_side_by_side_comes_back_in_order():
    offset = 7  # a closure's value, which the processes inherit
    items = list(range(1000))
    expected = [item * item + offset for item in items]
    assert word_lists.map_side_by_side(lambda item: item * item + offset, items, 3,
                                       least=1) == expected
    assert word_lists.map_side_by_side(lambda item: item * item + offset, items, 1) == expected


@pytest.mark.python_only
def test_builders_started_side_by_side_name_the_first_that_failed_and_stop(tmp_path):
    import time
    import ws_dir
    building = ws_dir.Building(tmp_path)
    building.start("sh", "-c", "sleep 0.2; exit 3")
    building.start("false")
    with pytest.raises(subprocess.CalledProcessError) as failed:
        building.wait()
    assert (failed.value.cmd, failed.value.returncode) == (["sh", "-c", "sleep 0.2; exit 3"], 3)
    fine = ws_dir.Building(tmp_path)
    fine.start("true")
    assert fine.wait() == tmp_path
    # A build given up stops what it started.
    given_up = ws_dir.Building(tmp_path)
    given_up.start("sleep", "60")
    started = time.monotonic()
    given_up.stop()
    assert time.monotonic() - started < 30


@pytest.mark.python_only
def test_the_demo_makes_its_builds_side_by_side_in_their_order(tmp_path, monkeypatch):
    import make_demo_resources
    made = {}

    def fake(name, error=None):
        def ensure_built(out_dir, tools_dir=None, jobs=None):
            if error:
                raise error
            return {"pid": os.getpid(), "jobs": jobs}
        monkeypatch.setattr(make_demo_resources.WORD_LIST_BUILDS[name].builder, "ensure_built",
                            ensure_built)
        monkeypatch.setattr(make_demo_resources.WORD_LIST_BUILDS[name].builder, "is_built",
                            lambda out_dir: False)

    for name in make_demo_resources.WORD_LIST_BUILDS:
        fake(name)
    fake("cantonese", FileNotFoundError("Cantonese sources missing"))
    made = make_demo_resources.ensure_builds(tmp_path, jobs=8)
    # In the builds' order, whichever ends first; the jobs shared among them.
    assert list(made) == list(make_demo_resources.WORD_LIST_BUILDS)
    assert made["mandarin"][0] == tmp_path / "mandarin_resources"
    assert made["mandarin"][1]["pid"] != os.getpid()
    assert made["mandarin"][1]["jobs"] == 8 // len(made)
    assert made["cantonese"][0] is None and "sources missing" in str(made["cantonese"][1])
    fake("cantonese")
    made = make_demo_resources.ensure_builds(tmp_path, jobs=8)
    assert made["mandarin"][1]["pid"] != made["cantonese"][1]["pid"]
    # One job: one after the other, here.
    made = make_demo_resources.ensure_builds(tmp_path, jobs=1)
    assert {build[1]["pid"] for build in made.values()} == {os.getpid()}
    assert made["cantonese"][1]["jobs"] == 1
    assert make_demo_resources.ensure_builds(tmp_path, jobs=4, cached_only=True) == {}


# --- words a user adds ---------------------------------------------------------------------------

def _reads(resources, alias, text):
    """The words and the reading of `text` on `alias` by a new engine over `resources`."""
    import kelpie
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(resources)) is True
    assert engine.set_lang_type(alias) is True
    return (engine.get_qmx_extra_info(text, "ws").strip(),
            engine.get_qmx_extra_info(text, "finalpron").strip())


@pytest.mark.skipif(not MANDARIN_SOURCES, reason="the Mandarin sources are not installed")
@pytest.mark.word_list_build
def test_words_added_with_ws_dict_are_named_when_replaced_and_kept_from_the_build_folder(
        tmp_path, capfd):
    words = tmp_path / "words.txt"
    words.write_text("银行\n北京\n", encoding="utf-8")
    out = tmp_path / "my_zh"
    resources = out / "resources"
    arguments = ["--out-dir", str(out), "--words", str(words), "--main-phrases", "--tools-dir",
                 str(TOOLS), "--resources", str(resources)]
    assert mandarin.main(arguments) == 0
    # The README's way: a table of one's own, and ws_dict over the build's table and it.
    mine = tmp_path / "my_words.table"
    mine.write_text("# my words\n鲸落\t50\tn;jing1 luo4\tn=1\n", encoding="utf-8")
    subprocess.run([str(TOOLS / "ws_dict"), "--simplified", "--tags",
                    str(out / "ws_source" / "pos.hmm"), str(out / "ws_source" / "words.table"),
                    str(mine), str(resources / "ws" / "lorvane.dict")], check=True)
    assert _reads(resources, "zhcn", "鲸落") == ("鲸落/n##。/wj", "jing1 luo4")
    # A rebuild replaces that dictionary, and says so in one line.
    capfd.readouterr()
    assert mandarin.main(arguments) == 0
    err = capfd.readouterr().err
    assert err == (f"make_mandarin_resources.py: {resources}/ws/lorvane.dict was changed after it "
                   "was built (words added with ws_dict?) and is replaced by this build's "
                   "dictionary, which holds the words of the tables in "
                   f"{out}/added_words/ws/ and no others: keep a table there to keep its words\n")
    assert _reads(resources, "zhcn", "鲸落")[0] != "鲸落/n##。/wj"
    # A table kept there is added by every build, to the build's own dictionary too, and a word of
    # the build that it holds takes its reading.
    (out / "added_words" / "ws").mkdir(parents=True)
    (out / "added_words" / "ws" / "my_words.table").write_text(
        mine.read_text(encoding="utf-8") + "银行\t9\tn;yin2 xing2\tn=1\n", encoding="utf-8")
    for _ in range(2):
        capfd.readouterr()
        assert mandarin.main(arguments) == 0
        captured = capfd.readouterr()
        assert captured.err == ""
        counts = json.loads(captured.out)
        assert counts["added_words"] == 2 and counts["replaced_entries"] == 1
        assert _reads(resources, "zhcn", "鲸落") == ("鲸落/n##。/wj", "jing1 luo4")
        assert _reads(resources, "zhcn", "银行")[1] == "yin2 xing2"
    # A table that ws_dict refuses leaves the last build, said in one line each.
    (out / "added_words" / "ws" / "bad.table").write_text("鲸\tmany\tn;jing1\tn=1\n",
                                                          encoding="utf-8")
    capfd.readouterr()
    assert mandarin.main(arguments) == 1
    err = capfd.readouterr().err.splitlines()
    assert err == [f"ws_dict: {out}/added_words/ws/bad.table:1: bad frequency \"many\": a count "
                   "is decimal digits (a point and more if need be), at most "
                   "18446744073709551615",
                   f"make_mandarin_resources.py: ws_dict failed (it says why above); {out} is as "
                   "it was before"]
    assert _reads(resources, "zhcn", "鲸落") == ("鲸落/n##。/wj", "jing1 luo4")


# --- one line a message ----------------------------------------------------------------------

# Names and words with what would end, hide or recolour a line, as bytes of a file name.
CONTROLS = [b"esc\x1b[31mred", b"line\xe2\x80\xa8separator", b"form\x0cfeed", b"vertical\x0btab",
            b"del\x7f", b"next\xc2\x85line", b"csi\xc2\x9b", b"bell\x07", b"cr\rlf\n",
            b"not\xffutf8", b"cut\xe4\xb8", b"tab\tstays", b"\xe9\x93\xb6\xe8\xa1\x8c"]


@pytest.mark.parametrize("name", CONTROLS)
def test_builders_write_their_lines_as_the_tools_do(tmp_path, name):
    # ws_dict's line naming a missing table beside the builders' helper on the same line.
    path = os.fsencode(tmp_path) + b"/" + name
    said = subprocess.run([str(TOOLS / "ws_dict"), path, os.fsencode(tmp_path / "out")],
                          capture_output=True)
    assert said.returncode == 1 and said.stdout == b""
    line = word_lists.one_line(f"ws_dict: resource file {os.fsdecode(path)} is missing")
    assert said.stderr == line.encode() + b"\n"
    assert "\n" not in line and "\r" not in line and "\x1b" not in line and "\u2028" not in line


def test_a_builder_names_a_list_and_its_words_in_one_line_each(tmp_path, capfd):
    missing = tmp_path / "my\x1b[2Jlist\u2028.txt"
    assert mandarin.main(["--out-dir", str(tmp_path / "out"), "--words", str(missing)]) == 1
    err = capfd.readouterr().err
    assert err == (f"make_mandarin_resources.py: word list {tmp_path}/my\\x1B[2Jlist\\u2028.txt "
                   "is missing\n")
    out = tmp_path / "left"
    out.mkdir()
    word_lists.report_left_out("make_mandarin_resources.py", out,
                               [("\x1b[31m红\x0c", "holds \"\x1b[31m\", not Han")])
    err = capfd.readouterr().err
    assert err == (f"make_mandarin_resources.py: 1 word left out (all of them in {out}/"
                   "left_out.txt): \"\\x1B[31m红\\x0C\" holds \"\\x1B[31m\", not Han\n")
