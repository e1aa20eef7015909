// Runs of a transformer break model for one sentence each: n rows of `width` floats in, the
// model's output 0 out.
//
// RunTransfBreakModel makes everything for the one call (an executor of one CPU thread, a clone
// of the loaded module, the inputs) and releases it before it returns. TransfBreakRuns does the
// same work for a caller that runs sentence after sentence (an analyser): its executor is made
// once, and each model gets one clone, made at its first sentence and kept. Every run writes the
// whole of its inputs, a sentence of another length resizes the clone, and the output is copied
// out at once, so a run's result is that of a fresh clone whatever ran before; a run that fails
// drops its clone, and the next one starts from a new clone.
#pragma once

#include <memory>
#include <optional>
#include <vector>

namespace Tarn {
namespace Express {
class Executor;
class Module;
}  // namespace Express
}  // namespace Tarn

struct TransfBreakOutput {
    std::vector<int> Dims;
    std::vector<float> Values;
};

// Nothing when the module cannot be cloned, run or read.
std::optional<TransfBreakOutput> RunTransfBreakModel(const Tarn::Express::Module& module,
                                                     const float* rows, int n, int width);

// Not for use from two threads at once; the runs of one object may come from any thread, one
// after another.
class TransfBreakRuns {
  public:
    TransfBreakRuns();
    ~TransfBreakRuns();
    TransfBreakRuns(const TransfBreakRuns&) = delete;
    TransfBreakRuns& operator=(const TransfBreakRuns&) = delete;

    // As RunTransfBreakModel, on this object's clone of `module`; the clone holds a share of
    // the module, so the module lives as long as the clone does.
    std::optional<TransfBreakOutput> Run(const std::shared_ptr<Tarn::Express::Module>& module,
                                         const float* rows, int n, int width);

  private:
    struct Clone;
    std::shared_ptr<Tarn::Express::Executor> executor_;
    // One per model run so far; a record has few.
    std::vector<std::unique_ptr<Clone>> clones_;
};
