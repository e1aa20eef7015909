"""`make demo` prints docs/demo_output.txt. The resources built from public word lists need builds
of minutes (tools/make_mandarin_resources.py, make_cantonese_resources.py): the sections that read
them, on the demo's directory and on the builders' own, are compared when the build tree holds
those builds current, as `make demo` leaves them, and left out otherwise; every other section is
always compared."""
import os
import pathlib
import subprocess
import sys

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or SOURCE_DIR / "build").resolve()
sys.path.insert(0, str(SOURCE_DIR / "tools"))
import make_demo_resources  # noqa: E402

GOLDEN = SOURCE_DIR / "docs" / "demo_output.txt"

# The first line of each build's own section.
BUILD_TITLES = {"mandarin": "Mandarin resources from public word lists",
                "cantonese": "Cantonese resources from public word lists"}


def expected_output():
    """The golden output without the sections that read the builds that are not there: those
    builds' own, and the samples of the languages they give the demo's directory."""
    builds = make_demo_resources.current_builds(BUILD_DIR)
    titles = [title for language, title in BUILD_TITLES.items() if language not in builds]
    titles += [f"set_lang_type({alias!r}) -> True"
               for alias in make_demo_resources.aliases_without_build(builds)]
    sections = GOLDEN.read_text(encoding="utf-8").split("\n\n")
    kept = [section for section in sections if not section.startswith(tuple(titles))]
    assert len(sections) - len(kept) <= len(titles)
    return "\n\n".join(kept)


def test_demo_prints_the_golden_output(tmp_path):
    run = subprocess.run(
        [sys.executable, str(SOURCE_DIR / "tools" / "demo.py"), str(BUILD_DIR),
         "--out-dir", str(tmp_path), "--cached-only"],
        capture_output=True, text=True, encoding="utf-8", timeout=600)
    assert run.returncode == 0, run.stderr
    assert run.stdout == expected_output()
