"""The letters-road rule sources in tests/fixtures/tn/ are what their writers in
tests/fixtures/tn/writers/ write: a change to a writer comes with the source it writes."""
import os
import pathlib
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
sys.path.insert(0, str(SOURCE_DIR / "tests" / "fixtures"))
import tn_sources  # noqa: E402


@pytest.mark.python_only
def test_every_source_is_what_its_writer_writes():
    stale = [path.name for path, text in tn_sources.written()
             if path.read_text(encoding="utf-8") != text]
    assert stale == [], "run tests/fixtures/tn_sources.py"


@pytest.mark.python_only
def test_every_writer_is_run():
    writers = {path.stem for path in (SOURCE_DIR / "tests" / "fixtures" / "tn" / "writers")
               .glob("*.py") if path.stem != "__init__"}
    # The shared helpers of several writers write no source of their own.
    assert set(tn_sources.WRITERS) == writers - {"malayic"}
