#!/usr/bin/env python3
"""Compares two builds of a Google Benchmark program, benchmark by benchmark, on a host whose cores
change speed from one process to the next.

    side_by_side.py BASE_PROGRAM NEW_PROGRAM --filter REGEX [--rounds 20] [--cores 2,3]

On a shared host a core may run at about half speed for the whole life of a process (another tenant
or a sibling thread of the core is busy) and at full speed for the next one. A single run of each
program then compares two draws of that lottery, however long it runs. Here each benchmark runs in
many short processes instead, the base and the new program one after the other on the same core,
their order swapped each round, and each side's figure is its fastest process: the one that had
the core to itself. The quartile below it is printed beside it, as a check that the fastest is not
a lone lucky draw. Each benchmark's line goes to standard error as soon as it is measured, and the
table of all of them to standard output at the end.

Each process runs one benchmark (--benchmark_filter=^NAME$) for --min-time seconds, three times,
and counts its fastest repetition's CPU time. The programs run from the folder above their own, as
ctest's benchmark targets run them, so that relative resource paths hold. Benchmarks are shared out
over --cores, one process at a time on each. A benchmark that pauses its timing for a set-up before
each iteration runs far longer than --min-time: give it few rounds, or compare its variant without
the pause.
"""

import argparse
import csv
import os
import pathlib
import queue
import re
import subprocess
import sys
import threading

STATISTICS = re.compile(r"_(mean|median|stddev|cv)$")


def benchmark_names(program, pattern):
    out = subprocess.run([program, "--benchmark_list_tests", f"--benchmark_filter={pattern}"],
                         cwd=pathlib.Path(program).resolve().parent.parent, capture_output=True,
                         text=True, check=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def one_process(program, name, core, min_time):
    """The fastest repetition's CPU time of <name>, or None when the program reports none."""
    result = subprocess.run(
        ["taskset", "-c", core, program, f"--benchmark_filter=^{re.escape(name)}$",
         f"--benchmark_min_time={min_time}", "--benchmark_repetitions=3",
         "--benchmark_format=csv"],
        cwd=pathlib.Path(program).resolve().parent.parent, capture_output=True, text=True)
    rows = csv.reader(line for line in result.stdout.splitlines() if line.startswith('"'))
    times = [float(row[3]) for row in rows if not STATISTICS.search(row[0]) and row[3]]
    return min(times) if times else None


def lower_quartile(values):
    values = sorted(values)
    return values[(len(values) - 1) // 4]


def line(name, times):
    base, new = times["base"], times["new"]
    return (f"{name:44s} {min(base):10.4f} {min(new):10.4f} {min(new) / min(base):9.3f} "
            f"{lower_quartile(new) / lower_quartile(base):9.3f}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("base")
    parser.add_argument("new")
    parser.add_argument("--filter", required=True, help="benchmarks of the new program to compare")
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--cores", default="0", help="comma-separated cores, one process each")
    parser.add_argument("--min-time", default="0.1", help="seconds of each repetition")
    args = parser.parse_args()

    names = benchmark_names(args.new, args.filter)
    if not names:
        sys.exit(f"side_by_side: no benchmark of {args.new} matches {args.filter}")
    work = queue.Queue()
    for name in names:
        work.put(name)
    results = {}
    failures = []

    def worker(core):
        while True:
            try:
                name = work.get_nowait()
            except queue.Empty:
                return
            times = {"base": [], "new": []}
            for round_number in range(args.rounds):
                order = ("base", "new") if round_number % 2 == 0 else ("new", "base")
                for side in order:
                    program = args.base if side == "base" else args.new
                    value = one_process(program, name, core, args.min_time)
                    if value is None:
                        failures.append(f"{name}: {side} program reported no time")
                        return
                    times[side].append(value)
            results[name] = times
            print(f"side_by_side: {line(name, times)}", file=sys.stderr, flush=True)

    threads = [threading.Thread(target=worker, args=(core,)) for core in args.cores.split(",")]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    if failures:
        sys.exit("side_by_side: " + "; ".join(failures))

    print(f"{'benchmark':44s} {'base':>10s} {'new':>10s} {'new/base':>9s} {'quartile':>9s}")
    for name in names:
        print(line(name, results[name]))


if __name__ == "__main__":
    main()
