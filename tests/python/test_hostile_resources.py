"""Resource files that are not regular files or are too large, and those of the segmenter and
MeCab folders that are missing, dangling links, link loops, unreadable or empty: each is refused
with one line that names it and the reason, and the call fails as it does for a missing file,
without blocking or reading it. A segmenter file whose content is refused, and a MeCab folder that
MeCab will not load, are named once with what is wrong."""
import os
import signal

import pytest

import japanese
import resource_dir
import saved_text

MiB = 1 << 20

# (file, limit in bytes, stdout of initialize, with REFUSAL for the line that refuses the file):
# without its voice map the engine is still usable; without language data or the tokenizer that
# every selection loads, it does not start.
FILES = [
    ("languagedata_embedded.bin", 1 << 30, "prepare tts engine failed\n"),
    ("voice_lang_map.json", 64 * MiB, "open voice lang map failed: REFUSAL"),
    ("tokenizer/multilingual.tiktoken", 64 * MiB, "prepare tts engine failed\n"),
    ("tokenizer/tiktoken.toml", 64 * MiB, "prepare tts engine failed\n"),
]


def make_fifo(path, limit):
    os.mkfifo(path)
    return "is not a regular file"


def link_to_dev_zero(path, limit):
    os.symlink("/dev/zero", path)
    return "is not a regular file"


def make_sparse_file(path, limit):
    with open(path, "wb") as file:
        file.truncate(limit + 1)
    return f"is larger than {limit} bytes"


def leave_missing(path, limit):
    return "is missing"


def make_dangling_link(path, limit):
    os.symlink(path.name + ".gone", path)
    return "is a dangling link"


def make_link_loop(path, limit):
    os.symlink(path.name, path)
    return "is a link loop"


def make_unreadable(path, limit):
    path.write_bytes(b"1\n")
    os.chmod(path, 0)
    try:
        open(path, "rb").close()
    except PermissionError:
        return "cannot be read: Permission denied"
    pytest.skip("root's override reads a file without permissions")


def make_empty(path, limit):
    path.write_bytes(b"")
    return "is empty"


# Files that the segmenter and MeCab folders cannot do without.
UNUSABLE = [leave_missing, make_dangling_link, make_link_loop, make_unreadable, make_empty]


@pytest.fixture
def deadline():
    """Fails a call that blocks instead of refusing: the alarm interrupts a blocking open."""
    def expire(signum, frame):
        raise TimeoutError("the call did not return")
    previous = signal.signal(signal.SIGALRM, expire)
    signal.alarm(20)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize("make", [make_fifo, link_to_dev_zero, make_sparse_file])
@pytest.mark.parametrize("name,limit,stdout", FILES)
def test_hostile_file_is_refused_like_a_missing_one(engine, capture, tmp_path, deadline, make,
                                                    name, limit, stdout):
    directory = resource_dir.write_resource_directory(tmp_path / "res", type_ids=(19,))
    path = directory / name
    os.remove(path)
    why = make(path, limit)
    refusal = f"resource file {path} {why}\n"
    stdout = stdout.replace("REFUSAL", refusal)
    if name.startswith("tokenizer/"):
        refusal = "failed to do test: " + refusal
    assert engine.initialize(str(directory)) is (name == "voice_lang_map.json")
    assert capture() == (stdout, refusal)


def test_a_link_to_a_regular_file_is_followed(engine, capture, tmp_path):
    directory = resource_dir.write_resource_directory(tmp_path / "res", type_ids=(19,))
    for name in ("voice_lang_map.json", "tokenizer/tiktoken.toml"):
        moved = tmp_path / name.replace("/", "_")
        os.rename(directory / name, moved)
        os.symlink(moved, directory / name)
    assert engine.initialize(str(directory)) is True
    assert engine.set_lang_type("ru") is True
    assert capture() == ("", "")


@pytest.mark.parametrize("make", [make_fifo, link_to_dev_zero, *UNUSABLE])
@pytest.mark.parametrize("name", ["dicrc", "sys.dic", "unk.dic", "matrix.bin", "char.bin"])
def test_hostile_mecab_dictionary_file_is_refused(engine, capture, tmp_path, deadline, make, name):
    directory = resource_dir.write_resource_directory(tmp_path / "res", type_ids=(19, 8))
    jprsc = japanese.write_jprsc(directory)
    os.remove(jprsc / name)
    why = make(jprsc / name, 1 << 30)
    assert engine.initialize(str(directory)) is False
    out, err = capture()
    assert out == "prepare tts engine failed\n"
    assert err == f"resource file {jprsc / name} {why}\n"


# The files of a segmenter directory: (file, limit in bytes, stdout and stderr of the failing
# start-up after the refusal). An empty part-of-speech model is read, and so lacks "file null".
SEGMENTER_FILES = [
    ("lorvane.dict", 1 << 30, "init dict failed\n", "init dict wrong\n"),
    ("VexTokenizer_example.conf", 1 * MiB, "", "init factory wrong\n"),
    ("rules.dfa", 64 * MiB, "init DFA fail!\n", "tokenizer wrong\n"),
    ("pos.hmm", 64 * MiB, "file null\ninit poser fail\n", "tokenizer wrong\n"),
    ("crf.model", 1 << 30, "init  mpmodel err\n", "tokenizer wrong\n"),
    ("punc.table", 128 << 10, "init mpscore err\n", "tokenizer wrong\n"),
]


@pytest.mark.parametrize("make", [make_fifo, link_to_dev_zero, make_sparse_file, *UNUSABLE])
@pytest.mark.parametrize("name,limit,stdout,stderr", SEGMENTER_FILES)
def test_hostile_segmenter_file_stops_the_start_up(engine, capture, tmp_path, deadline, make,
                                                    name, limit, stdout, stderr):
    directory = resource_dir.write_resource_directory(tmp_path / "res", type_ids=(19, 5),
                                                      segmenters="crf")
    path = directory / "ws" / name
    os.remove(path)
    why = make(path, limit)
    if why == "is empty":
        stdout = stdout.replace("file null\n", "")
    assert engine.initialize(str(directory)) is False
    assert capture() == (stdout + "prepare tts engine failed\n",
                         f"resource file {path} {why}\n" + stderr)


def _flip_dictionary_trie_magic(ws):
    data = bytearray((ws / "lorvane.dict").read_bytes())
    trie = 56 + int.from_bytes(data[32:36], "little")
    data[trie] ^= 0x20
    (ws / "lorvane.dict").write_bytes(bytes(data))
    return (f"lorvane.dict has bad content at byte {trie}: the double trie lacks its magic text "
            '"DoubleTrie V1.0.0"')


def _include_the_configuration_in_itself(ws):
    conf = ws / "VexTokenizer_example.conf"
    conf.write_text(f'#include "{conf}"\n' + conf.read_text())
    return "VexTokenizer_example.conf includes itself, directly or through other files"


def _drop_the_configuration_line(key):
    def drop(ws):
        conf = ws / "VexTokenizer_example.conf"
        conf.write_text("".join(line for line in conf.read_text().splitlines(keepends=True)
                                if not line.startswith(key)))
        return f"VexTokenizer_example.conf has no line of {key}"
    return drop


def _save_the_configuration_in(form, big_endian, byte_order_mark):
    def save(ws):
        conf = ws / "VexTokenizer_example.conf"
        conf.write_bytes(saved_text.utf16(conf.read_text(), big_endian, byte_order_mark))
        return ("VexTokenizer_example.conf has bad content at line 1: " +
                saved_text.utf16_reason(big_endian, byte_order_mark))
    save.__name__ = "_save_the_configuration_in_" + form.replace(" ", "_")
    return save


def _include_a_file_in_utf16(ws):
    conf = ws / "VexTokenizer_example.conf"
    (ws / "extra.conf").write_bytes(saved_text.utf16("NUMBER_SPLIT_LEN = 4\n", False, True))
    conf.write_text(conf.read_text() + "#include \"extra.conf\"\n")
    return ("extra.conf has bad content at line 1: UTF-16 text (little-endian, by its "
            "byte-order mark), not UTF-8")


def _join_a_configuration_without_its_last_line_end(ws):
    conf = ws / "VexTokenizer_example.conf"
    lines = conf.read_bytes().rstrip(b"\n").split(b"\n")
    conf.write_bytes(b"\n".join(lines) + saved_text.BOM + b"NUMBER_SPLIT_LEN = 4\n")
    return (f"VexTokenizer_example.conf has bad content at line {len(lines)}: a byte-order mark "
            f"inside the line, after its first {len(lines[-1])} bytes")


def _include_a_joined_file(ws):
    conf = ws / "VexTokenizer_example.conf"
    (ws / "extra.conf").write_bytes(saved_text.BOM + b"A = 1\r\n" + saved_text.BOM +
                                    b"NUMBER_SPLIT_LEN = 4" + saved_text.BOM + b"\r\n")
    conf.write_text(conf.read_text() + "#include \"extra.conf\"\n")
    return ("extra.conf has bad content at line 2: a byte-order mark inside the line, after its "
            "first 20 bytes")


def _blank_the_configuration(ws):
    (ws / "VexTokenizer_example.conf").write_bytes(saved_text.BOM + b"\r\n \t\r\n")
    return "VexTokenizer_example.conf holds nothing but blank lines"


def _put_a_nul_after_a_switch(ws):
    conf = ws / "VexTokenizer_example.conf"
    conf.write_bytes(conf.read_bytes().replace(b"ENABLE_CRF = true\n", b"ENABLE_CRF = true\0\n"))
    return "VexTokenizer_example.conf has bad content at line 3: a NUL byte, which no text holds"


def _cut_the_dfa_file(ws):
    (ws / "rules.dfa").write_bytes((ws / "rules.dfa").read_bytes()[:6])
    return "rules.dfa has bad content at byte 0: the file ends inside a start state's pair"


def _write_a_model_without_tags(ws):
    (ws / "pos.hmm").write_text("0\n")
    return "pos.hmm has bad content at byte 0: the tag count (1 to 1024) should be there"


def _give_the_crf_model_three_tags(ws):
    data = bytearray((ws / "crf.model").read_bytes())
    data[10768:10772] = (3).to_bytes(4, "little")
    (ws / "crf.model").write_bytes(bytes(data))
    return "crf.model has bad content at byte 10768: it has 3 tags, not 4 to 65536"


def _cut_the_character_table(ws):
    (ws / "punc.table").write_bytes(bytes(1000))
    return "punc.table has 1000 bytes, not 131072"


# A segmenter file whose content its reader refuses: (damage, stdout and stderr of the failing
# start-up after the line that names the file).
BAD_SEGMENTER_CONTENT = [
    (_flip_dictionary_trie_magic, "init dict failed\n", "init dict wrong\n"),
    (_include_the_configuration_in_itself, "", "init factory wrong\n"),
    *[(_save_the_configuration_in(form, big, bom), "", "init factory wrong\n")
      for form, big, bom in saved_text.UTF16_FORMS],
    (_include_a_file_in_utf16, "", "init factory wrong\n"),
    (_put_a_nul_after_a_switch, "", "init factory wrong\n"),
    (_join_a_configuration_without_its_last_line_end, "", "init factory wrong\n"),
    (_include_a_joined_file, "", "init factory wrong\n"),
    (_blank_the_configuration, "", "init factory wrong\n"),
    (_drop_the_configuration_line("POS_HMM_FILE"), "file null\ninit poser fail\n",
     "tokenizer wrong\n"),
    (_drop_the_configuration_line("CRF_MODEL_DICT"), "init  mpmodel err\n", "tokenizer wrong\n"),
    (_cut_the_dfa_file, "init DFA fail!\n", "tokenizer wrong\n"),
    (_write_a_model_without_tags, "init poser fail\n", "tokenizer wrong\n"),
    (_give_the_crf_model_three_tags, "init  mpmodel err\n", "tokenizer wrong\n"),
    (_cut_the_character_table, "init mpscore err\n", "tokenizer wrong\n"),
]


@pytest.mark.parametrize("damage,stdout,stderr", BAD_SEGMENTER_CONTENT)
def test_bad_segmenter_content_is_named_once_with_what_is_wrong(engine, capture, tmp_path, damage,
                                                                 stdout, stderr):
    directory = resource_dir.write_resource_directory(tmp_path / "res", type_ids=(19, 5),
                                                      segmenters="crf")
    ws = directory / "ws"
    why = damage(ws)
    assert engine.initialize(str(directory)) is False
    assert capture() == (stdout + "prepare tts engine failed\n",
                         f"resource file {ws}/{why}\n" + stderr)


def test_a_switch_that_is_not_a_boolean_is_off_and_said_so(engine, capture, tmp_path):
    directory = resource_dir.write_resource_directory(tmp_path / "res", type_ids=(19, 5),
                                                      segmenters="crf")
    conf = directory / "ws" / "VexTokenizer_example.conf"
    conf.write_text(conf.read_text().replace("ENABLE_CRF = true", "ENABLE_CRF = true  # on"))
    assert engine.initialize(str(directory)) is True
    assert capture() == ("", f"resource file {conf} sets ENABLE_CRF to \"true  # on\", which is "
                             "not true or false; the setting is off\n")


def test_a_mecab_folder_that_mecab_will_not_load_is_named_with_its_reason(engine, capture,
                                                                          tmp_path):
    directory = resource_dir.write_resource_directory(tmp_path / "res", type_ids=(19, 8))
    jprsc = japanese.write_jprsc(directory)
    # The check passes a dicrc without a beginning-of-sentence feature; MeCab does not.
    dicrc = jprsc / "dicrc"
    dicrc.write_text("".join(line for line in dicrc.read_text().splitlines(keepends=True)
                             if not line.startswith("bos-feature")))
    assert engine.initialize(str(directory)) is False
    out, err = capture()
    assert out == "prepare tts engine failed\n"
    prefix = f"resource folder {jprsc} is refused by MeCab: "
    assert err.startswith(prefix)
    assert err.endswith("bos-feature is undefined in dicrc\n")
