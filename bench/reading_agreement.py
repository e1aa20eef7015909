#!/usr/bin/env python3
"""Measures how often the module's readings of ordinary Chinese text agree with an independent
reader from PyPI, character by character.

    reading_agreement.py mandarin RESOURCES [--build-dir build] [--sentences N] [--show N]
    reading_agreement.py cantonese RESOURCES [--build-dir build] [--sentences N] [--show N]
    reading_agreement.py sichuan RESOURCES [--build-dir build] [--sentences N] [--show N]
    reading_agreement.py shanghai RESOURCES [--build-dir build] [--sentences N] [--show N]

Sichuanese and Shanghainese have no independent reader: for them the script measures, on the
directory RESOURCES that their builder wrote, how much of everyday text is read (the sentences of
this script's own in each language, with numbers, dates, money and times, and Mandarin sentences of
fortunes-zh, which both roads are written in too: the share of Han characters, after the
normaliser, that get a syllable, and the sentences with a "no reading" line), and how well a word
the list lacks reads: one word in HELD_OUT_SHARE of the list's words of two characters or more is
left out of a build of its own (tools/make_sichuan_resources.py, make_shanghai_resources.py,
`held_out`), read back from its characters, and its syllables compared with the list's own
reading (Shanghainese without tones, which its list does not write).

The sentences are cut from installed Debian packages each time (nothing of them is kept in the
repository): Mandarin from fortunes-zh ("chinese") and debian-reference-zh-cn, Cantonese from the
Hong Kong Cantonese Corpus of spoken conversations that pycantonese ships. Only sentences of Han characters and Chinese
punctuation are kept, so that every syllable of the module's answer belongs to one character.

References (installed into the Python 3.10 of the tools by this script when missing, never by
the builders): pypinyin in phrase mode for Mandarin (a third tone read as second before another
third tone agrees: that change across words depends on the break model), and ToJyutping for
Cantonese. Prints the share of Han characters that agree, the share among polyphonic characters
whose reference reading is not their default (Mandarin), and the sentences whose syllable count
differs from their count of Han characters.

With --dump FILE every disagreement becomes a tab-separated line: the character, the word of the
module's segmenter that holds it, the reading the segmenter's dictionary gives that word (from the
readable word table beside the resources, when there is one), the module's syllable, the
reference's, "polyphone" where the reference reads a polyphonic character otherwise than alone
(Mandarin), and the sentence. A syllable that differs from the dictionary's is the analyser's
choice (a rule, a network or a tone change); one that equals it is the data's.
"""

import argparse
import gzip
import hashlib
import importlib
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "tools"))

FORTUNES = pathlib.Path("/usr/share/games/fortunes/chinese.u8")
REFERENCE = pathlib.Path("/usr/share/debian-reference/debian-reference.zh-cn.txt.gz")

PUNCTUATION = "，、：；“”‘’《》（）—…·「」『』"
ENDS = "。！？；"
ANSI = re.compile(r"\x1b\[[0-9;]*m")


def is_han(ch):
    return "\u3400" <= ch <= "\u9fff" or "\uf900" <= ch <= "\ufaff"


def plain(sentence, least=6, most=60):
    """The sentence when it is only Han characters and Chinese punctuation of a usable length."""
    han = sum(1 for ch in sentence if is_han(ch))
    if not least <= han <= most:
        return None
    if any(not is_han(ch) and ch not in PUNCTUATION + ENDS for ch in sentence):
        return None
    return sentence


def sentences_of(paragraphs):
    for paragraph in paragraphs:
        for sentence in re.findall(f"[^{ENDS}]+[{ENDS}]?", paragraph):
            sentence = plain(sentence.strip())
            if sentence:
                yield sentence


def pick(sentences, count, salt):
    """`count` of the sentences, spread over the source by a stable hash, in source order."""
    unique = list(dict.fromkeys(sentences))
    ranked = sorted(unique, key=lambda s: hashlib.sha1((salt + s).encode()).digest())[:count]
    keep = set(ranked)
    return [s for s in unique if s in keep]


def mandarin_sentences(count):
    missing = [str(p) for p in (FORTUNES, REFERENCE) if not p.exists()]
    if missing:
        raise SystemExit("install fortunes-zh and debian-reference-zh-cn: " + ", ".join(missing))
    fortunes = []
    for block in ANSI.sub("", FORTUNES.read_text(encoding="utf-8")).split("\n%\n"):
        lines = [line.strip() for line in block.splitlines() if not line.strip().startswith("--")]
        fortunes += "".join(lines).split("\u3000")
    with gzip.open(REFERENCE, "rt", encoding="utf-8") as text:
        reference = [line.strip() for line in text]
    # The fortunes are also classical prose and verse: keep the modern sentences, which carry
    # its function words.
    modern = set("的了们这那吗呢么就都很没")
    fortunes = [s for s in sentences_of(fortunes) if modern & set(s)]
    return (pick(fortunes, count * 2 // 3, "fortunes")
            + pick(sentences_of(reference), count - count * 2 // 3, "reference"))


def cantonese_sentences(count):
    """Utterances of spoken Hong Kong Cantonese: the Hong Kong Cantonese Corpus that pycantonese
    ships (CC BY 4.0), its ASCII punctuation made Chinese."""
    pycantonese = reference_module("pycantonese", "pycantonese")
    marks = str.maketrans(",.?!", "，。？！")
    utterances = ("".join(words).translate(marks)
                  for words in pycantonese.hkcancor().words(by_utterance=True))
    return pick((s for s in utterances if plain(s)), count, "hkcancor")


# --- references ------------------------------------------------------------------------------

def reference_module(name, package):
    try:
        return importlib.import_module(name)
    except ImportError:
        subprocess.run([sys.executable, "-m", "pip", "install", "--quiet",
                        "--disable-pip-version-check", package], check=True)
        return importlib.import_module(name)


def mandarin_reference():
    pypinyin = reference_module("pypinyin", "pypinyin")

    def read(sentence):
        return pypinyin.lazy_pinyin(sentence, style=pypinyin.Style.TONE3,
                                    neutral_tone_with_five=True, errors="ignore")

    def default(ch):
        return read(ch)[0]

    def polyphonic(ch):
        readings = pypinyin.pinyin(ch, style=pypinyin.Style.TONE3, heteronym=True,
                                   neutral_tone_with_five=True)[0]
        return len(set(readings)) > 1

    return read, default, polyphonic


def cantonese_reference():
    to_jyutping = reference_module("ToJyutping", "ToJyutping")

    def read(sentence):
        return [reading.split()[0] if reading else None
                for ch, reading in to_jyutping.get_jyutping_list(sentence) if is_han(ch)]

    return read


# --- the module ------------------------------------------------------------------------------

def module_reader(build_dir, resources, alias, words=False):
    sys.path.insert(0, str(pathlib.Path(build_dir).resolve()))
    import kelpie
    engine = kelpie.TtsFrontendEngine()
    if not engine.initialize(str(resources)) or not engine.set_lang_type(alias):
        raise SystemExit(f"the module does not start on {resources} as {alias}")

    def read(sentence):
        return [s for s in engine.get_qmx_extra_info(sentence, "finalpron").split()
                if s[-1:].isdigit() and s[:-1].isalpha()]

    def segment(sentence):
        """The segmenter's word of each Han character of `sentence` and the character's place in
        it (None when its words hold another number of Han characters than the sentence; the
        analyser may have simplified some)."""
        pieces = [item.rsplit("/", 1)[0]
                  for item in re.split("##|\n", engine.get_qmx_extra_info(sentence, "ws"))
                  if item]
        words = [(piece, k) for piece in pieces for k, ch in enumerate(piece) if is_han(ch)]
        if len(words) != sum(map(is_han, sentence)):
            return None
        return words

    return (read, segment) if words else read


def word_table(resources, name):
    """Word to reading of the readable segmenter source built beside `resources`, or {}."""
    path = pathlib.Path(resources).parent / name / "words.table"
    table = {}
    if path.exists():
        for line in path.read_text(encoding="utf-8").splitlines()[1:]:
            fields = line.split("\t")
            if len(fields) == 4 and ";" in fields[2]:
                table[fields[0]] = fields[2].split(";", 1)[1]
    return table


class Dump:
    """The disagreements, one tab-separated line each (see --dump)."""

    def __init__(self, path, segment, table):
        self.out = open(path, "w", encoding="utf-8") if path else None
        self.segment, self.table = segment, table

    def sentence(self, sentence, han, mine, theirs, wrong):
        if self.out is None or not wrong:
            return
        words = self.segment(sentence) or [("", 0)] * len(han)
        for i in sorted(wrong):
            word, place = words[i]
            listed = self.table.get(word, "").split()
            dictionary = listed[place] if place < len(listed) else ""
            self.out.write("\t".join([han[i], word, dictionary, mine[i], theirs[i] or "",
                                      wrong[i][1], sentence]) + "\n")

    def close(self):
        if self.out is not None:
            self.out.close()


def agrees_with_sandhi(mine, reference, following):
    """Equal, or a third tone read as second before a third tone."""
    if mine == reference:
        return True
    return (reference.endswith("3") and mine == reference[:-1] + "2" and following is not None
            and following.endswith("3"))


def regular_yi_bu(ch, mine, reference, following):
    """一 or 不 in the tone that the following syllable gives it, where the reference keeps the
    base tone (the reference reads tones as written unless a phrase says otherwise)."""
    if following is None or reference not in ("yi1", "bu4"):
        return False
    if ch == "不":
        return mine == ("bu2" if following.endswith("4") else "bu4")
    return mine == ("yi2" if following.endswith("4") else "yi4")


def measure_mandarin(args):
    sentences = mandarin_sentences(args.sentences)
    module, segment = module_reader(args.build_dir, args.resources, "zhcn", words=True)
    dump = Dump(args.dump, segment, word_table(args.resources, "ws_source") if args.dump else {})
    reference, default, polyphonic = mandarin_reference()
    totals = dict(han=0, agree=0, yi_bu=0, neutral=0, toneless=0, poly=0, poly_agree=0,
                  miscounted=0)
    shown = 0
    for sentence in sentences:
        han = [ch for ch in sentence if is_han(ch)]
        mine, theirs = module(sentence), reference(sentence)
        totals["han"] += len(han)
        if len(mine) != len(han) or len(theirs) != len(han):
            totals["miscounted"] += 1
            continue
        wrong = {}
        for i, ch in enumerate(han):
            following = theirs[i + 1] if i + 1 < len(han) else None
            ok = agrees_with_sandhi(mine[i], theirs[i], following)
            totals["agree"] += ok
            totals["yi_bu"] += not ok and regular_yi_bu(ch, mine[i], theirs[i], following)
            totals["neutral"] += (not ok and mine[i] == theirs[i][:-1] + "5")
            totals["toneless"] += mine[i][:-1] == theirs[i][:-1]
            poly = theirs[i] != default(ch) and polyphonic(ch)
            totals["poly"] += poly
            totals["poly_agree"] += poly and ok
            if not ok and not regular_yi_bu(ch, mine[i], theirs[i], following):
                wrong[i] = (f"{ch} {mine[i]}/{theirs[i]}", "polyphone" if poly else "")
        dump.sentence(sentence, han, mine, theirs, wrong)
        if wrong and shown < args.show:
            shown += 1
            print(f"  {sentence}: {', '.join(text for text, _ in wrong.values())}")
    dump.close()
    han = totals["han"]
    print(f"sentences {len(sentences)}, Han characters {han}")
    print(f"agree (3->2 before a third tone counted) {totals['agree'] / han:.2%}")
    print(f"  and counting the regular changes of 一 and 不 "
          f"{(totals['agree'] + totals['yi_bu']) / han:.2%}")
    print(f"agree without tones {totals['toneless'] / han:.2%}")
    print(f"disagreements where the module reads a neutral tone, the reference a full one: "
          f"{totals['neutral']} ({totals['neutral'] / han:.2%} of the characters)")
    print(f"polyphonic, reading not the default: {totals['poly']} characters, "
          f"agree {totals['poly_agree'] / max(totals['poly'], 1):.2%}")
    print(f"sentences whose syllables do not match their Han characters: {totals['miscounted']}")


def measure_cantonese(args):
    sentences = cantonese_sentences(args.sentences)
    module, segment = module_reader(args.build_dir, args.resources, args.alias, words=True)
    source = "ws_hk_source" if args.alias == "hk" else "ws_chhk_source"
    dump = Dump(args.dump, segment, word_table(args.resources, source) if args.dump else {})
    reference = cantonese_reference()
    totals = dict(han=0, agree=0, toneless=0, miscounted=0, unread=0)
    shown = 0
    for sentence in sentences:
        han = [ch for ch in sentence if is_han(ch)]
        mine, theirs = module(sentence), reference(sentence)
        totals["han"] += len(han)
        if len(mine) != len(han):
            totals["miscounted"] += 1
            continue
        wrong = {}
        for i, ch in enumerate(han):
            if theirs[i] is None:
                totals["unread"] += 1
                continue
            totals["agree"] += mine[i] == theirs[i]
            totals["toneless"] += mine[i][:-1] == theirs[i][:-1]
            if mine[i] != theirs[i]:
                wrong[i] = (f"{ch} {mine[i]}/{theirs[i]}", "")
        dump.sentence(sentence, han, mine, theirs, wrong)
        if wrong and shown < args.show:
            shown += 1
            print(f"  {sentence}: {', '.join(text for text, _ in wrong.values())}")
    dump.close()
    han = totals["han"]
    print(f"sentences {len(sentences)}, Han characters {han}")
    print(f"agree {totals['agree'] / han:.2%}, without tones {totals['toneless'] / han:.2%}"
          f" (characters the reference cannot read: {totals['unread']})")
    print(f"sentences whose syllables do not match their Han characters: {totals['miscounted']}")


# --- Sichuanese and Shanghainese -------------------------------------------------------------

# Everyday sentences of each road, of this script's own, with numbers, dates, money and times.
OWN_SENTENCES = {
    "sichuan": [
        "今天买菜花了35块钱。", "我们明天早上8点半在春熙路见面。", "这个火锅巴适得很，我们下回还来。",
        "你吃饭没得？走嘛，一起去吃串串。", "2024年3月5日下午3点20分，我们在成都见面。",
        "这件衣服打8折，只要128元。", "他屋头有两个娃儿，大的12岁，小的才5岁。",
        "莫慌，慢慢来，时间还早得很。", "重庆的夏天热得很，最高有40度。",
        "我耍了一下午的手机，啥子都没做。", "你晓得不，隔壁那个老师傅今年78岁了。",
        "坐地铁2号线到天府广场，大概要25分钟。", "这个月的电费是235.6元，比上个月多了10%。",
        "银行9点开门，下午5点关门。", "他跑起来飞快，第1名是他的。",
    ],
    "shanghai": [
        "侬好，今朝天气老好个。", "阿拉下半日3点钟去南京路，买了两斤苹果，一共28.5元。",
        "侬吃过饭了伐？", "伊拉屋里向有三个小囡。", "今朝夜里向阿拉一道去吃饭好伐？",
        "2024年3月5日，阿拉在外滩碰头。", "迭个物事老贵个，要1,280块。",
        "地铁2号线到人民广场要15分钟。", "伊今年86岁，身体还蛮好。",
        "侬讲个闲话我听勿懂。", "明朝早上7点半，阿拉屋里向门口等侬。",
        "上海个夏天热煞了，有38度。", "迭只手机打9折，便宜了300块。",
        "银行上半日9点开门。", "侬慢慢叫走，勿要急。",
    ],
}

# One word in this many of the list's words of two characters or more is held out (of the
# Sichuanese list's 2,836, most of them words whose characters read otherwise than alone, more).
HELD_OUT_SHARE = {"sichuan": 5, "shanghai": 20}


def fortunes_sentences(count):
    if not FORTUNES.exists():
        raise SystemExit(f"install fortunes-zh: {FORTUNES}")
    fortunes = []
    for block in ANSI.sub("", FORTUNES.read_text(encoding="utf-8")).split("\n%\n"):
        lines = [line.strip() for line in block.splitlines() if not line.strip().startswith("--")]
        fortunes += "".join(lines).split("\u3000")
    modern = set("的了们这那吗呢么就都很没")
    return pick([s for s in sentences_of(fortunes) if modern & set(s)], count, "fortunes")


class StandardError:
    """What the module writes on standard error (its file descriptor) during a block."""

    def __enter__(self):
        import os
        import tempfile
        sys.stderr.flush()
        self.file = tempfile.TemporaryFile()
        self.saved = os.dup(2)
        os.dup2(self.file.fileno(), 2)
        return self

    def __exit__(self, *exc):
        import os
        os.dup2(self.saved, 2)
        os.close(self.saved)
        self.file.seek(0)
        self.text = self.file.read().decode("utf-8", "replace")
        self.file.close()


def dialect_engine(build_dir, resources, alias):
    sys.path.insert(0, str(pathlib.Path(build_dir).resolve()))
    import kelpie
    engine = kelpie.TtsFrontendEngine()
    if not engine.initialize(str(resources)) or not engine.set_lang_type(alias):
        raise SystemExit(f"the module does not start on {resources} as {alias}")
    return engine


def normalised(engine, sentence):
    """The sentence as the normaliser leaves it (its changes made in place)."""
    import json
    for change in json.loads(engine.get_qmx_extra_info(sentence, "tn"))["tn"] or []:
        sentence = sentence.replace(change["origin_word"], change["new_word"], 1)
    return sentence


def coverage(engine, sentences, show):
    """(Han characters after the normaliser, those read, sentences with a "no reading" line)."""
    han = read = unread_sentences = 0
    for sentence in sentences:
        count = sum(1 for ch in normalised(engine, sentence) if is_han(ch) or ch == "\u3007")
        with StandardError() as err:
            syllables = engine.get_qmx_extra_info(sentence, "finalpron").split()
        missing = sum(len(word) for line in err.text.splitlines() if line.startswith("no reading")
                      for word in re.findall(r'"([^"]*)"', line.split(": left out")[0]))
        han += count
        read += min(len(syllables), count - missing)
        if missing:
            unread_sentences += 1
            if show:
                print(f"  {sentence}: {err.text.strip()}")
    return han, read, unread_sentences


def held_out_words(words, share):
    """One word in `share` of the list's words of two characters or more, by a stable hash, one
    spelling of each (the analysers' simplified one, word_lists.written_simplified_map)."""
    import word_lists
    table = word_lists.written_simplified_map()
    chosen = {}
    for word, reading in words.items():
        if len(word) < 2:
            continue
        form = word_lists.simplified(word, table)
        if int(hashlib.sha1(form.encode()).hexdigest(), 16) % share == 0:
            chosen.setdefault(form, reading)
    return chosen


def measure_dialect(args):
    import tempfile
    import make_shanghai_resources
    import make_sichuan_resources
    builder, alias = {"sichuan": (make_sichuan_resources, "sichuan"),
                      "shanghai": (make_shanghai_resources, "shanghai")}[args.language]
    engine = dialect_engine(args.build_dir, args.resources, alias)
    own = OWN_SENTENCES[args.language]
    for name, sentences in (("own sentences", own),
                            ("fortunes-zh sentences", fortunes_sentences(args.sentences))):
        han, read, unread = coverage(engine, sentences, args.show)
        print(f"{name} {len(sentences)}, Han characters {han}: read {read / han:.2%}, "
              f"sentences with a character unread {unread}")
    # Held out: the list's readings of the words, toned as the build tones them.
    if builder is make_sichuan_resources:
        lists = builder.read_lists(builder.data_dir())
    else:
        tones = builder.MandarinTones(builder.Shanghainese.pinyin_dir())
        lists = builder.read_lists(builder.RIME_DIR / builder.WUGNIU, tones)
    share = HELD_OUT_SHARE[args.language]
    held = held_out_words(lists.words, share)
    tools = pathlib.Path(args.build_dir).resolve() / "tools"
    with tempfile.TemporaryDirectory() as folder:
        out = pathlib.Path(folder) / "held_out"
        builder.build(out, tools, held_out=set(held))
        resources = builder.write_resource_directory(out / "resources", out, tools)
        held_engine = dialect_engine(args.build_dir, resources, alias)
        totals = dict(words=0, syllables=0, agree=0, toneless=0, whole=0, whole_toneless=0)
        shown = 0
        for word, reading in held.items():
            with StandardError():
                mine = held_engine.get_qmx_extra_info(word, "finalpron").split()
            totals["words"] += 1
            totals["syllables"] += len(reading)
            if len(mine) != len(reading):
                continue
            agree = [a == b for a, b in zip(mine, reading)]
            toneless = [a[:-1] == b[:-1] for a, b in zip(mine, reading)]
            totals["agree"] += sum(agree)
            totals["toneless"] += sum(toneless)
            totals["whole"] += all(agree)
            totals["whole_toneless"] += all(toneless)
            if not all(toneless) and shown < args.show:
                shown += 1
                print(f"  held out {word}: {' '.join(mine)} / list {' '.join(reading)}")
    syllables, words = totals["syllables"], totals["words"]
    print(f"held-out words {words} (one in {share} of the list's), syllables "
          f"{syllables}: agree {totals['agree'] / syllables:.2%}, without tones "
          f"{totals['toneless'] / syllables:.2%}; whole words {totals['whole'] / words:.2%}, "
          f"without tones {totals['whole_toneless'] / words:.2%}")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("language", choices=("mandarin", "cantonese", "sichuan", "shanghai"))
    parser.add_argument("resources", type=pathlib.Path)
    parser.add_argument("--build-dir", default=ROOT / "build", type=pathlib.Path)
    parser.add_argument("--sentences", type=int, default=400)
    parser.add_argument("--alias", default="hk", help="the Cantonese language alias")
    parser.add_argument("--show", type=int, default=0,
                        help="print this many sentences with disagreements")
    parser.add_argument("--dump", type=pathlib.Path,
                        help="write every disagreement to this file, one tab-separated line each")
    args = parser.parse_args(argv)
    measure = {"mandarin": measure_mandarin, "cantonese": measure_cantonese}
    measure.get(args.language, measure_dialect)(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
