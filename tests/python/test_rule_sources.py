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


@pytest.mark.python_only
@pytest.mark.parametrize("pattern,cutting", [
    ("[月]", ["月"]), ("x[ºª]", ["º", "ª"]), ("[\\]月]", ["月"]), ("a(?:[月]|b)", ["月"]),
    ("[^é]", ["é"]),
    # Lookarounds test one byte where they stand; escapes and ASCII classes hold no character.
    ("(?=[−-])", []), ("(?<![’])x[a-z]", []), ("(?!a[月])", []), ("[\\xC3-\\xC5]", []),
    ("\\[月]", []), ("[[:alpha:]]", []),
])
def test_a_class_that_would_cut_a_character_is_named(pattern, cutting):
    assert tn_sources.classes_cutting_characters(pattern) == cutting
