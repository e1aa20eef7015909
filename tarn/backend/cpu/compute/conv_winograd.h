// A square-kernel convolution with stride and dilation 1 by Winograd F(u x u, k x k): every tile
// of u x u outputs has its alpha x alpha input window transformed (alpha = u + k - 1 of 4, 6 or
// 8), multiplied position by position with the weights transformed once at creation over all
// channels, in groups of 16 tiles, and transformed back.
#pragma once

#include <memory>
#include <vector>

#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/cpu_convolution_base.h"
#include "tarn/core/tensor.h"

namespace Tarn {

class WinogradConvolution : public CPUConvolutionBase {
  public:
    // Square kernel of side above 1 (kernelY present), stride and dilation 1.
    static bool isApplicable(const Convolution2DCommon* common);
    // The output unit whose estimated saving is greatest, or 0 when none pays.
    static int chooseUnit(const Convolution2DCommon* common, const Tensor* input,
                          const Tensor* output, int threadCount, Backend* backend);

    WinogradConvolution(const Convolution2DCommon* common, const Tensor* input,
                        const Tensor* output, Backend* backend, const float* weights,
                        int weightCount, const float* bias, int biasCount, int unit);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    bool onClone(Backend* target, const Op* op, Execution** out) override;

    int unit() const { return mA == nullptr ? 0 : mA->length(1); }

  private:
    WinogradConvolution(const WinogradConvolution& other, const Convolution2DCommon* common,
                        Backend* backend);

    std::shared_ptr<ConvolutionResource> mResource;
    std::shared_ptr<Tensor> mA, mB;
    WinogradTransform mSourceTransform = nullptr;
    WinogradTransform mDestTransform = nullptr;
    std::vector<float> mPostParameters;
    int mInputChannels = 0;
    // Per thread, sized at resize: transformed tiles and products, two scratch tiles, packed A.
    std::vector<std::vector<float>> mTileBuffers, mMidBuffers, mPackBuffers;
};

}  // namespace Tarn
