"""Festival from worker threads, after its start on the main thread: each English call and
Mandarin with English words answers as on the main thread."""
import pathlib
import sys
import threading

import pytest

import kelpie

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "tools"))
import make_demo_resources  # noqa: E402

CASES = [
    ("enus", "Hello, world. The butter is in the tray."),
    ("engb", "Hello, world. The butter is in the tray."),
    ("zhcn", "很好abc。我用Python写code。"),
]


@pytest.fixture(scope="module")
def demo_dir(tmp_path_factory):
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("demo") / "resources")


def answers(directory):
    out = []
    for alias, text in CASES:
        engine = kelpie.TtsFrontendEngine()
        assert engine.initialize(str(directory)) is True
        assert engine.set_lang_type(alias) is True
        out.append(engine.gen_tacotron_symbols(text))
        out.append(engine.get_qmx_extra_info(text, "finalpron"))
    return out


def on_workers(directory, count):
    results = [None] * count

    def run(index):
        results[index] = answers(directory)

    workers = [threading.Thread(target=run, args=(i,)) for i in range(count)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    return results


def test_workers_answer_as_the_main_thread(demo_dir):
    main = answers(demo_dir)
    assert "HH AH0 . L OW1" in main[1]
    assert "hen2 hao3 / AE1 B K /" in main[5]
    # One worker after another, then several engines at once.
    assert on_workers(demo_dir, 1) == [main]
    assert on_workers(demo_dir, 1) == [main]
    assert on_workers(demo_dir, 4) == [main] * 4
