"""The README's Python snippet runs as written: from a checkout whose build/ holds the module and
the demo's resources."""
import os
import pathlib
import re
import subprocess
import sys

SOURCE_DIR = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE_DIR / "tools"))
import make_demo_resources  # noqa: E402

BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or SOURCE_DIR / "build").resolve()


def readme_snippet():
    text = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
    blocks = re.findall(r"```python\n(.*?)```", text, re.S)
    assert len(blocks) == 1, "the README has one Python snippet"
    return blocks[0]


def test_readme_snippet_runs_as_written(tmp_path):
    make_demo_resources.write_resources(tmp_path / "build" / "demo_resources")
    env = dict(os.environ, PYTHONPATH=str(BUILD_DIR))
    run = subprocess.run([sys.executable, "-c", readme_snippet()], cwd=tmp_path, env=env,
                         capture_output=True, text=True, encoding="utf-8", timeout=120)
    assert run.returncode == 0, run.stderr
    symbols, tn = run.stdout.rstrip("\n").split("\n", 1)
    assert symbols.startswith("0\t{83$emotion_neutral$F7} {111$emotion_neutral$F7} ")
    assert tn.strip() == ('{"tn":[{"new_word":"veinticinco euros con cincuenta céntimos",'
                          '"origin_word":"25,50 €"}]}')
