import gc
import glob
import os
import pathlib
import re
import shutil
import subprocess

import pytest

import kelpie
import resource_dir
from conftest import BUILD_DIR, SOURCE_DIR


def test_module_exposes_one_class_without_docstring():
    public = [name for name in dir(kelpie) if not name.startswith("_")]
    assert public == ["TtsFrontendEngine"]
    assert kelpie.__doc__ is None


def test_module_says_its_version_as_the_project_gives_it():
    project = pathlib.Path(SOURCE_DIR, "pyproject.toml").read_text(encoding="utf-8")
    assert re.search(r'^version = "([^"]+)"$', project, re.M).group(1) == kelpie.__version__


def test_methods_are_registered_in_order():
    methods = [name for name in kelpie.TtsFrontendEngine.__dict__ if not name.startswith("_")]
    assert methods == [
        "initialize", "set_tokenizer_config_name", "set_lang_type", "enable_pinyin_mix",
        "enable_erhua", "get_qmx_extra_info", "set_breakmodel_index", "gen_tacotron_symbols",
        "fast_word_seg", "do_voicegen_qmx",
    ]


# (method, arguments, stdout, result) on an engine that was never initialised.
FRESH_ENGINE_CASES = [
    ("initialize", (None,), "", False),
    ("set_tokenizer_config_name", ("multilingual",), "not init\n", None),
    ("set_tokenizer_config_name", (None,), "config name is null\n", None),
    ("set_lang_type", ("zhcn",), "default task empty\n", False),
    ("set_lang_type", (None,), "default task empty\n", False),
    ("enable_pinyin_mix", (True,), "", None),
    ("enable_erhua", (True,), "", None),
    ("get_qmx_extra_info", ("text", "tn"), "default task is null\n", ""),
    ("get_qmx_extra_info", ("text", None), "text or info_type is null\n", ""),
    ("get_qmx_extra_info", (None, "tn"), "text or info_type is null\n", ""),
    ("set_breakmodel_index", (0,), "default task is null\n", False),
    ("gen_tacotron_symbols", ("你好",), "not init\n", ""),
    ("gen_tacotron_symbols", (None,), "input invalid\n", ""),
    ("fast_word_seg", ("你好",), "default task is null\n", ""),
    ("fast_word_seg", (None,), "default task is null\n", ""),
    ("do_voicegen_qmx", ("你好",), "default task is null\n", ""),
    ("do_voicegen_qmx", (None,), "input invalid\n", ""),
]


@pytest.mark.parametrize("method,args,stdout,result", FRESH_ENGINE_CASES)
def test_fresh_engine_reports_its_state(engine, capfd, method, args, stdout, result):
    assert getattr(engine, method)(*args) == result
    out, err = capfd.readouterr()
    assert out == stdout
    assert err == ""


@pytest.mark.parametrize("method,args", [
    ("set_lang_type", (5,)),
    ("set_breakmodel_index", ("1",)),
    ("set_breakmodel_index", (2 ** 40,)),
    ("gen_tacotron_symbols", ("a", "b")),
    ("get_qmx_extra_info", ("a",)),
])
def test_wrong_argument_types_raise_type_error(engine, method, args):
    with pytest.raises(TypeError):
        getattr(engine, method)(*args)


# One call of each method with arguments of the right types.
EVERY_METHOD = [
    ("initialize", ("res",)), ("set_tokenizer_config_name", ("multilingual",)),
    ("set_lang_type", ("es",)), ("enable_pinyin_mix", (True,)), ("enable_erhua", (True,)),
    ("get_qmx_extra_info", ("a", "tn")), ("set_breakmodel_index", (0,)),
    ("gen_tacotron_symbols", ("a",)), ("fast_word_seg", ("a",)), ("do_voicegen_qmx", ("a",)),
]


@pytest.mark.parametrize("method,args", EVERY_METHOD)
@pytest.mark.parametrize("self_kind", ["None", "not constructed", "other object"])
def test_self_that_is_not_a_constructed_engine_raises_type_error(method, args, self_kind):
    unbound = getattr(kelpie.TtsFrontendEngine, method)
    self = {"None": None, "other object": object(),
            "not constructed": kelpie.TtsFrontendEngine.__new__(kelpie.TtsFrontendEngine)}[self_kind]
    with pytest.raises(TypeError):
        unbound(self, *args)


# (method, arguments, failure value) with a NUL inside a string, which a C string would cut.
NUL_CASES = [
    ("initialize", ("res\0junk",), False),
    ("set_tokenizer_config_name", ("multi\0lingual",), None),
    ("set_lang_type", ("es\0junk",), False),
    ("get_qmx_extra_info", ("a\0b. c.", "tn"), ""),
    ("get_qmx_extra_info", ("a", "t\0n"), ""),
    ("gen_tacotron_symbols", ("a\0b. c.",), ""),
    ("gen_tacotron_symbols", (b"a\0b. c.",), ""),
    ("fast_word_seg", ("a\0b",), ""),
    ("do_voicegen_qmx", ("a\0b. c.",), ""),
]


@pytest.mark.parametrize("method,args,result", NUL_CASES)
def test_strings_with_a_nul_are_refused_not_cut(engine, capfd, method, args, result):
    assert getattr(engine, method)(*args) == result
    out, err = capfd.readouterr()
    assert (out, err) == ("argument contains a NUL character\n", "")


def test_keyword_arguments_are_not_declared(engine):
    with pytest.raises(TypeError):
        engine.gen_tacotron_symbols(text="a")


def test_engines_are_independent_and_release_cleanly(tmp_path, capfd):
    """Two engines on different languages each give their own answers, a third stays fresh, and
    releasing one changes nothing for the others. Leak detection is off in the Python runs (the
    sanitizer build's interpreter is not instrumented), so whether a released engine frees all it
    held is left to the C++ tests under the sanitizers; here it only must not disturb the rest."""
    resources = str(resource_dir.write_resource_directory(tmp_path / "res"))
    spanish, german, fresh = (kelpie.TtsFrontendEngine() for _ in range(3))
    assert spanish.initialize(resources) is True
    assert german.initialize(resources) is True
    assert spanish.set_lang_type("es") is True
    assert german.set_lang_type("dede") is True
    capfd.readouterr()

    def answers(engine):
        return (engine.get_qmx_extra_info("Hay 21 gatos.", "tn"),
                engine.gen_tacotron_symbols("Hay 21 gatos."))

    spanish_answers, german_answers = answers(spanish), answers(german)
    assert spanish_answers[0] == '{"tn":[{"new_word":"veintiuno","origin_word":"21"}]}\n'
    assert german_answers[0] == '{"tn":[{"new_word":"einundzwanzig","origin_word":"21"}]}\n'
    assert spanish_answers[1] != german_answers[1] != ""

    del spanish
    gc.collect()
    assert answers(german) == german_answers
    assert fresh.gen_tacotron_symbols("Hay 21 gatos.") == ""
    assert capfd.readouterr() == ("not init\n", "")
    del german, fresh
    gc.collect()


def _other_interpreter():
    for version in ("3.11", "3.12", "3.9"):
        found = shutil.which("python" + version)
        if found:
            return found
        pyenv = shutil.which("pyenv")
        if pyenv:
            prefix = subprocess.run([pyenv, "prefix", version], capture_output=True, text=True)
            candidate = os.path.join(prefix.stdout.strip(), "bin", "python" + version)
            if prefix.returncode == 0 and os.path.exists(candidate):
                return candidate
    return None


def test_other_interpreter_refuses_the_module(tmp_path):
    interpreter = _other_interpreter()
    if interpreter is None:
        pytest.skip("no other Python interpreter on this machine")
    built = glob.glob(os.path.join(BUILD_DIR, "kelpie.cpython-310-*.so"))
    assert built, "module not built"
    shutil.copy(built[0], tmp_path / "kelpie.so")
    run = subprocess.run([interpreter, "-c", "import kelpie"], cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode != 0
    version = subprocess.run([interpreter, "-c", "import sys; print(sys.version)"],
                             capture_output=True, text=True).stdout.strip()
    assert ("ImportError: Python version mismatch: module was compiled for Python 3.10, "
            "but the interpreter version is incompatible: " + version + ".") in run.stderr
