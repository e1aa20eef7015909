/*
 * Turns integer codes into floats in one of two ways: with a zero point and scale stored in the
 * op, or with a lower and an upper bound read from inputs 1 and 2 at each run. The creator checks
 * the op and picks the CPUDequantize instance for the code type. That instance takes its constants
 * from DequantizeTraits and applies one formula per mode, so a new code type needs both a traits
 * specialisation and a case in the creator.
 */
#include "tarn/backend/cpu/cpu_dequantize.h"

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// The creator accepts modes from RangeOffset to ScaleByBound by comparing with these two ends, so
// the values must stay contiguous.
enum DequantizeMode { RangeOffset = 0, RangeRoundedMin = 1, ScaleByBound = 2 };

// The per-type constants: the offset that makes the codes non-negative, 1 / (2^bits - 1) for the
// two range modes and the bound factors of ScaleByBound.
template <typename T>
struct DequantizeTraits;

// Adding 128 maps codes -128..127 to 0..255. The bound factors are 1/127 and 1/128, and the larger
// result wins: bounds -1 and 0.5 give max(0.0039, 0.0078), so code -128 becomes -1.
template <>
struct DequantizeTraits<int8_t> {
    static constexpr float halfRange = 128.0f;
    static constexpr double inverseSpan = 0.00392156862745098;
    static float boundFactor(float lower, float upper) {
        return std::fmax(upper * 0.007874016f, lower * -0.0078125f);
    }
};

// Codes already start at zero, so there is no shift, and ScaleByBound ignores the lower bound.
template <>
struct DequantizeTraits<uint8_t> {
    static constexpr float halfRange = 0.0f;
    static constexpr double inverseSpan = 0.00392156862745098;
    static float boundFactor(float, float upper) { return upper * 0.003921569f; }
};

// In float, 1/(2^31 - 1) and 1/2^31 round to the same value, hence equal factors for both bounds.
// Codes beyond 2^24 lose low bits when converted to float.
template <>
struct DequantizeTraits<int32_t> {
    static constexpr float halfRange = 2147483648.0f;
    static constexpr double inverseSpan = 2.3283064370807974e-10;
    static float boundFactor(float lower, float upper) {
        return std::fmax(upper * 4.656613e-10f, lower * -4.656613e-10f);
    }
};

// Same shape as int8: 1/32767 for the upper bound and 1/32768 for the lower.
template <>
struct DequantizeTraits<int16_t> {
    static constexpr float halfRange = 32768.0f;
    static constexpr double inverseSpan = 1.5259021896696422e-05;
    static float boundFactor(float lower, float upper) {
        return std::fmax(upper * 3.051851e-05f, lower * -3.0517578e-05f);
    }
};

template <>
struct DequantizeTraits<uint16_t> {
    static constexpr float halfRange = 0.0f;
    static constexpr double inverseSpan = 1.5259021896696422e-05;
    static float boundFactor(float, float upper) { return upper * 1.5259022e-05f; }
};

// Adds the largest float below 0.5 and truncates. With 0.5 itself, 0.49999997 would sum to 1 and
// round up wrongly; this way it gives 0, while 2.5 still gives 3 and -2.5 gives -3.
float RoundHalfAway(float x) { return std::trunc(x + (x >= 0.0f ? 0.49999997f : -0.49999997f)); }

template <typename T>
class CPUDequantize : public Execution {
  public:
    CPUDequantize(Backend* backend, int mode, bool useZeroPoint, int32_t zeroPoint, float scale)
        : Execution(backend),
          mHalfRange(DequantizeTraits<T>::halfRange),
          mMode(mode),
          mUseZeroPoint(useZeroPoint),
          mZeroPoint(zeroPoint),
          mScale(scale) {}

    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override {
        const T* q = inputs[0]->host<T>();
        float* out = outputs[0]->host<float>();
        if (mUseZeroPoint) {
            // Padding lanes of packed layouts are converted too. The difference is taken in 64
            // bits: an int32 code far from the zero point would wrap in 32.
            const int n = inputs[0]->size() / static_cast<int>(sizeof(T));
            // Code 130 with zero point 128 and scale 0.5 gives 1.
            for (int i = 0; i < n; ++i) {
                out[i] = static_cast<float>(int64_t{q[i]} - mZeroPoint) * mScale;
            }
            return ERROR_NONE;
        }
        // A tensor without dimensions counts as one element.
        int n = 1;
        for (int d = 0; d < inputs[0]->dimensions(); ++d) n *= inputs[0]->length(d);
        // Only the first element of each bound is read, so one range serves the whole tensor.
        const float lower = inputs[1]->host<float>()[0];
        const float upper = inputs[2]->host<float>()[0];
        // The step between neighbouring codes, multiplied in double and rounded once to float. For
        // 8-bit codes and bounds 0 and 2.55 it is 0.01.
        const float rangeScale = static_cast<float>(static_cast<double>(upper - lower) *
                                                    DequantizeTraits<T>::inverseSpan);
        switch (mMode) {
            // The lowest code lands on lower and the highest on upper: for int8 with bounds -1 and
            // 1, -128 gives -1 and 127 gives 1.
            case RangeOffset:
                for (int i = 0; i < n; ++i) {
                    out[i] = std::fma(static_cast<float>(q[i]) + mHalfRange, rangeScale, lower);
                }
                break;
            case RangeRoundedMin: {
                float offset = upper;
                // Equal bounds (or a NaN) give rangeScale 0: every output is upper.
                if (lower < upper || lower > upper) {
                    // Moves the lower bound to a whole number of steps, so that some code means
                    // zero. For uint8 with bounds -1.004 and 1.546 the step is 0.01, -100.4 rounds
                    // to -100, base is -1 and code 100 gives 0. Signed codes add half a range:
                    // int8 gets offset 0.28, and code -28 gives 0.
                    const float base = RoundHalfAway(lower / rangeScale) * rangeScale;
                    offset =
                        std::is_signed<T>::value ? std::fma(mHalfRange, rangeScale, base) : base;
                }
                for (int i = 0; i < n; ++i)
                    out[i] = std::fma(static_cast<float>(q[i]), rangeScale, offset);
                break;
            }
            // No offset here, so code 0 is always 0 for finite bounds.
            case ScaleByBound: {
                const float factor = DequantizeTraits<T>::boundFactor(lower, upper);
                for (int i = 0; i < n; ++i) out[i] = static_cast<float>(q[i]) * factor;
                break;
            }
            default:
                break;  // refused by the creator
        }
        return ERROR_NONE;
    }

  private:
    float mHalfRange;
    int32_t mMode;
    // Chooses the path: when true, mZeroPoint and mScale are used and mMode is ignored; when
    // false, the reverse.
    bool mUseZeroPoint;
    int32_t mZeroPoint;
    float mScale;
};

template <typename T>
Execution* Make(const std::vector<Tensor*>& inputs, Backend* backend, int mode, bool useZeroPoint,
                int32_t zeroPoint, float scale) {
    // The instance reads input 0 as T: a tensor of another width would be read past its end.
    if (inputs[0]->getType().bytes() != static_cast<int>(sizeof(T))) return nullptr;
    return new CPUDequantize<T>(backend, mode, useZeroPoint, zeroPoint, scale);
}

class CPUDequantizeCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const DequantizeParam* param = op->param_as_DequantizeParam();
        // The quantisation record is required in the range form too, because its zero point and
        // scale are read below in either case.
        if (param == nullptr || param->inputQuantizedParam() == nullptr || inputs.empty() ||
            outputs.empty()) {
            return nullptr;
        }
        const int mode = param->mode();
        const bool useZeroPoint = param->byteA() == 1;
        if (!useZeroPoint) {
            // The range form needs both bounds and a mode it knows; anything else would leave the
            // output unwritten while reporting success.
            if (inputs.size() < 3 || inputs[1]->elementSize() < 1 || inputs[2]->elementSize() < 1 ||
                mode < RangeOffset || mode > ScaleByBound) {
                return nullptr;
            }
        }
        const int32_t zeroPoint = param->inputQuantizedParam()->zeroPoint();
        const float scale = param->inputQuantizedParam()->scale();
        // The type named in the op decides signedness, since Make compares only the byte width
        // with the tensor's.
        switch (param->type()) {
            case DataType_Int8B:
                return Make<int8_t>(inputs, backend, mode, useZeroPoint, zeroPoint, scale);
            case DataType_UInt8B:
                return Make<uint8_t>(inputs, backend, mode, useZeroPoint, zeroPoint, scale);
            case DataType_Int32B:
                return Make<int32_t>(inputs, backend, mode, useZeroPoint, zeroPoint, scale);
            case DataType_Int16B:
                return Make<int16_t>(inputs, backend, mode, useZeroPoint, zeroPoint, scale);
            case DataType_UInt16B:
                return Make<uint16_t>(inputs, backend, mode, useZeroPoint, zeroPoint, scale);
            default:
                return nullptr;
        }
    }
};

}  // namespace

// Static because the registry receives its address.
void registerCPUDequantizeCreator() {
    static CPUDequantizeCreator creator;
    CPUBackend::addCreator(OpType_Dequantize, &creator);
}

}  // namespace Tarn
