#!/usr/bin/env python3
"""The records of the Cantonese, dialect and mixed analysers and the dialects' segmenter sources.

The dialect records are the Mandarin analyser tests' pinyin record (language_data/mandarin.py)
with its networks and the Mandarin normalisation rules (the Cantonese ones with the rules of
tn/cantonese.tnrules laid over them: Hong Kong's dollar and telephone numbers), over their own
words in dialects/:
    ws_chhk   Cantonese (type 4) and neural Cantonese (10): Jyutping
    ws_hk     Hong Kong neural Cantonese (14): Jyutping, simplified characters
    ws_zhsc   Sichuanese (6): pinyin
    ws_chsh   Shanghainese (9): a romanisation with five tones, simplified characters
Every phone set is the Mandarin road's, which also holds the radio phones that Festival gives
English words; the three Cantonese records share one Jyutping lexicon, and the phones it needs
beyond that set come after it; Shanghainese likewise. The mixed Mandarin and British English
record (type 7) is the Mandarin road's record. The segmenter sources are read by ws_dir.py with
the Mandarin part-of-speech model.

Use as a module:
    cantonese_record(type_id=4), sichuan_record(), shanghai_record(), mixed_record()
    write_ws_sources(directory)      # directory/ws_chhk ... for ws_dir.py
    write_ws_directories(resources, tools_dir=None)   # the built segmenters into `resources`
    write_resources(directory, tools_dir=None)   # all six records, their segmenters, Festival
or as a program:
    dialects.py --out-dir DIR [--tools-dir DIR]
"""

import argparse
import pathlib
import shutil
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tools"))
import mandarin  # noqa: E402
import ws_dir  # noqa: E402

HERE = pathlib.Path(__file__).resolve().parent / "dialects"
SEGMENTERS = ("ws_chhk", "ws_zhsc", "ws_chsh", "ws_hk")

# Jyutping syllables (without tone) to phones, and the phones that the Mandarin and English set
# lacks with whether they carry the tone.
CANTONESE_SYLLABLES = {
    "nei": "n ei", "hou": "h ou", "sai": "s ai", "gaai": "g aai", "ngo": "ng o", "hai": "h ai",
    "hoeng": "h oeng", "gong": "g ong", "jan": "j an", "do": "d o", "ze": "z e", "m": "m",
    "goi": "g oi", "zou": "z ou", "san": "s an", "baa": "b aa", "si": "s i",
}
CANTONESE_PHONES = [("ng", 0), ("aai", 1), ("oeng", 1), ("oi", 1), ("aa", 1)]

SHANGHAINESE_SYLLABLES = {
    "non": "n on", "hau": "h au", "aq": "aq", "la": "l a", "zy": "z y", "zaon": "z aon",
    "he": "h e", "nyin": "ny in", "ciau": "c iau", "kue": "k ue", "tia": "t ia",
}
SHANGHAINESE_PHONES = [("on", 1), ("au", 1), ("aq", 1), ("aon", 1), ("ny", 0), ("iau", 1),
                       ("ue", 1)]


def words(name):
    """(word, [toned syllable, ...]) of a segmenter source's word table."""
    rows = []
    for line in (HERE / name / "words.table").read_text(encoding="utf-8").splitlines():
        if line and not line.startswith("#"):
            word, _, reading, _ = line.split("\t")
            rows.append((word, reading.split(";")[1].split()))
    return rows


RULES_DIR = HERE.parent / "tn"
CANTONESE_TYPES = (4, 10, 14)


def _rule_line_key(section, line):
    """(section, key) of an ini line "key = value", None for any other line."""
    key, equals, _ = line.partition("=")
    key = key.strip().lower()
    if not equals or not key or key.startswith((";", "#", "[")):
        return None
    return section, key


def overlaid_rules(base, overlay):
    """The rules source `base` with the ini lines of `overlay` in place of its lines of the same
    section and key, and those it lacks at the end of their section. The overlay holds no maps or
    sets."""
    base_ini, directive, base_rest = base.partition("\n@@")
    if "\n@@" in overlay or overlay.startswith("@@"):
        raise ValueError("an overlay of rules holds ini lines only")
    pending = {}  # section -> {key: line}, in the overlay's order
    section = ""
    for line in overlay.splitlines():
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            section = stripped[1:-1].strip().lower()
        elif (place := _rule_line_key(section, line)) is not None:
            pending.setdefault(section, {})[place[1]] = line
    out = []
    section = ""

    def flush(name):
        out.extend(pending.pop(name, {}).values())

    for line in base_ini.split("\n"):
        stripped = line.strip()
        if stripped.startswith("[") and stripped.endswith("]"):
            flush(section)
            section = stripped[1:-1].strip().lower()
            out.append(line)
        elif (place := _rule_line_key(section, line)) is not None and \
                place[1] in pending.get(section, {}):
            out.append(pending[section].pop(place[1]))
        else:
            out.append(line)
    flush(section)
    for name, lines in pending.items():
        out.append(f"[{name}]")
        out.extend(lines.values())
    return "\n".join(out) + directive + base_rest


def rules(type_id):
    """The normalisation rules of a dialect record, as langdata.py takes them."""
    mandarin_rules = RULES_DIR / "mandarin.tnrules"
    if type_id not in CANTONESE_TYPES:
        return {"rules_file": str(mandarin_rules)}
    return {"rules": overlaid_rules(mandarin_rules.read_text(encoding="utf-8"),
                                    (RULES_DIR / "cantonese.tnrules").read_text(encoding="utf-8"))}


def dialect_record(type_id):
    out = mandarin.record(type_id, full_syllable=False)
    out["TnRules"] = rules(type_id)
    return out


def with_phones(record, lexicon, extra_phones):
    """The dialect's lexicon, and its phones after the Mandarin and English ones (the record's
    phone set, like the Mandarin road's, holds the radio phones that Festival gives English
    words)."""
    record["Lexicon"] = lexicon
    phones = mandarin.road_record(record["type_id"])["phones"]
    names = {phone["name"] for phone in phones}
    phones += [{"name": name, "carries_tone": tone} for name, tone in extra_phones
               if name not in names]
    record["phones"] = [dict(phone, id=i) for i, phone in enumerate(phones)]
    return record


def cantonese_record(type_id=4):
    """Cantonese (4) and the neural Cantonese types (10, 14) alike."""
    return with_phones(dialect_record(type_id), CANTONESE_SYLLABLES, CANTONESE_PHONES)


def shanghai_record(type_id=9):
    return with_phones(dialect_record(type_id), SHANGHAINESE_SYLLABLES, SHANGHAINESE_PHONES)


def mixed_record(type_id=7):
    return mandarin.road_record(type_id)


def sichuan_record(type_id=6):
    lexicon = dict(mandarin.SYLLABLES)
    for _, syllables in words("ws_zhsc"):
        for syllable in syllables:
            key = syllable.rstrip("12345")
            lexicon.setdefault(key, mandarin.spell_syllable(key))
    return with_phones(dialect_record(type_id), lexicon, [])


def write_ws_sources(directory):
    directory = pathlib.Path(directory)
    for name in SEGMENTERS:
        source = directory / name
        source.mkdir(parents=True, exist_ok=True)
        for file in ("VexTokenizer_example.conf", "words.table", "rules.txt"):
            shutil.copyfile(HERE / name / file, source / file)
        (source / "pos.hmm").write_text(mandarin.pos_model(), encoding="utf-8")
    return directory


def write_ws_directories(resources, tools_dir=None):
    """Replaces the resource directory's dialect segmenters with the dialects' own."""
    with tempfile.TemporaryDirectory() as source:
        write_ws_sources(source)
        for name in SEGMENTERS:
            target = pathlib.Path(resources) / name
            shutil.rmtree(target, ignore_errors=True)
            ws_dir.write_ws_directory(target, pathlib.Path(source) / name, tools_dir)
    return resources


def records():
    return [cantonese_record(4), sichuan_record(), mixed_record(), shanghai_record(),
            cantonese_record(10), cantonese_record(14)]


def write_resources(directory, tools_dir=None):
    """The six records with their segmenters (the mixed record's is the Mandarin road's "ws") and
    the Festival setup that the inner English analysers need."""
    import resource_dir  # it imports the writers that import this module
    with tempfile.TemporaryDirectory() as source:
        mandarin.write_ws_source(source, road=True)
        directory = resource_dir.write_resource_directory(
            directory, records=records(), festival=True, segmenters=source, tools_dir=tools_dir)
    return write_ws_directories(directory, tools_dir)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--tools-dir", type=pathlib.Path)
    args = parser.parse_args(argv)
    write_resources(args.out_dir, args.tools_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
