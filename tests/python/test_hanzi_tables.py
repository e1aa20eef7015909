"""The reader of the Han maps' readable source (tools/gen_hanzi_tables.py): what the rewrite relies
on is refused with the line that breaks it, and the repository's own source passes."""

import pathlib
import sys

import pytest

TOOLS = pathlib.Path(__file__).resolve().parents[2] / "tools"
sys.path.insert(0, str(TOOLS))
import gen_hanzi_tables  # noqa: E402

pytestmark = pytest.mark.python_only

# A source whose sections each hold one good row; a case adds a line to one section.
GOOD = {"kangxi": "\u2F9E \u8ECA", "compatibility": "\U0002F800 \u4E3D", "simplify": "\u8ECA \u8F66",
        "simplify by word": "\u8457 \u7740", "stand-in": "\U000282E2 \uE000"}


def source(tmp_path, extra_section=None, extra_line=None):
    lines = []
    for section, row in GOOD.items():
        lines += [f"[{section}]", row]
        if section == extra_section:
            lines.append(extra_line)
    path = tmp_path / "hanzi_tables.txt"
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")
    return path


def test_good_source_keeps_supplement_keys_and_values_beyond_the_bmp(tmp_path):
    maps = gen_hanzi_tables.read_source(source(tmp_path, "compatibility", "\U0002F803 \U00020122"))
    assert maps["compatibility"] == [(0x2F800, 0x4E3D), (0x2F803, 0x20122)]
    assert maps["kangxi"] == [(0x2F9E, 0x8ECA)]


REFUSALS = [
    # A radical's value that is itself a radical or compatibility key: no chains.
    ("kangxi", "\u2F9F \U0002F800", "value U+2F800 of U+2F9F is itself a key"),
    # A simplified value that is a key of any map.
    ("simplify", "\u8ECB \u8ECA", "value U+8ECA of U+8ECB is itself a key"),
    ("compatibility", "\u4E00 \u4E00", "key U+4E00 lies outside U+F900-U+FAFF or U+2F800-U+2FA1F"),
    ("compatibility", "\U0002FA20 \u4E00", "key U+2FA20 lies outside"),
    ("compatibility", "\U0002F7FF \u4E00", "key U+2F7FF lies outside"),
    ("kangxi", "\u2F00 \u4E00", "key U+2F00 repeats or does not rise"),
    ("kangxi", "\u2F9F\u2F9F \u4E00", "a key must be one character"),
    ("kangxi", "\u2F9F", "expected 'KEY VALUE'"),
    # A character is simplified everywhere or by word, not both; and a value by word is no key.
    ("simplify by word", "\u8ECA \u8F66", "[simplify by word] key U+8ECA is a key of [simplify] too"),
    ("simplify by word", "\u8ECB \u8ECA", "value U+8ECA of U+8ECB is itself a key"),
    ("simplify by word", "\u91D0 \u8457", "value U+8457 of U+91D0 is itself a key"),
    # Stand-ins follow one another from U+E000 for ideographs beyond U+FFFF, each once.
    ("stand-in", "\U000282E3 \uE002", "[stand-in] value of U+282E3 is U+E002, not U+E001"),
    ("stand-in", "\u8ECA \uE001", "key U+8ECA lies outside U+20000-U+2F7FF"),
    ("stand-in", "\U000282E2 \uE001", "key U+282E2 repeats"),
    ("stand-in", "\U000323B0 \uE001", "key U+323B0 lies outside"),
]


@pytest.mark.parametrize("section, line, message", REFUSALS)
def test_refused_with_its_line(tmp_path, section, line, message):
    path = source(tmp_path, section, line)
    with pytest.raises(gen_hanzi_tables.SourceError) as refused:
        gen_hanzi_tables.read_source(path)
    assert message in str(refused.value)


def test_a_later_stand_in_may_have_a_lower_key_and_keeps_its_place(tmp_path):
    """A stand-in once given keeps its character: an ideograph added later comes last, whatever
    its key; the C++ pairs are in key order, the ideographs in the stand-ins' order."""
    path = source(tmp_path, "stand-in", "\U00020779 \uE001")
    maps = gen_hanzi_tables.read_source(path)
    assert maps["stand-in"] == [(0x282E2, 0xE000), (0x20779, 0xE001)]
    text = gen_hanzi_tables.cpp_source(maps, "hanzi_tables.txt")
    assert "{0x20779, 0xE001}, {0x282E2, 0xE000}," in text
    assert "kHanziStandInIdeographs[2] = {\n    0x282E2, 0x20779," in text


def test_repository_source_reads():
    maps = gen_hanzi_tables.read_source(TOOLS / "hanzi_tables.txt")
    assert [len(maps[name]) for name in ("kangxi", "compatibility", "simplify",
                                         "simplify by word")] == [152, 1002, 2797, 47]


# The characters of the general standard table of 2013, the characters that simplified text
# writes, as Debian's unicode-data gives them (scripts/install-deps installs it).
UNIHAN_READINGS = pathlib.Path("/usr/share/unicode/Unihan_Readings.txt.bz2")


def standard_characters():
    if not UNIHAN_READINGS.exists():
        pytest.skip(f"{UNIHAN_READINGS} is missing (scripts/install-deps installs unicode-data)")
    import bz2
    with bz2.open(UNIHAN_READINGS, "rt", encoding="utf-8") as lines:
        return {int(line[2:line.index("\t")], 16) for line in lines
                if "\tkTGHZ2013\t" in line}


def test_only_characters_that_simplified_text_never_writes_are_simplified_everywhere():
    standard = standard_characters()
    assert len(standard) == 8105
    maps = gen_hanzi_tables.read_source(TOOLS / "hanzi_tables.txt")
    # 著名, 乾隆, 一抔 and 地祇 are simplified text: no road rewrites 著, 乾, 抔 or 祇.
    everywhere = [chr(key) for key, _ in maps["simplify"] if key in standard]
    assert everywhere == []
    by_word = [key for key, _ in maps["simplify by word"]]
    assert [chr(key) for key in by_word if key not in standard] == []
    assert {ord(ch) for ch in "著乾抔祇於"} <= set(by_word)


@pytest.fixture(scope="module")
def unihan_mandarin():
    """Character to its Mandarin readings in Unihan, tone digits, the common one first."""
    if not UNIHAN_READINGS.exists():
        pytest.skip(f"{UNIHAN_READINGS} is missing (scripts/install-deps installs unicode-data)")
    import bz2
    import make_mandarin_resources
    fields = ("kMandarin", "kHanyuPinyin", "kXHC1983", "kTGHZ2013")
    found = {}
    with bz2.open(UNIHAN_READINGS, "rt", encoding="utf-8") as lines:
        for line in lines:
            code, field, value = (line.rstrip("\n").split("\t") + ["", ""])[:3]
            if code.startswith("U+") and field in fields:
                marked = [part.split(":")[-1] for part in value.split()]
                found.setdefault(chr(int(code[2:], 16)), {})[field] = [
                    make_mandarin_resources.numbered(m) for part in marked for m in part.split(",")]
    return {ch: list(dict.fromkeys(r for name in fields for r in readings.get(name, ()) if r))
            for ch, readings in found.items()}


# A character that simplified text writes too reads, where no word holds it, as traditional text
# means it: the reading of the character it stands for there that it has too (乾 as 干 "dry",
# not 干's first reading gan4 nor its own qian2, which simplified text gives it); one that only
# looks like its pair keeps its own (抔 pou2 is no 抱, 祼 guan4 no 裸).
LONE_READINGS = [("乾", "gan1"), ("著", "zhe5"), ("祇", "zhi3"), ("徵", "zheng1"),
                 ("於", "yu2"), ("苧", "zhu4"), ("橦", "chuang2"), ("抔", None), ("祼", None)]


@pytest.mark.parametrize("key, reading", LONE_READINGS)
def test_characters_simplified_by_word_read_alone_as_traditional_text_means_them(
        unihan_mandarin, key, reading):
    import word_lists
    by_word = word_lists.by_word_map()
    assert word_lists.lone_readings(unihan_mandarin, {key: by_word[key]}).get(key) == reading
