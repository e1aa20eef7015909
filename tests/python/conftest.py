import os
import pathlib
import sys

import pytest

BUILD_DIR = os.environ.get("KELPIE_BUILD_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..", "build")
sys.path.insert(0, os.path.abspath(BUILD_DIR))
SOURCE_DIR = os.environ.get("KELPIE_SOURCE_DIR") or os.path.join(
    os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "fixtures"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "language_data"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tools"))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "support"))

import kelpie  # noqa: E402
import sanitized_runs  # noqa: E402
from sanitized_runs import SANITIZED  # noqa: E402,F401


def pytest_configure(config):
    sanitized_runs.configure(config)


def pytest_collection_modifyitems(config, items):
    sanitized_runs.sample(items)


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


# Festival starts once per process, from the directory of the first initialize; a later one leaves
# it and says nothing. The session starts it first, from a directory with kelpie's Festival setup
# and one bare record (a file needs a record of a known type), so that English works in every test
# as it does on full resources.


@pytest.fixture(scope="session", autouse=True)
def festival_started(tmp_path_factory):
    import langdata
    import tokenizer_files
    directory = tmp_path_factory.mktemp("festival_start")
    langdata.write_language_data(directory, {"records": [{"type_id": 19}]})
    tokenizer_files.write_tokenizer_files(directory)
    import festival_dir
    festival_dir.write_festival_directory(directory / "festival")
    assert kelpie.TtsFrontendEngine().initialize(str(directory)) is True


@pytest.fixture(scope="session")
def demo_dir(tmp_path_factory):
    """The demo's resources (tools/make_demo_resources.py), written once: the tests only read them.
    Under ctest a fixture has written them for all the files (KELPIE_DEMO_DIR)."""
    shared = os.environ.get("KELPIE_DEMO_DIR")
    if shared:
        return pathlib.Path(shared)
    import make_demo_resources
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("demo") / "resources")


# The calls that change an engine beyond its selection.
ENGINE_SETTINGS = frozenset({"initialize", "enable_erhua", "enable_pinyin_mix",
                             "set_breakmodel_index", "set_tokenizer_config_name"})


class SharedEngine:
    """A demo engine that the tests of a file share (`demo_engine`, `selected`): an answer depends only on
    its call's text and the selected language, so a test that selects first may follow any other.
    A test that changes a setting leaves the engine behind it, and the next starts a fresh one."""

    def __init__(self, engine):
        self._engine = engine
        self.changed = False

    def __getattr__(self, name):
        if name in ENGINE_SETTINGS:
            self.changed = True
        return getattr(self._engine, name)


@pytest.fixture(scope="module")
def shared_engines():
    """The engines that a file's tests share, by directory, once one has started them."""
    return {}


def share_engine(shared_engines, directory, capture):
    """The engine on `directory` that the file's tests share, started anew when a test before
    changed a setting; it starts without a line. A test selects its language before it asks."""
    shared = shared_engines.get(str(directory))
    if shared is None or shared.changed:
        engine = kelpie.TtsFrontendEngine()
        assert engine.initialize(str(directory)) is True
        assert capture() == ("", "")
        shared = shared_engines[str(directory)] = SharedEngine(engine)
    return shared


@pytest.fixture
def demo_engine(shared_engines, demo_dir, capture):
    """The demo engine that the file's tests share (see share_engine)."""
    return share_engine(shared_engines, demo_dir, capture)


# What selecting the language that an engine reads already writes.
SAME_LANGUAGE = "same lang type, no need to reset\n"


def select_shared(engine, capture, alias):
    """Selects `alias` on a shared engine: the selection writes nothing, but that the language was
    selected already where a test before chose it too."""
    assert engine.set_lang_type(alias) is True
    assert capture() in (("", ""), (SAME_LANGUAGE, ""))
    return engine


@pytest.fixture
def selected(demo_engine, capture):
    """Selects an alias on the demo engine, its lines read away: the engine for that alias."""
    def select(alias):
        assert demo_engine.set_lang_type(alias) is True
        capture()
        return demo_engine
    return select
