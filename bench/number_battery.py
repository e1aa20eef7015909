#!/usr/bin/env python3
"""Writes a battery of texts per language for comparing two builds' readings byte for byte
(bench/dump_readings.py on each build, then `cmp`): every text of the number tables
(tests/python/number_readings/*.tsv) and of the fuzz targets' Chinese and Japanese requests, each
with its digits changed, with other words before and after it, at a line's end, in brackets and
quotes, and run on with the next text. The same seed writes the same battery.

    number_battery.py --out-dir DIR [--seed N] [--variants N]

One file per alias, DIR/<alias>.txt, a text a line (a line end inside a text is written "\\n" and
read back by dump_readings.py as it reads every line: as written, so such texts stay on one line).
"""

import argparse
import pathlib
import random
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[1]
TABLES = ROOT / "tests" / "python" / "number_readings"

# Words put before and after a text, in its language's script.
NEIGHBOURS = {
    "indonesian": ("Kata dia", "kemarin"), "malay": ("Katanya", "semalam"),
    "filipino": ("Sabi niya", "kahapon"), "vietnamese": ("Anh nói", "hôm qua"),
    "thai": ("เขาบอกว่า", "เมื่อวาน"), "korean": ("그가 말했다", "어제"),
    "ru": ("Он сказал", "вчера"), "es": ("Dijo que", "ayer"), "it": ("Ha detto che", "ieri"),
    "french": ("Il a dit que", "hier"), "german": ("Er sagte,", "gestern"),
    "arabic": ("قال إن", "أمس"), "portuguese": ("Ele disse que", "ontem"),
    "zhcn": ("他说", "对吧"), "cantonese": ("佢話", "係咪"), "hk": ("佢話", "係咪"),
    "sichuan": ("他说", "对头"), "japanese": ("彼は", "と言った"),
    "enus": ("He said", "yesterday"), "engb": ("He said", "yesterday"),
}

CJK_TEXTS = {
    "zhcn": ["价格是12.5元，共3000人。", "2019-2020学年，拨010-8765-4321。", "第2位，升级到2.4.1版。",
             "比分2：1，等3-5天，浓度5%。", "100000001000人，-7℃，1/2的人。", "2027年1月9日上午9:30到站。"],
    "cantonese": ["$50一份，打2345 6789，2條魚。", "2019-2020賽季，打+852 2345 6789。",
                  "第3—5名，5月–8月，1997年。"],
    "sichuan": ["电话8765-4321，2019-2020年。", "今天3个人，花了25.5元。"],
    "japanese": ["今日は3月4日です。", "9:00〜17:00、2,500円と0.5リットル、-3℃、30%、3日～5日。",
                 "予算は120000円です。", "第1回は2027年に始まる。"],
}
CJK_TEXTS["hk"] = CJK_TEXTS["cantonese"]


def table_texts():
    for table in sorted(TABLES.glob("*.tsv")):
        texts = []
        for line in table.read_text(encoding="utf-8").splitlines():
            if line.strip() and not line.startswith("#"):
                texts.append(line.partition("\t")[0])
        yield table.stem, texts


def vary_digits(text, rng):
    return re.sub(r"[0-9]", lambda m: str(rng.randrange(10)), text)


def variants(texts, language, rng, count):
    before, after = NEIGHBOURS[language]
    for i, text in enumerate(texts):
        bare = text.rstrip(".。!?！？")
        yield text
        yield f"{before} {text}" if language not in ("zhcn", "cantonese", "hk", "sichuan",
                                                       "japanese") else before + text
        yield f"{bare} {after}."
        yield f"({bare})"
        yield f"“{bare}”"
        yield f"{text}\\n{texts[(i + 1) % len(texts)]}"
        for _ in range(count):
            yield vary_digits(text, rng)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--seed", type=int, default=2027)
    parser.add_argument("--variants", type=int, default=3)
    args = parser.parse_args(argv)
    args.out_dir.mkdir(parents=True, exist_ok=True)
    rng = random.Random(args.seed)
    batteries = dict(table_texts())
    batteries.update(CJK_TEXTS)
    lacking = sorted(set(batteries) - set(NEIGHBOURS))
    if lacking:
        print(f"number_battery.py: no neighbouring words for {', '.join(lacking)} "
              f"(a table in {TABLES}): add them to NEIGHBOURS", file=sys.stderr)
        return 1
    for language, texts in sorted(batteries.items()):
        lines = list(variants(texts, language, rng, args.variants))
        (args.out_dir / f"{language}.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")
        print(f"{language}: {len(lines)} texts", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
