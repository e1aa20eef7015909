// The int8 matrix unit of the int8 convolution: one tile of one or two output pixels, int8
// products summed in int32 over 16-byte depth steps, requantised to int8 per output channel.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarn {

// What an int8 convolution hands its kernels to requantise the int32 sums.
struct Int8PostParameters {
    const float* scale = nullptr;   // per output channel
    const int32_t* bias = nullptr;  // per output channel, in the units of the sums
    int32_t upperBound = 127;
    int32_t lowerBound = -128;
    float positiveHalf = 0.5f;
    float negativeHalf = -0.5f;
};

}  // namespace Tarn

// For output quad d < outputQuads, column x < columnCount (1 or 2) and lane k:
// acc = sum over depth steps s and bytes i < 16 of weight[d][s][k][i] * source[s][x][i];
// v = float(acc + bias[4d + k]) * scale[4d + k], bounded to [lowerBound, upperBound] in float,
// stored as R(v) at destination[d * outputStride + 4x + k].
void TarnGemmInt8Unit(int8_t* destination, const int8_t* source, const int8_t* weights,
                      std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                      const Tarn::Int8PostParameters* post, std::size_t columnCount);
namespace Tarn {
namespace Scalar {

// TarnGemmInt8Unit as plain loops: the reference the vector form is held to.
void gemmInt8Unit(int8_t* destination, const int8_t* source, const int8_t* weights,
                  std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                  const Int8PostParameters* post, std::size_t columnCount);

}  // namespace Scalar

// The two vector forms TarnGemmInt8Unit chooses between: AVX2 madd on operands widened to 16
// bits, and the 8-bit dot products of AVX-VNNI where `AvxVnni::available()`.
namespace Avx2 {
void gemmInt8Unit(int8_t* destination, const int8_t* source, const int8_t* weights,
                  std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                  const Int8PostParameters* post, std::size_t columnCount);
}  // namespace Avx2
namespace AvxVnni {
bool available();
void gemmInt8Unit(int8_t* destination, const int8_t* source, const int8_t* weights,
                  std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                  const Int8PostParameters* post, std::size_t columnCount);
}  // namespace AvxVnni
}  // namespace Tarn

// The same operation.
void TarnGemmInt8UnitFast(int8_t* destination, const int8_t* source, const int8_t* weights,
                          std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                          const Tarn::Int8PostParameters* post, std::size_t columnCount);
// One output line of an int8 depthwise convolution on one channel quad: for j < width and lane k,
// acc = sum over fy < tapsHigh, fx < tapsWide of
// source[j * inputStep + fy * tapYStep + fx * tapXStep + k] * weights[(fy * tapsWide + fx) * 4 +
// k]; requantised like TarnGemmInt8Unit with post->bias and post->scale already at the quad.
void TarnDepthwiseInt8Line(int8_t* destination, const int8_t* source, const int8_t* weights,
                           const Tarn::Int8PostParameters* post, std::size_t width,
                           std::size_t inputStep, std::size_t tapsWide, std::size_t tapsHigh,
                           std::size_t tapXStep, std::size_t tapYStep);
// Float sums of the int8 Winograd executors: for output quad d, column x (two, or columnCount)
// and lane k, destination[d * outputStride + 4x + k] = the single-precision sum over depth steps
// s and bytes i < 8 of float(weight[d][s][k][i] * source[s][x][i]); overwritten, no bias or scale.
void TarnGemmInt8ToFloatUnit(float* destination, const int8_t* source, const int8_t* weights,
                             std::size_t depthSteps, std::size_t outputStride,
                             std::size_t outputQuads);
void TarnGemmInt8ToFloatRemain(float* destination, const int8_t* source, const int8_t* weights,
                               std::size_t depthSteps, std::size_t columnCount,
                               std::size_t outputStride, std::size_t outputQuads);
// C4 units of quads 2p and 2p + 1 side by side as one C8 unit per pixel; an odd last quad gets
// zeros in its upper half.
void TarnPackC4ToC8Int8(int8_t* destination, const int8_t* source, std::size_t area,
                        std::size_t quadCount);
// Clamps count bytes in place to the low bytes of the bounds, read as signed.
void TarnClampInt8(int8_t* data, std::size_t count, int lowerBound, int upperBound);
// TarnGemmInt8Unit with every product and running sum held in 16 bits, wrapping; the 16-bit sum
// is sign-extended before the bias is added.
void TarnGemmInt8UnitAcc16(int8_t* destination, const int8_t* source, const int8_t* weights,
                           std::size_t depthSteps, std::size_t outputStride,
                           std::size_t outputQuads, const Tarn::Int8PostParameters* post,
                           std::size_t columnCount);
// Four float lanes of one depthwise output: for lane k the fused multiply-add over fy < tapsHigh,
// fx < tapsWide of float(source[fy * tapYStep + fx * tapXStep + k]) and
// float(weights[fy * weightRowStep + 4fx + k]), starting from 0, then times scale[k].
void TarnDepthwiseInt8ToFloatUnit(float* destination, const int8_t* source, const int8_t* weights,
                                  std::size_t tapsWide, std::size_t tapsHigh,
                                  std::size_t weightRowStep, std::size_t tapXStep,
                                  std::size_t tapYStep, const float* scale);
// Sign-extends 4 * quadCount bytes to 16 bits.
void TarnInt8ToInt16C4(const int8_t* source, int16_t* destination, std::size_t quadCount);
// C[y * cStride + v] = A[y * aStride + v] + B[y * bStride + v] for v < 4 * widthQuads and
// y < height, wrapping in 32 bits; strides in elements.
void TarnMatrixAddInt32C4(int32_t* c, const int32_t* a, const int32_t* b, std::size_t widthQuads,
                          std::size_t cStride, std::size_t aStride, std::size_t bStride,
                          std::size_t height);
// One lane of the unit's requantisation: R(min(max(float(sum + bias) * scale, lowerBound),
// upperBound)).
int32_t TarnRequantizeScalar(int32_t sum, int32_t bias, float scale, float upperBound,
                             float lowerBound);
