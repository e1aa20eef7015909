// A depthwise 3x3 convolution with stride and dilation 1 by Winograd F(2,3) along the width:
// each output row comes from three transformed input rows, two pixels per unit, and each part of
// the thread pool rolls its own cache of three transformed rows down its channel planes.
#pragma once

#include <memory>
#include <vector>

#include "tarn/backend/cpu/cpu_convolution_base.h"

namespace Tarn {

class DepthwiseConv3x3Execution : public CPUConvolutionBase {
  public:
    // Nine weights per channel; invalid when weights or bias cannot be stored.
    DepthwiseConv3x3Execution(const Convolution2DCommon* common, Backend* backend,
                              const float* weights, int weightCount, const float* bias,
                              int biasCount);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    bool onClone(Backend* target, const Op* op, Execution** out) override;

  private:
    DepthwiseConv3x3Execution(std::shared_ptr<ConvolutionResource> resource,
                              const Convolution2DCommon* common, Backend* backend);

    std::shared_ptr<ConvolutionResource> mResource;
    std::vector<std::vector<float>> mRowCache;  // per part: three rows of units x 16 floats
    int mSourceStartX = 0;
    int mSourceEndX = 0;
    std::vector<float> mPostParameters;
};

}  // namespace Tarn
