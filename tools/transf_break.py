#!/usr/bin/env python3
"""Transformer break models whose embeddings carry their logits, for the "TransfBreakModelData"
section of tools/langdata.py.

A unit's row is its character vector (one value per class), its tag vector (one value: "LW" 1,
"LWB" 0) and its part-of-speech vector (one value per class). The model (tarn_model.py's
`break_model`, given its weights) adds the character and part-of-speech vectors, and
`TAG_WEIGHT` times the tag value to class 0, then its bias: so the embeddings choose each unit's
logits, and a character that is not the last of its word always ends in class 0.

`road_record(flatc)` is the demo's Mandarin record (mandarin.road_record()) with two such models:
id 0 with three classes, id 7 with four, keyed by some characters of the road's words.

    transf_break.py --flatc FLATC --out-dir DIR    writes the resource directory of the demo with
                                                   that record in place of its Mandarin one
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "language_data"))
import tarn_model  # noqa: E402

TAG_WEIGHT = 10.0
TAGS = {"LW": [1.0], "LWB": [0.0]}


def weights(classes, extra_rows=0):
    """W of the model, row after row: identity over the characters, the tag row, identity over
    the parts of speech, then `extra_rows` rows of zeros (a weight that fits no unit width)."""
    identity = [[1.0 if r == c else 0.0 for c in range(classes)] for r in range(classes)]
    tag = [[TAG_WEIGHT] + [0.0] * (classes - 1)]
    zeros = [[0.0] * classes for _ in range(extra_rows)]
    return [v for row in identity + tag + identity + zeros for v in row]


def model(classes, flatc, bias=None, extra_rows=0):
    """The model bytes."""
    width = 2 * classes + 1 + extra_rows
    description = tarn_model.break_model(width, classes, 0, weights(classes, extra_rows),
                                         bias if bias is not None else [0.0] * classes)
    return tarn_model.model_bytes(description, flatc)


def entry(table):
    """An embedding entry of the section from {key: vector}; None gives an entry without table."""
    if table is None:
        return {"kind": 0}
    vocab = list(table)
    dims = {len(v) for v in table.values()}
    if len(dims) != 1:
        raise ValueError("the vectors of a table have one length")
    return {"kind": 2, "embedding": {"dim": dims.pop(), "vocab": vocab,
                                     "values": [x for key in vocab for x in table[key]]}}


def section(models):
    """The section of models [{"id", "name", "data", "char", "tag", "pos"}, ...]."""
    return {"form": "current",
            "models": [{"id": m["id"], "name": m["name"], "data": m["data"]} for m in models],
            "char": [entry(m["char"]) for m in models],
            "tag": [entry(m["tag"]) for m in models],
            "pos": [entry(m["pos"]) for m in models]}


def one_hot(classes, klass, value=5.0):
    return [value if k == klass else 0.0 for k in range(classes)]


# Characters of the road's words and the class each model gives them at a word's end; every other
# character reads "<unk>", class 0.
ROAD_CLASSES = {0: {"好": 1, "馆": 2, "气": 2, "错": 1, "们": 1, "天": 1},
                7: {"好": 2, "馆": 3, "气": 1, "错": 3, "们": 2, "天": 0}}
ROAD_MODEL_CLASSES = {0: 3, 7: 4}


def road_models(flatc):
    models = []
    for model_id, classes in ROAD_MODEL_CLASSES.items():
        chars = {c: one_hot(classes, k) for c, k in ROAD_CLASSES[model_id].items()}
        chars["<unk>"] = one_hot(classes, 0)
        models.append({"id": model_id, "name": f"road{model_id}", "data": model(classes, flatc),
                       "char": chars, "tag": TAGS, "pos": {"<unk>": [0.0] * classes}})
    return models


def road_record(flatc):
    import mandarin  # the demo's Mandarin record
    record = mandarin.road_record()
    record["sections"]["TransfBreakModelData"] = section(road_models(flatc))
    return record


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--flatc", required=True)
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--tools-dir", type=pathlib.Path)
    args = parser.parse_args(argv)
    import make_demo_resources
    make_demo_resources.write_resources(args.out_dir, [road_record(args.flatc)], args.tools_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
