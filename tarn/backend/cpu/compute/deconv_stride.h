// A transposed convolution whose kernel is large against its stride: the kernel is split by
// stride offset into small sub-kernels, each reaching one sub-lattice of the output; tiles of
// 3 x 3 input pixels are gathered 16 at a time and every sub-kernel position is one packed
// product over all channels (square sub-kernels through a Winograd transform). Each part adds its
// tiles' overlapping output regions into the output under one lock.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "tarn/backend/cpu/cpu_convolution_base.h"

namespace Tarn {

class DeconvolutionWithStride : public CPUConvolutionBase {
  public:
    struct SubKernel {
        std::vector<float> weight;  // packed, per position
        int kernelWidth = 0, kernelHeight = 0;
        int offsetX = 0, offsetY = 0;
        bool useWinograd = false;
        int transformSize = 0;
        std::vector<float> sourceTransform;  // A^T, 3 x n
        std::vector<float> destTransform;    // B^T, n x n
        int positions() const {
            return useWinograd ? transformSize * transformSize : kernelWidth * kernelHeight;
        }
    };

    // Weights [ic][oc][kernelY][kernelX]; invalid when they do not fit oc = biasCount.
    DeconvolutionWithStride(const Convolution2DCommon* common, Backend* backend,
                            const float* weights, int weightCount, const float* bias,
                            int biasCount);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    const std::vector<SubKernel>& subKernels() const { return mSubKernels; }

  private:
    std::shared_ptr<ConvolutionResource> mResource;
    std::vector<SubKernel> mSubKernels;
    int mSourceCount = 0;
    int mOutputCount = 0;
    std::vector<float> mPostParameters;
    std::mutex mMergeLock;
    // Per part, sized at resize.
    struct Scratch {
        std::vector<float> sourceTiles, pack, destTiles, result, winograd;
        std::map<int, std::vector<float>> transformed, half;
    };
    std::vector<Scratch> mScratch;
};

}  // namespace Tarn
