/*
 * Convolves uint8 tensors held in blocks of four channels, either depthwise or across all input
 * channels, and requantises each 32-bit sum to uint8. For each op a creator vets the model table,
 * the constructor repacks weights and bias into the order the inner loop reads, onResize stores
 * sizes and pads and reserves scratch, and onExecute spreads the work over the thread pool.
 * onResize has to run before onExecute, and again after a shape change, because the loops work
 * from what it stored. Workers share the packed weights read-only, and each writes its own scratch
 * slice and its own output elements.
 */
#include "tarn/backend/cpu/cpu_quantized_conv.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/compute/quantized_arith.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// Ceiling of a / b for b > 0.
int CeilDiv(int a, int b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

// TENSORFLOW order is batch, height, width, channels; every other layout is read as batch,
// channels, height, width, which puts height at 2 and width at 3.
int HeightOf(const Tensor* t) {
    return t->length(t->getDimensionType() == Tensor::TENSORFLOW ? 1 : 2);
}
int WidthOf(const Tensor* t) {
    return t->length(t->getDimensionType() == Tensor::TENSORFLOW ? 2 : 3);
}

// The first output position from 1 whose window starts inside the input, or `count`.
int FirstInside(int count, int stride, int kernel, int in, int pad) {
    // The left side is the total padding. At 1 or less the caller's halved and clamped pad is 0,
    // so position 0 already starts on the input. Above that the pad is at least 1 and position 0
    // starts outside, which is why the loop begins at 1.
    if ((count - 1) * stride + kernel - in <= 1) return 0;
    for (int o = 1; o < count; ++o) {
        // With count 4, stride 2, kernel 3, in 7 and pad 1, position 0 starts at -1 and position 1
        // at 1, so the result is 1.
        if (o * stride - pad >= 0) return o;
    }
    return count;
}

// One past the last output position whose (dilated) window ends inside the input.
int LastInside(int count, int stride, int kernel, int dilation, int in, int pad, int first) {
    if (first >= count) return count;
    // Input coordinate of the last tap of the window at o. Dilation counts here even though the
    // callers derive the pad from the undilated kernel.
    auto end = [&](int o) { return o * stride - pad + (kernel - 1) * dilation; };
    if (end(count - 1) < in) return count;
    // With count 4, stride 2, kernel 3, dilation 1, in 7 and pad 1, the last taps fall at 1, 3, 5
    // and 7. Position 3 overshoots and position 2 fits, so the result is 3.
    int o = count - 2;
    while (o >= first && end(o) >= in) --o;
    // If no window fits, the result equals `first`, which leaves an empty range rather than a
    // reversed one.
    return std::max(o + 1, first);
}

// The output side of a quantised convolution: scale, zero point and activation bounds.
struct OutputRequantizer {
    int32_t multiplier = 0, leftShift = 0, rightShift = 0, zeroPoint = 0, actMin = 0, actMax = 255;

    OutputRequantizer() = default;
    OutputRequantizer(float inputScale, float filterScale, float outputScale, int32_t outputZero,
                      int activation)
        : zeroPoint(outputZero) {
        // The two scales are multiplied in float and only the quotient is taken in double.
        // Widening them earlier could change the low bits of the multiplier, and with them some
        // rounded outputs.
        const QuantizedMultiplier q = quantizeMultiplier(
            static_cast<double>(inputScale * filterScale) / static_cast<double>(outputScale));
        multiplier = q.multiplier;
        // The signed exponent becomes two non-negative shifts, of which at most one is non-zero:
        // an exponent of -3 gives leftShift 0 and rightShift 3.
        leftShift = std::max(q.exponent, 0);
        rightShift = std::max(-q.exponent, 0);
        const QuantizedActivationRange range =
            quantizedActivationRange(activation, outputZero, outputScale);
        actMin = range.actMin;
        actMax = range.actMax;
    }

    uint8_t operator()(int32_t sum) const {
        // The zero point is added before clamping because actMin and actMax are output codes. The
        // narrowing below keeps the value intact only while those bounds lie within 0 to 255.
        const int32_t v = requantize(sum, multiplier, leftShift, rightShift) + zeroPoint;
        return static_cast<uint8_t>(std::min(std::max(v, actMin), actMax));
    }
};

// Whether the tables and window fields a quantised convolution reads are present and sane.
bool UsableConvParam(const QuantizedConvParam* param, const std::vector<Tensor*>& inputs,
                     const std::vector<Tensor*>& outputs) {
    // Runs before either constructor, which dereferences these tables unchecked. The input and
    // output quantisation tables are not covered: the depthwise op falls back to zeros without
    // them, and the creator of the full convolution checks them itself.
    if (param == nullptr || param->common() == nullptr || param->weight() == nullptr ||
        param->bias() == nullptr || param->filterQuantizedParam() == nullptr || inputs.empty() ||
        outputs.empty()) {
        return false;
    }
    const Convolution2DCommon* common = param->common();
    return common->kernelX() > 0 && common->kernelY() > 0 && common->strideX() > 0 &&
           common->strideY() > 0 && common->dilateX() > 0 && common->dilateY() > 0 &&
           common->outputCount() >= 0;
}

// Filters each channel with its own kernel, four channels (a quad) at a time. Both zero points are
// subtracted up front, from the weights in the constructor and from the input in onExecute, so the
// inner loop multiplies plain int16 differences. The parameter table is kept by pointer and read
// again in onResize, so it has to outlive this object.
class CPUQuantizedDepthwiseConv2D : public Execution {
  public:
    CPUQuantizedDepthwiseConv2D(Backend* backend, const QuantizedConvParam* param)
        : Execution(backend), mParam(param) {
        const Convolution2DCommon* common = param->common();
        mKernelW = common->kernelX();
        mKernelH = common->kernelY();
        mStrideW = common->strideX();
        mStrideH = common->strideY();
        mDilationW = common->dilateX();
        mDilationH = common->dilateY();
        const int channels = common->outputCount();
        const int quads = (channels + 3) / 4;
        const auto* bias = param->bias();
        // Rounded up to whole quads because unit() reads four biases at once: 6 biases occupy 8
        // slots, the last two zero.
        mBias.assign((bias->size() + 3) / 4 * 4, 0);
        std::copy(bias->begin(), bias->end(), mBias.begin());
        // Channels beyond the bias vector read zero bias.
        if (static_cast<int>(mBias.size()) < quads * 4) mBias.resize(quads * 4, 0);
        const int32_t filterZero = param->filterQuantizedParam()->zeroPoint();
        const int area = mKernelW * mKernelH;
        // Zero fill matters: padding lanes of the last quad, and weights the table is too short to
        // supply, then add nothing to a sum.
        mWeights.assign(static_cast<std::size_t>(quads) * area * 4, 0);
        const auto* weights = param->weight();
        for (int k = 0; k < area; ++k) {
            for (int c = 0; c < channels; ++c) {
                // The source is ordered by kernel position, then channel; the target by quad, then
                // kernel position, then lane. With 6 channels and a 3x3 kernel, position 2 of
                // channel 5 moves from 2 * 6 + 5 = 17 to (1 * 9 + 2) * 4 + 1 = 45.
                const std::size_t from = static_cast<std::size_t>(k) * channels + c;
                if (from >= weights->size()) continue;
                mWeights[(static_cast<std::size_t>(c / 4) * area + k) * 4 + c % 4] =
                    static_cast<int16_t>(int32_t{weights->Get(from)} - filterZero);
            }
        }
    }

    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override {
        auto* cpu = static_cast<CPUBackend*>(backend());
        mThreads = std::max(cpu->runtime()->threadCount(), 1);
        const Tensor* in = inputs[0];
        const Tensor* out = outputs[0];
        if (in->dimensions() != 4 || out->dimensions() != 4) return ERROR_SHAPE;
        mInH = HeightOf(in);
        mInW = WidthOf(in);
        mOutH = HeightOf(out);
        mOutW = WidthOf(out);
        // One widened input quad per worker, so a worker's slice is mInH * mInW * 4 int16 values.
        mScratch.reset(Tensor::createDevice({mThreads, mInH, mInW, 4}, halide_type_of<int16_t>()));
        if (!mScratch || !cpu->onAcquireBuffer(mScratch.get(), Backend::DYNAMIC))
            return ERROR_NO_MEMORY;
        // Released straight after being acquired, although onExecute uses the memory. Each slice
        // is refilled before it is read, so nothing depends on its contents lasting between runs.
        cpu->onReleaseBuffer(mScratch.get(), Backend::DYNAMIC);

        const float inputScale =
            mParam->inputQuantizedParam() ? mParam->inputQuantizedParam()->scale() : 0.0f;
        const float filterScale = mParam->filterQuantizedParam()->scale();
        const QuantizedParam* output = mParam->outputQuantizedParam();
        const float outputScale = output ? output->scale() : 0.0f;
        mInputZeroPoint =
            mParam->inputQuantizedParam() ? mParam->inputQuantizedParam()->zeroPoint() : 0;
        mOutput = OutputRequantizer(inputScale, filterScale, outputScale,
                                    output ? output->zeroPoint() : 0, mParam->activationType());

        // The pad comes from the output size, not from the table's pad fields. Halving rounds
        // down, so an odd total leaves the extra element at the bottom or right: output 4, stride
        // 2, kernel 3 and input 8 give a total of 1 and a top pad of 0.
        mPadTop = std::max(((mOutH - 1) * mStrideH + mKernelH - mInH) / 2, 0);
        mPadLeft = std::max(((mOutW - 1) * mStrideW + mKernelW - mInW) / 2, 0);
        // Positions in [mLeft, mRight) by [mTop, mBottom) have their whole window on the input and
        // skip clipping in unit(). LastInside needs the matching first bound, so these are
        // computed beforehand.
        mLeft = FirstInside(mOutW, mStrideW, mKernelW, mInW, mPadLeft);
        mTop = FirstInside(mOutH, mStrideH, mKernelH, mInH, mPadTop);
        mRight = LastInside(mOutW, mStrideW, mKernelW, mDilationW, mInW, mPadLeft, mLeft);
        mBottom = LastInside(mOutH, mStrideH, mKernelH, mDilationH, mInH, mPadTop, mTop);
        return ERROR_NONE;
    }

    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        auto* cpu = static_cast<CPUBackend*>(backend());
        const int quads = (ChannelsOf(inputs[0]) + 3) / 4;
        // Counts the quads the packed weights cover. An input with more would make runBlock read
        // past them and is refused below, while an input with no channels counts as done.
        const int weightQuads =
            static_cast<int>(mWeights.size() / (4 * std::max(mKernelW * mKernelH, 1)));
        if (quads > weightQuads || quads <= 0) return quads <= 0 ? ERROR_NONE : ERROR_SHAPE;
        // Capped at the quad count so that no worker is left without a quad.
        const int parts = std::min(mThreads, quads);
        const int batches = outputs[0]->length(0);
        // Both sides must be channel-packed buffers of these sizes.
        if (inputs[0]->size() < int64_t{batches} * quads * mInH * mInW * 4 ||
            outputs[0]->size() < int64_t{batches} * quads * mOutH * mOutW * 4) {
            return ERROR_SHAPE;
        }
        int16_t* scratch = mScratch->host<int16_t>();
        const int64_t inPlane = int64_t{mInH} * mInW * 4;
        const int64_t outPlane = int64_t{mOutH} * mOutW * 4;
        // Each batch reuses the same scratch slices, so the loop counts on enqueue returning only
        // after its tasks have finished.
        for (int b = 0; b < batches; ++b) {
            const uint8_t* in = inputs[0]->host<uint8_t>() + int64_t{b} * quads * inPlane;
            uint8_t* out = outputs[0]->host<uint8_t>() + int64_t{b} * quads * outPlane;
            ThreadPool::enqueue({[this, in, out, scratch, quads, parts, inPlane, outPlane](int t) {
                                     int16_t* slice = scratch + t * inPlane;
                                     // Quads are dealt out in turn: 5 quads over 2 parts give
                                     // worker 0 quads 0, 2 and 4, and worker 1 quads 1 and 3. No
                                     // output plane is written by two workers.
                                     for (int z = t; z < quads; z += parts) {
                                         TarnUint8SubZeroToInt16(
                                             slice, in + z * inPlane,
                                             static_cast<uint8_t>(mInputZeroPoint),
                                             static_cast<std::size_t>(mInH) * mInW, 1, 0, 0);
                                         runBlock(slice, z, out + z * outPlane);
                                     }
                                 },
                                 parts},
                                cpu->runtime()->workIndex());
        }
        return ERROR_NONE;
    }

  private:
    // Computes one output quad from a slice whose zero point is already removed. Weights and bias
    // are advanced to quad z here, so unit() needs no channel index.
    void runBlock(const int16_t* input, int z, uint8_t* output) const {
        const int16_t* weights =
            mWeights.data() + static_cast<std::size_t>(z) * mKernelW * mKernelH * 4;
        const int32_t* bias = mBias.data() + z * 4;
        for (int oy = 0; oy < mOutH; ++oy) {
            const bool rowInside = oy >= mTop && oy < mBottom;
            for (int ox = 0; ox < mOutW; ++ox) {
                const bool inside = rowInside && ox >= mLeft && ox < mRight;
                unit(input, weights, bias, oy, ox, !inside,
                     output + (int64_t{oy} * mOutW + ox) * 4);
            }
        }
    }

    // Produces the four lanes of one output pixel. `clip` may be false only when the whole dilated
    // window lies on the input, since the full kernel is then read without bounds checks.
    void unit(const int16_t* input, const int16_t* weights, const int32_t* bias, int oy, int ox,
              bool clip, uint8_t* out) const {
        const int iy0 = oy * mStrideH - mPadTop;
        const int ix0 = ox * mStrideW - mPadLeft;
        int ky0 = 0, ky1 = mKernelH, kx0 = 0, kx1 = mKernelW;
        if (clip) {
            // The first tap at or after row 0, and below it one past the last tap before mInH.
            // With iy0 = -3, dilation 2 and mInH 5, ky0 is 2 (row 1) and ky1 is 4 (tap 3 reads row
            // 3, tap 4 would read row 5). A window wholly outside gives an empty range, leaving
            // only the bias.
            ky0 = std::max(CeilDiv(-iy0, mDilationH), 0);
            ky1 = std::min(mKernelH, CeilDiv(mInH - iy0, mDilationH));
            kx0 = std::max(CeilDiv(-ix0, mDilationW), 0);
            kx1 = std::min(mKernelW, CeilDiv(mInW - ix0, mDilationW));
        }
        int32_t acc[4] = {0, 0, 0, 0};
        for (int ky = ky0; ky < ky1; ++ky) {
            const int16_t* row = input + (int64_t{iy0 + ky * mDilationH} * mInW + ix0) * 4;
            const int16_t* w = weights + ky * mKernelW * 4;
            for (int kx = kx0; kx < kx1; ++kx) {
                const int16_t* x = row + kx * mDilationW * 4;
                // With codes and zero points in 0 to 255 each product is at most 255 * 255 = 65025
                // in size, so an int32 lane holds about 33000 taps.
                for (int k = 0; k < 4; ++k) acc[k] += int32_t{w[kx * 4 + k]} * x[k];
            }
        }
        for (int k = 0; k < 4; ++k) {
            // Added as unsigned because signed overflow is undefined in C++, whereas this wraps.
            const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(acc[k]) +
                                                     static_cast<uint32_t>(bias[k]));
            out[k] = mOutput(sum);
        }
    }

    const QuantizedConvParam* mParam;
    int mKernelW, mKernelH, mStrideW, mStrideH, mDilationW, mDilationH;
    int mPadLeft = 0, mPadTop = 0, mLeft = 0, mTop = 0, mRight = 0, mBottom = 0;
    int mInH = 0, mInW = 0, mOutH = 0, mOutW = 0, mThreads = 1;
    int32_t mInputZeroPoint = 0;
    OutputRequantizer mOutput;
    std::vector<int32_t> mBias;
    // Weight minus filter zero point, which needs int16 because the difference can span -255 to
    // 255.
    std::vector<int16_t> mWeights;
    std::unique_ptr<Tensor> mScratch;
};

class CPUQuantizedDepthwiseConv2DCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const QuantizedConvParam* param = op->param_as_QuantizedConvParam();
        if (!UsableConvParam(param, inputs, outputs)) return nullptr;
        return new CPUQuantizedDepthwiseConv2D(backend, param);
    }
};

// Dot products of one gathered tile (two pixels, `groups` groups of 16 bytes each) with every
// packed output channel block, less each pixel's zero-point correction.
void TarnQuantizedConvTile(int32_t* dst, const int8_t* src, const int8_t* weights,
                           const int32_t* corrections, int groups, std::size_t dstStep, int oc4) {
    for (int z = 0; z < oc4; ++z) {
        // dstStep is in bytes, hence the char pointer. The caller passes 32: two pixels of four
        // int32 lanes.
        int32_t* block = reinterpret_cast<int32_t*>(reinterpret_cast<char*>(dst) + z * dstStep);
        const int8_t* w = weights + static_cast<std::size_t>(z) * groups * 64;
        for (int j = 0; j < 2; ++j) {
            int32_t sum[4] = {0, 0, 0, 0};
            for (int g = 0; g < groups; ++g) {
                // A group holds 16 bytes of pixel 0, then 16 of pixel 1. The weight group beside
                // it holds 64 bytes, 16 for each of four output channels, so both pixels meet the
                // same weights.
                const int8_t* x = src + g * 32 + j * 16;
                const int8_t* wg = w + g * 64;
                for (int lane = 0; lane < 4; ++lane) {
                    int32_t acc = 0;
                    for (int i = 0; i < 16; ++i) acc += int32_t{x[i]} * wg[lane * 16 + i];
                    sum[lane] += acc;
                }
            }
            // The correction is the filter offset times the sum of the pixel's inputs. It does not
            // involve the output channel, so one value per pixel serves all blocks.
            for (int lane = 0; lane < 4; ++lane) block[j * 4 + lane] = sum[lane] - corrections[j];
        }
    }
}

// uint8 convolution over channel-packed data. Codes move to int8 (code - 128); both zero points
// are folded into a per-channel bias and a per-pixel correction, so the inner loop is a plain
// int8 dot product over tiles of two output pixels.
class CPUTfQuantizedConv2D : public Execution {
  public:
    CPUTfQuantizedConv2D(Backend* backend, const QuantizedConvParam* param)
        : Execution(backend), mParam(param) {
        const Convolution2DCommon* common = param->common();
        mKernelW = common->kernelX();
        mKernelH = common->kernelY();
        mStrideW = common->strideX();
        mStrideH = common->strideY();
        mDilationW = common->dilateX();
        mDilationH = common->dilateY();
        // These table pads last only until onResize, which replaces both with values derived from
        // the output size.
        mPadLeft = common->padX();
        mPadTop = common->padY();
        mOutputChannels = common->outputCount();
        const int area = mKernelW * mKernelH;
        const auto* weights = param->weight();
        // The input channel count is inferred from the number of weights. The creator has already
        // ruled out a zero divisor and a remainder.
        mInputChannels = static_cast<int>(weights->size() / mOutputChannels / area);
        mOc4 = (mOutputChannels + 3) / 4;
        mIc4 = (mInputChannels + 3) / 4;
        // Kernel positions times input quads gives units of 4 bytes, packed four to a 16-byte
        // group. A 3x3 kernel over 3 channels has 9 units, so 3 groups and mL = 48 bytes per
        // pixel, 12 of them in unused units.
        mGroups = (area * mIc4 + 3) / 4;
        mL = 16 * mGroups;

        const QuantizedParam* input = param->inputQuantizedParam();
        const QuantizedParam* filter = param->filterQuantizedParam();
        const QuantizedParam* output = param->outputQuantizedParam();
        // Zero points shift by 128 along with the codes, so differences between code and zero
        // point stay the same.
        mFilterOffset = filter->zeroPoint() - 128;
        mInputOffset = input->zeroPoint() - 128;
        mOutput = OutputRequantizer(input->scale(), filter->scale(), output->scale(),
                                    output->zeroPoint(), param->activationType());

        // Padded positions carry the filter zero point, so they drop out of every product.
        mWeights.assign(static_cast<std::size_t>(mOc4) * mGroups * 64,
                        static_cast<int8_t>(mFilterOffset));
        std::vector<int32_t> sums(static_cast<std::size_t>(mOc4) * 4, 0);
        // Starts as if all mL bytes held the filter offset; the loop below then adds the
        // difference for each real weight it stores.
        for (int o = 0; o < mOutputChannels; ++o) sums[o] = mL * mFilterOffset;
        for (int k = 0; k < area; ++k) {
            for (int i = 0; i < mInputChannels; ++i) {
                // gatherWindows numbers its 4-byte units by the same formula. The two layouts must
                // change together, or inputs would meet the wrong weights.
                const int u = k * mIc4 + i / 4;
                for (int o = 0; o < mOutputChannels; ++o) {
                    const std::size_t from =
                        (static_cast<std::size_t>(k) * mInputChannels + i) * mOutputChannels + o;
                    // -128 never appears, so no int8 product pair can overflow 16 bits.
                    const int w = std::max(int{weights->Get(from)} - 128, -127);
                    mWeights[static_cast<std::size_t>(o / 4) * mGroups * 64 + (u / 4) * 64 +
                             (o % 4) * 16 + (u % 4) * 4 + i % 4] = static_cast<int8_t>(w);
                    // Uses the clamped weight, so the sum matches the bytes really stored and the
                    // bias derived from it cancels exactly.
                    sums[o] += w - mFilterOffset;
                }
            }
        }
        // Entries beyond the output channels stay zero: their lanes are the block's padding.
        mBias.assign(static_cast<std::size_t>(mOc4) * 4, 0);
        // Expanding (x - xo) * (w - wo) over mL bytes gives x*w - wo*x - xo*w + xo*wo. The tile
        // kernel computes the first two terms and the bias absorbs the others. For one byte with x
        // = 2, xo = -8, w = 12 and wo = 2, the tile gives 24 - 4 = 20 and the bias adds -16 + 96 =
        // 80, making 100 = 10 * 10.
        const uint32_t constantTerm = static_cast<uint32_t>(mFilterOffset) *
                                      static_cast<uint32_t>(mInputOffset) *
                                      static_cast<uint32_t>(mL);
        const auto* bias = param->bias();
        for (int o = 0; o < mOutputChannels; ++o) {
            // Output channels beyond the bias table get a zero bias. The arithmetic is unsigned so
            // that it wraps instead of overflowing.
            const uint32_t b = o < static_cast<int>(bias->size()) ? bias->Get(o) : 0;
            mBias[o] = static_cast<int32_t>(b + constantTerm -
                                            static_cast<uint32_t>(mInputOffset) *
                                                static_cast<uint32_t>(sums[o]));
        }
    }

    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override {
        auto* cpu = static_cast<CPUBackend*>(backend());
        const Tensor* in = inputs[0];
        const Tensor* out = outputs[0];
        if (in->dimensions() != 4 || out->dimensions() != 4) return ERROR_SHAPE;
        mInH = HeightOf(in);
        mInW = WidthOf(in);
        mOutH = HeightOf(out);
        mOutW = WidthOf(out);
        // Derived from the output size with the undilated kernel; may be negative.
        const int l = (mOutW - 1) * mStrideW + mKernelW - mInW;
        const int m = (mOutH - 1) * mStrideH + mKernelH - mInH;
        const bool roundUp = static_cast<int>(mParam->common()->padMode()) == 1;
        // The two roundings differ only in where an odd element goes: a total of 3 gives a left
        // pad of 2 when rounding up and 1 otherwise. A negative pad makes the first window start
        // inside the input, so a total of -3 gives -1 and a start at column 1.
        mPadLeft = roundUp ? (l + 1) / 2 : l / 2;
        mPadTop = roundUp ? (m + 1) / 2 : m / 2;
        const int tiles = (mOutW * mOutH + 1) / 2;
        // No more workers than tiles, and at least one even for an empty output, so the buffers
        // below never get a zero part count.
        mParts = std::max(std::min(std::max(cpu->runtime()->threadCount(), 1), tiles), 1);
        mGather.reset(Tensor::createDevice({mParts, 2, mL}, halide_type_of<int8_t>()));
        mTile.reset(Tensor::createDevice({mParts, 2, mOc4 * 4}, halide_type_of<int32_t>()));
        mCorrections.reset(Tensor::createDevice({mParts, 2}, halide_type_of<int32_t>()));
        // All three are acquired before any is released because a worker uses them together;
        // releasing one early could let the next take over its memory.
        for (Tensor* t : {mGather.get(), mTile.get(), mCorrections.get()}) {
            if (t == nullptr || !cpu->onAcquireBuffer(t, Backend::DYNAMIC)) return ERROR_NO_MEMORY;
        }
        for (Tensor* t : {mGather.get(), mTile.get(), mCorrections.get()}) {
            cpu->onReleaseBuffer(t, Backend::DYNAMIC);
        }
        return ERROR_NONE;
    }

    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        auto* cpu = static_cast<CPUBackend*>(backend());
        const int pixels = mOutW * mOutH;
        const int tiles = (pixels + 1) / 2;
        if (tiles == 0 || mOc4 == 0) return ERROR_NONE;
        // Extra input planes beyond mIc4 are allowed and ignored, but they still count in the
        // distance from one batch to the next.
        const int inBlocks = (ChannelsOf(inputs[0]) + 3) / 4;
        const int outBlocks = (ChannelsOf(outputs[0]) + 3) / 4;
        const int batches = inputs[0]->length(0);
        const int64_t inBatch = int64_t{inBlocks} * mInH * mInW * 4;
        const int64_t outBatch = int64_t{outBlocks} * pixels * 4;
        // The gather reads ic4 planes and the results fill oc4 planes.
        if (inBlocks < mIc4 || outBlocks < mOc4 || inputs[0]->size() < batches * inBatch ||
            outputs[0]->size() < batches * outBatch || outputs[0]->length(0) < batches) {
            return ERROR_SHAPE;
        }
        // The shortcut needs mIc4 to be a multiple of 4 because gatherPointwise does not prefill:
        // only then do the input quads cover all mL bytes and leave nothing stale from the
        // previous tile.
        const bool pointwise = mKernelW == 1 && mKernelH == 1 && mStrideW == 1 && mStrideH == 1 &&
                               mPadLeft == 0 && mPadTop == 0 && mIc4 % 4 == 0;
        for (int b = 0; b < batches; ++b) {
            const uint8_t* in = inputs[0]->host<uint8_t>() + b * inBatch;
            uint8_t* out = outputs[0]->host<uint8_t>() + b * outBatch;
            ThreadPool::enqueue({[this, in, out, pixels, tiles, pointwise](int t) {
                                     int8_t* gather = mGather->host<int8_t>() + t * 2 * mL;
                                     int32_t* tile = mTile->host<int32_t>() + t * 2 * mOc4 * 4;
                                     int32_t* corrections = mCorrections->host<int32_t>() + t * 2;
                                     for (int p = t; p < tiles; p += mParts) {
                                         // Nine pixels make five tiles, and the last one gets
                                         // count = 9 - 8 = 1. The kernel still computes two
                                         // pixels, and store() drops the second.
                                         const int count = std::min(2, pixels - 2 * p);
                                         // A lone last pixel leaves the second half unused.
                                         if (count < 2) {
                                             std::fill(gather, gather + 2 * mL, int8_t{0});
                                             corrections[1] = 0;
                                         }
                                         if (pointwise) {
                                             gatherPointwise(in, 2 * p, count, gather, corrections);
                                         } else {
                                             gatherWindows(in, 2 * p, count, gather, corrections);
                                         }
                                         TarnQuantizedConvTile(tile, gather, mWeights.data(),
                                                               corrections, mGroups, 32, mOc4);
                                         store(tile, 2 * p, count, pixels, out);
                                     }
                                 },
                                 mParts},
                                cpu->runtime()->workIndex());
        }
        return ERROR_NONE;
    }

  private:
    // Copies `count` pixels for a 1x1 kernel, reading the input at the output pixel's own flat
    // index. Each quad c lies in a separate plane and lands in slot c % 4 of group c / 4.
    void gatherPointwise(const uint8_t* in, int first, int count, int8_t* gather,
                         int32_t* corrections) const {
        const int64_t plane = int64_t{mInH} * mInW * 4;
        for (int j = 0; j < count; ++j) {
            int32_t sum = 0;
            for (int c = 0; c < mIc4; ++c) {
                const uint8_t* x = in + c * plane + int64_t{first + j} * 4;
                int8_t* to = gather + (c / 4) * 32 + j * 16 + (c % 4) * 4;
                for (int lane = 0; lane < 4; ++lane) {
                    to[lane] = static_cast<int8_t>(int{x[lane]} - 128);
                    // Padding lanes are summed too. Their weights equal the filter offset, so the
                    // kernel's product for them is cancelled only if the correction includes them.
                    sum += to[lane];
                }
            }
            corrections[j] = mFilterOffset * sum;
        }
    }

    void gatherWindows(const uint8_t* in, int first, int count, int8_t* gather,
                       int32_t* corrections) const {
        // Taps outside the image and unused units keep the input offset, which stands for a real
        // value of zero. Refilling on each call also clears the previous tile.
        std::fill(gather, gather + 2 * mL, static_cast<int8_t>(mInputOffset));
        for (int j = 0; j < count; ++j) {
            // Tiles follow raster order, so a pair can straddle rows: with mOutW 5, pixels 4 and 5
            // are row 0 column 4 and row 1 column 0. Each pixel therefore gets its own clipping.
            const int q = first + j;
            const int iy0 = (q / mOutW) * mStrideH - mPadTop;
            const int ix0 = (q % mOutW) * mStrideW - mPadLeft;
            const int ky0 = std::max(CeilDiv(-iy0, mDilationH), 0);
            const int ky1 = std::min(mKernelH, CeilDiv(mInH - iy0, mDilationH));
            const int kx0 = std::max(CeilDiv(-ix0, mDilationW), 0);
            const int kx1 = std::min(mKernelW, CeilDiv(mInW - ix0, mDilationW));
            for (int ky = ky0; ky < ky1; ++ky) {
                const int iy = iy0 + ky * mDilationH;
                for (int kx = kx0; kx < kx1; ++kx) {
                    const int ix = ix0 + kx * mDilationW;
                    for (int c = 0; c < mIc4; ++c) {
                        const int u = (ky * mKernelW + kx) * mIc4 + c;
                        const uint8_t* x = in + ((int64_t{c} * mInH + iy) * mInW + ix) * 4;
                        int8_t* to = gather + (u / 4) * 32 + j * 16 + (u % 4) * 4;
                        for (int lane = 0; lane < 4; ++lane)
                            to[lane] = static_cast<int8_t>(int{x[lane]} - 128);
                    }
                }
            }
            // Summed after the copy and over all mL bytes, since the prefilled ones also pass
            // through the kernel.
            int32_t sum = 0;
            for (int g = 0; g < mGroups; ++g)
                for (int i = 0; i < 16; ++i) sum += gather[g * 32 + j * 16 + i];
            corrections[j] = mFilterOffset * sum;
        }
    }

    // Adds the bias, requantises, and scatters a tile into the output planes. Only `count` pixels
    // are written, which keeps a lone last pixel from spilling into the next plane. In padding
    // lanes of the last block the product and correction cancel and the bias is zero, so they are
    // handed a sum of 0.
    void store(const int32_t* tile, int first, int count, int pixels, uint8_t* out) const {
        for (int z = 0; z < mOc4; ++z) {
            for (int j = 0; j < count; ++j) {
                for (int lane = 0; lane < 4; ++lane) {
                    // Blocks are 8 int32 values apart, matching the 32-byte step given to
                    // TarnQuantizedConvTile.
                    const int32_t sum =
                        static_cast<int32_t>(static_cast<uint32_t>(tile[z * 8 + j * 4 + lane]) +
                                             static_cast<uint32_t>(mBias[z * 4 + lane]));
                    out[(int64_t{z} * pixels + first + j) * 4 + lane] = mOutput(sum);
                }
            }
        }
    }

    const QuantizedConvParam* mParam;
    int mKernelW, mKernelH, mStrideW, mStrideH, mDilationW, mDilationH, mPadLeft, mPadTop;
    int mOutputChannels, mInputChannels, mOc4, mIc4, mGroups, mL;
    int mInH = 0, mInW = 0, mOutH = 0, mOutW = 0, mParts = 1;
    int32_t mFilterOffset, mInputOffset;
    OutputRequantizer mOutput;
    std::vector<int8_t> mWeights;
    std::vector<int32_t> mBias;
    std::unique_ptr<Tensor> mGather, mTile, mCorrections;
};

// Adds the checks the constructor relies on: both quantisation tables present, a non-zero output
// count to divide by, and weights that divide evenly. With 8 outputs and a 3x3 kernel, 576 weights
// mean 8 input channels, while 580 are refused.
class CPUTfQuantizedConv2DCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const QuantizedConvParam* param = op->param_as_QuantizedConvParam();
        if (!UsableConvParam(param, inputs, outputs) || param->inputQuantizedParam() == nullptr ||
            param->outputQuantizedParam() == nullptr || param->common()->outputCount() == 0) {
            return nullptr;
        }
        const Convolution2DCommon* common = param->common();
        // The weights must hold a whole number of input channels for every kernel position.
        const std::size_t perInput =
            static_cast<std::size_t>(common->outputCount()) * common->kernelX() * common->kernelY();
        const std::size_t count = param->weight()->size();
        if (count == 0 || count % perInput != 0) return nullptr;
        return new CPUTfQuantizedConv2D(backend, param);
    }
};

}  // namespace

// The creator is registered by address, so it is a function-local static that stays alive after
// the call returns.
void registerCPUQuantizedDepthwiseConv2DCreator() {
    static CPUQuantizedDepthwiseConv2DCreator creator;
    CPUBackend::addCreator(OpType_QuantizedDepthwiseConv2D, &creator);
}

void registerCPUTfQuantizedConv2DCreator() {
    static CPUTfQuantizedConv2DCreator creator;
    CPUBackend::addCreator(OpType_TfQuantizedConv2D, &creator);
}

}  // namespace Tarn
