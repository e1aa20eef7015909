// A Tarn model buffer from outside through the front end's module road: loaded with its options,
// cloned under a one-thread executor and run once on small inputs when it loads.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tarn/express/executor.h"
#include "tarn/express/module.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Tarn::Express;
    static const std::vector<std::string> kInputs = {"tensor", "length"};
    static const std::vector<std::string> kOutputs = {"seqtagger/generator/dense/BiasAdd"};
    Module::Config config;
    config.prepareWeights = true;
    std::unique_ptr<Module> module(Module::load(kInputs, kOutputs, data, size, &config));
    if (module == nullptr) return 0;
    auto executor = Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
    ExecutorScope scope(executor);
    std::unique_ptr<Module> clone(Module::clone(module.get()));
    if (clone == nullptr) return 0;
    VARP tensor = _Input({1, 3, 2}, NHWC, halide_type_of<float>());
    VARP length = _Input({1}, NHWC, halide_type_of<int32_t>());
    auto* values = static_cast<float*>(tensor->writeInternal(true));
    for (int i = 0; i < 6; ++i) values[i] = 0.5f * i;
    *static_cast<int32_t*>(length->writeInternal(true)) = 3;
    for (const VARP& output : clone->onForward({tensor, length})) {
        if (output != nullptr && output->getInfo() != nullptr) output->readInternal();
    }
    return 0;
}
