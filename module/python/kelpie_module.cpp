// The extension module: a list of bindings; the work lives in the engine.
#include <pybind11/pybind11.h>

#include "module/engine.h"

namespace py = pybind11;

PYBIND11_MODULE(kelpie, m) {
    py::class_<TtsFrontendEngine>(m, "TtsFrontendEngine")
        .def(py::init<>())
        .def("initialize", &TtsFrontendEngine::initialize)
        .def("set_tokenizer_config_name", &TtsFrontendEngine::set_tokenizer_config_name)
        .def("set_lang_type", &TtsFrontendEngine::set_lang_type)
        .def("enable_pinyin_mix", &TtsFrontendEngine::enable_pinyin_mix)
        .def("enable_erhua", &TtsFrontendEngine::enable_erhua)
        .def("get_qmx_extra_info", &TtsFrontendEngine::get_qmx_extra_info)
        .def("set_breakmodel_index", &TtsFrontendEngine::set_breakmodel_index)
        .def("gen_tacotron_symbols", &TtsFrontendEngine::gen_tacotron_symbols)
        .def("fast_word_seg", &TtsFrontendEngine::fast_word_seg)
        .def("do_voicegen_qmx", &TtsFrontendEngine::do_voicegen_qmx);
}
