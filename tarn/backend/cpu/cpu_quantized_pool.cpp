/*
 * Pools quantised uint8 images by average or by maximum. The average op works out pads and extents
 * in onResize, checks that both buffers are large enough for channel-packed data, and hands
 * everything to a separate kernel in onExecute, so a resize has to come first. The maximum op has
 * no resize step: it derives its geometry on each run and walks interleaved batch, height, width,
 * channel data in its own loops. Both copy their window settings from the model table when built
 * and may overwrite the copied pads later.
 */
#include "tarn/backend/cpu/cpu_quantized_pool.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tarn/backend/cpu/compute/quantized_kernels.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// Half the padding that makes the output size come out, or 0.
int DerivedPad(int outSize, int stride, int kernel, int inSize) {
    // Computed in 64 bits so that a large size times a stride cannot overflow. Output 4, stride 2,
    // kernel 3 and input 7 give a total of 2 and a pad of 1; an odd total rounds down, leaving the
    // extra element at the far edge.
    const int64_t total = (int64_t{outSize} - 1) * stride + kernel - inSize;
    return total > 0 ? static_cast<int>(total >> 1) : 0;
}

// The window fields both pools copy from their tables at construction.
struct PoolWindow {
    template <typename Param>
    explicit PoolWindow(const Param* p)
        : kernelX(p->kernelX()),
          kernelY(p->kernelY()),
          padX(p->padX()),
          padY(p->padY()),
          strideX(p->strideX()),
          strideY(p->strideY()),
          padType(p->padType()) {}
    int32_t kernelX, kernelY, padX, padY, strideX, strideY;
    int padType;
};

class CPUQuantizedAvgPool : public Execution {
  public:
    CPUQuantizedAvgPool(Backend* backend, const QuantizedAvgPoolParam* p)
        : Execution(backend),
          mWindow(p),
          mActivationMin(p->activationMin()),
          mActivationMax(p->activationMax()),
          mFlag(p->modeA() == 1) {}

    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override {
        // The kernel reads four extents of each side; refuse here instead of letting it throw.
        if (inputs[0]->dimensions() != 4 || outputs[0]->dimensions() != 4) return ERROR_SHAPE;
        const Tensor* in = inputs[0];
        const Tensor* out = outputs[0];
        // Any pad type other than Valid and Same keeps the pads copied from the table.
        if (mWindow.padType == PoolPadType_Valid) {
            mWindow.padX = mWindow.padY = 0;
        } else if (mWindow.padType == PoolPadType_Same) {
            mWindow.padX =
                DerivedPad(out->length(3), mWindow.strideX, mWindow.kernelX, in->length(3));
            mWindow.padY =
                DerivedPad(out->length(2), mWindow.strideY, mWindow.kernelY, in->length(2));
        }
        // Reordered from batch, channels, height, width to the batch, height, width, channels
        // order in which the kernel receives both sets of extents.
        mInputDims = {in->length(0), in->length(2), in->length(3), in->length(1)};
        // The kernel walks channel-packed buffers of the input's channel count on both sides.
        const int64_t quads = (int64_t{in->length(1)} + 3) / 4;
        // Dividing the element count by the channel count leaves batch * height * width, and the
        // max with 1 avoids dividing by zero. An output of 1 x 6 x 4 x 4 gives 96 / 6 = 16; at two
        // quads for 6 channels the buffer must then hold 16 * 2 * 4 = 128 elements, not 96.
        const int64_t outArea =
            int64_t{out->length(0)} * out->length(1) * out->length(2) * out->length(3) /
            std::max(
                out->getDimensionType() == Tensor::TENSORFLOW ? out->length(3) : out->length(1), 1);
        if (in->size() < int64_t{in->length(0)} * quads * in->length(2) * in->length(3) * 4 ||
            out->size() < outArea * quads * 4) {
            return ERROR_SHAPE;
        }
        if (out->getDimensionType() == Tensor::TENSORFLOW) {
            mOutputDims = {out->length(0), out->length(1), out->length(2), out->length(3)};
        } else {
            mOutputDims = {out->length(0), out->length(2), out->length(3), out->length(1)};
        }
        return ERROR_NONE;
    }

    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        // Uses only values stored by the constructor and onResize; the two extent vectors are
        // empty until onResize has succeeded.
        TarnQuantizedAvgPoolUint8(inputs[0]->host<uint8_t>(), mInputDims, mWindow.strideX,
                                  mWindow.strideY, mWindow.padX, mWindow.padY, mWindow.kernelX,
                                  mWindow.kernelY, mActivationMin, mActivationMax,
                                  outputs[0]->host<uint8_t>(), mOutputDims);
        return ERROR_NONE;
    }

  private:
    PoolWindow mWindow;
    int32_t mActivationMin, mActivationMax;
    bool mFlag;  // read for completeness; the computation does not use it
    std::vector<int> mInputDims, mOutputDims;
};

// Takes the maximum of the raw codes and writes it unchanged, with no rescaling or activation
// clamp. Batch and channel counts come from the input, so the output has to match it in both.
class CPUQuantizedMaxPool : public Execution {
  public:
    CPUQuantizedMaxPool(Backend* backend, const QuantizedMaxPoolParam* p)
        : Execution(backend), mWindow(p) {}

    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        const Tensor* in = inputs[0];
        const Tensor* out = outputs[0];
        if (in->dimensions() != 4 || out->dimensions() != 4) return ERROR_SHAPE;
        const int n = in->length(0), h = in->length(1), w = in->length(2), c = in->length(3);
        const int outH = out->length(1), outW = out->length(2);
        int padX = mWindow.padX, padY = mWindow.padY;
        if (mWindow.padType == PoolPadType_Valid) {
            padX = padY = 0;
        } else if (mWindow.padType == PoolPadType_Same) {
            // The locals drive the loops below. With w 5, outW 3, stride 2 and kernel 3 the pad is
            // 1, so the window at ox = 0 covers columns -1 to 1.
            mWindow.padX = padX = DerivedPad(outW, mWindow.strideX, mWindow.kernelX, w);
            mWindow.padY = padY = DerivedPad(outH, mWindow.strideY, mWindow.kernelY, h);
        }
        if (n <= 0 || c <= 0 || outH <= 0 || outW <= 0) return ERROR_NONE;
        const uint8_t* src = in->host<uint8_t>();
        uint8_t* dst = out->host<uint8_t>();
        for (int b = 0; b < n; ++b) {
            for (int ch = 0; ch < c; ++ch) {
                for (int oy = 0; oy < outH; ++oy) {
                    for (int ox = 0; ox < outW; ++ox) {
                        // Zero is the smallest uint8 code, so it never beats a real sample. A
                        // window with no tap on the image yields 0.
                        uint8_t best = 0;
                        for (int ky = 0; ky < mWindow.kernelY; ++ky) {
                            const int iy = oy * mWindow.strideY - padY + ky;
                            // Taps in the padding are skipped rather than read as a value, so they
                            // cannot affect the maximum.
                            if (iy < 0 || iy >= h) continue;
                            for (int kx = 0; kx < mWindow.kernelX; ++kx) {
                                const int ix = ox * mWindow.strideX - padX + kx;
                                if (ix < 0 || ix >= w) continue;
                                // Channels are interleaved, so neighbouring columns are c bytes
                                // apart. Starting the product in 64 bits keeps the offset from
                                // overflowing int on large tensors.
                                best =
                                    std::max(best, src[((int64_t{b} * h + iy) * w + ix) * c + ch]);
                            }
                        }
                        dst[((int64_t{b} * outH + oy) * outW + ox) * c + ch] = best;
                    }
                }
            }
        }
        return ERROR_NONE;
    }

  private:
    PoolWindow mWindow;
};

// Returns null when the op carries no matching table or a tensor list is empty, since the
// constructor reads the table and the op uses element 0 of both lists.
class CPUQuantizedAvgPoolCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const QuantizedAvgPoolParam* param = op->param_as_QuantizedAvgPoolParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) return nullptr;
        return new CPUQuantizedAvgPool(backend, param);
    }
};

class CPUQuantizedMaxPoolCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const QuantizedMaxPoolParam* param = op->param_as_QuantizedMaxPoolParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) return nullptr;
        return new CPUQuantizedMaxPool(backend, param);
    }
};

}  // namespace

// The static local outlives the call, which matters because the backend is given its address.
void registerCPUQuantizedAvgPoolCreator() {
    static CPUQuantizedAvgPoolCreator creator;
    CPUBackend::addCreator(OpType_QuantizedAvgPool, &creator);
}

void registerCPUQuantizedMaxPoolCreator() {
    static CPUQuantizedMaxPoolCreator creator;
    CPUBackend::addCreator(OpType_QuantizedMaxPool, &creator);
}

}  // namespace Tarn
