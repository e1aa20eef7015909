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
    builds = ensure_builds(build_dir, tools_dir, jobs)   # made where not current, side by side
or as a program:
    make_demo_resources.py --out-dir DIR [--tools-dir DIR] [--mandarin BUILT] [--cantonese BUILT]
                           [--sichuan BUILT] [--shanghai BUILT]
"""

import argparse
import collections
import concurrent.futures
import multiprocessing
import os
import pathlib
import sys

import demo_directory
# The demo's languages and fixture records, for the callers that take them from here.
from demo_directory import LANGUAGES, records  # noqa: F401
import make_cantonese_resources
import make_mandarin_resources
import make_shanghai_resources
import make_sichuan_resources
import word_lists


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


def _ensure_built(language, folder, tools_dir, jobs):
    return WORD_LIST_BUILDS[language].builder.ensure_built(folder, tools_dir, jobs)


def ensure_builds(build_dir, tools_dir=None, jobs=None, cached_only=False, program=None):
    """The builds from public word lists that `build_dir` keeps, each made where it is not current
    (for the installed sources and builders), by language: (folder, counts), or (None, the
    FileNotFoundError that says which sources are missing). The builds to make run side by side,
    each builder in a process of its own, and share `jobs` processes for their long steps
    (default: one for each core; 1: one after the other, in this process).
    With `cached_only` a build that is not current is left out. `program`, when given, names the
    caller in a progress line that says what is being built (on a terminal); each builder says its
    own stages."""
    folders = {language: pathlib.Path(build_dir) / build.folder
               for language, build in WORD_LIST_BUILDS.items()}
    pending = [language for language, folder in folders.items()
               if not WORD_LIST_BUILDS[language].builder.is_built(folder)]
    if cached_only:
        folders = {language: folder for language, folder in folders.items()
                   if language not in pending}
        pending = []
    jobs = (os.cpu_count() or 1) if jobs is None else max(jobs, 1)
    progress = word_lists.Progress(program) if program else None
    if pending and progress:
        side = " side by side" if len(pending) > 1 and jobs > 1 else ""
        progress.stage("building " + " and ".join(
            f"{language.capitalize()} ({folders[language]})" for language in pending) +
            f" from public word lists{side}")
    made = {}
    if len(pending) > 1 and jobs > 1:
        context = multiprocessing.get_context(
            "fork" if "fork" in multiprocessing.get_all_start_methods() else None)
        # A process for each build, which shares the jobs with the others.
        pools = {language: concurrent.futures.ProcessPoolExecutor(1, mp_context=context)
                 for language in pending}
        try:
            running = {language: pool.submit(_ensure_built, language, folders[language],
                                             tools_dir, max(1, jobs // len(pending)))
                       for language, pool in pools.items()}
            for language, future in running.items():
                try:
                    made[language] = (folders[language], future.result())
                except FileNotFoundError as error:
                    made[language] = (None, error)
        finally:
            for pool in pools.values():
                pool.shutdown()
    builds = {}
    for language, folder in folders.items():
        if language in made:
            builds[language] = made[language]
            continue
        try:
            builds[language] = (folder, _ensure_built(language, folder, tools_dir, jobs))
        except FileNotFoundError as error:
            builds[language] = (None, error)
    if pending and progress:
        progress.stage("built " + ", ".join(
            f"{language.capitalize()}" if builds[language][0] is not None else
            f"no {language.capitalize()} (its sources are missing)" for language in pending))
    return builds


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
