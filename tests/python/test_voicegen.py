"""do_voicegen_qmx from end to end: an engine initialised on a resource directory with the
fixture tokenizer files, American English selected with the English rules of the voice-generation
tests as its normaliser.

Token ids are those of tokenizer_files.py: a byte's own value for bytes, 256 and up for the merges
("he" 257, " the" 260, "an" 263, "er" 262, "en" 267, "你好" 271, ...).
"""
import json
import pathlib

import pytest

import resource_dir
import tokenizer_files

ENGLISH_RULES = pathlib.Path(__file__).resolve().parents[1] / "voicegen" / "english.tnrules"


@pytest.fixture(scope="module")
def resources(tmp_path_factory):
    record = {"type_id": 1, "TnRules": {"rules_file": str(ENGLISH_RULES)}}
    return resource_dir.write_resource_directory(tmp_path_factory.mktemp("res"), records=[record])


@pytest.fixture
def ready(engine, capture, resources):
    assert engine.initialize(str(resources)) is True
    assert engine.set_lang_type("enus") is True
    assert capture() == ("", "")
    return engine


def document(*sentences):
    """The exact JSON of (lang_type, text, token ids) sentences."""
    items = [f'{{"lang_type":"{lang}","text":"{text}","tokens":"{", ".join(map(str, ids))}"}}'
             for lang, text, ids in sentences]
    return '{"sentences":[' + ",".join(items) + "]}\n"


def utf8_bytes(text):
    return list(text.encode("utf-8"))


JSON_CASES = [
    # Han text: the full-width clean-up and "。" at the end; "你好" is one token, the rest bytes.
    ("chinese", "你好，世界",
     document(("zh", "你好，世界。", [271] + utf8_bytes("，世界。")))),
    # Latin without Han: the English rules, the half-width clean-up, "." at the end.
    ("english", "The cat & 50% of them",
     document(("en", "The cat and 50 percent of them.",
               [84, 257, 32, 99, 97, 116, 32, 263, 100, 32, 53, 48, 32, 112, 262, 99, 267, 116,
                32, 111, 102, 260, 109, 46]))),
    # Han with Latin: traditional forms simplified, a space between Han and Latin dropped, a run
    # of capitals spelt.
    ("mixed", "我們有3個apple 和 NASA",
     document(("zh", "我们有3个apple和N A S A。",
               utf8_bytes("我们有") + [51] + utf8_bytes("个") + [97, 112, 112, 108, 101]
               + utf8_bytes("和") + [78, 32, 65, 32, 83, 32, 65] + utf8_bytes("。")))),
    # Kana alone: the full-width clean-up, but "." and the tag "en".
    ("kana", "こんにちは",
     document(("en", "こんにちは.", utf8_bytes("こんにちは.")))),
    ("empty", "", '{"sentences":null}\n'),
    ("only_marks", "，。！", '{"sentences":null}\n'),
    # A letter that the character filter removes is named; the text is read as before.
    ("accented_letter", "café",
     document(("en", "caf.", [99, 97, 102, 46])),
     'no reading for "é": left out of the sentence\n'),
    # Runs of letters and marks as they stood, one line per call; emoji and symbols go silently.
    ("runs_of_a_call", "Ça va, naïve Zoë? 😀 Ελλάδα €",
     document(("en", "a va, nave Zo?", utf8_bytes("a va, nave Zo?"))),
     'no reading for "Ç" "ï" "ë" "Ελλάδα": left out of the sentence\n'),
]


@pytest.mark.parametrize("name,text,expected,err",
                         [case + ("",) * (4 - len(case)) for case in JSON_CASES],
                         ids=[c[0] for c in JSON_CASES])
def test_exact_json(ready, capture, name, text, expected, err):
    assert ready.do_voicegen_qmx(text) == expected
    assert capture() == ("", err)


def decode(ids):
    table = {rank: token for token, rank in tokenizer_files.ranks()}
    table.update({rank: token.encode("utf-8")
                  for token, rank in tokenizer_files.special_tokens().items()})
    return b"".join(table[i] for i in ids).decode("utf-8")


def test_long_text_gives_tagged_sentences_whose_tokens_spell_them(ready, capture):
    # 73 units of Han text, two English sentences of 42 tokens each in quotes (in a Han text their
    # full stops become "。" and the spaces after them go), and 24 units of Han text.
    chinese = "今天天气很好" * 12 + "。"
    english = "Then the rain came in the evening and everyone ran home. "
    last = "他说完就走了，大家都很想念他，希望他早日回来。"
    text = chinese + "“" + english * 2 + "”" + last
    sentences = json.loads(ready.do_voicegen_qmx(text))["sentences"]
    assert capture() == ("", "")
    english_zh = english.replace(". ", "。")
    # The closing quote moves to the sentence it closes, which then still gets its mark.
    assert [(s["lang_type"], s["text"]) for s in sentences] == [
        ("zh", chinese),
        ("en", "“" + english_zh * 2 + "”。"),
        ("zh", last),
    ]
    for sentence in sentences:
        ids = [int(i) for i in sentence["tokens"].split(", ")]
        assert decode(ids) == sentence["text"]


def test_messages_before_a_language_is_selected(engine, capture, resources):
    assert engine.do_voicegen_qmx("你好") == ""
    assert capture() == ("default task is null\n", "")
    assert engine.initialize(str(resources)) is True
    assert engine.do_voicegen_qmx(None) == ""
    assert capture() == ("input invalid\n", "")
    assert engine.do_voicegen_qmx("你好") == ""
    assert capture() == ("tn or analyzer empty\n", "")
    # Whatever its bytes, a text waits for a language.
    assert engine.do_voicegen_qmx(b"a\xffb") == ""
    assert capture() == ("tn or analyzer empty\n", "")
    # A selection that fails releases the language: the pass reports it again.
    assert engine.set_lang_type("enus") is True
    assert engine.set_lang_type("xx") is False
    capture()
    assert engine.do_voicegen_qmx("你好") == ""
    assert capture() == ("tn or analyzer empty\n", "")


def test_without_tokenizer_files_the_engine_does_not_start(engine, capture, tmp_path):
    record = {"type_id": 1, "TnRules": {"rules_file": str(ENGLISH_RULES)}}
    directory = resource_dir.write_resource_directory(tmp_path / "res", records=[record],
                                                      encodings=())
    assert engine.initialize(str(directory)) is False
    out, _ = capture()
    assert out == "prepare tts engine failed\n"
    # Sentences without their tokens would pass for an answer.
    assert engine.do_voicegen_qmx("Hi there") == ""
    assert capture() == ("default task is null\n", "")
