// One run of a transformer break model for one sentence: n rows of `width` floats in, the model's
// output 0 out, on an executor of one CPU thread made for this call and a clone of the loaded
// module, both released before it returns.
#pragma once

#include <optional>
#include <vector>

namespace Tarn {
namespace Express {
class Module;
}
}  // namespace Tarn

struct TransfBreakOutput {
    std::vector<int> Dims;
    std::vector<float> Values;
};

// Nothing when the module cannot be cloned, run or read.
std::optional<TransfBreakOutput> RunTransfBreakModel(const Tarn::Express::Module& module,
                                                     const float* rows, int n, int width);
