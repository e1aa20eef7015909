#!/usr/bin/env python3
"""Writes the demo's resource directory: the fixture's records and segmenters
(tools/demo_directory.py says what each language gets), with the Mandarin, Cantonese, Sichuanese
and Shanghainese that tools/make_mandarin_resources.py, make_cantonese_resources.py,
make_sichuan_resources.py and make_shanghai_resources.py build from public word lists when given
them.

`make demo` gives the directory those builds: their records replace the fixture's and their
segmenters "ws", "ws_chhk", "ws_hk", "ws_zhsc" and "ws_chsh" the small ones, so that ordinary
text reads on every Chinese road. The fixture's directory stays for the tests.

Use as a module:
    write_resources(directory, extra_records=(), tools_dir=None, builds=None)
        # extra langdata records after the languages, each replacing the demo's record of its
        # type; builds: {"mandarin": folder, "cantonese": folder, "sichuan": folder,
        # "shanghai": folder} of folders the builders made
    builds = current_builds(build_dir)   # the builds that build_dir holds current
or as a program:
    make_demo_resources.py --out-dir DIR [--tools-dir DIR] [--mandarin BUILT] [--cantonese BUILT]
                           [--sichuan BUILT] [--shanghai BUILT]
"""

import argparse
import collections
import pathlib
import sys

import demo_directory
# The demo's languages and fixture records, for the callers that take them from here.
from demo_directory import LANGUAGES, records  # noqa: F401
import make_cantonese_resources
import make_mandarin_resources
import make_shanghai_resources
import make_sichuan_resources


# A build from public word lists that the demo's directory can take: its builder, its folder in
# the build tree, the records made from it, the segmenter directories it holds and the aliases
# that select its records.
WordListBuild = collections.namedtuple("WordListBuild",
                                       "builder folder records segmenters aliases")
WORD_LIST_BUILDS = {
    "mandarin": WordListBuild(make_mandarin_resources, "mandarin_resources",
                              make_mandarin_resources.demo_records,
                              make_mandarin_resources.SEGMENTERS,
                              ("pinyin", "zh-cn", "zh_cn", "zhcn")),
    "cantonese": WordListBuild(make_cantonese_resources, "cantonese_resources",
                               make_cantonese_resources.cantonese_records,
                               make_cantonese_resources.SEGMENTERS,
                               ("cantonese", "cantonese_neural", "hk", "hk_cantonese")),
    "sichuan": WordListBuild(make_sichuan_resources, "sichuan_resources",
                             make_sichuan_resources.demo_records,
                             make_sichuan_resources.SEGMENTERS, ("sichuan",)),
    "shanghai": WordListBuild(make_shanghai_resources, "shanghai_resources",
                              make_shanghai_resources.demo_records,
                              make_shanghai_resources.SEGMENTERS, ("shanghai", "wuushanghai")),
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
    built = []
    for language, folder in (builds or {}).items():
        build = WORD_LIST_BUILDS[language]
        built.append((build.records(pathlib.Path(folder)), folder, build.segmenters))
    return demo_directory.write_resources(directory, extra_records, tools_dir, built)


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
