#!/usr/bin/env python3
"""Writes what the engine makes of every line of a corpus, so that two builds can be compared
byte for byte (`cmp` or `diff` of two dumps): per line, its symbols and its stage texts.

    dump_readings.py --build-dir BUILD --resources DIR --lang LANG --corpus FILE --out FILE
                     [--stages finalpron,finalbreak,...] [--limit N] [--escapes]

With --escapes, "\\n" in a line stands for a line end inside its text (as bench/number_battery.py
writes them).

Run it with the Python the module was built for. The dumps are made on the machine that compares
them and never kept in the repository.
"""

import argparse
import sys


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--resources", required=True)
    parser.add_argument("--lang", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--stages", default="finalpron,finalbreak,pronplus,wordlist")
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--escapes", action="store_true")
    args = parser.parse_args(argv)
    sys.path.insert(0, args.build_dir)
    import kelpie  # noqa: E402  (the module of the build named above)

    engine = kelpie.TtsFrontendEngine()
    if not engine.initialize(args.resources) or not engine.set_lang_type(args.lang):
        print(f"dump_readings.py: {args.resources} does not load {args.lang}", file=sys.stderr)
        return 1
    stages = [s for s in args.stages.split(",") if s]
    with open(args.corpus, encoding="utf-8") as corpus:
        lines = [line.rstrip("\n") for line in corpus if line.strip()]
    if args.limit:
        lines = lines[:args.limit]
    if args.escapes:
        lines = [line.replace("\\n", "\n") for line in lines]
    with open(args.out, "w", encoding="utf-8") as out:
        for number, line in enumerate(lines, 1):
            out.write(f"== {number}\n{engine.gen_tacotron_symbols(line)}\n")
            for stage in stages:
                out.write(f"-- {stage}\n{engine.get_qmx_extra_info(line, stage)}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
