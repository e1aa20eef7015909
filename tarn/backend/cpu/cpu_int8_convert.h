// FloatToInt8 and Int8ToFloat: the entry and exit of an int8 section of a net. Both work on
// channel-packed (NC4HW4) tensors a block of four channels at a time, with one scale per channel.
#pragma once

#include <cstdint>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct Int8ScaleParam;

// The per-channel scales of a block-packed tensor: one scale fills every lane, a list of at least
// the channel count fills the real lanes and leaves the padding lanes 0; anything else is refused.
bool blockScales(const Int8ScaleParam* param, int channels, std::vector<float>* scales);

class CPUFloatToInt8 : public Execution {
  public:
    CPUFloatToInt8(Backend* backend, const Int8ScaleParam* param);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    const Int8ScaleParam* mParam;  // in the model buffer
    std::vector<float> mScales;
    int32_t mZeroPoint;
    int32_t mLower, mUpper;
};

class CPUInt8ToFloat : public Execution {
  public:
    CPUInt8ToFloat(Backend* backend, const Int8ScaleParam* param);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    const Int8ScaleParam* mParam;  // in the model buffer
    std::vector<float> mScales;
    int32_t mZeroPoint;
};

void registerCPUFloatToInt8Creator();
void registerCPUInt8ToFloatCreator();

}  // namespace Tarn
