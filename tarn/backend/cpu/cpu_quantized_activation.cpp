/*
 * Computes the uint8 logistic and softmax in fixed-point integers. In both, onResize turns the
 * real input scale into a multiplier, an exponent and a limit on the usable input differences, and
 * onExecute works from those numbers, so a resize must come first. The logistic passes them to a
 * kernel, while the softmax does its own arithmetic row by row: find the maximum, sum the
 * exponentials of the distances to it, invert the sum, and scale the exponentials into codes.
 */
#include "tarn/backend/cpu/cpu_quantized_activation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tarn/backend/cpu/compute/quantized_arith.h"
#include "tarn/backend/cpu/compute/quantized_kernels.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

std::vector<int> Extents(const Tensor* tensor) {
    std::vector<int> dims(tensor->dimensions());
    for (int d = 0; d < tensor->dimensions(); ++d) dims[d] = tensor->length(d);
    return dims;
}

// floor(bound / 2^shift), at most the largest int32 (shifts below 0 are outside the defined range).
int32_t ShiftedBound(double bound, int32_t shift) {
    // Capped before the cast, because converting a double beyond int32 is undefined. A negative
    // shift makes the divisor less than 1, so the quotient can grow that large.
    return static_cast<int32_t>(std::min(std::floor(bound / std::ldexp(1.0, shift)), 2147483647.0));
}

class CPUQuantizedLogistic : public Execution {
  public:
    CPUQuantizedLogistic(Backend* backend, const QuantizedLogisticParam* param)
        : Execution(backend), mParam(param) {}

    ErrorCode onResize(const std::vector<Tensor*>&, const std::vector<Tensor*>&) override {
        const QuantizedParam* input = mParam->inputQuant();
        // Read without a null check; the creator refuses parameters that lack this table.
        mInputZeroPoint = input->zeroPoint();
        // The input difference becomes Q4.27.
        const double r = static_cast<double>(input->scale()) * 134217728.0;
        // A zero product gives multiplier 0 and no shift.
        const QuantizedMultiplier q = quantizeMultiplier(r);
        mInputMultiplier = q.multiplier;
        mInputLeftShift = q.exponent;
        // Differences within this radius can be shifted left by the exponent and still fit in
        // int32. Exponent 24 gives 2013265920 / 16777216 = 120, and 120 shifted back is
        // 2013265920, below 2^31.
        mInputRangeRadius = ShiftedBound(2013265920.0, mInputLeftShift);
        return ERROR_NONE;
    }

    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        TarnQuantizedLogisticUint8(inputs[0]->host<uint8_t>(), Extents(inputs[0]), mInputZeroPoint,
                                   mInputRangeRadius, mInputMultiplier, mInputLeftShift,
                                   outputs[0]->host<uint8_t>(), Extents(outputs[0]));
        return ERROR_NONE;
    }

  private:
    const QuantizedLogisticParam* mParam;
    int32_t mInputMultiplier = 0, mInputLeftShift = 0, mInputZeroPoint = 0, mInputRangeRadius = 0;
};

class CPUQuantizedSoftmax : public Execution {
  public:
    CPUQuantizedSoftmax(Backend* backend, float beta, float inputScale)
        : Execution(backend), mBeta(beta), mInputScale(inputScale) {}

    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override {
        // Differences become Q5.26.
        const double r =
            std::min(static_cast<double>(mInputScale) * mBeta * 67108864.0, 2147483647.0);
        // A zero product gives multiplier 0 and no shift.
        const QuantizedMultiplier q = quantizeMultiplier(r);
        mInputMultiplier = q.multiplier;
        mInputLeftShift = q.exponent;
        // The lowest difference from the row maximum that still counts. Exponent 23 gives
        // -(2080374784 / 8388608) = -248; anything lower adds nothing to the sum and is written as
        // 0.
        mDiffMin = -ShiftedBound(2080374784.0, mInputLeftShift);
        // The input's rank decides how both tensors are read.
        mInputDims = fourDims(inputs[0], inputs[0]->dimensions() == 4);
        mOutputDims = fourDims(outputs[0], inputs[0]->dimensions() == 4);
        return ERROR_NONE;
    }

    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        // The first three extents are flattened into rows, and the softmax runs along the last.
        const int64_t rows = int64_t{mInputDims[0]} * mInputDims[1] * mInputDims[2];
        const int depth = mInputDims[3];
        const uint8_t* in = inputs[0]->host<uint8_t>();
        uint8_t* out = outputs[0]->host<uint8_t>();
        for (int64_t row = 0; row < rows; ++row) {
            const uint8_t* x = in + row * depth;
            uint8_t* y = out + row * depth;
            uint8_t maxInRow = 0;
            // Measuring from the maximum keeps the differences at or below zero, the range the
            // exponential accepts.
            for (int i = 0; i < depth; ++i) maxInRow = std::max(maxInRow, x[i]);
            uint32_t sum = 0;  // Q12.19
            for (int i = 0; i < depth; ++i) {
                const int32_t diff = int32_t{x[i]} - maxInRow;
                // The shift by 12 leaves room to add many terms: one term is at most 1.0, which is
                // 2^19 here.
                if (diff >= mDiffMin)
                    sum += static_cast<uint32_t>(roundingDivideByPOT(exponential(diff), 12));
            }
            // Counts the leading zero bits of the sum. Four equal codes sum to 2^21, which leaves
            // 10; the output shift is then 25, and about 2^31 / 2^25 = 64 is written for each, a
            // quarter in units of 1/256.
            int headroom = 32;
            for (uint32_t s = sum; s != 0; s >>= 1) --headroom;
            // A shift by 32 is undefined, so a zero sum is kept away from it.
            const uint32_t shifted = headroom < 32 ? (sum << headroom) : 0;
            // The shifted sum has its top bit set and stands for 1 + f with f from 0 up to 1.
            // Subtracting 2^31 leaves f, and the call returns 1 / (1 + f).
            const int32_t shiftedScale =
                fixedPointOneOverOnePlusX(static_cast<int32_t>(shifted - (uint32_t{1} << 31)));
            // (12 - headroom) + 31 - 8; from 32 up (sums of 512 and more) the shift needs 64 bits.
            const int outShift = 35 - headroom;
            for (int i = 0; i < depth; ++i) {
                const int32_t diff = int32_t{x[i]} - maxInRow;
                if (diff < mDiffMin) {
                    y[i] = 0;
                    continue;
                }
                const int64_t v = roundingDivideByPOT64(
                    saturatingRoundingDoublingHighMul(shiftedScale, exponential(diff)), outShift);
                // A code that dominates its row comes out as 256, one more than a byte holds,
                // hence the upper clamp.
                y[i] = static_cast<uint8_t>(std::min<int64_t>(std::max<int64_t>(v, 0), 255));
            }
        }
        return ERROR_NONE;
    }

  private:
    static std::vector<int> fourDims(const Tensor* tensor, bool four) {
        if (four)
            return {tensor->length(0), tensor->length(1), tensor->length(2), tensor->length(3)};
        // An absent dimension counts as 1: lengths {2, 10} become {2, 1, 1, 10}, two rows of ten.
        const int d0 = tensor->dimensions() > 0 ? tensor->length(0) : 1;
        const int d1 = tensor->dimensions() > 1 ? tensor->length(1) : 1;
        return {d0, 1, 1, d1};
    }

    static int64_t roundingDivideByPOT64(int64_t x, int n) {
        const int64_t mask = (int64_t{1} << n) - 1;
        const int64_t remainder = x & mask;
        // Rounds to nearest with halves away from zero. With n = 1, 5 gives 2 + 1 = 3, while -5
        // has remainder 1 against threshold 1 and stays at -3.
        const int64_t threshold = (mask >> 1) + (x < 0 ? 1 : 0);
        return (x >> n) + (remainder > threshold ? 1 : 0);
    }

    // The caller must have checked diff against mDiffMin, or the left shift could leave the int32
    // range.
    int32_t exponential(int32_t diff) const {
        // A product below one half has a negative exponent: a rounding right shift instead.
        if (mInputLeftShift < 0) {
            return fixedPointExpOnNegativeValues(roundingDivideByPOT(
                saturatingRoundingDoublingHighMul(diff, mInputMultiplier), -mInputLeftShift));
        }
        // Shifted as unsigned because diff is zero or negative, and left-shifting a negative
        // signed value is undefined in older C++ standards.
        const int32_t scaled = saturatingRoundingDoublingHighMul(
            static_cast<int32_t>(static_cast<uint32_t>(diff) << mInputLeftShift), mInputMultiplier);
        return fixedPointExpOnNegativeValues(scaled);
    }

    float mBeta, mInputScale;
    int32_t mInputMultiplier = 0, mInputLeftShift = 0, mDiffMin = 0;
    std::vector<int> mInputDims, mOutputDims;
};

class CPUQuantizedLogisticCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const QuantizedLogisticParam* param = op->param_as_QuantizedLogisticParam();
        if (param == nullptr || param->inputQuant() == nullptr || inputs.empty() || outputs.empty())
            return nullptr;
        return new CPUQuantizedLogistic(backend, param);
    }
};

class CPUQuantizedSoftmaxCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const QuantizedSoftmaxParam* param = op->param_as_QuantizedSoftmaxParam();
        if (param == nullptr || inputs.empty() || outputs.empty()) return nullptr;
        // Both numbers are copied, so the execution keeps no pointer to its parameters.
        return new CPUQuantizedSoftmax(backend, param->beta(), param->inputScale());
    }
};

}  // namespace

void registerCPUQuantizedLogisticCreator() {
    static CPUQuantizedLogisticCreator creator;
    CPUBackend::addCreator(OpType_QuantizedLogistic, &creator);
}

void registerCPUQuantizedSoftmaxCreator() {
    static CPUQuantizedSoftmaxCreator creator;
    CPUBackend::addCreator(OpType_QuantizedSoftmax, &creator);
}

}  // namespace Tarn
