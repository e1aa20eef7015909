#!/usr/bin/env python3
"""Builds Cantonese resources from public word lists: the segmenter directories "ws_chhk"
(traditional characters, as the Cantonese and neural Cantonese analysers read them, and their
simplified forms, for simplified text) and "ws_hk" (simplified characters, as the Hong Kong neural
Cantonese analyser reads them), whose dictionaries give every word its Jyutping,
and the Cantonese records' phone set and syllable-to-phones map.

Sources, read as data only (none of their code is run): the Cantonese schema data of Debian's
rime-data-jyut6ping3 under /usr/share/rime-data (CC BY 4.0):
    jyut6ping3.chars.dict.yaml    character, Jyutping, for polyphones the share of each reading
    jyut6ping3.words.dict.yaml    words with Jyutping
    jyut6ping3.phrase.dict.yaml   words without readings
    essay-cantonese.txt           words with frequencies
and the Mandarin word list of Debian's python3-jieba for the parts of speech (by a word's
simplified form; a word it lacks is tagged as an ordinary noun). Simplified forms come from the
project's own character maps (tools/hanzi_tables.txt): ws_chhk adds the forms of simplified text
(乾淨 as 干净, 顯著 as 显著), ws_hk holds those and the forms in which the Hong Kong analyser,
which simplifies the text with the map of the characters that simplified text never writes, meets
a word in traditional text (乾淨 as 乾净, 著名 as it is).

A word's reading is that of words.dict (of several, the spoken one, else the one whose syllables
have the largest shares), else composed from the fewest, longest words.dict entries it holds, the
characters they leave read on their own; a character read on its own takes its reading with the
largest share unless no word uses it; a character that simplified text writes too takes, alone,
the reading of the character that traditional text means by it (著 zoek6 as 着, 祇 zi2 as 只),
where it has that reading. Words get twins in the variant spellings the word list never
writes, and cantonese/reading_fixes.txt fixes a few readings. Readings are Jyutping with tone
digits 1 to 6. A word that cannot be read (a character without reading, a character that is not
Han, or beyond U+FFFF) is left out, counted and named with why: the first ones on standard error,
all in "left_out.txt" of the output folder.

Use as a module:
    counts = build(out_dir, tools_dir, words=None)
    counts = ensure_built(out_dir, tools_dir, jobs)  # rebuilt only when builder or sources change
    records = cantonese_records(out_dir)           # the records of types 4, 10 and 14
    write_resource_directory(directory, out_dir, tools_dir)   # the demo's, with these
or as a program:
    make_cantonese_resources.py --out-dir DIR [--tools-dir DIR] [--words LIST] [--cached]
                                [--resources DIR] [--if-sources] [--jobs N]

A LIST holds one word a line (UTF-8, in traditional characters as the word lists write them, read
as editors leave it; a line that begins with "#" is a comment): only those words are kept (with
every character of the character table); each word of the list left out is named with why. DIR is
built beside its place and takes it once complete (word_lists.py). The word tables kept in
DIR/added_words/ws_chhk/ and DIR/added_words/ws_hk/ are added to those dictionaries by every build.
"""

import functools
import json
import pathlib
import sys
import time

HERE = pathlib.Path(__file__).resolve().parent
from word_lists import (CHARACTER_TAG, JIEBA_DICT, add_punctuation, directory_bytes,  # noqa: E402
                        is_han, longest_cover, read_words, segmenter_tag, write_segmenter)
import word_lists  # noqa: E402
from word_lists import HANZI_TABLES, simplified, simplify_map  # noqa: E402,F401
import demo_directory  # noqa: E402

RIME_DIR = pathlib.Path("/usr/share/rime-data")
CHARS, WORDS, PHRASES, ESSAY = ("jyut6ping3.chars.dict.yaml", "jyut6ping3.words.dict.yaml",
                                "jyut6ping3.phrase.dict.yaml", "essay-cantonese.txt")
CANTONESE_TYPES = (4, 10, 14)
# The segmenter directories that the build gives the demo's directory.
SEGMENTERS = ("ws_chhk", "ws_hk")

INITIALS = "gw kw ng b p m f d t n l g k h z c s j w".split()
FINALS = ("aa aai aau aam aan aang aap aat aak ai au am an ang ap at ak e ei eu em en eng ep et ek "
          "i iu im in ing ip it ik o oi ou on ong ot ok oe oeng oet oek eoi eon eot u ui un ung ut "
          "uk yu yun yut").split()
# Syllables that are a nasal alone (m4 唔, ng5 五): the nasal carries the tone.
SYLLABIC = ("m", "ng")

# The character table gives some characters a literary reading at full share that no word of
# the word list uses (喎 kwaa1, where 26 words read wo3); a character read on its own takes the
# reading most words give it instead when at least this many do.
USED_ENOUGH = 2

# Readings that the word lists give otherwise than they are spoken as words on their own (the
# sentence particles, variant characters that the tables read apart from their standard form):
# a word or character, a tab, its Jyutping.
READING_FIXES = HERE.parent / "language_data" / "word_lists" / "cantonese" / "reading_fixes.txt"

# Characters that read otherwise before certain words (呢 nei1 before a measure word): a
# character, a tab, its reading there, a tab, the words. Read where a word's reading is composed
# and the character stands alone in it, and made the Cantonese records' polyphone rules.
BEFORE_WORDS = READING_FIXES.with_name("before_words.txt")


# --- readings --------------------------------------------------------------------------------

@functools.lru_cache(maxsize=None)
def split_syllable(syllable):
    """(initial, final) of a Jyutping syllable without tone, or None when it is none."""
    if syllable in SYLLABIC:
        return "", syllable
    initial = next((i for i in INITIALS if syllable.startswith(i) and syllable[len(i):] in FINALS),
                   "")
    final = syllable[len(initial):]
    return (initial, final) if final in FINALS else None


@functools.lru_cache(maxsize=None)
def valid(syllable):
    return (len(syllable) > 1 and syllable[-1] in "123456"
            and split_syllable(syllable[:-1]) is not None)


def syllable_phones(key):
    return " ".join(part for part in split_syllable(key) if part)


def read_rows(path):
    """The tab-separated rows after the header of a schema file ("..." ends it), an ideograph
    beyond U+FFFF that has a stand-in written as it (word_lists.with_stand_ins)."""
    rows = []
    with open(path, encoding="utf-8") as lines:
        in_header = True
        for line in lines:
            line = line.rstrip("\n")
            if in_header:
                in_header = line != "..."
                continue
            if line and not line.startswith("#"):
                row = line.split("\t")
                row[0] = word_lists.with_stand_ins(row[0])
                rows.append(row)
    return rows


def share(text):
    """A reading's share: the percentage written, 100 when none is (the ordinary reading)."""
    text = text.strip()
    if not text:
        return 100.0
    try:
        return float(text.rstrip("%"))
    except ValueError:
        return 0.0


def read_characters(rows):
    """Character to its readings with their shares, in the file's order."""
    characters = {}
    for row in rows:
        if len(row) < 2 or len(row[0]) != 1 or not is_han(row[0]) or not valid(row[1]):
            continue
        characters.setdefault(row[0], []).append((row[1], share(row[2] if len(row) > 2 else "")))
    return characters


def readings_in_order(characters, main):
    """Character to its readings: its main one (`main`), then the others by falling share (of
    equal shares, in the file's order)."""
    ordered = {}
    for ch, readings in characters.items():
        first = [main[ch]] if ch in main else []
        ordered[ch] = first + [reading for reading, _ in sorted(readings, key=lambda r: -r[1])
                               if reading not in first]
    return ordered


def main_readings(characters, words=None):
    """Each character's reading with the largest share; of equal shares the one that more
    words.dict entries give it, then the first listed. A reading that no entry gives yields to the
    one that most entries give, when USED_ENOUGH entries or more give it."""
    usage = {}
    for word, reading in (words or {}).items():
        for ch, syllable in zip(word, reading):
            usage[ch, syllable] = usage.get((ch, syllable), 0) + 1
    main = {}
    for ch, readings in characters.items():
        reading = max(readings, key=lambda r: (r[1], usage.get((ch, r[0]), 0)))[0]
        used = max(readings, key=lambda r: (usage.get((ch, r[0]), 0), r[1]))[0]
        if not usage.get((ch, reading)) and usage.get((ch, used), 0) >= USED_ENOUGH:
            reading = used
        main[ch] = reading
    return main


# Finals of a colloquial reading and of the literary one of the same character (成 seng4 and
# sing4, 聽 teng1 and ting1, 食 sek6 and sik6).
COLLOQUIAL_FINALS = {("eng", "ing"), ("ek", "ik")}


def spoken(syllable, other):
    """Whether `syllable` is the spoken form of `other`: a changed tone (tone 1 or 2 where the other
    has 3 to 6: 英文 man2 for man4, 拖鞋 haai2) or a colloquial final."""
    if syllable[:-1] == other[:-1]:
        return syllable[-1] in "12" and other[-1] in "3456"
    ours, theirs = split_syllable(syllable[:-1]), split_syllable(other[:-1])
    return (ours is not None and theirs is not None and ours[0] == theirs[0]
            and (ours[1], theirs[1]) in COLLOQUIAL_FINALS and syllable[-1] == other[-1])


def spoken_count(reading, options):
    """How many of the other `options` differ from `reading` in one syllable only, where
    `reading` has the spoken form."""
    count = 0
    for other in options:
        differ = [i for i, (a, b) in enumerate(zip(reading, other)) if a != b]
        count += len(differ) == 1 and spoken(reading[differ[0]], other[differ[0]])
    return count


def read_word_readings(rows, characters):
    """Word to its Jyutping from words.dict. Of several readings, the spoken one where one differs
    from another in a changed tone or a colloquial final only (the word list lists those as they
    are said); else the one whose syllables have the largest shares together (the first listed
    of equal ones)."""
    shares = {ch: dict(readings) for ch, readings in characters.items()}
    choices = {}
    for row in rows:
        if len(row) < 2 or len(row[0]) < 2 or not is_han(row[0]):
            continue
        reading = row[1].split()
        if len(reading) != len(row[0]) or not all(valid(s) for s in reading):
            continue
        choices.setdefault(row[0], []).append(reading)
    words = {}
    for word, options in choices.items():
        words[word] = max(options, key=lambda reading: (spoken_count(reading, options), sum(
            shares.get(ch, {}).get(s, 0.0) for ch, s in zip(word, reading))))
    return words


def variant_forms(words, characters, table):
    """Words in the variant spellings that the word list never writes: where a character of the
    character table is in no words.dict entry and the project's character map makes it one with a
    character that is (為 and 爲, 眾 and 衆, 啟 and 啓), each word of the latter gets a twin in
    the former, at the positions whose syllable the variant may be read with. Word to reading of
    the twins that are not words already."""
    used = {}
    for word in words:
        for ch in word:
            used[ch] = used.get(ch, 0) + 1
    alike = {}
    for ch in characters:
        alike.setdefault(table.get(ch, ch), []).append(ch)
    variants = {}  # written character to its variants
    for group in alike.values():
        for ch in group:
            if used.get(ch) or table.get(ch, ch) == ch:
                continue
            twins = [other for other in group if other != ch and used.get(other)]
            if twins:
                variants.setdefault(max(twins, key=lambda other: used[other]), []).append(ch)
    readable = {ch: {reading for reading, _ in readings} for ch, readings in characters.items()}
    forms = {}
    for word, reading in words.items():
        for i, ch in enumerate(word):
            for variant in variants.get(ch, ()):
                if reading[i] in readable[variant]:
                    twin = word[:i] + variant + word[i + 1:]
                    if twin not in words:
                        forms.setdefault(twin, reading)
    return forms


def composed_reading(word, words, characters, longest=None, frequencies=None, prefixes=None,
                     before=None):
    """The reading of `word` from the words.dict entries that cover it (of equally good covers,
    the one whose entries are the most frequent), the characters no entry covers taking their main
    reading, or the one that `before` (read_before_words) gives them before the rest of the word;
    with the number of entries used. None when a character has no reading."""
    reading, used = [], 0
    for start, end in longest_cover(word, words, longest, frequencies, prefixes):
        if end - start > 1:
            reading += words[word[start:end]]
            used += 1
        else:
            syllable = characters.get(word[start])
            if syllable is None:
                return None, 0
            there, followers = (before or {}).get(word[start], (None, ()))
            if there is not None and word.startswith(followers, end):
                syllable = there
            reading.append(syllable)
    return reading, used


def read_before_words(path=BEFORE_WORDS):
    """Character to (its reading, the tuple of words before which it reads so), of the table of
    readings before words."""
    table = {}
    for number, line in enumerate(pathlib.Path(path).read_text(encoding="utf-8").splitlines(), 1):
        line = line.split("#", 1)[0].rstrip()
        if not line:
            continue
        fields = line.split("\t")
        if (len(fields) != 3 or len(fields[0]) != 1 or not valid(fields[1])
                or not fields[2].split()):
            raise ValueError(f"{path}:{number}: a character, its reading and the words it "
                             "precedes expected, a tab between them")
        table[fields[0]] = (fields[1], tuple(fields[2].split()))
    return table


def poly_rules(before, table):
    """The polyphone rules of the Cantonese records: each character of `before` read so as a
    word of its own where the text after it begins with one of its words, written as the text
    writes them or simplified by `table`."""
    lines = ["# Written by make_cantonese_resources.py from " + BEFORE_WORDS.name + ". Word "
             "features: 0 text, 1 previous word, 2 next word, 3 POS, 4 previous POS, 5 next POS, "
             "6 sentence, 7 text before, 8 text after, 9 two before, 10 two after.",
             "features " + " ".join(["string"] * 11)]
    for character, (reading, followers) in before.items():
        forms = list(dict.fromkeys(list(followers) + [simplified(w, table) for w in followers]))
        lines += [f'group "{character}"', f'rule "{reading}"',
                  f'when 8 StartsWithListWord "{" ".join(forms)}"']
    return "\n".join(lines) + "\n"


# --- simplified characters -------------------------------------------------------------------

def simplified_entries(entries, tables, keep_own=True, listed=frozenset()):
    """The entries under their simplified forms: with `keep_own` the entries themselves first,
    then the simplified form of each that differs and is not yet a word; otherwise only the
    simplified forms. `tables`: a map of characters, or several, each giving every entry a form
    in turn (word_lists.written_simplified_map, as simplified text writes a word, then
    word_lists.simplify_map, as the analysers that simplify the text meet it in traditional text).
    Of entries that simplify alike the most frequent keeps the form; of equally frequent ones,
    one whose reading the word lists give (a word of `listed`: 斗令 dau2 ling2), then the one whose
    characters are together the most frequent (a character's count is its entry's), so that the
    rare spelling 只狗 does not give 隻狗's form its reading."""
    out = list(entries) if keep_own else []
    seen = {entry[0] for entry in out}
    single = {word: int(count) for word, count, _, _ in entries if len(word) == 1}
    ranked = sorted((e for e in entries if e[3] is not None),
                    key=lambda e: (-int(e[1]), e[0] not in listed,
                                   -sum(single.get(ch, 0) for ch in e[0])))
    for table in [tables] if isinstance(tables, dict) else tables:
        simplify = word_lists.simplifier(table)
        for word, count, tag, reading in ranked:
            form = simplify(word)
            if form not in seen:
                seen.add(form)
                out.append((form, count, tag, reading))
    add_punctuation(out, seen)
    return out


# --- building --------------------------------------------------------------------------------

def read_fixes(path=READING_FIXES):
    """Word to reading of the list of fixes."""
    return word_lists.read_fixes(path, valid)


def fix_readings(words, characters, fixes, counts):
    """The fixed readings: a character's main one, a word's."""
    for word, reading in fixes.items():
        target = characters if len(word) == 1 else words
        value = reading[0] if len(word) == 1 else list(reading)
        if target.get(word) != value:
            target[word] = value
            counts["fixed_readings"] += 1


def read_frequencies(path):
    counts = {}
    for row in read_rows_plain(path):
        if len(row) >= 2 and row[1].isdigit():
            counts[row[0]] = max(counts.get(row[0], 0), int(row[1]))
    return counts


def read_rows_plain(path):
    with open(path, encoding="utf-8") as lines:
        return [[word_lists.with_stand_ins(row[0])] + row[1:]
                for row in (line.rstrip("\n").split("\t") for line in lines if line.strip())]


def word_tags(jieba_dict, table):
    """Simplified word to its segmenter tag in the Mandarin word list."""
    tags = {}
    if pathlib.Path(jieba_dict).exists():
        for word, _, tag in read_words(jieba_dict):
            tags.setdefault(word, segmenter_tag(tag))
    return tags


def word_reading(word, readings, characters, frequencies, longest=None, prefixes=None,
                 before=None):
    """(the reading of `word` as the table writes it, what counts it: "from_words", "composed" or
    "per_character"), or (None, why it is left out). `before`: as composed_reading's."""
    reason = word_lists.why_not_han(word)
    if reason is not None:
        return None, reason
    reading = readings.get(word)
    if reading is not None:
        return " ".join(reading), "from_words"
    reading, used = composed_reading(word, readings, characters, longest, frequencies, prefixes,
                                     before)
    if reading is not None:
        return " ".join(reading), "composed" if used else "per_character"
    missing = "".join(dict.fromkeys(ch for ch in word if ch not in characters))
    return None, f"has no reading: no table reads \"{missing}\", alone or in a word it holds"


def make_entries(words, readings, characters, frequencies, tags, table, counts, left_out=None,
                 lone=None, before=None, jobs=None):
    """Table lines (word, count, tag, reading), in traditional characters, of every word of
    `words` that can be read, then the characters of the character table that are not yet
    words. `left_out` (a list) gets (word, why) of each word that cannot be read. `lone`
    (word_lists.lone_readings): the characters that simplified text writes too that read on their
    own as the character that traditional text means by them (著 zoek6 as 着, 祇 zi2 as 只),
    with that reading; every entry takes the tag of its simplified form already. `before`
    (read_before_words): the characters that a composed reading reads otherwise before certain
    words. The words are read in up to `jobs` processes side by side
    (word_lists.map_side_by_side)."""
    longest = max(map(len, readings), default=1)
    # The beginnings of the entries pay for their making over many words only (a whole build).
    prefixes = word_lists.prefixes_of(readings) if len(words) > len(readings) // 4 else None
    distinct = list(dict.fromkeys(words))
    read = dict(zip(distinct, word_lists.map_side_by_side(
        lambda word: word_reading(word, readings, characters, frequencies, longest, prefixes,
                                 before),
        distinct, jobs)))
    simplify = word_lists.simplifier(table)
    entries = []
    seen = set()
    unread = set()
    for word in distinct:
        reading, what = read[word]
        if reading is None:
            unread.add(word)
            counts["left_out"] += 1
            if left_out is not None:
                left_out.append((word, what))
            continue
        counts[what] += 1
        seen.add(word)
        tag = tags.get(simplify(word), CHARACTER_TAG)
        entries.append((word, str(frequencies.get(word, 1)), tag, reading))
    for ch in characters:
        if ch not in seen:
            seen.add(ch)
            tag = tags.get(simplify(ch), CHARACTER_TAG)
            entries.append((ch, str(frequencies.get(ch, 1)), tag, characters[ch]))
            counts["characters_added"] += 1
    for i, (word, count, tag, reading) in enumerate(entries):
        if word in (lone or {}) and reading != lone[word]:
            entries[i] = (word, count, tag, lone[word])
            counts["lone_readings"] += 1
    counts["words_read"] = len(seen) + len(unread) - counts["characters_added"]
    return entries


def syllable_map(entries):
    """Every syllable that the readings use, without tone, to its phones."""
    keys = {s[:-1] for *_, reading in entries if reading for s in reading.split()}
    return {key: syllable_phones(key) for key in sorted(keys)}


def source_paths(rime_dir=RIME_DIR):
    return [pathlib.Path(rime_dir) / name for name in (CHARS, WORDS, PHRASES, ESSAY)]


def unread_words(rows, listed):
    """Word to why, of the words of words.dict (two characters or more) that the build does not
    list: none of their readings fits them (characters that are not Han or beyond U+FFFF,
    syllables that are not Jyutping, another syllable count)."""
    present = set(listed)
    why = {}
    for row in rows:
        if len(row) < 2 or len(row[0]) < 2 or row[0] in present or row[0] in why:
            continue
        why[row[0]] = word_lists.why_not_han(row[0]) or (
            f"has no reading in {WORDS} that fits it (\"{row[1]}\": one Jyutping syllable a "
            "character)")
    return why


def simplified_forms(listed, table):
    """The words of the word lists by their simplified forms, where those differ."""
    forms = {}
    simplify = word_lists.simplifier(table)
    for word in sorted(set(listed)):
        form = simplify(word)
        if form != word:
            forms.setdefault(form, word)
    return forms


def why_not_listed(word, forms, table, rime_dir=RIME_DIR):
    """Why a word of a --words list that the Cantonese word lists lack is left out. `forms`: the
    words of the word lists by their simplified forms (simplified_forms); `table`: the map of
    traditional characters to simplified ones."""
    reason = word_lists.why_not_han(word)
    if reason is not None:
        return reason
    if simplified(word, table) == word and word in forms:
        return (f"is written in simplified characters: the Cantonese word lists write it "
                f"\"{forms[word]}\" (a build that keeps that word gives it this form too)")
    return f"is in none of the Cantonese word lists ({pathlib.Path(rime_dir) / 'jyut6ping3.*'})"


PROGRAM = "make_cantonese_resources.py"


def build(out_dir, tools_dir=None, words=None, rime_dir=RIME_DIR, jieba_dict=JIEBA_DICT,
          jobs=None):
    """Writes the resources into `out_dir` and returns the counts. `words`: the words to keep (a
    set, or word to its line in a list as word_lists.read_word_list gives it; None keeps every
    word of the sources; the characters are kept whole). Each word of the list, or of the sources
    without one, that is left out is named with why: all in out_dir/left_out.txt, the first on
    standard error. The words are read in up to `jobs` processes side by side (default: one for
    each core)."""
    started = time.monotonic()
    progress = word_lists.Progress(PROGRAM)
    # The lists are read with their stand-ins: a word to keep that holds an ideograph beyond
    # U+FFFF (部𨋢) is kept by them, and named as written where it is left out.
    words = word_lists.with_stand_in_keys(words)
    missing = [str(p) for p in source_paths(rime_dir) if not p.exists()]
    if missing:
        raise FileNotFoundError("Cantonese sources missing (scripts/install-deps installs "
                                "rime-data-jyut6ping3): " + ", ".join(missing))
    rime_dir, out_dir = pathlib.Path(rime_dir), pathlib.Path(out_dir)
    counts = dict.fromkeys(("words_read", "from_words", "composed", "per_character", "left_out",
                            "characters_added", "variant_forms", "fixed_readings",
                            "lone_readings"), 0)
    progress.stage(f"reading the word lists of {rime_dir}")
    shares = read_characters(read_rows(rime_dir / CHARS))
    word_rows = read_rows(rime_dir / WORDS)
    readings = read_word_readings(word_rows, shares)
    frequencies = read_frequencies(rime_dir / ESSAY)
    table = word_lists.written_simplified_map()
    variants = variant_forms(readings, shares, table)
    counts["variant_forms"] = len(variants)
    readings.update(variants)
    characters = main_readings(shares, readings)
    # A stand-in that the character table does not read reads as the words read it most often
    # (one that only the words hold).
    said = {}
    for word, reading in readings.items():
        for ch, syllable in zip(word, reading):
            if ch not in characters and ch in word_lists.stand_in_map().values():
                said.setdefault(ch, {}).setdefault(syllable, 0)
                said[ch][syllable] += 1
    for ch, options in said.items():
        characters[ch] = max(sorted(options), key=lambda syllable: options[syllable])
    fix_readings(readings, characters, read_fixes(), counts)
    listed = list(readings) + [row[0] for row in read_rows(rime_dir / PHRASES) if row]
    listed += [word for word in frequencies if len(word) > 1]
    everything = listed
    # Words of words.dict that no reading fits are left out before the list is made.
    dropped = unread_words(word_rows, everything)
    if words is not None:
        listed = [word for word in listed if word in words]
        dropped = {word: why for word, why in dropped.items() if word in words}
    progress.stage(f"reading {len(set(listed))} words, with {len(readings)} read by the word lists")
    left_out = []
    lone = word_lists.lone_readings(readings_in_order(shares, characters),
                                    word_lists.by_word_map())
    before = read_before_words()
    entries = make_entries(listed, readings, characters, frequencies,
                           word_tags(jieba_dict, table), table, counts, left_out, lone, before,
                           jobs)
    left_out += dropped.items()
    counts["left_out"] += len(dropped)
    counts["words_read"] += len(dropped)
    if words is not None:
        # In the list's order: those the word lists lack, and those they hold but cannot read.
        why = dict(left_out)
        # Every character with a reading is kept, one that only the fixes read (𠮶) too.
        present = set(listed) | set(dropped) | set(characters)
        missing = [word for word in word_lists.list_order(words) if word not in present]
        if missing:
            forms = simplified_forms(everything, table)
            for word in missing:
                why[word] = why_not_listed(word, forms, table, rime_dir)
            counts["left_out"] += len(missing)
        left_out = [(word, why[word]) for word in word_lists.list_order(words) if word in why]
    out_dir.mkdir(parents=True, exist_ok=True)
    word_lists.report_left_out(PROGRAM, out_dir, left_out,
                               words if isinstance(words, dict) else None)
    # Cantonese (4) and neural Cantonese (10) read the text as written: ws_chhk adds the forms of
    # simplified text, which writes a character of both standards as itself in some words (顯著 as
    # 显著, beside 乾淨 as 干净): each word also in the form of the map of the characters that
    # simplified text never writes. Hong Kong Cantonese (14) simplifies the text with that map
    # first: ws_hk holds those forms (乾淨 as 干净 and 乾净, 著名 as it is).
    # The two segmenters' builders run side by side, and beside the rest of the build.
    both = [table, simplify_map()]
    traditional = simplified_entries(entries, both, keep_own=True, listed=readings)
    tags = sorted({tag for _, _, tag, _ in traditional})
    progress.stage(f"building the segmenter ws_chhk/ from {len(traditional)} entries")
    building = [write_segmenter(out_dir / "ws_chhk", out_dir / "ws_chhk_source", traditional,
                                tags, tools_dir, "Cantonese", counts, wait=False)]
    try:
        simple = simplified_entries(entries, both, keep_own=False, listed=readings)
        progress.stage(f"building the segmenter ws_hk/ from {len(simple)} entries")
        building.append(write_segmenter(out_dir / "ws_hk", out_dir / "ws_hk_source", simple, tags,
                                        tools_dir, "Hong Kong Cantonese", counts, wait=False))
        syllables = syllable_map(entries)
        phones = INITIALS + FINALS + [s for s in SYLLABIC if s not in INITIALS]
        (out_dir / "poly.rules").write_text(poly_rules(before, table), encoding="utf-8")
        record = {"phones": [{"name": name, "carries_tone": int(name not in INITIALS)}
                             for name in phones],
                  "Lexicon": syllables, "rules": {"PolyRuleData": "poly.rules"}}
        (out_dir / "record.json").write_text(json.dumps(record, ensure_ascii=False, indent=1),
                                             encoding="utf-8")
        chhk, hk = [segmenter.wait() for segmenter in building]
    except BaseException:
        for segmenter in building:
            segmenter.stop()
        raise
    counts["entries"] = len(entries)
    counts["ws_chhk_entries"] = len(traditional)
    counts["ws_hk_entries"] = len(simple)
    counts["syllables"] = len(syllables)
    counts["seconds"] = round(time.monotonic() - started, 1)
    counts["ws_bytes"] = directory_bytes(chhk, hk)
    (out_dir / "counts.json").write_text(json.dumps(counts, indent=1), encoding="utf-8")
    progress.stage(f"built {word_lists.final_path(out_dir)}: {counts['entries']} entries, "
                   f"{counts['left_out']} words left out")
    return counts


def cantonese_records(out_dir, types=CANTONESE_TYPES):
    """The demo's Cantonese records (language_data/dialects.py: the rules, networks and
    normaliser they share with Mandarin) with this build's Jyutping map and phones."""
    import dialects
    out_dir = pathlib.Path(out_dir)
    record = json.loads((out_dir / "record.json").read_text(encoding="utf-8"))
    extra = [(phone["name"], phone["carries_tone"]) for phone in record["phones"]]
    records = [dialects.with_phones(dialects.dialect_record(type_id), record["Lexicon"], extra)
               for type_id in types]
    # The rule files the build wrote, by their names in its folder.
    for each in records:
        each["sections"].update({name: {"rules_file": str(out_dir / path)}
                                 for name, path in record.get("rules", {}).items()})
    return records


def write_resource_directory(directory, out_dir, tools_dir=None):
    """The demo's resource directory with the Cantonese records and segmenters of the build in
    `out_dir`."""
    return demo_directory.write_resources(
        directory, tools_dir=tools_dir,
        built=[(cantonese_records(out_dir), out_dir, SEGMENTERS)], program=PROGRAM)


def code_files():
    """The files of the checkout that a build reads besides word_lists.build_files(): the
    builder, the character map, the fixes and the readings before words."""
    return [pathlib.Path(__file__), HANZI_TABLES, READING_FIXES, BEFORE_WORDS]


def fingerprint(rime_dir=RIME_DIR, jieba_dict=JIEBA_DICT, out_dir=None):
    """What the built directory depends on: the files the build reads (with `out_dir`, the word
    tables it keeps too)."""
    sources = [p for p in source_paths(rime_dir) + [pathlib.Path(jieba_dict)] if p.exists()]
    return word_lists.fingerprint(code_files(), sources, out_dir)


def is_built(out_dir):
    """Whether `out_dir` holds the whole build for this builder and the installed sources."""
    return word_lists.is_current(out_dir, fingerprint(out_dir=out_dir))


def ensure_built(out_dir, tools_dir=None, jobs=None):
    """Builds the whole directory unless `out_dir` already holds it for the same builder and
    sources (in up to `jobs` processes); returns its counts."""
    return word_lists.ensure_built(out_dir, fingerprint(out_dir=out_dir),
                                   lambda out: build(out, tools_dir, jobs=jobs), program=PROGRAM,
                                   segmenters=SEGMENTERS)


def main(argv=None):
    args = word_lists.command_line(__doc__.split("\n")[0], "Cantonese").parse_args(argv)
    return word_lists.run(args, PROGRAM,
                          lambda folder, keep: build(folder, args.tools_dir, keep,
                                                     jobs=args.jobs),
                          lambda: fingerprint(out_dir=args.out_dir), write_resource_directory,
                          SEGMENTERS)


if __name__ == "__main__":
    sys.exit(main())
