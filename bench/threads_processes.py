#!/usr/bin/env python3
"""Measures what a service needs to know of engines in threads and processes, with one resource
directory: the README's "Threads and processes" figures.

    threads_processes.py RESOURCES [--build-dir build] [--workers 4] [--forked 6]

- the interpreter lock: how far a Python thread that counts milliseconds gets while another
  thread's call runs, against how far it gets while that thread sleeps;
- threads: the calls per second of one engine on one thread and of one engine per thread on
  `--workers` threads;
- processes: the same calls in a pool of `--workers` processes with one engine each (started by
  the pool's initializer), beside one process;
- memory: what one engine holds (resident, and its private part) after initialize and after
  reading every language it is given, and a second engine in the same process; what `--forked`
  workers forked from a warmed parent add in private memory, against as many spawned workers that
  each start their own engine.

The texts are Mandarin and English paragraphs of Debian's fortune files (fortunes-zh and fortunes,
as bench/make_corpora.py reads them); the calls are gen_tacotron_symbols. The workers' lines on
standard error (words left out) are sent to /dev/null. Memory is read from /proc/PID/smaps_rollup:
"private" is Private_Clean + Private_Dirty, the pages that only that process holds.
"""

import argparse
import concurrent.futures
import multiprocessing
import os
import pathlib
import re
import sys
import threading
import time

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
FORTUNES = pathlib.Path("/usr/share/games/fortunes")
ANSI = re.compile(r"\x1b\[[0-9;]*m")

# Set in each process that runs calls: its engine, and the texts by language.
ENGINE = None
TEXTS = {}


def paragraphs(path, least, most):
    if not path.exists():
        return []
    text = ANSI.sub("", path.read_text(encoding="utf-8", errors="replace"))
    found = []
    for paragraph in text.split("\n%\n"):
        paragraph = " ".join(paragraph.split())
        if least <= len(paragraph) <= most:
            found.append(paragraph)
    return found


def load_texts():
    texts = {"zhcn": paragraphs(FORTUNES / "chinese", 40, 300)[:200],
             "enus": paragraphs(FORTUNES / "computers", 40, 300)[:200]}
    if not texts["zhcn"]:
        texts["zhcn"] = ["银行在北京。我们明天去上海看看，好吗？"] * 50
    if not texts["enus"]:
        texts["enus"] = [f"Report {i} says the kelpie read {i * 7} words." for i in range(50)]
    return texts


def quiet():
    """Sends this process's standard output and error (the engine's lines: words left out, the
    same language selected again) to /dev/null."""
    null = os.open(os.devnull, os.O_WRONLY)
    os.dup2(null, 1)
    os.dup2(null, 2)
    os.close(null)


def start_engine(build_dir, resources, quiet_errors=True):
    """A pool's initializer: one engine per worker process, kept in a global."""
    global ENGINE, TEXTS
    if quiet_errors:
        quiet()
    sys.path.insert(0, str(build_dir))
    import kelpie
    ENGINE = kelpie.TtsFrontendEngine()
    if not ENGINE.initialize(str(resources)):
        raise SystemExit(f"cannot initialize from {resources}")
    TEXTS = load_texts()


def read(engine, alias, texts):
    assert engine.set_lang_type(alias)
    for text in texts:
        engine.gen_tacotron_symbols(text)
    return len(texts)


def read_in_worker(alias, first, count):
    """(calls, processor seconds) of `count` texts read in this worker."""
    texts = TEXTS[alias]
    used = time.process_time()
    done = read(ENGINE, alias, [texts[(first + i) % len(texts)] for i in range(count)])
    return done, time.process_time() - used


def warm(engine):
    """Every language of the workload read once, as a worker that has served requests."""
    for alias in ("zhcn", "enus"):
        read(engine, alias, TEXTS[alias])
    for alias, text in (("cantonese", "我係香港人。"), ("japanese", "私は学生です。"),
                        ("es", "Son 25,50 €.")):
        if engine.set_lang_type(alias):
            engine.gen_tacotron_symbols(text)


def memory(pid="self"):
    """(resident, private) in MB of a process."""
    fields = {}
    with open(f"/proc/{pid}/smaps_rollup") as rollup:
        for line in rollup:
            parts = line.split()
            if len(parts) >= 2 and parts[0].endswith(":") and parts[1].isdigit():
                fields[parts[0][:-1]] = int(parts[1])
    private = fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
    return fields.get("Rss", 0) / 1024, private / 1024


def interpreter_lock(build_dir, resources):
    """Ticks of a counting thread during a one-second call, and during a one-second sleep."""
    start_engine(build_dir, resources)
    ticks = [0]
    running = [True]

    def count():
        while running[0]:
            ticks[0] += 1
            time.sleep(0.001)

    counter = threading.Thread(target=count)
    counter.start()
    time.sleep(0.1)
    assert ENGINE.set_lang_type("zhcn")
    text = "".join(TEXTS["zhcn"])
    while True:  # a call of a second or more
        before, started = ticks[0], time.monotonic()
        ENGINE.gen_tacotron_symbols(text)
        took = time.monotonic() - started
        if took >= 1:
            break
        text += text
    during = ticks[0] - before
    before = ticks[0]
    time.sleep(took)
    asleep = ticks[0] - before
    running[0] = False
    counter.join()
    return took, during, asleep


def thread_throughput(build_dir, resources, workers, calls):
    quiet()
    import kelpie
    engines = []
    for _ in range(workers):
        engine = kelpie.TtsFrontendEngine()
        assert engine.initialize(str(resources))
        warm(engine)
        engines.append(engine)
    texts = TEXTS["zhcn"]

    def one(engine, first):
        read(engine, "zhcn", [texts[(first + i) % len(texts)] for i in range(calls)])

    started = time.monotonic()
    one(engines[0], 0)
    single = calls / (time.monotonic() - started)
    threads = [threading.Thread(target=one, args=(engine, i * calls))
               for i, engine in enumerate(engines)]
    started, used = time.monotonic(), time.process_time()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    wall = time.monotonic() - started
    # Processor seconds per second: at most 1 while one thread at a time holds the lock.
    return single, workers * calls / wall, (time.process_time() - used) / wall


def process_throughput(build_dir, resources, workers, calls):
    """Calls per second of a pool of `workers` processes, each reading `calls` texts."""
    context = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(
            workers, mp_context=context, initializer=start_engine,
            initargs=(build_dir, resources)) as pool:
        # Every worker started and warmed before the clock runs.
        list(pool.map(read_in_worker, ["zhcn"] * workers * 2, [0] * workers * 2,
                      [len(TEXTS["zhcn"])] * workers * 2))
        started = time.monotonic()
        results = list(pool.map(read_in_worker, ["zhcn"] * workers,
                                [i * calls for i in range(workers)], [calls] * workers))
        wall = time.monotonic() - started
        return sum(r[0] for r in results) / wall, sum(r[1] for r in results) / wall


def median(values):
    return sorted(values)[len(values) // 2]


def serve_until_told(connection, start):
    """A worker that reads every language, says so, and waits to be measured and let go."""
    if start is not None:
        start_engine(*start)
    else:
        quiet()
    warm(ENGINE)
    connection.send(os.getpid())
    connection.recv()


def workers_memory(build_dir, resources, count, method):
    """The private memory that `count` workers add, each forked from this warmed process or
    spawned to start its own engine, all alive at once."""
    context = multiprocessing.get_context(method)
    start = None if method == "fork" else (build_dir, resources)
    links, processes = [], []
    for _ in range(count):
        parent, child = context.Pipe()
        process = context.Process(target=serve_until_told, args=(child, start))
        process.start()
        links.append(parent)
        processes.append(process)
    pids = [link.recv() for link in links]
    private = sum(memory(pid)[1] for pid in pids)
    resident = sum(memory(pid)[0] for pid in pids)
    for link in links:
        link.send("done")
    for process in processes:
        process.join()
    return resident, private


def engine_memory(build_dir, resources):
    """(resident, private) after import, after initialize, after warming, after a second engine
    initialised and warmed; in a process of its own."""
    quiet()
    sys.path.insert(0, str(build_dir))
    import kelpie
    global TEXTS
    TEXTS = load_texts()
    figures = [memory()]
    first = kelpie.TtsFrontendEngine()
    assert first.initialize(str(resources))
    figures.append(memory())
    warm(first)
    figures.append(memory())
    second = kelpie.TtsFrontendEngine()
    assert second.initialize(str(resources))
    warm(second)
    figures.append(memory())
    return figures


def in_child(function, *arguments):
    """`function`'s result, run in a process forked for it."""
    context = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as pool:
        return pool.submit(function, *arguments).result()


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("resources", type=pathlib.Path)
    parser.add_argument("--build-dir", type=pathlib.Path, default=ROOT / "build")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--forked", type=int, default=6)
    parser.add_argument("--calls", type=int, default=1000)
    args = parser.parse_args(argv)
    build_dir, resources = args.build_dir.resolve(), args.resources.resolve()

    took, during, asleep = in_child(interpreter_lock, build_dir, resources)
    print(f"interpreter lock: a counting thread ticked {during} times during a {took:.2f} s call, "
          f"{asleep} times during a sleep as long")

    global TEXTS
    TEXTS = load_texts()
    sys.path.insert(0, str(build_dir))
    # Medians of three runs: the machine is shared.
    runs = [in_child(thread_throughput, build_dir, resources, args.workers, args.calls)
            for _ in range(3)]
    single, many = median([r[0] for r in runs]), median([r[1] for r in runs])
    busy = median([r[2] for r in runs])
    print(f"threads: {single:.0f} calls/s on one thread, {many:.0f} calls/s on {args.workers} "
          f"threads with an engine each ({many / single:.2f}x), {busy:.2f} processor seconds a "
          f"second")
    single = median([process_throughput(build_dir, resources, 1, args.calls)[0]
                     for _ in range(3)])
    runs = [process_throughput(build_dir, resources, args.workers, args.calls) for _ in range(3)]
    many, busy = median([r[0] for r in runs]), median([r[1] for r in runs])
    print(f"processes: {single:.0f} calls/s in a pool of one worker, {many:.0f} calls/s in a pool "
          f"of {args.workers} workers with an engine each ({many / single:.2f}x), {busy:.2f} "
          f"processor seconds a second (load average {os.getloadavg()[0]:.1f} on "
          f"{os.cpu_count()} processors)")

    figures = in_child(engine_memory, build_dir, resources)
    (rss0, own0), (rss1, own1), (rss2, own2), (rss3, own3) = figures
    print(f"one engine: resident {rss1 - rss0:.0f} MB after initialize, {rss2 - rss0:.0f} MB after "
          f"reading each language (private {own1 - own0:.0f} / {own2 - own0:.0f} MB); a second "
          f"engine in the process adds {rss3 - rss2:.0f} MB resident, {own3 - own2:.0f} MB private")

    # A warmed parent, then workers forked from it or spawned beside it.
    sys.stdout.flush()
    kept = os.dup(1), os.dup(2)
    start_engine(build_dir, resources)
    warm(ENGINE)
    parent_rss, parent_private = memory()
    forked = workers_memory(build_dir, resources, args.forked, "fork")
    spawned = workers_memory(build_dir, resources, args.forked, "spawn")
    os.dup2(kept[0], 1)
    os.dup2(kept[1], 2)
    print(f"workers: the warmed parent holds {parent_rss:.0f} MB resident ({parent_private:.0f} MB "
          f"private); {args.forked} forked workers add {forked[1]:.0f} MB private in all, "
          f"{args.forked} spawned ones {spawned[1]:.0f} MB ({spawned[0]:.0f} MB resident)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
