"""Numbers as each language of the letters road and English write them, read as a native speaker
reads them aloud: one table per language in number_readings/ (its README gives the form). The
letters road is read at its "byte" stage, English at what Festival is given (the sentences of
"sentbreak", one a line), and Festival then reads those words as they are."""
import pathlib
import re

import kelpie
import pytest

import make_demo_resources

TABLES = pathlib.Path(__file__).resolve().parent / "number_readings"
# The aliases read through Festival: their tables give the text Festival is given.
FESTIVAL_ALIASES = ("enus", "engb")


def reading(engine, alias, written):
    if alias in FESTIVAL_ALIASES:
        return engine.get_qmx_extra_info(written, "sentbreak").replace("##", "\n")
    return engine.get_qmx_extra_info(written, "byte")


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


def engine_of(resources, engines, alias):
    if alias not in engines:
        engine = kelpie.TtsFrontendEngine()
        assert engine.initialize(str(resources)) is True
        assert engine.set_lang_type(alias) is True
        engines[alias] = engine
    return engines[alias]


@pytest.mark.parametrize("alias,written,readings", list(rows()))
def test_number_is_read_as_a_native_speaker_reads_it(resources, engines, capture, alias, written,
                                                     readings):
    engine = engine_of(resources, engines, alias)
    capture()
    assert reading(engine, alias, written) in readings
    out, err = capture()
    assert (out, err) == ("", "")


def spoken_words(text):
    """The words of a text as Festival names them: letters and digits, an apostrophe dropped (it
    writes "o'clock" "oclock"), a word of capitals spelt letter by letter."""
    words = []
    for word in re.findall(r"[A-Za-z0-9']+", text.replace("'", "")):
        words += list(word.lower()) if len(word) > 1 and word.isupper() else [word.lower()]
    return words


# Festival's token rules meet only words: what it says is the words it was given, none read
# again from a number or sign it would read otherwise.
@pytest.mark.parametrize("alias,written,readings",
                         [row for row in rows() if row.values[0] == "enus"])
def test_festival_says_the_words_it_is_given(resources, engines, capture, alias, written,
                                             readings):
    engine = engine_of(resources, engines, alias)
    given = reading(engine, alias, written)
    said = re.sub(r"#[0-9]|\n", " ", engine.get_qmx_extra_info(written, "finalbreak"))
    assert spoken_words(said) == spoken_words(given)
    assert capture() == ("", "")
