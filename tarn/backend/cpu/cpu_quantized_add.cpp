/*
 * Adds two uint8 quantised tensors element by element in integer arithmetic. onResize derives
 * offsets, multipliers and shifts that bring both inputs to a common finer scale, and the sum from
 * there to the output scale. onExecute splits the flat element range among the threads, and addOne
 * applies those numbers to one pair of codes. Elements are paired by their position in memory, so
 * the three tensors must share one layout, and a resize must come first.
 */
#include "tarn/backend/cpu/cpu_quantized_add.h"

#include <algorithm>
#include <cstdint>

#include "tarn/backend/cpu/compute/quantized_arith.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// Keeps the low 32 bits, so a result out of range wraps instead of overflowing a signed type: 2^31
// becomes -2^31.
int32_t Wrap(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

// batch x height x width x channels rounded up to four: the channel-packed element count.
int PackedCount(const Tensor* tensor) {
    // Absent dimensions count as 1 and those past the fourth are ignored. A 1 x 3 x 8 x 8 tensor
    // with channels second gives 64 * 4 = 256.
    int extents[4] = {1, 1, 1, 1};
    for (int d = 0; d < std::min(4, tensor->dimensions()); ++d) extents[d] = tensor->length(d);
    const bool caffe = tensor->getDimensionType() != Tensor::TENSORFLOW;
    const int channels = caffe ? extents[1] : extents[3];
    const int spatial = caffe ? extents[2] * extents[3] : extents[1] * extents[2];
    return extents[0] * spatial * ((channels + 3) / 4 * 4);
}

class CPUQuantizedAdd : public Execution {
  public:
    CPUQuantizedAdd(Backend* backend, const QuantizedAddParam* param)
        : Execution(backend), mParam(param) {}

    ErrorCode onResize(const std::vector<Tensor*>&, const std::vector<Tensor*>&) override {
        const QuantizedParam* q0 = mParam->input1QuantizedParam();
        const QuantizedParam* q1 = mParam->input2QuantizedParam();
        const QuantizedParam* qOut = mParam->outputQuantizedParam();
        // Negated in 64 bits, since the lowest int32 has no positive counterpart.
        mInput0Offset = Wrap(-int64_t{q0->zeroPoint()});
        mInput1Offset = Wrap(-int64_t{q1->zeroPoint()});
        mOutputOffset = qOut->zeroPoint();
        // Dividing by twice the larger scale keeps both input ratios at or below one half. Scales
        // 0.5 and 0.25 give ratios 0.5 and 0.25.
        const double twiceMaxScale = static_cast<double>(2.0f * std::max(q1->scale(), q0->scale()));
        const double r0 = q0->scale() / twiceMaxScale;
        const double r1 = q1->scale() / twiceMaxScale;
        // Also divides out the factor 1048576 that the inputs are multiplied by for extra
        // precision.
        const double rOut = twiceMaxScale / static_cast<double>(1048576.0f * qOut->scale());
        const QuantizedMultiplier m0 = quantizeMultiplier(r0);
        const QuantizedMultiplier m1 = quantizeMultiplier(r1);
        const QuantizedMultiplier mOut = quantizeMultiplier(rOut);
        mInput0Multiplier = m0.multiplier;
        mInput1Multiplier = m1.multiplier;
        mOutputMultiplier = mOut.multiplier;
        // A positive exponent goes into the factor as a left shift and a negative one into the
        // right shift below, so at most one of the two acts. Ratio 0.25 is 0.5 * 2^-1, which gives
        // a right shift of 1.
        mInput0Factor = Wrap(int64_t{1048576} << std::max(m0.exponent, 0));
        mInput1Factor = Wrap(int64_t{1048576} << std::max(m1.exponent, 0));
        mInput0RightShift = std::max(-m0.exponent, 0);
        mInput1RightShift = std::max(-m1.exponent, 0);
        mOutputLeftShift = std::max(mOut.exponent, 0);
        mOutputRightShift = std::max(-mOut.exponent, 0);
        const QuantizedActivationRange range =
            quantizedActivationRange(mParam->activationType(), qOut->zeroPoint(), qOut->scale());
        // The limits are in output codes, so addOne can clamp after the output offset is added.
        mActMin = range.actMin;
        mActMax = range.actMax;
        return ERROR_NONE;
    }

    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        // The packed count, but never past any of the three buffers: a plain layout whose channel
        // count is not a multiple of four holds fewer bytes.
        const int total = std::min(
            {PackedCount(inputs[0]), inputs[0]->size(), inputs[1]->size(), outputs[0]->size()});
        if (total <= 0) return ERROR_NONE;
        auto* cpu = static_cast<CPUBackend*>(backend());
        const int threads = std::max(cpu->runtime()->threadCount(), 1);
        // Rounded up so that the shares cover everything: 10 elements on 4 threads give size 3 and
        // shares of 3, 3, 3 and 1. With 5 elements the size is 2, and the last thread begins at 6,
        // past the end, and does nothing.
        const int size = (total + threads - 1) / threads;
        const uint8_t* a = inputs[0]->host<uint8_t>();
        const uint8_t* b = inputs[1]->host<uint8_t>();
        uint8_t* out = outputs[0]->host<uint8_t>();
        // The threads write separate ranges of the output, so they need no locking.
        ThreadPool::enqueue({[this, a, b, out, size, total](int t) {
                                 const int begin = t * size;
                                 const int end = std::min(begin + size, total);
                                 for (int i = begin; i < end; ++i) out[i] = addOne(a[i], b[i]);
                             },
                             threads},
                            cpu->runtime()->workIndex());
        return ERROR_NONE;
    }

  private:
    // With input scales 0.5 and 0.25, output scale 0.5 and zero points 0, codes 10 and 8 stand for
    // 5 and 2. In units of 2^20, x0 = 10 is halved to y0 = 5, and x1 = 8 is halved and shifted to
    // y1 = 2. The sum 7 * 2^20 times 2^-19 gives code 14, which stands for 7.
    uint8_t addOne(uint8_t a, uint8_t b) const {
        const int32_t x0 = Wrap((int64_t{a} + mInput0Offset) * mInput0Factor);
        const int32_t x1 = Wrap((int64_t{b} + mInput1Offset) * mInput1Factor);
        const int32_t y0 = roundingDivideByPOT(
            saturatingRoundingDoublingHighMul(x0, mInput0Multiplier), mInput0RightShift);
        const int32_t y1 = roundingDivideByPOT(
            saturatingRoundingDoublingHighMul(x1, mInput1Multiplier), mInput1RightShift);
        const int32_t sum = Wrap(int64_t{y0} + y1);
        const int32_t r =
            Wrap(int64_t{requantize(sum, mOutputMultiplier, mOutputLeftShift, mOutputRightShift)} +
                 mOutputOffset);
        // Clamped before narrowing, so a sum beyond the range saturates instead of wrapping.
        return static_cast<uint8_t>(std::min(std::max(r, mActMin), mActMax));
    }

    const QuantizedAddParam* mParam;
    int32_t mInput0Offset = 0, mInput1Offset = 0, mOutputOffset = 0;
    int32_t mInput0Multiplier = 0, mInput1Multiplier = 0, mOutputMultiplier = 0;
    int32_t mActMin = 0, mActMax = 255;
    int32_t mInput0Factor = 0, mInput1Factor = 0;
    int32_t mInput0RightShift = 0, mInput1RightShift = 0, mOutputLeftShift = 0,
            mOutputRightShift = 0;
};

class CPUQuantizedAddCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const QuantizedAddParam* param = op->param_as_QuantizedAddParam();
        // The three quantisation tables are required; a model without them is malformed.
        if (param == nullptr || param->input1QuantizedParam() == nullptr ||
            param->input2QuantizedParam() == nullptr || param->outputQuantizedParam() == nullptr ||
            inputs.size() < 2 || outputs.empty()) {
            return nullptr;
        }
        return new CPUQuantizedAdd(backend, param);
    }
};

}  // namespace

void registerCPUQuantizedAddCreator() {
    // Static because the backend is given its address, which must stay valid after this returns.
    static CPUQuantizedAddCreator creator;
    CPUBackend::addCreator(OpType_QuantizedAdd, &creator);
}

}  // namespace Tarn
