#!/usr/bin/env python3
"""Writes the demo's resource directory: a "languagedata_embedded.bin" with one record for each
language that is read letter by letter, each with its text-normalisation rules, the tokenizer
files and a voice map.

Spanish and Russian get the rule sources of tests/fixtures/tn/ for money, times, ordinals,
numbers and symbols; the other languages read signed and decimal numbers in words, with the
thousands and decimal separators that each writes (numbers*.tnrules, french.tnrules). American and British
English ("enus", "engb") get the radio phone set and the Festival setup in "festival/". Japanese
gets its phone set and the dictionary folder "jprsc" (tests/fixtures/japanese.py). Mandarin
("zhcn") gets the pinyin record of tests/fixtures/mandarin.py with its rules and networks, and
the segmenter directories built from its word table by the tools/ builders (`tools_dir`, by
default the build tree's tools/), and the tokenizer's vocabulary gets its tokens. Cantonese
("cantonese", "cantonese_neural", "hk"), Sichuanese ("sichuan") and Shanghainese ("shanghai") get
the records of tests/fixtures/dialects.py over their own small segmenters ("ws_chhk", "ws_hk",
"ws_zhsc", "ws_chsh").

`make demo` gives the directory the Mandarin and Cantonese that tools/make_mandarin_resources.py
and tools/make_cantonese_resources.py build from public word lists: their records replace the
fixture's and their segmenters "ws", "ws_chhk" and "ws_hk" the small ones, so that ordinary text
reads on every Chinese road of the README's example. The fixture's directory stays for the tests.

Use as a module:
    write_resources(directory, extra_records=(), tools_dir=None, builds=None)
        # extra langdata records after the languages, each replacing the demo's record of its
        # type; builds: {"mandarin": folder, "cantonese": folder} of folders the builders made
    builds = current_builds(build_dir)   # the builds that build_dir holds current
or as a program:
    make_demo_resources.py --out-dir DIR [--tools-dir DIR] [--mandarin BUILT] [--cantonese BUILT]
"""

import argparse
import collections
import pathlib
import shutil
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
FIXTURES = HERE.parent / "tests" / "fixtures"
sys.path.insert(0, str(FIXTURES))
import dialects  # noqa: E402
import japanese  # noqa: E402
import mandarin  # noqa: E402
import resource_dir  # noqa: E402
import make_cantonese_resources  # noqa: E402
import make_mandarin_resources  # noqa: E402

# Language type id, language alias, rules source.
LANGUAGES = [
    (11, "indonesian", "numbers_local"),
    (12, "malay", "numbers"),
    (13, "filipino", "numbers"),
    (15, "vietnamese", "numbers_local"),
    (16, "thai", "numbers"),
    (18, "korean", "numbers"),
    (19, "ru", "russian"),
    (20, "es", "spanish"),
    (21, "it", "numbers_point_comma"),
    (22, "french", "french"),
    (23, "german", "numbers_point_comma"),
    (25, "arabic", "numbers"),
    (30, "portuguese", "numbers_point_comma"),
]


ENGLISH = [(1, "enus"), (3, "engb")]


def records():
    return [{"type_id": type_id, "TnRules": {"rules_file": str(FIXTURES / "tn" / f"{rules}.tnrules")}}
            for type_id, _, rules in LANGUAGES] + [
                resource_dir.language_record(type_id) for type_id, _ in ENGLISH] + [
                japanese.japanese_record(), mandarin.road_record(),
                dialects.cantonese_record(), dialects.sichuan_record(),
                dialects.shanghai_record(), dialects.cantonese_record(10),
                dialects.cantonese_record(14)]


# A build from public word lists that the demo's directory can take: its builder, its folder in
# the build tree, the records made from it, the segmenter directories it holds and the aliases
# that select its records.
WordListBuild = collections.namedtuple("WordListBuild",
                                       "builder folder records segmenters aliases")
WORD_LIST_BUILDS = {
    "mandarin": WordListBuild(make_mandarin_resources, "mandarin_resources",
                              lambda built: [make_mandarin_resources.real_record(built)],
                              ("ws",), ("pinyin", "zh-cn", "zh_cn", "zhcn")),
    "cantonese": WordListBuild(make_cantonese_resources, "cantonese_resources",
                               make_cantonese_resources.cantonese_records, ("ws_chhk", "ws_hk"),
                               ("cantonese", "cantonese_neural", "hk", "hk_cantonese")),
}


def current_builds(build_dir):
    """The builds from public word lists that `build_dir` holds for the installed sources, as
    `make demo` leaves them, by language: the `builds` of write_resources."""
    found = {}
    for language, build in WORD_LIST_BUILDS.items():
        built = pathlib.Path(build_dir) / build.folder
        if build.builder.is_built(built):
            found[language] = built
    return found


def aliases_without_build(builds):
    """The aliases whose records the word-list builds would give but `builds` lacks."""
    return {alias for language, build in WORD_LIST_BUILDS.items() if language not in builds
            for alias in build.aliases}


def write_resources(directory, extra_records=(), tools_dir=None, builds=None):
    """An extra record replaces the demo's record of its type. `builds`: by language ("mandarin",
    "cantonese"), folders that the word-list builders made, whose records and segmenters replace
    the fixture's."""
    built = [(WORD_LIST_BUILDS[language], pathlib.Path(folder))
             for language, folder in (builds or {}).items()]
    extra_records = [record for build, folder in built
                     for record in build.records(folder)] + list(extra_records)
    replaced = {record.get("type_id", 0) for record in extra_records}
    kept = [record for record in records() if record["type_id"] not in replaced]
    with tempfile.TemporaryDirectory() as source:
        mandarin.write_ws_source(source, road=True)
        directory = resource_dir.write_resource_directory(
            directory, records=kept + list(extra_records), festival=True, segmenters=source,
            tools_dir=tools_dir)
    dialects.write_ws_directories(directory, tools_dir)
    for build, folder in built:
        for name in build.segmenters:
            shutil.rmtree(directory / name)
            shutil.copytree(folder / name, directory / name)
    mandarin.write_tokenizer_files(directory)  # the shared vocabulary with the road's tokens
    japanese.write_jprsc(directory)
    return directory


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--tools-dir", type=pathlib.Path)
    for language in WORD_LIST_BUILDS:
        parser.add_argument(f"--{language}", type=pathlib.Path, metavar="BUILT",
                            help=f"the folder that make_{language}_resources.py built")
    args = parser.parse_args(argv)
    builds = {language: getattr(args, language) for language in WORD_LIST_BUILDS
              if getattr(args, language)}
    write_resources(args.out_dir, tools_dir=args.tools_dir, builds=builds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
