#!/usr/bin/env python3
"""Writes the resource directory of the general pass's tests: the demo's languages, and American
English with a rule that tidies runs of sentence marks (the punctuation that the pronunciation
listings keep) and a comma-insertion model that knows the word "so".

    general_resources.py --out-dir DIR
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import make_demo_resources  # noqa: E402

ENGLISH_RULES = """[Tn]
DebugLevel = 0

[general]
general1 = ([,.!?]{2,})|||ClearupEndEnPunct($1)
general2 = ([0-9]+)|||number
"""


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--tools-dir", type=pathlib.Path,
                        help="the segmenter's builders (default: those of build/)")
    args = parser.parse_args(argv)
    make_demo_resources.write_resources(args.out_dir, tools_dir=args.tools_dir,
                                        extra_records=[{
        "type_id": 1,
        "TnRules": ENGLISH_RULES,
        "CommaTrie": {"keys": {"so": 1}, "width": 1},
    }])
    return 0


if __name__ == "__main__":
    sys.exit(main())
