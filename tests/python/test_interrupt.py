"""Ctrl-C: a long call stops between its sentences on every road and raises KeyboardInterrupt
promptly, leaving the engine as usable as before; an initialize that is interrupted leaves the
engine as it was before it."""
import os
import signal
import subprocess
import threading
import time

import pytest

import kelpie


def mandarin(count, first):
    return "银行在北京。我们明天去上海看看。" * count


def english(count, first):
    # Sentences never read before, so that none is read from the words Festival keeps of a text.
    return "".join(f"Report {i} says the kelpie read {i * 7} words at {i % 12 + 1}:45. "
                   for i in range(first, first + count))


def spanish(count, first):
    return "Son 25,50 €, el 3 de mayo de 2024. " * count


# The road, the call, texts of about half a second's work here, and a short text read after.
ROADS = [
    ("zhcn", "gen_tacotron_symbols", mandarin, 1800, "银行在北京。"),
    ("enus", "gen_tacotron_symbols", english, 400, "Hello, world."),
    ("es", "gen_tacotron_symbols", spanish, 30000, "Son 25 €."),
    ("zhcn", "fast_word_seg", mandarin, 12000, "银行在北京。"),
]


def interrupted_after(delay, call, tmp_path):
    """Seconds from a SIGINT, which another process sends `delay` seconds after the call began as
    Ctrl-C does, to the call's KeyboardInterrupt; None when the call ended first. Counted from the
    moment the signal is sent, so that a slow start of the sending process on a busy machine is
    not taken for the engine's delay."""
    sent = tmp_path / "sent"
    killer = subprocess.Popen(["sh", "-c", f"sleep {delay:.3f}; date +%s.%N > {sent}; "
                               f"kill -INT {os.getpid()}"])
    returned = False
    try:
        try:
            call()
            returned = True
        finally:
            killer.wait()
            # The signal is handled at the next instruction, inside this block.
            time.sleep(0.01)
    except KeyboardInterrupt:
        stopped = time.time()
        if killer.poll() is None:
            killer.wait()
        return None if returned else stopped - float(sent.read_text())
    return None


@pytest.mark.parametrize("alias,method,text,count,short", ROADS,
                         ids=[f"{alias}-{method}" for alias, method, _, _, _ in ROADS])
def test_a_long_call_stops_between_sentences_when_interrupted(selected, capture, tmp_path, alias,
                                                              method, text, count, short):
    engine = selected(alias)
    call = getattr(engine, method)
    expected_short = call(short)
    start = time.monotonic()
    call(text(count, 0))
    whole = time.monotonic() - start
    capture()
    delay = whole / 10
    stopped = interrupted_after(delay, lambda: call(text(count, count)), tmp_path)
    assert stopped is not None, "the call ended before Ctrl-C was honoured"
    # Well before the end: a check between sentences, not the end of the call.
    assert stopped < (whole - delay) / 2, (stopped, whole)
    # Said by the exception alone, and the engine reads on as before.
    assert capture() == ("", "")
    assert call(short) == expected_short


# Thousands of short English sentences, never read before in the process (their own numbers):
# some seconds of Festival's work whole, more in the sanitizer build. Ctrl-C a fraction of a second
# in stops the call within a second or two, not after Festival has read them all.
LONG_ENGLISH = [("enus", 1_000_000), ("engb", 2_000_000)]


@pytest.mark.parametrize("alias,first", LONG_ENGLISH, ids=[alias for alias, _ in LONG_ENGLISH])
def test_a_long_english_text_stops_soon_after_ctrl_c_and_the_engine_reads_as_before(
        selected, capture, demo_dir, tmp_path, alias, first):
    engine = selected(alias)
    probe = "Hello, world. " + english(3, first - 10)
    expected = engine.gen_tacotron_symbols(probe)
    capture()
    delay = 0.3
    stopped = interrupted_after(delay, lambda: engine.gen_tacotron_symbols(english(4000, first)),
                                tmp_path)
    assert stopped is not None, "the call ended before Ctrl-C was honoured"
    # Within a second or two of the signal, on a busy machine too; Festival alone reads the
    # whole text in some tens of seconds.
    assert stopped < 2.0, stopped
    assert capture() == ("", "")
    assert engine.gen_tacotron_symbols(probe) == expected
    # The sentences it read before the signal read as on an engine that never saw the call.
    fresh = kelpie.TtsFrontendEngine()
    assert fresh.initialize(str(demo_dir)) is True
    assert fresh.set_lang_type(alias) is True
    start = english(20, first)
    assert engine.gen_tacotron_symbols(start) == fresh.gen_tacotron_symbols(start)


def test_an_interrupted_initialize_leaves_the_engine_as_before(demo_dir, capture):
    expected = kelpie.TtsFrontendEngine()
    assert expected.initialize(str(demo_dir)) is True
    assert expected.set_lang_type("zhcn") is True
    reading = expected.gen_tacotron_symbols("银行在北京。")

    def stop(signal_number, frame):
        raise KeyboardInterrupt

    engine = kelpie.TtsFrontendEngine()
    # A signal after five milliseconds: the start takes some tens, and asks between its steps.
    previous = signal.signal(signal.SIGALRM, stop)
    try:
        with pytest.raises(KeyboardInterrupt):
            signal.setitimer(signal.ITIMER_REAL, 0.005)
            engine.initialize(str(demo_dir))
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    capture()
    # Not initialised: the calls say so, and a second initialize works as a first would.
    assert engine.set_lang_type("zhcn") is False
    assert capture() == ("default task empty\n", "")
    assert engine.initialize(str(demo_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    assert engine.gen_tacotron_symbols("银行在北京。") == reading
    assert capture() == ("", "")


def test_a_signal_handler_that_does_not_raise_leaves_the_call_whole(selected, capture):
    engine = selected("zhcn")
    text = "银行在北京。我们明天去上海看看。" * 400
    expected = engine.gen_tacotron_symbols(text)
    handled = []
    previous = signal.signal(signal.SIGALRM, lambda number, frame: handled.append(number))
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    try:
        answer = engine.gen_tacotron_symbols(text)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert answer == expected
    assert handled


def test_a_signal_handler_that_calls_the_same_engine_stops_the_call_with_an_error(selected,
                                                                                  capture):
    engine = selected("zhcn")
    text = "银行在北京。我们明天去上海看看。" * 400
    expected = engine.gen_tacotron_symbols(text)
    short = engine.gen_tacotron_symbols("银行。")

    busy = False

    def reenter(signal_number, frame):
        # A handler's own call, slow in the sanitizer build, may outlast the timer's period: the
        # handler that then comes inside it returns at once.
        nonlocal busy
        if busy:
            return
        busy = True
        try:
            assert engine.gen_tacotron_symbols("银行。") == short
        finally:
            busy = False

    # Every millisecond: one that comes before the long call starts is an ordinary call.
    previous = signal.signal(signal.SIGALRM, reenter)
    signal.setitimer(signal.ITIMER_REAL, 0.001, 0.001)
    try:
        with pytest.raises(RuntimeError, match="called from within one of its own calls"):
            engine.gen_tacotron_symbols(text)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert capture() == ("", "")
    assert engine.gen_tacotron_symbols(text) == expected


def test_a_call_from_another_thread_during_a_call_is_named_as_such(selected, capture):
    """A handler that waits lets another thread run Python code, which calls the same engine: that
    call is refused, naming both threads, and the call it came during goes on whole."""
    engine = selected("zhcn")
    text = "银行在北京。我们明天去上海看看。" * 400
    expected = engine.gen_tacotron_symbols(text)
    arrived, done = threading.Event(), threading.Event()
    refused = []

    def other():
        arrived.wait()
        try:
            engine.gen_tacotron_symbols("银行。")
        except RuntimeError as error:
            refused.append(str(error))
        done.set()

    def let_the_other_in(signal_number, frame):
        if not arrived.is_set():
            arrived.set()
            done.wait(10)

    thread = threading.Thread(target=other)
    thread.start()
    previous = signal.signal(signal.SIGALRM, let_the_other_in)
    signal.setitimer(signal.ITIMER_REAL, 0.02)
    try:
        answer = engine.gen_tacotron_symbols(text)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
        arrived.set()
        thread.join()
    assert answer == expected
    main = threading.main_thread().ident
    assert refused == [f"TtsFrontendEngine called from thread {thread.ident} while one of its calls "
                       f"runs on thread {main}: an engine serves one call at a time; give each "
                       "thread an engine of its own"]
    assert capture() == ("", "")
