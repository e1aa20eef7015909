// Any float convolution as tiles of 16 output pixels: the input pixels each tile's kernel windows
// cover are gathered into a packed tile and multiplied by the weights packed once, with bias and
// clamp in the product kernel. On a 1-D streaming input (width 1, run along the height) the
// executor also carries the last input positions of one run into the first positions of the
// next, on a private copy of the input.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "tarn/backend/cpu/cpu_convolution_base.h"

namespace Tarn {

// Rows of one length, first in first out, at most `capacity` of them.
class ContextCache {
  public:
    // Sets the row length when empty; grows the capacity (rows kept in order).
    void reserve(int rowLength, int capacity);
    // Does nothing when full or for a row of another length.
    void append(const std::vector<float>& row);
    // Drops up to n rows from the front.
    void take(int n);
    const std::vector<float>& row(int k) const { return mRows[k]; }
    int count() const { return static_cast<int>(mRows.size()); }
    int capacity() const { return mCapacity; }
    int rowLength() const { return mRowLength; }
    bool full() const { return count() >= mCapacity; }

  private:
    std::deque<std::vector<float>> mRows;
    int mRowLength = 0;
    int mCapacity = 0;
};

class TiledConvolutionCore : public CPUConvolutionBase {
  public:
    TiledConvolutionCore(const Convolution2DCommon* common, Backend* backend)
        : CPUConvolutionBase(common, backend) {}
    // inputs: image, packed weights, padded bias.
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    const ContextCache& contextCache() const { return mCache; }
    // Whether the last resize found the streaming layout the context applies to.
    bool streaming() const { return mStreaming; }

  private:
    void prepareContext();
    // The context step on the private copy of the first image.
    void applyContext(float* image);

    std::vector<std::vector<float>> mPackBuffers;      // one packed tile per part
    std::vector<std::vector<float*>> mGatherPointers;  // per part
    std::vector<std::vector<int32_t>> mGatherValues;   // per part, four per entry
    std::vector<float> mPrivateInput;                  // the input with its context applied
    bool mNeedsPreparation = true;
    bool mStreaming = false;
    ContextCache mCache;
    int mContextLength = 0;  // C
    int mChannels = 0;
    int mPlane = 0;
    int mParts = 1;
    std::function<void(int, const float*, float*)> mCompute;
};

class TiledConvolutionExecution : public Execution {
  public:
    TiledConvolutionExecution(const Convolution2DCommon* common, Backend* backend,
                              const float* weights, int weightCount, const float* bias,
                              int biasCount);
    TiledConvolutionExecution(std::shared_ptr<ConvolutionResource> resource,
                              const Convolution2DCommon* common, Backend* backend);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    bool onClone(Backend* target, const Op* op, Execution** out) override;

    const TiledConvolutionCore& core() const { return *mCore; }

  private:
    std::shared_ptr<ConvolutionResource> mResource;
    std::shared_ptr<TiledConvolutionCore> mCore;
    std::vector<Tensor*> mInputs;
};

}  // namespace Tarn
