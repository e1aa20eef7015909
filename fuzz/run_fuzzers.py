#!/usr/bin/env python3
"""Runs the libFuzzer targets of a fuzz build (every "<name>_fuzzer" in BUILD_DIR).

    run_fuzzers.py --build-dir DIR --seconds N [--jobs J] [TARGET ...]
        fuzzes each target for N seconds on its seed corpus (BUILD_DIR/corpus/<name>), its kept
        findings (fuzz/regressions/<name>) and what earlier runs found (BUILD_DIR/work/<name>),
        with its dictionary (fuzz/dictionaries/<name>.dict) when there is one; prints executions,
        executions per second and coverage per target; fails on any finding, which is left in
        BUILD_DIR/findings/<name>/.
    run_fuzzers.py --build-dir DIR --regress [--jobs J] [TARGET ...]
        runs each target once over its seed corpus and its kept findings, J at a time; fails when
        one fails.
"""

import argparse
import concurrent.futures
import os
import pathlib
import re
import subprocess
import sys
import time

SOURCE = pathlib.Path(__file__).resolve().parent
LIMITS = ["-rss_limit_mb=2048", "-timeout=10"]


def sanitizer_environment():
    """The environment of a target: the suppressions of faults in Debian's libraries (see the
    file) after any options already set."""
    env = dict(os.environ)
    options = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = ":".join(
        filter(None, [options, f"suppressions={SOURCE / 'asan.supp'}"]))
    return env


def inputs_of(build, name):
    folders = [build / "corpus" / name, SOURCE / "regressions" / name]
    return sorted(str(p) for folder in folders if folder.is_dir()
                  for p in folder.rglob("*") if p.is_file())


def regress(build, name, inputs):
    """Runs target <name> once over <inputs>; (passed, its line of the report)."""
    program = build / f"{name}_fuzzer"
    if not inputs:
        # Without inputs libFuzzer would start fuzzing instead.
        return False, f"{name:18}     0 inputs  FAILED  (no seeds: see fuzz/make_corpora.py)"
    log = build / "logs" / f"{name}.regress.log"
    start = time.monotonic()
    with open(log, "wb") as out:
        # Given files, libFuzzer runs each once and does not mutate.
        code = subprocess.call([str(program), *LIMITS, "-close_fd_mask=3", *inputs],
                               stdout=out, stderr=subprocess.STDOUT, env=sanitizer_environment())
    seconds = time.monotonic() - start
    ok = code == 0
    return ok, (f"{name:18} {len(inputs):5} inputs  {seconds:6.1f} s  {'ok' if ok else 'FAILED'}"
                + ("" if ok else f"  (see {log})"))


def last(pattern, text, default="?"):
    found = re.findall(pattern, text)
    return found[-1] if found else default


# Targets whose process can test only so many inputs: Festival's interpreter keeps every name it
# reads, so festival_lexicon's heap of cells fills after some 25,000 inputs. Such a target runs in
# processes of at most this many inputs, one after the other, each starting from the corpus the
# ones before it grew, until the time is spent.
INPUTS_PER_PROCESS = {"festival_lexicon": 20000}


def fuzz(build, name, seconds):
    program = build / f"{name}_fuzzer"
    work = build / "work" / name
    findings = build / "findings" / name
    work.mkdir(parents=True, exist_ok=True)
    findings.mkdir(parents=True, exist_ok=True)
    log = build / "logs" / f"{name}.log"
    per_process = INPUTS_PER_PROCESS.get(name)
    deadline = time.monotonic() + seconds
    code, execs, logs = 0, 0, []
    with open(log, "wb") as out:
        while code == 0:
            left = int(deadline - time.monotonic())
            if left < 1 or (logs and per_process is None):
                break
            command = [str(program), *LIMITS, f"-max_total_time={left}", "-print_final_stats=1",
                       "-close_fd_mask=3", f"-artifact_prefix={findings}/", str(work),
                       str(build / "corpus" / name)]
            if per_process is not None:
                command.append(f"-runs={per_process}")
            if (SOURCE / "regressions" / name).is_dir():
                command.append(str(SOURCE / "regressions" / name))
            dictionary = SOURCE / "dictionaries" / f"{name}.dict"
            if dictionary.is_file():
                command.append(f"-dict={dictionary}")
            start = out.tell()
            code = subprocess.call(command, stdout=out, stderr=subprocess.STDOUT,
                                   env=sanitizer_environment())
            out.flush()
            with open(log, "rb") as read:
                read.seek(start)
                text = read.read().decode(errors="replace")
            logs.append(text)
            execs += int(last(r"stat::number_of_executed_units:\s*(\d+)", text, "0"))
    text = "".join(logs)
    found = sorted(str(p) for p in findings.iterdir())
    return {
        "name": name,
        "ok": code == 0 and not found,
        "execs": str(execs),
        "rate": str(round(execs / seconds)) if len(logs) > 1 else
                last(r"stat::average_exec_per_sec:\s*(\d+)", text),
        "cov": last(r"\bcov: (\d+)", text),
        "ft": last(r"\bft: (\d+)", text),
        "corpus": last(r"\bcorp: (\d+)", text),
        "found": found,
        "log": log,
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", required=True, type=pathlib.Path)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--jobs", type=int, default=1)
    parser.add_argument("--regress", action="store_true")
    parser.add_argument("targets", nargs="*")
    args = parser.parse_args(argv)
    build = args.build_dir.resolve()
    built = sorted(p.name[:-len("_fuzzer")] for p in build.glob("*_fuzzer"))
    names = args.targets or built
    if not names:
        print(f"run_fuzzers.py: no fuzz targets in {build}", file=sys.stderr)
        return 1
    # A dictionary is found by its target's name: one named otherwise would be silently unused.
    stray = sorted(d.stem for d in (SOURCE / "dictionaries").glob("*.dict") if d.stem not in built)
    if stray:
        print(f"run_fuzzers.py: dictionaries without a target of their name: {', '.join(stray)}",
              file=sys.stderr)
        return 1
    (build / "logs").mkdir(exist_ok=True)

    if args.regress:
        inputs = {name: inputs_of(build, name) for name in names}
        # The targets with most inputs start first, so that no long one is left alone at the end;
        # the report keeps the order of the names.
        order = sorted(names, key=lambda n: -len(inputs[n]))
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = {name: pool.submit(regress, build, name, inputs[name]) for name in order}
            results = []
            for name in names:
                ok, line = futures[name].result()
                print(line, flush=True)
                results.append(ok)
        print(f"{sum(results)} passed, {len(results) - sum(results)} failed")
        return 0 if all(results) else 1

    print(f"fuzzing {len(names)} targets for {args.seconds} s each, {args.jobs} at a time",
          flush=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
        results = list(pool.map(lambda n: fuzz(build, n, args.seconds), names))
    print(f"{'target':18} {'executions':>12} {'exec/s':>8} {'cov':>6} {'ft':>7} {'corpus':>7}")
    for r in results:
        print(f"{r['name']:18} {r['execs']:>12} {r['rate']:>8} {r['cov']:>6} {r['ft']:>7} "
              f"{r['corpus']:>7}  {'ok' if r['ok'] else 'FINDING'}")
    failed = [r for r in results if not r["ok"]]
    for r in failed:
        print(f"\n{r['name']}: see {r['log']}")
        for path in r["found"]:
            print(f"  {path}  (fix the cause, then keep it in fuzz/regressions/{r['name']}/ "
                  "or as a row of the reader's tests)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
