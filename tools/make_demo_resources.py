#!/usr/bin/env python3
"""Writes the demo's resource directory: a "languagedata_embedded.bin" with one record for each
language that is read letter by letter, each with its text-normalisation rules, and one for
Japanese with its phone set; the tokenizer files, a voice map and the Japanese dictionary folder
"jprsc" (tests/fixtures/japanese.py).

Spanish and Russian get the rule sources of tests/fixtures/tn/ for money, times, ordinals,
numbers and symbols; the other languages read whole numbers in words.

Use as a module:
    write_resources(directory, extra_records=())   # extra langdata records after the languages
or as a program:
    make_demo_resources.py --out-dir DIR
"""

import argparse
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "tests" / "fixtures"
sys.path.insert(0, str(FIXTURES))
import japanese  # noqa: E402
import resource_dir  # noqa: E402

# Language type id, language alias, rules source.
LANGUAGES = [
    (11, "indonesian", "numbers"),
    (12, "malay", "numbers"),
    (13, "filipino", "numbers"),
    (15, "vietnamese", "numbers"),
    (16, "thai", "numbers"),
    (18, "korean", "numbers"),
    (19, "ru", "russian"),
    (20, "es", "spanish"),
    (21, "it", "numbers"),
    (22, "french", "numbers"),
    (23, "german", "numbers"),
    (25, "arabic", "numbers"),
    (30, "portuguese", "numbers"),
]


def records():
    return [{"type_id": type_id, "TnRules": {"rules_file": str(FIXTURES / "tn" / f"{rules}.tnrules")}}
            for type_id, _, rules in LANGUAGES] + [japanese.japanese_record()]


def write_resources(directory, extra_records=()):
    directory = resource_dir.write_resource_directory(directory,
                                                      records=records() + list(extra_records))
    japanese.write_jprsc(directory)
    return directory


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    args = parser.parse_args(argv)
    write_resources(args.out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
