// Quantisation of float data to int8 and back, four lanes with a scale each. Every real value
// becomes an int8 code by rounding to the nearest integer with halves away from zero.
#pragma once

#include <cstddef>
#include <cstdint>

// For each quad u and lane k: v = zeroPoint + R(source[4u+k] * scale[k]), clamped to
// [lowerBound, upperBound]; the low byte of v is stored. R adds 0.49999997 with the sign of the
// product and truncates; a NaN product counts as the most negative 32-bit value and a magnitude of
// 2^31 or more as the nearest 32-bit bound, so every input has a defined code.
void TarnFloatToInt8(const float* source, int8_t* destination, std::size_t quadCount,
                     const float* scale, int64_t lowerBound, int64_t upperBound, int32_t zeroPoint);
// destination[4u+k] = float(source[4u+k] - zeroPoint) * scale[k], the difference in 64 bits.
void TarnInt8ToFloat(float* destination, const int8_t* source, const float* scale,
                     std::size_t quadCount, int64_t zeroPoint);

namespace Tarn {

// R of one product as a 32-bit integer, with the saturation of TarnFloatToInt8.
int32_t roundHalfAwayToInt32(float value);
// Truncation toward zero; NaN and values outside the 32-bit range give the most negative value.
int32_t truncateToInt32(float value);

}  // namespace Tarn
