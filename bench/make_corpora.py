#!/usr/bin/env python3
"""Writes the real-text corpora of the language benchmarks from Debian's fortune data packages:
"mandarin.txt" from all of fortunes-zh's files (Chinese prose with the Latin words it holds, and
classical verse), "mandarin-prose.txt" from its prose file alone (richer in Latin words) and
"english.txt" from fortunes (English prose). One paragraph a line; the lines of a paragraph are joined, the
terminal colour codes of fortunes-zh dropped. Each file is an even sample of its sources' paragraphs
under `--max-bytes`. "mandarin-files.txt" and "english-files.txt" are the same sources whole and as
Debian ships them (their line breaks, "%" lines and colour codes kept), the text a user who feeds
the files themselves gives.

With `--new-text` the same files hold text that the others never hold, for measuring on text not
seen while tuning: "english.txt" from the other prose files of fortunes and fortunes-min (computers,
debian, food, linux, news, sports, ...), "mandarin-prose.txt" from the paragraphs of fortunes-zh's
prose file that fall between those of its ordinary sample ("mandarin.txt" stays as it is).

The texts are made on the machine that runs the benchmarks and never kept in the repository.

    make_corpora.py --out-dir DIR [--max-bytes N] [--fortunes-dir DIR] [--new-text]
"""

import argparse
import pathlib
import re
import sys

FORTUNES = pathlib.Path("/usr/share/games/fortunes")
# fortunes-zh's files: its prose, then its two files of classical verse.
MANDARIN_FILES = ["chinese", "tang300", "song100"]
MANDARIN_PROSE_FILES = ["chinese"]
# fortunes' and fortunes-min's prose; the art and verse files are left out.
ENGLISH_FILES = ["fortunes", "literature", "people", "wisdom", "work", "science", "politics",
                 "humorists", "education", "men-women", "law", "medicine", "platitudes"]

# For --new-text: fortunes' other prose files (the art, verse and offensive ones left out).
NEW_ENGLISH_FILES = ["computers", "cookie", "debian", "definitions", "drugs", "food", "goedel",
                     "kids", "linux", "love", "magic", "miscellaneous", "news", "pets", "riddles",
                     "sports", "startrek", "zippy"]

COLOUR = re.compile(r"\x1b\[[0-9;]*m")
SPACES = re.compile(r"\s+")


def is_wide(character):
    return ord(character) >= 0x2E80


def join_lines(lines, wide):
    """The lines of one paragraph as one line: Chinese lines meet without a space."""
    text = ""
    for line in lines:
        line = SPACES.sub(" ", line).strip()
        if not line:
            continue
        if text and not (wide and is_wide(text[-1]) and is_wide(line[0])):
            text += " "
        text += line
    return text


def paragraphs(path, wide):
    """The paragraphs of a fortune file: its entries cut at "%" lines, each cut at blank lines."""
    text = COLOUR.sub("", path.read_text(encoding="utf-8", errors="replace"))
    for entry in re.split(r"^%\s*$", text, flags=re.M):
        for block in re.split(r"\n\s*\n", entry):
            line = join_lines(block.splitlines(), wide)
            if any(c.isalpha() for c in line):
                yield line


def write_corpus(out_path, directory, names, wide, max_bytes, between=False):
    """Writes every n-th paragraph of the named files, n chosen so that the sample spans the whole
    of them and stays under max_bytes (with `between`, the paragraphs half-way between those);
    returns the number of lines."""
    lines = []
    for name in names:
        path = directory / name
        if not path.is_file():
            raise FileNotFoundError(f"{path} is missing: scripts/install-deps installs it")
        lines.extend(paragraphs(path, wide))
    total = sum(len(line.encode("utf-8")) + 1 for line in lines)
    stride = max(1, -(-total // max_bytes))
    if between and stride < 2:
        raise ValueError(f"{out_path.name}: its sources are too small for text between the sample")
    sample, size = [], 0
    for line in lines[stride // 2 if between else 0::stride]:
        size += len(line.encode("utf-8")) + 1
        if size > max_bytes:
            break
        sample.append(line)
    out_path.write_text("".join(line + "\n" for line in sample), encoding="utf-8")
    return len(sample)


def write_files(out_path, directory, names):
    """Writes the named files one after another, as they are."""
    data = b""
    for name in names:
        path = directory / name
        if not path.is_file():
            raise FileNotFoundError(f"{path} is missing: scripts/install-deps installs it")
        data += path.read_bytes()
    out_path.write_bytes(data)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--max-bytes", type=int, default=256 << 10)
    parser.add_argument("--fortunes-dir", type=pathlib.Path, default=FORTUNES)
    parser.add_argument("--new-text", action="store_true",
                        help="text that the ordinary corpora do not hold")
    args = parser.parse_args(argv)
    args.out_dir.mkdir(parents=True, exist_ok=True)
    new = args.new_text
    try:
        for name, files, wide, between in [
                ("mandarin.txt", MANDARIN_FILES, True, False),
                ("mandarin-prose.txt", MANDARIN_PROSE_FILES, True, new),
                ("english.txt", NEW_ENGLISH_FILES if new else ENGLISH_FILES, False, False)]:
            write_corpus(args.out_dir / name, args.fortunes_dir, files, wide, args.max_bytes,
                         between)
        if not new:
            write_files(args.out_dir / "mandarin-files.txt", args.fortunes_dir, MANDARIN_FILES)
            write_files(args.out_dir / "english-files.txt", args.fortunes_dir, ENGLISH_FILES)
    except (FileNotFoundError, ValueError) as error:
        print(f"make_corpora.py: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
