#!/usr/bin/env python3
"""Writes the rule sources of tn/ from their writers in tn/writers/.

Each writer is a module of tn/writers/ with a FILE (the source it writes) and a text() function;
it builds its source from readable tables and branches (tn/writers/__init__.py says how branches
become rules). The modules without a FILE hold what several writers share. The sources are kept
beside the writers, and a test checks that each is what its writer writes:
    tn_sources.py            rewrites every source
    tn_sources.py --check    exits 1, naming each source that differs from its writer's
"""

import argparse
import importlib
import pathlib
import pkgutil
import sys

HERE = pathlib.Path(__file__).resolve().parent
SOURCES = HERE / "tn"


def writers():
    """The modules of tn/writers/ that write a source, by name."""
    sys.path.insert(0, str(SOURCES))
    found = {}
    for info in pkgutil.iter_modules([str(SOURCES / "writers")]):
        module = importlib.import_module(f"writers.{info.name}")
        if hasattr(module, "FILE"):
            found[info.name] = module
    return dict(sorted(found.items()))


def classes_cutting_characters(pattern):
    """The characters outside ASCII that stand in a bracket class of `pattern` where the class
    takes part in a match (outside lookarounds). Patterns match bytes: such a class holds each
    byte of the character, so it matches part of one, and the normaliser never takes a match that
    cuts a character; write an alternation instead ("(?:月|火)")."""
    found = []
    groups = []  # whether each open group is a lookaround
    i = 0
    while i < len(pattern):
        c = pattern[i]
        if c == "\\":
            i += 2
            continue
        if c == "(":
            groups.append(pattern.startswith(("(?=", "(?!", "(?<=", "(?<!"), i))
        elif c == ")" and groups:
            groups.pop()
        elif c == "[":
            j = i + 1
            if pattern.startswith("^", j):
                j += 1
            if pattern.startswith("]", j):
                j += 1
            while j < len(pattern) and pattern[j] != "]":
                if pattern.startswith("[:", j) and ":]" in pattern[j:]:
                    j = pattern.index(":]", j) + 2
                    continue
                if pattern[j] == "\\":
                    j += 2
                    continue
                if ord(pattern[j]) > 0x7F and not any(groups):
                    found.append(pattern[j])
                j += 1
            i = j + 1
            continue
        i += 1
    return found


def checked(name, text):
    """`text`, or a ValueError naming the first rule whose class would cut a character."""
    for number, line in enumerate(text.split("\n"), 1):
        if "|||" not in line or line.startswith((";", "#")) or " = " not in line:
            continue
        pattern = line.partition(" = ")[2].partition("|||")[0]
        cutting = classes_cutting_characters(pattern)
        if cutting:
            raise ValueError(f"{name} line {number}: a bracket class holds {''.join(cutting)!r}, "
                             "whose bytes it would match one by one; write an alternation")
    return text


def written():
    """(path, text) of every source."""
    for module in writers().values():
        yield SOURCES / module.FILE, checked(module.FILE, module.text())


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args(argv)
    stale = []
    for path, text in written():
        if path.exists() and path.read_text(encoding="utf-8") == text:
            continue
        if args.check:
            stale.append(path.name)
        else:
            path.write_text(text, encoding="utf-8")
    for name in stale:
        print(f"{name} differs from what its writer writes", file=sys.stderr)
    return 1 if stale else 0


if __name__ == "__main__":
    sys.exit(main())
