// Executions that turn indices into tensors and back: OneHot expands indices into one-hot rows,
// UnravelIndex turns flat indices into coordinates, ScatterNd adds update slices into a zeroed
// output at index tuples. The Plugin op type has a creator that only says plugins are not
// available. Indices are int32.
#pragma once

#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

// Inputs: indices, depth, on value, off value (32-bit elements).
class CPUOneHot : public Execution {
  public:
    CPUOneHot(Backend* backend, int axis) : Execution(backend), mAxis(axis) {}
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    int mAxis;
};

// Inputs: indices, dims. Output int32 [dims count, index count].
class CPUUnravelIndex : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

// Inputs: indices, updates. Output float32 or int32 of the updates' type.
class CPUScatterNd : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

bool registerCPUOneHotCreator();
bool registerCPUUnravelIndexCreator();
bool registerCPUScatterNdCreator();
bool registerCPUPluginCreator();

}  // namespace Tarn
