#!/usr/bin/env python3
"""Language data for the transformer break benchmark.

    make_transf_langdata.py --flatc FLATC --out-dir DIR    writes DIR/languagedata_embedded.bin

One record with a "TransfBreakModelData" section of one model (id 0): the transformer-shaped
break model of tools/tarn_model.py at width 256, feed-forward width 1024 and four
classes; a float character table of the predictor benchmark's 2,000 characters and "<unk>"
(200 values), tag vectors for "LW" and "LWB" (8 values) and part-of-speech vectors for its 42
tags and "<unk>" (48 values): units of 256 values.
"""

import argparse
import os
import pathlib
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "language_data"))
sys.path.insert(0, HERE)
import langdata  # noqa: E402
import make_predict_langdata  # noqa: E402
import tarn_model  # noqa: E402
import transf_break  # noqa: E402

WIDTH, HIDDEN, CLASSES, SEED = 256, 1024, 4, 7
CHAR_DIM, TAG_DIM, POS_DIM = 200, 8, 48


def table(keys, dim, rng):
    return {key: [round(rng.uniform(-1, 1), 4) for _ in range(dim)] for key in keys}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--flatc", required=True)
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    rng = random.Random(31)
    model = tarn_model.transformer_model(WIDTH, HIDDEN, CLASSES, SEED)
    section = transf_break.section([{
        "id": 0, "name": "transformer", "data": tarn_model.model_bytes(model, args.flatc),
        "char": table(make_predict_langdata.CHARS + ["<unk>"], CHAR_DIM, rng),
        "tag": table(["LW", "LWB"], TAG_DIM, rng),
        "pos": table(make_predict_langdata.TAGS + ["<unk>"], POS_DIM, rng)}])
    pathlib.Path(args.out_dir).mkdir(parents=True, exist_ok=True)
    langdata.write_language_data(args.out_dir, {"records": [
        {"sections": {"TransfBreakModelData": section}}]})


if __name__ == "__main__":
    main()
