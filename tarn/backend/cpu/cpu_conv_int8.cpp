/*
 * Runs dense and depthwise int8 convolutions on NC4HW4 tensors. A creator reads the op into an
 * Int8ConvolutionResource, whose weights are repacked for the inner routines, and hands that
 * record to an execution; clones hold the same record. onResize must come before onExecute: it
 * rescales the record to the tensors' scales, checks the shapes and sizes the per-thread scratch.
 * onExecute then spreads pixel tiles or channel planes over the thread pool and passes bias,
 * scales and bounds to the inner routine. The slot numbering used to pack dense weights must match
 * the one the im2col routines use for input pixels.
 */
#include "tarn/backend/cpu/cpu_conv_int8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <tuple>

#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/backend/cpu/compute/int8_convert.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_conv_int8_winograd.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Reads everything but the weight layout: counts, zero points, bounds, bias and scales. Null
// when a table is missing or the int8 parameters cannot be read.
std::shared_ptr<Int8ConvolutionResource> readCommon(Backend* backend,
                                                    const Convolution2D* convolution,
                                                    float inputScale, float outputScale,
                                                    const int8_t** weights,
                                                    int64_t* weightCount = nullptr) {
    const Convolution2DCommon* common = convolution->common();
    const Int8ScaleParam* int8 = convolution->int8Weights();
    if (common == nullptr || int8 == nullptr) return nullptr;
    const int oc = common->outputCount();
    if (oc <= 0 || common->kernelX() <= 0 || common->kernelY() <= 0) return nullptr;
    auto r = std::make_shared<Int8ConvolutionResource>();
    // Channels go in groups of four, rounded up: 5 output channels give 2 quads, so bias and scale
    // hold 8 entries and the last three belong to no channel.
    r->outputQuads = (oc + 3) / 4;
    r->inputScale = inputScale;
    r->outputScale = outputScale;
    r->activationBits = int8->bits();
    r->fast = int8->modeA() == 1;
    r->inputZeroPoint = int8->zeroPoint();
    r->outputZeroPoint = int8->int8A();
    r->lowerBound = int8->clampMin();
    r->upperBound = int8->clampMax();
    r->relu = common->relu() || common->relu6();
    // Zeroed: the lanes beyond the channels keep bias and scale 0.
    if (!r->bias.acquire(backend, int64_t{r->outputQuads} * 4, halide_type_of<int32_t>()) ||
        !r->scale.acquire(backend, int64_t{r->outputQuads} * 4, halide_type_of<float>())) {
        return nullptr;
    }
    // The reader writes straight into the scale and bias buffers, which is why they are acquired
    // first. When it fails, the half-filled record goes away with its last reference and the
    // caller gets null.
    std::shared_ptr<ConvolutionCommon::Int8Common> holder;
    if (!ConvolutionCommon::getConvInt8Parameters(
            convolution, holder, *weights, r->scale.data<float>(), r->bias.data<int32_t>(),
            inputScale, outputScale, r->inputZeroPoint, r->outputZeroPoint)) {
        return nullptr;
    }
    // The weights may live in the holder; keep it as long as the record.
    if (weightCount != nullptr) {
        *weightCount = holder != nullptr && !holder->quantWeight.empty()
                           ? static_cast<int64_t>(holder->quantWeight.size())
                           : static_cast<int64_t>(int8->weight()->size());
    }
    r->holder = holder;
    return r;
}

}  // namespace

namespace {

// A clone for the op's settings on the target backend, sharing the weight record.
template <typename Conv>
bool cloneSharing(Backend* target, const Op* op, Execution** out,
                  const std::shared_ptr<Int8ConvolutionResource>& resource) {
    // A null out pointer turns the call into a query: the answer is yes, with nothing built and op
    // not looked at.
    if (out == nullptr) return true;
    const Convolution2D* conv = op == nullptr ? nullptr : op->param_as_Convolution2D();
    // The clone needs its own op's common settings, so an op without them is refused before *out
    // is written.
    if (conv == nullptr || conv->common() == nullptr) return false;
    *out = new Conv(target, conv->common(), resource);
    return true;
}

// Makes the weight record for the tensors' scales; without one, one line and no execution (not
// one of zero weights).
template <typename Conv>
class Int8ConvCreator : public CPUBackend::Creator {
  public:
    using Make = std::shared_ptr<Int8ConvolutionResource> (*)(Backend*, const Convolution2D*, float,
                                                              float);
    // A faster execution for the op, tried once the record has been read; null for the general
    // one.
    using Prefer = Execution* (*)(Backend*, const Convolution2D*, const std::vector<Tensor*>&,
                                  const std::vector<Tensor*>&, float, float);
    Int8ConvCreator(Make make, const char* failure, Prefer prefer = nullptr)
        : mMake(make), mFailure(failure), mPrefer(prefer) {}
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        const float inputScale = inputs.empty() ? 0.0f : TensorUtils::getScale(inputs[0]);
        const float outputScale = outputs.empty() ? 0.0f : TensorUtils::getScale(outputs[0]);
        auto resource = conv == nullptr ? nullptr : mMake(backend, conv, inputScale, outputScale);
        if (resource == nullptr) {
            printFormatted("%s", mFailure);
            return nullptr;
        }
        // The record is read before the preferred execution is tried, so an op whose tables cannot
        // be read fails here for both kinds. A preferred execution is not given the record, which
        // is then released on return; a null result falls through to the general execution.
        if (mPrefer != nullptr) {
            Execution* preferred = mPrefer(backend, conv, inputs, outputs, inputScale, outputScale);
            if (preferred != nullptr) return preferred;
        }
        return new Conv(backend, conv->common(), resource);
    }

  private:
    Make mMake;
    // Kept as a bare pointer, so the text must outlive the creator; the registrations below pass
    // string literals.
    const char* mFailure;
    Prefer mPrefer;
};

// Both sides 4-dimensional and channel-packed.
bool packedImages(const Tensor* input, const Tensor* output) {
    return input->dimensions() == 4 && output->dimensions() == 4 &&
           input->describe()->layout == TARN_DATA_FORMAT_NC4HW4 &&
           output->describe()->layout == TARN_DATA_FORMAT_NC4HW4;
}

}  // namespace

// Repacks dense weights from [output][input][kernel tap] into lines of 64 bytes: four output
// channels by sixteen input bytes, where the sixteen bytes are four slots of one channel block
// each. The im2col routines lay input pixels out in the same slot order, so the matrix unit can
// walk both line by line.
std::shared_ptr<Int8ConvolutionResource> Int8ConvolutionResource::make(
    Backend* backend, const Convolution2D* convolution, float inputScale, float outputScale) {
    const Convolution2DCommon* common = convolution->common();
    if (common == nullptr || common->inputCount() <= 0) return nullptr;
    const int8_t* weights = nullptr;
    int64_t weightCount = 0;
    auto r = readCommon(backend, convolution, inputScale, outputScale, &weights, &weightCount);
    if (r == nullptr) return nullptr;
    const int oc = common->outputCount(), ic = common->inputCount();
    const int kernel = common->kernelX() * common->kernelY();
    // The parameter reader accepts a depthwise-shaped op's shorter list; the dense layout below
    // reads output x input x kernel weights.
    if (weightCount < int64_t{oc} * ic * kernel) {
        TARN_PRINT("CPUConvInt8: the weights do not cover output x input x kernel\n");
        return nullptr;
    }
    // Every kernel tap takes one slot per input channel block, and a line has four slots. The
    // nested halving is a division by four rounded up: 3 input channels and a 3x3 kernel give 9
    // slots, (9 + 1) / 2 = 5, (5 + 1) / 2 = 3 lines.
    const int blocks = (ic + 3) / 4;
    r->lines = ((blocks * kernel + 1) / 2 + 1) / 2;
    if (!r->weight.acquire(backend, int64_t{r->outputQuads} * r->lines * 64,
                           halide_type_of<int8_t>())) {
        return nullptr;
    }
    int8_t* weight = r->weight.data<int8_t>();
    for (int o = 0; o < oc; ++o) {
        for (int i = 0; i < ic; ++i) {
            for (int k = 0; k < kernel; ++k) {
                const int e = k * blocks + i / 4;
                const size_t at =
                    ((static_cast<size_t>(o / 4) * r->lines + e / 4) * 4 + o % 4) * 16 +
                    (e % 4) * 4 + i % 4;
                weight[at] = weights[(static_cast<size_t>(o) * ic + i) * kernel + k];
            }
        }
    }
    // The weights pointer may lead into the holder, so it must not be read after this. The packed
    // copy now stands alone and the decoded list can be freed.
    r->holder.reset();
    return r;
}

// Keeps one kernel per channel, with four channels interleaved so that a tap of a whole quad is
// four adjacent bytes. The lines field stays 0 here, because the depthwise execution walks taps
// rather than reduction lines.
std::shared_ptr<Int8ConvolutionResource> Int8ConvolutionResource::makeDepthwise(
    Backend* backend, const Convolution2D* convolution, float inputScale, float outputScale) {
    const int8_t* weights = nullptr;
    auto r = readCommon(backend, convolution, inputScale, outputScale, &weights);
    if (r == nullptr) return nullptr;
    const Convolution2DCommon* common = convolution->common();
    const int oc = common->outputCount();
    const int kernel = common->kernelX() * common->kernelY();
    if (!r->weight.acquire(backend, int64_t{r->outputQuads} * kernel * 4,
                           halide_type_of<int8_t>())) {
        return nullptr;
    }
    int8_t* weight = r->weight.data<int8_t>();
    for (int o = 0; o < oc; ++o) {
        for (int k = 0; k < kernel; ++k) {
            // With a 3x3 kernel, channel 5 at tap 2 lands at (1 * 9 + 2) * 4 + 1 = 45.
            weight[(static_cast<size_t>(o / 4) * kernel + k) * 4 + o % 4] =
                weights[static_cast<size_t>(o) * kernel + k];
        }
    }
    r->holder.reset();
    return r;
}

// Works in place from the scales the record currently stands for. A new input scale changes what
// one unit of the int32 sum means, so the bias is converted to the new unit and the multiplier
// corrected the other way; the output scale touches the multiplier alone. Going from input 0.5 to
// 0.25 and output 1 to 2 gives f = 2 and g = 0.5: a bias of 100 becomes 200 and the multipliers
// shrink to a quarter.
void Int8ConvolutionResource::updateScales(float newIn, float newOut) {
    // A NaN compares unequal to everything, so it is caught by the != checks below.
    if (!(newIn != 0.0f) || !(newOut != 0.0f)) return;
    // Executions that share the record each call this on resize. The early return keeps the second
    // call with the same scales from touching bias and multipliers again.
    if (newIn == inputScale && newOut == outputScale) return;
    const float f = inputScale / newIn, g = outputScale / newOut;
    float* scales = scale.data<float>();
    int32_t* biases = bias.data<int32_t>();
    for (int64_t i = 0; i < scale.count(); ++i) scales[i] = (g * (1.0f / f)) * scales[i];
    for (int64_t i = 0; i < bias.count(); ++i) {
        biases[i] = truncateToInt32(static_cast<float>(biases[i]) * f);
    }
    // Later calls compute their ratios against these values, so they must be stored together with
    // the rescaled tables or the next change would start from the wrong base.
    inputScale = newIn;
    outputScale = newOut;
}

namespace {

// Where output pixel `pixel` starts in the input (sy, sx) and the kernel rows fy0 .. fy1 - 1 and
// columns fx0 .. fx1 - 1 that land inside it.
std::array<int, 6> tapWindow(const Int8Im2ColParameters& p, int pixel) {
    // Both starts can be negative inside the padding. The first tap is -sy / dilateY rounded up,
    // the end is (ih - sy) / dilateY rounded up, and both are clipped to the kernel. With pad 2,
    // dilation 2, kernel 3 and height 5, pixel 0 has sy = -2, fy0 = 3 / 2 = 1 and fy1 = min(3, 4)
    // = 3: taps 1 and 2 read rows 0 and 2. A window wholly outside gives an empty range, and the
    // callers' loops do nothing.
    const int sy = pixel / p.ow * p.strideY - p.padY;
    const int sx = pixel % p.ow * p.strideX - p.padX;
    return {sy,
            sx,
            std::max(0, (p.dilateY - sy - 1) / p.dilateY),
            std::min(p.kernelY, (p.ih - sy + p.dilateY - 1) / p.dilateY),
            std::max(0, (p.dilateX - sx - 1) / p.dilateX),
            std::min(p.kernelX, (p.iw - sx + p.dilateX - 1) / p.dilateX)};
}

}  // namespace

void Int8Im2ColGeneral(int8_t* column, const int8_t* input, int8_t fill,
                       const Int8Im2ColParameters& p, int first, int count) {
    // A line is 32 bytes: sixteen for the first pixel, sixteen for the second. Filling the whole
    // row first wipes the previous tile, gives taps outside the input the fill value, and covers
    // the second half when count is 1.
    std::memset(column, fill, static_cast<size_t>(p.lines) * 32);
    const int64_t plane = int64_t{p.iw} * p.ih;
    for (int x = 0; x < count; ++x) {
        const auto [sy, sx, fy0, fy1, fx0, fx1] = tapWindow(p, first + x);
        // The second pixel of a tile is the same layout shifted by 16 bytes.
        int8_t* slots = column + x * 16;
        for (int fy = fy0; fy < fy1; ++fy) {
            for (int fx = fx0; fx < fx1; ++fx) {
                const int8_t* at =
                    input + (int64_t{sy + fy * p.dilateY} * p.iw + sx + fx * p.dilateX) * 4;
                // The same numbering as in Int8ConvolutionResource::make, with fy * kernelX + fx
                // as the tap. Changing one without the other would pair pixels with the wrong
                // weights.
                int e = (fy * p.kernelX + fx) * p.inputBlocks;
                int z = 0;
                // Four blocks from a line's first slot on fill its 16 bytes of this pixel at once.
                if (e % 4 == 0) {
                    // With 6 channel blocks, tap 0 starts at slot 0, so blocks 0 to 3 go as one
                    // quad and blocks 4 and 5 singly. Tap 1 starts at slot 6, in the middle of a
                    // line, and all six are copied one by one.
                    for (; z + 4 <= p.inputBlocks; z += 4, e += 4) {
                        int8_t quad[16];
                        for (int i = 0; i < 4; ++i) {
                            std::memcpy(quad + 4 * i, at + (z + i) * plane * 4, 4);
                        }
                        std::memcpy(slots + (e / 4) * 32, quad, 16);
                    }
                }
                for (; z < p.inputBlocks; ++z, ++e) {
                    std::memcpy(slots + (e / 4) * 32 + (e % 4) * 4, at + z * plane * 4, 4);
                }
            }
        }
    }
}

void Int8Im2ColOneBlock(int8_t* column, const int8_t* input, int8_t fill,
                        const Int8Im2ColParameters& p, int first, int count) {
    std::memset(column, fill, static_cast<size_t>(p.lines) * 32);
    for (int x = 0; x < count; ++x) {
        const auto [sy, sx, fy0, fy1, fx0, fx1] = tapWindow(p, first + x);
        for (int fy = fy0; fy < fy1; ++fy) {
            // With a negative sx this points to the left of the row's first pixel; fx0 moves the
            // first read back inside the plane.
            const int8_t* line = input + (int64_t{sy + fy * p.dilateY} * p.iw + sx) * 4;
            int8_t* out = column + x * 16;
            for (int fx = fx0; fx < fx1; ++fx) {
                const int e = fy * p.kernelX + fx;
                std::memcpy(out + (e / 4) * 32 + (e % 4) * 4, line + fx * p.dilateX * 4, 4);
            }
        }
    }
}

void Int8Im2ColFast1x1(int8_t* column, const int8_t* input, int8_t fill,
                       const Int8Im2ColParameters& p, int first, int count) {
    std::memset(column, fill, static_cast<size_t>(p.lines) * 32);
    const int64_t plane = int64_t{p.iw} * p.ih;
    for (int x = 0; x < count; ++x) {
        const int8_t* pixel = input + int64_t{first + x} * 4;
        // Blocks 2m and 2m + 1 fill half a line: slots 2m mod 4 and 2m mod 4 + 1.
        for (int m = 0; 2 * m < p.inputBlocks; ++m) {
            int8_t* out = column + (m / 2) * 32 + x * 16 + (m % 2) * 8;
            std::memcpy(out, pixel + 2 * m * plane * 4, 4);
            std::memcpy(out + 4, pixel + (2 * m + 1) * plane * 4, 4);
        }
    }
}

ErrorCode CPUConvInt8::onResize(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) {
    Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    if (!packedImages(input, output)) return ERROR_SHAPE;
    // Done on resize because the tensors' scales may differ from those the record was made with.
    // The record is shared, so the change reaches its clones too.
    mResource->updateScales(TensorUtils::getScale(input), TensorUtils::getScale(output));
    // The base runs first, and the pads are read from it afterwards.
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
    // tapWindow divides by the dilations, so zero must be turned away before a tile is gathered.
    if (p.dilateX < 1 || p.dilateY < 1 || p.strideX < 1 || p.strideY < 1) return ERROR_SHAPE;
    // The walk reads every channel block the weights have and writes every output block.
    const int64_t inBlocks = (int64_t{input->length(1)} + 3) / 4;
    const int64_t outBlocks = (int64_t{output->length(1)} + 3) / 4;
    if (inBlocks < p.inputBlocks || outBlocks < mResource->outputQuads ||
        output->length(0) < input->length(0)) {
        return ERROR_SHAPE;
    }
    // The 1x1 copy reads output pixel p at input pixel p: only where both planes match.
    if (p.kernelX == 1 && p.kernelY == 1 && p.inputBlocks % 2 == 0 && p.strideX == 1 &&
        p.strideY == 1 && p.padX == 0 && p.padY == 0 && p.iw == p.ow && p.ih == p.oh) {
        mIm2ColRoutine = Int8Im2ColFast1x1;
    } else if (input->length(1) <= 4) {
        mIm2ColRoutine = Int8Im2ColOneBlock;
    } else {
        mIm2ColRoutine = Int8Im2ColGeneral;
    }
    // A tile is two consecutive output pixels in row-major order and may straddle two rows. Seven
    // pixels give four tiles, the last holding one pixel.
    mTiles = (p.ow * p.oh + 1) / 2;
    const int threads = static_cast<CPUBackend*>(backend())->runtime()->threadCount();
    // No more workers than tiles and at least one, even for an empty output. onExecute uses the
    // same number as its stride over the tiles, so it must match the scratch size below.
    mThreads = std::max(1, std::min(mTiles, std::max(threads, 1)));
    if (!mColumns.shape(int64_t{mThreads} * 2 * p.lines * 16, halide_type_of<int8_t>())) {
        return ERROR_NO_MEMORY;
    }
    return reserveScratch(backend(), {&mColumns});
}

ErrorCode CPUConvInt8::onExecute(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const Int8ConvolutionResource& r = *mResource;
    Int8PostParameters post;
    post.scale = r.scale.data<float>();
    post.bias = r.bias.data<int32_t>();
    post.upperBound = r.upperBound;
    // For relu the lower clamp becomes the output zero point, the code of real 0, so negative
    // results are cut during requantisation and need no extra pass.
    post.lowerBound = r.relu ? r.outputZeroPoint : r.lowerBound;
    const Int8Im2ColParameters p = mIm2Col;
    const int pixels = p.ow * p.oh;
    // Batches are spaced by the tensor's own channel count rounded up to quads, which may exceed
    // what the weights cover.
    const int64_t inBatch = (int64_t{input->length(1)} + 3) / 4 * 4 * p.iw * p.ih;
    const int64_t outBatch = (int64_t{output->length(1)} + 3) / 4 * 4 * pixels;
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend())->runtime();
    const auto gemm = r.fast ? TarnGemmInt8UnitFast : TarnGemmInt8Unit;
    for (int b = 0; b < input->length(0); ++b) {
        const int8_t* source = input->host<int8_t>() + b * inBatch;
        int8_t* destination = output->host<int8_t>() + b * outBatch;
        // Worker t takes tiles t, t + mThreads, t + 2 * mThreads and so on. Tiles cover separate
        // output pixels and each worker has its own column row, so no locking is needed.
        ThreadPool::enqueue(
            {[&](int t) {
                 int8_t* column = mColumns.data<int8_t>() + static_cast<size_t>(t) * p.lines * 32;
                 for (int tile = t; tile < mTiles; tile += mThreads) {
                     const int first = 2 * tile;
                     const int count = std::min(pixels - first, 2);
                     mIm2ColRoutine(column, source, static_cast<int8_t>(r.inputZeroPoint), p, first,
                                    count);
                     // A pixel is four bytes within a quad's plane, so the tile starts at first *
                     // 4, and the unit steps a whole plane of pixels * 4 bytes to reach the next
                     // output quad.
                     gemm(destination + first * 4, column, r.weight.data<int8_t>(), p.lines,
                          static_cast<size_t>(pixels) * 4, r.outputQuads, &post, count);
                 }
             },
             mThreads},
            runtime->workIndex());
    }
    return ERROR_NONE;
}

bool CPUConvInt8::onClone(Backend* target, const Op* op, Execution** out) {
    return cloneSharing<CPUConvInt8>(target, op, out, mResource);
}

void registerCPUConvInt8Creator() {
    // Static because addCreator is given its address, so the object has to outlive this function.
    static Int8ConvCreator<CPUConvInt8> creator(
        [](Backend* backend, const Convolution2D* conv, float in, float out) {
            return Int8ConvolutionResource::make(backend, conv, in, out);
        },
        "Error for alloc memory when create CPUConvInt8\n", makeConvInt8Winograd);
    CPUBackend::addCreator(OpType_ConvInt8, &creator);
}

// Sizes one padded plane per worker. Copying the input into it lets the line routine run without
// edge cases, provided that every window stays inside the padded plane, which is checked here.
ErrorCode CPUDepthwiseConvInt8::onResize(const std::vector<Tensor*>& inputs,
                                         const std::vector<Tensor*>& outputs) {
    Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    if (!packedImages(input, output)) return ERROR_SHAPE;
    // Input plane a is convolved into output plane a: both sides need the same channel blocks,
    // and the weights must cover them.
    const int blocks = (output->length(1) + 3) / 4;
    if ((input->length(1) + 3) / 4 != blocks || blocks > mResource->outputQuads ||
        input->length(0) != output->length(0)) {
        return ERROR_SHAPE;
    }
    if (mCommon->strideX() < 1 || mCommon->strideY() < 1 || mCommon->dilateX() < 1 ||
        mCommon->dilateY() < 1) {
        return ERROR_SHAPE;
    }
    mResource->updateScales(TensorUtils::getScale(input), TensorUtils::getScale(output));
    const auto pads = ConvolutionCommon::convolutionPadFull(input, output, mCommon);
    mPadLeft = std::get<0>(pads);
    mPadTop = std::get<1>(pads);
    mPaddedWidth = input->length(3) + mPadLeft + std::get<2>(pads);
    mPaddedHeight = input->length(2) + mPadTop + std::get<3>(pads);
    // Every output row's window must lie inside the padded plane.
    const int64_t lastRow = int64_t{output->length(2) - 1} * mCommon->strideY() +
                            int64_t{mCommon->kernelY() - 1} * mCommon->dilateY();
    const int64_t lastColumn = int64_t{output->length(3) - 1} * mCommon->strideX() +
                               int64_t{mCommon->kernelX() - 1} * mCommon->dilateX();
    if (output->length(2) > 0 && output->length(3) > 0 &&
        (lastRow >= mPaddedHeight || lastColumn >= mPaddedWidth)) {
        return ERROR_SHAPE;
    }
    const int threads = static_cast<CPUBackend*>(backend())->runtime()->threadCount();
    // The unit of work is one channel quad of one batch, so more workers than batches times quads
    // would have nothing to do.
    mThreads = std::max(1, std::min(threads, input->length(0) * blocks));
    if (!mScratch.shape(int64_t{mThreads} * mPaddedWidth * mPaddedHeight * 4,
                        halide_type_of<int8_t>())) {
        return ERROR_NO_MEMORY;
    }
    return reserveScratch(backend(), {&mScratch});
}

ErrorCode CPUDepthwiseConvInt8::onExecute(const std::vector<Tensor*>& inputs,
                                          const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const Int8ConvolutionResource& r = *mResource;
    const int blocks = (output->length(1) + 3) / 4;
    const int items = input->length(0) * blocks;
    const int iw = input->length(3), ih = input->length(2);
    const int ow = output->length(3), oh = output->length(2);
    const int kx = mCommon->kernelX(), ky = mCommon->kernelY();
    const int sx = mCommon->strideX(), sy = mCommon->strideY();
    const int dx = mCommon->dilateX(), dy = mCommon->dilateY();
    const size_t plane = static_cast<size_t>(mPaddedWidth) * mPaddedHeight * 4;
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend())->runtime();
    ThreadPool::enqueue(
        {[&](int t) {
             int8_t* scratch = mScratch.data<int8_t>() + t * plane;
             for (int a = t; a < items; a += mThreads) {
                 // Batches and quads are flattened into one index: with 3 quads, item 4 is batch
                 // 1, quad 1. The tensors are addressed by a, but weights, bias and scales repeat
                 // per batch and are addressed by c.
                 const int c = a % blocks;
                 // The margin has to hold the input zero point, since that is the code of real 0;
                 // plain zero bytes would shift the results along the border.
                 std::memset(scratch, static_cast<int8_t>(r.inputZeroPoint), plane);
                 const int8_t* source =
                     input->host<int8_t>() + static_cast<size_t>(a) * iw * ih * 4;
                 for (int y = 0; y < ih; ++y) {
                     std::memcpy(
                         scratch + (static_cast<size_t>(y + mPadTop) * mPaddedWidth + mPadLeft) * 4,
                         source + static_cast<size_t>(y) * iw * 4, static_cast<size_t>(iw) * 4);
                 }
                 Int8PostParameters post;
                 post.scale = r.scale.data<float>() + 4 * c;
                 post.bias = r.bias.data<int32_t>() + 4 * c;
                 post.upperBound = r.upperBound;
                 post.lowerBound = r.relu ? r.outputZeroPoint : r.lowerBound;
                 int8_t* destination =
                     output->host<int8_t>() + static_cast<size_t>(a) * ow * oh * 4;
                 for (int y = 0; y < oh; ++y) {
                     // Produces one output row of ow pixels. The steps are in bytes: sx * 4
                     // between windows, dx * 4 between taps in a row, and dy padded rows between
                     // kernel rows.
                     TarnDepthwiseInt8Line(
                         destination + static_cast<size_t>(y) * ow * 4,
                         scratch + static_cast<size_t>(y) * sy * mPaddedWidth * 4,
                         r.weight.data<int8_t>() + static_cast<size_t>(c) * kx * ky * 4, &post, ow,
                         static_cast<size_t>(sx) * 4, kx, ky, static_cast<size_t>(dx) * 4,
                         static_cast<size_t>(mPaddedWidth) * dy * 4);
                 }
             }
         },
         mThreads},
        runtime->workIndex());
    return ERROR_NONE;
}

bool CPUDepthwiseConvInt8::onClone(Backend* target, const Op* op, Execution** out) {
    return cloneSharing<CPUDepthwiseConvInt8>(target, op, out, mResource);
}

void registerCPUDepthwiseConvInt8Creator() {
    static Int8ConvCreator<CPUDepthwiseConvInt8> creator(
        [](Backend* backend, const Convolution2D* conv, float in, float out) {
            return Int8ConvolutionResource::makeDepthwise(backend, conv, in, out);
        },
        "Error for alloc memory when create CPUDepthwiseConvInt8\n");
    CPUBackend::addCreator(OpType_DepthwiseConvInt8, &creator);
}

}  // namespace Tarn
