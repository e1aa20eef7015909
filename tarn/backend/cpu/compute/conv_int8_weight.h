// A float convolution whose weights stay int8 codes with one float scale per output channel: the
// input is quantised to int8 with the record's scale and code range, int8 products are summed in
// float two output positions at a time, and the sums become the output with the channel scale,
// the bias and the relu or relu6 clamp.
#pragma once

#include <memory>
#include <vector>

#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/backend/cpu/cpu_convolution_base.h"
#include "tarn/backend/cpu/execution_memory.h"

namespace Tarn {

class ConvInt8WeightExecution : public CPUConvolutionBase {
  public:
    // `bias` holds `biasCount` values, one per output channel.
    ConvInt8WeightExecution(const Convolution2DCommon* common, Backend* backend,
                            const ConvolutionCommon::Int8Common& weights, const float* bias,
                            int biasCount);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    float inputMin() const { return mInputMin; }
    float inputMax() const { return mInputMax; }
    float codeScale() const { return mCodeScale; }
    // The scratch reserved at the last resize, for the memory plan's tests.
    std::vector<const ScratchBuffer*> scratch() const {
        return {&mQuantInput, &mTiles, &mLastColumn};
    }

  private:
    // The codes of tile positions first .. first + count - 1 into `tile`, zeros elsewhere.
    void gather(int8_t* tile, const int8_t* input, int first, int count) const;

    int mOc = 0, mIc = 0, mOcC4 = 0, mIcC4 = 0, mDepthSteps = 0;
    std::vector<int8_t> mWeightCodes;   // [ocC4][depthSteps][4][8], zero where nothing is stored
    std::vector<float> mChannelScales;  // per output channel, zero tail
    std::vector<float> mHalfBias;       // bias / 2, zero tail
    // Scratch in the backend's dynamic pool, reserved at resize.
    ScratchBuffer mQuantInput;  // int8, one batch in the input's layout
    ScratchBuffer mTiles;       // int8, per thread [2][depthSteps * 8]
    ScratchBuffer mLastColumn;  // float, per thread [2][ocC4 * 4]
    int mPadX = 0, mPadY = 0, mIw = 0, mIh = 0, mOw = 0, mOh = 0, mInputBlocks = 0;
    int mThreads = 1;
    float mInputMin = 0.0f, mInputMax = 0.0f, mCodeScale = 0.0f;
    std::vector<float> mPost;
};

}  // namespace Tarn
