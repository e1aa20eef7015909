#!/usr/bin/env python3
"""Writes a Festival library directory: kelpie's own "init.scm" and links to Debian's data.

The setup (language_data/festival/init.scm, or another given with --init) defines
select_language for "americanenglish" and "britishenglish" without a voice. Everything else in
Debian's Festival data directory (its Scheme files, the CMU lexicon, the part-of-speech lexicon
and n-grams, the break n-grams) is linked beside it, except Debian's own "init.scm".

Use as a module:
    write_festival_directory(directory, init_source=INIT_SCM)
or as a program:
    festival_dir.py --out-dir DIR [--init FILE] [--extra FILE ...]
"""

import argparse
import os
import pathlib
import shutil
import sys

DEBIAN_DATA = pathlib.Path("/usr/share/festival")
INIT_SCM = pathlib.Path(__file__).resolve().parents[1] / "language_data" / "festival" / "init.scm"


def write_festival_directory(directory, init_source=INIT_SCM, extra_files=()):
    """Makes `directory` (created when missing) a Festival library directory; returns it.
    `extra_files` are copied beside init.scm (small Scheme fixtures that the setup loads)."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    for entry in sorted(DEBIAN_DATA.iterdir()):
        if entry.name == "init.scm":
            continue
        link = directory / entry.name
        if link.is_symlink() or link.exists():
            continue
        os.symlink(entry, link)
    shutil.copyfile(init_source, directory / "init.scm")
    for extra in extra_files:
        shutil.copyfile(extra, directory / pathlib.Path(extra).name)
    return directory


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--init", type=pathlib.Path, default=INIT_SCM)
    parser.add_argument("--extra", action="append", type=pathlib.Path, default=[])
    args = parser.parse_args(argv)
    if not DEBIAN_DATA.is_dir():
        print(f"festival_dir.py: no Festival data in {DEBIAN_DATA}", file=sys.stderr)
        return 1
    write_festival_directory(args.out_dir, args.init, args.extra)
    return 0


if __name__ == "__main__":
    sys.exit(main())
