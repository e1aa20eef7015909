/*
 * Computes a 3 x 3 depthwise convolution with Winograd's F(2,3) along each row and a plain sum
 * over three rows. The constructor transforms the kernels once, and clones share the result.
 * onResize sizes one row cache per thread and finds the columns that need no edge handling;
 * onExecute depends on both. There each plane slides a window of three transformed input rows down
 * the image, treats top and bottom rows with fewer kernel rows, then adds bias and clamps the
 * whole plane.
 */
#include "tarn/backend/cpu/compute/conv_depthwise_3x3.h"

#include <algorithm>
#include <cstring>

#include "tarn/backend/cpu/compute/conv_helpers.h"
#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/schema/model.h"

namespace Tarn {

using namespace ConvHelpers;

DepthwiseConv3x3Execution::DepthwiseConv3x3Execution(const Convolution2DCommon* common,
                                                     Backend* backend, const float* weights, int,
                                                     const float* bias, int biasCount)
    : CPUConvolutionBase(common, backend),
      mResource(std::make_shared<ConvolutionResource>(backend)) {
    if (!mResource->copyBias(bias, biasCount)) {
        mValid = false;
        return;
    }
    // The bias gives the channel count: the settings' outputCount may be absent.
    const int oc = biasCount;
    // Each block of four channels holds 12 coefficients, four per kernel row, with four lanes
    // apiece.
    mResource->weight = std::shared_ptr<Tensor>(
        Tensor::createDevice({upDiv(oc, 4) * 4 * 12}, halide_type_of<float>()));
    if (!backend->onAcquireBuffer(mResource->weight.get(), Backend::STATIC)) {
        mResource->weight.reset();
        mValid = false;
        return;
    }
    float* out = mResource->weight->host<float>();
    // When the channel count is not a multiple of four, the unused lanes of the last block keep
    // these zeros.
    std::memset(out, 0, sizeof(float) * upDiv(oc, 4) * 4 * 12);
    for (int i = 0; i < oc; ++i) {
        const float* k = weights + 9 * i;
        // Channel 5 belongs to block 1, lane 1, so its first slot is at 48 + 1 = 49 and the
        // following ones are 4 floats apart.
        float* slots = out + (i / 4) * 12 * 4 + i % 4;
        for (int r = 0; r < 3; ++r) {
            // A kernel row 1, 2, 3 becomes 1, 3, 1, 3. Four products with these yield two output
            // pixels where direct evaluation takes six.
            const float a = k[3 * r], b = k[3 * r + 1], c = k[3 * r + 2];
            slots[(4 * r) * 4] = a;
            slots[(4 * r + 1) * 4] = (a + b + c) * 0.5f;
            slots[(4 * r + 2) * 4] = (a + c - b) * 0.5f;
            slots[(4 * r + 3) * 4] = c;
        }
    }
}

// Shares the transformed weights and the bias; the row caches stay empty until this object's own
// onResize.
DepthwiseConv3x3Execution::DepthwiseConv3x3Execution(std::shared_ptr<ConvolutionResource> resource,
                                                     const Convolution2DCommon* common,
                                                     Backend* backend)
    : CPUConvolutionBase(common, backend), mResource(std::move(resource)) {}

bool DepthwiseConv3x3Execution::onClone(Backend* target, const Op* op, Execution** out) {
    if (out == nullptr) return true;
    const Convolution2D* conv = op->param_as_Convolution2D();
    if (!mValid || conv == nullptr || conv->common() == nullptr) return false;
    *out = new DepthwiseConv3x3Execution(mResource, conv->common(), target);
    return true;
}

ErrorCode DepthwiseConv3x3Execution::onResize(const std::vector<Tensor*>& inputs,
                                              const std::vector<Tensor*>& outputs) {
    CPUConvolutionBase::onResize(inputs, outputs);
    // A unit yields two output columns, so an odd width rounds up: width 7 takes 4 units. A cached
    // row needs 16 floats per unit, and three rows give the 12 * units * 4 below.
    const int units = (width(outputs[0]) + 1) / 2;
    mRowCache.assign(threadCount(backend()), std::vector<float>(size_t(12) * units * 4));
    // Unit u starts at input column 2 * u - padX, so with padX 1 unit 0 would start at -1 and the
    // inner range begins at 1. On narrow images the maximum keeps the end from dropping below the
    // start.
    mSourceStartX = (mPadX + 1) / 2;
    mSourceEndX = std::max(mSourceStartX, (width(inputs[0]) + mPadX - 4) / 2);
    mPostParameters = makePostParameters();
    // The weights hold whole channel blocks for the bias count only.
    if (upDiv(channels(outputs[0]), 4) > int(mResource->bias->size() / 16) ||
        upDiv(channels(inputs[0]), 4) < upDiv(channels(outputs[0]), 4)) {
        // An input with fewer channel blocks than the output also ends here, since each output
        // plane reads the input plane of the same index.
        return ERROR_UNSUPPORTED;
    }
    return ERROR_NONE;
}

ErrorCode DepthwiseConv3x3Execution::onExecute(const std::vector<Tensor*>& inputs,
                                               const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    const KernelTable* table = static_cast<CPUBackend*>(backend())->functions();
    const int iw = width(input), ih = height(input), ow = width(output), oh = height(output);
    // Counted from the output's channels. The input may have more blocks, which is why the source
    // address below steps by inPlaneBlocks instead.
    const int ic4 = upDiv(channels(output), 4);
    const int total = extent(input, 0) * ic4;
    const int units = (ow + 1) / 2;
    const int padX = mPadX, padY = mPadY;
    // Rows from yStart up to, not including, yEnd have all three input rows inside the image: with
    // ih 5 and padY 1 these are rows 1 to 3.
    const int yStart = padY, yEnd = std::max(padY, padY + ih - 2);
    const int firstRows = std::min(padY + ih, 3), preload = std::min(ih, 2);
    const int T = static_cast<int>(mRowCache.size());
    const float* weightsBase = mResource->weight->host<float>();
    const float* biasBase = mResource->bias->host<float>();
    const int inPlaneBlocks = upDiv(channels(input), 4);
    const auto compute = [&](int t) {
        float* cache = mRowCache[t].data();
        const size_t rowFloats = size_t(units) * 16;
        // Task t takes planes t, t + T and so on. T equals the number of caches, so no two tasks
        // share one. With ic4 3, plane 4 is block 1 of image 1.
        for (int z = t; z < total; z += T) {
            // Every plane starts from three distinct rows: the bottom rows leave two of the
            // pointers on one row.
            float* line[3] = {cache, cache + rowFloats, cache + 2 * rowFloats};
            const int zb = z % ic4, batch = z / ic4;
            const float* source =
                input->host<float>() + (size_t(batch) * inPlaneBlocks + zb) * size_t(iw) * ih * 4;
            float* destination = output->host<float>() + size_t(z) * ow * oh * 4;
            const float* weights = weightsBase + size_t(zb) * 12 * 4;
            for (int i = 0; i < preload; ++i) {
                table->depthwiseF23SourceTransform(source + size_t(i) * iw * 4, line[i], units, iw,
                                                   padX, mSourceStartX, mSourceEndX);
            }
            for (int y = 0; y < yStart && y < oh; ++y) {
                const int rows = y - padY + firstRows;
                float* row = destination + size_t(y) * ow * 4;
                if (rows > 0) {
                    const float* lines[3] = {line[0], line[1], line[2]};
                    // Kernel rows above the image are skipped, 16 floats each: with padY 1 and at
                    // least two input rows, output row 0 uses kernel rows 1 and 2 on input rows 0
                    // and 1.
                    table->depthwiseF23MulTransform(lines, weights + (padY - y) * 4 * 4, row, rows,
                                                    ow);
                } else {
                    // No input row contributes, but the row must still be set, because the bias is
                    // added to it afterwards.
                    std::memset(row, 0, sizeof(float) * ow * 4);
                }
            }
            for (int y = yStart; y < yEnd && y < oh; ++y) {
                // Just the newest row is transformed; the other two are left from the step before
                // or from the preload. Rotating the pointers then frees the oldest row's buffer
                // for the next step.
                table->depthwiseF23SourceTransform(source + size_t(y - padY + 2) * iw * 4, line[2],
                                                   units, iw, padX, mSourceStartX, mSourceEndX);
                const float* lines[3] = {line[0], line[1], line[2]};
                table->multiplyDestTransform(lines, weights, destination + size_t(y) * ow * 4, ow);
                float* oldest = line[0];
                line[0] = line[1];
                line[1] = line[2];
                line[2] = oldest;
            }
            for (int y = std::max(yEnd, yStart); y < oh; ++y) {
                const int rows = ih + padY - y;
                float* row = destination + size_t(y) * ow * 4;
                if (rows > 0) {
                    const float* lines[3] = {line[0], line[1], line[2]};
                    // The kernel hangs over the bottom edge, so its first rows apply and the
                    // weights need no offset. The shift below moves the last input rows to the
                    // front: two rows are used at first, then one.
                    table->depthwiseF23MulTransform(lines, weights, row, std::min(rows, 3), ow);
                } else {
                    std::memset(row, 0, sizeof(float) * ow * 4);
                }
                line[0] = line[1];
                line[1] = line[2];
            }
            table->addScaledBiasClamp(destination, destination, biasBase + zb * 4, size_t(ow) * oh,
                                      0, 0, 1, mPostParameters.data());
        }
    };
    // The closure refers to locals of this call, so all tasks must be done before it returns.
    ThreadPool::enqueue({compute, T}, workIndex(backend()));
    return ERROR_NONE;
}

}  // namespace Tarn
