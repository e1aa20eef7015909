#!/usr/bin/env python3
"""Builds a word-segmenter directory from a readable source directory with the tools/ builders.

A source directory (language_data/mandarin/ws, or the tests' tests/fixtures/ws/dir_dict and
tests/fixtures/ws/dir_crf) holds:
    VexTokenizer_example.conf   copied as it is
    words.table                 -> lorvane.dict (tools/ws_dict, its tags checked against
                                pos.hmm; for the folders of analysers that simplify the text
                                first, the words they never find named)
    rules.txt                   -> rules.dfa (tools/ws_dfa)
    pos.hmm                     copied as it is (the part-of-speech model is text)
    crf.weights, crf.features, crf.templates   (optional) -> crf.model (tools/ws_crf), with a
                                zero-filled character table punc.table beside it

Use as a module:
    write_ws_directory(out_dir, source="dict", tools_dir=None)
    building = start_ws_directory(...); ...; building.wait()   # the builders run beside other work
`source` is "dict", "crf" or a path; `tools_dir` defaults to $KELPIE_BUILD_DIR/tools (else
build/tools of the source tree). Or as a program:
    ws_dir.py --out-dir DIR [--source dict|crf|PATH] [--tools-dir DIR]
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
# The test segmenters' sources, by the names the tests give them.
TEST_SOURCES = HERE.parent / "tests" / "fixtures" / "ws"
SOURCES = {"dict": TEST_SOURCES / "dir_dict", "crf": TEST_SOURCES / "dir_crf"}
CONFIG_NAME = "VexTokenizer_example.conf"
DICT_NAME = "lorvane.dict"
PUNC_TABLE_BYTES = 131072
# The segmenter folders whose analysers simplify the text before they look words up (Mandarin,
# Sichuanese, Shanghainese, Hong Kong Cantonese): ws_dict names the words in traditional
# characters that they never find.
SIMPLIFYING = ("ws", "ws_zhsc", "ws_chsh", "ws_hk")


def default_tools_dir():
    build = os.environ.get("KELPIE_BUILD_DIR") or str(HERE.parent / "build")
    return pathlib.Path(build) / "tools"


class Building:
    """The builders of a segmenter directory, started side by side: wait() waits for them and
    returns the directory, or raises CalledProcessError for the first that failed (each has said
    why on standard error); stop() ends those still running, for a build given up."""

    def __init__(self, out_dir):
        self.out_dir = out_dir
        self._running = []

    def start(self, *command, cwd=None):
        command = [str(c) for c in command]
        self._running.append((command, subprocess.Popen(command, stdout=subprocess.DEVNULL,
                                                        cwd=cwd)))

    def wait(self):
        failed = None
        for command, process in self._running:
            if process.wait() != 0 and failed is None:
                failed = subprocess.CalledProcessError(process.returncode, command)
        if failed is not None:
            raise failed
        return self.out_dir

    def stop(self):
        for _, process in self._running:
            if process.poll() is None:
                process.terminate()
        for _, process in self._running:
            process.wait()


def write_ws_directory(out_dir, source="dict", tools_dir=None, tables=()):
    """Writes the directory and returns its path. `tables`: more word tables for the dictionary,
    after the source's own (a user's words, which it must not list again)."""
    return start_ws_directory(out_dir, source, tools_dir, tables).wait()


def start_ws_directory(out_dir, source="dict", tools_dir=None, tables=()):
    """write_ws_directory that returns once its builders are started (Building), so that other
    work goes on beside them."""
    out_dir = pathlib.Path(out_dir).absolute()
    source = pathlib.Path(SOURCES.get(source, source)).absolute()
    tools = (pathlib.Path(tools_dir) if tools_dir else default_tools_dir()).absolute()
    out_dir.mkdir(parents=True, exist_ok=True)
    shutil.copyfile(source / CONFIG_NAME, out_dir / CONFIG_NAME)
    shutil.copyfile(source / "pos.hmm", out_dir / "pos.hmm")
    if (source / "crf.weights").exists():
        (out_dir / "punc.table").write_bytes(bytes(PUNC_TABLE_BYTES))
    building = Building(out_dir)
    try:
        # The table is named from the folder above its own (ws_source/words.table), as ws_dict
        # names it in its progress and refusals, whatever temporary folder holds it.
        simplified = ["--simplified"] if out_dir.name in SIMPLIFYING else []
        table = pathlib.Path(source.name) / "words.table"
        building.start(tools / "ws_dict", "--tags", pathlib.Path(source.name) / "pos.hmm",
                       *simplified, table, *[pathlib.Path(path).absolute() for path in tables],
                       out_dir / DICT_NAME, cwd=source.parent)
        building.start(tools / "ws_dfa", source / "rules.txt", out_dir / "rules.dfa")
        if (source / "crf.weights").exists():
            building.start(tools / "ws_crf", source / "crf.weights", source / "crf.features",
                           source / "crf.templates", out_dir / "crf.model")
    except BaseException:
        building.stop()
        raise
    return building


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--source", default="dict")
    parser.add_argument("--tools-dir", type=pathlib.Path)
    args = parser.parse_args(argv)
    write_ws_directory(args.out_dir, args.source, args.tools_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
