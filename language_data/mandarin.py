#!/usr/bin/env python3
"""Writes the language data of the Mandarin analyser tests.

    languagedata_embedded.bin   a pinyin record (type 5), whose syllable-to-phones map is keyed by
                                the syllable without its tone, and a full-syllable record (type 0),
                                keyed by the toned syllable; both with the phone set below, the
                                replacement map, the Latin-word reading table, a part-of-speech
                                list, a character embedding, two break networks (prosodic and
                                address) and a polyphone network
    ws/                         the segmenter directory of mandarin/ws/ (its word table is the
                                main dictionary), with the part-of-speech model below; made by
                                ws_dir.py with the tools/ builders
    extra.dict                  the second dictionary, from mandarin/extra.table

The demo's Mandarin (tools/make_demo_resources.py) is built from the same source with the road's
words, rules and tokens of mandarin/road/: `road_record()`, `write_ws_source(dir, road=True)` and
`write_tokenizer_files(dir)`.

Use as a module:
    write_mandarin_data(directory, tools_dir=None)
or as a program:
    mandarin.py --out-dir DIR [--tools-dir DIR]
"""

import argparse
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tools"))
import langdata  # noqa: E402
import tokenizer_files  # noqa: E402
import ws_dir  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent / "mandarin"

INITIALS = "b p m f d t n l g k h j q x zh ch sh r z c s y w".split()
FINALS = ("a o e i u v ai ei ao ou an en ang eng ong er ia ie iao iu ian in ing iang iong ua uo "
          "uai ui uan un uang").split()
PHONES = INITIALS + FINALS

# Syllable (without tone) to phones. "bad" names a phone outside the set.
SYLLABLES = {
    "ni": "n i", "hao": "h ao", "hen": "h en", "zhan": "zh an", "lan": "l an", "guan": "g uan",
    "yin": "y in", "xing": "x ing", "hang": "h ang", "zai": "z ai", "yi": "y i", "qi": "q i",
    "shi": "sh i", "jie": "j ie", "zhang": "zh ang", "san": "s an", "li": "l i",
    "zhong": "zh ong", "guo": "g uo", "chong": "ch ong", "lao": "l ao", "shu": "sh u",
    "mai": "m ai", "ai": "ai", "wan": "w an", "wanr": "w an r", "er": "er",
    "wo": "w o", "bei": "b ei", "jing": "j ing", "lv": "l v", "qv": "q v", "ju": "j u", "jv": "j v",
    "bad": "b zz",
}

# Runs of Latin letters to their readings: syllables joined by " . ", phones by spaces, the tone
# after a phone.
LATIN_READINGS = {
    "k": "k ei1", "t": "t i4", "v": "w ei1", "b": "b i4", "c": "s ei1", "y": "w ai4",
    "abc": "ei1 . b i4 . s ei1", "def": "d i4 . ei1 . f u2", "hi": "h ai1", "Hi": "h ai4",
    "ang": "ang5", "zz": "zz1", "x": "",
}

REPLACEMENTS = {"ＡＴＭ": "取款机", "甲": "甲乙"}


def phones():
    return [{"id": i, "name": name, "carries_tone": int(name in FINALS)}
            for i, name in enumerate(PHONES)]


EMBEDDING_DIM = 196  # frames of the polyphone networks hold 200 values before their marks


def break_net(sign):
    """Frames of [embedding (196), is n, is w, not word end, word end] -> P(break) =
    sigmoid(10 sign e0) and P(phrase break) = sigmoid(10 sign e1)."""
    inputs = EMBEDDING_DIM + 4
    rows = [[0.0] * inputs for _ in range(4)]
    rows[1][0] = 10.0 * sign
    rows[3][1] = 10.0 * sign
    return {"form": "nnet", "components": [
        {"name": "AffineTransform", "out": 4, "in": inputs, "weights": rows, "bias": [0.0] * 4},
        {"name": "BlockSoftmax", "out": 4, "in": 4, "blocks": [2, 2]}]}


def polyphone_model():
    """Mode 1: one shared network over frames and a one-hot of 1 + 2 polyphone ids; "行" (id 0)
    scores its class 3, read "hang2" (its dictionary reading alone is xing2); "长" (id 1) scores a
    class that the reading trie does not hold."""
    inputs = EMBEDDING_DIM + 4 + 3
    bias = [0.0, 0.0, 0.0, 8.0, 8.0, 0.0, 0.0]
    net = {"form": "nnet", "components": [
        {"name": "AffineTransform", "out": 7, "in": inputs,
         "weights": [[0.0] * inputs for _ in range(7)], "bias": bias},
        {"name": "BlockSoftmax", "out": 7, "in": 7, "blocks": [1, 3, 3]}]}
    keys = {"行" + chr(3): 0}
    return {"kind": 1, "char_count": 2, "char_trie": {"keys": {"行": 0, "长": 1}},
            "prons": ["hang2", "xing4", "chang2", "zhang3"], "pron_trie": {"keys": keys},
            "poly_net": net, "context": 2, "feature_dim": inputs}


# Every character but 界 reads as "</s>", (-1, -1, 0, ...): the prosodic network breaks only
# after 界 (a phrase break), the address network (its signs turned round) everywhere else, with
# phrase breaks.
NEURAL_MODELS = {
    "PosTags": ["n", "w"],
    "Embedding": {"form": "float", "dim": EMBEDDING_DIM, "vocab": ["</s>", "界"],
                  "values": ([-1.0, -1.0] + [0.0] * (EMBEDDING_DIM - 2)
                             + [1.0, 1.0] + [0.0] * (EMBEDDING_DIM - 2))},
    "BreakModel": {"net": break_net(1.0), "feature_dim": EMBEDDING_DIM + 4,
                   "flag_feature": EMBEDDING_DIM + 3},
    "Polyphone": polyphone_model(),
}
ADDRESS_MODEL = {"net": break_net(-1.0), "feature_dim": EMBEDDING_DIM + 4,
                 "flag_feature": EMBEDDING_DIM + 3}


def record(type_id, full_syllable):
    if full_syllable:
        syllables = {f"{key}{tone}": value for key, value in SYLLABLES.items()
                     for tone in range(1, 6)}
    else:
        syllables = SYLLABLES
    return {
        "type_id": type_id,
        "phones": phones(),
        "Lexicon": syllables,
        "ReplaceMap": REPLACEMENTS,
        "TrieDictB": {"table": LATIN_READINGS},
        **NEURAL_MODELS,
        "sections": {"AddressBreakModelData": ADDRESS_MODEL},
    }


# The segmenter's part-of-speech model: every transition and start scores 0, so that a word's
# dictionary tags decide; words outside the dictionary are "x", punctuation marks are "w".
POS_TAGS = "n v a d r l p m q u nr ns w x".split()
PUNCTUATION = "， 。 ？ ！ “ ” ： 、 ； …… ～".split()


def pos_model():
    n = len(POS_TAGS)
    lines = [str(n)] + [f"{tag}\t{i}" for i, tag in enumerate(POS_TAGS)]
    lines += [str(n * n)] + [f"{i}\t{j}\t0.0" for i in range(n) for j in range(n)]
    lines += [str(n)] + [f"{i}\t0.0" for i in range(n)]
    lines += ["1", "x\t0.0"]
    lines += [str(len(PUNCTUATION))] + PUNCTUATION
    lines += ["1", "w\t0.0"]
    return "\n".join(lines) + "\n"


ROAD = HERE / "road"

# Finals of the road's words that the phone set spells with two phones.
SPLIT_FINALS = {"ue": "v e", "ve": "v e"}


def road_words():
    """(word, tag, [toned syllable, ...]) of road/words.table."""
    rows = []
    for line in (ROAD / "words.table").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            word, _, reading, _ = line.split("\t")
            tag, pinyin = reading.split(";")
            rows.append((word, tag, pinyin.split()))
    return rows


def spell_syllable(syllable):
    """Initial and final phones of a toneless syllable, or ValueError."""
    initial = next((i for i in sorted(INITIALS, key=len, reverse=True)
                    if syllable.startswith(i) and len(syllable) > len(i)), "")
    final = syllable[len(initial):]
    final = SPLIT_FINALS.get(final, final)
    if any(phone not in PHONES for phone in final.split()):
        raise ValueError(f"no phones for {syllable!r}")
    return f"{initial} {final}".strip()


def road_syllables():
    """The analyser tests' map and every syllable of the road's words."""
    out = dict(SYLLABLES)
    for _, _, syllables in road_words():
        for syllable in syllables:
            key = syllable.rstrip("12345")
            out.setdefault(key, spell_syllable(key))
    return out


def road_record(type_id=5):
    """The pinyin record for whole requests: the road's syllables, the Mandarin normalisation
    rules, one rule set of each kind (polyphone and erhua beside this file, break and tone in
    road/), and a phone set that also holds the radio phones of the English words that Festival
    reads."""
    import resource_dir  # the resource writer imports this module's users, not this module
    out = record(type_id, full_syllable=False)
    out["Lexicon"] = road_syllables()
    out["TnRules"] = {"rules_file": str(HERE.parent / "tn" / "mandarin.tnrules")}
    out["sections"]["PolyRuleData"] = {"rules_file": str(HERE / "poly.rules")}
    out["sections"]["BreakRuleData"] = {"rules_file": str(ROAD / "break.rules")}
    out["sections"]["ToneRuleData"] = {"rules_file": str(ROAD / "tone.rules")}
    out["sections"]["ErhuaRuleData"] = {"rules_file": str(HERE / "erhua.rules")}
    names = set(PHONES)
    out["phones"] = phones() + [dict(phone, id=len(PHONES) + i) for i, phone in enumerate(
        p for p in resource_dir.radio_phones() if p["name"] not in names)]
    return out


def road_tokens():
    """The tokens of road/tokens.txt, in their order."""
    lines = (ROAD / "tokens.txt").read_text(encoding="utf-8").splitlines()
    return [line for line in lines if line and not line.startswith("#")]


def tokenizer_merges():
    """The shared vocabulary's merges, then the road's tokens, each preceded by the merges that
    byte-pair merging needs to reach it: a character's first two bytes, then the character."""
    merges = list(tokenizer_files.MERGES)
    known = {token.encode("utf-8") for token in merges}

    def add(token):
        if token not in known:
            known.add(token)
            merges.append(token)

    for token in road_tokens():
        if len(token) > 2:
            raise ValueError(f"{token!r}: the tokens are characters and two-character words")
        for char in token:
            data = char.encode("utf-8")
            if len(data) != 3:
                raise ValueError(f"{char!r} is not a three-byte character")
            add(data[:2])
            add(data)
        add(token.encode("utf-8"))
    return merges


def write_tokenizer_files(directory):
    """The resource directory's tokenizer files with the road's tokens."""
    return tokenizer_files.write_tokenizer_files(directory, merges=tokenizer_merges())


def write_ws_source(directory, road=False):
    """The readable source of the segmenter directory, for ws_dir.py; with `road`, the main
    dictionary also holds the road's words."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    for name in ("VexTokenizer_example.conf", "words.table", "rules.txt"):
        shutil.copyfile(HERE / "ws" / name, directory / name)
    if road:
        known = {line.split("\t")[0] for line in
                 (HERE / "ws" / "words.table").read_text(encoding="utf-8").splitlines()}
        extra = [line for line in (ROAD / "words.table").read_text(encoding="utf-8").splitlines()
                 if line and not line.startswith("#") and line.split("\t")[0] not in known]
        with open(directory / "words.table", "a", encoding="utf-8") as table:
            table.write("\n".join(extra) + "\n")
    (directory / "pos.hmm").write_text(pos_model(), encoding="utf-8")
    return directory


def write_mandarin_data(directory, tools_dir=None):
    directory = pathlib.Path(directory)
    langdata.write_language_data(directory, {"records": [record(5, False), record(0, True)]})
    with tempfile.TemporaryDirectory() as source:
        write_ws_source(source)
        ws_dir.write_ws_directory(directory / "ws", source, tools_dir)
    tools = pathlib.Path(tools_dir) if tools_dir else ws_dir.default_tools_dir()
    subprocess.run([str(tools / "ws_dict"), str(HERE / "extra.table"),
                    str(directory / "extra.dict")], check=True, stdout=subprocess.DEVNULL)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--tools-dir", type=pathlib.Path)
    args = parser.parse_args(argv)
    write_mandarin_data(args.out_dir, args.tools_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
