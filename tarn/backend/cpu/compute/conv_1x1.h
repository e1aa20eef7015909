// A float convolution with a 1 x 1 kernel as one planned matrix product per thread slice: the
// packed input [icC4][E][4] times the packed weights, plus bias, clamped. Inputs that are not that
// matrix as they stand (batch above 1, padding, a stride) are first copied or sampled into one.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "tarn/backend/cpu/cpu_convolution_base.h"

namespace Tarn {

class StrassenMatMul;

class Conv1x1Execution : public CPUConvolutionBase {
  public:
    Conv1x1Execution(const Convolution2DCommon* common, Backend* backend, const float* weights,
                     int weightCount, const float* bias, int biasCount);
    Conv1x1Execution(std::shared_ptr<ConvolutionResource> resource,
                     const Convolution2DCommon* common, Backend* backend);
    ~Conv1x1Execution() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    bool onClone(Backend* target, const Op* op, Execution** out) override;

  private:
    struct Slice {
        bool active = true;
        std::shared_ptr<StrassenMatMul> planner;
    };

    std::shared_ptr<ConvolutionResource> mResource;
    std::vector<Slice> mSlices;
    std::shared_ptr<Tensor> mTempInput;
    std::shared_ptr<Tensor> mTempOutput;
    bool mNeedPretreat = false;
    std::function<void(const float*, float*)> mPretreat;
    std::function<void(const float*, float*)> mCopyBack;
};

}  // namespace Tarn
