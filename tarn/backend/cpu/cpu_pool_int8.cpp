/*
 * Pools an int8 tensor in three steps: convert the input to an NHWC scratch tensor, run the chosen
 * kernel on it, and convert the result into the output's layout. onResize settles the window
 * numbers, binds them into mTask and plans the two scratch tensors, so it has to succeed before
 * onExecute runs. Both kernels are built on walk, which clips the window to the image and passes
 * the remaining range to a lambda that reduces a chunk of channels per output pixel.
 */
#include "tarn/backend/cpu/cpu_pool_int8.h"

#include <algorithm>
#include <cstdint>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_tensor_converter.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Bounds the stack arrays in the kernels. 300 channels are walked as chunks of 128, 128 and 44.
constexpr int kChunk = 128;

// Reads the extents by layout; anything but NHWC is taken as batch, channels, height, width. The
// tensor must have four dimensions, which onResize checks first.
struct Plane {
    explicit Plane(const Tensor* t) {
        const bool nhwc = t->describe()->layout == TARN_DATA_FORMAT_NHWC;
        batch = t->length(0);
        height = t->length(nhwc ? 1 : 2);
        width = t->length(nhwc ? 2 : 3);
        channels = t->length(nhwc ? 3 : 1);
    }
    int batch, height, width, channels;
};

// Walks every image, channel chunk and output pixel, handing the window's inside positions to
// `pool` as (first row, row end, first column, column end, source pixel base, output pixel).
template <typename Pool>
void walk(const Tensor* source, Tensor* destination, int strideX, int strideY, int kernelX,
          int kernelY, int padX, int padY, Pool pool) {
    // Both tensors must be NHWC, and the source's channel count also steps through the
    // destination, so the two counts must agree.
    const int ih = source->length(1), iw = source->length(2), c = source->length(3);
    const int oh = destination->length(1), ow = destination->length(2);
    const int8_t* src = source->host<int8_t>();
    int8_t* dst = destination->host<int8_t>();
    for (int n = 0; n < destination->length(0); ++n) {
        const int8_t* image = src + static_cast<int64_t>(n) * ih * iw * c;
        int8_t* out = dst + static_cast<int64_t>(n) * oh * ow * c;
        for (int c0 = 0; c0 < c; c0 += kChunk) {
            const int count = std::min(kChunk, c - c0);
            for (int oy = 0; oy < oh; ++oy) {
                for (int ox = 0; ox < ow; ++ox) {
                    // The window's top left corner in input coordinates, negative inside the
                    // padding. With width 5, kernel 3, stride 2 and pad 1, ox = 0 gives sx = -1
                    // and the range 1 to 3, which is columns 0 and 1; ox = 2 gives sx = 3 and the
                    // range 0 to 2, which is columns 3 and 4.
                    const int sx = ox * strideX - padX, sy = oy * strideY - padY;
                    // The bounds are relative to the window. If it lies wholly outside the image
                    // the end is not above the start, and the kernels' loops do not run.
                    const int y0 = std::max(0, -sy), y1 = std::min(kernelY, ih - sy);
                    const int x0 = std::max(0, -sx), x1 = std::min(kernelX, iw - sx);
                    pool(image, iw, c, c0, count, sy, sx, y0, y1, x0, x1,
                         out + (static_cast<int64_t>(oy) * ow + ox) * c + c0);
                }
            }
        }
    }
}

}  // namespace

void poolInt8MaxNHWC(const Tensor* source, Tensor* destination, int strideX, int strideY,
                     int kernelX, int kernelY, int padX, int padY) {
    walk(source, destination, strideX, strideY, kernelX, kernelY, padX, padY,
         [](const int8_t* image, int iw, int c, int c0, int count, int sy, int sx, int y0, int y1,
            int x0, int x1, int8_t* out) {
             int8_t best[kChunk];
             // The starting value is also the result when the window has no position inside the
             // input.
             std::fill(best, best + count, INT8_MIN);
             for (int y = y0; y < y1; ++y) {
                 for (int x = x0; x < x1; ++x) {
                     const int8_t* at =
                         image + (static_cast<int64_t>(sy + y) * iw + (sx + x)) * c + c0;
                     for (int k = 0; k < count; ++k) best[k] = std::max(best[k], at[k]);
                 }
             }
             std::copy(best, best + count, out);
         });
}

void poolInt8AverageNHWC(const Tensor* source, Tensor* destination, int strideX, int strideY,
                         int kernelX, int kernelY, int padX, int padY) {
    walk(source, destination, strideX, strideY, kernelX, kernelY, padX, padY,
         [](const int8_t* image, int iw, int c, int c0, int count, int sy, int sx, int y0, int y1,
            int x0, int x1, int8_t* out) {
             // 32-bit sums: a window of any size fits, and where 16 bits sufficed the results
             // are the same.
             int32_t sum[kChunk] = {};
             for (int y = y0; y < y1; ++y) {
                 for (int x = x0; x < x1; ++x) {
                     const int8_t* at =
                         image + (static_cast<int64_t>(sy + y) * iw + (sx + x)) * c + c0;
                     for (int k = 0; k < count; ++k) sum[k] += at[k];
                 }
             }
             // Counts inside positions, so padding does not dilute the mean. Each span is clamped
             // by itself, since two negative spans would multiply to a positive count.
             const int n = std::max(0, y1 - y0) * std::max(0, x1 - x0);
             for (int k = 0; k < count; ++k) {
                 if (n == 0) {
                     out[k] = 0;  // no position inside the input
                 } else {
                     // Division truncates toward zero, so half the divisor is added with the sum's
                     // sign: 7 over 2 gives 8 / 2 = 4, and -7 over 2 gives -8 / 2 = -4.
                     out[k] = static_cast<int8_t>(sum[k] > 0 ? (sum[k] + n / 2) / n
                                                             : (sum[k] - n / 2) / n);
                 }
             }
         });
}

ErrorCode CPUPoolInt8::onResize(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) {
    if (inputs[0]->dimensions() != 4 || outputs[0]->dimensions() != 4) return ERROR_SHAPE;
    const Plane in(inputs[0]), out(outputs[0]);
    int padX = mParam->padX(), padY = mParam->padY();
    // A kernel larger than the input is cut to its extent, and the Same padding below is worked
    // out from the cut size.
    int kernelX = std::min(mParam->kernelX(), in.width);
    int kernelY = std::min(mParam->kernelY(), in.height);
    int strideX = mParam->strideX(), strideY = mParam->strideY();
    if (mParam->isGlobal()) {
        kernelX = strideX = in.width;
        kernelY = strideY = in.height;
        padX = padY = 0;
    }
    // The padding is whatever the output positions need beyond the input, with the smaller half in
    // front. Input 6, output 3, stride 2 and kernel 3 need 4 + 3 - 6 = 1, so padX is 0 and the
    // extra column falls past the right edge.
    if (mParam->padType() == PoolPadType_Same) {
        const int w = (out.width - 1) * strideX + kernelX - in.width;
        const int h = (out.height - 1) * strideY + kernelY - in.height;
        padX = w > 0 ? w / 2 : 0;
        padY = h > 0 ? h / 2 : 0;
    }
    const bool average = mParam->type() == PoolType_AvePool;
    // Captures by value, so the task keeps its numbers after onResize returns. Any type other than
    // average pools by maximum.
    mTask = [=](const Tensor* source, Tensor* destination) {
        (average ? poolInt8AverageNHWC : poolInt8MaxNHWC)(source, destination, strideX, strideY,
                                                          kernelX, kernelY, padX, padY);
    };
    mInput.reset(Tensor::createDevice({in.batch, in.height, in.width, in.channels},
                                      halide_type_of<int8_t>(), Tensor::TENSORFLOW));
    // Takes the input's channel count because walk steps through the output with it.
    mOutput.reset(Tensor::createDevice({out.batch, out.height, out.width, in.channels},
                                       halide_type_of<int8_t>(), Tensor::TENSORFLOW));
    if (mInput == nullptr || mOutput == nullptr ||
        !backend()->onAcquireBuffer(mInput.get(), Backend::DYNAMIC)) {
        return ERROR_NO_MEMORY;
    }
    if (!backend()->onAcquireBuffer(mOutput.get(), Backend::DYNAMIC)) {
        // Gives the first buffer back, so a failed resize does not keep it acquired.
        backend()->onReleaseBuffer(mInput.get(), Backend::DYNAMIC);
        return ERROR_NO_MEMORY;
    }
    // Released only once both are acquired, so the two scratch tensors are held at the same time
    // and do not share memory.
    backend()->onReleaseBuffer(mInput.get(), Backend::DYNAMIC);
    backend()->onReleaseBuffer(mOutput.get(), Backend::DYNAMIC);
    return ERROR_NONE;
}

ErrorCode CPUPoolInt8::onExecute(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    // The task is empty until onResize has got past its shape check.
    if (!mTask) return ERROR_UNSUPPORTED;
    // Both copies keep the element type; their errors are the run's.
    ErrorCode code = CPUTensorConverter::convert(inputs[0], mInput.get());
    if (code != ERROR_NONE) return code;
    mTask(mInput.get(), mOutput.get());
    return CPUTensorConverter::convert(mOutput.get(), outputs[0]);
}

namespace {

class CPUPoolInt8Creator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const PoolParam* param = op->param_as_PoolParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) {
            TARN_PRINT("PoolInt8 without its PoolParam\n");
            return nullptr;
        }
        return new CPUPoolInt8(backend, param);
    }
};

}  // namespace

void registerCPUPoolInt8Creator() {
    // Static because the backend is given its address, which must outlast this call.
    static CPUPoolInt8Creator creator;
    CPUBackend::addCreator(OpType_PoolInt8, &creator);
}

}  // namespace Tarn
