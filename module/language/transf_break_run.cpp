#include "module/language/transf_break_run.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "tarn/express/executor.h"
#include "tarn/express/module.h"

namespace {

using namespace Tarn::Express;

std::shared_ptr<Executor> OneThreadExecutor() {
    return Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
}

// The two inputs of a sentence of n units: "tensor" {1, n, width} and "length" {1}.
struct Inputs {
    VARP tensor;
    VARP length;
    int n = 0;
    int width = 0;

    void make(int rows, int columns) {
        tensor = _Input({1, rows, columns}, NHWC, halide_type_of<float>());
        length = _Input({1}, NHWC, halide_type_of<int32_t>());
        n = rows;
        width = columns;
    }
};

// Writes the whole of both inputs, runs `clone` on them and copies output 0 out.
std::optional<TransfBreakOutput> Forward(Module& clone, Inputs& inputs, const float* rows) {
    auto* tensorData = static_cast<float*>(inputs.tensor->writeInternal(true));
    auto* lengthData = static_cast<int32_t*>(inputs.length->writeInternal(true));
    if (tensorData == nullptr || lengthData == nullptr) return std::nullopt;
    std::copy(rows, rows + static_cast<std::size_t>(inputs.n) * inputs.width, tensorData);
    *lengthData = inputs.n;
    std::vector<VARP> outputs = clone.onForward({inputs.tensor, inputs.length});
    if (outputs.empty() || outputs[0] == nullptr) return std::nullopt;
    const Variable::Info* info = outputs[0]->getInfo();
    const auto* values = static_cast<const float*>(outputs[0]->readInternal());
    if (info == nullptr || values == nullptr || info->elementType != halide_type_of<float>()) {
        return std::nullopt;
    }
    TransfBreakOutput result;
    result.Dims = info->dims;
    result.Values.assign(values, values + info->elementCount);
    return result;
}

}  // namespace

std::optional<TransfBreakOutput> RunTransfBreakModel(const Module& module, const float* rows, int n,
                                                     int width) {
    if (rows == nullptr || n <= 0 || width <= 0) return std::nullopt;
    auto executor = OneThreadExecutor();
    if (executor == nullptr) return std::nullopt;
    ExecutorScope scope(executor);
    std::unique_ptr<Module> clone(Module::clone(&module, false));
    if (clone == nullptr) return std::nullopt;
    Inputs inputs;
    inputs.make(n, width);
    return Forward(*clone, inputs, rows);
}

struct TransfBreakRuns::Clone {
    std::shared_ptr<Module> source;
    // Declared after the source: released first.
    std::unique_ptr<Module> module;
    // Kept while sentences keep their length, so that the clone's session sees the same input
    // memory and shapes and runs without a new plan.
    Inputs inputs;
};

TransfBreakRuns::TransfBreakRuns() = default;

TransfBreakRuns::~TransfBreakRuns() {
    // The clones' sessions run on the executor's runtimes: they go first.
    clones_.clear();
}

std::optional<TransfBreakOutput> TransfBreakRuns::Run(const std::shared_ptr<Module>& module,
                                                      const float* rows, int n, int width) {
    if (module == nullptr || rows == nullptr || n <= 0 || width <= 0) return std::nullopt;
    if (executor_ == nullptr) executor_ = OneThreadExecutor();
    if (executor_ == nullptr) return std::nullopt;
    // A scope per run rather than one held open: scopes stack per thread, and the runs may come
    // from different threads.
    ExecutorScope scope(executor_);
    auto found = std::find_if(clones_.begin(), clones_.end(),
                              [&](const auto& clone) { return clone->source == module; });
    if (found == clones_.end()) {
        auto clone = std::make_unique<Clone>();
        clone->source = module;
        clone->module.reset(Module::clone(module.get(), false));
        if (clone->module == nullptr) return std::nullopt;
        clones_.push_back(std::move(clone));
        found = clones_.end() - 1;
    }
    Clone& clone = **found;
    if (clone.inputs.tensor == nullptr || clone.inputs.n != n || clone.inputs.width != width) {
        clone.inputs.make(n, width);
    }
    std::optional<TransfBreakOutput> result = Forward(*clone.module, clone.inputs, rows);
    if (!result) clones_.erase(found);
    return result;
}
