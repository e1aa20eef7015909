#!/usr/bin/env python3
"""Writes the resource directory of the general pass's tests: the demo's languages, and American
English with its rules and one more that tidies runs of sentence marks (the punctuation that the
pronunciation listings keep), and a comma-insertion model that knows the word "so".

    general_resources.py --out-dir DIR
"""

import argparse
import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "tools"))
import make_demo_resources  # noqa: E402

# A rule number no rule of the source takes.
TIDY_RULE = "general100000 = ([,.!?]{2,})|||ClearupEndEnPunct($1)"


def english_rules():
    """American English's rules with the rule that tidies runs of marks at the end of [general]."""
    lines = (ROOT / "language_data" / "tn" / "english.tnrules").read_text(
        encoding="utf-8").split("\n")
    start = lines.index("[general]")
    end = next(i for i in range(start + 1, len(lines))
               if lines[i].startswith("[") or lines[i].startswith("@@"))
    while not lines[end - 1].strip():
        end -= 1
    lines.insert(end, TIDY_RULE)
    return "\n".join(lines)


ENGLISH_RULES = english_rules()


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
