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
