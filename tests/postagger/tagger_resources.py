#!/usr/bin/env python3
"""Writes resource directories whose Russian record carries part-of-speech tagger lines.

    tagger_resources.py --out-dir DIR

DIR/with_tagger: a small hand-written model (determiner, noun, verb);
DIR/empty_tagger: an empty "LaposModelData" section, which does not load.
"""

import argparse
import os
import pathlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "language_data"))
import resource_dir  # noqa: E402

RUSSIAN = 19

MODEL_LINES = [
    "DT\tW0_the\t2.5",
    "NN\tW0_dog\t2",
    "VB\tW0_dog\t0.5",
    "VB\tW0_barks\t1.5",
    "NN\tW0_barks\t1",
    "DT\t->\tNN\t1",
    "NN\t->\tVB\t1",
    "VB\t->\tNN\t-1",
]


def write(directory, lines):
    record = resource_dir.language_record(RUSSIAN)
    record["sections"] = {"LaposModelData": lines}
    resource_dir.write_resource_directory(directory, records=[record])


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    args = parser.parse_args(argv)
    write(args.out_dir / "with_tagger", MODEL_LINES)
    write(args.out_dir / "empty_tagger", [])
    return 0


if __name__ == "__main__":
    sys.exit(main())
