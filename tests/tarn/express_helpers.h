// Small pieces for the expression layer's tests: float constants, reading a variable back, name
// lists and an executor for the sentence at hand.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tarn/express/executor.h"
#include "tarn/express/ops.h"
#include "tarn/schema/model.h"

namespace tarn_test {

inline Tarn::Express::VARP FloatConst(std::vector<int> dims, std::vector<float> values,
                                      Tarn::Express::Dimensionformat layout = Tarn::Express::NHWC) {
    return Tarn::Express::_Const(values.data(), std::move(dims), layout);
}

// The values of a float variable, computed if need be; none when it has none or cannot compute.
inline std::vector<float> ReadFloats(Tarn::Express::VARP v) {
    const Tarn::Express::Variable::Info* info = v == nullptr ? nullptr : v->getInfo();
    const auto* data = info == nullptr ? nullptr : static_cast<const float*>(v->readInternal());
    if (data == nullptr) return {};
    return std::vector<float>(data, data + info->elementCount);
}

inline std::unique_ptr<Tarn::StringListT> StringList(std::vector<std::string> names) {
    auto list = std::make_unique<Tarn::StringListT>();
    list->data = std::move(names);
    return list;
}

// A CPU executor on one thread, in scope while the object lives.
struct Sentence {
    std::shared_ptr<Tarn::Express::Executor> executor =
        Tarn::Express::Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
    Tarn::Express::ExecutorScope scope{executor};
};

}  // namespace tarn_test
