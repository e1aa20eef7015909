// The plain forms of the element-wise kernels: one element at a time, in the order and with the
// roundings that the AVX2 forms reproduce.
#include <cmath>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/compute/elementwise_common.h"

using namespace Tarn::elementwise;

// TarnExpNeg, TarnTanh and both sigmoids share this table and pass it whole to ExpNegOne, so
// changing one entry changes the four of them. The first two entries are reciprocals of each
// other, and the last six are 1/0! to 1/5! in float precision (0.5, 1/6, 1/24, 1/120).
// TarnExpNegC8 reads its caller's table instead.
const float TarnExpNegParameters[8] = {0.6931472f, 1.442695f,   1.0f,         1.0f,
                                       0.5f,       0.16666667f, 0.041666668f, 0.008333334f};

namespace TarnScalar {

void TarnExpNeg(float* dst, const float* src, int count) {
    for (int i = 0; i < count; ++i) dst[i] = ExpNegOne(src[i], TarnExpNegParameters);
}

// countC8 counts groups of eight floats: 3 means 24 elements. The caller's table needs the layout
// that ExpNegOne expects of TarnExpNegParameters.
void TarnExpNegC8(float* dst, const float* src, const float* parameters, std::size_t countC8) {
    for (std::size_t i = 0; i < 8 * countC8; ++i) dst[i] = ExpNegOne(src[i], parameters);
}

void TarnTanh(float* dst, const float* src, int count) {
    for (int i = 0; i < count; ++i) {
        // With u as e^(-2x), (1 - u) / (1 + u) is tanh x: it is (e^x - e^-x) / (e^x + e^-x) with
        // both parts multiplied by e^-x. For x = 0, u is 1 and the quotient 0. The quotient needs
        // a finite u.
        const float u = ExpNegOne(2.0f * src[i], TarnExpNegParameters);
        dst[i] = (1.0f - u) / (1.0f + u);
    }
}

void TarnSigmoid(float* dst, const float* src, int count) {
    for (int i = 0; i < count; ++i) {
        // The logistic function from one exponential: an exponential of 1 gives 0.5, and one that
        // grows without limit takes the result to 0.
        dst[i] = 1.0f / (1.0f + ExpNegOne(src[i], TarnExpNegParameters));
    }
}

// The low-precision entry runs the full form, so the two give identical bits here.
void TarnSigmoidLowp(float* dst, const float* src, int count) { TarnSigmoid(dst, src, count); }

void TarnSin(float* dst, const float* src, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = std::sin(src[i]);
}

void TarnHardSwish(float* dst, const float* src, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = HardSwishOne(src[i]);
}

void TarnReluWithSlope(float* dst, const float* src, std::size_t count, float slope) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = ReluWithSlopeOne(src[i], slope);
}

// sizeQuad counts groups of four floats; one slope serves them all, unlike TarnPReLUC4.
void TarnReluWithSlopeC4(float* dst, const float* src, std::size_t sizeQuad, float slope) {
    TarnReluWithSlope(dst, src, 4 * sizeQuad, slope);
}

void TarnRelu6(float* dst, const float* src, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = Relu6One(src[i]);
}

void TarnPReLUC4(float* dst, const float* src, const float* slope, std::size_t planeNumber,
                 std::size_t depthQuad) {
    for (std::size_t z = 0; z < depthQuad; ++z) {
        for (std::size_t p = 0; p < planeNumber; ++p) {
            for (std::size_t k = 0; k < 4; ++k) {
                const std::size_t i = (z * planeNumber + p) * 4 + k;
                // One slope per channel, shared by the whole plane. With planeNumber 10, z = 1, p
                // = 2 and k = 3, element (10 + 2) * 4 + 3 = 51 takes slope[7].
                dst[i] = ReluWithSlopeOne(src[i], slope[4 * z + k]);
            }
        }
    }
}

void TarnReluInt8(int8_t* dst, const int8_t* src, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) dst[i] = src[i] < 0 ? 0 : src[i];
}

void TarnPowC8(float* dst, const float* src, const float* coefficients, int betaInt,
               std::size_t countC8) {
    for (std::size_t i = 0; i < 8 * countC8; ++i) dst[i] = PowOne(src[i], coefficients, betaInt);
}

void TarnScaleAddScalar(float* dst, const float* src, std::size_t count, float bias, float scale) {
    // The fused form rounds once, after the addition. A separate product and sum would round twice
    // and could change the last bit. The parameters come as bias, then scale, the reverse of their
    // order in the fma.
    for (std::size_t i = 0; i < count; ++i) dst[i] = std::fma(src[i], scale, bias);
}

void TarnScaleAddBiasC4(float* dst, const float* src, const float* bias, const float* alpha,
                        std::size_t planeNumber, std::size_t biasNumber) {
    for (std::size_t z = 0; z < biasNumber; ++z) {
        for (std::size_t p = 0; p < planeNumber; ++p) {
            for (std::size_t k = 0; k < 4; ++k) {
                const std::size_t i = (z * planeNumber + p) * 4 + k;
                // Indexed as in TarnPReLUC4: scale and offset belong to channel 4 * z + k, so both
                // arrays hold 4 * biasNumber floats, and the result is again rounded once.
                dst[i] = std::fma(src[i], alpha[4 * z + k], bias[4 * z + k]);
            }
        }
    }
}

// Here width counts quads while the strides count floats. Row y takes its own four bias values, so
// bias holds 4 * height floats. postParameters[0] is not read; entry 1 scales the bias, and
// entries 2 and 3 go to Clamp as the bounds.
void TarnAddScaledBiasClamp(float* C, const float* A, const float* bias, std::size_t width,
                            std::size_t cStride, std::size_t aStride, std::size_t height,
                            const float* postParameters) {
    const float beta = postParameters[1];
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            for (std::size_t k = 0; k < 4; ++k) {
                const float v = A[y * aStride + 4 * x + k] + beta * bias[4 * y + k];
                C[y * cStride + 4 * x + k] = Clamp(v, postParameters[2], postParameters[3]);
            }
        }
    }
}

void TarnAxByClampC4(float* C, const float* A, const float* B, std::size_t width,
                     std::size_t cStride, std::size_t aStride, std::size_t bStride,
                     std::size_t height, const float* postParameters) {
    const float alpha = postParameters[0], beta = postParameters[1];
    const int signedWidth = static_cast<int>(width);
    // In this kernel width counts floats, not quads. Width 10 gives whole = 8, so elements 0 to 7
    // use AxByUnitOne and 8 and 9 use AxByTailOne; width 3 uses the tail form alone. The two
    // helpers are kept apart so that each position gets the rounding of its own form. A width that
    // turns negative as an int also goes entirely to the tail.
    const std::size_t whole = signedWidth > 3 ? width / 4 * 4 : 0;
    for (std::size_t y = 0; y < height; ++y) {
        const float* a = A + y * aStride;
        const float* b = B + y * bStride;
        float* c = C + y * cStride;
        for (std::size_t i = 0; i < whole; ++i) {
            c[i] =
                Clamp(AxByUnitOne(a[i], b[i], alpha, beta), postParameters[2], postParameters[3]);
        }
        for (std::size_t i = whole; i < width; ++i) {
            c[i] =
                Clamp(AxByTailOne(a[i], b[i], alpha, beta), postParameters[2], postParameters[3]);
        }
    }
}

namespace {

// Strides are in floats and may exceed width; the gap in C is left untouched. An element depends
// only on the same position in A and B, so C may be one of the inputs if their strides match.
template <typename F>
void MatrixRows(float* C, const float* A, const float* B, std::size_t width, std::size_t cStride,
                std::size_t aStride, std::size_t bStride, std::size_t height, F f) {
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < width; ++i) {
            C[y * cStride + i] = f(A[y * aStride + i], B[y * bStride + i]);
        }
    }
}

const auto kAdd = [](float a, float b) { return a + b; };
const auto kSub = [](float a, float b) { return a - b; };
const auto kProd = [](float a, float b) { return a * b; };
// Goes through MaxOf, as TarnReduceMaxC4 does, so the two share one rule for ties and NaN.
const auto kMax = [](float a, float b) { return MaxOf(a, b); };

}  // namespace

// The C4 forms multiply only the width by four; the strides are already in floats and pass through
// unchanged. The body relies on the parameter names that the macro supplies.
void TarnMatrixAddC4 TARN_MATRIX_PARAMETERS {
    MatrixRows(C, A, B, 4 * width, cStride, aStride, bStride, height, kAdd);
}
void TarnMatrixSubC4 TARN_MATRIX_PARAMETERS {
    MatrixRows(C, A, B, 4 * width, cStride, aStride, bStride, height, kSub);
}
void TarnMatrixProdC4 TARN_MATRIX_PARAMETERS {
    MatrixRows(C, A, B, 4 * width, cStride, aStride, bStride, height, kProd);
}
void TarnMatrixMaxC4 TARN_MATRIX_PARAMETERS {
    MatrixRows(C, A, B, 4 * width, cStride, aStride, bStride, height, kMax);
}
void TarnMatrixAdd TARN_MATRIX_PARAMETERS {
    MatrixRows(C, A, B, width, cStride, aStride, bStride, height, kAdd);
}
void TarnMatrixSub TARN_MATRIX_PARAMETERS {
    MatrixRows(C, A, B, width, cStride, aStride, bStride, height, kSub);
}
void TarnMatrixProd TARN_MATRIX_PARAMETERS {
    MatrixRows(C, A, B, width, cStride, aStride, bStride, height, kProd);
}
void TarnMatrixMax TARN_MATRIX_PARAMETERS {
    MatrixRows(C, A, B, width, cStride, aStride, bStride, height, kMax);
}

namespace {

// count is in groups of four and must be at least 1, because src[0] is read before the loop. The
// strict comparison keeps the first of equal maxima: {3, 7, 7, 1} gives value 7, index 1. A later
// NaN never wins, while a NaN in src[0] is never replaced.
template <typename T>
void ArgMax(const T* src, T* value, int32_t* index, int count) {
    T best = src[0];
    int32_t at = 0;
    for (int i = 1; i < 4 * count; ++i) {
        if (src[i] > best) {
            best = src[i];
            at = i;
        }
    }
    *value = best;
    *index = at;
}

// Adjacent pairs of a block fold into one accumulator: elements 2k and 2k + 1 go to accumulator k.
// The accumulator is input as well as output, so the caller seeds it; with low seeds, the block
// 0..7 under max gives {1, 3, 5, 7}.
template <typename F>
void ReduceC4(const float* src, float* accumulator, int32_t countC8, F f) {
    for (int32_t b = 0; b < countC8; ++b) {
        for (int k = 0; k < 4; ++k) {
            accumulator[k] = f(accumulator[k], src[8 * b + 2 * k]);
            accumulator[k] = f(accumulator[k], src[8 * b + 2 * k + 1]);
        }
    }
}

}  // namespace

void TarnArgMaxFloat(const float* src, float* value, int32_t* index, int count) {
    ArgMax(src, value, index, count);
}
void TarnArgMaxInt32(const int32_t* src, int32_t* value, int32_t* index, int count) {
    ArgMax(src, value, index, count);
}

void TarnReduceMaxC4(const float* src, float* accumulator, int32_t countC8) {
    ReduceC4(src, accumulator, countC8, MaxOf);
}
void TarnReduceMinC4(const float* src, float* accumulator, int32_t countC8) {
    ReduceC4(src, accumulator, countC8, MinOf);
}

void TarnUint8SubZeroToInt16(int16_t* dst, const uint8_t* src, uint8_t zeroPoint,
                             std::size_t sizeQuad, std::size_t depthQuad, std::size_t dstZStep,
                             std::size_t srcZStep) {
    for (std::size_t z = 0; z < depthQuad; ++z) {
        for (std::size_t i = 0; i < 4 * sizeQuad; ++i) {
            // dstZStep is in bytes, hence the halving for an int16 pointer, while srcZStep already
            // counts uint8 elements. The subtraction happens in int and lies in -255..255, so the
            // cast loses nothing: 3 with zero point 128 gives -125.
            dst[z * (dstZStep / 2) + i] = static_cast<int16_t>(src[z * srcZStep + i] - zeroPoint);
        }
    }
}

void TarnUint8SubZeroToInt16Strided(int16_t* dst, const uint8_t* src, uint8_t zeroPoint,
                                    std::size_t sizeQuad, std::size_t dstStride,
                                    std::size_t srcStride) {
    for (std::size_t u = 0; u < sizeQuad; ++u) {
        for (std::size_t k = 0; k < 4; ++k) {
            // Same arithmetic, but the strides, again in bytes, separate single quads instead of
            // planes.
            dst[u * (dstStride / 2) + k] = static_cast<int16_t>(src[u * srcStride + k] - zeroPoint);
        }
    }
}

}  // namespace TarnScalar
