#!/usr/bin/env python3
"""Writes the C++ tables of the Han character maps from their readable source.

    gen_hanzi_tables.py SOURCE OUTPUT

SOURCE is tools/hanzi_tables.txt: "#" comment lines, blank lines, section lines "[kangxi]",
"[compatibility]" and "[simplify]", and one pair a line, a key character, one blank and its value
character. OUTPUT is a C++ source that defines the pairs of each map, in key order, for
common/hanzi_norm.cpp.

The reader checks what the rewrite relies on and stops with "SOURCE:LINE: what it expected" on
the first line that breaks it: every key and value is one character of three UTF-8 bytes, no key
occurs twice, keys rise, the keys lie where the rewrite looks them up (the Kangxi radicals
U+2F00-U+2FD5, the compatibility ideographs U+F900-U+FAFF, the unified ideographs
U+4E00-U+9FA5), and no value is a key of any map, so that a second application changes nothing
and the maps commute.
"""

import pathlib
import sys

SECTIONS = {
    # section: (C++ name, lowest key, highest key)
    "kangxi": ("kKangxiRadicalPairs", 0x2F00, 0x2FD5),
    "compatibility": ("kCompatibilityIdeographPairs", 0xF900, 0xFAFF),
    "simplify": ("kHanziSimplifyPairs", 0x4E00, 0x9FA5),
}


class SourceError(Exception):
    pass


def three_byte_char(text, what):
    if len(text) != 1 or len(text.encode("utf-8")) != 3:
        raise SourceError(f"{what} must be one character of three UTF-8 bytes, got {text!r}")
    code = ord(text)
    if 0xD800 <= code <= 0xDFFF:
        raise SourceError(f"{what} must not be a surrogate, got U+{code:04X}")
    return code


def read_source(path):
    """The pairs of each section, as lists of (key, value) code points, in source order."""
    maps = {name: [] for name in SECTIONS}
    section = None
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
            key = three_byte_char(parts[0], "a key")
            value = three_byte_char(parts[1], "a value")
            _, low, high = SECTIONS[section]
            if not low <= key <= high:
                raise SourceError(f"key U+{key:04X} lies outside U+{low:04X}-U+{high:04X}")
            pairs = maps[section]
            if pairs and key <= pairs[-1][0]:
                raise SourceError(f"key U+{key:04X} repeats or does not rise")
            pairs.append((key, value))
        except SourceError as error:
            raise SourceError(f"{path}:{number}: {error}") from None
    keys = {key for pairs in maps.values() for key, _ in pairs}
    for name, pairs in maps.items():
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
    for section, (name, _, _) in SECTIONS.items():
        pairs = maps[section]
        out.append(f"const HanziPair {name}[{len(pairs)}] = {{")
        for start in range(0, len(pairs), 4):
            row = " ".join(f"{{0x{k:04X}, 0x{v:04X}}}," for k, v in pairs[start:start + 4])
            out.append(f"    {row}")
        out.append("};")
        out.append(f"const std::size_t {name}Count = {len(pairs)};")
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
