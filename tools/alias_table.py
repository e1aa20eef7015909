#!/usr/bin/env python3
"""Prints the README's table of language aliases, read from the code and the running module.

    alias_table.py [BUILD_DIR]

The aliases and their type ids come from the alias map (common/lang_alias.cpp), each type's
analyser from the analyser table (analyzer/analyzer_factory.cpp). The stages that
get_qmx_extra_info answers for an alias are found by asking the module built in BUILD_DIR
(default "build") for every stage name that the analysers record (the names in analyzer/), on a
sample sentence of the language, with the demo's resources; types that the demo's directory has
no record of get one from the writers of language_data/ and tools/ for that purpose. A new analyser class fails here
until ANALYSERS below says what road it is and where its resources come from.
"""

import pathlib
import re
import sys
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(ROOT / "language_data"))

LETTERS = ("letters", "small", "Son 3 gatos.")
MANDARIN = ("Mandarin", "small; public word lists", "银行在北京。")
CANTONESE = ("Cantonese", "small; public word lists", "我係香港人。")
ENGLISH = ("English", "Festival's CMU lexicon", "Hello, world.")

# Analyser class: road, where its resources come from, a sample sentence.
ANALYSERS = {
    "LocaleTextAnalyzerIdID": LETTERS, "LocaleTextAnalyzerMsMY": LETTERS,
    "LocaleTextAnalyzerTlPH": LETTERS, "LocaleTextAnalyzerViVN": LETTERS,
    "LocaleTextAnalyzerThTH": LETTERS, "LocaleTextAnalyzerKoKR": LETTERS,
    "LocaleTextAnalyzerRuRU": LETTERS, "LocaleTextAnalyzerEsES": LETTERS,
    "LocaleTextAnalyzerItIT": LETTERS, "LocaleTextAnalyzerFrFR": LETTERS,
    "LocaleTextAnalyzerDeDE": LETTERS, "LocaleTextAnalyzerArSA": LETTERS,
    "LocaleTextAnalyzerPtPT": LETTERS,
    "LocaleTextAnalyzerPinYin": MANDARIN,
    "LocaleTextAnalyzerZhHK": CANTONESE, "LocaleTextAnalyzerZhHKNeural": CANTONESE,
    "LocaleTextAnalyzerHKNeural": CANTONESE,
    "LocaleTextAnalyzerZhSC": ("Sichuanese", "public word lists", "你好世界。"),
    "LocaleTextAnalyzerZhSH": ("Shanghainese", "public word lists", "侬好，上海。"),
    "LocaleTextAnalyzerEnUS": ENGLISH,
    "LocaleTextAnalyzerEnGB": ENGLISH,
    "LocaleTextAnalyzerJaJP": ("Japanese", "naist-jdic", "私は学生です。"),
}

# Answered by the general pass for every language, whatever its analyser records.
GENERAL_STAGES = ("tn", "sentbreak")


def alias_map():
    """Type id to its aliases, in the map's order."""
    text = (ROOT / "common" / "lang_alias.cpp").read_text(encoding="utf-8")
    body = text.split("LanguageAliasMap = {", 1)[1].split("};", 1)[0]
    types = {}
    for alias, type_id in re.findall(r'\{"([^"]+)", (\d+)\}', body):
        types.setdefault(int(type_id), []).append(alias)
    return types


def analyser_of_type():
    text = (ROOT / "analyzer" / "analyzer_factory.cpp").read_text(encoding="utf-8")
    table = text.split("kAnalyzerOfType = {", 1)[1].split("};", 1)[0]
    return {int(type_id): name
            for name, type_id in re.findall(r"Make<(\w+)>,\s*// (\d+) ", table)}


def stage_names():
    """Every stage name that an analyser records, in the order the Mandarin pipeline records them
    (the longest), then in order of first appearance in the other analysers."""
    names = []
    pattern = re.compile(r'(?:\bstage\(|\bstage_texts_\[|\bstages\[)"(\w+)"')
    first = ROOT / "analyzer" / "mandarin_pipeline.cpp"
    for path in [first] + sorted(set((ROOT / "analyzer").glob("*.cpp")) - {first}):
        for name in pattern.findall(path.read_text(encoding="utf-8")):
            if name not in names:
                names.append(name)
    return names


def extra_records(type_ids):
    """Records of the types the demo's directory lacks, from the writers of language_data/ and tools/."""
    import mandarin
    import resource_dir
    analysers = analyser_of_type()
    records = []
    for type_id in type_ids:
        road = ANALYSERS[analysers[type_id]][0]
        if road == "Mandarin":
            records.append(mandarin.road_record(type_id))
        elif road == "English":
            records.append(resource_dir.language_record(type_id))
        else:
            raise ValueError(f"no small record of type {type_id}")
    return records


def rows(build_dir):
    """(type id, aliases, analyser, road, resources, stages, in the demo) for every type with an
    alias."""
    sys.path.insert(0, str(pathlib.Path(build_dir).resolve()))
    import kelpie
    import make_demo_resources
    aliases, analysers = alias_map(), analyser_of_type()
    in_demo = {record["type_id"] for record in make_demo_resources.records()}
    missing = [type_id for type_id in aliases if type_id not in in_demo]
    names = stage_names()
    table = []
    with tempfile.TemporaryDirectory() as directory:
        make_demo_resources.write_resources(directory, extra_records(missing),
                                            tools_dir=pathlib.Path(build_dir) / "tools")
        engine = kelpie.TtsFrontendEngine()
        if not engine.initialize(directory):
            raise RuntimeError("the demo's resources do not load")
        for type_id in sorted(aliases):
            analyser = analysers[type_id]
            road, resources, sample = ANALYSERS[analyser]
            if not engine.set_lang_type(aliases[type_id][0]):
                raise RuntimeError(f"{aliases[type_id][0]} cannot be selected")
            stages = [name for name in names if engine.get_qmx_extra_info(sample, name)]
            general = [name for name in GENERAL_STAGES if engine.get_qmx_extra_info(sample, name)]
            if general != list(GENERAL_STAGES):
                raise RuntimeError(f"{aliases[type_id][0]} lacks a general stage")
            table.append((type_id, aliases[type_id], analyser, road, resources, stages,
                          type_id in in_demo))
    return table


def markdown(table):
    """One line per road with the same resources and stages, each alias with its type id; ¹ marks
    types that the demo's directory has no record of."""
    groups = {}
    for type_id, aliases, analyser, road, resources, stages, in_demo in table:
        key = (road, resources, tuple(stages), in_demo)
        named, analysers = groups.setdefault(key, ([], []))
        named.append(", ".join(f"`{alias}`" for alias in aliases) + f" ({type_id})")
        if analyser not in analysers:
            analysers.append(analyser)
    lines = ["| aliases (type) | road | analysers | resources | stages |",
             "|---|---|---|---|---|"]
    for (road, resources, stages, in_demo), (named, analysers) in groups.items():
        classes = ", ".join(name[len("LocaleTextAnalyzer"):] for name in analysers)
        mark = "" if in_demo else " ¹"
        lines.append(f"| {'; '.join(named)} | {road} | {classes} | {resources}{mark} | "
                     f"{' '.join(stages) or '—'} |")
    return "\n".join(lines) + "\n"


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    sys.stdout.write(markdown(rows(argv[0] if argv else ROOT / "build")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
