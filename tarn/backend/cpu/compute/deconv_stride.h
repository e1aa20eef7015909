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
#include "tarn/backend/cpu/execution_memory.h"

namespace Tarn {

class DeconvolutionWithStride : public CPUConvolutionBase {
  public:
    struct SubKernel {
        std::shared_ptr<StaticBuffer> weight;  // float, packed, per position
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
    // The scratch reserved at the last resize, for the memory plan's tests.
    std::vector<const ScratchBuffer*> scratch() const;

  private:
    std::shared_ptr<ConvolutionResource> mResource;
    std::vector<SubKernel> mSubKernels;
    int mSourceCount = 0;
    int mOutputCount = 0;
    std::vector<float> mPostParameters;
    std::mutex mMergeLock;
    // Scratch in the backend's dynamic pool, one row per part, reserved at resize.
    int mThreads = 1;
    ScratchBuffer mSourceTiles;  // [parts][3 x 3][icC4 x eP x 4]
    ScratchBuffer mPack;         // [parts][icC4 x 4 x eP]
    ScratchBuffer mDestTiles;    // [parts][tileOutY x tileOutX][ocC4 x eP x 4]
    ScratchBuffer mResult;       // [parts][the most positions of a sub-kernel][ocC4 x eP x 4]
    ScratchBuffer mWinograd;     // [parts][the most Winograd positions][ocC4 x eP x 4]
    // Per transform size n: [2 x parts][n x n][icC4 x eP x 4]; row t the transformed tiles of
    // part t, row parts + t its half-way product.
    std::map<int, ScratchBuffer> mTransformed;
};

}  // namespace Tarn
