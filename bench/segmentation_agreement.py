#!/usr/bin/env python3
"""Mandarin word segmentation on real text beside jieba's: speed and agreement.

    segmentation_agreement.py RESOURCES [--build-dir build] [--corpus FILE] [--rounds N]

RESOURCES is a resource directory whose Mandarin record and "ws" come from the public word lists
(`make demo` leaves one in build/mandarin_resources/resources), so that both segmenters work from
the same word list: jieba's own dict.txt. The text is the Mandarin prose of bench/make_corpora.py
(fortunes-zh, with the Latin words it holds), made afresh unless --corpus names a file of lines.

Speed: the module's fast_word_seg (words, tags and break levels) line by line, beside jieba's
lcut (its default: dictionary paths and a hidden Markov model for unknown words) and posseg.lcut
(words with tags), in interleaved rounds in this one process; prints the median characters per
second of each and the ratios.

Agreement: where each segmenter ends a word inside a line. Prints the share of the module's word
ends that jieba's lcut also has, the share of jieba's that the module has, and their harmonic
mean; and the share of jieba's words that the module gives whole. Lines whose words do not join to
the line again are counted and left out.

jieba is the one of Debian's python3-jieba (installed by scripts/install-deps for its word list),
run here as the peer only.
"""

import argparse
import json
import pathlib
import statistics
import sys
import tempfile
import time

HERE = pathlib.Path(__file__).resolve().parent
DEBIAN_PACKAGES = "/usr/lib/python3/dist-packages"


def corpus_lines(path):
    return [line for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines() if line]


def made_corpus():
    sys.path.insert(0, str(HERE))
    import make_corpora
    with tempfile.TemporaryDirectory() as directory:
        make_corpora.main(["--out-dir", directory])
        return corpus_lines(pathlib.Path(directory) / "mandarin.txt")


def module_words(engine, line):
    answer = engine.fast_word_seg(line)
    return [word["name"] for word in json.loads(answer)["words"]] if answer else []


def ends(words):
    """The offsets inside the line where a word ends, and the words as (start, end)."""
    spans, at = [], 0
    for word in words:
        spans.append((at, at + len(word)))
        at += len(word)
    return {end for _, end in spans[:-1]}, set(spans)


def agreement(lines, ours, theirs):
    both = mine = peer = whole = peer_words = left_out = 0
    for line, a, b in zip(lines, ours, theirs):
        if "".join(a) != line or "".join(b) != line:
            left_out += 1
            continue
        (a_ends, a_spans), (b_ends, b_spans) = ends(a), ends(b)
        both += len(a_ends & b_ends)
        mine += len(a_ends)
        peer += len(b_ends)
        whole += len(a_spans & b_spans)
        peer_words += len(b_spans)
    precision, recall = both / max(mine, 1), both / max(peer, 1)
    f1 = 2 * precision * recall / max(precision + recall, 1e-12)
    return precision, recall, f1, whole / max(peer_words, 1), left_out


def timed(run, lines):
    started = time.perf_counter()
    out = [run(line) for line in lines]
    return time.perf_counter() - started, out


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("resources", type=pathlib.Path)
    parser.add_argument("--build-dir", type=pathlib.Path, default=HERE.parent / "build")
    parser.add_argument("--corpus", type=pathlib.Path)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args(argv)

    sys.path.insert(0, str(args.build_dir.resolve()))
    import kelpie
    sys.path.append(DEBIAN_PACKAGES)
    import jieba
    import jieba.posseg
    jieba.setLogLevel(60)
    jieba.initialize()

    engine = kelpie.TtsFrontendEngine()
    if not engine.initialize(str(args.resources)) or not engine.set_lang_type("zhcn"):
        print(f"the resources in {args.resources} do not load", file=sys.stderr)
        return 1
    lines = corpus_lines(args.corpus) if args.corpus else made_corpus()
    characters = sum(len(line) for line in lines)

    runs = {"fast_word_seg": lambda line: module_words(engine, line),
            "jieba lcut": jieba.lcut,
            "jieba posseg": lambda line: [pair.word for pair in jieba.posseg.lcut(line)]}
    seconds = {name: [] for name in runs}
    words = {}
    for _ in range(args.rounds):
        for name, run in runs.items():
            spent, words[name] = timed(run, lines)
            seconds[name].append(spent)

    print(f"{len(lines)} lines, {characters} characters, medians of {args.rounds} rounds")
    rate = {name: characters / statistics.median(spent) for name, spent in seconds.items()}
    for name in runs:
        ratio = rate["fast_word_seg"] / rate[name]
        print(f"  {name:<14} {rate[name] / 1000:8.1f} k chars/s"
              + ("" if name == "fast_word_seg" else f"   fast_word_seg {ratio:.2f}x"))
    precision, recall, f1, whole, left_out = agreement(lines, words["fast_word_seg"],
                                                       words["jieba lcut"])
    print(f"word ends: {precision:.1%} of the module's are jieba's, {recall:.1%} of jieba's are "
          f"the module's (F1 {f1:.1%}); {whole:.1%} of jieba's words given whole"
          f" ({left_out} lines left out)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
