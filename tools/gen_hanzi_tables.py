#!/usr/bin/env python3
"""Writes the C++ tables of the Han character maps from their readable source.

    gen_hanzi_tables.py SOURCE OUTPUT

SOURCE is tools/hanzi_tables.txt: "#" comment lines, blank lines, section lines "[kangxi]",
"[compatibility]", "[simplify]", "[simplify by word]" and "[stand-in]", and one pair a line, a
key character, one blank and its value character. OUTPUT is a C++ source that defines the pairs of
each map that a road rewrites with, in key order, and the ideographs of the stand-ins in the
stand-ins' order, for common/hanzi_norm.cpp; the pairs "[simplify by word]" are for the builders
of word lists (tools/word_lists.py), since no road rewrites their keys.

The reader checks what the rewrite relies on and stops with "SOURCE:LINE: what it expected" on
the first line that breaks it: every key and value is one character (not a surrogate), no key
occurs twice, keys rise (but those of the stand-ins, as a stand-in keeps its place once given and
a later ideograph comes last), the keys lie where the rewrite looks them up (the Kangxi radicals
U+2F00-U+2FD5, the compatibility ideographs U+F900-U+FAFF and their supplement U+2F800-U+2FA1F,
the unified ideographs U+4E00-U+9FA5, the ideographs of the stand-ins U+20000-U+2F7FF and
U+30000-U+323AF), the stand-ins follow one another from U+E000, no value of the radical and
compatibility maps is a key of either, and no value of the simplify maps is a key of any map. So
each character is rewritten in one step, to its unified ideograph and then, where a road
simplifies, to that ideograph's simplified form, and a second rewrite changes nothing; and a word's
characters are simplified by word in one step too.
"""

import pathlib
import sys

SECTIONS = {
    # section: (C++ name, ranges of keys)
    "kangxi": ("kKangxiRadicalPairs", ((0x2F00, 0x2FD5),)),
    "compatibility": ("kCompatibilityIdeographPairs", ((0xF900, 0xFAFF), (0x2F800, 0x2FA1F))),
    "simplify": ("kHanziSimplifyPairs", ((0x4E00, 0x9FA5),)),
    "simplify by word": (None, ((0x4E00, 0x9FA5),)),
    "stand-in": ("kHanziStandInPairs", ((0x20000, 0x2F7FF), (0x30000, 0x323AF))),
}
# The stand-ins are the characters of the Private Use Area from its start, in the source's order,
# so that a stand-in finds its ideograph by its place (kHanziStandInIdeographs).
STAND_IN_FIRST = 0xE000
STAND_IN_LAST = 0xF8FF
# The maps that give a character its unified ideograph, before any simplification.
UNIFYING = ("kangxi", "compatibility")


class SourceError(Exception):
    pass


def one_char(text, what):
    if len(text) != 1:
        raise SourceError(f"{what} must be one character, got {text!r}")
    code = ord(text)
    if 0xD800 <= code <= 0xDFFF:
        raise SourceError(f"{what} must not be a surrogate, got U+{code:04X}")
    return code


def span_text(ranges):
    return " or ".join(f"U+{low:04X}-U+{high:04X}" for low, high in ranges)


def read_source(path):
    """The pairs of each section, as lists of (key, value) code points, in source order."""
    maps = {name: [] for name in SECTIONS}
    section = None
    stand_in_keys = set()
    lines = path.read_text(encoding="utf-8").split("\n")
    for number, line in enumerate(lines, start=1):
        try:
            if line == "" or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
                if section not in SECTIONS:
                    raise SourceError(f"unknown section [{section}]")
                continue
            if section is None:
                raise SourceError("a pair before the first section")
            parts = line.split(" ")
            if len(parts) != 2:
                raise SourceError(f"expected 'KEY VALUE', got {line!r}")
            key = one_char(parts[0], "a key")
            value = one_char(parts[1], "a value")
            _, ranges = SECTIONS[section]
            if not any(low <= key <= high for low, high in ranges):
                raise SourceError(f"key U+{key:04X} lies outside {span_text(ranges)}")
            pairs = maps[section]
            if section == "stand-in":
                # A stand-in keeps its place once given (resources built before hold it), so a
                # later ideograph may come after higher keys; the table is sorted when written.
                if key in stand_in_keys:
                    raise SourceError(f"key U+{key:04X} repeats")
                stand_in_keys.add(key)
            elif pairs and key <= pairs[-1][0]:
                raise SourceError(f"key U+{key:04X} repeats or does not rise")
            pairs.append((key, value))
        except SourceError as error:
            raise SourceError(f"{path}:{number}: {error}") from None
    for i, (key, value) in enumerate(maps["stand-in"]):
        if value != STAND_IN_FIRST + i or value > STAND_IN_LAST:
            raise SourceError(f"{path}: [stand-in] value of U+{key:04X} is U+{value:04X}, not "
                              f"U+{STAND_IN_FIRST + i:04X}: the stand-ins follow one another "
                              "from U+E000 within the Private Use Area")
    # A character is simplified wherever it stands or by word, not both.
    everywhere = {key for key, _ in maps["simplify"]}
    for key, _ in maps["simplify by word"]:
        if key in everywhere:
            raise SourceError(f"{path}: [simplify by word] key U+{key:04X} is a key of [simplify] "
                              "too")
    unifying_keys = {key for name in UNIFYING for key, _ in maps[name]}
    all_keys = {key for pairs in maps.values() for key, _ in pairs}
    for name, pairs in maps.items():
        keys = unifying_keys if name in UNIFYING else all_keys
        for key, value in pairs:
            if value in keys:
                raise SourceError(
                    f"{path}: [{name}] value U+{value:04X} of U+{key:04X} is itself a key")
        if not pairs:
            raise SourceError(f"{path}: section [{name}] is missing or empty")
    return maps


def cpp_source(maps, source_name):
    out = [
        f"// Generated from {source_name} by tools/gen_hanzi_tables.py; edit the source instead.",
        '#include "common/hanzi_tables.h"',
        "",
    ]
    for section, (name, _) in SECTIONS.items():
        if name is None:
            continue
        pairs = sorted(maps[section])
        out.append(f"const HanziPair {name}[{len(pairs)}] = {{")
        for start in range(0, len(pairs), 4):
            row = " ".join(f"{{0x{k:04X}, 0x{v:04X}}}," for k, v in pairs[start:start + 4])
            out.append(f"    {row}")
        out.append("};")
        out.append(f"const std::size_t {name}Count = {len(pairs)};")
        out.append("")
    # The ideograph of each stand-in, by the stand-in's place from U+E000.
    ideographs = [key for key, _ in maps["stand-in"]]
    out.append(f"const char32_t kHanziStandInIdeographs[{len(ideographs)}] = {{")
    for start in range(0, len(ideographs), 8):
        out.append("    " + " ".join(f"0x{key:04X}," for key in ideographs[start:start + 8]))
    out.append("};")
    out.append("")
    return "\n".join(out)


def main(argv):
    if len(argv) != 3:
        print("usage: gen_hanzi_tables.py SOURCE OUTPUT", file=sys.stderr)
        return 2
    source, output = pathlib.Path(argv[1]), pathlib.Path(argv[2])
    try:
        maps = read_source(source)
    except (OSError, UnicodeDecodeError, SourceError) as error:
        print(f"gen_hanzi_tables: {error}", file=sys.stderr)
        return 1
    text = cpp_source(maps, source.name)
    output.parent.mkdir(parents=True, exist_ok=True)
    # Rewrite only on change, so that an unchanged table does not rebuild the library.
    if not output.exists() or output.read_text(encoding="utf-8") != text:
        output.write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
