#!/usr/bin/env python3
"""Language data for the transformer break tests, one record per directory, each with a
"TransfBreakModelData" section of models from tools/transf_break.py (the character and
part-of-speech vectors are the unit's logits).

    transf_langdata.py --flatc FLATC --out-dir DIR    writes DIR/<name>/languagedata_embedded.bin

Characters: "o" class 0, "b" class 1, "p" class 2, "q" class 3 (four classes only), "n" all
negative (class 1 the largest), "t" tied between classes 1 and 2; "c", "d", "e" class 1 with
rising class-2 probabilities above that of "b"; the English word "hello" class 1 with the
highest of them; "<unk>" class 2. Parts of speech: "n" nothing, "w" a sure class 1, "<unk>" a
sure class 0.

    three, four      one model of that many classes, id 0
    choice           four four-class models with ids 5, 7, 7, 5, model k biased to class k
    gaps             three classes; no "<unk>" for characters or parts of speech, and a tag table
                     with "<unk>" and "LWB" but no "LW"
    two_columns      a model of two classes
    wide_weight      a weight with one row more than the units are wide
    no_pos_table     the part-of-speech table left out
"""

import argparse
import os
import pathlib
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "language_data"))
import langdata  # noqa: E402
import transf_break  # noqa: E402

CHARS = {
    "o": [5.0, 0.0, 0.0, 0.0],
    "b": [0.0, 5.0, 0.0, 0.0],
    "p": [0.0, 0.0, 5.0, 0.0],
    "q": [0.0, 0.0, 0.0, 5.0],
    "n": [-5.0, -3.0, -4.0, -6.0],
    "t": [0.0, 2.0, 2.0, 0.0],
    "c": [0.0, 5.0, 1.0, 0.0],
    "d": [0.0, 5.0, 2.0, 0.0],
    "e": [0.0, 5.0, 3.0, 0.0],
    "hello": [0.0, 5.0, 4.0, 0.0],
    "<unk>": [0.0, 0.0, 5.0, 0.0],
}
POS = {"n": [0.0] * 4, "w": [0.0, 10.0, 0.0, 0.0], "<unk>": [10.0, 0.0, 0.0, 0.0]}


def tables(classes, without=()):
    chars = {k: v[:classes] for k, v in CHARS.items()
             if not (classes < 4 and k == "q") and k not in without}
    pos = {k: v[:classes] for k, v in POS.items() if k not in without}
    return chars, pos


def one_model(flatc, classes, model_id=0, bias=None, extra_rows=0):
    chars, pos = tables(classes)
    return {"id": model_id, "name": f"m{model_id}", "char": chars, "tag": transf_break.TAGS,
            "pos": pos, "data": transf_break.model(classes, flatc, bias, extra_rows)}


def records(flatc):
    out = {"three": [one_model(flatc, 3)], "four": [one_model(flatc, 4)]}
    out["choice"] = [one_model(flatc, 4, model_id, bias=transf_break.one_hot(4, k, 20.0))
                     for k, model_id in enumerate([5, 7, 7, 5])]
    chars, pos = tables(3, without=("<unk>",))
    out["gaps"] = [dict(one_model(flatc, 3), char=chars, pos=pos,
                        tag={"<unk>": [0.0], "LWB": [0.0]})]
    out["two_columns"] = [one_model(flatc, 2)]
    out["wide_weight"] = [one_model(flatc, 3, extra_rows=1)]
    out["no_pos_table"] = [dict(one_model(flatc, 3), pos=None)]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--flatc", required=True)
    parser.add_argument("--out-dir", required=True)
    args = parser.parse_args()
    for name, models in records(args.flatc).items():
        directory = pathlib.Path(args.out_dir) / name
        directory.mkdir(parents=True, exist_ok=True)
        langdata.write_language_data(str(directory), {"records": [
            {"sections": {"TransfBreakModelData": transf_break.section(models)}}]})


if __name__ == "__main__":
    main()
