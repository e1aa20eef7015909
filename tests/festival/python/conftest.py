import os
import sys

import pytest

BUILD_DIR = os.environ.get("KELPIE_BUILD_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "build")
sys.path.insert(0, os.path.abspath(BUILD_DIR))
SOURCE_DIR = os.environ.get("KELPIE_SOURCE_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "..")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "fixtures"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "language_data"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))

import kelpie  # noqa: E402
import resource_dir  # noqa: E402
import sanitized_runs  # noqa: E402


def pytest_configure(config):
    sanitized_runs.configure(config)


def pytest_collection_modifyitems(config, items):
    sanitized_runs.sample(items)


@pytest.fixture(scope="session")
def resources(tmp_path_factory):
    """American and British English with the Festival setup; Festival starts from here, once."""
    directory = tmp_path_factory.mktemp("english")
    resource_dir.write_resource_directory(directory, type_ids=(1, 3), festival=True)
    return directory


@pytest.fixture
def capture(capfd):
    def read():
        captured = capfd.readouterr()
        return captured.out, captured.err
    return read
