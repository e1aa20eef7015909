#!/usr/bin/env python3
"""Writes a multi-megabyte "languagedata_embedded.bin" for the loading benchmark.

Three records of the size a real language has: large pronunciation and replacement maps, string
lists, number texts, a six-byte table, a text-normalisation block, tone data and a character-phone
alignment table. Deterministic: the same file every time.

    make_langdata.py --out-dir DIR
"""

import argparse
import os
import pathlib
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import langdata  # noqa: E402

TN_RULES = """[Tn]
DebugLevel = 0

[map]
unit =

[general]
general1 = ([0-9]+)&&map:unit&&|||$1+map:unit($2)

@@map unit
kg|||千克
km|||千米
"""


def hanzi(rng, length):
    return "".join(chr(rng.randrange(0x4E00, 0x9FA5)) for _ in range(length))


def syllable(rng):
    return rng.choice("bpmfdtnlgkhjqxzcsr") + rng.choice(["a", "o", "e", "ai", "ao", "ou", "an"])


def record(rng, type_id, words):
    lexicon = {}
    while len(lexicon) < words:
        word = hanzi(rng, rng.randrange(1, 5))
        lexicon[word] = " ".join(syllable(rng) + str(rng.randrange(1, 6)) for _ in word)
    english = {f"word{i}": " ".join(rng.choice("aeiou") * 2 for _ in range(4))
               for i in range(words // 3)}
    return {
        "type_id": type_id,
        "phones": [{"id": i, "name": f"ph{i}", "carries_tone": i % 2, "attr2": 1}
                   for i in range(80)],
        "SixByteTable": [bytes(rng.randrange(256) for _ in range(6)) for _ in range(20000)],
        "PosTags": ["n", "v", "a", "d", "w", "x", "ns", "nr"],
        "Lexicon": lexicon,
        "ReplaceMap": {hanzi(rng, 2): hanzi(rng, 2) for _ in range(5000)},
        "TabMapD": {f"k{i}": f"v{i}" for i in range(2000)},
        "EnLexicon": english,
        "TnRules": TN_RULES,
        "StringListA": [hanzi(rng, 3) for _ in range(20000)],
        "FloatVectorA": [round(rng.uniform(-4, 4), 6) for _ in range(50000)],
        "sections": {
            "ToneData": [str(rng.randrange(0, 6)) for _ in range(5000)],
            "BreakPostProcessData": [12, 0.5, 6, 2, 0.1],
            "CharPhoneAlignData": {"header": "align", "entries": [
                {"key": hanzi(rng, 1) + str(i),
                 "pairs": [[syllable(rng), round(rng.random(), 4)] for _ in range(3)]}
                for i in range(10000)]},
        },
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    args = parser.parse_args(argv)
    rng = random.Random(7)
    records = [record(rng, type_id, 60000) for type_id in (5, 4, 1)]
    langdata.write_language_data(args.out_dir, {"records": records})
    return 0


if __name__ == "__main__":
    sys.exit(main())
