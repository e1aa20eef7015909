#!/usr/bin/env python3
"""Language data for the embedding and network-predictor tests, one file per directory.

    nn_langdata.py --out-dir DIR    writes DIR/<name>/languagedata_embedded.bin and, for the
                                    embedding records, DIR/blocks/<name>.bin: the table alone

Break records: part-of-speech tags ["n", "w"], a 2-value character embedding, frames of
[e0, e1, is n, is w, not word end, word end] (feature dimension 6, word-end flag 5), and a
network whose block softmax gives P(break) = sigmoid(10 e0) and P(phrase break) = sigmoid(10 e1).
The address model (kind 1) has the signs turned round.

Polyphone records (modes 1 to 4): a 196-value embedding, so frames hold 200 values and the row
marks come last; "行" (id 0) and "长" (id 1) are polyphonic.
"""

import argparse
import os
import pathlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "language_data"))
import langdata  # noqa: E402

# Character -> (e0, e1).
BREAK_CHARS = {
    "A": (1.0, -1.0),   # break, minor
    "B": (1.0, 1.0),    # break, phrase
    "C": (-1.0, -1.0),  # no break
    "D": (0.0, 0.0),    # ties: break, phrase
    "</s>": (-1.0, -1.0),
    "Z": (1.0, 1.0),    # the refinement's trigger
}
# Graded phrase-break scores for the refinement: "a" .. "x" rise from sigmoid(-2) to sigmoid(0.3).
for i, letter in enumerate("abcdefghijklmnopqrstuvwx"):
    BREAK_CHARS[letter] = (1.0, round(-0.2 + 0.01 * i, 4))


def break_net(sign):
    rows = [[0.0] * 6 for _ in range(4)]
    rows[1][0] = 10.0 * sign
    rows[3][1] = 10.0 * sign
    return {"form": "nnet", "components": [
        {"name": "AffineTransform", "out": 4, "in": 6, "weights": rows, "bias": [0.0] * 4},
        {"name": "BlockSoftmax", "out": 4, "in": 4, "blocks": [2, 2]}]}


def blstm_break_net():
    def m(rows, cols, seed):
        return {"matrix": {"rows": rows, "cols": cols, "seed": seed, "scale": 0.4}}

    def v(n, seed):
        return {"vector": {"n": n, "seed": seed, "scale": 0.3}}

    items = [m(12, 6, 40), m(12, 3, 41), v(12, 42), v(3, 43), v(3, 44), v(3, 45),
             m(12, 6, 50), m(12, 3, 51), v(12, 52), v(3, 53), v(3, 54), v(3, 55)]
    return {"form": "nnet", "components": [
        {"name": "BLstmStreams", "out": 6, "in": 6,
         "settings": [["<LearnRateCoef>", "float", 1.0], ["<ClipGradient>", "float", 5.0]],
         "items": items},
        {"name": "AffineTransform", "out": 4, "in": 6, "weights": {"seed": 60, "scale": 2.0},
         "bias": {"seed": 61, "scale": 0.5}},
        {"name": "BlockSoftmax", "out": 4, "in": 4, "blocks": [2, 2]}]}


def break_embedding(chars):
    vocab = list(chars)
    values = [x for c in vocab for x in chars[c]]
    return {"form": "float", "dim": 2, "vocab": vocab, "values": values}


def break_record(net):
    return {
        "PosTags": ["n", "w"],
        "Embedding": break_embedding(BREAK_CHARS),
        "BreakModel": {"net": net, "feature_dim": 6, "flag_feature": 5},
        "sections": {"AddressBreakModelData": {"net": break_net(-1.0), "feature_dim": 6,
                                               "flag_feature": 5}},
    }


POLY_DIM = 196
POLY_CHARS = ["行", "长", "业", "好", "</s>"]


def affine_block(out, inputs, weights, bias, blocks):
    rows = [[0.0] * inputs for _ in range(out)]
    for (unit, column), value in weights.items():
        rows[unit][column] = value
    return {"form": "nnet", "components": [
        {"name": "AffineTransform", "out": out, "in": inputs, "weights": rows, "bias": bias},
        {"name": "BlockSoftmax", "out": out, "in": out, "blocks": blocks}]}


def class_key(char, klass, four_bytes):
    width = 4 if four_bytes else 1
    return char + "".join(chr(b) for b in klass.to_bytes(width, "little"))


def poly_record(mode):
    four = mode in (3, 4)
    prons = ["hang2", "xing4", "chang2", "zhang3"]
    if mode in (2, 4):
        # "行": class 2 on its own row (mark at 201), class 1 on any other row; "长": class 0.
        nets = [affine_block(3, 202, {(2, 201): 10.0, (1, 200): 10.0}, [0.0] * 3, [3]),
                affine_block(3, 202, {}, [8.0, 0.0, 0.0], [3])]
        keys = {class_key("行", 2, four): 0, class_key("行", 1, four): 1,
                class_key("长", 2, four): 3}
        extra = {"class_counts": ["2", "2"], "char_nets": nets, "feature_dim": 202}
    else:
        # Blocks: 0 unused, 1 for "行" (columns 1-3), 2 for "长" (columns 4-6). "行" scores
        # column 3, "长" column 4, for which the reading trie has nothing.
        bias = [0.0, 0.0, 0.0, 8.0, 8.0, 0.0, 0.0]
        net = affine_block(7, 203, {}, bias, [1, 3, 3])
        keys = {class_key("行", 3, four): 0, class_key("长", 5, four): 2}
        extra = {"poly_net": net, "feature_dim": 203}
    values = []
    for i, _ in enumerate(POLY_CHARS):
        values += [0.1 * (i + 1)] + [0.0] * (POLY_DIM - 1)
    return {
        "PosTags": ["n", "w"],
        "Embedding": {"form": "float", "dim": POLY_DIM, "vocab": POLY_CHARS, "values": values},
        "Polyphone": dict({"kind": mode, "char_count": 2,
                           "char_trie": {"keys": {"行": 0, "长": 1}}, "prons": prons,
                           "pron_trie": {"keys": keys}, "context": 2}, **extra),
    }


def embedding_records():
    codebook8 = [i * 0.5 - 64.0 for i in range(256)]
    codebook16 = [i * 0.001 - 32.0 for i in range(65536)]
    return {
        "embed_float": {"Embedding": {"form": "float", "dim": 3, "vocab": ["a", "bc", "a"],
                                      "values": [1, 2, 3, 4.5, -5, 6, 7, 8, 9]}},
        "embed_quant8": {"Embedding": {"form": "quant", "bits": 8, "dim": 2,
                                       "vocab": ["x", "yz"], "codebook": codebook8,
                                       "codes": [0, 255, 128, 129]}},
        "embed_quant16": {"Embedding": {"form": "quant", "bits": 16, "dim": 2,
                                        "vocab": ["x", "yz"], "codebook": codebook16,
                                        "codes": [0, 65535, 32000, 1]}},
    }


def records():
    out = embedding_records()
    out["break"] = break_record(break_net(1.0))
    out["break_blstm"] = break_record(blstm_break_net())
    for mode in (1, 2, 3, 4):
        out[f"poly_mode{mode}"] = poly_record(mode)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    for name, record in records().items():
        directory = pathlib.Path(args.out_dir) / name
        directory.mkdir(parents=True, exist_ok=True)
        langdata.write_language_data(str(directory), {"records": [record]})
    # The embedding tables alone, as their Load reads them (after the block's head).
    blocks = pathlib.Path(args.out_dir) / "blocks"
    blocks.mkdir(parents=True, exist_ok=True)
    for name, record in embedding_records().items():
        (blocks / f"{name}.bin").write_bytes(langdata.embedding_table(record["Embedding"]))


if __name__ == "__main__":
    main()
