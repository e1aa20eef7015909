"""set_lang_type: language selection, the tokenizer it loads and the settings around it."""
import os
import shutil

import pytest

import kelpie
import mandarin
import resource_dir
import saved_text
import tokenizer_files

# Every alias of the languages that are read as bytes, with its type id.
BYTE_ALIASES = [
    ("indonesian", 11), ("malay", 12), ("filipino", 13), ("vietnamese", 15), ("thai", 16),
    ("korean", 18), ("kr", 18), ("ru", 19), ("russian", 19), ("es", 20), ("eses", 20),
    ("spanish", 20), ("it", 21), ("italian", 21), ("itit", 21), ("french", 22), ("frfr", 22),
    ("dede", 23), ("german", 23), ("arabic", 25), ("arsa", 25), ("portuguese", 30), ("pt", 30),
    ("ptpt", 30),
]


@pytest.fixture
def resources(tmp_path):
    """A resource directory with every byte language and American English."""
    return resource_dir.write_resource_directory(tmp_path / "res")


@pytest.fixture
def ready(engine, capture, resources):
    assert engine.initialize(str(resources)) is True
    assert capture() == ("", "")
    return engine


@pytest.mark.parametrize("alias,type_id", BYTE_ALIASES)
def test_every_byte_language_is_selected_by_each_alias(ready, capture, alias, type_id):
    assert ready.set_lang_type(alias) is True
    assert capture() == ("", "")
    # Once installed, any alias of the type in any case is the same language.
    for same in (alias, alias.upper(), alias.capitalize()):
        assert ready.set_lang_type(same) is True
        assert capture() == ("same lang type, no need to reset\n", "")


def test_moving_between_languages_installs_each_anew(ready, capture):
    for alias in ["ru", "korean", "ru", "ARABIC", "en-us", "thai"]:
        assert ready.set_lang_type(alias) is True
        assert capture() == ("", "")


@pytest.mark.parametrize("text", ["xx", "", "zh cn", " ru", "ru ", "русский", "1"])
def test_unknown_aliases_are_refused_and_release_the_language(ready, capture, text):
    assert ready.set_lang_type("ru") is True
    assert ready.set_lang_type(text) is False
    assert capture() == (f"no support lang type {text}\n", "")
    # The earlier language is gone, and selecting it again builds it anew.
    assert ready.set_breakmodel_index(0) is False
    assert capture() == ("set lang first\n", "")
    assert ready.set_lang_type("ru") is True
    assert capture() == ("", "")


def test_none_is_reported_before_anything_changes(ready, capture):
    assert ready.set_lang_type("ru") is True
    assert ready.set_lang_type(None) is False
    assert ready.set_lang_type("russian") is True
    assert capture() == ("lang type empty or not init\nsame lang type, no need to reset\n", "")


@pytest.mark.parametrize("alias", ["japanese", "enusvg", "cantonese", "pinyin", "zh-cn"])
def test_a_language_without_a_record_fails_silently(engine, capture, tmp_path, alias):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19,))
    assert engine.initialize(str(tmp_path)) is True
    assert engine.set_lang_type("ru") is True
    capture()
    assert engine.set_lang_type(alias) is False
    assert capture() == ("", "")
    assert engine.set_breakmodel_index(0) is False
    assert capture() == ("set lang first\n", "")
    assert engine.set_lang_type("ru") is True
    assert capture() == ("", "")


def test_a_record_without_rules_gives_no_normaliser(engine, capture, tmp_path):
    resource_dir.write_resource_directory(tmp_path, records=[{"type_id": 19}])
    assert engine.initialize(str(tmp_path)) is True
    capture()
    assert engine.set_lang_type("ru") is False
    assert capture() == ("TN construct from rules failed\n", "")


def test_the_first_record_of_a_type_is_the_one_selected(engine, capture, tmp_path):
    # The second Russian record has no rules: were it chosen, the selection would fail.
    resource_dir.write_resource_directory(tmp_path, records=[
        resource_dir.language_record(19), {"type_id": 19}])
    assert engine.initialize(str(tmp_path)) is True
    assert engine.set_lang_type("ru") is True
    assert capture() == ("", "")


def test_english_is_selected_though_its_analysis_is_not_in_this_build(ready, capture):
    assert ready.set_lang_type("enus") is True
    assert ready.set_lang_type("EN_US") is True
    assert capture() == ("same lang type, no need to reset\n", "")


def refused_at_start(engine, capture, resources, refusal):
    """A tokenizer that no selection could load without a configuration name stops the start:
    initialize names its file and why, and leaves a created engine."""
    assert engine.initialize(str(resources)) is False
    assert capture() == ("prepare tts engine failed\n", f"failed to do test: {refusal}\n")
    assert engine.set_lang_type("ru") is False
    assert capture() == ("default task empty\n", "")


class TestTokenizer:
    def test_missing_configuration_stops_the_start(self, engine, capture, resources):
        shutil.rmtree(resources / "tokenizer")
        config = f"{resources}/tokenizer/tiktoken.toml"
        refused_at_start(engine, capture, resources, f"resource file {config} is missing")

    def test_a_configuration_damaged_after_the_start_fails_each_selection(self, engine, capture,
                                                                          resources):
        assert engine.initialize(str(resources)) is True
        config = resources / "tokenizer" / "tiktoken.toml"
        text = config.read_bytes()
        config.write_bytes(b"")  # the same file, cut in place
        assert engine.set_lang_type("ru") is False
        assert capture() == ("load tokenizer failed\n",
                             f"failed to do test: resource file {config} is empty\n")
        # No language is left installed: the next selection does the whole work again.
        assert engine.set_breakmodel_index(0) is False
        assert capture() == ("set lang first\n", "")
        assert engine.set_lang_type("russian") is False
        assert capture() == ("load tokenizer failed\n",
                             f"failed to do test: resource file {config} is empty\n")
        config.write_bytes(text)
        assert engine.set_lang_type("ru") is True
        assert capture() == ("", "")

    def test_ranks_file_follows_the_configuration_name(self, engine, capture, resources):
        assert engine.initialize(str(resources)) is True
        engine.set_tokenizer_config_name("voicegen")
        assert engine.set_lang_type("ru") is False
        # The name is also the encoding looked up in the configuration.
        config = f"{resources}/tokenizer/tiktoken.toml"
        assert capture() == ("load tokenizer failed\n",
                             f"failed to do test: resource file {config} has no encoding "
                             "\"voicegen\"\n")
        tokenizer_files.write_tokenizer_files(resources, ["multilingual", "voicegen"])
        os.remove(resources / "tokenizer" / "voicegen.tiktoken")
        assert engine.set_lang_type("korean") is False
        ranks = f"{resources}/tokenizer/voicegen.tiktoken"
        assert capture() == ("load tokenizer failed\n",
                             f"failed to do test: resource file {ranks} is missing\n")
        tokenizer_files.write_tokenizer_files(resources, ["multilingual", "voicegen"])
        assert engine.set_lang_type("thai") is True
        assert capture() == ("", "")

    def test_without_a_name_the_multilingual_files_are_read(self, engine, capture, resources):
        tokenizer_files.write_tokenizer_files(resources, ["voicegen"])
        os.remove(resources / "tokenizer" / "multilingual.tiktoken")
        config = f"{resources}/tokenizer/tiktoken.toml"
        refused_at_start(engine, capture, resources,
                         f"resource file {config} has no encoding \"multilingual\"")

    def test_paths_keep_the_directory_as_given(self, engine, capture, resources):
        shutil.rmtree(resources / "tokenizer")
        assert engine.initialize(str(resources) + "/") is False
        config = f"{resources}//tokenizer/tiktoken.toml"
        assert capture() == ("prepare tts engine failed\n",
                             f"failed to do test: resource file {config} is missing\n")

    # A name is read at the next selection of any language, the selected one too: a name that
    # names no tokenizer gets the same answer and line at every selection, whichever language was
    # selected before, and a mended name selects again.
    @pytest.mark.parametrize("before", [None, "ru", "thai", "ru-failed"])
    def test_a_name_answers_alike_whatever_was_selected_before(self, ready, capture, resources,
                                                              before):
        if before == "ru-failed":
            ready.set_tokenizer_config_name("nosuch")
            assert ready.set_lang_type("ru") is False
        elif before is not None:
            assert ready.set_lang_type(before) is True
        capture()
        ready.set_tokenizer_config_name("voicegen")
        config = f"{resources}/tokenizer/tiktoken.toml"
        refusal = ("load tokenizer failed\n",
                   f"failed to do test: resource file {config} has no encoding \"voicegen\"\n")
        for alias in ("ru", "russian", "thai", "ru"):
            assert ready.set_lang_type(alias) is False
            assert capture() == refusal
        ready.set_tokenizer_config_name("multilingual")
        assert ready.set_lang_type("ru") is True
        assert capture() == ("", "")
        assert ready.set_lang_type("ru") is True
        assert capture() == ("same lang type, no need to reset\n", "")

    # Editors add a blank line at the end, a byte-order mark, CR line ends, and joined files a
    # mark at the start of a later line: every language that loads the tokenizer still selects,
    # and reads as with the plain files.
    @pytest.mark.parametrize("name", ["multilingual.tiktoken", "tiktoken.toml"])
    @pytest.mark.parametrize("form", [form for _, form in saved_text.SAVED_FORMS],
                             ids=[name for name, _ in saved_text.SAVED_FORMS])
    def test_files_as_editors_save_them_read_as_the_plain_ones(self, engine, capture, tmp_path,
                                                               resources, name, form):
        plain = resource_dir.write_resource_directory(tmp_path / "plain")
        path = resources / "tokenizer" / name
        path.write_bytes(form(path.read_text(encoding="utf-8")))
        assert engine.initialize(str(resources)) is True
        for alias in ("enus", "es"):
            assert engine.set_lang_type(alias) is True
        capture()
        assert answers(engine, capture) == fresh_answers(plain, capture, "es")

    # A file in UTF-16 or with a NUL byte would read as other ranks or settings: it is refused by
    # name, with the reason.
    @pytest.mark.parametrize("name", ["multilingual.tiktoken", "tiktoken.toml"])
    @pytest.mark.parametrize("big_endian,byte_order_mark,line,reason", [
        *[(big, bom, 1, saved_text.utf16_reason(big, bom))
          for _, big, bom in saved_text.UTF16_FORMS],
        (None, None, 3, "a NUL byte, which no text holds"),
    ], ids=[name for name, _, _ in saved_text.UTF16_FORMS] + ["NUL"])
    def test_files_that_are_no_text_are_refused_by_name(self, engine, capture, resources, name,
                                                        big_endian, byte_order_mark, line,
                                                        reason):
        path = resources / "tokenizer" / name
        text = path.read_text(encoding="utf-8")
        if big_endian is None:
            lines = text.encode("utf-8").split(b"\n")
            lines[2] += b"\0"
            path.write_bytes(b"\n".join(lines))
        else:
            path.write_bytes(saved_text.utf16(text, big_endian, byte_order_mark))
        refused_at_start(engine, capture, resources,
                         f"resource file {path} has bad content at line {line}: {reason}")

    # An interrupted copy leaves a file of no byte or of blank lines, from which no ranks or
    # settings can be read: it is refused by name, and no call answers with token ids of 0.
    @pytest.mark.parametrize("name", ["multilingual.tiktoken", "tiktoken.toml"])
    @pytest.mark.parametrize("content,why", [
        (b"", "is empty"),
        (b"\n", "holds nothing but blank lines"),
        (b"\r\n\r\n", "holds nothing but blank lines"),
        (saved_text.BOM, "holds nothing but blank lines"),
        (saved_text.BOM + b"\r\n" + saved_text.BOM + saved_text.BOM + b" \t", "holds nothing but "
         "blank lines"),
    ], ids=["empty", "one blank line", "CRLF only", "only a byte-order mark", "marks and blanks"])
    def test_a_file_without_a_line_is_refused_by_name(self, engine, capture, resources, name,
                                                      content, why):
        path = resources / "tokenizer" / name
        path.write_bytes(content)
        refused_at_start(engine, capture, resources, f"resource file {path} {why}")

    # Two files joined where the first lacked its last line end leave a byte-order mark inside a
    # line: the file is refused with that line, not with what the mark would make of it.
    @pytest.mark.parametrize("name", ["multilingual.tiktoken", "tiktoken.toml"])
    def test_a_mark_inside_a_line_is_refused_by_name(self, engine, capture, resources, name):
        path = resources / "tokenizer" / name
        lines = path.read_bytes().split(b"\n")
        length = len(lines[2])
        lines[2] += saved_text.BOM + lines[0]
        path.write_bytes(b"\n".join(lines))
        refused_at_start(engine, capture, resources,
                         f"resource file {path} has bad content at line 3: a byte-order mark "
                         f"inside the line, after its first {length} bytes")

    @pytest.mark.parametrize("name", ["../multilingual", "sub/voicegen", "/etc/x"])
    def test_a_name_is_a_file_name_and_nothing_more(self, ready, capture, resources, name):
        # A copy of the ranks outside the tokenizer folder must not be reachable by the name.
        tokenizer_files.write_tokenizer_files(resources / "tokenizer" / "sub", ["voicegen"])
        ready.set_tokenizer_config_name(name)
        assert ready.set_lang_type("ru") is False
        assert capture() == ("load tokenizer failed\n",
                             f"tokenizer config name is not a file name: {name}\n")


class TestSettings:
    def test_options_before_and_after_selection_print_nothing(self, ready, capture):
        for flag in (True, False, True):
            ready.enable_erhua(flag)
            ready.enable_pinyin_mix(flag)
        assert ready.set_lang_type("ru") is True
        ready.enable_erhua(False)
        ready.enable_pinyin_mix(False)
        assert capture() == ("", "")

    def test_break_model_ids_are_checked_against_the_record(self, engine, capture, tmp_path):
        resource_dir.write_resource_directory(tmp_path, type_ids=(19,), break_model_ids=(3, -2))
        assert engine.initialize(str(tmp_path)) is True
        capture()  # the models themselves do not load in this build
        assert engine.set_breakmodel_index(3) is False
        assert capture() == ("set lang first\n", "")
        assert engine.set_lang_type("ru") is True
        for model_id, result in [(3, True), (-2, True), (0, False), (4, False), (3, True)]:
            assert engine.set_breakmodel_index(model_id) is result
            assert capture() == ("" if result else "break model index not valid\n", "")



# Calls whose answers tell whether a language is installed.
LANGUAGE_CALLS = [("gen_tacotron_symbols", ("Да 5.",)), ("get_qmx_extra_info", ("Да 5.", "tn")),
                  ("fast_word_seg", ("Да.",)), ("do_voicegen_qmx", ("Да 5.",)),
                  ("set_breakmodel_index", (0,))]


def answers(engine, capture):
    return [(name, getattr(engine, name)(*args), capture()) for name, args in LANGUAGE_CALLS]


def fresh_answers(directory, capture, alias=None):
    """The answers of a new engine on `directory`, with `alias` selected when given."""
    engine = kelpie.TtsFrontendEngine()
    assert engine.initialize(str(directory)) is True
    if alias is not None:
        assert engine.set_lang_type(alias) is True
    capture()
    return answers(engine, capture)


def without_thai_rules(directory):
    return resource_dir.write_resource_directory(directory, records=[
        resource_dir.language_record(19), {"type_id": 16}])


def without_english_rules(directory):
    # The pinyin type's English normaliser comes from the English record, which has no rules.
    pinyin = mandarin.record(5, full_syllable=False)
    pinyin["TnRules"] = {"rules_file": str(resource_dir.RULES_FILE)}
    return resource_dir.write_resource_directory(directory, records=[
        resource_dir.language_record(19), pinyin, {"type_id": 1}], segmenters="dict")


# A selection that fails leaves the engine as initialize made it, so that the next one does the
# whole work: half a language would pass for the same type and keep its missing part.
@pytest.mark.parametrize("write,alias,damage,stdout,repair,retry", [
    (resource_dir.write_resource_directory, "thai",
     lambda e: e.set_tokenizer_config_name("missing"), "load tokenizer failed\n",
     lambda e: e.set_tokenizer_config_name("multilingual"), "thai"),
    (without_thai_rules, "thai", None, "TN construct from rules failed\n", None, "ru"),
    (without_english_rules, "pinyin", None, "auxiliary TN construct from rules failed\n", None,
     "ru"),
    (resource_dir.write_resource_directory, "xx", None, "no support lang type xx\n", None, "ru"),
], ids=["tokenizer", "normaliser", "auxiliary_normaliser", "unknown_type"])
def test_a_failed_selection_leaves_no_language(engine, capture, tmp_path, write, alias, damage,
                                               stdout, repair, retry):
    directory = write(tmp_path / "res")
    assert engine.initialize(str(directory)) is True
    assert engine.set_lang_type("ru") is True
    if damage:
        damage(engine)
    capture()
    assert engine.set_lang_type(alias) is False
    assert capture()[0] == stdout
    assert answers(engine, capture) == fresh_answers(directory, capture)
    if repair:
        repair(engine)
    assert engine.set_lang_type(retry) is True
    assert capture() == ("", "")  # built anew, not "same lang type"
    assert answers(engine, capture) == fresh_answers(directory, capture, retry)
