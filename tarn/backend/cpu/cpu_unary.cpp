/*
 * Applies one elementwise function, chosen by number when the execution is created, to a whole
 * tensor. Integer input goes through applyInt32 in a single call; other input is cut into parts
 * that run applyFloat on the thread pool. applyFloat uses vector kernels for some operations and
 * per-element lambdas or the error-function helpers for the others. The creator filters operation
 * numbers because applyFloat has no way to report one it does not know.
 */
#include "tarn/backend/cpu/cpu_unary.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Coefficients run from the highest power to the lowest, as Horner reads them. The variable is x
// squared, and ErfSeries multiplies by x afterwards, which keeps the function odd.
constexpr float kErfSeries[7] = {7.8538615e-05f, -0.00080101937f, 0.0051883277f, -0.026853813f,
                                 0.112835854f,   -0.37612626f,    1.1283791f};
// Powers of 1 / x² for magnitudes below 2; kErfcFar serves those from 2 upwards.
constexpr float kErfcNear[9] = {0.0232682f,   -0.13870394f, 0.36874247f, -0.5824733f, 0.62100047f,
                                -0.49445152f, 0.340488f,    -0.2741127f, 0.56382596f};
constexpr float kErfcFar[8] = {-10.477664f, 12.9772f,    -7.4955187f,  2.921019f,
                               -1.0152652f, 0.42184633f, -0.28207675f, 0.5641895f};
// Powers of w - 2.5, used while w is below 5; kErfinvTail is in powers of sqrt(w) - 3. Each table
// is valid only with its own shift.
constexpr float kErfinvCentral[9] = {2.8102264e-08f,  3.4327394e-07f, -3.5233877e-06f,
                                     -4.3915065e-06f, 0.00021858087f, -0.001253725f,
                                     -0.0041776816f,  0.24664073f,    1.5014094f};
constexpr float kErfinvTail[9] = {-0.00020021426f, 0.00010095056f, 0.0013493432f,
                                  -0.0036734284f,  0.0057395077f,  -0.0076224613f,
                                  0.0094388705f,   1.001674f,      2.8329768f};

// The table length comes from the array type, so tables of different sizes share this code.
// Coefficients 2, 3, 4 at t = 10 go through 2, 23 and 234. Each fma rounds once instead of twice.
template <std::size_t N>
float Horner(const float (&c)[N], float t) {
    float p = 0.0f;
    for (float k : c) p = std::fma(p, t, k);
    return p;
}

float ErfSeries(float x) { return x * Horner(kErfSeries, x * x); }

// Computes erfc of |x| as exp(-x²) / |x| times a polynomial in 1 / x², then mirrors negative x
// through erfc(-a) = 2 - erfc(a). Callers pass magnitudes of at least 1, so the reciprocal stays
// finite and t does not exceed 1. An infinite x gives 0 or 2.
float ErfcAsymptotic(float x) {
    const float e = std::exp(-(x * x));
    const float z = std::fabs(x);
    const float q = 1.0f / z;
    const float t = q * q;
    const float p = z < 2.0f ? Horner(kErfcNear, t) : Horner(kErfcFar, t);
    const float r = p * (q * e);
    return x < 0.0f ? 2.0f - r : r;
}

// Below 1 the series is used directly, because 1 - erfc would cancel nearly all digits near zero.
// A NaN fails the comparison and comes out as NaN from the other branch.
float Erf(float x) { return std::fabs(x) < 1.0f ? ErfSeries(x) : 1.0f - ErfcAsymptotic(x); }

// Large x takes the asymptotic form directly: erfc there is tiny and would vanish in 1 - erf. At
// exactly 1 this uses the series while Erf uses the asymptotic form.
float Erfc(float x) { return std::fabs(x) > 1.0f ? ErfcAsymptotic(x) : 1.0f - ErfSeries(x); }

// Inverse of erf on [-1, 1]. Beyond that range log1p yields NaN, which carries through to the
// result.
float Erfinv(float x) {
    // Only exactly 1 and -1 match, since the nearest floats are farther away than the tolerance.
    // They need their own answer because the logarithm below would be infinite.
    if (std::fabs(std::fabs(double(x)) - 1.0) < 1e-8) {
        return std::copysign(std::numeric_limits<float>::infinity(), x);
    }
    // w = -ln(1 - x²) grows as |x| nears 1 and selects the table. For x = 0.5, w is about 0.288
    // and the central table applies; for x = 0.999, w is about 6.2 and the tail table applies.
    const float w = float(-std::log1p(double(-(x * x))));
    const float* table;
    float u;
    if (w < 5.0f) {
        u = w - 2.5f;
        table = kErfinvCentral;
    } else {
        u = float(std::sqrt(double(w)) - 3.0);
        table = kErfinvTail;
    }
    float p = table[0];
    // Each step is evaluated in double and rounded back to float before the next one.
    for (int i = 1; i < 9; ++i) p = float(std::fma(double(p), double(u), double(table[i])));
    return x * p;
}

// Both branches equal ln(1 + e^x), but the exponent is never positive, so exp cannot overflow. For
// x = 1000 the first branch gives 1000, where exp(1000) would be infinite even in double.
float Softplus(float x) {
    const double v = x;
    return float(v > 0.0 ? v + std::log(std::exp(-v) + 1.0) : std::log(std::exp(v) + 1.0));
}

// Reads an element before writing the same index, so dst may be the same array as src.
template <typename F>
void Each(float* dst, const float* src, std::size_t count, F f) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = f(src[i]);
}

}  // namespace

// Handles count contiguous values on the calling thread. An operation without a case leaves dst as
// it was, and the caller is not told.
void CPUUnaryOp::applyFloat(int32_t operation, float* dst, const float* src, std::size_t count,
                            bool lowPrecision) {
    switch (operation) {
        case UnaryAbs:
            // A slope of -1 on the negative side turns -3 into 3 while positive values pass
            // through.
            TarnReluWithSlope(dst, src, count, -1.0f);
            break;
        case UnaryNeg:
            TarnScaleAddScalar(dst, src, count, 0.0f, -1.0f);
            break;
        case UnaryFloor:
            Each(dst, src, count, [](float x) { return std::floor(x); });
            break;
        case UnaryCeil:
            Each(dst, src, count, [](float x) { return std::ceil(x); });
            break;
        case UnarySquare:
            TarnMatrixProd(dst, src, src, count, 0, 0, 0, 1);
            break;
        case UnarySqrt:
            Each(dst, src, count, [](float x) { return std::sqrt(x); });
            break;
        case UnaryRsqrt:
            // Root and division are done in double, leaving a single rounding to float at the end.
            // Zero gives infinity.
            Each(dst, src, count, [](float x) { return float(1.0 / std::sqrt(double(x))); });
            break;
        case UnaryExp:
            // TarnExpNeg computes exp of the negated input, so the values are negated first and
            // the two signs cancel. The second call works in place on dst, so the order matters.
            TarnScaleAddScalar(dst, src, count, 0.0f, -1.0f);
            TarnExpNeg(dst, dst, int(count));
            break;
        case UnaryLog:
            Each(dst, src, count, [](float x) { return std::log(x); });
            break;
        case UnarySin:
            TarnSin(dst, src, count);
            break;
        case UnaryCos:
            Each(dst, src, count, [](float x) { return std::cos(x); });
            break;
        case UnaryTan:
            Each(dst, src, count, [](float x) { return std::tan(x); });
            break;
        case UnaryAsin:
            Each(dst, src, count, [](float x) { return std::asin(x); });
            break;
        case UnaryAcos:
            Each(dst, src, count, [](float x) { return std::acos(x); });
            break;
        case UnaryAtan:
            Each(dst, src, count, [](float x) { return std::atan(x); });
            break;
        case UnaryReciprocal:
            Each(dst, src, count, [](float x) { return 1.0f / x; });
            break;
        case UnaryLog1p:
            Each(dst, src, count, [](float x) { return std::log(1.0f + x); });
            break;
        case UnarySoftplus:
            Each(dst, src, count, Softplus);
            break;
        case UnaryAcosh:
            Each(dst, src, count, [](float x) { return std::acosh(x); });
            break;
        case UnarySinh:
            Each(dst, src, count, [](float x) { return std::sinh(x); });
            break;
        case UnaryAsinh:
            Each(dst, src, count, [](float x) { return std::asinh(x); });
            break;
        case UnaryAtanh:
            Each(dst, src, count, [](float x) { return std::atanh(x); });
            break;
        case UnarySign:
            // Both comparisons fail for a NaN, so it maps to 0, as do both zeros.
            Each(dst, src, count,
                 [](float x) { return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f); });
            break;
        case UnaryRound:
            // Halves away from zero; 0.49999997 keeps 0.49999997 itself from rounding up.
            Each(dst, src, count,
                 [](float x) { return std::trunc(x + std::copysign(0.49999997f, x)); });
            break;
        case UnaryCosh:
            Each(dst, src, count, [](float x) { return std::cosh(x); });
            break;
        case UnaryErf:
            Each(dst, src, count, Erf);
            break;
        case UnaryErfc:
            Each(dst, src, count, Erfc);
            break;
        case UnaryErfinv:
            Each(dst, src, count, Erfinv);
            break;
        case UnaryExpm1:
            Each(dst, src, count, [](float x) { return std::expm1(x); });
            break;
        case UnarySigmoid:
            // The precision flag matters only here; the other operations ignore it.
            if (lowPrecision) {
                TarnSigmoidLowp(dst, src, int(count));
            } else {
                TarnSigmoid(dst, src, int(count));
            }
            break;
        case UnaryTanh:
            TarnTanh(dst, src, int(count));
            break;
        case UnaryHardSwish:
            TarnHardSwish(dst, src, count);
            break;
        default:
            break;
    }
}

// Supports four operations and returns false for the rest before writing anything, so the caller
// can report the failure with dst untouched.
bool CPUUnaryOp::applyInt32(int32_t operation, int32_t* dst, const int32_t* src,
                            std::size_t count) {
    // Through uint32_t so that the most negative value wraps instead of overflowing.
    switch (operation) {
        case UnaryAbs:
            for (std::size_t i = 0; i < count; ++i) {
                // The most negative value has no positive counterpart and stays as it is.
                dst[i] = src[i] < 0 ? int32_t(0u - uint32_t(src[i])) : src[i];
            }
            return true;
        case UnaryNeg:
            for (std::size_t i = 0; i < count; ++i) dst[i] = int32_t(0u - uint32_t(src[i]));
            return true;
        case UnarySquare:
            for (std::size_t i = 0; i < count; ++i) {
                // Keeps the low 32 bits of the product: 65536 squared gives 0.
                dst[i] = int32_t(uint32_t(src[i]) * uint32_t(src[i]));
            }
            return true;
        case UnarySign:
            for (std::size_t i = 0; i < count; ++i) dst[i] = (src[i] > 0) - (src[i] < 0);
            return true;
        default:
            return false;
    }
}

ErrorCode CPUUnaryOp::onResize(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    // onExecute sizes its writes by the input alone, so the output's capacity has to be settled at
    // this point.
    return OutputHoldsInput(inputs[0], outputs[0]);
}

ErrorCode CPUUnaryOp::onExecute(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    const halide_type_t type = input->getType();
    const int n = input->size() / ((type.bits + 7) / 8);
    if (type.code == halide_type_int) {
        if (!applyInt32(mOperation, outputs[0]->host<int32_t>(), input->host<int32_t>(),
                        std::size_t(n))) {
            TARN_PRINT("Int-Unary not support %d\n", mOperation);
            return ERROR_UNSUPPORTED;
        }
        return ERROR_NONE;
    }
    auto* cpu = static_cast<CPUBackend*>(backend());
    // Parts start on multiples of eight: sigmoid and tanh treat the eight-lane blocks and the
    // tail differently, and aligned parts keep the result independent of the thread count.
    const int size = (cpu->splitForThreads(n).first + 7) / 8 * 8;
    // A size of zero still yields one part, which avoids dividing by zero; that part returns at
    // the length check when there is nothing to do.
    const int parts = size <= 0 ? 1 : (n + size - 1) / size;
    const float* src = input->host<float>();
    float* dst = outputs[0]->host<float>();
    const int32_t operation = mOperation;
    const bool lowPrecision = cpu->precisionMode() == 2;
    // Parts cover disjoint ranges, so they write without locking. Locals are captured by reference
    // and must stay alive until all parts have run.
    ThreadPool::enqueue({[&](int p) {
                             const int start = p * size;
                             const int len = p == parts - 1 ? n - start : size;
                             if (len < 1) return;
                             applyFloat(operation, dst + start, src + start, std::size_t(len),
                                        lowPrecision);
                         },
                         parts},
                        cpu->runtime()->workIndex());
    return ERROR_NONE;
}

namespace {

class CPUUnaryOpCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const UnaryOpParam* param = op->param_as_UnaryOpParam();
        if (param == nullptr) {
            TARN_PRINT("CpuUnary: no UnaryOp parameter\n");
            return nullptr;
        }
        const int32_t operation = static_cast<int32_t>(param->opType());
        // Refused at creation, since applyFloat would leave the output unwritten for an unknown
        // number without any error. An operation numbered above 31 needs this bound raised along
        // with its case.
        if (operation < 0 || operation > 31) {
            TARN_PRINT("CpuUnary: unsupported operation %d\n", operation);
            return nullptr;
        }
        return new CPUUnaryOp(backend, operation);
    }
};

}  // namespace

// The static creator is built on the first call and stays valid for as long as the backend may use
// the registered pointer.
bool registerCPUUnaryOpCreator() {
    static const CPUUnaryOpCreator creator;
    return CPUBackend::addCreator(OpType_UnaryOp, &creator);
}

}  // namespace Tarn
