// Softmax along one axis on the CPU: y = exp(x - m) / sum exp(x - m), m the axis maximum. A
// channel-packed input is unpacked first and its result packed back.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUSoftmax : public Execution {
  public:
    CPUSoftmax(Backend* backend, int axis);
    ~CPUSoftmax() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // One softmax over `channel` contiguous values, one thread; the plain form the benchmark sets
    // beside the execution.
    static void softmaxRowScalar(float* dst, const float* src, int channel);

  private:
    void softmaxCore(const float* source, float* destination, int inside, int outside, int channel);

    int mAxis;
    std::unique_ptr<Tensor> mStorage;
    std::unique_ptr<Tensor> mMaxValue;
    std::unique_ptr<Tensor> mSumValue;
    bool mNeedUnpackC4 = false;
};

bool registerCPUSoftmaxCreator();

}  // namespace Tarn
