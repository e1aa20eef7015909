"""`make demo` prints docs/demo_output.txt, a section per paragraph, each compared on its own. The
resources built from public word lists need builds of minutes (tools/make_mandarin_resources.py,
make_cantonese_resources.py): a section that reads one of them (the samples of the languages the
build gives the demo's directory, and the build's own section) is skipped, naming the build, when
the build tree does not hold it current as `make demo` leaves it; every other section is always
compared."""
import os
import pathlib
import subprocess
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or SOURCE_DIR / "build").resolve()
sys.path.insert(0, str(SOURCE_DIR / "tools"))
import make_demo_resources  # noqa: E402

GOLDEN = SOURCE_DIR / "docs" / "demo_output.txt"
SECTIONS = GOLDEN.read_text(encoding="utf-8").split("\n\n")

# The first line of each build's own section.
BUILD_TITLES = {"mandarin": "Mandarin resources from public word lists",
                "cantonese": "Cantonese resources from public word lists",
                "sichuan": "Sichuanese resources from public word lists",
                "shanghai": "Shanghainese resources from public word lists"}

BUILDS = make_demo_resources.current_builds(BUILD_DIR)


def title(section):
    return section.split("\n", 1)[0]


def build_read(section):
    """The language of the build from public word lists that a section reads, or None."""
    for language, build in make_demo_resources.WORD_LIST_BUILDS.items():
        starts = (BUILD_TITLES[language],) + tuple(f"set_lang_type({alias!r}) -> True"
                                                   for alias in build.aliases)
        if section.startswith(starts):
            return language
    return None


def missing_build(section):
    """Why the build tree cannot give a section, or None when it can."""
    language = build_read(section)
    if language is None or language in BUILDS:
        return None
    folder = BUILD_DIR / make_demo_resources.WORD_LIST_BUILDS[language].folder
    return (f"{title(section)!r} reads the {language} build from public word lists, which {folder} "
            f"does not hold current (make demo builds it)")


@pytest.fixture(scope="module")
def printed(tmp_path_factory):
    """The demo's output, by section title."""
    run = subprocess.run(
        [sys.executable, str(SOURCE_DIR / "tools" / "demo.py"), str(BUILD_DIR),
         "--out-dir", str(tmp_path_factory.mktemp("demo")), "--cached-only"],
        capture_output=True, text=True, encoding="utf-8", timeout=600)
    assert run.returncode == 0, run.stderr
    return {title(section): section for section in run.stdout.split("\n\n")}


@pytest.mark.python_only
def test_every_section_has_a_title_of_its_own():
    assert len({title(section) for section in SECTIONS}) == len(SECTIONS)


@pytest.mark.parametrize("section", SECTIONS, ids=[title(section) for section in SECTIONS])
def test_demo_prints_the_golden_section(printed, section):
    reason = missing_build(section)
    if reason is not None:
        pytest.skip(reason)
    assert printed.get(title(section)) == section


def test_demo_prints_no_other_section(printed):
    # The sections the build tree can give, in the golden order, and nothing else.
    expected = [title(section) for section in SECTIONS if missing_build(section) is None]
    assert list(printed) == expected
