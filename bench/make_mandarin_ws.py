#!/usr/bin/env python3
"""Writes the Mandarin analyser benchmark's segmenter directory: the generated word table of the
segmenter benchmark with the configuration, recognisers and part-of-speech model of the Mandarin
analyser tests (language_data/mandarin.py).

    make_mandarin_ws.py OUT_DIR WORD_TABLE TOOLS_DIR
"""

import pathlib
import shutil
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tools"))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "language_data"))
import mandarin  # noqa: E402
import ws_dir  # noqa: E402


def main():
    out, table, tools = (pathlib.Path(a) for a in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as source:
        source = mandarin.write_ws_source(source)
        shutil.copyfile(table, source / "words.table")
        ws_dir.write_ws_directory(out, source, tools)


if __name__ == "__main__":
    main()
