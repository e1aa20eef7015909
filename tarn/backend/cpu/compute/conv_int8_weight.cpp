/*
 * Convolves float input with int8 weights by turning each image into int8 codes, multiplying tiles
 * of two output positions against packed weights, and finishing the float sums per channel block.
 * The constructor packs the weights, resize fixes the geometry and reserves scratch, and execute
 * runs quantise, tile and finishing passes in that order for each batch. gather() and the weight
 * packing must agree on one depth order, since the kernel pairs their codes purely by position.
 * The quantised image is shared by the threads, while tile and last-column scratch is split by
 * thread index.
 */
#include "tarn/backend/cpu/compute/conv_int8_weight.h"

#include <algorithm>
#include <cstring>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/compute/int8_convert.h"
#include "tarn/backend/cpu/compute/int8_gemm.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

// The channel counts are derived, not read from `common`: outputs from the bias count, inputs from
// the number of codes. For 3x3 taps, 16 outputs and 1152 codes that gives 1152 / 9 / 16 = 8
// inputs. With no outputs the input count is set to 0 without dividing.
ConvInt8WeightExecution::ConvInt8WeightExecution(const Convolution2DCommon* common,
                                                 Backend* backend,
                                                 const ConvolutionCommon::Int8Common& weights,
                                                 const float* bias, int biasCount)
    : CPUConvolutionBase(common, backend) {
    mOc = std::max(0, biasCount);
    mOcC4 = (mOc + 3) / 4;
    mHalfBias.assign(static_cast<size_t>(mOcC4) * 4, 0.0f);
    // Halved because both calls of the finishing pass in onExecute are handed this array, so the
    // two halves make up the whole bias.
    for (int c = 0; c < mOc; ++c) mHalfBias[c] = 0.5f * bias[c];
    const VORNQuan* source = weights.source;
    if (source != nullptr) {
        // intB is the lower end of the code range and intA the upper. Without a source record,
        // range and scale keep their zero defaults.
        mInputMin = static_cast<float>(source->intB());
        mInputMax = static_cast<float>(source->intA());
        mCodeScale = source->scaleHint();
        if (!flatbuffers::IsFieldPresent(source, VORNQuan::VT_INTA) ||
            !flatbuffers::IsFieldPresent(source, VORNQuan::VT_INTB) ||
            !flatbuffers::IsFieldPresent(source, VORNQuan::VT_SCALEHINT)) {
            // Kept as it is (every input code 0), but not silently.
            TARN_PRINT(
                "Int8-weight convolution without an input code range or scale: every "
                "input code is 0\n");
        }
    }
    // Sized to at least whole blocks of four because the finishing pass takes the scales a block
    // at a time. With 6 outputs there are 8 entries and the last two stay 0.
    mChannelScales.assign(std::max(weights.scales.size(), static_cast<size_t>(mOcC4) * 4), 0.0f);
    std::copy(weights.scales.begin(), weights.scales.end(), mChannelScales.begin());
    const int kx = std::max(1, common->kernelX()), ky = std::max(1, common->kernelY());
    const int taps = kx * ky;
    mIc = mOc > 0 ? static_cast<int>(weights.quantWeight.size() / taps / mOc) : 0;
    mIcC4 = (mIc + 3) / 4;
    // A depth step holds two blocks of four input channels, eight codes. Nine taps with 2 blocks
    // each need 18 blocks, so 9 steps; an odd block count leaves half of the last step zero.
    mDepthSteps = (taps * mIcC4 + 1) / 2;
    // Zero-filled, so that lanes beyond the channels never meet a stray code.
    mWeightCodes.assign(static_cast<size_t>(mOcC4) * mDepthSteps * 32, 0);
    for (int j = 0; j < mOc; ++j) {
        for (int i = 0; i < mIc; ++i) {
            for (int k = 0; k < taps; ++k) {
                // The depth index runs over taps first and channel blocks within a tap, just as in
                // gather(). With 8 inputs and 9 taps, output 5, input 6, tap 1 gives d = 3 and
                // moves code 415 to slot ((1 * 9 + 1) * 4 + 1) * 8 + 4 + 2 = 334.
                const int d = k * mIcC4 + i / 4;
                mWeightCodes[((static_cast<size_t>(j / 4) * mDepthSteps + d / 2) * 4 + j % 4) * 8 +
                             (d % 2) * 4 + i % 4] =
                    weights.quantWeight[(static_cast<size_t>(j) * mIc + i) * taps + k];
            }
        }
    }
    // Nothing to convolve with: not a usable execution.
    if (mOc <= 0 || mIc <= 0) mValid = false;
}

ErrorCode ConvInt8WeightExecution::onResize(const std::vector<Tensor*>& inputs,
                                            const std::vector<Tensor*>& outputs) {
    const ErrorCode code = CPUConvolutionBase::onResize(inputs, outputs);
    if (code != ERROR_NONE) return code;
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    if (input->dimensions() != 4 || output->dimensions() != 4) return ERROR_SHAPE;
    mPadX = padX();
    mPadY = padY();
    mIh = input->length(2);
    mIw = input->length(3);
    mOh = output->length(2);
    mOw = output->length(3);
    mInputBlocks = (input->length(1) + 3) / 4;
    // The gather reads every channel block the weights have; the output step writes every block.
    if (mInputBlocks < mIcC4 || (output->length(1) + 3) / 4 < mOcC4 ||
        output->length(0) < input->length(0) || mCommon->strideX() < 1 || mCommon->strideY() < 1 ||
        mCommon->dilateX() < 1 || mCommon->dilateY() < 1) {
        return ERROR_SHAPE;
    }
    // An odd output plane ends in a tile with one position: 25 positions make 13 tiles. Threads
    // are capped at the tile count, but stay at least 1 so that scratch sizes and the loop step
    // are never zero.
    const int tiles = (mOh * mOw + 1) / 2;
    const int threads = static_cast<CPUBackend*>(backend())->runtime()->threadCount();
    mThreads = std::max(1, std::min(tiles, std::max(threads, 1)));
    mPost = makePostParameters();
    if (!mQuantInput.shape(int64_t{mInputBlocks} * mIh * mIw * 4, halide_type_of<int8_t>()) ||
        !mTiles.shape(int64_t{mThreads} * 2 * mDepthSteps * 8, halide_type_of<int8_t>()) ||
        !mLastColumn.shape(int64_t{mThreads} * 2 * mOcC4 * 4, halide_type_of<float>())) {
        return ERROR_NO_MEMORY;
    }
    return reserveScratch(backend(), {&mQuantInput, &mTiles, &mLastColumn});
}

// Copies codes four channels at a time, after clipping the kernel window to the image. The tile is
// laid out as [depth step][position][8 codes], so the kernel reads both positions of a step
// together.
void ConvInt8WeightExecution::gather(int8_t* tile, const int8_t* input, int first,
                                     int count) const {
    // The tile is reused, so whatever the loops skip (padding taps, an absent second position, an
    // unpaired last block) must be cleared of the previous tile's codes.
    std::memset(tile, 0, static_cast<size_t>(mDepthSteps) * 16);
    const int kx = std::max(1, mCommon->kernelX()), ky = std::max(1, mCommon->kernelY());
    const int sxStep = mCommon->strideX(), syStep = mCommon->strideY();
    const int dx = mCommon->dilateX(), dy = mCommon->dilateY();
    const size_t plane = static_cast<size_t>(mIh) * mIw;
    for (int x = 0; x < count; ++x) {
        const int p = first + x;
        const int sy = p / mOw * syStep - mPadY, sx = p % mOw * sxStep - mPadX;
        // These bounds are the first tap at or after row 0 and the end of the taps inside the
        // image. With sy = -3 and dy = 2 the taps fall on rows -3, -1 and 1, and (2 + 3 - 1) / 2 =
        // 2 picks the third. A window wholly outside gives an empty range.
        const int fy0 = std::max(0, (dy - sy - 1) / dy),
                  fy1 = std::min(ky, (mIh - sy + dy - 1) / dy);
        const int fx0 = std::max(0, (dx - sx - 1) / dx),
                  fx1 = std::min(kx, (mIw - sx + dx - 1) / dx);
        for (int fy = fy0; fy < fy1; ++fy) {
            for (int fx = fx0; fx < fx1; ++fx) {
                const size_t at = static_cast<size_t>(sy + fy * dy) * mIw + sx + fx * dx;
                for (int z = 0; z < mIcC4; ++z) {
                    const int d = (fy * kx + fx) * mIcC4 + z;
                    // For d = 3 and x = 1 the target is 16 + 8 + 4 = 28: second step, second
                    // position, upper half.
                    std::memcpy(tile + (d / 2) * 16 + x * 8 + (d % 2) * 4,
                                input + (z * plane + at) * 4, 4);
                }
            }
        }
    }
}

ErrorCode ConvInt8WeightExecution::onExecute(const std::vector<Tensor*>& inputs,
                                             const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend())->runtime();
    const int plane = mOh * mOw;
    const int tiles = (plane + 1) / 2;
    const size_t inBatch = static_cast<size_t>(mInputBlocks) * mIh * mIw * 4;
    const size_t outBatch = static_cast<size_t>((output->length(1) + 3) / 4) * plane * 4;
    const float scale4[4] = {mCodeScale, mCodeScale, mCodeScale, mCodeScale};
    for (int b = 0; b < input->length(0); ++b) {
        TarnFloatToInt8(input->host<float>() + b * inBatch, mQuantInput.data<int8_t>(),
                        static_cast<size_t>(mInputBlocks) * mIh * mIw, scale4,
                        static_cast<int64_t>(truncateToInt32(mInputMin)),
                        static_cast<int64_t>(truncateToInt32(mInputMax)), 0);
        float* out = output->host<float>() + b * outBatch;
        ThreadPool::enqueue(
            {[&](int t) {
                 int8_t* tile =
                     mTiles.data<int8_t>() + static_cast<size_t>(t) * 2 * mDepthSteps * 8;
                 float* last = mLastColumn.data<float>() + static_cast<size_t>(t) * 2 * mOcC4 * 4;
                 // Threads take every mThreads-th tile, so no two write the same output positions.
                 for (int s = t; s < tiles; s += mThreads) {
                     const int count = std::min(2, plane - 2 * s);
                     gather(tile, mQuantInput.data<int8_t>(), 2 * s, count);
                     if (count == 2) {
                         TarnGemmInt8ToFloatUnit(out + s * 8, tile, mWeightCodes.data(),
                                                 mDepthSteps, static_cast<size_t>(plane) * 4,
                                                 mOcC4);
                     } else {
                         // The kernel fills two positions per block. Written straight to the
                         // output, the second would land on position 0 of the next channel block,
                         // which belongs to another tile, or past the end for the last block. It
                         // goes to private scratch with 8 floats per block, and only the first
                         // position is copied out.
                         TarnGemmInt8ToFloatUnit(last, tile, mWeightCodes.data(), mDepthSteps, 8,
                                                 mOcC4);
                         for (int z = 0; z < mOcC4; ++z) {
                             std::memcpy(out + (static_cast<size_t>(z) * plane + 2 * s) * 4,
                                         last + z * 8, 4 * sizeof(float));
                         }
                     }
                 }
             },
             mThreads},
            runtime->workIndex());
        // Finishing is a second pass because it is split by channel block, not by position, and
        // works in place on sums that all tiles must have written first.
        const int parts = std::max(1, std::min(mOcC4, runtime->threadCount()));
        ThreadPool::enqueue({[&](int t) {
                                 for (int z = t; z < mOcC4; z += parts) {
                                     float* block = out + static_cast<size_t>(z) * plane * 4;
                                     TarnScaleAddBiasC4(block, block, mHalfBias.data() + 4 * z,
                                                        mChannelScales.data() + 4 * z, plane, 1);
                                     TarnAddScaledBiasClamp(block, block, mHalfBias.data() + 4 * z,
                                                            plane, 0, 0, 1, mPost.data());
                                 }
                             },
                             parts},
                            runtime->workIndex());
    }
    return ERROR_NONE;
}

}  // namespace Tarn
