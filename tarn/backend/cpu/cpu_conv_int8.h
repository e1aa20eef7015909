// ConvInt8: a 2-D convolution of int8 NC4HW4 tensors with int8 weights, int32 sums and a
// per-output-channel requantisation. The weight record is shared by an execution and its clones;
// the execution gathers two output pixels at a time into a column row and runs the int8 matrix
// unit over it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/backend/cpu/compute/int8_gemm.h"
#include "tarn/backend/cpu/cpu_convolution_base.h"
#include "tarn/backend/cpu/execution_memory.h"

namespace Tarn {

struct Convolution2D;

// Weights, bias and scales in the static pool of the backend that made the record.
struct Int8ConvolutionResource {
    // Empty when a table is missing, the weights or requantisation values cannot be read, or a
    // buffer cannot be had.
    static std::shared_ptr<Int8ConvolutionResource> make(Backend* backend,
                                                         const Convolution2D* convolution,
                                                         float inputScale, float outputScale);
    // The same record for a depthwise convolution: weights [oc4][kernelH * kernelW][4].
    static std::shared_ptr<Int8ConvolutionResource> makeDepthwise(Backend* backend,
                                                                  const Convolution2D* convolution,
                                                                  float inputScale,
                                                                  float outputScale);
    // Rescales bias and scales in place for new non-zero tensor scales.
    void updateScales(float inputScale, float outputScale);

    StaticBuffer weight;  // int8 [oc4][lines][4][16]
    StaticBuffer bias;    // int32, oc4 x 4
    StaticBuffer scale;   // float, oc4 x 4
    bool relu = false;
    bool fast = false;  // the stored algorithm asks for the fast unit (the same arithmetic)
    int32_t activationBits = 8;
    int32_t inputZeroPoint = 0, outputZeroPoint = 0, lowerBound = -128, upperBound = 127;
    float inputScale = 0.0f, outputScale = 0.0f;
    int lines = 0, outputQuads = 0;
    std::shared_ptr<void> holder;  // decoded stored weights while the layout is copied
};

// Where the im2col of one tile reads: pads, dilations, strides, kernel, channel blocks, reduction
// lines and the input and output extents.
struct Int8Im2ColParameters {
    int padX, padY, dilateX, dilateY, strideX, strideY, kernelX, kernelY;
    int inputBlocks, lines, iw, ih, ow, oh;
};

// Fills a column row (lines x 32 bytes) with `fill`, then copies the channel blocks that output
// pixels first .. first + count - 1 see into their slots.
void Int8Im2ColGeneral(int8_t* column, const int8_t* input, int8_t fill,
                       const Int8Im2ColParameters& p, int first, int count);

// The same bytes where the input has a single channel block.
void Int8Im2ColOneBlock(int8_t* column, const int8_t* input, int8_t fill,
                        const Int8Im2ColParameters& p, int first, int count);
// The same bytes for a 1x1 kernel at stride 1 without padding over equal input and output planes,
// with an even number of channel blocks.
void Int8Im2ColFast1x1(int8_t* column, const int8_t* input, int8_t fill,
                       const Int8Im2ColParameters& p, int first, int count);
using Int8Im2ColRoutine = void (*)(int8_t*, const int8_t*, int8_t, const Int8Im2ColParameters&, int,
                                   int);

class CPUConvInt8 : public CPUConvolutionBase {
  public:
    CPUConvInt8(Backend* backend, const Convolution2DCommon* common,
                std::shared_ptr<Int8ConvolutionResource> resource)
        : CPUConvolutionBase(common, backend), mResource(std::move(resource)) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    bool onClone(Backend* target, const Op* op, Execution** out) override;

  private:
    std::shared_ptr<Int8ConvolutionResource> mResource;
    Int8Im2ColParameters mIm2Col{};
    Int8Im2ColRoutine mIm2ColRoutine = Int8Im2ColGeneral;
    int mTiles = 0;
    int mThreads = 1;
    ScratchBuffer mColumns;  // int8 [threads][2][lines x 16]
};

// DepthwiseConvInt8: each channel with its own kernel, plane by plane through a padded scratch
// plane that holds the input zero point outside the input.
class CPUDepthwiseConvInt8 : public Execution {
  public:
    CPUDepthwiseConvInt8(Backend* backend, const Convolution2DCommon* common,
                         std::shared_ptr<Int8ConvolutionResource> resource)
        : Execution(backend), mCommon(common), mResource(std::move(resource)) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    bool onClone(Backend* target, const Op* op, Execution** out) override;

  private:
    const Convolution2DCommon* mCommon;  // in the model buffer
    std::shared_ptr<Int8ConvolutionResource> mResource;
    int mThreads = 1;
    int mPadLeft = 0, mPadTop = 0, mPaddedWidth = 0, mPaddedHeight = 0;
    ScratchBuffer mScratch;  // int8 [threads][padded plane x 4]
};

void registerCPUConvInt8Creator();
void registerCPUDepthwiseConvInt8Creator();

}  // namespace Tarn
