// Kernels that compute one output element from the elements at the same position of one or two
// inputs: activations, bias and scale steps with a clamp, element-wise arithmetic over strided
// rows, arg-max and running extrema, and the offset conversions of quantised data.
//
// The global Tarn* functions are the AVX2 forms. TarnScalar:: holds the plain forms with the same
// names and the same arithmetic element by element: where a reader starts, and what the tests
// compare the vector forms with. The two agree bit for bit except on the tanh and sigmoid
// quotients, where the vector form uses the processor's reciprocal estimate refined by one
// Newton step and the plain form divides.
//
// Strides and counts are in elements unless a kernel says bytes. Post parameters are
// {alpha, beta, minimum, maximum}; clamping is v = min(v, maximum), then v = max(v, minimum).
// Callers own the sizes: nothing is checked and nothing allocated.
#pragma once

#include <cstddef>
#include <cstdint>

// One X(name, parameters) row per kernel.
#define TARN_ELEMENTWISE_KERNELS(X)                                                                \
    X(TarnExpNeg, (float* dst, const float* src, int count))                                       \
    X(TarnExpNegC8, (float* dst, const float* src, const float* parameters, std::size_t countC8))  \
    X(TarnTanh, (float* dst, const float* src, int count))                                         \
    X(TarnSigmoid, (float* dst, const float* src, int count))                                      \
    X(TarnSigmoidLowp, (float* dst, const float* src, int count))                                  \
    X(TarnSin, (float* dst, const float* src, std::size_t count))                                  \
    X(TarnHardSwish, (float* dst, const float* src, std::size_t count))                            \
    X(TarnReluWithSlope, (float* dst, const float* src, std::size_t count, float slope))           \
    X(TarnReluWithSlopeC4, (float* dst, const float* src, std::size_t sizeQuad, float slope))      \
    X(TarnRelu6, (float* dst, const float* src, std::size_t count))                                \
    X(TarnPReLUC4, (float* dst, const float* src, const float* slope, std::size_t planeNumber,     \
                    std::size_t depthQuad))                                                        \
    X(TarnReluInt8, (int8_t * dst, const int8_t* src, std::size_t count))                          \
    X(TarnPowC8,                                                                                   \
      (float* dst, const float* src, const float* coefficients, int betaInt, std::size_t countC8)) \
    X(TarnScaleAddScalar,                                                                          \
      (float* dst, const float* src, std::size_t count, float bias, float scale))                  \
    X(TarnScaleAddBiasC4, (float* dst, const float* src, const float* bias, const float* alpha,    \
                           std::size_t planeNumber, std::size_t biasNumber))                       \
    X(TarnAddScaledBiasClamp,                                                                      \
      (float* C, const float* A, const float* bias, std::size_t width, std::size_t cStride,        \
       std::size_t aStride, std::size_t height, const float* postParameters))                      \
    X(TarnAxByClampC4,                                                                             \
      (float* C, const float* A, const float* B, std::size_t width, std::size_t cStride,           \
       std::size_t aStride, std::size_t bStride, std::size_t height, const float* postParameters)) \
    X(TarnMatrixAddC4, TARN_MATRIX_PARAMETERS)                                                     \
    X(TarnMatrixSubC4, TARN_MATRIX_PARAMETERS)                                                     \
    X(TarnMatrixProdC4, TARN_MATRIX_PARAMETERS)                                                    \
    X(TarnMatrixMaxC4, TARN_MATRIX_PARAMETERS)                                                     \
    X(TarnMatrixAdd, TARN_MATRIX_PARAMETERS)                                                       \
    X(TarnMatrixSub, TARN_MATRIX_PARAMETERS)                                                       \
    X(TarnMatrixProd, TARN_MATRIX_PARAMETERS)                                                      \
    X(TarnMatrixMax, TARN_MATRIX_PARAMETERS)                                                       \
    X(TarnArgMaxFloat, (const float* src, float* value, int32_t* index, int count))                \
    X(TarnArgMaxInt32, (const int32_t* src, int32_t* value, int32_t* index, int count))            \
    X(TarnReduceMaxC4, (const float* src, float* accumulator, int32_t countC8))                    \
    X(TarnReduceMinC4, (const float* src, float* accumulator, int32_t countC8))                    \
    X(TarnUint8SubZeroToInt16,                                                                     \
      (int16_t * dst, const uint8_t* src, uint8_t zeroPoint, std::size_t sizeQuad,                 \
       std::size_t depthQuad, std::size_t dstZStep, std::size_t srcZStep))                         \
    X(TarnUint8SubZeroToInt16Strided,                                                              \
      (int16_t * dst, const uint8_t* src, uint8_t zeroPoint, std::size_t sizeQuad,                 \
       std::size_t dstStride, std::size_t srcStride))

// C, A, B, width, cStride, aStride, bStride, height. The C4 forms count width in units of four
// floats, the plain forms in floats.
#define TARN_MATRIX_PARAMETERS                                                         \
    (float* C, const float* A, const float* B, std::size_t width, std::size_t cStride, \
     std::size_t aStride, std::size_t bStride, std::size_t height)

#define TARN_DECLARE_ELEMENTWISE_KERNEL(name, parameters) void name parameters;

// {ln 2, 1 / ln 2, c0 .. c5}: the degree-5 Taylor polynomial of exp that TarnExpNeg uses.
extern const float TarnExpNegParameters[8];

TARN_ELEMENTWISE_KERNELS(TARN_DECLARE_ELEMENTWISE_KERNEL)

namespace TarnScalar {
TARN_ELEMENTWISE_KERNELS(TARN_DECLARE_ELEMENTWISE_KERNEL)
}  // namespace TarnScalar

#undef TARN_DECLARE_ELEMENTWISE_KERNEL
