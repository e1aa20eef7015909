#include "tarn/backend/cpu/cpu_quantized_conv.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/compute/quantized_arith.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// Ceiling of a / b for b > 0.
int CeilDiv(int a, int b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

int HeightOf(const Tensor* t) {
    return t->length(t->getDimensionType() == Tensor::TENSORFLOW ? 1 : 2);
}
int WidthOf(const Tensor* t) {
    return t->length(t->getDimensionType() == Tensor::TENSORFLOW ? 2 : 3);
}
int ChannelsOf(const Tensor* t) {
    return t->length(t->getDimensionType() == Tensor::TENSORFLOW ? 3 : 1);
}

// The first output position from 1 whose window starts inside the input, or `count`.
int FirstInside(int count, int stride, int kernel, int in, int pad) {
    if ((count - 1) * stride + kernel - in <= 1) return 0;
    for (int o = 1; o < count; ++o) {
        if (o * stride - pad >= 0) return o;
    }
    return count;
}

// One past the last output position whose (dilated) window ends inside the input.
int LastInside(int count, int stride, int kernel, int dilation, int in, int pad, int first) {
    if (first >= count) return count;
    auto end = [&](int o) { return o * stride - pad + (kernel - 1) * dilation; };
    if (end(count - 1) < in) return count;
    int o = count - 2;
    while (o >= first && end(o) >= in) --o;
    return std::max(o + 1, first);
}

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
        mBias.assign((bias->size() + 3) / 4 * 4, 0);
        std::copy(bias->begin(), bias->end(), mBias.begin());
        // Channels beyond the bias vector read zero bias.
        if (static_cast<int>(mBias.size()) < quads * 4) mBias.resize(quads * 4, 0);
        const int32_t filterZero = param->filterQuantizedParam()->zeroPoint();
        const int area = mKernelW * mKernelH;
        mWeights.assign(static_cast<std::size_t>(quads) * area * 4, 0);
        const auto* weights = param->weight();
        for (int k = 0; k < area; ++k) {
            for (int c = 0; c < channels; ++c) {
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
        mScratch.reset(Tensor::createDevice({mThreads, mInH, mInW, 4}, halide_type_of<int16_t>()));
        if (!mScratch || !cpu->onAcquireBuffer(mScratch.get(), Backend::DYNAMIC))
            return ERROR_NO_MEMORY;
        cpu->onReleaseBuffer(mScratch.get(), Backend::DYNAMIC);

        const float inputScale =
            mParam->inputQuantizedParam() ? mParam->inputQuantizedParam()->scale() : 0.0f;
        const float filterScale = mParam->filterQuantizedParam()->scale();
        const QuantizedParam* output = mParam->outputQuantizedParam();
        const float outputScale = output ? output->scale() : 0.0f;
        mOutputZeroPoint = output ? output->zeroPoint() : 0;
        mInputZeroPoint =
            mParam->inputQuantizedParam() ? mParam->inputQuantizedParam()->zeroPoint() : 0;
        const double r =
            static_cast<double>(inputScale * filterScale) / static_cast<double>(outputScale);
        const QuantizedMultiplier q = quantizeMultiplier(r);
        mMultiplier = q.multiplier;
        mLeftShift = std::max(q.exponent, 0);
        mRightShift = std::max(-q.exponent, 0);
        const QuantizedActivationRange range =
            quantizedActivationRange(mParam->activationType(), mOutputZeroPoint, outputScale);
        mActMin = range.actMin;
        mActMax = range.actMax;

        mPadTop = std::max(((mOutH - 1) * mStrideH + mKernelH - mInH) / 2, 0);
        mPadLeft = std::max(((mOutW - 1) * mStrideW + mKernelW - mInW) / 2, 0);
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
        const int weightQuads =
            static_cast<int>(mWeights.size() / (4 * std::max(mKernelW * mKernelH, 1)));
        if (quads > weightQuads || quads <= 0) return quads <= 0 ? ERROR_NONE : ERROR_SHAPE;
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
        for (int b = 0; b < batches; ++b) {
            const uint8_t* in = inputs[0]->host<uint8_t>() + int64_t{b} * quads * inPlane;
            uint8_t* out = outputs[0]->host<uint8_t>() + int64_t{b} * quads * outPlane;
            ThreadPool::enqueue({[this, in, out, scratch, quads, parts, inPlane, outPlane](int t) {
                                     int16_t* slice = scratch + t * inPlane;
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

    void unit(const int16_t* input, const int16_t* weights, const int32_t* bias, int oy, int ox,
              bool clip, uint8_t* out) const {
        const int iy0 = oy * mStrideH - mPadTop;
        const int ix0 = ox * mStrideW - mPadLeft;
        int ky0 = 0, ky1 = mKernelH, kx0 = 0, kx1 = mKernelW;
        if (clip) {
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
                for (int k = 0; k < 4; ++k) acc[k] += int32_t{w[kx * 4 + k]} * x[k];
            }
        }
        for (int k = 0; k < 4; ++k) {
            const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(acc[k]) +
                                                     static_cast<uint32_t>(bias[k]));
            const int32_t v =
                requantize(sum, mMultiplier, mLeftShift, mRightShift) + mOutputZeroPoint;
            out[k] = static_cast<uint8_t>(std::min(std::max(v, mActMin), mActMax));
        }
    }

    const QuantizedConvParam* mParam;
    int mKernelW, mKernelH, mStrideW, mStrideH, mDilationW, mDilationH;
    int mPadLeft = 0, mPadTop = 0, mLeft = 0, mTop = 0, mRight = 0, mBottom = 0;
    int mInH = 0, mInW = 0, mOutH = 0, mOutW = 0, mThreads = 1;
    int32_t mInputZeroPoint = 0, mOutputZeroPoint = 0, mMultiplier = 0, mLeftShift = 0,
            mRightShift = 0;
    int32_t mActMin = 0, mActMax = 255;
    std::vector<int32_t> mBias;
    std::vector<int16_t> mWeights;
    std::unique_ptr<Tensor> mScratch;
};

class CPUQuantizedDepthwiseConv2DCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const QuantizedConvParam* param = op->param_as_QuantizedConvParam();
        if (param == nullptr || param->common() == nullptr || param->weight() == nullptr ||
            param->bias() == nullptr || param->filterQuantizedParam() == nullptr ||
            inputs.empty() || outputs.empty()) {
            return nullptr;
        }
        const Convolution2DCommon* common = param->common();
        if (common->kernelX() <= 0 || common->kernelY() <= 0 || common->strideX() <= 0 ||
            common->strideY() <= 0 || common->dilateX() <= 0 || common->dilateY() <= 0 ||
            common->outputCount() < 0) {
            return nullptr;
        }
        return new CPUQuantizedDepthwiseConv2D(backend, param);
    }
};

}  // namespace

void registerCPUQuantizedDepthwiseConv2DCreator() {
    static CPUQuantizedDepthwiseConv2DCreator creator;
    CPUBackend::addCreator(OpType_QuantizedDepthwiseConv2D, &creator);
}

}  // namespace Tarn
