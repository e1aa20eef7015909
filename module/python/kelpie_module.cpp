// The extension module: a list of bindings; the work lives in the engine.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "common/interrupt.h"
#include "common/messages.h"
#include "common/version.h"
#include "module/engine.h"

namespace py = pybind11;

namespace {

// How a Python argument reaches an engine parameter. Strings arrive whole, so that a NUL inside
// one can be seen instead of cutting the C string there; None stays the null pointer that the
// engine reports itself.
template <typename T>
struct PyArg {
    using type = T;
    static T Pass(T value) { return value; }
    static bool HasNul(const T&) { return false; }
};

template <>
struct PyArg<const char*> {
    using type = std::optional<std::string>;
    static const char* Pass(const type& value) { return value ? value->c_str() : nullptr; }
    static bool HasNul(const type& value) {
        return value && value->find('\0') != std::string::npos;
    }
};

// The engine behind `self`. pybind11's own caster lets None through as a null pointer and gives
// an instance whose __init__ never ran as unconstructed memory; either would crash the host.
TtsFrontendEngine& EngineOf(py::handle self) {
    if (py::isinstance<TtsFrontendEngine>(self)) {
        auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
        py::detail::value_and_holder held =
            instance->get_value_and_holder(py::detail::get_type_info(typeid(TtsFrontendEngine)));
        if (held && held.holder_constructed()) return *held.value_ptr<TtsFrontendEngine>();
    }
    throw py::type_error("not an initialised TtsFrontendEngine");
}

// Python's signal handlers, run from inside a call: true when one raised (KeyboardInterrupt for
// Ctrl-C), whose exception then waits to be raised when the call returns. The call holds the
// interpreter lock, as every call does.
bool PythonAsksToStop() { return PyErr_CheckSignals() != 0; }

// Marks an engine as inside a call for the call's length. Signal handlers run during a call: one
// that called the same engine again would change the state that the call is working on, so that
// call raises RuntimeError instead (and so stops the call it came from). So does a call from
// another thread, which gets in while a call's signal handler runs Python code: an engine is not
// to be shared by threads. Every call holds the interpreter lock whenever it is here: no other
// thread is inside the map meanwhile.
class OneCallAtATime {
  public:
    explicit OneCallAtATime(const TtsFrontendEngine& engine) : engine_(&engine) {
        const unsigned long thread = PyThread_get_thread_ident();
        const auto [place, entered] = InCall().emplace(engine_, thread);
        if (entered) return;
        engine_ = nullptr;
        if (place->second == thread) {
            throw std::runtime_error(
                "TtsFrontendEngine called from within one of its own calls (a signal handler): "
                "an engine serves one call at a time");
        }
        throw std::runtime_error("TtsFrontendEngine called from thread " + std::to_string(thread) +
                                 " while one of its calls runs on thread " +
                                 std::to_string(place->second) +
                                 ": an engine serves one call at a time; give each thread an "
                                 "engine of its own");
    }
    ~OneCallAtATime() {
        if (engine_ != nullptr) InCall().erase(engine_);
    }
    OneCallAtATime(const OneCallAtATime&) = delete;
    OneCallAtATime& operator=(const OneCallAtATime&) = delete;

  private:
    // The engines inside a call, each with the thread of its call (Python's thread identifier).
    static std::unordered_map<const TtsFrontendEngine*, unsigned long>& InCall() {
        static auto* engines = new std::unordered_map<const TtsFrontendEngine*, unsigned long>();
        return *engines;
    }
    const TtsFrontendEngine* engine_;
};

// The bound form of an engine method. A call that a signal handler stops (the engine asks between
// sentences and between the steps of its start) raises the handler's exception, its answer
// dropped.
template <typename R, typename... A>
auto Bind(R (TtsFrontendEngine::*method)(A...)) {
    return [method](py::handle self, typename PyArg<A>::type... args) -> R {
        TtsFrontendEngine& engine = EngineOf(self);
        if ((PyArg<A>::HasNul(args) || ...)) {
            PrintOutLine("argument contains a NUL character");
            return R();
        }
        const OneCallAtATime one(engine);
        const InterruptCheck check(&PythonAsksToStop);
        if constexpr (std::is_void_v<R>) {
            (engine.*method)(PyArg<A>::Pass(args)...);
            if (check.stopped()) throw py::error_already_set();
        } else {
            R result = (engine.*method)(PyArg<A>::Pass(args)...);
            if (check.stopped()) throw py::error_already_set();
            return result;
        }
    };
}

}  // namespace

PYBIND11_MODULE(kelpie, m) {
    m.attr("__version__") = kKelpieVersion;
    py::class_<TtsFrontendEngine>(m, "TtsFrontendEngine")
        .def(py::init<>())
        .def("initialize", Bind(&TtsFrontendEngine::initialize))
        .def("set_tokenizer_config_name", Bind(&TtsFrontendEngine::set_tokenizer_config_name))
        .def("set_lang_type", Bind(&TtsFrontendEngine::set_lang_type))
        .def("enable_pinyin_mix", Bind(&TtsFrontendEngine::enable_pinyin_mix))
        .def("enable_erhua", Bind(&TtsFrontendEngine::enable_erhua))
        .def("get_qmx_extra_info", Bind(&TtsFrontendEngine::get_qmx_extra_info))
        .def("set_breakmodel_index", Bind(&TtsFrontendEngine::set_breakmodel_index))
        .def("gen_tacotron_symbols", Bind(&TtsFrontendEngine::gen_tacotron_symbols))
        .def("fast_word_seg", Bind(&TtsFrontendEngine::fast_word_seg))
        .def("do_voicegen_qmx", Bind(&TtsFrontendEngine::do_voicegen_qmx));
}
