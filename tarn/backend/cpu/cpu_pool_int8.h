// PoolInt8: maximum or average pooling of an int8 tensor in any layout, pooled in NHWC scratch
// copies so that a window walks channels contiguously.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct PoolParam;

// Both kernels pool every image of an NHWC int8 tensor into another; only window positions
// inside the input take part. Max starts at -128; average rounds halves away from zero and writes
// 0 for a window with no position inside.
void poolInt8MaxNHWC(const Tensor* source, Tensor* destination, int strideX, int strideY,
                     int kernelX, int kernelY, int padX, int padY);
void poolInt8AverageNHWC(const Tensor* source, Tensor* destination, int strideX, int strideY,
                         int kernelX, int kernelY, int padX, int padY);

class CPUPoolInt8 : public Execution {
  public:
    CPUPoolInt8(Backend* backend, const PoolParam* param) : Execution(backend), mParam(param) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    const PoolParam* mParam;  // in the model buffer
    std::function<void(const Tensor*, Tensor*)> mTask;
    std::shared_ptr<Tensor> mInput, mOutput;  // NHWC scratch
};

void registerCPUPoolInt8Creator();

}  // namespace Tarn
