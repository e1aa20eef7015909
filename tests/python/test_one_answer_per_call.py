"""An answer depends only on its call's text and the selected language: nothing of an earlier call,
an earlier selection or a setting made for another language carries over. Each table gives a call
after others that once left something behind, and what a new engine answers; the battery at the
end runs texts on every alias after a long sequence of other calls and selections and compares
every answer and every line with a new engine's."""

import pathlib
import random

import pytest

import kelpie
from conftest import BUILD_DIR, SANITIZED

# (stage, a text read before, a document of breaks only, which reads nothing). Each stage of the
# English listings once kept the words of the sentence before.
ENGLISH_STAGES = [
    ("finalbreak", "Good morning, Bob.", '<speak><break strength="x-strong"/></speak>'),
    ("finalpron", "The cat sat.", '<speak><break time="2s"/> <break time="1s"/></speak>'),
    ("pronplus", "One, two.", '<speak><break strength="medium"/></speak>'),
    ("wordlist", "It rains.", '<speak><break time="1s"/><break/></speak>'),
]


def fresh(demo_dir, alias):
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(demo_dir)) is True
    assert engine.set_lang_type(alias) is True
    return engine


@pytest.mark.parametrize("stage, before, wordless", ENGLISH_STAGES)
def test_a_sentence_without_words_lists_no_words_of_the_sentence_before(selected, capture, stage,
                                                                         before, wordless):
    engine = selected("enus")
    assert engine.get_qmx_extra_info(before, stage) != ""
    assert engine.get_qmx_extra_info(wordless, stage) == ""
    assert capture() == ("", "")


# (alias, text): texts of the letters road with the signs and numbers that the normaliser of the
# language reads, which the English normaliser of the Mandarin types read otherwise.
VOICEGEN_TEXTS = [
    ("french", "Il reste 3,5 % de 20 € et 7 chats."),
    ("dede", "Es kostet 12,40 € bei 19 % Steuer."),
    ("portuguese", "Custa 8 € e 2 %."),
    ("indonesian", "Ada 21 kucing dan 4 anjing."),
    ("vietnamese", "Tôi có 2 con mèo."),
    ("es", "Pago 3 € por 4 manzanas."),
]


# A selection installs its own normalisers or none: after a Mandarin type, which keeps an English
# normaliser for its Latin words, do_voicegen_qmx of another language reads as on a new engine.
@pytest.mark.parametrize("alias, text", VOICEGEN_TEXTS)
def test_voicegen_reads_alike_after_a_mandarin_selection(demo_dir, selected, capture, alias, text):
    expected = fresh(demo_dir, alias).do_voicegen_qmx(text)
    capture()
    engine = selected("zhcn")
    engine.do_voicegen_qmx("我有3个apple。")
    for between in ("zhcn", "ru", "zhcn", "korean"):
        assert engine.set_lang_type(between) is True
        assert engine.set_lang_type(alias) is True
        capture()
        assert engine.do_voicegen_qmx(text) == expected


# Every alias and the calls of the battery.
def all_aliases():
    import alias_table
    return [names[0] for _, names in sorted(alias_table.alias_map().items())]


@pytest.fixture(scope="session")
def every_record_dir(tmp_path_factory):
    """The demo's resources with a record of every type that has an alias (alias_table.py)."""
    import alias_table
    import make_demo_resources
    in_demo = {record["type_id"] for record in make_demo_resources.records()}
    missing = [type_id for type_id in alias_table.alias_map() if type_id not in in_demo]
    directory = tmp_path_factory.mktemp("every_record") / "resources"
    make_demo_resources.write_resources(directory, alias_table.extra_records(missing),
                                        tools_dir=pathlib.Path(BUILD_DIR) / "tools")
    return directory


BATTERY_TEXTS = [
    "Good morning, Ana. It is 9:30 and 21 °C.",
    "Son 25,50 € y 5 %.",
    "我喜欢Apple，也喜欢3个橙子。",
    "侬好，我係香港人。",
    "私は学生です。",
    "안녕하세요 세계.",
    "<speak>Hola <break time=\"300ms\"/> mundo &amp; amigos.</speak>",
    '<speak><break time="500ms"/></speak>',
    '<speak><break time="500ms"/><break time="1s"/></speak>',
    "?!.",
    "",
]
BATTERY_STAGES = ["tn", "sentbreak", "finalbreak", "finalpron", "pronplus", "wordlist", "byte",
                  "symbolseq", "ws", "prosodybreak"]
BATTERY_CALLS = ([("get_qmx_extra_info", text, stage) for text in BATTERY_TEXTS
                  for stage in BATTERY_STAGES]
                 + [(call, text) for text in BATTERY_TEXTS
                    for call in ("gen_tacotron_symbols", "do_voicegen_qmx", "fast_word_seg")])


def call(engine, what):
    return getattr(engine, what[0])(*what[1:])


def answer(engine, capfd, what):
    """The call's answer and the lines it wrote (a British word whose syllables the analyser counts
    otherwise is said once for each analyser, whichever call meets it first: left out)."""
    result = call(engine, what)
    out, err = capfd.readouterr()
    err = "".join(line for line in err.splitlines(keepends=True)
                  if "Constructed syllable count" not in line)
    return result, out, err


def disorder(engine, generator, aliases, steps):
    """A sequence of `steps` calls and selections of every kind, from `generator`."""
    for _ in range(steps):
        choice = generator.random()
        if choice < 0.3:
            engine.set_lang_type(generator.choice(aliases))
        elif choice < 0.35:
            engine.set_tokenizer_config_name(generator.choice(["nosuch", "multilingual", "../x"]))
        elif choice < 0.4:
            engine.enable_erhua(generator.random() < 0.5)
        elif choice < 0.45:
            engine.enable_pinyin_mix(generator.random() < 0.5)
        elif choice < 0.5:
            engine.set_breakmodel_index(generator.choice([-2, 0, 1, 3]))
        else:
            call(engine, generator.choice(BATTERY_CALLS))


def test_every_alias_answers_as_a_new_engine_after_any_calls_before(every_record_dir, capfd):
    aliases = all_aliases()
    generator = random.Random(104)
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(every_record_dir)) is True
    disorder(engine, generator, aliases, 300)
    engine.set_tokenizer_config_name("multilingual")
    engine.enable_erhua(False)
    engine.enable_pinyin_mix(False)
    capfd.readouterr()
    differences = []
    for alias in aliases:
        new = kelpie.TtsFrontendEngine()
        assert new.initialize(str(every_record_dir)) is True
        assert new.set_lang_type(alias) is True
        capfd.readouterr()
        expected = [answer(new, capfd, what) for what in BATTERY_CALLS]
        # Other selections and settings between (a selection costs far more than a call: a
        # hundred steps hold some thirty, each alias's turn a new random draw of them; the
        # sanitizer build, which looks for faults and not for what is kept, takes fewer), then the
        # battery in another order, with other calls of the same language between its calls.
        disorder(engine, generator, aliases, 20 if SANITIZED else 100)
        engine.set_tokenizer_config_name("multilingual")
        engine.enable_erhua(False)
        engine.enable_pinyin_mix(False)
        assert engine.set_lang_type(alias) is True
        order = list(range(len(BATTERY_CALLS)))
        generator.shuffle(order)
        for index in order:
            call(engine, generator.choice(BATTERY_CALLS))
            capfd.readouterr()
            got = answer(engine, capfd, BATTERY_CALLS[index])
            if got != expected[index]:
                differences.append((alias, BATTERY_CALLS[index], expected[index], got))
    assert differences == []
