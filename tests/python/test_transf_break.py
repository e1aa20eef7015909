"""Break levels from the transformer break models, through the engine: the demo's resources with a
Mandarin record that also holds a "TransfBreakModelData" section (tools/transf_break.py),
whose two models (id 0 with three classes, id 7 with four) take the place of the break network.

Model 0 gives 好, 错, 们 and 天 class 1 (level 1) and 馆 and 气 class 2 (level 3); model 7 gives
好 and 们 class 2 (level 2), 馆 and 错 class 3 (level 3), 气 class 1 and 天 class 0; every other
character is class 0. The break rules still put 3 before 但是 and 1 on it, punctuation words
leave, words of level 0 merge into prosodic words and the last one ends with 4."""
import pathlib
import re
import shutil
import sys

import pytest

import transf_break

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import make_demo_resources  # noqa: E402

WEATHER = "今天天气不错但是我们明天去上海。"


@pytest.fixture(scope="module")
def transf_dir(tmp_path_factory):
    flatc = shutil.which("flatc")
    assert flatc, "the FlatBuffers compiler writes the models"
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("transf") / "resources",
                                               [transf_break.road_record(flatc)])


@pytest.fixture
def zhcn(engine, capture, transf_dir):
    assert engine.initialize(str(transf_dir)) is True
    assert engine.set_lang_type("zhcn") is True
    assert capture() == ("", "")
    return engine


BREAK_CASES = [
    (0, "你好世界。", "你好#1世界#4"),
    (0, "你好，展览馆。", "你好#3展览馆#4"),
    (0, WEATHER, "今天#1天气#3不错#3但是#1我们#1明天#1去上海#4"),
    (7, "你好世界。", "你好#2世界#4"),
    (7, "你好，展览馆。", "你好#3展览馆#4"),
    (7, WEATHER, "今天天气#1不错#3但是#1我们#2明天去上海#4"),
]


@pytest.mark.parametrize("index,text,breaks", BREAK_CASES)
def test_prosody_breaks_come_from_the_chosen_model(zhcn, capture, index, text, breaks):
    assert zhcn.set_breakmodel_index(index) is True
    assert zhcn.get_qmx_extra_info(text, "prosodybreak") == breaks
    assert zhcn.get_qmx_extra_info(text, "finalbreak") == breaks
    assert capture() == ("", "")


def symbol_breaks(symbols):
    return [int(level) for level in re.findall(r"\{#(\d)\$", symbols)]


@pytest.mark.parametrize("index,levels", [(0, [1, 3, 3, 1, 1, 1, 4]), (7, [1, 3, 1, 2, 4])])
def test_symbols_carry_the_predicted_breaks(zhcn, capture, index, levels):
    assert zhcn.set_breakmodel_index(index) is True
    assert symbol_breaks(zhcn.gen_tacotron_symbols(WEATHER)) == levels
    assert capture() == ("", "")


def test_break_model_index_switches_between_the_models(zhcn, capture):
    first = zhcn.get_qmx_extra_info(WEATHER, "prosodybreak")
    assert zhcn.set_breakmodel_index(7) is True
    seventh = zhcn.get_qmx_extra_info(WEATHER, "prosodybreak")
    assert seventh != first
    # An id that no model has is refused and the choice stays.
    assert zhcn.set_breakmodel_index(3) is False
    assert capture() == ("break model index not valid\n", "")
    assert zhcn.get_qmx_extra_info(WEATHER, "prosodybreak") == seventh
    assert zhcn.set_breakmodel_index(0) is True
    assert zhcn.get_qmx_extra_info(WEATHER, "prosodybreak") == first



def test_sentences_and_engines_leave_each_other_alone(zhcn, capture, transf_dir):
    """Each analyser keeps its model's clone from sentence to sentence: the levels of a sentence do
    not depend on the longer or shorter ones before it, nor on another engine's sentences and
    model in between."""
    import kelpie
    other = kelpie.TtsFrontendEngine()
    assert other.initialize(str(transf_dir)) is True
    assert other.set_lang_type("zhcn") is True
    assert other.set_breakmodel_index(7) is True
    expected = {(index, text): breaks for index, text, breaks in BREAK_CASES}
    texts = [WEATHER, "你好世界。", "你好，展览馆。", WEATHER, "你好世界。", WEATHER]
    for text in texts:
        assert zhcn.get_qmx_extra_info(text, "prosodybreak") == expected[(0, text)]
        assert other.get_qmx_extra_info(text, "prosodybreak") == expected[(7, text)]
    assert capture() == ("", "")
