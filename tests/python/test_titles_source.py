"""The writer of the sentence separator's titles (tools/gen_titles.py) from language_data/titles.txt:
a title added to the data is written into the table, once whatever the languages that write it, a
file as editors leave it reads as a clean one, and a line the separator could not use stops the
build with the file and the line."""

import pathlib
import subprocess
import sys

import pytest

TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
import gen_titles  # noqa: E402

pytestmark = pytest.mark.python_only

GOOD = ["# titles", "", "spanish Sra señora", "italian Dott dottore"]


def write(tmp_path, lines, name="titles.txt", newline="\n", prefix=b""):
    path = tmp_path / name
    path.write_bytes(prefix + newline.join(lines).encode("utf-8") + newline.encode())
    return path


def run(source, output):
    return subprocess.run([sys.executable, str(TOOLS / "gen_titles.py"), str(source), str(output)],
                          capture_output=True, text=True)


def test_a_title_added_to_the_data_is_written_once_with_the_longest_length(tmp_path):
    source = write(tmp_path, GOOD + ["french Mgr monseigneur", "spanish Lcdos licenciados",
                                     "portuguese Sra senhora"])
    output = tmp_path / "out" / "title_table.cpp"
    done = run(source, output)
    assert done.returncode == 0, done.stderr
    table = output.read_text(encoding="utf-8")
    assert 'u"Lcdos",' in table and 'u"Mgr",' in table
    assert table.count('u"Sra",') == 1
    assert "kTitleCount = 4;" in table and "kTitles[4]" in table
    assert "kLongestTitleUnits = 5;" in table


def test_the_longest_title_is_counted_in_utf16_units(tmp_path):
    source = write(tmp_path, ["english \U0001D400\U0001D401\U0001D402 three letters", "english Mr x"])
    table = gen_titles.cpp_source(gen_titles.read_source(source), "titles.txt")
    assert "kLongestTitleUnits = 6;" in table


def test_a_file_as_editors_leave_it_reads_as_a_clean_one(tmp_path):
    clean = gen_titles.read_source(write(tmp_path, GOOD))
    messy = gen_titles.read_source(write(
        tmp_path, ["# titles", "   ", "spanish\tSra\t señora  ", "italian  Dott   dottore\t"],
        name="messy.txt", newline="\r\n", prefix=b"\xef\xbb\xbf"))
    assert ([(t.language, t.title, t.meaning) for t in messy] ==
            [(t.language, t.title, t.meaning) for t in clean])
    assert [t.line for t in messy] == [3, 4]


REFUSALS = [
    ("spanish Sra", "expected 'LANGUAGE TITLE WHAT-IT-STANDS-FOR'"),
    ("spanish", "expected 'LANGUAGE TITLE WHAT-IT-STANDS-FOR'"),
    ("spanish Sra. señora", "written without its dot: 'Sra.' holds '.'"),
    ("german Dipl-Ing Diplom-Ingenieur", "holds '-'"),
    ("spanish sra señora", "a title begins with a capital, got 'sra'"),
    ("spanish 2do segundo", "a title begins with a capital, got '2do'"),
    ("Spanish Sra señora", "lower-case ASCII letters, got 'Spanish'"),
    ("italian Dott dottore", "italian 'Dott' is written already on line 4"),
]


@pytest.mark.parametrize("line, message", REFUSALS)
def test_a_bad_line_stops_the_build_naming_the_file_and_line(tmp_path, line, message):
    source = write(tmp_path, GOOD + [line, "french Mme madame"])
    output = tmp_path / "title_table.cpp"
    done = run(source, output)
    assert done.returncode == 1
    assert done.stderr.startswith(f"{source}:5: ")
    assert message in done.stderr
    assert not output.exists()


@pytest.mark.parametrize("content, message", [
    (b"# only a comment\n\n", "holds no title"),
    (b"spanish Sra se\xf1ora\n", "not UTF-8 text"),
])
def test_a_source_that_gives_no_table_is_refused_with_its_name(tmp_path, content, message):
    source = tmp_path / "titles.txt"
    source.write_bytes(content)
    done = run(source, tmp_path / "title_table.cpp")
    assert done.returncode == 1
    assert done.stderr.startswith(f"{source}: ") and message in done.stderr


def test_the_shipped_data_gives_a_table():
    source = TOOLS.parent / "language_data" / "titles.txt"
    titles = gen_titles.read_source(source)
    assert {"english", "spanish", "french", "german", "italian", "portuguese"} <= {
        t.language for t in titles}
