"""`make demo` prints docs/demo_output.txt. The demo's sections on the resources built from public
word lists need builds of minutes (tools/make_mandarin_resources.py, make_cantonese_resources.py):
they are compared when the build tree holds those builds current, as `make demo` leaves them, and
left out otherwise; every other section is always compared."""
import os
import pathlib
import subprocess
import sys

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or SOURCE_DIR / "build").resolve()
sys.path.insert(0, str(SOURCE_DIR / "tools"))
import make_cantonese_resources  # noqa: E402
import make_mandarin_resources  # noqa: E402

GOLDEN = SOURCE_DIR / "docs" / "demo_output.txt"

# The first line of each section on a build from public word lists, and whether that build is
# current in the build tree.
BUILT_SECTIONS = {
    "Mandarin resources from public word lists":
        lambda: make_mandarin_resources.is_built(BUILD_DIR / "mandarin_resources"),
    "Cantonese resources from public word lists":
        lambda: make_cantonese_resources.is_built(BUILD_DIR / "cantonese_resources"),
}


def expected_output():
    """The golden output without the sections whose builds are not there."""
    sections = GOLDEN.read_text(encoding="utf-8").split("\n\n")
    kept = [section for section in sections
            if not any(section.startswith(title) and not built()
                       for title, built in BUILT_SECTIONS.items())]
    assert len(sections) - len(kept) <= len(BUILT_SECTIONS)
    return "\n\n".join(kept)


def test_demo_prints_the_golden_output(tmp_path):
    run = subprocess.run(
        [sys.executable, str(SOURCE_DIR / "tools" / "demo.py"), str(BUILD_DIR),
         "--out-dir", str(tmp_path), "--cached-only"],
        capture_output=True, text=True, encoding="utf-8", timeout=600)
    assert run.returncode == 0, run.stderr
    assert run.stdout == expected_output()
