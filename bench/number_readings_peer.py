#!/usr/bin/env python3
"""How many rows of the number-reading tables (tests/python/number_readings/<alias>.tsv) kelpie
reads as a native speaker does, side by side with NeMo's rule-based text normaliser
(nemo-text-processing from PyPI) on the same rows, for the languages that NeMo covers (English:
the text kelpie gives Festival beside the text NeMo's English normaliser writes).

NeMo is a peer for this comparison only, never a dependency of the project: it lives in a virtual
environment of its own, outside the checkout. --make-env DIR makes one there (this Python's venv
with nemo-text-processing from PyPI, through pip) and uses it; --nemo-python names the Python of
one made before, e.g.
    $(scripts/python-path) bench/number_readings_peer.py --make-env /work/scratch/nemo-venv
    $(scripts/python-path) bench/number_readings_peer.py --nemo-python /work/scratch/nemo-venv/bin/python

kelpie runs in this process (the built module of --build-dir, over the demo's resources written
to a temporary directory), NeMo in a process of that Python (this script again, with --worker),
so the two may be different Pythons. Every table of the folder is read, so tables added later
count without a change here; a table whose alias NeMo does not cover is named and passed over.

A reading counts as right when it equals one of the row's acceptable readings after a light
normalisation applied alike to both sides and to the table: letters lower-cased, every run of
blanks (line ends too, which part kelpie's sentences) one space, and the final punctuation
(. ! ? ; : , …) and blanks at both ends removed. NeMo's grammars are compiled on first use into
--cache-dir, which may take minutes per language.
"""

import argparse
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
SOURCE = HERE.parent
TABLES = SOURCE / "tests" / "python" / "number_readings"

# Our aliases (the file names of the tables) and NeMo's language codes.
NEMO_LANGUAGE = {
    "german": "de", "dede": "de",
    "es": "es", "spanish": "es",
    "french": "fr",
    "it": "it", "italian": "it",
    "ru": "ru", "russian": "ru",
    "portuguese": "pt", "pt": "pt",
    "vietnamese": "vi",
    "arabic": "ar",
    "korean": "ko",
    "enus": "en", "engb": "en",
}
# The aliases read through Festival, whose tables give the text Festival is given.
FESTIVAL_ALIASES = ("enus", "engb")

FINAL_PUNCTUATION = ".!?;:,…"


def normalised(text):
    """The light normalisation under which readings are compared."""
    text = " ".join(text.lower().split())
    return text.strip(FINAL_PUNCTUATION + " ")


def unescape(field):
    return field.replace("\\n", "\n").replace("\\t", "\t")


def read_table(path):
    """(written, [acceptable readings]) of every row of one table."""
    rows = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if not line.strip() or line.startswith("#"):
            continue
        written, _, readings = line.partition("\t")
        rows.append((unescape(written), [unescape(r) for r in readings.split(" || ")]))
    return rows


def worker(cache_dir):
    """NeMo's side: reads {"lang": ..., "texts": [...]} per line on standard input and answers
    each with a line {"readings": [...]}; a text NeMo fails on reads as the empty text."""
    from nemo_text_processing.text_normalization.normalize import Normalizer
    normalizers = {}
    for line in sys.stdin:
        request = json.loads(line)
        lang = request["lang"]
        if lang not in normalizers:
            # NeMo's Russian normaliser has no deterministic grammar: it is built with the
            # grammar of several options, and normalize() reads each text by the one it weighs
            # lightest.
            normalizers[lang] = Normalizer(input_case="cased", lang=lang, cache_dir=cache_dir,
                                           overwrite_cache=False, deterministic=(lang != "ru"))
        readings = []
        for text in request["texts"]:
            try:
                readings.append(normalizers[lang].normalize(text, punct_post_process=True))
            except Exception as error:  # a refusal of the peer is a wrong reading, not an end
                print(f"NeMo failed on {text!r}: {error}", file=sys.stderr)
                readings.append("")
        print(json.dumps({"readings": readings}), flush=True)


def make_env(directory):
    """A virtual environment of this Python at `directory` with NeMo's normaliser, made when it
    lacks it: its Python. The checkout never holds it."""
    directory = directory.resolve()
    if SOURCE in directory.parents or directory == SOURCE:
        sys.exit(f"{directory} is inside the checkout: NeMo's environment stays outside it")
    python = directory / "bin" / "python"
    if not python.exists():
        print(f"making a virtual environment in {directory} ...", file=sys.stderr, flush=True)
        subprocess.run([sys.executable, "-m", "venv", str(directory)], check=True)
    found = subprocess.run([str(python), "-c", "import nemo_text_processing"],
                           capture_output=True)
    if found.returncode != 0:
        print("installing nemo-text-processing (pip) ...", file=sys.stderr, flush=True)
        subprocess.run([str(python), "-m", "pip", "install", "--quiet",
                        "--disable-pip-version-check", "nemo-text-processing"], check=True)
    return python


def kelpie_reading(engine, alias, written):
    """kelpie's reading of a row: the byte stage, or for English what Festival is given."""
    if alias in FESTIVAL_ALIASES:
        return engine.get_qmx_extra_info(written, "sentbreak").replace("##", "\n")
    return engine.get_qmx_extra_info(written, "byte")


def kelpie_readings(build_dir, tables):
    """kelpie's reading of every row, by alias."""
    sys.path.insert(0, str(build_dir))
    sys.path.insert(0, str(SOURCE / "language_data"))
    sys.path.insert(0, str(SOURCE / "tools"))
    import kelpie
    import make_demo_resources
    out = {}
    with tempfile.TemporaryDirectory() as directory:
        make_demo_resources.write_resources(pathlib.Path(directory))
        for alias, rows in tables.items():
            engine = kelpie.TtsFrontendEngine()
            if not engine.initialize(directory) or not engine.set_lang_type(alias):
                sys.exit(f"kelpie cannot select {alias!r}")
            out[alias] = [kelpie_reading(engine, alias, written) for written, _ in rows]
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--make-env", type=pathlib.Path,
                        help="make a virtual environment with NeMo there (outside the checkout) "
                        "and use its Python")
    parser.add_argument("--nemo-python", default=os.environ.get("NEMO_PYTHON"),
                        help="the Python of the environment NeMo is installed in (default: the "
                        "environment variable NEMO_PYTHON)")
    parser.add_argument("--build-dir", default=os.environ.get("KELPIE_BUILD_DIR",
                                                              str(SOURCE / "build")),
                        help="the build tree holding the kelpie module")
    parser.add_argument("--cache-dir",
                        default=str(pathlib.Path(os.environ.get(
                            "XDG_CACHE_HOME", pathlib.Path.home() / ".cache")) / "kelpie-nemo"),
                        help="where NeMo keeps its compiled grammars")
    parser.add_argument("--only", nargs="+", metavar="ALIAS",
                        help="compare these tables alone (enus engb)")
    parser.add_argument("--show", action="store_true",
                        help="print every row that either side reads wrong")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args.cache_dir)
        return

    if args.make_env:
        args.nemo_python = str(make_env(args.make_env))
    if not args.nemo_python:
        parser.error("name NeMo's Python with --nemo-python or NEMO_PYTHON, or make one with "
                     "--make-env")
    tables = {}
    for path in sorted(TABLES.glob("*.tsv")):
        if args.only and path.stem not in args.only:
            continue
        if path.stem not in NEMO_LANGUAGE:
            print(f"{path.name}: NeMo has no normaliser for this language, passed over",
                  file=sys.stderr)
            continue
        tables[path.stem] = read_table(path)
    if not tables:
        sys.exit(f"no table of a language NeMo covers in {TABLES}")

    ours = kelpie_readings(pathlib.Path(args.build_dir), tables)

    pathlib.Path(args.cache_dir).mkdir(parents=True, exist_ok=True)
    peer = subprocess.Popen([args.nemo_python, str(pathlib.Path(__file__).resolve()), "--worker",
                             "--cache-dir", args.cache_dir],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                            encoding="utf-8")
    theirs = {}
    for alias, rows in tables.items():
        started = time.monotonic()
        print(f"NeMo {NEMO_LANGUAGE[alias]}: {len(rows)} rows of {alias}.tsv ...", file=sys.stderr,
              flush=True)
        peer.stdin.write(json.dumps({"lang": NEMO_LANGUAGE[alias],
                                     "texts": [written for written, _ in rows]}) + "\n")
        peer.stdin.flush()
        answer = peer.stdout.readline()
        if not answer:
            sys.exit(f"NeMo's process ended without answering for {alias}")
        theirs[alias] = json.loads(answer)["readings"]
        print(f"  done in {time.monotonic() - started:.0f} s", file=sys.stderr, flush=True)
    peer.stdin.close()
    if peer.wait() != 0:
        sys.exit(f"NeMo's process failed ({peer.returncode})")

    print("Rows read as a native speaker reads them (after lower-casing, joining blanks and "
          "dropping the final punctuation)")
    print(f"{'table':<16}{'NeMo':>6}{'rows':>6}{'kelpie':>8}{'NeMo':>8}")
    totals = [0, 0, 0]
    for alias, rows in tables.items():
        right_ours = right_theirs = 0
        for (written, readings), mine, peer_reading in zip(rows, ours[alias], theirs[alias]):
            accepted = {normalised(r) for r in readings}
            ok_ours = normalised(mine) in accepted
            ok_theirs = normalised(peer_reading) in accepted
            right_ours += ok_ours
            right_theirs += ok_theirs
            if args.show and not (ok_ours and ok_theirs):
                print(f"  {alias}: {written!r}\n    want   {readings[0]!r}\n"
                      f"    kelpie {mine!r}{'' if ok_ours else '  (wrong)'}\n"
                      f"    NeMo   {peer_reading!r}{'' if ok_theirs else '  (wrong)'}")
        print(f"{alias:<16}{NEMO_LANGUAGE[alias]:>6}{len(rows):>6}{right_ours:>8}{right_theirs:>8}")
        totals[0] += len(rows)
        totals[1] += right_ours
        totals[2] += right_theirs
    print(f"{'all':<16}{'':>6}{totals[0]:>6}{totals[1]:>8}{totals[2]:>8}")


if __name__ == "__main__":
    main()
