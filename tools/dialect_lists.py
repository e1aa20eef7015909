"""What the builders of the Sichuanese and Shanghainese resources share
(tools/make_sichuan_resources.py, tools/make_shanghai_resources.py): the source lists read as
editors leave them and refused in one line at a damaged line, a romanisation's syllables split
into phones named for the record's phone set, the readings of the list's words and characters
under the forms in which the analysers, which simplify the text, look them up, the words of the
Mandarin word list read from the dialect's, and the build itself: one segmenter directory, the
record's phones and syllable map, every word left out named.

A build writes into its folder the segmenter directory (`ws_zhsc/` or `ws_chsh/`, from the
readable source `<name>_source/`), "record.json" (phones and syllable map), "sources.txt" (the
lists it was built from, with their licences), "counts.json" and "left_out.txt".
"""

import json
import pathlib
import re
import time
import unicodedata

HERE = pathlib.Path(__file__).resolve().parent
import word_lists  # noqa: E402
from word_lists import (CHARACTER_TAG, JIEBA_DICT, Refusal, add_punctuation,  # noqa: E402
                        directory_bytes, is_han, longest_cover, read_words, segmenter_tag,
                        simplified, write_segmenter)

# A word of the dialect's list that the Mandarin word list does not count gets this count: more
# than three quarters of the Mandarin list's words of two characters have, so that the segmenter
# keeps the dialect's word whole rather than cutting it into frequent characters.
LISTED_COUNT = 100


# --- source lists ------------------------------------------------------------------------------

def source_lines(path):
    """(number, text) of each line of a source list that is not blank, read as editors leave it
    (word_lists.text_lines: byte-order marks, LF, CR or CRLF). Bytes that are no UTF-8 text raise
    Refusal naming the file and the line."""
    path = pathlib.Path(path)
    data = path.read_bytes()
    try:
        lines = word_lists.text_lines(data)
    except Refusal as refusal:
        raise Refusal(f"{path} {refusal}") from None
    out = []
    for number, raw in lines:
        try:
            out.append((number, raw.decode("utf-8")))
        except UnicodeDecodeError as error:
            raise damaged(path, number, f"not UTF-8 (the byte 0x{raw[error.start]:02X} after its "
                                        f"first {error.start} bytes)") from None
    return out


COMPATIBILITY = re.compile("[\uf900-\ufaff]")


def unified(word):
    """`word` with each compatibility ideograph written as the unified ideograph it is, and each
    ideograph beyond U+FFFF that has a stand-in as its stand-in (word_lists.with_stand_ins), as the
    analysers read the text."""
    if COMPATIBILITY.search(word):
        word = unicodedata.normalize("NFC", word)
    return word_lists.with_stand_ins(word)


def damaged(path, number, why):
    return Refusal(f"{path} has bad content at line {number}: {why}")


# --- syllables and phones ----------------------------------------------------------------------

class Romanisation:
    """A romanisation's syllables: initials, finals, syllables that are a final alone (`syllabic`)
    and tone digits. Each initial and final is a phone; a name that the record's phone set
    (`base`: name to whether it carries the tone) or the romanisation's initials already hold in
    the other role (a Mandarin final "v" for an initial v, a nasal that is an initial for the
    syllabic one) gets "_" after it, so that a syllable's tone is written after its final only."""

    def __init__(self, initials, finals, syllabic=(), tones="12345", base=None):
        self.initials = sorted(initials, key=len, reverse=True)
        self.finals = set(finals)
        self.syllabic = set(syllabic)
        self.tones = tones
        base = base or {}
        self.initial_names = {name: name if base.get(name, 0) == 0 else name + "_"
                              for name in initials}
        taken = set(self.initial_names.values())
        self.final_names = {name: name if base.get(name, 1) == 1 and name not in taken
                            else name + "_" for name in list(finals) + list(syllabic)}

    def split(self, key):
        """(initial, final) of a syllable without tone, or None when it is none."""
        if key in self.syllabic:
            return "", key
        for initial in self.initials + [""]:
            if key.startswith(initial) and key[len(initial):] in self.finals:
                return initial, key[len(initial):]
        return None

    def valid(self, syllable):
        return (len(syllable) > 1 and syllable[-1] in self.tones
                and self.split(syllable[:-1]) is not None)

    def phones(self, key):
        initial, final = self.split(key)
        names = ([self.initial_names[initial]] if initial else []) + [self.final_names[final]]
        return " ".join(names)

    def phone_set(self, keys):
        """(name, carries the tone) of the phones that the syllables `keys` use, initials first."""
        used_initials, used_finals = set(), set()
        for key in keys:
            initial, final = self.split(key)
            if initial:
                used_initials.add(initial)
            used_finals.add(final)
        return ([(self.initial_names[name], 0) for name in sorted(used_initials)]
                + [(self.final_names[name], 1) for name in sorted(used_finals)])


def base_phones():
    """Name to whether it carries the tone, of the phones every dialect record holds (the Mandarin
    road's and the radio phones of English words: language_data/dialects.py)."""
    import mandarin
    import resource_dir
    phones = {phone["name"]: phone["carries_tone"] for phone in mandarin.phones()}
    for phone in resource_dir.radio_phones():
        phones.setdefault(phone["name"], phone["carries_tone"])
    return phones


def syllable_map(entries, romanisation, more=()):
    """The map of every syllable (without tone) that the entries read, and of the toned syllables
    `more` (those the polyphone rules read, which a list cut down may hold in no entry)."""
    keys = {s[:-1] for *_, reading in entries if reading for s in reading.split()}
    keys.update(s[:-1] for s in more)
    return {key: romanisation.phones(key) for key in sorted(keys)}


# --- readings ----------------------------------------------------------------------------------

def main_reading(options, usage, ch):
    """The reading of a character read on its own: of its `options` ((syllable, share), in the
    list's order) the one with the largest share, of equal shares the one that more of the list's
    words give it (`usage`: (character, syllable without tone) to a count), then the first
    listed."""
    return max(options, key=lambda option: (option[1], usage.get((ch, option[0][:-1]), 0),
                                            -options.index(option)))[0]


def word_usage(words):
    """(character, syllable without tone) to how many of the words read it so."""
    usage = {}
    for word, reading in words.items():
        for ch, syllable in zip(word, reading):
            usage[ch, syllable[:-1]] = usage.get((ch, syllable[:-1]), 0) + 1
    return usage


def in_looked_up_forms(table, tables):
    """`table` (word to reading) with each word also under the forms in which the analysers meet
    it (`tables`: maps of characters, each giving a form; word_lists.written_simplified_map then
    word_lists.simplify_map). A form that is a word of the table as written keeps that word's
    reading; of several words with one form, the first in the table's order gives it."""
    out = dict(table)
    for characters in tables:
        for word, reading in table.items():
            out.setdefault(simplified(word, characters), reading)
    return out


why_not_han = word_lists.why_not_han


def compose(word, readings, characters, longest, frequencies, pairs=None, guide=None):
    """The reading of `word` from the list's words that cover it (word_lists.longest_cover), the
    characters no word covers read on their own; with the number of words used. (None, 0) when a
    character has no reading. `pairs`: the first two characters of every word of `readings`
    (a word that holds none of them reads character by character). `guide`: a Guide, which picks
    the reading of a character of several readings by the word's Mandarin reading."""
    if pairs is not None and not any(word[i:i + 2] in pairs for i in range(len(word) - 1)):
        pieces = [(i, i + 1) for i in range(len(word))]
    else:
        pieces = longest_cover(word, readings, longest, frequencies)
    reading, used = [], 0
    for start, end in pieces:
        if end - start > 1:
            reading += readings[word[start:end]]
            used += 1
        else:
            syllable = characters.get(word[start])
            if syllable is None:
                return None, 0
            reading.append(guide.pick(word, start, syllable) if guide else syllable)
    return reading, used


class Guide:
    """Picks, for a character of several readings inside a word that the list does not read, the
    reading most like the character's syllable in the word's Mandarin reading (`likeness`), where
    the Mandarin phrase tables read the word (银行 háng: hang2 rather than xin2); elsewhere the
    character keeps its own reading. A reading that shares no letter with the Mandarin syllable,
    only its tone, does not replace an own one that shares some (功率 gong1 lv4: 率 keeps lu5, not
    shuai4; 快乐 le4: 乐 keeps lo5, not yao4)."""

    def __init__(self, options, mandarin):
        self.options = {ch: readings for ch, readings in options.items() if len(readings) > 1}
        self.mandarin = mandarin

    def pick(self, word, i, syllable):
        options = self.options.get(word[i])
        if options is None or len(word) < 2:
            return syllable
        reading = self.mandarin.phrase(word)
        if reading is None:
            return syllable
        best = max(options, key=lambda option: likeness(option, reading[i]))
        if likeness(best, reading[i]) <= likeness(syllable, reading[i]):
            return syllable
        if shared_letters(best, reading[i]) == 0 < shared_letters(syllable, reading[i]):
            return syllable
        return best


def make_entries(listed, readings, characters, tags, counts, left_out, guide=None):
    """Table lines (word, count, tag, reading) of each word of `listed` (word to its count) that
    can be read, then of each character of `characters` that is not yet one. A word reads as the
    list reads it (`readings`), else composed from the list's words and characters (`compose`).
    `left_out` gets (word, why) of each word that cannot be read."""
    longest = max(map(len, readings), default=1)
    pairs = {word[:2] for word in readings if len(word) > 1}
    entries, seen = [], set()
    for word, count in listed.items():
        reason = why_not_han(word)
        reading = None
        if reason is None:
            reading = readings.get(word)
            if reading is not None:
                counts["from_list"] += 1
            else:
                reading, used = compose(word, readings, characters, longest, listed, pairs,
                                        guide)
                if reading is not None:
                    counts["composed" if used else "per_character"] += 1
                else:
                    missing = "".join(dict.fromkeys(ch for ch in word if ch not in characters))
                    reason = (f"has no reading: no list reads \"{missing}\", alone or in a word "
                              "it holds")
        if reading is None:
            counts["left_out"] += 1
            left_out.append((word, reason))
            continue
        seen.add(word)
        entries.append((word, str(count), tags.get(word, CHARACTER_TAG), " ".join(reading)))
    for ch, reading in characters.items():
        if ch not in seen and ch not in listed:
            seen.add(ch)
            reason = why_not_han(ch)
            if reason is not None:
                counts["left_out"] += 1
                left_out.append((ch, reason))
                continue
            entries.append((ch, str(listed.get(ch, 1)), tags.get(ch, CHARACTER_TAG), reading))
            counts["characters_added"] += 1
    counts["words_read"] = len(listed)
    return entries


def looked_up_entries(entries, tables):
    """The entries under the forms in which the analysers, which simplify the text, look them up
    (`tables` as in in_looked_up_forms), each form once: an entry written in that form itself
    first, then the most frequent; punctuation after them."""
    ranked = sorted(entries, key=lambda e: -int(e[1]))
    out, seen = [], set()
    for characters in tables:
        translation = str.maketrans(characters)
        forms = [word.translate(translation) for word, *_ in ranked]
        for own in (True, False):
            for form, (word, count, tag, reading) in zip(forms, ranked):
                if (form == word) == own and form not in seen:
                    seen.add(form)
                    out.append((form, count, tag, reading))
    add_punctuation(out, seen)
    return out


def mandarin_words(jieba_dict, keep=None):
    """Word to (count, segmenter tag) of the Mandarin word list (`keep`: the words to keep)."""
    words = {}
    for word, count, tag in read_words(jieba_dict, keep):
        words.setdefault(unified(word), (int(count), segmenter_tag(tag)))
    return words


# The Mandarin phrase tables read: the main one (the large ones would add two points to the
# agreement of held-out Sichuanese words for five seconds more of every build).
PHRASE_TABLES = "main"


class MandarinReadings:
    """The Mandarin readings of pypinyin-dict (read by tools/make_mandarin_resources.py, never
    imported): the characters' and those of the words of the main phrase table, read when first
    asked for, so that a list refused at its first lines costs no reading of them."""

    def __init__(self, source_dir):
        self.source_dir = source_dir
        self.characters = None

    # The tables of each folder, read once in a process (the tests' builds, a bench's).
    _tables = {}

    def _read(self):
        import make_mandarin_resources as mandarin
        self.mandarin = mandarin
        key = (str(self.source_dir), PHRASE_TABLES)
        if key not in self._tables:
            every = {}
            mandarin.read_characters(self.source_dir, every)
            characters = {ch: [int(r[-1]) for r in readings if r[-1] != "5"] or [5]
                          for ch, readings in every.items()}
            self._tables[key] = characters, mandarin.read_phrases(self.source_dir, PHRASE_TABLES)
        self.characters, self.phrases = self._tables[key]
        self.counts = {"normalised_bu": 0, "standard_forms": 0, "changed_yi": 0}
        self.simplify = word_lists.written_simplified_map()

    def phrase(self, word):
        """The phrase tables' reading of `word` or of its simplified form (toned syllables), or
        None."""
        if self.characters is None:
            self._read()
        for form in dict.fromkeys((word, simplified(word, self.simplify))):
            syllables = self.phrases.get(form)
            reading = syllables and self.mandarin.phrase_reading(form, syllables, self.counts)
            if reading:
                return reading
        return None

    def tone(self, word, i):
        """The Mandarin tone of the character i of `word`: as the phrase tables read the word,
        else the character's first full tone; None when no table reads it."""
        if self.characters is None:
            self._read()
        reading = self.phrase(word) if len(word) > 1 else None
        if reading is not None and reading[i][-1] != "5":
            return int(reading[i][-1])
        for ch in (word[i], self.simplify.get(word[i], word[i])):
            if ch in self.characters:
                return self.characters[ch][0]
        return None


def likeness(syllable, mandarin):
    """How alike a dialect syllable and a Mandarin one are: the letters their bodies share at the
    start and at the end (shared_letters), and two more for the same tone (Mandarin's full tones 1
    to 4)."""
    return shared_letters(syllable, mandarin) + (2 if mandarin[-1] in "1234" and
                                                 syllable[-1] == mandarin[-1] else 0)


def shared_letters(syllable, mandarin):
    """The letters the bodies of a dialect syllable and a Mandarin one share at the start and at
    the end, ü written v."""
    ours, theirs = syllable[:-1], mandarin[:-1]
    if theirs[:1] in ("j", "q", "x", "y") and theirs[1:2] == "u":
        theirs = theirs[0] + "v" + theirs[2:]  # ü, as the dialects' romanisations write it
    start = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b),
                 min(len(ours), len(theirs)))
    end = next((i for i, (a, b) in enumerate(zip(ours[::-1], theirs[::-1])) if a != b),
               min(len(ours), len(theirs)))
    return min(start + end, len(ours))


# --- polyphone rules ---------------------------------------------------------------------------

MANDARIN_POLY_RULES = HERE.parent / "language_data" / "word_lists" / "mandarin" / \
    "mandarin_poly.rules"
_GROUP = re.compile(r'group "([^"]+)"')
_RULE = re.compile(r'rule "([^"]+)"')
_IN_WORD_LIST = re.compile(r'(when -?[0-9]+ InWordList )"([^"]*)"')


def read_groups(path, words=None):
    """The groups of a list of groups, name to its pairs (Mandarin syllable to the dialect's): a
    group a line, its name, then "MANDARIN=DIALECT" pairs where likeness would choose otherwise
    (长 zhang3=tzan2 chang2=dzan3); # starts a comment. A line "words MANDARIN=DIALECT ..." names
    the dialect's words for Mandarin ones (你=侬): `words` (a dict), when given, gets each
    Mandarin word to the dialect's, in order."""
    groups = {}
    for number, line in source_lines(path):
        fields = line.split("#", 1)[0].split()
        if not fields:
            continue
        if fields[0] == "words":
            for field in fields[1:]:
                mandarin, equals, dialect = field.partition("=")
                if not equals or not is_han(mandarin) or not is_han(dialect):
                    raise damaged(path, number, f"\"{field}\" is no MANDARIN=DIALECT pair of "
                                                "words")
                if words is not None:
                    words.setdefault(mandarin, []).append(dialect)
            continue
        name, pairs = fields[0], {}
        if not is_han(name):
            raise damaged(path, number, f"\"{name}\" is no group of Han characters")
        for field in fields[1:]:
            mandarin, equals, dialect = field.partition("=")
            if not equals or not mandarin or not dialect:
                raise damaged(path, number, f"\"{field}\" is no MANDARIN=DIALECT pair")
            pairs[mandarin] = dialect
        groups[name] = pairs
    return groups


def with_dialect_words(line, words):
    """A condition line of the Mandarin rules with the dialect's words (`words`: Mandarin word to
    the dialect's) after the Mandarin ones of its word list (还 before 你 or 侬)."""
    match = _IN_WORD_LIST.fullmatch(line)
    if match is None or not words:
        return line
    listed = match.group(2).split()
    added = [dialect for word in listed for dialect in words.get(word, ())]
    listed += [word for word in dict.fromkeys(added) if word not in listed]
    return f'{match.group(1)}"{" ".join(listed)}"'


def rule_syllables(rules):
    """The toned syllables that the rules of a text of polyphone rules read."""
    return {syllable for line in rules.splitlines() if (match := _RULE.fullmatch(line.strip()))
            for syllable in match.group(1).split()}


def poly_rules(groups_path, options, rules_path=MANDARIN_POLY_RULES, heard=None):
    """The dialect's polyphone rules: the groups of the Mandarin rules `rules_path` that the list
    `groups_path` names, their conditions as they are (the analysers simplify the text, so the
    words they name are found) with the dialect's words beside the Mandarin ones that the list
    names them for (read_groups), each rule's syllables the readings of its characters in
    `options` (character to its readings, the main one first) that the list pairs with the
    Mandarin ones, else the most like them (`likeness`; of equally like ones the earlier). A pair
    may name a reading that only the lists' words give the character (`heard`: character to those
    readings; 當 taon2 of 家當). A group the rules lack or a pair that names none of its
    character's readings refuses the build naming it; a group of a character the lists do not read
    is left out."""
    heard = heard or {}
    words = {}
    wanted = read_groups(groups_path, words)
    lines = [f"# Written by dialect_lists.py from {pathlib.Path(rules_path).name}, the groups "
             f"{pathlib.Path(groups_path).name} names, in the dialect's syllables."]
    found, group = set(), None
    for number, line in source_lines(rules_path):
        line = line.strip()
        if line.startswith("features "):
            lines.append(line)
            continue
        match = _GROUP.fullmatch(line)
        if match:
            group = match.group(1) if match.group(1) in wanted else None
            if group is not None:
                found.add(group)
                # A group of characters the lists do not read (a build's lists cut down) is no
                # rule of this build.
                if not all(options.get(ch) for ch in group):
                    group = None
                else:
                    lines.append(line)
            continue
        if group is None or not line or line.startswith("#"):
            continue
        match = _RULE.fullmatch(line)
        if match is None:
            lines.append(with_dialect_words(line, words))
            continue
        syllables = match.group(1).split()
        if len(syllables) != len(group):
            raise damaged(rules_path, number, f"the rule of \"{group}\" reads {len(syllables)} "
                                              f"syllables for {len(group)} characters")
        reading = []
        for ch, mandarin in zip(group, syllables):
            readings = options[ch]
            chosen = wanted[group].get(mandarin)
            if chosen is None:
                chosen = max(readings, key=lambda syllable: likeness(syllable, mandarin))
            elif chosen not in readings and chosen not in heard.get(ch, ()):
                raise Refusal(f"{groups_path}: \"{group}\" reads {mandarin} as {chosen}, which is "
                              f"no reading of \"{ch}\" in the dialect's lists")
            reading.append(chosen)
        lines.append(f'rule "{" ".join(reading)}"')
    missing = [name for name in wanted if name not in found]
    if missing:
        raise Refusal(f"{groups_path}: no group of {rules_path} is named "
                      + ", ".join(f"\"{name}\"" for name in missing))
    return "\n".join(lines) + "\n"


# --- building ----------------------------------------------------------------------------------

class Dialect:
    """What a builder gives the shared build: its program name, language, segmenter and record
    type, its romanisation, the lists it reads (`source_paths()`), and `read(progress)`, which
    returns a Lists."""

    program = language = segmenter = None
    type_id = None
    # Whether a character of several readings reads, in a word the list lacks, as the word's
    # Mandarin reading suggests (Guide).
    guided = False
    # A list of groups of the Mandarin polyphone rules that the dialect's record takes, each rule
    # reading the dialect's syllable most like the Mandarin one (poly_rules), or None.
    poly_groups = None

    @staticmethod
    def pinyin_dir():
        import make_mandarin_resources
        return make_mandarin_resources.pinyin_dict_dir()


class Lists:
    """What a dialect's lists give the build.
    characters   character to its readings: (toned syllable, share) in the list's order
    words        word to the list's reading (a list of toned syllables)
    listed       the list's words in its order, those without a usable reading too
    unread       word to why, of the list's words that no reading of the list fits
    sources      the lines of "sources.txt": each list read, its authors and licence"""

    def __init__(self, characters, words, listed, unread, sources):
        self.characters, self.words, self.listed = characters, words, listed
        self.unread, self.sources = unread, sources


def why_not_listed(word, known, table, dialect):
    """Why a word of a --words list that neither list holds is left out."""
    reason = why_not_han(word)
    if reason is not None:
        return reason
    form = simplified(word, table)
    if form != word and form in known:
        return (f"is written in traditional characters: the {dialect.language} analyser "
                f"simplifies the text and looks up \"{form}\", which the lists hold")
    names = ", ".join(str(path) for path in dialect.source_paths())
    return f"is in none of the word lists ({names}, {JIEBA_DICT})"


def build(dialect, out_dir, tools_dir=None, words=None, jieba_dict=JIEBA_DICT, held_out=()):
    """Writes the resources of `dialect` into `out_dir` and returns the counts. `words`: the words
    to keep (a set, or word to its line in a list as word_lists.read_word_list gives it; None keeps
    every word; every character is kept). `held_out`: words of the dialect's list whose readings
    the build leaves unused, read from their characters as a word the list lacks (for measuring
    how well such words read). Each word of the list, or of the sources without one, that is left
    out is named with why: all in out_dir/left_out.txt, the first on standard error."""
    started = time.monotonic()
    progress = word_lists.Progress(dialect.program)
    # The lists are read with their stand-ins (unified): a word to keep that holds an ideograph
    # beyond U+FFFF is kept by them, and named as written where it is left out.
    words = word_lists.with_stand_in_keys(words)
    missing = [str(p) for p in dialect.source_paths() + [pathlib.Path(jieba_dict)]
               if not p.exists()]
    if missing:
        raise FileNotFoundError(f"{dialect.language} sources missing (scripts/install-deps "
                                f"installs {dialect.packages}): " + ", ".join(missing))
    out_dir = pathlib.Path(out_dir)
    counts = dict.fromkeys(("words_read", "from_list", "composed", "per_character", "left_out",
                            "characters_added", "lone_readings", "entries"), 0)
    progress.stage(f"reading the {dialect.language} word lists")
    lists = dialect.read(progress, counts)
    tables = [word_lists.written_simplified_map(), word_lists.simplify_map()]
    # A word held out is held out in every spelling of the list (愛好 and 爱好).
    held_forms = {simplified(word, tables[0]) for word in held_out}
    list_words = {word: reading for word, reading in lists.words.items()
                  if simplified(word, tables[0]) not in held_forms}
    readings = in_looked_up_forms(list_words, tables)
    usage = word_usage(list_words)
    ordered = {}
    for ch, options in lists.characters.items():
        main = main_reading(options, usage, ch)
        ordered[ch] = [main] + [s for s, _ in sorted(options, key=lambda o: -o[1]) if s != main]
    characters = in_looked_up_forms({ch: options[0] for ch, options in ordered.items()}, tables)
    # A character the list lacks that the analysers look up as one it holds (锺 as 钟, 砲 as 炮)
    # reads as that one.
    for ch, form in tables[1].items():
        if ch not in characters and form in characters:
            characters[ch] = characters[form]
    lone = word_lists.lone_readings(in_looked_up_forms(ordered, tables), word_lists.by_word_map())
    progress.stage(f"reading the Mandarin word list {jieba_dict}")
    keep = None if words is None else set(words)
    mandarin = mandarin_words(jieba_dict, keep)
    # The list's words first, in its order, then the Mandarin words; a word of both takes the
    # Mandarin list's count and tag (by the form the analysers look up).
    listed, tags = {}, {}
    for word in lists.listed:
        form = simplified(word, tables[0])
        if (keep is None or word in keep or form in keep) and word not in lists.unread:
            count, tag = mandarin.get(form, (LISTED_COUNT, CHARACTER_TAG))
            listed.setdefault(word, count)
            tags.setdefault(word, tag)
    for word, (count, tag) in mandarin.items():
        listed.setdefault(word, count)
        tags.setdefault(word, tag)
    for ch in characters:
        tags.setdefault(ch, mandarin.get(ch, (1, CHARACTER_TAG))[1])
    progress.stage(f"reading {len(listed)} words, {len(readings)} of them read by the list")
    left_out = []
    guide = None
    if dialect.guided:
        guide = Guide(in_looked_up_forms(ordered, tables), MandarinReadings(dialect.pinyin_dir()))
    entries = make_entries(listed, readings, characters, tags, counts, left_out, guide)
    for i, (word, count, tag, reading) in enumerate(entries):
        if word in lone and reading != lone[word]:
            entries[i] = (word, count, tag, lone[word])
            counts["lone_readings"] += 1
    unread = {word: why for word, why in lists.unread.items() if word not in listed and (
        keep is None or word in keep or simplified(word, tables[0]) in keep)}
    left_out += unread.items()
    counts["left_out"] += len(unread)
    if words is not None:
        why = dict(left_out)
        present = {form for word in list(listed) + list(unread)
                   for form in (word, simplified(word, tables[0]))}
        missing = [word for word in word_lists.list_order(words) if word not in present]
        known = set(lists.listed) | set(read_word_names(jieba_dict))
        for word in missing:
            why[word] = why_not_listed(word, known, tables[0], dialect)
        left_out = [(word, why[word]) for word in word_lists.list_order(words) if word in why]
    counts["left_out"] = len(left_out)
    out_dir.mkdir(parents=True, exist_ok=True)
    word_lists.report_left_out(dialect.program, out_dir, left_out,
                               words if isinstance(words, dict) else None)
    table = looked_up_entries(entries, tables)
    segmenter_tags = sorted({tag for _, _, tag, _ in table})
    progress.stage(f"building the segmenter {dialect.segmenter}/ from {len(table)} entries")
    ws = write_segmenter(out_dir / dialect.segmenter, out_dir / f"{dialect.segmenter}_source",
                         table, segmenter_tags, tools_dir, dialect.language, counts)
    romanisation = dialect.romanisation(base_phones())
    rules = None
    if dialect.poly_groups is not None:
        heard = {}
        for word, reading in list_words.items():
            for ch, syllable in zip(word, reading):
                heard.setdefault(ch, set()).add(syllable)
        rules = poly_rules(dialect.poly_groups, in_looked_up_forms(ordered, tables),
                           heard=in_looked_up_forms(heard, tables))
    # A syllable that a rule reads and the map lacks would fail every sentence the rule reads.
    syllables = syllable_map(table, romanisation, rule_syllables(rules) if rules else ())
    record = {"phones": [{"name": name, "carries_tone": tone}
                         for name, tone in romanisation.phone_set(syllables)],
              "Lexicon": syllables}
    if rules is not None:
        (out_dir / "poly.rules").write_text(rules, encoding="utf-8")
        record["rules"] = {"PolyRuleData": "poly.rules"}
    (out_dir / "record.json").write_text(json.dumps(record, ensure_ascii=False, indent=1),
                                         encoding="utf-8")
    (out_dir / "sources.txt").write_text("".join(line + "\n" for line in lists.sources),
                                         encoding="utf-8")
    counts["entries"] = len(table)
    counts["syllables"] = len(syllables)
    counts["seconds"] = round(time.monotonic() - started, 1)
    counts["ws_bytes"] = directory_bytes(ws)
    (out_dir / "counts.json").write_text(json.dumps(counts, indent=1), encoding="utf-8")
    progress.stage(f"built {word_lists.final_path(out_dir)}: {counts['entries']} entries, "
                   f"{counts['left_out']} words left out")
    return counts


def read_word_names(jieba_dict):
    return [word for word, _, _ in read_words(jieba_dict)]


def records(out_dir, type_id):
    """The demo's record of `type_id` (language_data/dialects.py: the rules, networks and
    normaliser it shares with Mandarin) with the build's syllable map and phones."""
    import dialects
    record = json.loads((pathlib.Path(out_dir) / "record.json").read_text(encoding="utf-8"))
    extra = [(phone["name"], phone["carries_tone"]) for phone in record["phones"]]
    out = dialects.with_phones(dialects.dialect_record(type_id), record["Lexicon"], extra)
    # The analyser tests' replacements (甲 as 甲乙) would add words to real text.
    out.pop("ReplaceMap", None)
    # The rule files the build wrote, by their names in its folder.
    out["sections"].update({name: {"rules_file": str(pathlib.Path(out_dir) / path)}
                            for name, path in record.get("rules", {}).items()})
    return [out]


def code_files():
    """The files of the checkout that every dialect build reads besides
    word_lists.build_files(): this module, the character map and the writer of the records whose
    phone set the build's phones are named against."""
    language_data = HERE.parent / "language_data"
    return [pathlib.Path(__file__), word_lists.HANZI_TABLES, language_data / "mandarin.py",
            language_data / "dialects.py", HERE / "resource_dir.py",
            HERE / "make_mandarin_resources.py"]


def pinyin_paths():
    """The files of pypinyin-dict that MandarinReadings reads, where it is installed."""
    import make_mandarin_resources as mandarin
    folder = mandarin.pinyin_dict_dir()
    if folder is None:
        return []
    return mandarin.character_files(folder) + mandarin.phrase_files(folder, PHRASE_TABLES)
