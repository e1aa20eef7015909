#!/usr/bin/env python3
"""Writes a whole resource directory for the engine.

    languagedata_embedded.bin   one record per language type id, each with the text-normalisation
                                rules of tn/byte_languages.tnrules, the English records with
                                tn/english.tnrules (American) and tn/british.tnrules
    tokenizer/                  the tokenizer files of tokenizer_files.py
    voice_lang_map.json         one voice per record: "voice_<alias>" with its type id
    festival/                   with festival=True: the Festival setup of festival_dir.py
    ws, ws_chhk, ws_zhsc, ws_chsh, ws_hk
                                with segmenters="dict" (or "crf", or True for "dict"): the
                                word-segmenter directories of ws_dir.py, one per directory name

English records (types 1, 3, 27 and 29) carry the radio phone set that Festival's CMU lexicon
uses, vowels marked.

The default languages are the thirteen that are read as bytes and American English. Records of
the types that need a word segmenter (2, 4, 5, 6, 7, 9, 10, 14, 24, 26, 28, 31) or a Japanese
dictionary (8) also need those directories; this writer makes the segmenter ones on request.

Use as a module:
    write_resource_directory(directory, type_ids=BYTE_TYPES + (1,), voice_map=True,
                             encodings=("multilingual",), records=None, break_model_ids=(),
                             festival=False, segmenters=False)
or as a program:
    resource_dir.py --out-dir DIR [--type-id N ...] [--encoding NAME ...] [--no-voice-map]
                    [--break-model-id N ...] [--festival] [--festival-extra FILE ...]
                    [--segmenters [dict|crf]]
"""

import argparse
import json
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import festival_dir  # noqa: E402
import langdata  # noqa: E402
import tokenizer_files  # noqa: E402
import ws_dir  # noqa: E402

# The word-segmenter directories that the language records name.
SEGMENTER_DIRS = ("ws", "ws_chhk", "ws_zhsc", "ws_chsh", "ws_hk")

RULES_DIR = pathlib.Path(__file__).resolve().parents[1] / "language_data" / "tn"
RULES_FILE = RULES_DIR / "byte_languages.tnrules"
# The English records' own rules: American (and its kin) and British.
ENGLISH_RULES = {1: RULES_DIR / "english.tnrules", 3: RULES_DIR / "british.tnrules",
                 27: RULES_DIR / "english.tnrules", 29: RULES_DIR / "english.tnrules"}

# Type id and the first alias of each language read as bytes.
BYTE_LANGUAGES = {
    11: "indonesian", 12: "malay", 13: "filipino", 15: "vietnamese", 16: "thai", 18: "korean",
    19: "ru", 20: "es", 21: "it", 22: "french", 23: "dede", 25: "arabic", 30: "portuguese",
}
BYTE_TYPES = tuple(BYTE_LANGUAGES)
ENGLISH_TYPE = 1
ENGLISH_TYPES = (1, 3, 27, 29)

# Festival's radio phone set, in its order; the vowels carry the stress digit.
RADIO_VOWELS = ("aa ae ah ao aw ax axr ay eh el em en er ey ih iy ow oy uh uw").split()
RADIO_PHONES = ("aa ae ah ao aw ax axr ay b ch d dh dx eh el em en er ey f g hh hv ih iy jh k l m n "
                "nx ng ow oy p r s sh t th uh uw v w y z zh pau h# brth").split()


def radio_phones():
    return [{"id": i, "name": name, "carries_tone": int(name in RADIO_VOWELS)}
            for i, name in enumerate(RADIO_PHONES)]
VOICE_MAP_NAME = "voice_lang_map.json"


def language_record(type_id, break_model_ids=(), model_data=b"model"):
    """A record with the byte-language rules (an English record with its own) and, when ids are
    given, a transformer break model
    of each id, whose bytes are `model_data` (by default bytes that do not load; tarn_model.py
    writes models that do)."""
    rules = ENGLISH_RULES.get(type_id, RULES_FILE)
    record = {"type_id": type_id, "TnRules": {"rules_file": str(rules)}}
    if type_id in ENGLISH_TYPES:
        record["phones"] = radio_phones()
    if break_model_ids:
        models = [{"id": i, "name": f"model{i}", "data": model_data} for i in break_model_ids]
        record["sections"] = {"TransfBreakModelData": {"form": "current", "models": models}}
    return record


def voice_map_document(type_ids):
    aliases = {**BYTE_LANGUAGES, ENGLISH_TYPE: "en-us"}
    return {"voice_lang": [{"voice": f"voice_{aliases.get(t, t)}", "lang": t}
                           for t in type_ids]}


def write_resource_directory(directory, type_ids=BYTE_TYPES + (ENGLISH_TYPE,), voice_map=True,
                             encodings=("multilingual",), records=None, break_model_ids=(),
                             festival=False, festival_extra=(), segmenters=False,
                             tools_dir=None):
    """Writes the directory; `records` (langdata records) replaces the records of `type_ids`.
    `festival_extra` files are copied into festival/ beside the setup; `segmenters` ("dict",
    "crf" or True) adds the segmenter directories."""
    directory = pathlib.Path(directory)
    if records is None:
        records = [language_record(t, break_model_ids) for t in type_ids]
    langdata.write_language_data(directory, {"records": records})
    if encodings:
        tokenizer_files.write_tokenizer_files(directory, encodings)
    if voice_map:
        type_list = [record.get("type_id", 0) for record in records]
        (directory / VOICE_MAP_NAME).write_text(json.dumps(voice_map_document(type_list)),
                                                encoding="utf-8")
    if festival:
        festival_dir.write_festival_directory(directory / "festival", extra_files=festival_extra)
    if segmenters:
        source = "dict" if segmenters is True else segmenters
        for name in SEGMENTER_DIRS:
            ws_dir.write_ws_directory(directory / name, source, tools_dir)
    return directory


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--type-id", action="append", type=int, dest="type_ids")
    parser.add_argument("--encoding", action="append", dest="encodings")
    parser.add_argument("--no-voice-map", action="store_true")
    parser.add_argument("--break-model-id", action="append", type=int, dest="break_model_ids")
    parser.add_argument("--festival", action="store_true")
    parser.add_argument("--festival-extra", action="append", default=[])
    parser.add_argument("--segmenters", nargs="?", const="dict", default=None)
    args = parser.parse_args(argv)
    write_resource_directory(args.out_dir,
                             type_ids=tuple(args.type_ids or BYTE_TYPES + (ENGLISH_TYPE,)),
                             voice_map=not args.no_voice_map,
                             encodings=tuple(args.encodings or ["multilingual"]),
                             break_model_ids=tuple(args.break_model_ids or ()),
                             festival=args.festival or bool(args.festival_extra),
                             festival_extra=tuple(args.festival_extra),
                             segmenters=args.segmenters or False)
    return 0


if __name__ == "__main__":
    sys.exit(main())
