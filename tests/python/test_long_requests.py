"""A long request beside its sentences read one at a time, on the demo's resources. A call lets
go of each sentence's analysis as soon as that sentence's part of the result is written, and
feeds the break network a chunk of frames at a time; the result must stay what the sentences
give on their own, each line numbered in its place."""
import json
import pathlib
import sys
import tempfile

import pytest

import mandarin
import resource_dir

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "tools"))
import make_demo_resources  # noqa: E402

# Sentences that each road cuts where they end, and reads the same alone as among the others.
ROADS = [
    ("es", ["Hola, amigo. ", "El tren de las 14:05 llegó tarde. ", "¿Cuánto cuesta? ",
            "Cuesta 25 euros. "]),
    ("zhcn", ["你好，展览馆。", "我爱中国。", "银行在北京，很好。", "今天天气不错但是我们明天去上海。"]),
    ("cantonese", ["你好，世界。", "我係香港人。", "香港人，你好。"]),
    ("sichuan", ["你好，世界。", "我很巴适。", "世界很安逸。"]),
    ("shanghai", ["侬好，上海。", "阿拉是上海人。"]),
    ("japanese", ["今日は、良い天気です。", "私は学生です。", "駅まで歩いて三分です。"]),
    ("enus", ["The train arrived late. ", "How much does it cost? ", "She came first. "]),
    ("engb", ["The train arrived late. ", "She came first. "]),
]
REPEATS = 40

# get_qmx_extra_info stages whose answer is one line per sentence.
STAGES = [("es", "byte"), ("zhcn", "finalpron"), ("zhcn", "symbolseq"), ("cantonese", "pp"),
          ("japanese", "finalpron"), ("enus", "finalbreak")]


@pytest.fixture(scope="module")
def resources(tmp_path_factory):
    return make_demo_resources.write_resources(tmp_path_factory.mktemp("res"), [])


@pytest.fixture
def ready(engine, capture, resources):
    assert engine.initialize(str(resources)) is True
    capture()
    return engine


def sentences_of(alias):
    return dict(ROADS)[alias]


@pytest.mark.parametrize("alias", [alias for alias, _ in ROADS])
def test_symbols_of_a_long_text_are_those_of_its_sentences(ready, capture, alias):
    assert ready.set_lang_type(alias) is True
    bodies = []
    for sentence in sentences_of(alias):
        alone = ready.gen_tacotron_symbols(sentence)
        assert alone.startswith("0\t") and "\n" not in alone, (sentence, alone)
        bodies.append(alone[2:])
    capture()
    text = "".join(sentences_of(alias)) * REPEATS
    expected = "\n".join(f"{number}\t{body}"
                         for number, body in enumerate(bodies * REPEATS))
    assert ready.gen_tacotron_symbols(text) == expected
    assert capture()[0] == ""


@pytest.mark.parametrize("alias,stage", STAGES)
def test_stage_answer_of_a_long_text_is_that_of_its_sentences(ready, capture, alias, stage):
    assert ready.set_lang_type(alias) is True
    answers = [ready.get_qmx_extra_info(sentence, stage) for sentence in sentences_of(alias)]
    assert all(answer and "\n" not in answer for answer in answers), answers
    text = "".join(sentences_of(alias)) * REPEATS
    assert ready.get_qmx_extra_info(text, stage) == "\n".join(answers * REPEATS)


def test_fast_word_seg_of_a_long_text_is_that_of_its_pieces(ready, capture):
    # The demo's network breaks after 界 and reads every word's level from its own characters:
    # 6000 frames, more than the network is fed at a time and not a whole number of pieces per
    # chunk, read as one piece would be (the last word of all ends a phrase).
    assert ready.set_lang_type("zhcn") is True
    words = [(0, "你好", "l"), (3, "世界", "n"), (0, "很", "d"), (0, "好", "a")]
    assert ready.fast_word_seg("你好世界很好") == answer(words[:-1] + [(3, "好", "a")])
    assert ready.fast_word_seg("你好世界很好" * 1000) == answer(words * 999 + words[:-1] +
                                                              [(3, "好", "a")])
    capture()


def answer(words):
    items = ",".join(f'{{"break_level":{level},"name":"{name}","pos":"{pos}"}}'
                     for level, name, pos in words)
    return '{"words":[' + items + ']}\n'


def words_of(answer_text):
    return json.loads(answer_text)["words"]


def test_fast_word_seg_reads_a_long_text_as_its_short_pieces(ready, capture):
    # A text of over 40,000 characters is segmented and read a piece at a time; each copy of the
    # sentence must read as it does among its neighbours in a short text, the last as the last.
    assert ready.set_lang_type("zhcn") is True
    sentence = "你好 世界，abc很好\n银行在北京12个。"
    alone = words_of(ready.fast_word_seg(sentence))
    among = words_of(ready.fast_word_seg(sentence * 2))[:len(alone)]
    assert among != alone  # the last word of all ends a phrase
    copies = 40000 // len(sentence) + 1
    expected = among * (copies - 1) + alone
    assert words_of(ready.fast_word_seg(sentence * copies)) == expected
    capture()


def named_beyond_the_bmp(err):
    """How often each line of `err` names U+20000, as the line for what no word can hold."""
    lines = err.splitlines()
    assert all(line.startswith('no word can hold a character beyond U+FFFF: "\U00020000" ')
               and line.endswith('" left out of the sentence') for line in lines), err[:200]
    return [line.count("\U00020000") for line in lines]


def test_characters_beyond_the_bmp_in_a_long_text_are_named_once(ready, capture):
    assert ready.set_lang_type("zhcn") is True
    capture()
    # Pieces end where the segmenter's chunks do, and a chunk that no delimiter ends is cut after
    # so many units: pieces counted in other units than the segmenter's would cut the character
    # in two, and its halves would be bytes that are not UTF-8.
    text = "你" + "好\U00020000" * 7000
    assert [word["name"] for word in words_of(ready.fast_word_seg(text))] == ["你好"] + ["好"] * 6999
    counts = named_beyond_the_bmp(capture()[1])
    assert len(counts) > 1 and sum(counts) == 7000  # a line for each piece
    # The sentence splitter segments the text to find its cuts, but names nothing: only the
    # analyser that leaves the characters out of a sentence does.
    symbols = ready.gen_tacotron_symbols("你好\U00020000世界" * 30)
    counts = named_beyond_the_bmp(capture()[1])
    assert len(counts) == symbols.count("\n") + 1 > 1 and sum(counts) == 30


@pytest.fixture(scope="module")
def magnitude_resources(tmp_path_factory):
    """The demo's Mandarin, its embedding giving 银 a value of 5000 that the break network does not
    weigh: a text holding 银 codes its input on a scale on which the other characters' values
    are 0, and every word then ties between break and no break."""
    record = mandarin.road_record()
    embedding = record["Embedding"]
    large = [-1.0, -1.0, 5000.0] + [0.0] * (embedding["dim"] - 3)
    record["Embedding"] = dict(embedding, vocab=embedding["vocab"] + ["银"],
                               values=embedding["values"] + large)
    with tempfile.TemporaryDirectory() as source:
        mandarin.write_ws_source(source, road=True)
        return resource_dir.write_resource_directory(tmp_path_factory.mktemp("res"),
                                                     records=[record], segmenters=source)


# 银 only at the end: the network is fed 9,601 frames a chunk at a time, or the text is read in
# pieces; every chunk and piece must be coded with the magnitude of the whole text.
@pytest.mark.parametrize("copies", [1600, 3000], ids=["chunks", "pieces"])
def test_fast_word_seg_reads_every_part_with_the_magnitude_of_the_whole(
        engine, capture, magnitude_resources, copies):
    assert engine.initialize(str(magnitude_resources)) is True
    assert engine.set_lang_type("zhcn") is True
    unit = "你好世界很好"
    whole = words_of(engine.fast_word_seg(unit + "银"))
    assert whole[:-1] != words_of(engine.fast_word_seg(unit * 2))[:len(whole) - 1]
    assert words_of(engine.fast_word_seg(unit * copies + "银")) == whole[:-1] * copies + whole[-1:]
    capture()
