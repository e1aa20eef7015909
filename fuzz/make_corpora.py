#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets and the resource directory that some of them load,
with the project's own fixture writers, so that no binary seed is kept in the repository.

    OUT_DIR/resources/         the resource directory of the general pass's tests
    OUT_DIR/corpus/<target>/   the seeds of each target (file names say what a seed is)

    make_corpora.py --out-dir OUT_DIR [--ws-trie PROGRAM --ws-dict PROGRAM] [--flatc PROGRAM]

The segmenter's seeds are made with the builders in tools/ and the model seeds with flatc from the
model schema; a target whose builder is not given gets no seeds from it.
"""

import argparse
import json
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parents[1]
# Larger seeds slow every mutation down and their formats are covered by smaller ones.
MAX_SEED_BYTES = 64 * 1024
for folder in ("tests/fixtures", "tests/module", "tests/general", "tests/postagger"):
    sys.path.insert(0, str(ROOT / folder))
import compact_trie  # noqa: E402
import general_resources  # noqa: E402
import langdata  # noqa: E402
import langdata_cases  # noqa: E402
import resource_dir  # noqa: E402
import rule_sets  # noqa: E402
import tagger_resources  # noqa: E402
import tn_rules  # noqa: E402
import tokenizer_files  # noqa: E402
import vyrnet  # noqa: E402

# The request target's first byte: language (index in request_fuzzer.cpp's list) and call.
REQUEST_LANGUAGES = ["es", "ru", "en-us", "german", "thai", "korean", "arabic", "vietnamese"]
REQUEST_CALLS = ["symbols", "tn", "voicegen"]
REQUEST_TEXTS = {
    "es": ["Son 25,50 €, ¿vale?", "Son las 9:30. El 3.º puesto, 1.234 km.",
           '<speak><emotion category="happy">¡Hola!</emotion>'
           '<break time="300ms"/>Son las 9:30.</speak>'],
    "ru": ["Поезд № 7 в 9:45.", "<speak>Цена 15 руб.<break/>Да!</speak>"],
    "en-us": ["It costs 12 dollars... so what?!", "Hello, world. So, 42 items."],
    "german": ["Es gibt 3 Katzen."],
    "thai": ["มีแมว3ตัว"],
    "korean": ["3층으로 가요"],
    "arabic": ["لدي 3 قطط؟"],
    "vietnamese": ["Có 3 con mèo."],
}


def request_seed(language, call, text):
    choice = REQUEST_LANGUAGES.index(language) + len(REQUEST_LANGUAGES) * REQUEST_CALLS.index(call)
    return bytes([choice]) + text.encode("utf-8")


def request_corpus():
    for language, texts in REQUEST_TEXTS.items():
        for t, text in enumerate(texts):
            for call in REQUEST_CALLS:
                yield f"{language}-{t}-{call}", request_seed(language, call, text)
    # The mark-up reader's golden and hostile documents, spread over the languages and calls.
    documents = sorted((ROOT / "tests" / "markup").glob("*/*.ssml"))
    for n, path in enumerate(documents):
        language = REQUEST_LANGUAGES[n % len(REQUEST_LANGUAGES)]
        call = REQUEST_CALLS[n % len(REQUEST_CALLS)]
        choice = bytes([REQUEST_LANGUAGES.index(language)
                        + len(REQUEST_LANGUAGES) * REQUEST_CALLS.index(call)])
        yield f"{path.parent.name}-{path.stem}", choice + path.read_bytes()


def language_data_corpus(resources):
    yield "resources", (resources / langdata.FILE_NAME).read_bytes()
    for name, description, *_ in langdata_cases.CASES:
        yield name, langdata.encode_language_data(description)


def tn_rules_corpus():
    for path in sorted((ROOT / "tests" / "fixtures" / "tn").glob("*.tnrules")):
        yield path.stem, tn_rules.compile_file(path)
    yield "general-resources-english", tn_rules.build_block(
        tn_rules.parse_source(general_resources.ENGLISH_RULES))


def tokenizer_config_corpus():
    yield "one", tokenizer_files.config_text(("multilingual",)).encode("utf-8")
    yield "two", tokenizer_files.config_text(("multilingual", "other")).encode("utf-8")
    yield "typed-values", (b"# values of every kind\n[encodings.x]\npattern = '\\s+|\\S+'\n"
                           b"special_tokens = {'<a>' = 5, \"<b>\" = 6}\nranks = 'x.tiktoken'\n"
                           b"flag = true\nratio = 1.5\nsigned = -3\nlist = [1, 'two', 3.0]\n")


def rank_file_corpus():
    yield "fixture", tokenizer_files.rank_file_text().encode("ascii")
    yield "empty-token", b"= 0\nYQ== 1\n"


def voice_map_corpus():
    yield "resources", json.dumps(resource_dir.voice_map_document(
        resource_dir.BYTE_TYPES + (resource_dir.ENGLISH_TYPE,))).encode("utf-8")
    yield "break-models", json.dumps({"voice_lang": [
        {"voice": "a", "lang": 20, "break_model": 3}, {"voice": "b", "lang": 99},
        {"voice": 5, "lang": 19}, None, {"voice": "c", "lang": "19", "break_model": -2}]}).encode()


def compact_trie_corpus():
    manifest = ROOT / "tests" / "fixtures" / "trie" / "images.txt"
    for name, keys, width, base, wide in compact_trie.read_manifest(manifest):
        pairs = compact_trie.read_keys(keys)
        image = compact_trie.encode_image(pairs, width, base, wide)
        # The bytes after the block are the key that the target looks up.
        units = compact_trie.key_units(pairs[0][0], width)
        fmt = {1: "B", 2: "H", 4: "I"}[width]
        yield name, image + struct.pack(f"<{len(units)}{fmt}", *units)


# The ws_trie target's first byte: the class (0 DoubleTrie, 1 DADLTrie, 2 plain double array) and
# 4 when the image is read from a file rather than in place.
WS_TRIE_CLASSES = {"double": 0, "dadl": 1, "plain": 2}
WS_TRIE_FROM_FILE = 4


def plain_trie_image(dadl_image):
    """A DADLTrie image under the plain double array's magic: the same cells read by that class."""
    magic = b"DATRIE V1.0.0".ljust(32, b"\0")
    return dadl_image[:8] + magic + dadl_image[40:]


def compact_cells(image):
    """A double-array image (root, count, magic, cells) cut after its last cell in use: the free
    cells that building leaves at the end make the images too large for seeds, and lookups treat
    cells past the count as absent. Returns the shorter image and the bytes after the original."""
    root, count = struct.unpack_from("<ii", image, 0)
    used = root
    for i in range(count):
        if struct.unpack_from("<i", image, 40 + 8 * i + 4)[0] > 0:
            used = max(used, i)
    return (image[:4] + struct.pack("<i", used + 1) + image[8:40 + 8 * (used + 1)],
            image[40 + 8 * count:])


def compact_double_trie(image):
    """A DoubleTrie image (magic, tail count, tail, left and right tries) with both tries cut."""
    tail_end = 36 + 8 * struct.unpack_from("<i", image, 32)[0]
    left, rest = compact_cells(image[tail_end:])
    right, rest = compact_cells(rest)
    return image[:tail_end] + left + right + rest


def ws_trie_corpus(ws_trie):
    if ws_trie is None:
        return
    source = ROOT / "tests" / "fixtures" / "ws" / "trie"
    with tempfile.TemporaryDirectory() as tmp:
        for keys in sorted(source.glob("*.keys")):
            lookups = [line for line in keys.read_text(encoding="utf-8").splitlines()
                       if line and not line.startswith("#")][:3]
            text = " ".join(lookups).encode("utf-8")
            images = {}
            for kind, flags in (("double", []), ("dadl", ["--dadl"])):
                image = pathlib.Path(tmp) / f"{keys.stem}.{kind}"
                subprocess.run([ws_trie, "build", *flags, str(keys), str(image)], check=True)
                images[kind] = image.read_bytes()
            images["double"] = compact_double_trie(images["double"])
            images["dadl"] = b"".join(compact_cells(images["dadl"]))
            images["plain"] = plain_trie_image(images["dadl"])
            for kind, image in images.items():
                for mode, extra in (("memory", 0), ("file", WS_TRIE_FROM_FILE)):
                    choice = bytes([WS_TRIE_CLASSES[kind] | extra])
                    yield f"{keys.stem}-{kind}-{mode}", choice + image + text


def ws_dict_corpus(ws_dict):
    if ws_dict is None:
        return
    source = ROOT / "tests" / "fixtures" / "ws" / "dict"
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "core.dict"
        for name, arguments in (("core", [str(source / "core.table")]),
                                ("user", ["--user", str(source / "user.list")])):
            subprocess.run([ws_dict, *arguments, str(out)], check=True)
            image = out.read_bytes()
            # The trie after the header and the value area, cut as in the trie seeds.
            trie_at = 56 + struct.unpack_from("<I", image, 32)[0]
            yield name, image[:trie_at] + compact_double_trie(image[trie_at:])


def ws_config_corpus():
    yield "segmenter", (b"# segmenter settings\n$res = /res/ws\nENABLE_DFA_RECOGNIZER = true\n"
                        b"ENABLE_CRF = false\nNUMBER_SPLIT_LEN = 12\nDICT = $res/lorvane.dict\n")
    yield "file-rules", (b"A = 1 = 2\n #B = entry\n#C = comment\n//D = comment\nE =\n = nothing\n"
                         b"no equals sign\nF = cr\r\n\t G\t=\tspaced \a\nH = first\nH = second\n"
                         b"LAST = unterminated")
    yield "variables", (b"$data = D\n$data_dir = /res\nP = $data_dir/x.dict\n$a = 1\n$ab = 2\n"
                        b"Q = $ab\n$b = x$a\nR = $b\n$self = <$self>\nS = $self\nW = 0.25\n")
    yield "include-missing", b"A = 1\n#include \"nowhere.conf\"\nB = 2\n"


def vyr_net_corpus():
    nets = json.loads((ROOT / "tests" / "vyr" / "nets.json").read_text())
    for name, description in nets.items():
        yield name, vyrnet.stream(description)


def rule_set_corpus():
    for path in sorted((ROOT / "tests" / "fixtures" / "rules").glob("*.rules")):
        yield path.stem, rule_sets.compile_file(path)


def pos_model_corpus():
    lines = tagger_resources.MODEL_LINES
    yield "hand-written", "\n".join(lines).encode("utf-8")
    yield "comments-and-spaces", ("\n".join(["# a comment"] + lines[:4] + [""] + lines[4:])
                                  + "\n").encode("utf-8")
    yield "feature-with-tabs", b"NN\tW0_a\tb\t1.5\nVB\tW0_a\tb\t-2e-3\nNN\t->\tVB\t0.25\n"


# Model buffers as flatc's JSON: a small graph of each kind of table the format nests.
TARN_MODELS = {
    "empty": {},
    "conv-pool": {
        "bizCode": "seed",
        "tensorName": ["input", "conv", "pool"],
        "tensorNumber": 3,
        "outputName": ["pool"],
        "oplists": [
            {"type": "Input", "name": "input", "outputIndexes": [0],
             "param_type": "InputParam", "param": {"dims": [1, 3, 8, 8]}},
            {"type": "Convolution", "name": "conv", "inputIndexes": [0], "outputIndexes": [1],
             "param_type": "Convolution2D",
             "param": {"common": {"kernelX": 3, "kernelY": 3, "outputCount": 2, "inputCount": 3,
                                  "pads": [1, 1]},
                       "weight": [0.5] * 54, "bias": [0.0, 1.0]}},
            {"type": "Pooling", "name": "pool", "inputIndexes": [1], "outputIndexes": [2],
             "param_type": "PoolParam", "param": {"isGlobal": True, "type": "AvePool"}},
        ],
    },
    "const-and-subgraph": {
        "tensorName": ["c", "out"],
        "oplists": [
            {"type": "Const", "outputIndexes": [0], "param_type": "Blob",
             "param": {"dims": [2, 2], "dataType": "Int64", "int64s": [1, 2, 3, 4],
                       "strings": ["a", "b"]}},
            {"type": "Softmax", "inputIndexes": [0], "outputIndexes": [1],
             "param_type": "AxisParam", "param": {"axis": -1}},
        ],
        "tensorDescribes": [{"index": 1, "name": "out",
                             "regions": [{"src": {"offset": 1, "stride": [1, 2]},
                                          "dst": {"stride": [2, 1]}, "size": [1, 2, 2]}],
                             "quantInfo": {"scale": 0.5, "type": "Int8"}}],
        "subgraphs": [{"name": "body", "inputs": [0], "outputs": [1], "tensors": ["x", "y"],
                       "nodes": [{"type": "ReLU", "inputIndexes": [0], "outputIndexes": [1]}]}],
        "auxLibrary": {"name": "aux", "groups": [{"name": "g", "stages": [
            {"name": "s", "valuesA": [1], "tensorsA": [{"byteA": 1, "blob": {"dims": [1]}}]}]}],
            "programs": [{"values": [3], "name": "p", "bytesA": [1, 2], "textA": "t"}]},
    },
}


def tarn_model_corpus(flatc):
    if flatc is None:
        return
    schema = ROOT / "tarn" / "schema"
    with tempfile.TemporaryDirectory() as tmp:
        for name, model in TARN_MODELS.items():
            source = pathlib.Path(tmp) / f"{name}.json"
            source.write_text(json.dumps(model))
            subprocess.run([flatc, "-b", "--no-warnings", "-I", str(schema), "-o", tmp, str(schema / "tarn.fbs"),
                            str(source)], check=True)
            yield name, (pathlib.Path(tmp) / f"{name}.bin").read_bytes()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--ws-trie", help="the trie builder, tools/ws_trie")
    parser.add_argument("--ws-dict", help="the dictionary builder, tools/ws_dict")
    parser.add_argument("--flatc", help="the FlatBuffers compiler")
    args = parser.parse_args(argv)
    resources = args.out_dir / "resources"
    shutil.rmtree(resources, ignore_errors=True)
    general_resources.main(["--out-dir", str(resources)])
    corpora = {
        "request": request_corpus(),
        "language_data": language_data_corpus(resources),
        "tn_rules": tn_rules_corpus(),
        "tokenizer_config": tokenizer_config_corpus(),
        "rank_file": rank_file_corpus(),
        "voice_map": voice_map_corpus(),
        "compact_trie": compact_trie_corpus(),
        "ws_trie": ws_trie_corpus(args.ws_trie),
        "ws_config": ws_config_corpus(),
        "ws_dict": ws_dict_corpus(args.ws_dict),
        "vyr_net": vyr_net_corpus(),
        "rule_set": rule_set_corpus(),
        "pos_model": pos_model_corpus(),
        "tarn_model": tarn_model_corpus(args.flatc),
    }
    for target, seeds in corpora.items():
        folder = args.out_dir / "corpus" / target
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
        for name, data in seeds:
            if len(data) <= MAX_SEED_BYTES:
                (folder / name).write_bytes(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
