/*
 * Plans and runs depthwise convolution and its transposed form on float data packed in blocks of
 * four channels. An op with stored weights keeps them packed beside its bias and hands both, with
 * the image, to a runner. The runner's onResize checks sizes, finds the rectangle that needs no
 * clipping and stores a closure; onExecute later runs that closure on the thread pool. When
 * weights arrive as tensors, DepthwiseWeightInputs packs them before each run into buffers planned
 * at resize. Resize has to come before execute, because the closures keep the raw weight and bias
 * pointers they were given then. The creators at the end choose between these forms.
 */
#include "tarn/backend/cpu/cpu_depthwise.h"

#include <algorithm>
#include <cstring>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/compute/conv_depthwise_3x3.h"
#include "tarn/backend/cpu/compute/conv_helpers.h"
#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/schema/model.h"

namespace Tarn {

using namespace ConvHelpers;

namespace {

// (a + d - 1) / d with truncating division, as the clipping of windows is defined.

std::unique_ptr<Tensor> floatDevice(const std::vector<int>& shape) {
    return std::unique_ptr<Tensor>(
        Tensor::createDevice(shape, halide_type_of<float>(), Tensor::TENSORFLOW));
}

// The geometry shared by both runners.
struct DepthwisePlane {
    // In both runners s is the input plane and d the output plane. Convolution therefore lays its
    // kernel windows on s, deconvolution on d.
    int sW, sH, dW, dH, kW, kH, strideW, strideH, dilW, dilH, padL, padT;
};

// The brace list fills DepthwisePlane by position, so its order must follow the field order. The
// pads are arguments because the two runners obtain them in different ways.
DepthwisePlane planeOf(const Tensor* input, const Tensor* output, const Convolution2DCommon* common,
                       int padX, int padY) {
    return {width(input),
            height(input),
            width(output),
            height(output),
            common->kernelX(),
            common->kernelY(),
            common->strideX(),
            common->strideY(),
            common->dilateX(),
            common->dilateY(),
            padX,
            padY};
}

}  // namespace

// Needs a successful onResize first, which sets both mExecutor and mThreadCount. Only the image
// pointers are looked up here; weights and bias were bound into the closure at resize.
ErrorCode DepthwisePlanRunner::onExecute(const std::vector<Tensor*>& inputs,
                                         const std::vector<Tensor*>& outputs) {
    const float* src = inputs[0]->host<float>();
    float* dst = outputs[0]->host<float>();
    // The task refers to src and dst on this stack frame, so it relies on enqueue returning only
    // after the parts have finished.
    ThreadPool::enqueue({[&](int part) { mExecutor(src, dst, part); }, mThreadCount},
                        workIndex(backend()));
    return ERROR_NONE;
}

// Checks the weight and bias tensors against the image, reserves packed copies and lets the plan
// callback build its closure on those copies. No data is packed here; pack does that at each run,
// into the same memory.
ErrorCode DepthwiseWeightInputs::resize(
    Backend* backend, const Convolution2DCommon* common, const std::vector<Tensor*>& inputs,
    const std::vector<Tensor*>& outputs,
    const std::function<ErrorCode(const std::vector<Tensor*>&)>& plan) {
    channels = ConvHelpers::channels(inputs[0]);
    const int kH = common->kernelY(), kW = common->kernelX();
    // The weight count must match exactly, for example 6 channels with a 3x3 kernel need 54
    // values. The bias may be longer than the channel count, but not shorter. Widening to 64 bits
    // keeps the product from overflowing.
    if (inputs.size() < 2 || countOf(inputs[1]) != int64_t{channels} * kH * kW ||
        (inputs.size() > 2 && countOf(inputs[2]) < channels) ||
        ConvHelpers::channels(outputs[0]) != channels) {
        return ERROR_DEPTHWISE_SIZES;
    }
    // Sizes are rounded up to whole blocks: 6 channels take 2 blocks, so the bias has 8 lanes and
    // a 3x3 weight 72 values.
    weight = floatDevice({upDiv(channels, 4), kH, kW, 4});
    bias = floatDevice({upDiv(channels, 4), 4});
    if (!backend->onAcquireBuffer(weight.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
    // If the second buffer cannot be had, the first is given back before leaving, so a failed
    // resize holds no memory.
    if (!backend->onAcquireBuffer(bias.get(), Backend::DYNAMIC)) {
        backend->onReleaseBuffer(weight.get(), Backend::DYNAMIC);
        return ERROR_NO_MEMORY;
    }
    list = {inputs[0], weight.get(), bias.get()};
    // The plan reads the host pointers of both buffers, so it has to run after they are acquired.
    const ErrorCode code = plan(list);
    // The memory stays planned for this op; the data is rewritten at every run.
    backend->onReleaseBuffer(weight.get(), Backend::DYNAMIC);
    backend->onReleaseBuffer(bias.get(), Backend::DYNAMIC);
    return code;
}

// Refills the buffers planned by resize and returns the three-entry list a runner expects. It must
// run before every execution, since the planned memory is not held between runs.
const std::vector<Tensor*>& DepthwiseWeightInputs::pack(const std::vector<Tensor*>& inputs) {
    // Packing zero-fills the lanes past the last channel.
    TarnPackC4(weight->host<float>(), inputs[1]->host<float>(),
               size_t(weight->length(1)) * weight->length(2), channels);
    // Clearing the whole bias first serves two cases: a missing bias input acts as zero, and the
    // lanes past the last channel hold no leftovers.
    std::memset(bias->host<float>(), 0, sizeof(float) * upDiv(channels, 4) * 4);
    if (inputs.size() > 2) {
        std::memcpy(bias->host<float>(), inputs[2]->host<float>(), sizeof(float) * channels);
    }
    // Slot 0 follows the image tensor of this run; the other two slots still point to the packed
    // copies from resize.
    list[0] = inputs[0];
    return list;
}

// Hands Runner::onResize over as the plan, so it sees the packed list instead of the raw inputs.
// The qualified name matters: an unqualified call would come back to this override.
ErrorCode CPUConvolutionDepthwise::InputWeightRunner::onResize(
    const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs) {
    return mPacked.resize(
        backend(), mCommon, inputs, outputs,
        [&](const std::vector<Tensor*>& list) { return Runner::onResize(list, outputs); });
}

// Packing is an argument of the call, so it is complete before the runner starts its threads.
ErrorCode CPUConvolutionDepthwise::InputWeightRunner::onExecute(
    const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs) {
    return Runner::onExecute(mPacked.pack(inputs), outputs);
}

// Same scheme as the convolution's, but the plan is the deconvolution runner, which computes its
// own transposed pads.
ErrorCode CPUDeconvolutionDepthwise::InputWeightRunner::onResize(
    const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs) {
    return mPacked.resize(
        backend(), mCommon, inputs, outputs,
        [&](const std::vector<Tensor*>& list) { return Runner::onResize(list, outputs); });
}

// Weights and bias are packed anew here, so their values may change between runs without another
// resize, as long as the shapes stay the same.
ErrorCode CPUDeconvolutionDepthwise::InputWeightRunner::onExecute(
    const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs) {
    return Runner::onExecute(mPacked.pack(inputs), outputs);
}

// ---------------------------------------------------------------------------------------------
// Depthwise convolution

ErrorCode CPUConvolutionDepthwise::Runner::onResize(const std::vector<Tensor*>& inputs,
                                                    const std::vector<Tensor*>& outputs) {
    // Has to come before planeOf, which reads mPadX and mPadY; this runner does not set them
    // itself.
    CPUConvolutionBase::onResize(inputs, outputs);
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    DepthwisePlane p = planeOf(input, output, mCommon, mPadX, mPadY);
    // A one-column image runs along its height as if it were a row.
    if (p.sW == 1 && p.dW == 1 && p.dH > 1) {
        p = {p.sH, 1, p.dH, 1, p.kH, 1, p.strideH, 1, p.dilH, 1, p.padT, p.padL};
    }
    const int dzq = upDiv(channels(output), 4);
    // Sizes in bytes become floats and then blocks of four. The closure reads one bias block and
    // one input block per output block, so fewer of either would be read past the end.
    if (upDiv(int(inputs[2]->size() / 4), 4) < dzq || int64_t{upDiv(channels(input), 4)} < dzq) {
        return ERROR_DEPTHWISE_SIZES;
    }
    // l and t end up as the first output column and row whose window starts inside the input. If
    // none does, they stop at the output size and the inner rectangle is empty.
    int l = 0, t = 0;
    while (l < p.dW && l * p.strideW - p.padL < 0) ++l;
    while (t < p.dH && t * p.strideH - p.padT < 0) ++t;
    // r and b are exclusive ends, lowered until the last tap fits. With input and output width 5,
    // kernel 3, stride 1 and pad 1, l is 1 and r drops from 5 to 4, because column 4 would reach
    // input column 5. Neither falls below l or t, so the border bands cannot overlap.
    int r = p.dW, b = p.dH;
    while (r > l && (r - 1) * p.strideW - p.padL + (p.kW - 1) * p.dilW >= p.sW) --r;
    while (b > t && (b - 1) * p.strideH - p.padT + (p.kH - 1) * p.dilH >= p.sH) --b;
    // There are never more threads than channel blocks, and always at least one.
    mThreadCount = std::max(1, std::min(threadCount(backend()), dzq));
    // One work item is one channel block of one batch image, so the item number selects both the
    // input plane and the output plane.
    const int total = extent(input, 0) * dzq;
    const int threads = mThreadCount;
    const KernelTable* table = static_cast<CPUBackend*>(backend())->functions();
    // These pointers are copied into the closure, so the tensors behind them must keep their
    // memory at the same place until the next resize.
    const float* weights = inputs[1]->host<float>();
    const float* bias = inputs[2]->host<float>();
    const std::vector<float> post = makePostParameters();
    const size_t srcZStep = size_t(p.sW) * p.sH * 4, dstZStep = size_t(p.dW) * p.dH * 4;
    const size_t weightZStep = size_t(p.kW) * p.kH * 4;
    // Steps are counted in floats, not pixels, hence the factor 4. A dilation of 2 moves 8 floats
    // sideways, and 8 times the input width downwards.
    const size_t dilXStep = size_t(p.dilW) * 4, dilYStep = size_t(p.dilH) * p.sW * 4;
    // Captures by value, since it outlives this call; the clamp parameters in post travel along as
    // a copy. Each part takes every threads-th item, so with 2 threads and 5 items part 0 does 0,
    // 2, 4 and part 1 does 1, 3. No two parts write the same output plane.
    mExecutor = [=](const float* src, float* dst, int part) {
        for (int index = part; index < total; index += threads) {
            // Weights and bias are shared by all batch images, so the batch part of the item
            // number is dropped: with 3 blocks, item 4 uses block 1.
            const int dz = index % dzq;
            const float* srcZ = src + index * srcZStep;
            float* dstZ = dst + index * dstZStep;
            const float* weightDz = weights + dz * weightZStep;
            const auto unit = [&](int dy, int dx) {
                // Position of the window's first tap in the input. It is negative where the window
                // hangs over the top or left edge, which is why the pointer sums below are done in
                // 64 bits.
                const int sy = dy * p.strideH - p.padT, sx = dx * p.strideW - p.padL;
                // First tap inside the input, rounded up: a window starting at -3 with dilation 2
                // has taps at -3, -1, 1, so (3 + 1) / 2 = 2 skips the first two.
                const int sfy = std::max(0, ceilTrunc(-sy, p.dilH));
                // One past the last tap inside. In a plane of size 5, a window starting at 3 with
                // dilation 2 keeps (2 + 1) / 2 = 1 tap, since the next would land on 5.
                const int efy = std::min(p.kH, ceilTrunc(p.sH - sy, p.dilH));
                const int sfx = std::max(0, ceilTrunc(-sx, p.dilW));
                const int efx = std::min(p.kW, ceilTrunc(p.sW - sx, p.dilW));
                // Source and weight pointers both advance to the first kept tap. The weight row
                // step stays the full 4 * kW, because clipping shortens the rows read, not the
                // rows stored. A window wholly outside is passed on with a count of zero.
                table->depthwiseUnit(dstZ + (size_t(dy) * p.dW + dx) * 4,
                                     srcZ + (int64_t{sy} * p.sW + sx) * 4 +
                                         (int64_t{sfx} * p.dilW + int64_t{sfy} * p.dilH * p.sW) * 4,
                                     weightDz + size_t(p.kW * sfy + sfx) * 4,
                                     std::max(0, efx - sfx), std::max(0, efy - sfy),
                                     size_t(4) * p.kW, dilXStep, dilYStep);
            };
            // The rows above t and from b on are done at full width, and the rows between them
            // only left of l and from r on. Together with the inner rectangle this covers each
            // output pixel once.
            for (int dy = 0; dy < t; ++dy)
                for (int dx = 0; dx < p.dW; ++dx) unit(dy, dx);
            for (int dy = b; dy < p.dH; ++dy)
                for (int dx = 0; dx < p.dW; ++dx) unit(dy, dx);
            for (int dy = t; dy < b; ++dy) {
                for (int dx = 0; dx < l; ++dx) unit(dy, dx);
                for (int dx = r; dx < p.dW; ++dx) unit(dy, dx);
            }
            // Here every tap is inside the input, so one call covers all b - t rows with the full
            // kernel. The test keeps an empty rectangle from producing a pointer outside the
            // plane.
            if (r > l && b > t) {
                table->depthwiseLine(
                    dstZ + (size_t(t) * p.dW + l) * 4,
                    srcZ +
                        ((int64_t{t} * p.strideH - p.padT) * p.sW + (l * p.strideW - p.padL)) * 4,
                    weightDz, r - l, size_t(p.strideW) * 4, p.kW, p.kH, dilXStep, dilYStep, b - t,
                    size_t(p.strideH) * p.sW * 4, size_t(p.dW) * 4);
            }
            // Works in place on the whole plane, so it must come after both the border units and
            // the inner lines have been written.
            table->addScaledBiasClamp(dstZ, dstZ, bias + dz * 4, size_t(p.dW) * p.dH, 0, 0, 1,
                                      post.data());
        }
    };
    return ERROR_NONE;
}

// Packs the weights into memory of its own, so the caller's arrays are not needed by this object
// afterwards. Any failure leaves mValid false and the constructor returns early.
CPUConvolutionDepthwise::CPUConvolutionDepthwise(const Convolution2DCommon* common,
                                                 Backend* backend, const float* weights,
                                                 const float* bias, int n)
    : CPUConvolutionBase(common, backend),
      mResource(std::make_shared<ConvolutionResource>(backend)),
      mRunner(new Runner(common, backend)),
      mChannels(n) {
    const int plane = common->kernelX() * common->kernelY();
    // Room for whole blocks: 6 channels with a 3x3 kernel reserve 2 * 4 * 9 = 72 floats, not 54.
    mResource->weight = std::shared_ptr<Tensor>(
        Tensor::createDevice({upDiv(n, 4) * 4 * plane}, halide_type_of<float>()));
    if (!backend->onAcquireBuffer(mResource->weight.get(), Backend::STATIC)) {
        mResource->weight.reset();
        TARN_PRINT("Error for alloc memory for CPUConvolutionDepthwise\n");
        mValid = false;
        return;
    }
    if (!mResource->copyBias(bias, n)) {
        mValid = false;
        return;
    }
    TarnPackC4(mResource->weight->host<float>(), weights, plane, n);
}

// Used by onClone: the packed weights and bias are shared through the resource, while the runner
// is new, so each clone keeps its own plan and its own backend.
CPUConvolutionDepthwise::CPUConvolutionDepthwise(std::shared_ptr<ConvolutionResource> resource,
                                                 const Convolution2DCommon* common,
                                                 Backend* backend)
    : CPUConvolutionBase(common, backend),
      mResource(std::move(resource)),
      mRunner(new Runner(common, backend)) {
    mChannels = mResource->bias == nullptr ? 0 : int(mResource->bias->size() / 4);
}

// Builds the list the runner expects from the image and the stored tensors. The list is kept for
// onExecute, which changes only its first entry.
ErrorCode CPUConvolutionDepthwise::onResize(const std::vector<Tensor*>& inputs,
                                            const std::vector<Tensor*>& outputs) {
    mRunnerInputs = {inputs[0], mResource->weight.get(), mResource->bias.get()};
    return mRunner->onResize(mRunnerInputs, outputs);
}

// Writes into a list that onResize has filled; before that it is empty and has no slot 0.
ErrorCode CPUConvolutionDepthwise::onExecute(const std::vector<Tensor*>& inputs,
                                             const std::vector<Tensor*>& outputs) {
    mRunnerInputs[0] = inputs[0];
    return mRunner->onExecute(mRunnerInputs, outputs);
}

// With a null out nothing is built and the answer is true. Otherwise the settings come from the op
// passed in, while the weights stay those of this object, so the op must describe the same kernel.
bool CPUConvolutionDepthwise::onClone(Backend* target, const Op* op, Execution** out) {
    if (out == nullptr) return true;
    const Convolution2D* conv = op->param_as_Convolution2D();
    if (!mValid || conv == nullptr || conv->common() == nullptr) return false;
    *out = new CPUConvolutionDepthwise(mResource, conv->common(), target);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Depthwise deconvolution

ErrorCode CPUDeconvolutionDepthwise::Runner::onResize(const std::vector<Tensor*>& inputs,
                                                      const std::vector<Tensor*>& outputs) {
    // Transposed pads depend on both the input and the output shape, so they are computed anew at
    // each resize, before planeOf takes them.
    const auto pads = ConvolutionCommon::convolutionTransposePad(inputs[0], outputs[0], mCommon);
    mPadX = pads.first;
    mPadY = pads.second;
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    const DepthwisePlane p = planeOf(input, output, mCommon, mPadX, mPadY);
    const int dzq = upDiv(channels(output), 4);
    // Also compares the weight tensor with whole blocks: 6 output channels and a 3x3 kernel need
    // at least 2 * 4 * 9 = 72 floats.
    if (upDiv(int(inputs[2]->size() / 4), 4) < dzq || upDiv(channels(input), 4) < dzq ||
        int64_t(inputs[1]->size() / 4) < int64_t{dzq} * 4 * p.kW * p.kH) {
        return ERROR_DEPTHWISE_SIZES;
    }
    // The bounds run over input positions here, since each input pixel places a window on the
    // output. l and t are the first column and row whose window starts inside the output.
    int l = 0, t = 0;
    while (l < p.sW && l * p.strideW - p.padL < 0) ++l;
    while (t < p.sH && t * p.strideH - p.padT < 0) ++t;
    // With input width 3, output width 6, kernel 4, stride 2 and pad 1, l is 1. Column 2 would
    // reach output column 6, so r becomes 2 and only column 1 needs no clipping.
    int r = p.sW, b = p.sH;
    while (r > l && (r - 1) * p.strideW - p.padL + (p.kW - 1) * p.dilW >= p.dW) --r;
    while (b > t && (b - 1) * p.strideH - p.padT + (p.kH - 1) * p.dilH >= p.dH) --b;
    // Not capped by the block count: a part whose number is at or past total finds no item and
    // returns at once.
    mThreadCount = threadCount(backend());
    const int total = extent(input, 0) * dzq;
    const int threads = mThreadCount;
    const KernelTable* table = static_cast<CPUBackend*>(backend())->functions();
    const float* weights = inputs[1]->host<float>();
    const float* bias = inputs[2]->host<float>();
    const std::vector<float> post = makePostParameters();
    const size_t weightZStep = size_t(p.kW) * p.kH * 4;
    const size_t dilXStep = size_t(p.dilW) * 4, dilYStep = size_t(p.dilH) * p.dW * 4;
    // An item owns one complete output plane. Windows of neighbouring input pixels may overlap and
    // add into the same output pixel, so a plane must not be divided between threads.
    mExecutor = [=](const float* src, float* dst, int part) {
        for (int index = part; index < total; index += threads) {
            const int dz = index % dzq;
            float* dstZ = dst + size_t(index) * p.dH * p.dW * 4;
            // The scatter adds to what is there, so the plane has to start at zero in every run.
            std::memset(dstZ, 0, sizeof(float) * p.dH * p.dW * 4);
            const float* srcZ = src + size_t(index) * p.sH * p.sW * 4;
            const float* weightDz = weights + dz * weightZStep;
            // Clips one input pixel's window against the output: the same arithmetic as in the
            // convolution, with dH and dW as limits. In the width 6 example above, column 2 starts
            // at 3 and keeps min(4, 6 - 3) = 3 taps.
            const auto unit = [&](int y, int x) {
                const int sy = y * p.strideH - p.padT, sx = x * p.strideW - p.padL;
                const int sfy = std::max(0, ceilTrunc(-sy, p.dilH));
                const int efy = std::min(p.kH, ceilTrunc(p.dH - sy, p.dilH));
                const int sfx = std::max(0, ceilTrunc(-sx, p.dilW));
                const int efx = std::min(p.kW, ceilTrunc(p.dW - sx, p.dilW));
                // A window entirely outside adds nothing, and the cleared plane already holds the
                // right value.
                if (sfy >= efy || sfx >= efx) return;
                table->deconvDepthwiseUnit(
                    srcZ + (size_t(y) * p.sW + x) * 4,
                    dstZ + (int64_t{sy} * p.dW + sx) * 4 +
                        (int64_t{sfy} * p.dilH * p.dW + int64_t{sfx} * p.dilW) * 4,
                    weightDz + size_t(sfx + p.kW * sfy) * 4, efx - sfx, efy - sfy, size_t(4) * p.kW,
                    dilXStep, dilYStep);
            };
            // Border pixels first, then the inner rectangle; both only add, and each input pixel
            // is scattered once.
            for (int y = 0; y < t; ++y)
                for (int x = 0; x < p.sW; ++x) unit(y, x);
            for (int y = b; y < p.sH; ++y)
                for (int x = 0; x < p.sW; ++x) unit(y, x);
            for (int y = t; y < b; ++y) {
                for (int x = 0; x < l; ++x) unit(y, x);
                for (int x = r; x < p.sW; ++x) unit(y, x);
            }
            if (l < r && t < b) {
                for (int y = t; y < b; ++y) {
                    table->deconvDepthwiseLine(
                        srcZ + (size_t(y) * p.sW + l) * 4,
                        dstZ +
                            ((int64_t{y} * p.strideH - p.padT) * p.dW + l * p.strideW - p.padL) * 4,
                        weightDz, r - l, size_t(p.strideW) * 4, p.kW, p.kH, dilXStep, dilYStep);
                }
            }
            // Bias and clamp apply to finished sums, so they wait until every window of the plane
            // has been added.
            table->addScaledBiasClamp(dstZ, dstZ, bias + dz * 4, size_t(p.dW) * p.dH, 0, 0, 1,
                                      post.data());
        }
    };
    return ERROR_NONE;
}

// The unnamed weight count is not read; the creator has compared it with kernel size and channels
// before calling. Weights are packed into the object's own memory, so the source arrays may go
// afterwards.
CPUDeconvolutionDepthwise::CPUDeconvolutionDepthwise(const Convolution2DCommon* common,
                                                     Backend* backend, const float* weights, int,
                                                     const float* bias, int n)
    : CPUConvolutionBase(common, backend),
      mResource(std::make_shared<ConvolutionResource>(backend)),
      mRunner(new Runner(common, backend)),
      mChannels(n) {
    const int plane = common->kernelX() * common->kernelY();
    if (!mResource->copyBias(bias, n)) {
        mValid = false;
        return;
    }
    mResource->weight = std::shared_ptr<Tensor>(
        Tensor::createDevice({upDiv(n, 4) * 4 * plane}, halide_type_of<float>()));
    if (!backend->onAcquireBuffer(mResource->weight.get(), Backend::STATIC)) {
        mResource->weight.reset();
        mValid = false;
        return;
    }
    TarnPackC4(mResource->weight->host<float>(), weights, plane, n);
}

// Passes the stored tensors in the order the runner indexes them: image, weights, bias.
ErrorCode CPUDeconvolutionDepthwise::onResize(const std::vector<Tensor*>& inputs,
                                              const std::vector<Tensor*>& outputs) {
    mRunnerInputs = {inputs[0], mResource->weight.get(), mResource->bias.get()};
    return mRunner->onResize(mRunnerInputs, outputs);
}

// Only the image can differ from the list made at resize, which must therefore already exist.
ErrorCode CPUDeconvolutionDepthwise::onExecute(const std::vector<Tensor*>& inputs,
                                               const std::vector<Tensor*>& outputs) {
    mRunnerInputs[0] = inputs[0];
    return mRunner->onExecute(mRunnerInputs, outputs);
}

// ---------------------------------------------------------------------------------------------
// Creators

namespace {

// Tells whether a field is stored in the table, where the plain accessor would return the schema
// default for an absent one. The cast is needed because generated tables hide their
// flatbuffers::Table base.
bool present(const Convolution2DCommon* common, flatbuffers::voffset_t field) {
    return reinterpret_cast<const flatbuffers::Table*>(common)->CheckField(field);
}

// The float weights of a depthwise op (decoded when stored quantised) and its bias; false, after a
// line, when they do not hold one kernel and one bias per channel.
bool depthwiseParameters(const Op* op, std::shared_ptr<ConvolutionCommon::Int8Common>* holder,
                         const float** weights, int* weightCount, const float** bias,
                         int* channelCount) {
    const Convolution2D* conv = op->param_as_Convolution2D();
    const char* name = op->name() != nullptr ? op->name()->c_str() : "";
    if (conv == nullptr || conv->common() == nullptr || conv->bias() == nullptr) {
        TARN_PRINT("Depthwise %s has no settings or bias\n", name);
        return false;
    }
    *weights = nullptr;
    *weightCount = 0;
    // The decoded floats belong to holder, and the returned pointer aims into them, so the caller
    // has to keep holder alive while it uses the weights.
    if (conv->quantizedWeights() != nullptr) {
        *holder = ConvolutionCommon::load(conv->quantizedWeights(), true, false);
        if (*holder != nullptr && !(*holder)->floatWeight.empty()) {
            *weights = (*holder)->floatWeight.data();
            *weightCount = int((*holder)->floatWeight.size());
        }
    }
    // Plain weights are the fallback, also when a quantised record exists but decoding gave no
    // floats.
    if (*weights == nullptr && conv->weight() != nullptr) {
        *weights = conv->weight()->data();
        *weightCount = int(conv->weight()->size());
    }
    *bias = conv->bias()->data();
    *channelCount = int(conv->bias()->size());
    // Taken in 64 bits so large kernel sizes do not wrap before the comparison. A 3x3 kernel with
    // 8 channels must come with exactly 72 weights.
    const int64_t plane = int64_t{conv->common()->kernelX()} * conv->common()->kernelY();
    if (*weights == nullptr || *channelCount <= 0 || plane <= 0 ||
        int64_t{*weightCount} != plane * *channelCount) {
        TARN_PRINT("Depthwise %s: %d weights do not fit %d channels\n", name, *weightCount,
                   *channelCount);
        return false;
    }
    return true;
}

// Tries the forms in order: weights from inputs, then the 3x3 execution, then the general one. A
// null result means the op was refused.
class CPUConvolutionDepthwiseCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv == nullptr || conv->common() == nullptr) return nullptr;
        const Convolution2DCommon* common = conv->common();
        if (inputs.size() >= 2)
            return new CPUConvolutionDepthwise::InputWeightRunner(common, backend);
        // Declared out here so decoded weights live until the execution has been constructed from
        // them.
        std::shared_ptr<ConvolutionCommon::Int8Common> holder;
        const float *weights = nullptr, *bias = nullptr;
        int weightCount = 0, channelCount = 0;
        if (!depthwiseParameters(op, &holder, &weights, &weightCount, &bias, &channelCount)) {
            return nullptr;
        }
        // Both kernel sizes must be stored in the op as well as equal 3; a size that is only a
        // schema default goes to the general path.
        const bool threeByThree =
            common->dilateX() == 1 && common->dilateY() == 1 && common->strideX() == 1 &&
            common->strideY() == 1 && present(common, Convolution2DCommon::VT_KERNELX) &&
            common->kernelX() == 3 && present(common, Convolution2DCommon::VT_KERNELY) &&
            common->kernelY() == 3;
        // The output shape is looked at only now, at creation. Outputs narrower or lower than 2
        // take the general path.
        if (!inputs.empty() && threeByThree && !outputs.empty() && width(outputs[0]) >= 2 &&
            height(outputs[0]) >= 2) {
            return new DepthwiseConv3x3Execution(common, backend, weights, weightCount, bias,
                                                 channelCount);
        }
        return new CPUConvolutionDepthwise(common, backend, weights, bias, channelCount);
    }
};

// Two or more inputs mean the weights come as a tensor, so the op's own weights are then neither
// decoded nor checked.
class CPUDeconvolutionDepthwiseCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>&,
                        const Op* op, Backend* backend) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv == nullptr || conv->common() == nullptr) return nullptr;
        if (inputs.size() >= 2) {
            return new CPUDeconvolutionDepthwise::InputWeightRunner(conv->common(), backend);
        }
        std::shared_ptr<ConvolutionCommon::Int8Common> holder;
        const float *weights = nullptr, *bias = nullptr;
        int weightCount = 0, channelCount = 0;
        if (!depthwiseParameters(op, &holder, &weights, &weightCount, &bias, &channelCount)) {
            return nullptr;
        }
        return new CPUDeconvolutionDepthwise(conv->common(), backend, weights, weightCount, bias,
                                             channelCount);
    }
};

}  // namespace

// The registry is given the creator's address, so the object is static and outlives this call.
bool registerCPUConvolutionDepthwiseCreator() {
    static const CPUConvolutionDepthwiseCreator creator;
    return CPUBackend::addCreator(OpType_ConvolutionDepthwise, &creator);
}

// The creator has no state of its own, so one static instance can serve every op of this type.
bool registerCPUDeconvolutionDepthwiseCreator() {
    static const CPUDeconvolutionDepthwiseCreator creator;
    return CPUBackend::addCreator(OpType_DeconvolutionDepthwise, &creator);
}

}  // namespace Tarn
