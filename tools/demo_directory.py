"""The demo's resource directory as language_data/ makes it, and the writer that puts builds from
public word lists into it: what tools/make_demo_resources.py and the builders
(tools/make_mandarin_resources.py, tools/make_cantonese_resources.py) share, so that each of them
imports this module and none imports another.

The directory holds a "languagedata_embedded.bin" with one record for each language that is read
letter by letter, each with its text-normalisation rules, the tokenizer files and a voice map.
Spanish and Russian get the rule sources of language_data/tn/ for money, percentages, times,
ordinals, numbers and symbols; French, German, Italian and Portuguese theirs for numbers,
percentages and euros (french.tnrules, german.tnrules, ...); Spanish, French, German, Italian and
Portuguese also read dates, times, ordinals, scores and ranges, telephone numbers and units as each
writes them; the other languages read signed and decimal numbers in words (numbers*.tnrules); each
with the thousands and decimal separators that it writes. American and British English ("enus", "engb") get the radio phone set and the Festival
setup in "festival/". Japanese gets its phone set and the dictionary folder "jprsc"
(language_data/japanese.py). Mandarin ("zhcn") gets the pinyin record of
language_data/mandarin.py with its rules and networks, and the segmenter directories built from
its word table by the tools/ builders (`tools_dir`, by default the build tree's tools/), and the
tokenizer's vocabulary gets its tokens. Cantonese ("cantonese", "cantonese_neural", "hk"),
Sichuanese ("sichuan") and Shanghainese ("shanghai") get the records of language_data/dialects.py
over their own small segmenters ("ws_chhk", "ws_hk", "ws_zhsc", "ws_chsh").

Use as a module:
    write_resources(directory, extra_records=(), tools_dir=None, built=())
        # extra langdata records after the languages, each replacing the demo's record of its
        # type; built: (records, folder, segmenter names) of each build from public word lists
    records()   # the fixture's records of the demo
"""

import pathlib
import shutil
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
LANGUAGE_DATA = HERE.parent / "language_data"
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(LANGUAGE_DATA))
import dialects  # noqa: E402
import japanese  # noqa: E402
import mandarin  # noqa: E402
import resource_dir  # noqa: E402
import word_lists  # noqa: E402

# Language type id, language alias, rules source.
LANGUAGES = [
    (11, "indonesian", "indonesian"),
    (12, "malay", "malay"),
    (13, "filipino", "filipino"),
    (15, "vietnamese", "vietnamese"),
    (16, "thai", "thai"),
    (18, "korean", "korean"),
    (19, "ru", "russian"),
    (20, "es", "spanish"),
    (21, "it", "italian"),
    (22, "french", "french"),
    (23, "german", "german"),
    (25, "arabic", "arabic"),
    (30, "portuguese", "portuguese"),
]


ENGLISH = [(1, "enus"), (3, "engb")]


def records():
    return [{"type_id": type_id, "TnRules": {"rules_file": str(LANGUAGE_DATA / "tn" / f"{rules}.tnrules")}}
            for type_id, _, rules in LANGUAGES] + [
                resource_dir.language_record(type_id) for type_id, _ in ENGLISH] + [
                japanese.japanese_record(), mandarin.road_record(),
                dialects.cantonese_record(), dialects.sichuan_record(),
                dialects.shanghai_record(), dialects.cantonese_record(10),
                dialects.cantonese_record(14)]


def write_resources(directory, extra_records=(), tools_dir=None, built=(),
                    program="make_demo_resources.py"):
    """An extra record replaces the demo's record of its type. `built`: (records, folder, segmenter
    names) of each build from public word lists, whose records come before the extra ones and
    replace the fixture's of their types, and whose segmenter folders replace the fixture's. The
    directory is written beside its place and takes it once complete (word_lists.built_aside), so
    that an engine never reads one half written and an interrupted write leaves the last one.
    Festival's data ("festival/") and naist-jdic ("jprsc/") are absolute links into the system's
    folders, which a copy elsewhere must follow (cp -rL). A segmenter dictionary that a user
    changed since it was written from its build is named as replaced, as `program` (each build
    keeps a record of the dictionaries written from it: word_lists.record_dictionaries)."""
    changed = [(folder, word_lists.changed_dictionaries(folder, directory, segmenters))
               for _, folder, segmenters in built]
    with word_lists.built_aside(directory) as folder:
        _write(folder, extra_records, tools_dir, built)
    for (_, build_folder, segmenters), (_, paths) in zip(built, changed):
        word_lists.record_dictionaries(build_folder, directory, segmenters)
        word_lists.say_replaced(program, paths, build_folder)
    return pathlib.Path(directory)


def _write(directory, extra_records, tools_dir, built):
    built = [(list(build_records), pathlib.Path(folder), segmenters)
             for build_records, folder, segmenters in built]
    extra_records = [record for build_records, _, _ in built
                     for record in build_records] + list(extra_records)
    replaced = {record.get("type_id", 0) for record in extra_records}
    kept = [record for record in records() if record["type_id"] not in replaced]
    with tempfile.TemporaryDirectory() as source:
        mandarin.write_ws_source(source, road=True)
        directory = resource_dir.write_resource_directory(
            directory, records=kept + list(extra_records), festival=True, segmenters=source,
            tools_dir=tools_dir)
    dialects.write_ws_directories(directory, tools_dir)
    for _, folder, segmenters in built:
        for name in segmenters:
            shutil.rmtree(directory / name)
            shutil.copytree(folder / name, directory / name)
    mandarin.write_tokenizer_files(directory)  # the shared vocabulary with the road's tokens
    japanese.write_jprsc(directory)
    return directory
