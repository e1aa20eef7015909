"""What the builders of Chinese resources from public word lists share
(tools/make_mandarin_resources.py, tools/make_cantonese_resources.py): the segmenter's tags and
punctuation words, the Mandarin word list and its tags, the project's maps of traditional to
simplified characters (those simplified text never writes, and those it writes too, simplified by
word), the cover of a word by the longest known entries, work over many words in processes side
by side, the readable segmenter source and its directory (its builders started side by side), the
word tables a user keeps in a build's folder and the record of the dictionaries a
build wrote, the word lists given with --words (read as editors leave them, refused in one line
when they cannot be read), the report of the words a build leaves out, the one-line messages and
progress lines of a long build, folders built aside and renamed into place when complete, and the
cache of a whole build.
"""

import argparse
import concurrent.futures
import contextlib
import functools
import hashlib
import json
import math
import multiprocessing
import os
import pathlib
import re
import shutil
import subprocess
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


# With the zero that dates and numbers write among Han numerals (二〇二四年), which every list
# reads: a word that holds it is read like any other.
_HAN = re.compile("[\u3400-\u9fff\uf900-\ufaff\u3007]*")


def is_han(word):
    """Whether every character is an ideograph the builders read: of the Basic Multilingual Plane,
    〇, or the stand-in of one beyond it (stand_in_map)."""
    if _HAN.fullmatch(word) is not None:
        return True
    stand_ins = _stand_ins()
    return all(_HAN.fullmatch(ch) is not None or ch in stand_ins for ch in word)


def prefixes_of(known):
    """Every beginning of two characters or more of the entries of `known`, for longest_cover."""
    return {word[:end] for word in known for end in range(2, len(word) + 1)}


def longest_cover(word, known, longest=None, counts=None, prefixes=None):
    """The pieces (start, end) of `word`, each an entry of `known` of two characters or more or a
    single character, with the fewest pieces; among those the fewest single characters, then,
    with `counts` (entry to its frequency), the entries that are together the most frequent (the
    largest sum of their log frequencies), then the longest pieces first. `prefixes`
    (prefixes_of(known)), when given, ends the search for the entries at a position where the
    text stops beginning one."""
    n = len(word)
    longest = n if longest is None else longest
    # From each position to the end: pieces, single characters, minus the score, first cut.
    pieces, singles, costs, ends = [0] * (n + 1), [0] * (n + 1), [0.0] * (n + 1), [0] * (n + 1)
    log1p = math.log1p
    for i in range(n - 1, -1, -1):
        last = min(n, i + longest)
        if prefixes is not None:
            reach = i + 1
            while reach < last and word[i:reach + 1] in prefixes:
                reach += 1
            last = reach
        rank = None
        for j in range(last, i + 1, -1):
            piece = word[i:j]
            if piece not in known:
                continue
            cost = costs[j]
            if counts is not None:
                cost -= log1p(int(counts.get(piece, 0)))
            mine = (pieces[j] + 1, singles[j], cost)
            if rank is None or mine < rank:
                rank, end = mine, j
        mine = (pieces[i + 1] + 1, singles[i + 1] + 1, costs[i + 1])
        if rank is None or mine < rank:
            rank, end = mine, i + 1
        pieces[i], singles[i], costs[i] = rank
        ends[i] = end
    cuts = []
    i = 0
    while i < n:
        cuts.append((i, ends[i]))
        i = ends[i]
    return tuple(cuts)


# What the processes of map_side_by_side share: the function and the items, which they inherit
# when they fork, unpickled.
_SHARED = None


def _map_part(start, end):
    function, items = _SHARED
    return [function(item) for item in items[start:end]]


def map_side_by_side(function, items, jobs=None, least=20000):
    """[function(item) for item in items], in up to `jobs` processes side by side (default: one
    for each core) when there are `least` items or more and the system forks processes (the
    processes inherit `function`, which may be a closure, and `items`, and send back their parts
    of the results in order); else in this process. `function` must not change what other calls
    read."""
    global _SHARED
    jobs = (os.cpu_count() or 1) if jobs is None else jobs
    if (jobs <= 1 or len(items) < least
            or "fork" not in multiprocessing.get_all_start_methods()):
        return [function(item) for item in items]
    _SHARED = (function, items)
    try:
        context = multiprocessing.get_context("fork")
        with concurrent.futures.ProcessPoolExecutor(jobs, mp_context=context) as pool:
            step = -(-len(items) // (4 * jobs))
            parts = [pool.submit(_map_part, start, min(start + step, len(items)))
                     for start in range(0, len(items), step)]
            return [result for part in parts for result in part.result()]
    finally:
        _SHARED = None


def read_fixes(path, valid):
    """Word to reading (a list of syllables, each of which `valid` accepts) of a list of fixes: a
    word, a tab, its reading; # starts a comment. A word is keyed with its stand-ins, as the
    builders write it (with_stand_ins). The file is read as editors leave it (text_lines: byte-order
    marks, LF, CR or CRLF); bytes that are no UTF-8 text raise ValueError naming the line."""
    fixes = {}
    try:
        lines = text_lines(pathlib.Path(path).read_bytes())
    except Refusal as refusal:
        raise ValueError(f"{path}: {refusal}") from None
    for number, raw in lines:
        try:
            line = raw.decode("utf-8")
        except UnicodeDecodeError as error:
            raise ValueError(f"{path}:{number}: not UTF-8 (the byte 0x{raw[error.start]:02X} "
                             f"after its first {error.start} bytes)") from None
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        word, _, reading = line.partition("\t")
        syllables = reading.split()
        if len(syllables) != len(word) or not all(valid(s) for s in syllables):
            raise ValueError(f"{path}:{number}: a word and one syllable per character expected")
        fixes[with_stand_ins(word)] = syllables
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


def write_segmenter(target, source, entries, tags, tools_dir, language, counts=None, wait=True):
    """A readable segmenter source in `source` (words.table, pos.hmm, rules.txt, configuration),
    then the segmenter directory `target` through ws_dir.py's builders, whose dictionary also
    holds the words of the tables kept in the build's folder (added_tables): a table's word takes
    the place of the build's entry of that word. With `counts`, "added_words" counts those words
    and "replaced_entries" the entries they replace. Returns `target`; without `wait`, once the
    builders are started, their ws_dir.Building, whose wait() returns `target`."""
    target, source = pathlib.Path(target), pathlib.Path(source)
    tables = added_tables(target.parent, target.name)
    added = table_words(tables)
    if added:
        kept = [entry for entry in entries if entry[0] not in added]
        if counts is not None:
            counts["added_words"] = counts.get("added_words", 0) + len(added)
            counts["replaced_entries"] = (counts.get("replaced_entries", 0) + len(entries)
                                          - len(kept))
        entries = kept
    source.mkdir(parents=True, exist_ok=True)
    write_table(source / "words.table", entries)
    write_pos_model(source / "pos.hmm", tags)
    (source / ws_dir.CONFIG_NAME).write_text(SEGMENTER_CONFIG.format(language=language),
                                             encoding="utf-8")
    shutil.copyfile(SEGMENTER_RULES, source / "rules.txt")
    tools = pathlib.Path(tools_dir) if tools_dir else ws_dir.default_tools_dir()
    building = ws_dir.start_ws_directory(target, source, tools, tables)
    return building.wait() if wait else building


# --- the words a user adds ---------------------------------------------------------------------

# The folder of a build that holds a user's word tables, one folder for each segmenter
# (added_words/ws/*.table): every build of the folder adds them to that segmenter's dictionary.
ADDED_NAME = "added_words"
DICT_NAME = ws_dir.DICT_NAME


def added_tables(out_dir, segmenter):
    """The word tables (*.table, in name order) that the folder `out_dir` (while it is being
    built aside, the folder whose place it takes) keeps for the segmenter `segmenter`."""
    folder = final_path(out_dir) / ADDED_NAME / segmenter
    return sorted(path for path in folder.glob("*.table") if path.is_file())


def table_words(tables):
    """The words of word tables: the first field of each line that is no comment. A table that
    cannot be read gives none here; ws_dict refuses it by name."""
    words = set()
    for path in tables:
        try:
            lines = text_lines(pathlib.Path(path).read_bytes())
        except (OSError, Refusal):
            continue
        for _, line in lines:
            text = line.decode("utf-8", "replace").strip(" \t")
            if not text.startswith("#"):
                words.add(text.split("\t", 1)[0])
    return words


def _digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


WRITTEN_NAME = "written.json"


def _dictionaries(directory, segmenters):
    """(path, final path) of each segmenter dictionary of `directory`."""
    paths = [pathlib.Path(directory) / name / DICT_NAME for name in segmenters]
    return [(path, final_path(path)) for path in paths]


def _written(folder):
    try:
        return json.loads((final_path(folder) / WRITTEN_NAME).read_text(encoding="utf-8"))
    except (OSError, ValueError):
        return {}


def changed_dictionaries(build_folder, directory, segmenters):
    """The segmenter dictionaries of `directory` (the build folder itself, or a resource directory
    written from it) that differ from what the build of `build_folder` wrote there (as its record
    says): a user's words added with ws_dict, which a build that writes them again replaces."""
    written = _written(build_folder)
    changed = []
    for _, path in _dictionaries(directory, segmenters):
        if str(path) in written and path.is_file() and _digest(path) != written[str(path)]:
            changed.append(path)
    return changed


def record_dictionaries(build_folder, directory, segmenters):
    """Keeps in the build folder the digests of the segmenter dictionaries just written into
    `directory` from it, for changed_dictionaries."""
    written = _written(build_folder)
    written.update({str(final): _digest(path) for path, final in
                    _dictionaries(directory, segmenters) if path.is_file()})
    if written:
        (pathlib.Path(build_folder) / WRITTEN_NAME).write_text(json.dumps(written, indent=1),
                                                               encoding="utf-8")


def say_replaced(program, changed, build_folder):
    """One line for each dictionary that a build replaced although a user had changed it."""
    for path in changed:
        added = final_path(build_folder) / ADDED_NAME / path.parent.name
        say(program, f"{path} was changed after it was built (words added with ws_dict?) and is "
                     f"replaced by this build's dictionary, which holds the words of the tables "
                     f"in {added}/ and no others: keep a table there to keep its words")


def directory_bytes(*directories):
    return sum(p.stat().st_size for d in directories for p in pathlib.Path(d).iterdir())


# --- messages ----------------------------------------------------------------------------------

def one_line(text):
    """`text` made one line of UTF-8, as the C++ tools write their messages (common/messages.h,
    OneLine): control characters (C0 but the tab, DEL, C1, U+2028, U+2029) are written \\n, \\r,
    \\xHH or \\uHHHH, and bytes that are not UTF-8 (a file name's, which Python holds as
    surrogates) \\xHH; a tab stays. A message quotes words and file names, which may hold any of
    them: a line on standard error stays one line, and a terminal shows it as written."""
    try:
        data = text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        data = text.encode("utf-8", "surrogatepass")
    out = []
    at = 0
    while at < len(data):
        byte = data[at]
        length = 1 if byte < 0x80 else 2 if 0xC2 <= byte <= 0xDF else 3 if 0xE0 <= byte <= 0xEF \
            else 4 if 0xF0 <= byte <= 0xF4 else 0
        sequence = data[at:at + length] if length else b""
        try:
            whole = len(sequence) == length > 0 and bool(sequence.decode("utf-8"))
        except UnicodeDecodeError:
            whole = False
        if byte == 0x09:
            out.append("\t")
        elif not whole or byte < 0x20 or byte == 0x7F:
            out.append({0x0A: "\\n", 0x0D: "\\r"}.get(byte, f"\\x{byte:02X}"))
            at += 1
            continue
        elif byte == 0xC2 and data[at + 1] <= 0x9F:
            out.append(f"\\u00{data[at + 1]:02X}")
        elif sequence in ("\u2028".encode(), "\u2029".encode()):
            out.append(f"\\u{ord(sequence.decode()):04X}")
        else:
            out.append(sequence.decode("utf-8"))
        at += max(length, 1)
    return "".join(out)


def say(program, text, stream=None):
    """Writes "PROGRAM: TEXT" as one line (one_line) on standard error, or `stream`."""
    print(one_line(f"{program}: {text}"), file=stream if stream is not None else sys.stderr,
          flush=True)


# --- simplified characters -------------------------------------------------------------------

HANZI_TABLES = HERE / "hanzi_tables.txt"


def _map_of(section, path):
    return {chr(key): chr(value)
            for key, value in gen_hanzi_tables.read_source(pathlib.Path(path))[section]}


def simplify_map(path=HANZI_TABLES):
    """The project's map of the traditional and variant characters that simplified text never
    writes to simplified ones, the map with which the analysers that read simplified text simplify
    it."""
    return _map_of("simplify", path)


def by_word_map(path=HANZI_TABLES):
    """The characters that simplified text writes too (著, 乾, 於), to the simplified character
    that traditional text means by them in other words (着, 干, 于): no analyser rewrites them."""
    return _map_of("simplify by word", path)


@functools.lru_cache(maxsize=None)
def stand_in_map(path=HANZI_TABLES):
    """The ideographs beyond U+FFFF that the Chinese word lists write, to the characters that
    stand in for them on the Chinese roads, which hold characters of the Basic Multilingual Plane
    only: a builder writes a word's ideograph as its stand-in (str.translate of with_stand_ins)."""
    return _map_of("stand-in", path)


@functools.lru_cache(maxsize=None)
def _stand_ins():
    return frozenset(stand_in_map().values())


@functools.lru_cache(maxsize=None)
def _stand_in_table():
    return str.maketrans(stand_in_map())


def with_stand_ins(text):
    """`text` with each ideograph that has a stand-in written as its stand-in."""
    return text.translate(_stand_in_table()) if any(ord(ch) > 0xFFFF for ch in text) else text


@functools.lru_cache(maxsize=None)
def _written_table():
    return str.maketrans({stand_in: ideograph for ideograph, stand_in in stand_in_map().items()})


def as_written(text):
    """`text` with each stand-in written as the ideograph it stands in for."""
    return text.translate(_written_table())


def with_stand_in_keys(words):
    """The words to keep of a --words list (None, a dict of word to line, or a collection) with
    their stand-ins, as a builder that writes them reads its lists."""
    if words is None:
        return None
    if isinstance(words, dict):
        kept = {}
        for word, line in words.items():
            kept.setdefault(with_stand_ins(word), line)
        return kept
    if isinstance(words, (list, tuple)):
        return [with_stand_ins(word) for word in words]
    return {with_stand_ins(word) for word in words}


def written_simplified_map(path=HANZI_TABLES):
    """Both maps: how simplified text writes the characters of a traditional word where they stand
    for others (乾淨 as 干净; a word that simplified text writes with 乾, 乾隆, keeps its own form
    beside this one)."""
    return {**simplify_map(path), **by_word_map(path)}


# What is made once from a map of characters for the calls that pass it again and again (a
# build passes the same map for each of a million words): by the map's id, with the map itself,
# so that the id stays its own, and its size, which tells a map changed since.
_FROM_MAP = {}


def _from_map(kind, table, make):
    key = (kind, id(table))
    held = _FROM_MAP.get(key)
    if held is None or held[0] is not table or held[1] != len(table):
        held = _FROM_MAP[key] = (table, len(table), make(table))
    return held[2]


def _translation(table):
    """`table` as str.translate takes it, or None when a key is no single character."""
    if not all(isinstance(key, str) and len(key) == 1 for key in table):
        return None
    return {ord(key): value for key, value in table.items()}


def simplified(word, table):
    return simplifier(table)(word)


def simplifier(table):
    """simplified(word, table) as a function of the word, for a loop over many words."""
    translation = _from_map("translation", table, _translation)
    if translation is None:
        return lambda word: "".join(table.get(ch, ch) for ch in word)
    return lambda word: word.translate(translation)


def _keys_by_value(by_word):
    keys = {}
    for key, value in sorted(by_word.items()):
        keys.setdefault(value, []).append(key)
    return keys


def traditional_twins(word, by_word):
    """The forms in which traditional text, once the analysers have simplified it, writes a word
    of simplified text that holds a value of `by_word` (by_word_map): each such character replaced
    by a key of its (看着 as 看著; 干着急 as 乾著急, and as 乾着急 and 干著急, since 干 and 着 may
    stand for 幹 and 着 of traditional text, which the analysers simplify to them). The word
    itself is not among them."""
    keys = _from_map("keys by value", by_word, _keys_by_value)
    held = [ch for ch in dict.fromkeys(word) if ch in keys]
    if not held:
        return []
    forms = [word]
    for ch in held:
        forms = [form.replace(ch, key) if key != ch else form
                 for form in forms for key in [ch] + keys[ch]]
    return forms[1:]


def lone_readings(readings, by_word):
    """The reading of each key of `by_word` (by_word_map) read on its own, where no word holds it:
    as traditional text means it there, the value's (乾 alone is 干 gan1, "dry": 衣服乾了; 祇 alone
    is 只 zhi3), that is the value's first reading that the key has too. `readings`: character to
    its readings, its own reading alone first. A key that shares no reading with its value is only
    drawn like it (抔 pou2 and 抱 bao4) and keeps its own; so do the words that hold a key, which
    the word lists read (著名 zhu4 ming2, 乾隆 qian2 long2). Key to reading, of the keys that
    take their value's."""
    lone = {}
    for key, value in sorted(by_word.items()):
        own = readings.get(key, ())
        shared = [reading for reading in readings.get(value, ()) if reading in own]
        if shared:
            lone[key] = shared[0]
    return lone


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
    # The words and reasons name the ideographs that stand-ins stand in for as they are written.
    with open(out_dir / LEFT_OUT_NAME, "w", encoding="utf-8") as out:
        for word, reason in left_out:
            out.write(f"{as_written(word)}\t{as_written(reason)}\n")
    if not left_out:
        return

    def named(word, reason):
        where = f"line {lines[word]} " if lines and word in lines else ""
        return f"{where}\"{as_written(word)}\" {as_written(reason)}"

    shown = "; ".join(named(word, why) for word, why in left_out[:NAMED_LEFT_OUT])
    more = len(left_out) - NAMED_LEFT_OUT
    rest = f"; and {more} more" if more > 0 else ""
    count = len(left_out)
    say(program, f"{count} word{'' if count == 1 else 's'} left out (all of them in "
        f"{final_path(out_dir / LEFT_OUT_NAME)}): {shown}{rest}")


def why_not_han(word):
    """Why a word is no Han word the builders can read, or None when it is one."""
    if is_han(word):
        return None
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
            say(self.program, f"[{seconds:5.1f} s] {text}", self.stream)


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


def fingerprint(code, sources, out_dir=None):
    """What a built directory depends on: the bytes of this module's build files and the `code`
    files (the builder, its rules and tables), the sizes and times of the `sources`, and the
    bytes of the word tables that `out_dir` keeps (added_tables)."""
    digest = hashlib.sha256()
    for path in build_files() + list(code):
        digest.update(pathlib.Path(path).read_bytes())
    for path in sources:
        stat = pathlib.Path(path).stat()
        digest.update(f"{path}:{stat.st_size}:{stat.st_mtime_ns}".encode())
    if out_dir is not None:
        added = final_path(out_dir) / ADDED_NAME
        for path in sorted(added.glob("*/*.table")):
            if path.is_file():
                digest.update(f"{path.relative_to(added)}:".encode() + path.read_bytes())
    return digest.hexdigest()


def is_current(out_dir, wanted):
    """Whether `out_dir` holds a whole build stamped `wanted`."""
    out_dir = pathlib.Path(out_dir)
    stamp = out_dir / "stamp"
    return stamp.exists() and stamp.read_text() == wanted and (out_dir / "counts.json").exists()


def ensure_built(out_dir, wanted, build, then=None, program=None, segmenters=()):
    """Runs `build(folder)` unless `out_dir` already holds a build stamped `wanted`; returns the
    counts. The build is made in a folder beside `out_dir` (`then(folder)`, when given, adds to
    it) and takes its place once complete, so that an interrupted build leaves the last one. A
    dictionary of the `segmenters` that a user changed since the last build is named as replaced
    (say_replaced, as `program`)."""
    out_dir = pathlib.Path(out_dir)
    if is_current(out_dir, wanted):
        return json.loads((out_dir / "counts.json").read_text())
    with replacing(program, out_dir, segmenters):
        with built_aside(out_dir) as folder:
            counts = build(folder)
            (folder / "stamp").write_text(wanted)
            if then is not None:
                then(folder)
    return counts


@contextlib.contextmanager
def replacing(program, out_dir, segmenters):
    """Around a build that takes the place of `out_dir`: once it has, the dictionaries of
    `out_dir` that a user had changed since the last build are named (say_replaced), and the new
    ones recorded."""
    changed = changed_dictionaries(out_dir, out_dir, segmenters)
    yield
    record_dictionaries(out_dir, out_dir, segmenters)
    say_replaced(program or "build", changed, out_dir)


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
    parser.add_argument("--jobs", type=int, metavar="N",
                        help="read the words in up to N processes side by side (default: one for "
                             "each core)")
    return parser


def _inside(path, folder):
    """`path` relative to `folder` when it lies inside it, else None."""
    try:
        return pathlib.Path(os.path.abspath(path)).relative_to(os.path.abspath(folder))
    except ValueError:
        return None


def run(args, program, build, wanted, write_resource_directory, segmenters=()):
    """Builds as `args` ask (`build(folder, keep)` with the kept words, or the cached whole build
    stamped `wanted()`), writes the resource directory when asked and prints the counts; the exit
    status. Every folder is built beside its place and renamed into it when complete; a resource
    directory inside the output folder is written into the new build before it takes its place.
    A dictionary of the `segmenters` that a user changed since the last build is named when a
    build replaces it (say_replaced)."""
    if args.cached and args.words:
        say(program, "--words and --cached cannot be given together: --cached keeps the build of "
            "every word of the sources")
        return 2
    try:
        keep = read_word_list(args.words) if args.words else None
    except Refusal as refusal:
        say(program, str(refusal))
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
                                  resources_into, program, segmenters)
        else:
            with replacing(program, args.out_dir, segmenters):
                with built_aside(args.out_dir) as folder:
                    counts = build(folder, keep)
                    resources_into(folder)
        if args.resources and (inside is None or not rebuilt):
            write_resource_directory(args.resources, args.out_dir, args.tools_dir)
    except FileNotFoundError as error:
        say(program, str(error))
        return 0 if args.if_sources else 1
    except Refusal as refusal:
        say(program, f"{refusal}; {args.out_dir} is as it was before")
        return 1
    except subprocess.CalledProcessError as error:
        say(program, f"{pathlib.Path(str(error.cmd[0])).name} failed (it says why above); "
                     f"{args.out_dir} is as it was before")
        return 1
    except OSError as error:
        where = f"{error.filename}: " if error.filename else ""
        say(program, f"{where}{error.strerror or error}; {args.out_dir} is as it was before")
        return 1
    except KeyboardInterrupt:
        print(file=sys.stderr)  # past the ^C that the terminal shows
        say(program, f"interrupted; {args.out_dir} is as it was before")
        return 130
    print(json.dumps(counts))
    return 0
