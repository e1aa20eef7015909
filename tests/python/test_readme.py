"""The README holds: each Python block prints the text block after it, the set-up commands name
what the Makefile and pip do, the builder commands make directories that load, the language table
is the one tools/alias_table.py makes from the code, and the files and benchmark filters it names
exist."""
import os
import pathlib
import re
import shlex
import subprocess
import sys

import pytest

SOURCE_DIR = pathlib.Path(os.environ.get("KELPIE_SOURCE_DIR") or
                          pathlib.Path(__file__).resolve().parents[2])
BUILD_DIR = pathlib.Path(os.environ.get("KELPIE_BUILD_DIR") or SOURCE_DIR / "build").resolve()
sys.path.insert(0, str(SOURCE_DIR / "tools"))
import alias_table  # noqa: E402
import make_cantonese_resources  # noqa: E402
import make_demo_resources  # noqa: E402
import make_shanghai_resources  # noqa: E402
import make_sichuan_resources  # noqa: E402
import make_mandarin_resources  # noqa: E402

README = (SOURCE_DIR / "README.md").read_text(encoding="utf-8")
BLOCKS = re.findall(r"```(\w+)\n(.*?)```", README, re.S)


def blocks(language):
    return [text for kind, text in BLOCKS if kind == language]


def test_every_block_is_one_these_tests_run():
    assert sorted({kind for kind, _ in BLOCKS}) == ["python", "sh", "text"]
    assert len(blocks("python")) == len(blocks("text"))


def python_with_output():
    """Each Python block with the text block that follows it."""
    pairs = re.findall(r"```python\n(.*?)```\s*\n\w*\s*\n```text\n(.*?)```", README, re.S)
    assert len(pairs) == len(blocks("python"))
    return pairs


PYTHON_BLOCKS = python_with_output()


def samples(printed):
    """The printed text cut into samples, by alias: a sample's first line begins with its alias,
    the lines after it are indented."""
    found = {}
    alias = None
    for line in printed.splitlines(keepends=True):
        if not line.startswith(" "):
            alias = line.split(" ")[0]
            found[alias] = ""
        found[alias] += line
    return found


SAMPLE_CASES = [(index, alias, sample) for index, (_, printed) in enumerate(PYTHON_BLOCKS)
                for alias, sample in samples(printed).items()]


def missing_build(alias):
    """Why the build tree cannot give the sample of `alias` as the README prints it, or None."""
    builds = make_demo_resources.current_builds(BUILD_DIR)
    for language, build in make_demo_resources.WORD_LIST_BUILDS.items():
        if alias in build.aliases and language not in builds:
            return (f"the {alias} sample reads the {language} build from public word lists, "
                    f"which {BUILD_DIR / build.folder} does not hold current (make demo builds it)")
    return None


@pytest.fixture(scope="module")
def block_runs(tmp_path_factory):
    """Each Python block run once from a checkout whose build/ holds the demo's resources as `make
    demo` leaves them, with the builds from public word lists that the build tree holds (they
    take minutes: a sample that reads one the tree lacks is skipped)."""
    builds = make_demo_resources.current_builds(BUILD_DIR)
    env = dict(os.environ, PYTHONPATH=str(BUILD_DIR))
    # The blocks only read the checkout: one serves them all. Without builds, the demo's resources
    # are those that ctest's fixture has written for the run (KELPIE_DEMO_DIR).
    checkout = tmp_path_factory.mktemp("checkout")
    resources = checkout / "build" / "demo_resources"
    shared = os.environ.get("KELPIE_DEMO_DIR")
    if shared and not builds:
        resources.parent.mkdir()
        resources.symlink_to(shared)
    else:
        make_demo_resources.write_resources(resources, tools_dir=BUILD_DIR / "tools",
                                            builds=builds)
    return [subprocess.run([sys.executable, "-c", code], cwd=checkout, env=env,
                           capture_output=True, text=True, encoding="utf-8", timeout=120)
            for code, _ in PYTHON_BLOCKS]


@pytest.mark.parametrize("index", range(len(PYTHON_BLOCKS)))
def test_python_block_runs_and_leaves_no_word_out_unsaid(block_runs, index):
    run = block_runs[index]
    assert run.returncode == 0, run.stderr
    assert run.stderr == ""
    assert list(samples(run.stdout)) == list(samples(PYTHON_BLOCKS[index][1]))


@pytest.mark.parametrize("index, alias, sample", SAMPLE_CASES,
                         ids=[f"{index}-{alias}" for index, alias, _ in SAMPLE_CASES])
def test_python_block_prints_the_sample_that_follows_it(block_runs, index, alias, sample):
    reason = missing_build(alias)
    if reason is not None:
        pytest.skip(reason)
    assert samples(block_runs[index].stdout).get(alias) == sample


def shell_lines(block):
    return [line for line in block.splitlines() if line.strip() and not line.startswith("#")]


def set_up_block():
    (block,) = [b for b in blocks("sh") if b.startswith("make ")]
    return block


@pytest.mark.parametrize("line", shell_lines(set_up_block()))
def test_set_up_command_does_what_the_checkout_says(line):
    # `make test` inside the tests would run them again, and `pip install .` builds everything
    # anew: both run dry, which reads the Makefile's targets and the package's metadata.
    words = shlex.split(line, comments=True)
    if words[0] == "make":
        run = subprocess.run(["make", "-n"] + words[1:], cwd=SOURCE_DIR, capture_output=True,
                             text=True, timeout=60)
        assert run.returncode == 0, run.stderr
        assert "scripts/install-deps" in run.stdout
    else:
        assert words == ["pip", "install", "."]
        run = subprocess.run([sys.executable, "-m", "pip", "install", "--dry-run", "--no-deps",
                              "--no-build-isolation", "--disable-pip-version-check", "."],
                             cwd=SOURCE_DIR, capture_output=True, text=True, timeout=120)
        assert run.returncode == 0, run.stderr
        assert "Would install kelpie-" in run.stdout


SOURCES_PRESENT = (make_mandarin_resources.JIEBA_DICT.exists()
                   and make_mandarin_resources.pinyin_dict_dir() is not None
                   and make_cantonese_resources.RIME_DIR.exists()
                   and make_sichuan_resources.data_dir() is not None
                   and (make_shanghai_resources.RIME_DIR / make_shanghai_resources.WUGNIU).exists())

# The builders run on these word lists only: a whole build takes minutes.
WORD_LISTS = {"make_mandarin_resources.py": "mandarin_words.txt",
              "make_cantonese_resources.py": "cantonese_words.txt",
              "make_sichuan_resources.py": "sichuan_words.txt",
              "make_shanghai_resources.py": "shanghai_words.txt"}


@pytest.mark.skipif(not SOURCES_PRESENT, reason="the word-list sources are not installed "
                    "(scripts/install-deps installs them)")
@pytest.mark.word_list_build
def test_builder_commands_make_directories_that_load(tmp_path, engine):
    (block,) = [b for b in blocks("sh") if "tools/make_mandarin_resources.py" in b]
    script = []
    for line in block.splitlines():
        for builder, words in WORD_LISTS.items():
            if f"tools/{builder}" in line:
                line = line.split("#")[0] + f" --words tests/fixtures/{words}"
        script.append(line)
    # Then the words added by hand, into the Mandarin build.
    (adding,) = [b for b in blocks("sh") if "ws_dict" in b]
    script += adding.splitlines()
    # A checkout after `make demo`: its scripts, tools, language data and fixtures, and the build
    # tree.
    for name in ("scripts", "tools", "language_data", "tests"):
        (tmp_path / name).symlink_to(SOURCE_DIR / name)
    (tmp_path / "build").symlink_to(BUILD_DIR)
    env = dict(os.environ, KELPIE_BUILD_DIR=str(BUILD_DIR))
    run = subprocess.run(["bash", "-euo", "pipefail", "-c", "\n".join(script)], cwd=tmp_path,
                         env=env, capture_output=True, text=True, timeout=600)
    assert run.returncode == 0, run.stderr
    # Nothing of the short lists is left out, and the table added has nothing to say.
    assert "left out" not in run.stderr and "ws_dict" not in run.stderr, run.stderr
    resources = re.findall(r"--resources (\S+)", block)
    assert len(resources) == 4
    assert engine.initialize(str(tmp_path / resources[0])) is True
    assert engine.set_lang_type("zhcn") is True
    assert engine.get_qmx_extra_info("银行", "finalpron").split() == ["yin2", "hang2"]
    # The word added reads as one word, with its reading.
    word = re.search(r"'[^\\]*\\n(\w+)\\t", adding).group(1)
    reading = re.search(r"\\tn;([a-z0-9 ]+)\\t", adding).group(1)
    text = f"我读{word}。"
    assert f"{word}/n" in engine.get_qmx_extra_info(text, "ws").split("##")
    assert engine.get_qmx_extra_info(text, "finalpron").split()[2:] == reading.split()
    other = type(engine)()
    assert other.initialize(str(tmp_path / resources[1])) is True
    assert other.set_lang_type("cantonese") is True
    assert other.get_qmx_extra_info("香港", "finalpron").split() == ["hoeng1", "gong2"]
    for directory, alias, text, reading in [(resources[2], "sichuan", "银行", "nin2 hang2"),
                                            (resources[3], "shanghai", "侬个", "non3 req5")]:
        dialect = type(engine)()
        assert dialect.initialize(str(tmp_path / directory)) is True
        assert dialect.set_lang_type(alias) is True
        assert dialect.get_qmx_extra_info(text, "finalpron").split() == reading.split()


def readme_table():
    lines = README.splitlines()
    start = lines.index("| aliases (type) | road | analysers | resources | stages |")
    end = next(i for i in range(start, len(lines)) if not lines[i].startswith("|"))
    return "\n".join(lines[start:end]) + "\n"


def test_language_table_is_made_from_the_code():
    assert readme_table() == alias_table.markdown(alias_table.rows(BUILD_DIR))


def named_paths():
    """The files and folders of the checkout that the README names in code spans."""
    for span in re.findall(r"`([^`\n]+)`", README):
        for word in span.split():
            word = word.strip("(),;:'\"")
            if re.fullmatch(r"(tools|tests|bench|docs|scripts|fuzz|analyzer|\.ci)/[\w./-]*", word):
                yield word


def test_named_files_exist():
    paths = sorted(set(named_paths()))
    assert "tests/festival/mixed_analyzer_test.cpp" in paths
    assert [path for path in paths if not (SOURCE_DIR / path).exists()] == []


def test_benchmark_filters_select_benchmarks():
    commands = re.findall(r"build/bench/(\w+)(?: --benchmark_filter=(\S+?))?`", README)
    assert commands
    for program, pattern in commands:
        source = (SOURCE_DIR / "bench" / f"{program}.cpp").read_text(encoding="utf-8")
        names = re.findall(r"^BENCHMARK\((\w+)\)", source, re.M)
        assert any(re.search(pattern or ".", name) for name in names), (program, pattern)
