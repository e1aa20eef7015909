"""The rule sources in language_data/tn/ are what their writers in language_data/tn/writers/
write: a change to a writer comes with the source it writes, and no source is written by hand."""
import os
import pathlib
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
sys.path.insert(0, str(SOURCE_DIR / "language_data"))
import tn_sources  # noqa: E402


@pytest.mark.python_only
def test_every_source_is_what_its_writer_writes():
    stale = [path.name for path, text in tn_sources.written()
             if path.read_text(encoding="utf-8") != text]
    assert stale == [], "run language_data/tn_sources.py"


@pytest.mark.python_only
def test_every_source_has_one_writer():
    files = [module.FILE for module in tn_sources.writers().values()]
    assert len(files) == len(set(files)), "two writers write one source"
    shipped = sorted(path.name for path in tn_sources.SOURCES.glob("*.tnrules"))
    assert shipped == sorted(files)
