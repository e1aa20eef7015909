"""What the builders of Chinese resources from public word lists share
(tools/make_mandarin_resources.py, tools/make_cantonese_resources.py): the segmenter's tags and
punctuation words, the Mandarin word list and its tags, the cover of a word by the longest known
entries, the readable segmenter source and its directory, and the cache of a whole build.
"""

import argparse
import hashlib
import json
import math
import pathlib
import shutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "tests" / "fixtures"
sys.path.insert(0, str(FIXTURES))
import ws_dir  # noqa: E402

JIEBA_DICT = pathlib.Path("/usr/lib/python3/dist-packages/jieba/dict.txt")
# The segmenter's recognisers of digit and letter runs.
SEGMENTER_RULES = HERE / "mandarin" / "segmenter.rules"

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


def fingerprint(code, sources):
    """What a built directory depends on: the bytes of the `code` files (the builder, this module,
    rules) and the sizes and times of the `sources`."""
    digest = hashlib.sha256()
    for path in [pathlib.Path(__file__)] + list(code):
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


def ensure_built(out_dir, wanted, build):
    """Runs `build(out_dir)` unless `out_dir` already holds a build stamped `wanted`; returns the
    counts."""
    out_dir = pathlib.Path(out_dir)
    stamp = out_dir / "stamp"
    if is_current(out_dir, wanted):
        return json.loads((out_dir / "counts.json").read_text())
    if out_dir.exists():
        shutil.rmtree(out_dir)
    counts = build(out_dir)
    stamp.write_text(wanted)
    return counts


def command_line(description, language):
    """The builders' common options; a builder adds its own before parsing."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--tools-dir", type=pathlib.Path)
    parser.add_argument("--words", type=pathlib.Path, help="keep only the words of this list")
    parser.add_argument("--cached", action="store_true",
                        help="every word, rebuilt only when the builder or sources change")
    parser.add_argument("--resources", type=pathlib.Path,
                        help=f"also write the demo's resource directory with this {language} here")
    parser.add_argument("--if-sources", action="store_true",
                        help="say so and succeed when the sources are not installed")
    return parser


def run(args, program, build, ensure_built, write_resource_directory):
    """Builds as `args` ask (`build(keep)` with the kept words, or the cached whole build), writes
    the resource directory when asked and prints the counts; the exit status."""
    keep = None
    if args.words:
        keep = {line.strip() for line in args.words.read_text(encoding="utf-8").splitlines()
                if line.strip() and not line.startswith("#")}
    try:
        counts = ensure_built(args.out_dir, args.tools_dir) if args.cached else build(keep)
    except FileNotFoundError as error:
        print(f"{program}: {error}", file=sys.stderr)
        return 0 if args.if_sources else 1
    if args.resources:
        write_resource_directory(args.resources, args.out_dir, args.tools_dir)
    print(json.dumps(counts))
    return 0
