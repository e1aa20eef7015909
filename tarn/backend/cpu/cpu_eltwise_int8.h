// EltwiseInt8: the sum of two int8 channel-packed tensors, each with per-channel scales,
// requantised with the output's per-channel multipliers, clamped to [-127, 127] and truncated.
#pragma once

#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct EltwiseInt8Param;

class CPUEltwiseInt8 : public Execution {
  public:
    CPUEltwiseInt8(Backend* backend, const EltwiseInt8Param* param)
        : Execution(backend), mParam(param) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    const EltwiseInt8Param* mParam;  // in the model buffer
    std::vector<float> mScales[3];   // first input, second input, output
};

void registerCPUEltwiseInt8Creator();

}  // namespace Tarn
