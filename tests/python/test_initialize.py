"""initialize: the language data, the per-language resources it starts and the voice map."""
import json
import os

import pytest

import japanese
import kelpie
import langdata
import resource_dir
import tokenizer_files

SEGMENTER_TYPES = [2, 4, 5, 6, 7, 9, 10, 14, 24, 26, 28, 31]


def test_language_data_without_the_asked_language_gives_a_usable_engine(engine, capture,
                                                                          tmp_path):
    langdata.write_language_data(tmp_path, {"records": [{"type_id": 18}]})
    tokenizer_files.write_tokenizer_files(tmp_path)
    assert engine.initialize(str(tmp_path)) is True
    assert capture() == (
        f"open voice lang map failed: resource file {tmp_path}/voice_lang_map.json is missing\n",
        "")
    # The task exists, but Russian has no record.
    assert engine.set_lang_type("ru") is False
    assert capture() == ("", "")
    assert engine.set_breakmodel_index(0) is False
    assert capture() == ("set lang first\n", "")


def _zeros(size):
    def write(path):
        with open(path, "wb") as file:
            file.truncate(size)  # sparse: no block is written
    return write


def _records(*type_ids):
    def write(path):
        langdata.write_language_data(path.parent, {"records": [{"type_id": t} for t in type_ids]})
    return write


def _without_stamp(description):
    """As the builders wrote it before they stamped it: the records alone, damaged as given."""
    return {**description, "stamp": False}


# Files that read without a fault but hold no record of a language type 0 to 31 (zeros read as a
# record count of 0): refused as bad content, however large, without reading them whole.
@pytest.mark.parametrize("write", [
    _zeros(16), _zeros(4096), _zeros(1 << 30), _records(), _records(32, -1),
], ids=["16 B of zeros", "4 KB of zeros", "1 GiB of zeros", "no record", "unknown types"])
def test_language_data_without_a_known_record_fails(engine, capture, tmp_path, write):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19,))
    path = tmp_path / langdata.FILE_NAME
    write(path)
    assert engine.initialize(str(tmp_path)) is False
    assert capture() == ("prepare tts engine failed\n", f"resource file {path} has no record of a "
                         "known language type (0 to 31)\n")
    assert engine.set_lang_type("ru") is False
    assert capture() == ("default task empty\n", "")


@pytest.mark.parametrize("make,why", [
    (lambda directory: None, "is missing"),  # no directory at all
    (lambda directory: directory.mkdir(), "is missing"),
    # Cut to nothing, as every other file read for its content is named.
    (lambda directory: (directory.mkdir(), (directory / langdata.FILE_NAME).write_bytes(b"")),
     "is empty"),
    (lambda directory: (directory.parent.mkdir(exist_ok=True),
                        directory.write_text("a file, not a directory")), "is missing"),
    (lambda directory: (directory / langdata.FILE_NAME).mkdir(parents=True),
     "is not a regular file"),
    (lambda directory: (directory.mkdir(), (directory / langdata.FILE_NAME).symlink_to("gone")),
     "is a dangling link"),
    (lambda directory: (directory.mkdir(),
                        (directory / langdata.FILE_NAME).symlink_to(langdata.FILE_NAME)),
     "is a link loop"),
])
def test_missing_language_data_fails_and_leaves_a_created_engine(engine, capture, tmp_path, make,
                                                                 why):
    directory = tmp_path / "missing"
    make(directory)
    assert engine.initialize(str(directory)) is False
    assert capture() == ("prepare tts engine failed\n",
                         f"resource file {directory}/{langdata.FILE_NAME} {why}\n")
    assert engine.gen_tacotron_symbols("text") == ""
    assert capture() == ("not init\n", "")
    assert engine.set_lang_type("ru") is False
    assert capture() == ("default task empty\n", "")


def _odd_phone_name(data):
    """The first phone's name, whose length prefix stands at byte 16, given an odd length."""
    return data[:16] + b"\x03" + data[17:]


ONE_PHONE = {"records": [{"type_id": 19, "phones": [{"id": 0, "name": "a"}]}]}


def _flag_of_item(number, value):
    """Sets the flag of item `number` of a record without a phone table to `value`."""
    def damage(data):
        at = 4 + 4 + 4 + 4 * (number - 1)  # record count, type id, phone count, earlier flags
        return data[:at] + value.to_bytes(4, "little", signed=True) + data[at + 4:]
    return damage


# The description, a change to its bytes, the byte where reading stops (None: the file's end)
# and why, as the line after "has bad content at byte N: " says it.
@pytest.mark.parametrize("description,damage,stopped_at,why", [
    ({"records": [{}], "record_count": 5}, None, 4,
     "its record count of 5 needs at least 540 bytes after it, and 108 follow: the count is "
     "damaged or the file cut short"),
    ({"records": [{}], "record_count": -2}, None, 4, "its record count of -2 is below 0"),
    ({"records": [], "record_count": None, "tail": b"\x01\x00"}, None, None,
     "the file ends inside its record count"),
    ({"records": [{"type_id": 19}]}, lambda data: data[:-3], 4,
     "its record count of 1 needs at least 108 bytes after it, and 105 follow: the count is "
     "damaged or the file cut short"),
    ({"records": [{"type_id": 19, "StringListA": ["x" * 100]}, {"type_id": 18}]},
     lambda data: data[:-3], None,
     "the file ends inside record 2 of 2 (language type 18), item 25 (FloatVectorB)"),
    ({"records": [{"type_id": 19, "StringListA": ["x" * 100]}, {"type_id": 18}]},
     lambda data: data[:-106], None, "the file ends inside record 2 of 2, its language type"),
    (ONE_PHONE, _odd_phone_name, 17,  # a bad string in the middle of the file
     "record 1 of 1 (language type 19), its phone table, does not read there: a count or length "
     "reaches past the file's end, or a value is out of its range"),
    ({"records": [{"type_id": 19}]}, _flag_of_item(19, 7), 88,
     "record 1 of 1 (language type 19), item 19 (Polyphone), holds a polyphone kind of 7, not "
     "1 to 4"),
    ({"records": [{"type_id": 5, "sections": {"ToneData": ["1"]}}]},
     lambda data: data[:-1], None,
     'the file ends inside record 1 of 1 (language type 5), section "ToneData"'),
])
def test_broken_language_data_fails_and_a_later_call_may_succeed(engine, capture, tmp_path,
                                                                   description, damage, stopped_at,
                                                                   why):
    bad, good = tmp_path / "bad", tmp_path / "good"
    langdata.write_language_data(bad, _without_stamp(description))
    path = bad / langdata.FILE_NAME
    if damage is not None:
        path.write_bytes(damage(path.read_bytes()))
    if stopped_at is None:
        stopped_at = path.stat().st_size
    resource_dir.write_resource_directory(good, type_ids=(19,))
    assert engine.initialize(str(bad)) is False
    assert capture() == ("prepare tts engine failed\n",
                         f"resource file {path} has bad content at byte {stopped_at}: {why}\n")
    assert engine.initialize(str(good)) is True
    assert capture() == ("", "")
    assert engine.set_lang_type("ru") is True


def test_initialize_succeeds_once(engine, capture, tmp_path):
    first, second = tmp_path / "first", tmp_path / "second"
    resource_dir.write_resource_directory(first, type_ids=(19,))
    resource_dir.write_resource_directory(second, type_ids=(18,))
    assert engine.initialize(str(first)) is True
    assert engine.initialize(str(second)) is False
    assert engine.initialize(str(first)) is False
    assert capture() == ("", "")
    # The first directory's data stays.
    assert engine.set_lang_type("korean") is False
    assert engine.set_lang_type("ru") is True


NOT_JSON = "has bad content at byte 0: Syntax error: value, object or array expected."
NO_ARRAY = 'has no array "voice_lang" in its object'
NO_OBJECT = "does not hold a JSON object"
TOO_DEEP = "has bad content: Exceeded stackLimit in readValue()."


# MAP stands for the voice map's path in what standard output says.
@pytest.mark.parametrize("text,stdout", [
    (None, "open voice lang map failed: resource file MAP is missing\n"),
    ("", "parse voice lang map failed: resource file MAP is empty\n"),
    ("\r\n \n", "parse voice lang map failed: resource file MAP holds nothing but blank lines\n"),
    ("\ufeff", "parse voice lang map failed: resource file MAP holds nothing but blank lines\n"),
    ("plain text", f"parse voice lang map failed: resource file MAP {NOT_JSON}\n"),
    ("{}", f"voice lang array invalid: resource file MAP {NO_ARRAY}\n"),
    ("[]", f"voice lang array invalid: resource file MAP {NO_OBJECT}\n"),
    ("5", f"voice lang array invalid: resource file MAP {NO_OBJECT}\n"),
    ('{"voice_lang": {"voice": "a", "lang": 5}}',
     f"voice lang array invalid: resource file MAP {NO_ARRAY}\n"),
    ('{"voice_lang": null}', f"voice lang array invalid: resource file MAP {NO_ARRAY}\n"),
    ('{"voice_lang": []}', ""),
    ("[" * 100000, f"parse voice lang map failed: resource file MAP {TOO_DEEP}\n"),
    ('{"voice_lang": [' + "[" * 100000 + "]" * 100000 + "]}",
     f"parse voice lang map failed: resource file MAP {TOO_DEEP}\n"),
    ('// comments are allowed\n{"voice_lang": [] /* here too */}', ""),
    # Byte-order marks are skipped at the start of any line, as editors and joined files leave
    # them; one inside a line refuses the map, named with its line.
    ('\ufeff{"voice_lang": []}', ""),
    ('\ufeff\r\n{"voice_lang": []}\r\n', ""),
    ('\ufeff\ufeff{"voice_lang": []}', ""),
    ('{"voice_lang": [\n\ufeff{"voice": "a", "lang": 5}]}\n\ufeff', ""),
    ('{"voice_lang": [1,\ufeff]}',
     "parse voice lang map failed: resource file MAP has bad content at line 1: a byte-order "
     "mark inside the line, after its first 18 bytes\n"),
    ('\ufeff{"voice_lang": [\r\n\ufeff\ufeff1,]}',
     "parse voice lang map failed: resource file MAP has bad content at byte 29: Syntax error: "
     "value, object or array expected.\n"),
    # UTF-16 and NUL bytes are no text, whatever JSON makes of them; a NUL escaped is one.
    ('{"voice_lang": []}'.encode("utf-16"),
     "parse voice lang map failed: resource file MAP has bad content at line 1: UTF-16 text "
     "(little-endian, by its byte-order mark), not UTF-8\n"),
    ('{"voice_lang": []}'.encode("utf-16-be"),
     "parse voice lang map failed: resource file MAP has bad content at line 1: a NUL byte: the "
     "file looks like UTF-16 text (big-endian) without a byte-order mark, not UTF-8\n"),
    ('{"voice_lang": [\n{"voice": "a\0b", "lang": 5}]}',
     "parse voice lang map failed: resource file MAP has bad content at line 2: a NUL byte, "
     "which no text holds\n"),
    ('{"voice_lang": [{"voice": "a\\u0000b", "lang": 5}]}', ""),
    # Elements that are skipped, and ones that are taken, with no message either way.
    (json.dumps({"voice_lang": [
        None, 1, "alpha", [], {"voice": "alpha"}, {"lang": 5},
        {"voice": "alpha", "lang": "5"}, {"voice": 7, "lang": 5},
        {"voice": "alpha", "lang": 17, "break_model": 2},
        {"voice": "alpha", "lang": 2 ** 40},
        {"voice": "alpha", "lang": 5, "break_model": "2"},
        {"voice": "alpha", "lang": 5, "break_model": 2},
        {"voice": "beta", "lang": 19, "extra": {"nested": [1, 2]}},
    ], "other": True}), ""),
])
def test_every_voice_map_leaves_a_usable_engine(engine, capture, tmp_path, text, stdout):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19,), voice_map=False)
    if isinstance(text, bytes):
        (tmp_path / "voice_lang_map.json").write_bytes(text)
    elif text is not None:
        (tmp_path / "voice_lang_map.json").write_text(text, encoding="utf-8")
    assert engine.initialize(str(tmp_path)) is True
    assert capture() == (stdout.replace("MAP", f"{tmp_path}/voice_lang_map.json"),
                         "")
    assert engine.set_lang_type("ru") is True


def test_an_unreadable_voice_map_is_reported_as_not_opened(engine, capture, tmp_path):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19,), voice_map=False)
    (tmp_path / "voice_lang_map.json").mkdir()
    assert engine.initialize(str(tmp_path)) is True
    refusal = f"resource file {tmp_path}/voice_lang_map.json is not a regular file\n"
    assert capture() == ("open voice lang map failed: " + refusal, refusal)


@pytest.mark.parametrize("suffix", ["", "/", "//"])
def test_voice_map_is_found_with_or_without_a_trailing_slash(engine, capture, tmp_path, suffix):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19,))
    assert engine.initialize(str(tmp_path) + suffix) is True
    assert capture() == ("", "")


@pytest.mark.parametrize("source", ["dict", "crf"])
def test_every_segmenter_type_starts_from_tool_made_directories(engine, capture, tmp_path,
                                                                 source):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19, *SEGMENTER_TYPES),
                                          segmenters=source)
    assert engine.initialize(str(tmp_path)) is True
    assert capture() == ("", "")


# Each segmenter type's directory.
SEGMENTER_DIRS = {2: "ws", 4: "ws_chhk", 5: "ws", 6: "ws_zhsc", 7: "ws", 9: "ws_chsh",
                  10: "ws_chhk", 14: "ws_hk", 24: "ws", 26: "ws", 28: "ws", 31: "ws"}


@pytest.mark.parametrize("type_id", SEGMENTER_TYPES)
def test_a_segmenter_type_without_its_directory_stops_at_the_dictionary(engine, capture, tmp_path,
                                                                        type_id):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19, type_id))
    assert engine.initialize(str(tmp_path)) is False
    dictionary = tmp_path / SEGMENTER_DIRS[type_id] / "lorvane.dict"
    assert capture() == ("init dict failed\nprepare tts engine failed\n",
                         f"resource file {dictionary} is missing\ninit dict wrong\n")
    assert engine.set_lang_type("ru") is False
    assert capture() == ("default task empty\n", "")


def _cut(path):
    path.write_bytes(path.read_bytes()[:100])


@pytest.mark.parametrize("source,damage,stdout,stderr", [
    ("dict", lambda d: _cut(d / "lorvane.dict"), "init dict failed\n",
     "resource file {ws}/lorvane.dict has bad content at byte 32: the value area of 1024 bytes "
     "does not fit in the file of 100 bytes\ninit dict wrong\n"),
    ("dict", lambda d: (d / "VexTokenizer_example.conf").unlink(), "",
     "resource file {ws}/VexTokenizer_example.conf is missing\ninit factory wrong\n"),
    ("dict", lambda d: (d / "pos.hmm").write_text("5\n"), "init poser fail\n",
     "resource file {ws}/pos.hmm has bad content at byte 2: the model ends before the name of "
     "tag line 0 (a name of 1 to 111 bytes)\ntokenizer wrong\n"),
    ("dict", lambda d: (d / "rules.dfa").unlink(), "init DFA fail!\n",
     "resource file {ws}/rules.dfa is missing\ntokenizer wrong\n"),
    ("crf", lambda d: _cut(d / "crf.model"), "init  mpmodel err\n",
     "resource file {ws}/crf.model has bad content at byte 0: the header needs 10776 bytes, "
     "100 remain\ntokenizer wrong\n"),
    ("crf", lambda d: _cut(d / "punc.table"), "init mpscore err\n",
     "resource file {ws}/punc.table has 100 bytes, not 131072\ntokenizer wrong\n"),
])
def test_a_broken_segmenter_file_stops_the_start_up(engine, capture, tmp_path, source, damage,
                                                     stdout, stderr):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19, 5), segmenters=source)
    damage(tmp_path / "ws")
    assert engine.initialize(str(tmp_path)) is False
    assert capture() == (stdout + "prepare tts engine failed\n",
                         stderr.format(ws=tmp_path / "ws"))


@pytest.mark.parametrize("type_id", [0, 17])
def test_chinese_types_without_a_segmenter_directory_start(engine, capture, tmp_path, type_id):
    resource_dir.write_resource_directory(tmp_path, type_ids=(type_id,))
    assert engine.initialize(str(tmp_path)) is True
    assert capture() == ("", "")


def test_japanese_record_builds_a_mecab_model_from_jprsc(engine, capture, tmp_path):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19,),
                                          records=[japanese.japanese_record()])
    japanese.write_jprsc(tmp_path)
    assert engine.initialize(str(tmp_path)) is True
    assert capture() == ("", "")
    assert engine.set_lang_type("japanese") is True
    assert capture() == ("", "")


def test_jprsc_without_its_dicrc_fails(engine, capture, tmp_path):
    # MeCab reads its settings from the folder's dicrc alone, never from a user's file.
    resource_dir.write_resource_directory(tmp_path, records=[japanese.japanese_record()])
    (japanese.write_jprsc(tmp_path) / "dicrc").unlink()
    assert engine.initialize(str(tmp_path)) is False
    assert capture()[0] == "prepare tts engine failed\n"


@pytest.mark.parametrize("make_jprsc", [None, "empty", "file"])
def test_japanese_record_without_a_mecab_dictionary_fails(engine, capture, tmp_path, make_jprsc):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19, 8))
    if make_jprsc == "empty":
        (tmp_path / "jprsc").mkdir()
    elif make_jprsc == "file":
        (tmp_path / "jprsc").write_text("not a dictionary")
    assert engine.initialize(str(tmp_path)) is False
    assert capture()[0] == "prepare tts engine failed\n"


def test_a_file_without_a_japanese_record_never_needs_mecab(engine, capture, tmp_path):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19,))
    assert not (tmp_path / "jprsc").exists()
    assert engine.initialize(str(tmp_path)) is True
    assert capture() == ("", "")


def test_engines_share_nothing_and_release_cleanly(capture, tmp_path):
    resource_dir.write_resource_directory(tmp_path)
    engines = [kelpie.TtsFrontendEngine() for _ in range(3)]
    for engine, alias in zip(engines, ["ru", "korean", "thai"]):
        assert engine.initialize(str(tmp_path)) is True
        assert engine.set_lang_type(alias) is True
    assert capture() == ("", "")
    del engines


RULES_DIR = os.path.join(os.path.dirname(__file__), "..", "fixtures", "rules")


def test_a_record_with_all_four_rule_sets_loads_them(engine, capture, tmp_path):
    sections = {name: {"rules_file": os.path.join(RULES_DIR, source)} for name, source in [
        ("PolyRuleData", "poly.rules"), ("BreakRuleData", "break.rules"),
        ("ToneRuleData", "tone.rules"), ("ErhuaRuleData", "lookup.rules")]}
    langdata.write_language_data(tmp_path, {"records": [{"type_id": 0, "sections": sections}]})
    tokenizer_files.write_tokenizer_files(tmp_path)
    assert engine.initialize(str(tmp_path)) is True
    # The duplicate key of lookup.rules is reported, and the load goes on.
    assert capture() == ('Duplicated string key "b"!\nopen voice lang map failed: resource file '
                         f'{tmp_path}/voice_lang_map.json is missing\n', "")


def test_a_rule_set_cut_short_fails_the_load(engine, capture, tmp_path):
    block = langdata.rule_set_block({"rules_file": os.path.join(RULES_DIR, "tone.rules")})
    langdata.write_language_data(tmp_path, {"records": [
        {"type_id": 0, "sections": {"ToneRuleData": block[:-1]}}]})
    assert engine.initialize(str(tmp_path)) is False
    out, err = capture()
    assert out == "prepare tts engine failed\n"
    # Reading stops inside the rule set, wherever its reader finds the bytes short.
    path = tmp_path / langdata.FILE_NAME
    prefix = f"resource file {path} has bad content at byte "
    # The rule set's reader finds its count beyond the bytes left before it meets the end.
    suffix = (': record 1 of 1 (language type 0), section "ToneRuleData", does not read there: a '
              "count or length reaches past the file's end, or a value is out of its range\n")
    assert err.startswith(prefix) and err.endswith(suffix)
    size = path.stat().st_size
    assert size - len(block) < int(err[len(prefix):-len(suffix)]) <= size


# The builders' stamp of the language data: a file written before the stamp (as the builders
# before this module wrote it), or from another version of the language data, is read and named in
# one line; a format the module cannot read stops the start.
NO_STAMP = (f"carries no stamp of its builders: it was written before they stamped the version of "
            f"the language data, and may lack what kelpie {kelpie.__version__} (language data "
            f"version {langdata.LANGUAGE_DATA_VERSION}) reads in its records, reading some texts "
            "otherwise; write it again with this module's builders")
OLDER = (f"was written from version {{}} of the language data, older than the "
         f"{langdata.LANGUAGE_DATA_VERSION} of kelpie {kelpie.__version__}: it may lack what this "
         "module reads in its records, reading some texts otherwise; write it again with this "
         "module's builders")
NEWER = (f"was written from version {{}} of the language data, newer than the "
         f"{langdata.LANGUAGE_DATA_VERSION} of kelpie {kelpie.__version__}: this module reads what "
         "it knows of its records and may read some texts otherwise than a module of that version")
FORMAT = (f"is stamped as written in format {{}}, and kelpie {kelpie.__version__} reads format "
          f"{langdata.FORMAT}: write it again with this module's builders, or read it with the "
          "module of the builders that wrote it")


@pytest.mark.parametrize("stamp,started,why", [
    (True, True, None),
    (False, True, NO_STAMP),
    ({"format": langdata.FORMAT, "version": langdata.LANGUAGE_DATA_VERSION - 1}, True,
     OLDER.format(langdata.LANGUAGE_DATA_VERSION - 1)),
    ({"format": langdata.FORMAT, "version": langdata.LANGUAGE_DATA_VERSION + 1}, True,
     NEWER.format(langdata.LANGUAGE_DATA_VERSION + 1)),
    ({"format": langdata.FORMAT + 1, "version": langdata.LANGUAGE_DATA_VERSION}, False,
     FORMAT.format(langdata.FORMAT + 1)),
    ({"format": 0, "version": langdata.LANGUAGE_DATA_VERSION}, False, FORMAT.format(0)),
], ids=["this module's", "no stamp", "older", "newer", "later format", "format 0"])
def test_language_data_of_other_builders_is_named_in_one_line(engine, capture, tmp_path, stamp,
                                                              started, why):
    resource_dir.write_resource_directory(tmp_path, type_ids=(19, 20))
    path = tmp_path / langdata.FILE_NAME
    records = [resource_dir.language_record(t) for t in (19, 20)]
    langdata.write_language_data(tmp_path, {"records": records, "stamp": stamp})
    assert engine.initialize(str(tmp_path)) is started
    said = "" if why is None else f"resource file {path} {why}\n"
    assert capture() == ("" if started else "prepare tts engine failed\n", said)
    if started:
        # Read whole all the same: the stamp changes nothing of what the records say.
        assert engine.set_lang_type("es") is True
        assert engine.gen_tacotron_symbols("Son 25 €.").startswith("0\t{")

