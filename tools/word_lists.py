"""What the builders of Chinese resources from public word lists share
(tools/make_mandarin_resources.py, tools/make_cantonese_resources.py): the segmenter's tags and
punctuation words, the Mandarin word list and its tags, the project's map of traditional to
simplified characters, the cover of a word by the longest known entries, the readable segmenter
source and its directory, the word lists given with --words (read as editors leave them, refused
in one line when they cannot be read), the report of the words a build leaves out, the progress
lines of a long build, folders built aside and renamed into place when complete, and the cache of
a whole build.
"""

import argparse
import contextlib
import hashlib
import json
import math
import os
import pathlib
import shutil
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
LANGUAGE_DATA = HERE.parent / "language_data"
sys.path.insert(0, str(LANGUAGE_DATA))
import gen_hanzi_tables  # noqa: E402
import ws_dir  # noqa: E402

JIEBA_DICT = pathlib.Path("/usr/lib/python3/dist-packages/jieba/dict.txt")
# The segmenter's recognisers of digit and letter runs.
SEGMENTER_RULES = LANGUAGE_DATA / "word_lists" / "mandarin" / "segmenter.rules"

# The segmenter's tag names; other tags of the word list become their longest prefix among them.
SEGMENTER_TAGS = ("a b c d e f g h i j k l m n nr ns nt nz o p q qb qc qd qe qj ql qr qt qv qz "
                  "r rr ry ryw s t u v w x y z").split()
# Characters of the character table that the word list lacks become words with this tag; so does
# a word without a tag of its own, which the tagger then takes for an ordinary noun.
CHARACTER_TAG = "n"

# Punctuation becomes dictionary words without reading, tagged w, so that the tagger does not
# take a mark for an unknown noun.
PUNCTUATION = "，。、；：？！“”‘’（）《》〈〉【】「」『』—…·～,.;:?!\"'()[]<>-~/"
PUNCTUATION_TAG = "w"


def is_han(word):
    return all("\u3400" <= ch <= "\u9fff" or "\uf900" <= ch <= "\ufaff" for ch in word)


def longest_cover(word, known, longest=None, counts=None):
    """The pieces (start, end) of `word`, each an entry of `known` of two characters or more or a
    single character, with the fewest pieces; among those the fewest single characters, then,
    with `counts` (entry to its frequency), the entries that are together the most frequent (the
    largest sum of their log frequencies), then the longest pieces first."""
    n = len(word)
    longest = n if longest is None else longest
    best = [None] * n + [(0, 0, 0.0, ())]  # from each position: pieces, singles, -score, cuts
    for i in range(n - 1, -1, -1):
        choice = None
        for j in list(range(min(n, i + longest), i + 1, -1)) + [i + 1]:
            if j > i + 1 and word[i:j] not in known:
                continue
            pieces, singles, cost, cuts = best[j]
            if j > i + 1 and counts is not None:
                cost -= math.log1p(int(counts.get(word[i:j], 0)))
            rank = (pieces + 1, singles + (j == i + 1), cost)
            if choice is None or rank < choice[:3]:
                choice = rank + (((i, j),) + cuts,)
        best[i] = choice
    return best[0][3]


def read_fixes(path, valid):
    """Word to reading (a list of syllables, each of which `valid` accepts) of a list of fixes: a
    word, a tab, its reading; # starts a comment."""
    fixes = {}
    for number, line in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        word, _, reading = line.partition("\t")
        syllables = reading.split()
        if len(syllables) != len(word) or not all(valid(s) for s in syllables):
            raise ValueError(f"{path}:{number}: a word and one syllable per character expected")
        fixes[word] = syllables
    return fixes


def read_words(jieba_dict=JIEBA_DICT, keep=None):
    """(word, count, tag) of the Mandarin word list, in its order."""
    words = []
    with open(jieba_dict, encoding="utf-8") as lines:
        for line in lines:
            fields = line.split()
            if len(fields) != 3 or (keep is not None and fields[0] not in keep):
                continue
            words.append((fields[0], fields[1], fields[2]))
    return words


def segmenter_tag(tag):
    for length in range(len(tag), 0, -1):
        if tag[:length] in SEGMENTER_TAGS:
            return tag[:length]
    return CHARACTER_TAG


def add_punctuation(entries, seen):
    for mark in PUNCTUATION:
        if mark not in seen:
            seen.add(mark)
            entries.append((mark, "1", PUNCTUATION_TAG, None))


def write_table(path, entries):
    with open(path, "w", encoding="utf-8") as out:
        out.write("# word\tcount\treading\tpart of speech\n")
        for word, count, tag, reading in entries:
            text = f"{tag[0]};{reading}" if reading else "NULL"
            out.write(f"{word}\t{count}\t{text}\t{tag}=1\n")


def write_pos_model(path, tags):
    """A tagging model without preferences: every word has one tag in the dictionary, so the
    transitions are flat; a word outside the dictionary is tagged n."""
    lines = [str(len(tags))] + [f"{tag}\t{i}" for i, tag in enumerate(tags)]
    lines.append(str(len(tags) * len(tags)))
    lines += [f"{i}\t{j}\t0" for i in range(len(tags)) for j in range(len(tags))]
    lines.append(str(len(tags)))
    lines += [f"{i}\t0" for i in range(len(tags))]
    lines += ["1", f"{CHARACTER_TAG}\t0", "0", "0"]
    pathlib.Path(path).write_text("\n".join(lines) + "\n", encoding="utf-8")


SEGMENTER_CONFIG = """\
# The {language} segmenter: longest dictionary match, digit and letter runs, tags.
// Paths are relative to this file's directory through $data_dir.
ENABLE_DFA_RECOGNIZER = true
DFA_RULE_FILE = $data_dir/rules.dfa
POS_HMM_FILE = $data_dir/pos.hmm
"""


def write_segmenter(target, source, entries, tags, tools_dir, language):
    """A readable segmenter source in `source` (words.table, pos.hmm, rules.txt, configuration),
    then the segmenter directory `target` through ws_dir.py's builders; returns `target`."""
    source = pathlib.Path(source)
    source.mkdir(parents=True, exist_ok=True)
    write_table(source / "words.table", entries)
    write_pos_model(source / "pos.hmm", tags)
    (source / ws_dir.CONFIG_NAME).write_text(SEGMENTER_CONFIG.format(language=language),
                                             encoding="utf-8")
    shutil.copyfile(SEGMENTER_RULES, source / "rules.txt")
    tools = pathlib.Path(tools_dir) if tools_dir else ws_dir.default_tools_dir()
    return ws_dir.write_ws_directory(target, source, tools)


def directory_bytes(*directories):
    return sum(p.stat().st_size for d in directories for p in pathlib.Path(d).iterdir())


# --- simplified characters -------------------------------------------------------------------

HANZI_TABLES = HERE / "hanzi_tables.txt"


def simplify_map(path=HANZI_TABLES):
    """The project's map of traditional and variant characters to simplified ones, the map with
    which the analysers that read simplified text simplify it."""
    return {chr(key): chr(value)
            for key, value in gen_hanzi_tables.read_source(pathlib.Path(path))["simplify"]}


def simplified(word, table):
    return "".join(table.get(ch, ch) for ch in word)


# --- word lists ------------------------------------------------------------------------------

class Refusal(Exception):
    """A file that a builder cannot use, said in one line that names it and why."""


BOM = b"\xef\xbb\xbf"


def _marks_at(data, at=0):
    start = at
    while data.startswith(BOM, at):
        at += len(BOM)
    return at - start


def _utf16_order(data):
    """"little-endian" or "big-endian" where the NUL bytes near the start fall on one side of each
    byte pair only, as in UTF-16 text of mostly ASCII characters; else ""."""
    head = data[:256]
    even = sum(1 for i in range(0, len(head), 2) if head[i] == 0)
    odd = sum(1 for i in range(1, len(head), 2) if head[i] == 0)
    if odd >= 2 and even == 0:
        return "little-endian"
    if even >= 2 and odd == 0:
        return "big-endian"
    return ""


def text_lines(data):
    """The lines of a text file as editors and downloads leave it, as the engine reads the files
    people edit: byte-order marks at the start of any line are skipped, lines end with LF, CR or
    CRLF in any mix, the last one too or not, and blank lines (empty, or blanks and tabs) are
    passed over. (number, line bytes) of each other line, numbered over every line. Bytes that
    are no text raise Refusal's reason, after "has bad content at line N: " (UTF-16, a NUL byte, a
    byte-order mark inside a line)."""
    unmarked = data[_marks_at(data):]
    nul = data.find(b"\0")
    if unmarked[:2] in (b"\xff\xfe", b"\xfe\xff"):
        order = "little-endian" if unmarked[:1] == b"\xff" else "big-endian"
        raise Refusal(f"has bad content at line 1: UTF-16 text ({order}, by its byte-order mark), "
                      "not UTF-8")
    if nul >= 0 and _utf16_order(unmarked):
        raise Refusal(f"has bad content at line 1: a NUL byte: the file looks like UTF-16 text "
                      f"({_utf16_order(unmarked)}) without a byte-order mark, not UTF-8")
    lines = []
    number = 0
    at = 0
    while at < len(data):
        number += 1
        begin = at + _marks_at(data, at)
        end = begin
        while end < len(data) and data[end] not in b"\r\n":
            end += 1
        line = data[begin:end]
        inner = line.find(BOM)
        if inner >= 0:
            raise Refusal(f"has bad content at line {number}: a byte-order mark inside the line, "
                          f"after its first {inner} byte{'' if inner == 1 else 's'}")
        if b"\0" in line:
            raise Refusal(f"has bad content at line {number}: a NUL byte, which no text holds")
        at = end + (2 if data[end:end + 2] == b"\r\n" else 1)
        if line.strip(b" \t"):
            lines.append((number, line))
    return lines


def _file_bytes(path, what):
    """The bytes of the regular file at `path`, or Refusal naming it as `what`."""
    name = f"{what} {path}"
    try:
        with open(path, "rb") as file:
            if not os.path.isfile(path):
                raise Refusal(f"{name} is not a regular file")
            return file.read()
    except IsADirectoryError:
        raise Refusal(f"{name} is a directory, not a file") from None
    except FileNotFoundError:
        raise Refusal(f"{name} is a dangling link" if os.path.islink(path)
                      else f"{name} is missing") from None
    except OSError as error:
        if error.errno == 40:  # ELOOP
            raise Refusal(f"{name} is a link loop") from None
        raise Refusal(f"{name} cannot be read: {error.strerror}") from None


def read_word_list(path):
    """The words of a list given with --words, word to the number of its first line, in the
    list's order: one word a line, the line's leading and trailing blanks and tabs left out; a
    line whose first character (after them) is "#" is a comment. Lines are read as editors leave
    them (text_lines). A list that is missing, no file, not UTF-8, holds a line of several fields
    (a word, a blank and more, as a line of jieba's dict.txt) or no word at all raises Refusal."""
    path = pathlib.Path(path)
    data = _file_bytes(path, "word list")
    name = f"word list {path}"
    try:
        lines = text_lines(data)
    except Refusal as refusal:
        raise Refusal(f"{name} {refusal}") from None
    words = {}
    for number, raw in lines:
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError as error:
            raise Refusal(f"{name} has bad content at line {number}: not UTF-8 (the byte "
                          f"0x{raw[error.start]:02X} after its first {error.start} bytes; GBK "
                          "or another encoding?): save it as UTF-8") from None
        word = line.strip(" \t")
        if word.startswith("#"):
            continue
        if len(word.split()) > 1:
            fields = word.split()
            form = (" (a line of jieba's dict.txt: word, count, tag)"
                    if len(fields) in (2, 3) and fields[1].isdigit() else "")
            raise Refusal(f"{name} has a line of several words at line {number}: \"{word}\""
                          f"{form}; a list holds one word a line, without blanks")
        words.setdefault(word, number)
    if not words:
        raise Refusal(f"{name} is empty" if not data else
                      f"{name} holds no word (only blank lines and # comments)")
    return words


# --- the words a build leaves out ------------------------------------------------------------

LEFT_OUT_NAME = "left_out.txt"
# How many words the line on standard error names.
NAMED_LEFT_OUT = 5


def list_order(words):
    """The words to keep in the order in which their report names them: a list's own order (a
    dict of word to line, as read_word_list gives it, or a list), else sorted."""
    if words is None:
        return []
    if isinstance(words, (dict, list, tuple)):
        return list(dict.fromkeys(words))
    return sorted(words)


def report_left_out(program, out_dir, left_out, lines=None):
    """Writes every left-out word with why into out_dir/left_out.txt (a word, a tab and the
    reason, a line each; empty when nothing was left out) and, when there are any, names the
    first ones and counts the others in one line on standard error. `left_out`: (word, reason) in
    the order of the list; `lines`: word to its line in the list, when one was given."""
    out_dir = pathlib.Path(out_dir)
    with open(out_dir / LEFT_OUT_NAME, "w", encoding="utf-8") as out:
        for word, reason in left_out:
            out.write(f"{word}\t{reason}\n")
    if not left_out:
        return

    def named(word, reason):
        where = f"line {lines[word]} " if lines and word in lines else ""
        return f"{where}\"{word}\" {reason}"

    shown = "; ".join(named(word, why) for word, why in left_out[:NAMED_LEFT_OUT])
    more = len(left_out) - NAMED_LEFT_OUT
    rest = f"; and {more} more" if more > 0 else ""
    count = len(left_out)
    print(f"{program}: {count} word{'' if count == 1 else 's'} left out (all of them in "
          f"{final_path(out_dir / LEFT_OUT_NAME)}): {shown}{rest}", file=sys.stderr, flush=True)


def why_not_han(word):
    """Why a word is no Han word the builders can read, or None when it is one."""
    beyond = [ch for ch in word if ord(ch) > 0xFFFF]
    if beyond:
        return (f"holds \"{beyond[0]}\", a character beyond U+FFFF, which no word of the "
                "segmenter holds")
    # The runs of other characters, as the word writes them ("c++", "AT&T", "卡拉OK": "OK").
    runs = []
    for ch in word:
        if is_han(ch):
            runs.append("")
        elif runs and runs[-1]:
            runs[-1] += ch
        else:
            runs.append(ch)
    other = [run for run in dict.fromkeys(runs) if run]
    if not other:
        return None
    shown = ", ".join(f"\"{run}\"" for run in other)
    return f"holds {shown}, not Han: the builder reads words of Han characters only"


# --- progress --------------------------------------------------------------------------------

class Progress:
    """A line per stage of a long build on standard error, with its counts and the seconds since
    the build began, when standard error is a terminal; nothing otherwise (a log, a pipe, a
    test). The segmenter's dictionary builder (ws_dict) counts its words the same way."""

    def __init__(self, program, stream=None):
        self.stream = stream if stream is not None else sys.stderr
        self.program = program
        self.started = time.monotonic()
        try:
            self.on = self.stream.isatty()
        except (AttributeError, ValueError):
            self.on = False

    def stage(self, text):
        if self.on:
            seconds = time.monotonic() - self.started
            print(f"{self.program}: [{seconds:5.1f} s] {text}", file=self.stream, flush=True)


# --- folders built aside ---------------------------------------------------------------------

# Each folder being built aside, to the place it takes once complete.
_BUILDING = {}


def final_path(path):
    """Where `path`, inside a folder being built aside, stands once that folder is in place."""
    path = pathlib.Path(os.path.abspath(path))
    for new, target in _BUILDING.items():
        try:
            return target / path.relative_to(new)
        except ValueError:
            continue
    return path


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def _aside(target, kind, pid=None):
    return target.parent / f".{target.name}.{kind}-{os.getpid() if pid is None else pid}"


def _remove_stale(target):
    """Removes what builds of `target` that were killed left beside it; a folder that took its
    place is taken back when `target` itself is gone."""
    prefix = f".{target.name}."
    for path in target.parent.glob(prefix + "*"):
        kind, _, pid = path.name[len(prefix):].rpartition("-")
        if kind not in ("new", "old") or not pid.isdigit() or _alive(int(pid)):
            continue
        if kind == "old" and not os.path.lexists(target):
            os.rename(path, target)
        else:
            shutil.rmtree(path, ignore_errors=True)


def _exchange(first, second):
    """Swaps two paths in one step where the system can (Linux's renameat2), else False."""
    try:
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        renameat2 = libc.renameat2
    except (OSError, AttributeError):
        return False
    at_fdcwd, rename_exchange = -100, 2
    return renameat2(at_fdcwd, os.fsencode(first), at_fdcwd, os.fsencode(second),
                     rename_exchange) == 0


def _carry_over(old, new):
    """Moves into `new` what `old` holds that `new` lacks: files the build does not write (a word
    table kept beside the build, a folder of one's own) are never lost with the old build."""
    for name in os.listdir(old):
        kind = name.rpartition("-")[0].rpartition(".")[2]
        if name.startswith(".") and kind in ("new", "old"):
            continue  # what a build of a folder inside left
        if not os.path.lexists(os.path.join(new, name)):
            os.rename(os.path.join(old, name), os.path.join(new, name))


def replace_folder(new, target):
    """Puts the folder `new` in the place of `target`, with what `target` held that `new` lacks,
    and removes the rest of `target`. Readers of `target` see the old folder or the new one,
    whole (an exchange in one step where the system allows it; else two renames, whose gap a
    later build repairs)."""
    if not os.path.lexists(target):
        os.rename(new, target)
        return
    if _exchange(new, target):
        _carry_over(new, target)
        shutil.rmtree(new)
        return
    _carry_over(target, new)
    old = _aside(target, "old")
    os.rename(target, old)
    os.rename(new, target)
    shutil.rmtree(old)


@contextlib.contextmanager
def built_aside(target):
    """A new empty folder beside `target` for the block to fill. When the block ends without an
    error the folder takes the place of `target` (what that held is removed, but for what the
    new folder lacks, which is moved into it); when it fails or is interrupted the folder is
    removed and `target` stays as it was. So readers never see a half-written folder, and an
    interrupted build leaves the last complete one."""
    target = pathlib.Path(target)
    if target.is_symlink():
        target = target.resolve()
    target = pathlib.Path(os.path.abspath(target))
    target.parent.mkdir(parents=True, exist_ok=True)
    _remove_stale(target)
    new = _aside(target, "new")
    if os.path.lexists(new):
        shutil.rmtree(new)
    new.mkdir()
    _BUILDING[new] = final_path(target)
    try:
        yield new
    except BaseException:
        shutil.rmtree(new, ignore_errors=True)
        raise
    finally:
        del _BUILDING[new]
    replace_folder(new, target)


# --- the cache of a whole build ----------------------------------------------------------------

def build_files():
    """The files of this module's own that every build reads: its code, the segmenter's
    builder and its rules."""
    return [pathlib.Path(__file__), pathlib.Path(ws_dir.__file__), SEGMENTER_RULES,
            pathlib.Path(gen_hanzi_tables.__file__)]


def fingerprint(code, sources):
    """What a built directory depends on: the bytes of this module's build files and the `code`
    files (the builder, its rules and tables) and the sizes and times of the `sources`."""
    digest = hashlib.sha256()
    for path in build_files() + list(code):
        digest.update(pathlib.Path(path).read_bytes())
    for path in sources:
        stat = pathlib.Path(path).stat()
        digest.update(f"{path}:{stat.st_size}:{stat.st_mtime_ns}".encode())
    return digest.hexdigest()


def is_current(out_dir, wanted):
    """Whether `out_dir` holds a whole build stamped `wanted`."""
    out_dir = pathlib.Path(out_dir)
    stamp = out_dir / "stamp"
    return stamp.exists() and stamp.read_text() == wanted and (out_dir / "counts.json").exists()


def ensure_built(out_dir, wanted, build, then=None):
    """Runs `build(folder)` unless `out_dir` already holds a build stamped `wanted`; returns the
    counts. The build is made in a folder beside `out_dir` (`then(folder)`, when given, adds to
    it) and takes its place once complete, so that an interrupted build leaves the last one."""
    out_dir = pathlib.Path(out_dir)
    if is_current(out_dir, wanted):
        return json.loads((out_dir / "counts.json").read_text())
    with built_aside(out_dir) as folder:
        counts = build(folder)
        (folder / "stamp").write_text(wanted)
        if then is not None:
            then(folder)
    return counts


# --- the command line ------------------------------------------------------------------------

def command_line(description, language):
    """The builders' common options; a builder adds its own before parsing."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--out-dir", required=True, type=pathlib.Path,
                        help="the folder to build; it is built beside and takes the place of "
                             "the folder there once complete")
    parser.add_argument("--tools-dir", type=pathlib.Path)
    parser.add_argument("--words", type=pathlib.Path, metavar="LIST",
                        help="keep only the words of this list: UTF-8, one word a line; a line "
                             "that begins with # is a comment; each word of the list that the "
                             "build leaves out is named, with why (all in "
                             f"OUT_DIR/{LEFT_OUT_NAME})")
    parser.add_argument("--cached", action="store_true",
                        help="every word, rebuilt only when the builder or sources change "
                             "(not with --words)")
    parser.add_argument("--resources", type=pathlib.Path,
                        help=f"also write the demo's resource directory with this {language} here")
    parser.add_argument("--if-sources", action="store_true",
                        help="say so and succeed when the sources are not installed")
    return parser


def _inside(path, folder):
    """`path` relative to `folder` when it lies inside it, else None."""
    try:
        return pathlib.Path(os.path.abspath(path)).relative_to(os.path.abspath(folder))
    except ValueError:
        return None


def run(args, program, build, wanted, write_resource_directory):
    """Builds as `args` ask (`build(folder, keep)` with the kept words, or the cached whole build
    stamped `wanted()`), writes the resource directory when asked and prints the counts; the exit
    status. Every folder is built beside its place and renamed into it when complete; a resource
    directory inside the output folder is written into the new build before it takes its place."""
    if args.cached and args.words:
        print(f"{program}: --words and --cached cannot be given together: --cached keeps the "
              "build of every word of the sources", file=sys.stderr)
        return 2
    try:
        keep = read_word_list(args.words) if args.words else None
    except Refusal as refusal:
        print(f"{program}: {refusal}", file=sys.stderr)
        return 1
    inside = _inside(args.resources, args.out_dir) if args.resources else None

    def resources_into(folder):
        if inside is not None:
            write_resource_directory(folder / inside, folder, args.tools_dir)

    try:
        rebuilt = True
        if args.cached:
            stamp = wanted()
            rebuilt = not is_current(args.out_dir, stamp)
            counts = ensure_built(args.out_dir, stamp, lambda folder: build(folder, None),
                                  resources_into)
        else:
            with built_aside(args.out_dir) as folder:
                counts = build(folder, keep)
                resources_into(folder)
        if args.resources and (inside is None or not rebuilt):
            write_resource_directory(args.resources, args.out_dir, args.tools_dir)
    except FileNotFoundError as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 0 if args.if_sources else 1
    except KeyboardInterrupt:
        print(f"\n{program}: interrupted; {args.out_dir} is as it was before", file=sys.stderr)
        return 130
    print(json.dumps(counts))
    return 0
