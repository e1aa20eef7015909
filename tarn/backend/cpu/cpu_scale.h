// dst = src x scale[c] + bias[c] per channel of a channel-packed tensor, with the op's constant
// scales and biases held in one static buffer padded to whole channel blocks.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/tensor.h"

namespace Tarn {

struct Op;

class CPUScale : public Execution {
  public:
    // The op must carry scales and at least as many biases when it has biases (the creator
    // checks both). A buffer that cannot be had leaves the execution invalid.
    CPUScale(const Op* op, Backend* backend);
    ~CPUScale() override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    // Row 0 the scales, row 1 the biases, each zero-padded to whole channel blocks.
    std::unique_ptr<Tensor> mScaleBias;
    int mBlocks = 0;
};

void registerCPUScaleCreator();

}  // namespace Tarn
