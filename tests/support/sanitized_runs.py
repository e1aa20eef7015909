"""What the pytest suites run in the sanitizer build (KELPIE_SANITIZED=1).

The sanitizers look for memory faults on the module's code paths, which the rows of a table share
for the most part; what each row reads differently the plain build checks. So in the sanitizer
build every test runs, a table as an evenly spread sample of its rows, and a test marked
python_only (no native code) or word_list_build (a build from the public word lists, whose native
steps are the builder tools', not the module's) not at all."""
import os

import pytest

SANITIZED = os.environ.get("KELPIE_SANITIZED") == "1"

# Rows of one table that the sanitizer build runs, at most.
SAMPLED_ROWS = 12


def configure(config):
    config.addinivalue_line("markers", "python_only: runs no native code (skipped in the "
                            "sanitizer build, which has nothing to add)")
    config.addinivalue_line("markers", "word_list_build: builds from the public word lists, "
                            "through the builder tools (skipped in the sanitizer build: the "
                            "tools' C++ tests and fuzz targets run there)")


def sample(items):
    """Marks to skip, in the sanitizer build, the python_only tests and the rows of each table
    outside its sample: the first, the last, and others evenly spread between."""
    if not SANITIZED:
        return
    python_only = pytest.mark.skip(reason="runs no native code: checked by the plain build")
    word_list_build = pytest.mark.skip(reason="a build from the word lists, whose native steps "
                                       "are the tools': checked by the plain build")
    left_out = pytest.mark.skip(reason="a row outside the sanitizer build's sample of its table: "
                                "every row runs in the plain build")
    tables = {}
    for item in items:
        if item.get_closest_marker("python_only") is not None:
            item.add_marker(python_only)
        elif item.get_closest_marker("word_list_build") is not None:
            item.add_marker(word_list_build)
        elif getattr(item, "callspec", None) is not None:
            tables.setdefault((item.path, item.originalname), []).append(item)
    for rows in tables.values():
        if len(rows) <= SAMPLED_ROWS:
            continue
        kept = {round(k * (len(rows) - 1) / (SAMPLED_ROWS - 1)) for k in range(SAMPLED_ROWS)}
        for index, item in enumerate(rows):
            if index not in kept:
                item.add_marker(left_out)
