#!/usr/bin/env python3
"""Language data for the break and polyphone predictor benchmark, at working sizes.

    make_predict_langdata.py --out-dir DIR    writes DIR/languagedata_embedded.bin

Record 0: 42 part-of-speech tags, a float embedding of 2,000 characters x 156 values (frames of
200 values), a break model (BLSTM of 64 cells each way over the 200 frame values, then 4 scores
in two blocks) and polyphone data in mode 2 for 20 characters (each a 202 -> 64 -> 4 network,
two context rows each way). Records 1 and 2: the same embedding coded in 8 and 16 bits.
"""

import argparse
import os
import pathlib
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import langdata  # noqa: E402

CHARS = [chr(0x4E00 + i) for i in range(2000)]
DIM = 156
TAGS = [f"t{i}" for i in range(41)] + ["w"]
CELLS = 64
POLYPHONES = CHARS[:20]


def blstm_break_net():
    def m(rows, cols, seed):
        return {"matrix": {"rows": rows, "cols": cols, "seed": seed, "scale": 0.1}}

    def v(n, seed):
        return {"vector": {"n": n, "seed": seed, "scale": 0.1}}

    frame = DIM + len(TAGS) + 2
    direction = [m(4 * CELLS, frame, 1), m(4 * CELLS, CELLS, 2), v(4 * CELLS, 3), v(CELLS, 4),
                 v(CELLS, 5), v(CELLS, 6)]
    return {"form": "nnet", "components": [
        {"name": "BLstmStreams", "out": 2 * CELLS, "in": frame,
         "settings": [["<LearnRateCoef>", "float", 1.0], ["<ClipGradient>", "float", 5.0]],
         "items": direction + direction},
        {"name": "AffineTransform", "out": 4, "in": 2 * CELLS,
         "weights": {"seed": 7, "scale": 0.5}, "bias": {"seed": 8, "scale": 0.1}},
        {"name": "BlockSoftmax", "out": 4, "in": 4, "blocks": [2, 2]}]}


def polyphone_net(seed):
    return {"form": "nnet", "components": [
        {"name": "AffineTransform", "out": 64, "in": 202, "weights": {"seed": seed, "scale": 0.1},
         "bias": {"seed": seed + 1, "scale": 0.1}},
        {"name": "Sigmoid", "out": 64, "in": 64},
        {"name": "AffineTransform", "out": 4, "in": 64,
         "weights": {"seed": seed + 2, "scale": 0.5}, "bias": {"seed": seed + 3, "scale": 0.1}},
        {"name": "BlockSoftmax", "out": 4, "in": 4, "blocks": [4]}]}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    rng = random.Random(29)
    vocab = CHARS + ["</s>"]
    values = [round(rng.uniform(-1, 1), 4) for _ in range(len(vocab) * DIM)]
    prons = []
    keys = {}
    for c in POLYPHONES:
        for klass in (1, 2, 3):
            keys[c + chr(klass)] = len(prons)
            prons.append(f"p{len(prons)}")
    codes8 = [rng.randrange(256) for _ in range(len(vocab) * DIM)]
    codes16 = [rng.randrange(65536) for _ in range(len(vocab) * DIM)]
    records = [
        {"PosTags": TAGS,
         "Embedding": {"form": "float", "dim": DIM, "vocab": vocab, "values": values},
         "BreakModel": {"net": blstm_break_net(), "feature_dim": DIM + len(TAGS) + 2,
                        "flag_feature": DIM + len(TAGS) + 1},
         "Polyphone": {"kind": 2, "char_count": len(POLYPHONES),
                       "char_trie": {"keys": {c: i for i, c in enumerate(POLYPHONES)}},
                       "prons": prons, "pron_trie": {"keys": keys},
                       "class_counts": ["3"] * len(POLYPHONES),
                       "char_nets": [polyphone_net(100 + 10 * i) for i in range(len(POLYPHONES))],
                       "context": 2, "feature_dim": 202}},
        {"Embedding": {"form": "quant", "bits": 8, "dim": DIM, "vocab": vocab,
                       "codebook": [i / 128.0 - 1.0 for i in range(256)], "codes": codes8}},
        {"Embedding": {"form": "quant", "bits": 16, "dim": DIM, "vocab": vocab,
                       "codebook": [i / 32768.0 - 1.0 for i in range(65536)], "codes": codes16}},
    ]
    pathlib.Path(args.out_dir).mkdir(parents=True, exist_ok=True)
    langdata.write_language_data(args.out_dir, {"records": records})


if __name__ == "__main__":
    main()
