// The element-wise product, sum, maximum or difference of two or more float32 tensors of one
// size, folded from left to right: ((in0 op in1) op in2) ...
#pragma once

#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUEltwise : public Execution {
  public:
    CPUEltwise(Backend* backend, int operation, std::vector<float> coefficients)
        : Execution(backend), mOperation(operation), mCoefficients(std::move(coefficients)) {}
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    int mOperation;
    std::vector<float> mCoefficients;
};

void registerCPUEltwiseCreator();

}  // namespace Tarn
