#!/usr/bin/env python3
"""Writes the readable word table of the dictionary benchmark: 200,000 distinct words of one to
four Han characters, each with a frequency, a pinyin text and a part-of-speech text, in the
format tools/ws_dict reads. Deterministic: the same table every time.

    make_ws_dict.py OUT_TABLE [COUNT]
"""

import random
import sys

TAGS = ["n", "v", "a", "d", "nr", "ns", "r", "m", "q", "p"]
SYLLABLES = ["zhong", "guo", "ren", "min", "xing", "hang", "da", "xue", "sheng", "shi", "jie"]


def main():
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200000
    rng = random.Random(2026)
    # A few thousand common characters, as a real vocabulary draws on.
    chars = [chr(c) for c in rng.sample(range(0x4E00, 0x9FA5), 3500)]
    words = set()
    lines = []
    while len(lines) < count:
        length = rng.choice([1, 2, 2, 2, 3, 3, 4])
        word = "".join(rng.choice(chars[:400] if length == 1 else chars) for _ in range(length))
        if word in words:
            continue
        words.add(word)
        pinyin = " ".join(rng.choice(SYLLABLES) + str(rng.randint(1, 4)) for _ in word)
        tags = rng.sample(TAGS, rng.randint(1, 2))
        pos = "|".join(f"{tag}={rng.random():.3f}" for tag in tags)
        lines.append(f"{word}\t{rng.randint(1, 100000)}\t{tags[0][0]};{pinyin}\t{pos}\n")
    with open(out, "w", encoding="utf-8") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
