#include "module/language/transf_break_run.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "tarn/express/executor.h"
#include "tarn/express/module.h"

std::optional<TransfBreakOutput> RunTransfBreakModel(const Tarn::Express::Module& module,
                                                     const float* rows, int n, int width) {
    using namespace Tarn::Express;
    if (rows == nullptr || n <= 0 || width <= 0) return std::nullopt;
    auto executor = Executor::newExecutor(FORWARD_CPU, Tarn::BackendConfig(), 1);
    if (executor == nullptr) return std::nullopt;
    ExecutorScope scope(executor);
    std::unique_ptr<Module> clone(Module::clone(&module, false));
    if (clone == nullptr) return std::nullopt;
    VARP tensor = _Input({1, n, width}, NHWC, halide_type_of<float>());
    VARP length = _Input({1}, NHWC, halide_type_of<int32_t>());
    auto* tensorData = static_cast<float*>(tensor->writeInternal(true));
    auto* lengthData = static_cast<int32_t*>(length->writeInternal(true));
    if (tensorData == nullptr || lengthData == nullptr) return std::nullopt;
    std::copy(rows, rows + static_cast<std::size_t>(n) * width, tensorData);
    *lengthData = n;
    std::vector<VARP> outputs = clone->onForward({tensor, length});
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
