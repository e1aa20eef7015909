#!/usr/bin/env python3
"""Language data holding real transformer break models in miniature, in both forms of the
"TransfBreakModelData" section, written with tarn_model.py (through the FlatBuffers compiler).

    tarn_break_cases.py --flatc FLATC --out-dir OUT_DIR

writes OUT_DIR/current/ and OUT_DIR/older/, each with a "languagedata_embedded.bin", the models
themselves as OUT_DIR/model_<classes>.tarn, which the tests read back for their weights,
OUT_DIR/damaged/, whose models are cut short or have a corrupted root offset, and
OUT_DIR/transformer/ with the transformer-shaped model, which is OUT_DIR/transformer.tarn.
"""

import argparse
import os
import pathlib
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "language_data"))
import langdata  # noqa: E402
import tarn_model  # noqa: E402

WIDTH = 6
SEED = 11
# (id, name, classes) of the models of the current form; the older form holds the first.
MODELS = [(3, "three", 3), (4, "four", 4)]
# Width, feed-forward width, classes and seed of the transformer-shaped model.
TRANSFORMER = (8, 16, 4, 3)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--flatc", required=True)
    args = parser.parse_args(argv)
    if args.out_dir.is_dir():
        shutil.rmtree(args.out_dir)
    args.out_dir.mkdir(parents=True)
    data = {}
    for _, _, classes in MODELS:
        data[classes] = tarn_model.model_bytes(
            tarn_model.break_model(WIDTH, classes, SEED + classes), args.flatc)
        (args.out_dir / f"model_{classes}.tarn").write_bytes(data[classes])
    current = {"form": "current",
               "models": [{"id": i, "name": n, "data": data[c]} for i, n, c in MODELS]}
    older = {"form": "older", "data": data[MODELS[0][2]]}
    first = data[MODELS[0][2]]
    damaged = {"form": "current", "models": [
        {"id": 1, "name": "cut", "data": first[:len(first) // 2]},
        {"id": 2, "name": "root", "data": b"\xff\xff\x00\x00" + first[4:]}]}
    transformer = tarn_model.model_bytes(
        tarn_model.transformer_model(*TRANSFORMER), args.flatc)
    (args.out_dir / "transformer.tarn").write_bytes(transformer)
    langdata.write_language_data(args.out_dir / "transformer", {
        "records": [{"type_id": 19, "sections": {"TransfBreakModelData": {
            "form": "current", "models": [{"id": 0, "name": "transformer",
                                           "data": transformer}]}}}]})
    for name, section in (("current", current), ("older", older), ("damaged", damaged)):
        langdata.write_language_data(args.out_dir / name, {
            "records": [{"type_id": 19, "sections": {"TransfBreakModelData": section}}]})
    return 0


if __name__ == "__main__":
    sys.exit(main())
