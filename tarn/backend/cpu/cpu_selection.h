// Selection on the CPU: Select chooses element-wise between two tensors, Where lists the
// coordinates of the true elements, SetDiff1D keeps the elements of one list absent from another.
#pragma once

#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUSelect : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

class CPUWhere : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

class CPUSetDiff1D : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

bool registerCPUSelectionCreators();

}  // namespace Tarn
