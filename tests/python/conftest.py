import os
import sys

import pytest

BUILD_DIR = os.environ.get("KELPIE_BUILD_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build")
sys.path.insert(0, os.path.abspath(BUILD_DIR))
SOURCE_DIR = os.environ.get("KELPIE_SOURCE_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "fixtures"))

import kelpie  # noqa: E402


@pytest.fixture
def engine():
    return kelpie.TtsFrontendEngine()


@pytest.fixture
def capture(capfd):
    """The (stdout, stderr) written since the last call."""
    def read():
        captured = capfd.readouterr()
        return captured.out, captured.err
    return read


# Festival starts once per process, from the directory of the first initialize that loads its
# data; every later such initialize says so on standard error. The session starts it first, from
# a directory with kelpie's Festival setup and no records, so that every test sees the same line
# and English works as it does on full resources.
FESTIVAL_AGAIN = "festival_initialize() called more than once\n"


@pytest.fixture(scope="session", autouse=True)
def festival_started(tmp_path_factory):
    import langdata
    directory = tmp_path_factory.mktemp("festival_start")
    langdata.write_language_data(directory, {"records": []})
    import festival_dir
    festival_dir.write_festival_directory(directory / "festival")
    assert kelpie.TtsFrontendEngine().initialize(str(directory)) is True
