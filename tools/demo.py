"""Runs the front end on sample texts: `make demo`.

Builds the Mandarin, Cantonese, Sichuanese and Shanghainese resources from public word lists once
(tools/make_mandarin_resources.py, make_cantonese_resources.py, make_sichuan_resources.py,
make_shanghai_resources.py; kept in the build tree), writes
the demo's resource directory with them (tools/make_demo_resources.py, <build>/demo_resources),
then for every language that runs from end to end prints a sample text, the normaliser's changes
("tn"), the text that the analyser leaves (for English its words and breaks) and the symbol
sequence of gen_tacotron_symbols (its units wrapped in rows of six for reading; the sequence
itself has one line per sentence); Mandarin samples with erhua and pinyin mix on the fixture's
Mandarin record, which has erhua rules (in <build>/demo_fixture_resources, the directory without
the builds); one Mandarin sentence's prosodic breaks under each of two transformer break models
(tools/transf_break.py, in <build>/demo_transf_resources); and what the builds from
public word lists hold, with sentences of each language read on the directories that the
builders write beside them.

    demo.py [BUILD_DIR] [--out-dir DIR] [--cached-only] [--jobs N]

BUILD_DIR (default "build") holds the module and the tools, and keeps the builds from public word
lists; the builds to make run side by side, each in a process of its own, and share N processes
for their long steps (default: one for each core; 1: one after the other). On a terminal, lines on
standard error say what is being built. The resource directories the demo writes go into DIR (default BUILD_DIR). With
--cached-only a build from public word lists that is not already current in BUILD_DIR is not
made: the demo's directory keeps the fixture's records of its language, and the sections that
read that language are left out; what is printed is otherwise the same. The same holds for a
build whose sources are not installed, whose section says so. docs/demo_output.txt holds what the
demo prints.
"""
import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
_parser = argparse.ArgumentParser(description="Runs the front end on sample texts.")
_parser.add_argument("build_dir", nargs="?", default="build")
_parser.add_argument("--out-dir")
_parser.add_argument("--cached-only", action="store_true")
_parser.add_argument("--jobs", type=int,
                     help="processes for the builds from public word lists (default: one for "
                          "each core)")
_args = _parser.parse_args()
build_dir = os.path.abspath(_args.build_dir)
out_dir = os.path.abspath(_args.out_dir or build_dir)
tools_dir = os.path.join(build_dir, "tools")
sys.path.insert(0, build_dir)
sys.path.insert(0, HERE)

import kelpie  # noqa: E402
import make_demo_resources  # noqa: E402
import make_cantonese_resources  # noqa: E402
import make_mandarin_resources  # noqa: E402
import make_shanghai_resources  # noqa: E402
import make_sichuan_resources  # noqa: E402
import word_lists  # noqa: E402

PROGRAM = "demo.py"
# What is being built, on a terminal.
progress = word_lists.Progress(PROGRAM)

# Samples of each language read letter by letter, by the alias that selects it.
SAMPLES = [
    ("indonesian", ["Ada 3 kucing."]),
    ("malay", ["Ada 3 ekor kucing."]),
    ("filipino", ["Ang bilang ay 3."]),
    ("vietnamese", ["Có 3 con mèo."]),
    ("thai", ["มีแมว3ตัว"]),
    ("korean", ["3층으로 가요"]),
    ("ru", ["Поезд № 7 в 9:45."]),
    ("es", ["Son 25,50 €, ¿vale?",
            '<speak><emotion category="happy">¡Hola!</emotion>'
            '<break time="300ms"/>Son las 9:30.</speak>']),
    ("it", ["Ci sono 3 gatti."]),
    ("french", ["Il y a 3 chats."]),
    ("german", ["Es gibt 3 Katzen."]),
    ("arabic", ["لدي 3 قطط؟"]),
    ("portuguese", ["Há 3 gatos."]),
    ("enus", ["Hello, world. Bye."]),
    ("engb", ["Butter tray, winter."]),
]

# The analyser's stage that the demo shows: the bytes it leaves, or for English its words with
# their breaks (the British analyser records no stages).
ANALYSED_STAGE = {"enus": "finalbreak", "engb": None}

# Mandarin samples with erhua and pinyin mix, on the fixture's record: the words with their tags,
# their breaks and pronunciations, the symbols; and fast_word_seg's answer.
MANDARIN_SAMPLES = ["你好，展览馆。", "我爱中国。银行在北京。", "玩儿很好abc！",
                    "今天天气不错但是我们明天去上海。"]

# Mandarin samples on the directory that the Mandarin builder writes.
REAL_MANDARIN_SAMPLES = ["我们重新开始，银行在路上。", "一个孩子不是一天长大的。",
                         "展览馆今天开放，门票20元。", "银行行长说他重新安装了系统。"]

# Cantonese and dialect samples: the words, their breaks and pronunciations, the symbols; and
# fast_word_seg's answer. The neural Cantonese analysers and Shanghainese simplify traditional
# characters first. Each reads the build from public word lists of its language.
DIALECT_SAMPLES = [("cantonese", ["你好，世界。", "我係香港人。"]),
                   ("cantonese_neural", ["我係香港人。"]),
                   ("hk", ["多謝，早晨。", "唔该巴士。"]),
                   ("sichuan", ["你好世界。", "我很巴适。"]),
                   ("shanghai", ["侬好，上海。", "阿拉是上海人。"])]

# Cantonese samples on the directory that the Cantonese builder writes.
REAL_CANTONESE_SAMPLES = [("cantonese", "我係香港人，今日好開心。"),
                          ("cantonese", "佢哋去銀行攞錢，跟住行街。"),
                          ("hk", "我覺得呢度啲嘢好好食。")]

# Sichuanese and Shanghainese samples on the directories that their builders write: everyday
# sentences with numbers, dates, times and money, which the normaliser writes in Han numerals.
REAL_DIALECT_SAMPLES = {
    "sichuan": ("Sichuanese", make_sichuan_resources,
                ["今天买菜花了35块钱。", "2024年3月5日下午3点20分，我们在成都见面。"]),
    "shanghai": ("Shanghainese", make_shanghai_resources,
                 ["侬好，今朝天气老好个。", "阿拉下半日3点钟去南京路，买了两斤苹果，一共28.5元。"]),
}

# Japanese samples: the words with their tags, their breaks, and the symbols.
JAPANESE_SAMPLES = ["今日は、良い天気です。", "私は学生です。駅まで3分です。"]

UNITS_PER_ROW = 6


def show(label, value):
    print(f"  {label:<8} {value}", flush=True)


def show_symbols(sequence):
    """Each sentence's number and units, the units wrapped in rows for reading."""
    print("  symbols", flush=True)
    for line in sequence.split("\n"):
        number, units = line.split("\t")
        units = [unit + "}" for unit in units.split("} ") if unit]
        rows = [" ".join(units[i:i + UNITS_PER_ROW]) for i in range(0, len(units), UNITS_PER_ROW)]
        print(f"    {number}\t" + "\n     \t".join(rows or [""]), flush=True)


def show_chinese(engine, text, pron_label):
    """A Chinese sample's words with their tags, its breaks, pronunciations and symbols."""
    show("text", text)
    show("words", engine.get_qmx_extra_info(text, "ws").replace("\n", " | "))
    show("breaks", engine.get_qmx_extra_info(text, "finalbreak").replace("\n", " | "))
    show(pron_label, engine.get_qmx_extra_info(text, "finalpron").replace("\n", " | "))
    show_symbols(engine.gen_tacotron_symbols(text))


def show_erhua_and_pinyin_mix():
    """Mandarin samples with erhua and pinyin mix on, read on the fixture's Mandarin record (a
    directory without the builds from public word lists): the build's record has no erhua rules,
    and the fixture's reads the same in every build tree."""
    directory = os.path.join(out_dir, "demo_fixture_resources")
    make_demo_resources.write_resources(writing(directory), tools_dir=tools_dir)
    engine = kelpie.TtsFrontendEngine()
    print("Erhua and pinyin mix, the fixture's Mandarin: "
          f"initialize(<build>/demo_fixture_resources) -> {engine.initialize(directory)}",
          flush=True)
    print(f"set_lang_type('zhcn') -> {engine.set_lang_type('zhcn')}", flush=True)
    engine.enable_erhua(True)
    engine.enable_pinyin_mix(True)
    print("enable_erhua(True), enable_pinyin_mix(True)", flush=True)
    for text in MANDARIN_SAMPLES:
        show_chinese(engine, text, "pinyin")
    show("fast seg", engine.fast_word_seg("你好 世界").rstrip("\n"))


def show_transformer_breaks():
    """One Mandarin sentence's break levels under the two transformer break models of a resource
    directory whose Mandarin record also holds them (tools/transf_break.py)."""
    import shutil
    import transf_break  # beside this program in tools/
    flatc = shutil.which("flatc")
    if flatc is None:
        print("Transformer break models: not built (no flatc)", flush=True)
        return
    directory = os.path.join(out_dir, "demo_transf_resources")
    make_demo_resources.write_resources(writing(directory), [transf_break.road_record(flatc)],
                                        tools_dir=tools_dir)
    engine = kelpie.TtsFrontendEngine()
    print(f"Transformer break models: initialize(<build>/demo_transf_resources) -> "
          f"{engine.initialize(directory)}", flush=True)
    print(f"set_lang_type('zhcn') -> {engine.set_lang_type('zhcn')}", flush=True)
    text = MANDARIN_SAMPLES[-1]
    show("text", text)
    for index in (0, 7):
        print(f"set_breakmodel_index({index}) -> {engine.set_breakmodel_index(index)}", flush=True)
        show("prosody", engine.get_qmx_extra_info(text, "prosodybreak"))


def word_list_builds():
    """The builds from public word lists (kept in the build tree and rebuilt when a builder or its
    sources change; those to make side by side), by language: (folder, counts), or (None, why it
    could not be built). With --cached-only a build that is not current already is left out."""
    return make_demo_resources.ensure_builds(build_dir, tools_dir, _args.jobs, _args.cached_only,
                                             PROGRAM)


def writing(directory):
    progress.stage(f"writing the resource directory {directory}")
    return directory


def show_mandarin_resources(build):
    """What the Mandarin build from public word lists holds, and Mandarin samples read on the
    directory that its builder writes."""
    if build is None:
        return
    print(flush=True)
    directory, counts = build
    if directory is None:
        print(f"Mandarin resources: not built ({counts})", flush=True)
        return
    print("Mandarin resources from public word lists (<build>/mandarin_resources):", flush=True)
    show("words", f"{counts['words_read']} listed, {counts['from_phrases']} read from phrases, "
                  f"{counts['composed']} composed from phrases, "
                  f"{counts['from_characters']} character by character, "
                  f"{counts['left_out']} left out")
    show("dict", f"{counts['entries']} entries, {counts['syllables']} syllables")
    resources = make_mandarin_resources.write_resource_directory(
        writing(os.path.join(out_dir, "mandarin_resources", "resources")), directory, tools_dir)
    engine = kelpie.TtsFrontendEngine()
    print(f"initialize(<build>/mandarin_resources/resources) -> "
          f"{engine.initialize(str(resources))}", flush=True)
    print(f"set_lang_type('zhcn') -> {engine.set_lang_type('zhcn')}", flush=True)
    for text in REAL_MANDARIN_SAMPLES:
        show("text", text)
        show("words", engine.get_qmx_extra_info(text, "ws").replace("\n", " | "))
        show("pinyin", engine.get_qmx_extra_info(text, "finalpron").replace("\n", " | "))


def show_cantonese_resources(build):
    """What the Cantonese build from public word lists holds, and Cantonese samples read on the
    directory that its builder writes."""
    if build is None:
        return
    print(flush=True)
    directory, counts = build
    if directory is None:
        print(f"Cantonese resources: not built ({counts})", flush=True)
        return
    print("Cantonese resources from public word lists (<build>/cantonese_resources):", flush=True)
    show("words", f"{counts['words_read']} listed, {counts['from_words']} from words.dict, "
                  f"{counts['composed']} composed, {counts['per_character']} per character, "
                  f"{counts['left_out']} left out")
    show("dict", f"{counts['ws_chhk_entries']} entries (ws_chhk), {counts['ws_hk_entries']} "
                 f"(ws_hk), {counts['syllables']} syllables")
    resources = make_cantonese_resources.write_resource_directory(
        writing(os.path.join(out_dir, "cantonese_resources", "resources")), directory, tools_dir)
    engine = kelpie.TtsFrontendEngine()
    print(f"initialize(<build>/cantonese_resources/resources) -> "
          f"{engine.initialize(str(resources))}", flush=True)
    for alias, text in REAL_CANTONESE_SAMPLES:
        print(f"set_lang_type({alias!r}) -> {engine.set_lang_type(alias)}", flush=True)
        show("text", text)
        show("words", engine.get_qmx_extra_info(text, "ws").replace("\n", " | "))
        show("pron", engine.get_qmx_extra_info(text, "finalpron").replace("\n", " | "))


def show_dialect_resources(language, build):
    """What a Sichuanese or Shanghainese build from public word lists holds, and its samples read
    on the directory that its builder writes."""
    if build is None:
        return
    print(flush=True)
    name, builder, texts = REAL_DIALECT_SAMPLES[language]
    directory, counts = build
    if directory is None:
        print(f"{name} resources: not built ({counts})", flush=True)
        return
    folder = make_demo_resources.WORD_LIST_BUILDS[language].folder
    print(f"{name} resources from public word lists (<build>/{folder}):", flush=True)
    show("words", f"{counts['words_read']} listed, {counts['from_list']} read by the list, "
                  f"{counts['composed']} composed, {counts['per_character']} per character, "
                  f"{counts['left_out']} left out")
    show("dict", f"{counts['entries']} entries, {counts['syllables']} syllables")
    resources = builder.write_resource_directory(
        os.path.join(out_dir, folder, "resources"), directory, tools_dir)
    engine = kelpie.TtsFrontendEngine()
    print(f"initialize(<build>/{folder}/resources) -> {engine.initialize(str(resources))}",
          flush=True)
    for alias in make_demo_resources.WORD_LIST_BUILDS[language].aliases[:1]:
        print(f"set_lang_type({alias!r}) -> {engine.set_lang_type(alias)}", flush=True)
    for text in texts:
        show("text", text)
        show("words", engine.get_qmx_extra_info(text, "ws").replace("\n", " | "))
        show("pron", engine.get_qmx_extra_info(text, "finalpron").replace("\n", " | "))


def main():
    builds = word_list_builds()
    made = {language: folder for language, (folder, _) in builds.items() if folder is not None}
    # The samples of a language whose build is not there are left out.
    left_out = make_demo_resources.aliases_without_build(made)
    resources = os.path.join(out_dir, "demo_resources")
    make_demo_resources.write_resources(writing(resources), tools_dir=tools_dir, builds=made)
    engine = kelpie.TtsFrontendEngine()
    print(f"initialize(<build>/demo_resources) -> {engine.initialize(resources)}", flush=True)
    for alias, texts in SAMPLES:
        print(flush=True)
        print(f"set_lang_type({alias!r}) -> {engine.set_lang_type(alias)}", flush=True)
        for text in texts:
            show("text", text)
            show("tn", engine.get_qmx_extra_info(text, "tn").rstrip("\n"))
            stage = ANALYSED_STAGE.get(alias, "byte")
            if stage is not None:
                show("analysed", engine.get_qmx_extra_info(text, stage).replace("\n", " | "))
            show_symbols(engine.gen_tacotron_symbols(text))

    print(flush=True)
    show_erhua_and_pinyin_mix()

    for alias, texts in DIALECT_SAMPLES:
        if alias in left_out:
            continue
        print(flush=True)
        print(f"set_lang_type({alias!r}) -> {engine.set_lang_type(alias)}", flush=True)
        for text in texts:
            show_chinese(engine, text, "pron")
        show("fast seg", engine.fast_word_seg(texts[-1]).rstrip("\n"))

    print(flush=True)
    print(f"set_lang_type('japanese') -> {engine.set_lang_type('japanese')}", flush=True)
    for text in JAPANESE_SAMPLES:
        show("text", text)
        show("words", engine.get_qmx_extra_info(text, "ws").replace("\n", " | "))
        show("breaks", engine.get_qmx_extra_info(text, "finalbreak").replace("\n", " | "))
        show_symbols(engine.gen_tacotron_symbols(text))

    print(flush=True)
    show_transformer_breaks()

    show_mandarin_resources(builds.get("mandarin"))
    show_cantonese_resources(builds.get("cantonese"))
    for language in REAL_DIALECT_SAMPLES:
        show_dialect_resources(language, builds.get(language))

    print(flush=True)
    print("A fresh engine reports what it is missing (its messages come first):", flush=True)
    fresh = kelpie.TtsFrontendEngine()
    print(f"gen_tacotron_symbols('Hola') -> {fresh.gen_tacotron_symbols('Hola')!r}", flush=True)
    print(f"set_lang_type('es') -> {fresh.set_lang_type('es')!r}", flush=True)


if __name__ == "__main__":
    main()
