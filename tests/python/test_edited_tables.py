"""Word tables edited by hand, as the engine reads the dictionaries made from them: a word whose
stored reading the analyser cannot use (a syllable short, tone marks, a syllable the record does
not know) is read by its characters, with a line naming it, and neither the word nor its sentence
is lost. tools/ws_dict refuses such lines (tests/ws/tool_tables_test.cpp); here they are stored
as written (--unchecked), as a dictionary made elsewhere may hold them."""
import os
import pathlib
import subprocess

import pytest

import dialects
import kelpie
import make_demo_resources
import mandarin

BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or
                         pathlib.Path(__file__).resolve().parents[2] / "build")
TOOLS = BUILD_DIR / "tools"

# Words of the demo's Mandarin segmenter whose characters are in its table on their own.
MANDARIN_LINES = [
    "花猫\t20\tn;hua1\tn=1",              # a syllable short
    "高山\t20\tn;gāo shān\tn=1",          # tone marks
    "河马\t20\tn;he2 ma9\tn=1",           # a tone the analysers do not have
    "大树\t20\tn;dx4 shu4\tn=1",          # a syllable of the right form the record lacks
    "鑫鑫\t20\tn;xin1\tn=1",              # nor can its characters be read
]
HK_LINES = ["好人\t20\tn;hou2\tn=1"]


@pytest.fixture(scope="module")
def edited(tmp_path_factory):
    """An engine on the demo's resources whose Mandarin and Hong Kong Cantonese dictionaries hold
    the lines above, stored as written."""
    tmp = tmp_path_factory.mktemp("edited")
    directory = make_demo_resources.write_resources(tmp / "resources", tools_dir=TOOLS)
    sources = {"ws": (mandarin.write_ws_source(tmp / "ws", road=True), MANDARIN_LINES),
               "ws_hk": (dialects.write_ws_sources(tmp / "dialects") / "ws_hk", HK_LINES)}
    for name, (source, lines) in sources.items():
        with open(source / "words.table", "a", encoding="utf-8") as table:
            table.write("\n".join(lines) + "\n")
        subprocess.run([str(TOOLS / "ws_dict"), "--unchecked", str(source / "words.table"),
                        str(directory / name / "lorvane.dict")], check=True)
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(directory)) is True
    return engine


@pytest.mark.parametrize("text, pinyin, said", [
    ("我看花猫。", "wo3 kan4 hua1 mao1", "reading \"hua1\" of \"花猫\" cannot be used: read by its "
                                       "characters, \"hua1 mao1\"\n"),
    ("高山很高", "gao1 shan1 hen3 gao1", "reading \"gāo shān\" of \"高山\" cannot be used: read "
                                       "by its characters, \"gao1 shan1\"\n"),
    ("他看河马", "ta1 kan4 he2 ma3", "reading \"he2 ma9\" of \"河马\" cannot be used: read by its "
                                   "characters, \"he2 ma3\"\n"),
    ("大树", "da4 shu4", "reading \"dx4 shu4\" of \"大树\" cannot be used: read by its characters, "
                         "\"da4 shu4\"\n"),
    ("鑫鑫大树。", "da4 shu4", "reading \"xin1\" of \"鑫鑫\" cannot be used: left out of the "
                             "sentence\nreading \"dx4 shu4\" of \"大树\" cannot be used: read by "
                             "its characters, \"da4 shu4\"\n"),
])
def test_a_stored_reading_that_cannot_be_used_gives_way_to_the_characters(edited, capture, text,
                                                                           pinyin, said):
    assert edited.set_lang_type("zhcn") is True
    capture()
    assert edited.get_qmx_extra_info(text, "finalpron").split() == pinyin.split()
    assert capture() == ("", said)
    # The sentence is whole: its symbols hold every syllable read, even with the word at its end.
    symbols = edited.gen_tacotron_symbols(text)
    out, err = capture()
    assert symbols and "failed" not in out + err
    assert symbols.count("$s_begin$") == len(pinyin.split())


def test_the_neural_cantonese_analysers_read_the_characters_too(edited, capture):
    assert edited.set_lang_type("hk") is True
    capture()
    assert edited.get_qmx_extra_info("好人", "finalpron").split() == ["hou2", "jan4"]
    assert capture() == ("", "reading \"hou2\" of \"好人\" cannot be used: read by its "
                             "characters, \"hou2 jan4\"\n")
