#!/usr/bin/env python3
"""Writes what the Japanese analyser needs beside the language data.

    jprsc/              Debian's installed naist-jdic for Open JTalk, linked file by file, and a
                        "dicrc" of our own: the package has none, and these are the values that
                        Open JTalk's own MeCab builds in
    a Japanese record   language type 8 with the phone set of Open JTalk's phonemes, the devoiced
                        vowels as "ax" ... "ux" and the moraic nasal as "nn", and the rules of
                        tn/japanese.tnrules, which leave numbers as digits for Open JTalk

Use as a module:
    write_jprsc(directory)                     # makes directory / "jprsc"
    japanese_record(phones=PHONES)             # a langdata record
    write_japanese_resources(directory)        # a resource directory with both
or as a program:
    japanese.py --out-dir DIR [--jprsc-only]
"""

import argparse
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "tools"))
import resource_dir  # noqa: E402

JAPANESE_TYPE = 8
RULES_FILE = pathlib.Path(__file__).resolve().parent / "tn" / "japanese.tnrules"
NAIST_JDIC = pathlib.Path("/var/lib/mecab/dic/open-jtalk/naist-jdic")
DICTIONARY_FILES = ("sys.dic", "unk.dic", "matrix.bin", "char.bin", "left-id.def",
                    "right-id.def", "pos-id.def", "rewrite.def")
DICRC = """\
; The values that Open JTalk's own MeCab builds in.
cost-factor = 800
bos-feature = BOS/EOS,*,*,*,*,*,*,*,*
eval-size = 8
unk-eval-size = 4
"""

# Open JTalk's phonemes as the phone set names them, and its pause.
PHONES = ("a i u e o ax ix ux ex ox nn cl "
          "k g s sh z j t ch ts d n h f b p m y r w v "
          "by dy gw gy hy kw ky my ny py ry ty pau").split()
VOWELS = {"a", "i", "u", "e", "o", "ax", "ix", "ux", "ex", "ox", "nn"}


def write_jprsc(directory, dictionary=NAIST_JDIC):
    """Makes `directory`/jprsc and returns it."""
    dictionary = pathlib.Path(dictionary)
    if not (dictionary / "sys.dic").is_file():
        raise FileNotFoundError(f"{dictionary}: no MeCab dictionary (open-jtalk-mecab-naist-jdic)")
    jprsc = pathlib.Path(directory) / "jprsc"
    jprsc.mkdir(parents=True, exist_ok=True)
    for name in DICTIONARY_FILES:
        target = jprsc / name
        if target.is_symlink() or target.exists():
            target.unlink()
        if (dictionary / name).exists():
            target.symlink_to(dictionary / name)
    (jprsc / "dicrc").write_text(DICRC, encoding="utf-8")
    return jprsc


def japanese_record(phones=PHONES):
    record = resource_dir.language_record(JAPANESE_TYPE)
    record["TnRules"] = {"rules_file": str(RULES_FILE)}
    record["phones"] = [{"id": i, "name": name, "carries_tone": int(name in VOWELS)}
                        for i, name in enumerate(phones)]
    return record


def write_japanese_resources(directory, phones=PHONES, extra_records=()):
    """A resource directory whose language data holds the Japanese record (and `extra_records`
    after it), with its jprsc."""
    resource_dir.write_resource_directory(directory,
                                          records=[japanese_record(phones), *extra_records])
    write_jprsc(directory)
    return pathlib.Path(directory)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out-dir", required=True, type=pathlib.Path)
    parser.add_argument("--jprsc-only", action="store_true")
    args = parser.parse_args(argv)
    if args.jprsc_only:
        write_jprsc(args.out_dir)
    else:
        write_japanese_resources(args.out_dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
