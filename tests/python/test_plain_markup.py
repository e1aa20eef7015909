"""The symbols that mark plain text up (emphasis, a heading's hashes, a quote's ">", a list's
bullets, a table's pipes and rule rows, code's backticks and fences, a subtitle's tags) are not
read aloud, on any road: a text marked up reads as the text without its marks, in every call that
reads mark-up. Over the demo's resources (tools/make_demo_resources.py)."""

import pytest

# (alias, the text marked up, the same text written without its marks)
ROWS = [
    ("enus", "This is **very** important.", "This is very important."),
    ("enus", "# Shopping list\n- eggs\n- milk", "Shopping list\neggs\nmilk"),
    ("enus", "| Item | Price |\n|---|---|\n| Tea | $3 |", "Item, Price\nTea, $3"),
    ("engb", "> Run `make` and _wait_.", "Run make and wait."),
    ("engb", "<i>Hello</i> there.", "Hello there."),
    ("es", "{\\an8}Arriba, **por favor**.\n* uno\n* dos", "Arriba, por favor.\nuno\ndos"),
    ("german", "## Titel ##\n> Zitat", "Titel\nZitat"),
    ("zhcn", "**银行**在北京。", "银行在北京。"),
    ("cantonese", "- 我係香港人。", "我係香港人。"),
    ("japanese", "> **私は**学生です。", "私は学生です。"),
]


@pytest.mark.parametrize("alias, marked, plain", ROWS)
def test_symbols_that_mark_plain_text_up_are_not_read(selected, capture, alias, marked, plain):
    engine = selected(alias)
    expected = engine.gen_tacotron_symbols(plain)
    out, err = capture()
    assert expected != ""
    assert engine.gen_tacotron_symbols(marked) == expected
    assert capture() == (out, err)
    assert engine.get_qmx_extra_info(marked, "sentbreak") == \
        engine.get_qmx_extra_info(plain, "sentbreak")
