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

// What both directions share: the scales laid out per channel block at resize, and the zero
// point.
class CPUInt8Conversion : public Execution {
  public:
    CPUInt8Conversion(Backend* backend, const Int8ScaleParam* param, const char* name);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;

  protected:
    const Int8ScaleParam* mParam;  // in the model buffer
    const char* mName;
    std::vector<float> mScales;
    int32_t mZeroPoint;
};

class CPUFloatToInt8 : public CPUInt8Conversion {
  public:
    CPUFloatToInt8(Backend* backend, const Int8ScaleParam* param);
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    int32_t mLower, mUpper;
};

class CPUInt8ToFloat : public CPUInt8Conversion {
  public:
    CPUInt8ToFloat(Backend* backend, const Int8ScaleParam* param)
        : CPUInt8Conversion(backend, param, "Int8ToFloat") {}
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

void registerCPUFloatToInt8Creator();
void registerCPUInt8ToFloatCreator();

}  // namespace Tarn
