#!/usr/bin/env python3
"""Writes small Tarn model buffers (FlatBuffers, root table Net, no file identifier) from a
readable description.

Models that the engine runs are written by the FlatBuffers compiler from a description in its JSON
form, against tarn/schema/tarn.fbs (`model_bytes`), so the format has one writer: `break_model`,
`layer_stack` and `transformer_model` describe the transformer break model in miniature, a stack
of MatMul and add layers and a transformer-shaped break model, with Const weights drawn from a
seed.

    tarn_model.py --flatc FLATC --break-model WIDTH CLASSES SEED --out FILE
    tarn_model.py --flatc FLATC --layer-stack SEED WIDTH [WIDTH ...] --out FILE
    tarn_model.py --flatc FLATC --transformer WIDTH HIDDEN CLASSES SEED --out FILE

The encoder below lays out tables by hand, quirks included, for the model verifier's seed corpus.

A table is a dict from field index (its slot is 4 + 2 * index) to a typed value:
    ("u8" | "i8" | "bool" | "i32" | "f32", number)
    ("str", text)            ("table", {...})
    ("i32s" | "f32s" | "u8s" | "i64s", [numbers])   ("strs", [texts])   ("tables", [{...}, ...])

The writer lays objects out front to back: a table's vtable, then the table, then what it points
to, so every offset points forward as the format requires.

    tarn_model.py --out FILE      writes the sample net
"""

import argparse
import json
import math
import pathlib
import random
import struct
import subprocess
import sys
import tempfile

SCHEMA = pathlib.Path(__file__).resolve().parents[1] / "tarn" / "schema"
BREAK_INPUTS = ["tensor", "length"]
BREAK_OUTPUT = "seqtagger/generator/dense/BiasAdd"

SCALARS = {"u8": ("<B", 1), "i8": ("<b", 1), "bool": ("<B", 1), "i32": ("<i", 4),
           "f32": ("<f", 4)}
VECTORS = {"i32s": ("<i", 4), "f32s": ("<f", 4), "u8s": ("<B", 1), "i64s": ("<q", 8)}


class Writer:
    def __init__(self):
        self.buf = bytearray(4)

    def align(self, n, extra=0):
        # Pads so that position + extra is a multiple of n.
        while (len(self.buf) + extra) % n:
            self.buf.append(0)

    def patch_offset(self, at, target):
        struct.pack_into("<I", self.buf, at, target - at)

    def table(self, fields):
        slots = sorted(fields)
        vsize = 4 + 2 * (slots[-1] + 1 if slots else 0)
        # Inline layout: 4-byte soffset, then fields by descending size for alignment.
        order = sorted(slots, key=lambda i: -self._inline_size(fields[i]))
        offsets, pos = {}, 4
        for i in order:
            size = self._inline_size(fields[i])
            pos = (pos + size - 1) // size * size
            offsets[i] = pos
            pos += size
        tsize = (pos + 3) // 4 * 4
        self.align(2)
        vtable = len(self.buf)
        entries = [vsize, tsize] + [offsets.get(i, 0) for i in range((vsize - 4) // 2)]
        self.buf += struct.pack(f"<{len(entries)}H", *entries)
        self.align(4)
        table = len(self.buf)
        self.buf += bytes(tsize)
        struct.pack_into("<i", self.buf, table, table - vtable)
        children = []
        for i in slots:
            kind, value = fields[i]
            at = table + offsets[i]
            if kind in SCALARS:
                fmt = SCALARS[kind][0]
                struct.pack_into(fmt, self.buf, at, int(value) if kind != "f32" else value)
            else:
                children.append((at, kind, value))
        for at, kind, value in children:
            self.patch_offset(at, self.object(kind, value))
        return table

    def object(self, kind, value):
        if kind == "table":
            return self.table(value)
        if kind == "str":
            data = value.encode("utf-8")
            self.align(4)
            start = len(self.buf)
            self.buf += struct.pack("<I", len(data)) + data + b"\0"
            return start
        if kind in VECTORS:
            fmt, size = VECTORS[kind]
            self.align(max(size, 4), 4)
            start = len(self.buf)
            self.buf += struct.pack("<I", len(value))
            for v in value:
                self.buf += struct.pack(fmt, v)
            return start
        if kind in ("strs", "tables"):
            self.align(4)
            start = len(self.buf)
            self.buf += struct.pack("<I", len(value)) + bytes(4 * len(value))
            for n, element in enumerate(value):
                target = self.object("str" if kind == "strs" else "table", element)
                self.patch_offset(start + 4 + 4 * n, target)
            return start
        raise ValueError(f"unknown kind {kind}")

    @staticmethod
    def _inline_size(value):
        kind = value[0]
        return SCALARS[kind][1] if kind in SCALARS else 4


def encode_net(net):
    writer = Writer()
    root = writer.table(net)
    writer.patch_offset(0, root)
    return bytes(writer.buf)


# Field indexes of the tables the samples use.
NET_BIZ, NET_DESCRIBES, NET_OPS, NET_OUTPUTS, NET_NAMES, NET_USAGE = 0, 1, 3, 4, 7, 9
OP_INPUTS, OP_PARAM_TYPE, OP_PARAM, OP_NAME, OP_OUTPUTS, OP_TYPE, OP_FORMAT = 0, 1, 2, 3, 4, 5, 6


def op(type_, name, inputs, outputs, param_type=0, param=None, extra=None):
    fields = {OP_TYPE: ("i32", type_), OP_NAME: ("str", name), OP_INPUTS: ("i32s", inputs),
              OP_OUTPUTS: ("i32s", outputs)}
    if param_type:
        fields[OP_PARAM_TYPE] = ("u8", param_type)
        if param is not None:
            fields[OP_PARAM] = ("table", param)
    fields.update(extra or {})
    return fields


def sample_nets():
    """(name, description) pairs covering the kinds of fields the format has."""
    conv_common = {2: ("i32", 3), 3: ("i32", 3), 4: ("i32", 2), 8: ("i8", 1), 10: ("i32", 8),
                   14: ("i32s", [1, 1, 1, 1])}
    conv = {0: ("table", conv_common), 1: ("f32s", [0.5, -0.25, 1.0]), 2: ("f32s", [0.125])}
    blob = {0: ("i32s", [2, 2]), 2: ("i32", 3), 5: ("i32s", [1, -2, 3, -4]),
            6: ("i64s", [1 << 40]), 8: ("strs", ["a", ""])}
    attribute = {0: ("str", "key"), 1: ("i32", 7), 6: ("table", {0: ("i32s", [1]),
                                                              7: ("f32s", [2.5])}),
                 7: ("table", {0: ("strs", ["x"]), 3: ("u8s", [1, 0, 1])}),
                 8: ("table", {1: ("tables", [{1: ("i32", 1)}])})}
    plugin = {0: ("str", "plugin"), 1: ("tables", [attribute])}
    pool = {2: ("bool", 1), 3: ("i32", 2), 4: ("i32", 2), 5: ("i32", 2), 6: ("i32", 2),
            8: ("i8", 2), 11: ("i32s", [0, 1, 0, 1])}
    loop = {0: ("str", "cond"), 1: ("str", "body"),
            2: ("tables", [{0: ("strs", ["i", "j"])}]), 3: ("strs", ["o"]),
            4: ("tables", [{0: ("strs", ["o", "i"])}])}
    region = {0: ("table", {0: ("i32", 3), 1: ("i32s", [60, 15, 1])}),
              1: ("table", {1: ("i32s", [4, 4, 1])}), 2: ("i32s", [1, 1, 4])}
    describe = {0: ("table", {0: ("i32s", [1, 4])}), 1: ("i32", 2), 2: ("str", "conv"),
                3: ("tables", [region]), 4: ("table", {0: ("f32", 0.5)})}
    yield "single-op", {NET_OPS: ("tables", [op(69, "relu", [0], [1])]),
                        NET_NAMES: ("strs", ["x", "y"])}
    yield "layers", {
        NET_BIZ: ("str", "kelpie break model"),
        NET_OPS: ("tables", [
            op(34, "input", [], [0], 21, {0: ("i32s", [1, 3, 8, 8]), 2: ("i8", 0)}),
            op(11, "weights", [], [1], 7, blob),
            op(12, "conv", [0, 1], [2], 9, conv, {OP_FORMAT: ("i8", 0)}),
            op(47, "pool", [2], [3], 31, pool),
            op(256, "", [3], [4], 30, plugin),
            op(600, "loop", [4], [5], 85, loop),
            op(73, "reshape", [5], [6], 55, {0: ("i32s", [0, -1])}),
        ]),
        NET_OUTPUTS: ("strs", ["y"]),
        NET_NAMES: ("strs", ["input", "weights", "conv", "pool", "plugin", "loop", "y"]),
        NET_DESCRIBES: ("tables", [describe]),
        NET_USAGE: ("i8", 1),
    }
    yield "param-without-table", {NET_OPS: ("tables", [op(4, "norm", [0], [1], 5)]),
                                  NET_NAMES: ("strs", ["x", "y"])}


def seeded_values(seed, count):
    """Weights in [-1, 1] with few decimals, so that the JSON text is exact enough for float32."""
    rng = random.Random(seed)
    return [round(rng.uniform(-1.0, 1.0), 4) for _ in range(count)]


def input_op(name, output, dims, data_type="Float32"):
    return {"type": "Input", "name": name, "outputIndexes": [output], "param_type": "InputParam",
            "param": {"dims": dims, "dataType": data_type, "dataFormat": "NHWC"}}


def const_op(name, output, dims, values):
    return {"type": "Const", "name": name, "outputIndexes": [output], "param_type": "Blob",
            "param": {"dims": dims, "dataFormat": "NHWC", "float32s": values}}


def matmul_op(name, inputs, output):
    return {"type": "MatMul", "name": name, "inputIndexes": inputs, "outputIndexes": [output],
            "param_type": "MatMulParam", "param": {}}


def add_op(name, inputs, output):
    return {"type": "BinaryOp", "name": name, "inputIndexes": inputs, "outputIndexes": [output],
            "param_type": "BinaryOpParam", "param": {"opType": "Add"}}


def break_model(width, classes, seed, weights=None, bias=None):
    """The break model in miniature: "tensor" {1, -1, width} float NHWC, "length" {1} int32 that
    no op reads, MatMul with a Const W {width, classes}, BinaryOp add of a Const b {classes}.
    Given `weights` (width x classes, row after row) or `bias`, they replace the seeded ones."""
    weights = seeded_values(seed, width * classes) if weights is None else list(weights)
    bias = seeded_values(seed + 1, classes) if bias is None else list(bias)
    return {
        "tensorName": BREAK_INPUTS + ["W", "seqtagger/generator/dense/MatMul", "b", BREAK_OUTPUT],
        "outputName": [BREAK_OUTPUT],
        "oplists": [
            input_op("tensor", 0, [1, -1, width]),
            input_op("length", 1, [1], "Int32"),
            const_op("W", 2, [width, classes], weights),
            matmul_op("seqtagger/generator/dense/MatMul", [0, 2], 3),
            const_op("b", 4, [classes], bias),
            add_op(BREAK_OUTPUT, [3, 4], 5),
        ],
    }


def layer_stack(seed, widths):
    """Inputs like the break model's; then x W_i + b_i for each consecutive pair of widths, the
    last layer's sum named like the break model's output."""
    names = BREAK_INPUTS[:]
    ops = [input_op("tensor", 0, [1, -1, widths[0]]), input_op("length", 1, [1], "Int32")]
    current = 0
    for i, (rows, cols) in enumerate(zip(widths, widths[1:])):
        last = i == len(widths) - 2
        base = len(names)
        names += [f"W{i}", f"mm{i}", f"b{i}", BREAK_OUTPUT if last else f"layer{i}"]
        ops += [const_op(f"W{i}", base, [rows, cols], seeded_values(seed + 2 * i, rows * cols)),
                matmul_op(f"mm{i}", [current, base], base + 1),
                const_op(f"b{i}", base + 2, [cols], seeded_values(seed + 2 * i + 1, cols)),
                add_op(names[base + 3], [base + 1, base + 2], base + 3)]
        current = base + 3
    return {"tensorName": names, "outputName": [BREAK_OUTPUT], "oplists": ops}


def int_const_op(name, output, values, dims=None):
    return {"type": "Const", "name": name, "outputIndexes": [output], "param_type": "Blob",
            "param": {"dims": [len(values)] if dims is None else dims, "dataType": "Int32",
                      "dataFormat": "NHWC", "int32s": values}}


def transformer_model(width, hidden, classes, seed):
    """A transformer-shaped break model: "tensor" {1, -1, width} float NHWC and "length" {1}
    int32 in; the rows projected to Q, K and V at once and sliced apart (StridedSlice, SliceTf,
    StridedSlice); scores Q K^T / sqrt(width) whose columns at or past "length" are masked to
    -1e9 (Range over the row count that Shape gives, Less against "length", Select); Softmax;
    times V; a residual add and LayerNorm; a feed-forward pair with ReLU, a residual add and
    LayerNorm; the dense output x Wd + bd named like the break model's, {1, n, classes}."""
    names = []
    ops = []

    def tensor(name):
        names.append(name)
        return len(names) - 1

    def op(type_, name, inputs, param_type=None, param=None, outputs=None):
        outs = [tensor(name)] if outputs is None else outputs
        entry = {"type": type_, "name": name, "inputIndexes": inputs, "outputIndexes": outs}
        if param_type:
            entry["param_type"], entry["param"] = param_type, param
        ops.append(entry)
        return outs[0]

    def const(name, dims, values):
        ops.append(const_op(name, tensor(name), dims, values))
        return len(names) - 1

    def weights(name, rows, cols, offset):
        # Scaled by 1 / sqrt(rows) as trained layers are, so that activations keep their size
        # across widths (and scores stay far from underflowing to subnormals).
        scale = 1.0 / math.sqrt(rows)
        values = [round(v * scale, 6) for v in seeded_values(seed + offset, rows * cols)]
        return const(name, [rows, cols], values)

    def ints(name, values, dims=None):
        ops.append(int_const_op(name, tensor(name), values, dims))
        return len(names) - 1

    def binary(name, kind, a, b):
        return op("BinaryOp", name, [a, b], "BinaryOpParam", {"opType": kind})

    def matmul(name, a, b, transpose_b=False):
        return op("MatMul", name, [a, b], "MatMulParam", {"transposeB": transpose_b})

    def layer_norm(name, x, offset):
        return op("LayerNorm", name, [x], "LayerNormParam",
                  {"axis": [-1], "epsilon": 1e-5,
                   "gamma": [round(1 + v / 4, 4) for v in seeded_values(seed + offset, width)],
                   "beta": seeded_values(seed + offset + 1, width)})

    w, h = width, hidden
    x_in = tensor("tensor")
    ops.append(input_op("tensor", x_in, [1, -1, w]))
    length = tensor("length")
    ops.append(input_op("length", length, [1], "Int32"))
    x = op("Reshape", "rows", [x_in], "ReshapeParam", {"dims": [-1, w]})
    qkv = binary("qkv", "Add", matmul("qkv/MatMul", x, weights("Wqkv", w, 3 * w, 0)),
                 const("bqkv", [3 * w], seeded_values(seed + 1, 3 * w)))
    q = op("StridedSlice", "q", [qkv, ints("q/begin", [0, 0]), ints("q/end", [0, w]),
                                 ints("q/strides", [1, 1])],
           "StridedSliceParam", {"beginMask": 1, "endMask": 1})
    k = op("SliceTf", "k", [qkv, ints("k/begin", [0, w]), ints("k/size", [-1, w])])
    v = op("StridedSlice", "v", [qkv, ints("v/begin", [0, 2 * w]), ints("v/end", [0, 3 * w]),
                                 ints("v/strides", [1, 1])],
           "StridedSliceParam", {"beginMask": 1, "endMask": 1})
    scores = matmul("scores", q, k, transpose_b=True)
    scaled = binary("scaled", "Multiply", scores,
                    const("scale", [1], [1.0 / math.sqrt(w)]))
    shape = op("Shape", "shape", [x_in])
    rows = op("StridedSlice", "row_count", [shape, ints("rc/begin", [1]), ints("rc/end", [2]),
                                            ints("rc/strides", [1])],
              "StridedSliceParam", {"shrinkAxisMask": 1})
    positions = op("Range", "positions", [ints("zero", [0], []), rows, ints("one", [1], [])],
                   "RangeParam", {"dataType": "Int32"})
    mask = binary("mask", "Less", positions, length)
    masked = op("Select", "masked", [mask, scaled, const("masked/value", [1], [-1e9])])
    attention = op("Softmax", "attention", [masked], "AxisParam", {"axis": -1})
    context = matmul("context", attention, v)
    norm1 = layer_norm("norm1", binary("residual1", "Add", context, x), 10)
    inner = binary("ffn/inner", "Add", matmul("ffn/MatMul1", norm1, weights("W1", w, h, 2)),
                   const("b1", [h], seeded_values(seed + 3, h)))
    relu = op("ReLU", "ffn/relu", [inner], "ReLUParam", {"slope": 0.0})
    outer = binary("ffn/outer", "Add", matmul("ffn/MatMul2", relu, weights("W2", h, w, 4)),
                   const("b2", [w], seeded_values(seed + 5, w)))
    norm2 = layer_norm("norm2", binary("residual2", "Add", outer, norm1), 12)
    batch = op("Reshape", "batch", [norm2], "ReshapeParam", {"dims": [1, -1, w]})
    dense = matmul("seqtagger/generator/dense/MatMul", batch, weights("Wd", w, classes, 6))
    binary(BREAK_OUTPUT, "Add", dense, const("bd", [classes], seeded_values(seed + 7, classes)))
    return {"tensorName": names, "outputName": [BREAK_OUTPUT], "oplists": ops}


def model_bytes(description, flatc):
    """The model bytes of a description in the compiler's JSON form."""
    with tempfile.TemporaryDirectory() as tmp:
        source = pathlib.Path(tmp) / "model.json"
        source.write_text(json.dumps(description))
        subprocess.run([str(flatc), "-b", "--no-warnings", "-I", str(SCHEMA), "-o", tmp,
                        str(SCHEMA / "tarn.fbs"), str(source)], check=True)
        return (pathlib.Path(tmp) / "model.bin").read_bytes()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", required=True, type=pathlib.Path)
    parser.add_argument("--flatc", help="the FlatBuffers compiler, for the models that run")
    parser.add_argument("--break-model", nargs=3, type=int, metavar=("WIDTH", "CLASSES", "SEED"))
    parser.add_argument("--transformer", nargs=4, type=int,
                        metavar=("WIDTH", "HIDDEN", "CLASSES", "SEED"))
    parser.add_argument("--layer-stack", nargs="+", type=int, metavar="N",
                        help="the seed, then two or more widths")
    args = parser.parse_args(argv)
    if args.break_model or args.layer_stack or args.transformer:
        if args.flatc is None:
            parser.error("--flatc is needed for the models that run")
        if args.break_model:
            description = break_model(*args.break_model)
        elif args.transformer:
            description = transformer_model(*args.transformer)
        else:
            if len(args.layer_stack) < 3:
                parser.error("--layer-stack needs a seed and two widths")
            description = layer_stack(args.layer_stack[0], args.layer_stack[1:])
        args.out.write_bytes(model_bytes(description, args.flatc))
        return 0
    name, net = next(iter(sample_nets()))
    args.out.write_bytes(encode_net(net))
    return 0


if __name__ == "__main__":
    sys.exit(main())
