#include "tarn/backend/cpu/cpu_conv_int8.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/backend/cpu/compute/int8_convert.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

std::shared_ptr<Int8ConvolutionResource> Int8ConvolutionResource::make(
    Backend*, const Convolution2D* convolution, float inputScale, float outputScale) {
    const Convolution2DCommon* common = convolution->common();
    const Int8ScaleParam* int8 = convolution->int8Weights();
    if (common == nullptr || int8 == nullptr) return nullptr;
    const int oc = common->outputCount(), ic = common->inputCount();
    const int kernel = common->kernelX() * common->kernelY();
    if (oc <= 0 || ic <= 0 || common->kernelX() <= 0 || common->kernelY() <= 0) return nullptr;
    auto r = std::make_shared<Int8ConvolutionResource>();
    const int blocks = (ic + 3) / 4;
    r->outputQuads = (oc + 3) / 4;
    r->lines = ((blocks * kernel + 1) / 2 + 1) / 2;
    r->inputScale = inputScale;
    r->outputScale = outputScale;
    r->activationBits = int8->bits();
    r->fast = int8->modeA() == 1;
    r->inputZeroPoint = int8->zeroPoint();
    r->outputZeroPoint = int8->int8A();
    r->lowerBound = int8->clampMin();
    r->upperBound = int8->clampMax();
    r->relu = common->relu() || common->relu6();
    r->bias.assign(static_cast<size_t>(r->outputQuads) * 4, 0);
    r->scale.assign(static_cast<size_t>(r->outputQuads) * 4, 0.0f);
    std::shared_ptr<ConvolutionCommon::Int8Common> holder;
    const int8_t* weights = nullptr;
    if (!ConvolutionCommon::getConvInt8Parameters(convolution, holder, weights, r->scale.data(),
                                                  r->bias.data(), inputScale, outputScale,
                                                  r->inputZeroPoint, r->outputZeroPoint)) {
        return nullptr;
    }
    r->weight.assign(static_cast<size_t>(r->outputQuads) * r->lines * 64, 0);
    for (int o = 0; o < oc; ++o) {
        for (int i = 0; i < ic; ++i) {
            for (int k = 0; k < kernel; ++k) {
                const int e = k * blocks + i / 4;
                const size_t at =
                    ((static_cast<size_t>(o / 4) * r->lines + e / 4) * 4 + o % 4) * 16 +
                    (e % 4) * 4 + i % 4;
                r->weight[at] = weights[(static_cast<size_t>(o) * ic + i) * kernel + k];
            }
        }
    }
    return r;
}

void Int8ConvolutionResource::updateScales(float newIn, float newOut) {
    // A NaN compares unequal to everything, so it is caught by the != checks below.
    if (!(newIn != 0.0f) || !(newOut != 0.0f)) return;
    if (newIn == inputScale && newOut == outputScale) return;
    const float f = inputScale / newIn, g = outputScale / newOut;
    for (float& s : scale) s = (g * (1.0f / f)) * s;
    for (int32_t& b : bias) b = truncateToInt32(static_cast<float>(b) * f);
    inputScale = newIn;
    outputScale = newOut;
}

void Int8Im2ColGeneral(int8_t* column, const int8_t* input, int8_t fill,
                       const Int8Im2ColParameters& p, int first, int count) {
    std::memset(column, fill, static_cast<size_t>(p.lines) * 32);
    const int64_t plane = int64_t{p.iw} * p.ih;
    for (int x = 0; x < count; ++x) {
        const int pixel = first + x;
        const int sy = pixel / p.ow * p.strideY - p.padY;
        const int sx = pixel % p.ow * p.strideX - p.padX;
        const int fy0 = std::max(0, (p.dilateY - sy - 1) / p.dilateY);
        const int fy1 = std::min(p.kernelY, (p.ih - sy + p.dilateY - 1) / p.dilateY);
        const int fx0 = std::max(0, (p.dilateX - sx - 1) / p.dilateX);
        const int fx1 = std::min(p.kernelX, (p.iw - sx + p.dilateX - 1) / p.dilateX);
        for (int fy = fy0; fy < fy1; ++fy) {
            for (int fx = fx0; fx < fx1; ++fx) {
                const int64_t at = int64_t{sy + fy * p.dilateY} * p.iw + sx + fx * p.dilateX;
                for (int z = 0; z < p.inputBlocks; ++z) {
                    const int e = (fy * p.kernelX + fx) * p.inputBlocks + z;
                    std::memcpy(column + (e / 4) * 32 + x * 16 + (e % 4) * 4,
                                input + (z * plane + at) * 4, 4);
                }
            }
        }
    }
}

ErrorCode CPUConvInt8::onResize(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) {
    Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    if (input->dimensions() != 4 || output->dimensions() != 4 ||
        input->describe()->layout != TARN_DATA_FORMAT_NC4HW4 ||
        output->describe()->layout != TARN_DATA_FORMAT_NC4HW4) {
        return ERROR_SHAPE;
    }
    mResource->updateScales(TensorUtils::getScale(input), TensorUtils::getScale(output));
    const ErrorCode code = CPUConvolutionBase::onResize(inputs, outputs);
    if (code != ERROR_NONE) return code;
    const int ic = mCommon->inputCount();
    Int8Im2ColParameters& p = mIm2Col;
    p.padX = padX();
    p.padY = padY();
    p.dilateX = mCommon->dilateX();
    p.dilateY = mCommon->dilateY();
    p.strideX = mCommon->strideX();
    p.strideY = mCommon->strideY();
    p.kernelX = mCommon->kernelX();
    p.kernelY = mCommon->kernelY();
    p.inputBlocks = (ic + 3) / 4;
    p.lines = mResource->lines;
    p.iw = input->length(3);
    p.ih = input->length(2);
    p.ow = output->length(3);
    p.oh = output->length(2);
    if (p.dilateX < 1 || p.dilateY < 1 || p.strideX < 1 || p.strideY < 1) return ERROR_SHAPE;
    // The walk reads every channel block the weights have and writes every output block.
    const int64_t inBlocks = (int64_t{input->length(1)} + 3) / 4;
    const int64_t outBlocks = (int64_t{output->length(1)} + 3) / 4;
    if (inBlocks < p.inputBlocks || outBlocks < mResource->outputQuads ||
        output->length(0) < input->length(0)) {
        return ERROR_SHAPE;
    }
    mTiles = (p.ow * p.oh + 1) / 2;
    const int threads = static_cast<CPUBackend*>(backend())->runtime()->threadCount();
    mThreads = std::max(1, std::min(mTiles, std::max(threads, 1)));
    mColumns.assign(static_cast<size_t>(mThreads) * p.lines * 32, 0);
    return ERROR_NONE;
}

ErrorCode CPUConvInt8::onExecute(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const Int8ConvolutionResource& r = *mResource;
    Int8PostParameters post;
    post.scale = r.scale.data();
    post.bias = r.bias.data();
    post.upperBound = r.upperBound;
    post.lowerBound = r.relu ? r.outputZeroPoint : r.lowerBound;
    const Int8Im2ColParameters p = mIm2Col;
    const int pixels = p.ow * p.oh;
    const int64_t inBatch = (int64_t{input->length(1)} + 3) / 4 * 4 * p.iw * p.ih;
    const int64_t outBatch = (int64_t{output->length(1)} + 3) / 4 * 4 * pixels;
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend())->runtime();
    const auto gemm = r.fast ? TarnGemmInt8UnitFast : TarnGemmInt8Unit;
    for (int b = 0; b < input->length(0); ++b) {
        const int8_t* source = input->host<int8_t>() + b * inBatch;
        int8_t* destination = output->host<int8_t>() + b * outBatch;
        ThreadPool::enqueue(
            {[&](int t) {
                 int8_t* column = mColumns.data() + static_cast<size_t>(t) * p.lines * 32;
                 for (int tile = t; tile < mTiles; tile += mThreads) {
                     const int first = 2 * tile;
                     const int count = std::min(pixels - first, 2);
                     Int8Im2ColGeneral(column, source, static_cast<int8_t>(r.inputZeroPoint), p,
                                       first, count);
                     gemm(destination + first * 4, column, r.weight.data(), p.lines,
                          static_cast<size_t>(pixels) * 4, r.outputQuads, &post, count);
                 }
             },
             mThreads},
            runtime->workIndex());
    }
    return ERROR_NONE;
}

bool CPUConvInt8::onClone(Backend* target, const Op* op, Execution** out) {
    if (out == nullptr) return true;
    const Convolution2D* conv = op == nullptr ? nullptr : op->param_as_Convolution2D();
    if (conv == nullptr || conv->common() == nullptr) return false;
    *out = new CPUConvInt8(target, conv->common(), mResource);
    return true;
}

namespace {

class CPUConvInt8Creator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        const float inputScale = inputs.empty() ? 0.0f : TensorUtils::getScale(inputs[0]);
        const float outputScale = outputs.empty() ? 0.0f : TensorUtils::getScale(outputs[0]);
        // The int8 Winograd executors are not built: every kernel takes the general path.
        std::shared_ptr<Int8ConvolutionResource> resource =
            conv == nullptr ? nullptr
                            : Int8ConvolutionResource::make(backend, conv, inputScale, outputScale);
        if (resource == nullptr) {
            TARN_PRINT("Error for alloc memory when create CPUConvInt8\n");
            return nullptr;
        }
        return new CPUConvInt8(backend, conv->common(), resource);
    }
};

}  // namespace

void registerCPUConvInt8Creator() {
    static CPUConvInt8Creator creator;
    CPUBackend::addCreator(OpType_ConvInt8, &creator);
}

}  // namespace Tarn
