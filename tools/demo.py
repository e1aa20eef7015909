"""Runs the front end on sample texts: `make demo`."""
import os
import sys

build_dir = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
sys.path.insert(0, build_dir)

import kelpie  # noqa: E402


def show(label, value):
    print(f"{label:<44} -> {value!r}", flush=True)


def main():
    engine = kelpie.TtsFrontendEngine()
    print("A fresh engine reports what it is missing (its messages come first):", flush=True)
    show("gen_tacotron_symbols('今天天气很好')", engine.gen_tacotron_symbols("今天天气很好"))
    show("gen_tacotron_symbols(None)", engine.gen_tacotron_symbols(None))
    show("set_lang_type('zhcn')", engine.set_lang_type("zhcn"))
    show("set_tokenizer_config_name('multilingual')",
         engine.set_tokenizer_config_name("multilingual"))
    show("get_qmx_extra_info('1+1', 'tn')", engine.get_qmx_extra_info("1+1", "tn"))
    show("set_breakmodel_index(0)", engine.set_breakmodel_index(0))
    show("fast_word_seg('今天')", engine.fast_word_seg("今天"))
    show("do_voicegen_qmx('Hello')", engine.do_voicegen_qmx("Hello"))
    show("initialize(None)", engine.initialize(None))
    missing = os.path.join(build_dir, "no-such-resources")
    show("initialize('<missing directory>')", engine.initialize(missing))


if __name__ == "__main__":
    main()
