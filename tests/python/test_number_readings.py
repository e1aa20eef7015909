"""Numbers as each language of the letters road writes them, read as a native speaker reads them
aloud: one table per language in number_readings/ (its README gives the form)."""
import pathlib

import kelpie
import pytest

import make_demo_resources

TABLES = pathlib.Path(__file__).resolve().parent / "number_readings"


def unescape(field):
    return field.replace("\\n", "\n").replace("\\t", "\t")


def rows():
    for table in sorted(TABLES.glob("*.tsv")):
        alias = table.stem
        text = table.read_text(encoding="utf-8")
        for number, line in enumerate(text.splitlines(), 1):
            if not line.strip() or line.startswith("#"):
                continue
            written, _, readings = line.partition("\t")
            assert readings, f"{table.name} line {number} has no tab"
            yield pytest.param(alias, unescape(written),
                               [unescape(r) for r in readings.split(" || ")],
                               id=f"{alias}:{number}")


@pytest.fixture(scope="module")
def resources(tmp_path_factory):
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("numbers"))


@pytest.fixture(scope="module")
def engines(resources):
    """One engine per language, selected once."""
    return {}


@pytest.mark.parametrize("alias,written,readings", list(rows()))
def test_number_is_read_as_a_native_speaker_reads_it(resources, engines, capture, alias, written,
                                                     readings):
    if alias not in engines:
        engine = kelpie.TtsFrontendEngine()
        assert engine.initialize(str(resources)) is True
        assert engine.set_lang_type(alias) is True
        engines[alias] = engine
    engine = engines[alias]
    capture()
    assert engine.get_qmx_extra_info(written, "byte") in readings
    out, err = capture()
    assert (out, err) == ("", "")
