// Instance normalisation with given statistics: every channel of every image of a channel-packed
// input becomes scale x (x - mean) / sqrt(variance + epsilon) + shift, the mean and variance
// coming in as inputs 1 and 2, the scale and shift from the op.
#pragma once

#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUInstanceNorm : public Execution {
  public:
    // `scale` and `shift` hold at least `channels` values (the creator checks).
    CPUInstanceNorm(Backend* backend, int channels, const float* scale, const float* shift,
                    float epsilon);
    ~CPUInstanceNorm() override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    int mChannels;
    // 64-byte aligned, the channel count rounded up to 4, zero past the model's values.
    float* mScale = nullptr;
    float* mShift = nullptr;
    int mLength = 0;
    float mEpsilon;
};

void registerCPUInstanceNormCreator();

}  // namespace Tarn
