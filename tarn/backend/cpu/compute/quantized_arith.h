// Integer-only arithmetic of the uint8 quantised ops: a code q stands for scale x (q - zeroPoint),
// and every real factor becomes a fixed-point multiplier and a power-of-two exponent at resize
// time, so execution needs only 32- and 64-bit integer operations.
#pragma once

#include <cstdint>

namespace Tarn {

// A real multiplier as multiplier x 2^(exponent - 31), multiplier 0 or in [2^30, 2^31).
struct QuantizedMultiplier {
    int32_t multiplier = 0;
    int32_t exponent = 0;
};

// Bounds applied to a requantised value before it is stored as a byte.
struct QuantizedActivationRange {
    int32_t actMin = 0;
    int32_t actMax = 255;
};

QuantizedMultiplier quantizeMultiplier(double real);

// The rounded high half of the doubled product: floor((a x b + 2^30) / 2^31) for non-negative
// products, the same nudge mirrored for negative ones; (-2^31)^2 saturates.
int32_t saturatingRoundingDoublingHighMul(int32_t a, int32_t b);

// x / 2^exponent rounded to nearest, ties away from zero.
int32_t roundingDivideByPOT(int32_t x, int32_t exponent);

// The 32-bit requantisation: roundingDivideByPOT(SRDHM(v << leftShift, multiplier), rightShift).
int32_t requantize(int32_t v, int32_t multiplier, int32_t leftShift, int32_t rightShift);

// Saturates instead of overflowing.
int32_t saturatingShiftLeft(int32_t x, int shift);

// activationType: 0 none, 1 ReLU, 2 ReLU1, 3 ReLU6; anything else is the full byte range.
QuantizedActivationRange quantizedActivationRange(int activationType, int32_t zeroPoint,
                                                  float scale);

// exp of a Q0.31 value in [-1/4, 0), as Q0.31.
int32_t fixedPointExpSmallNegative(int32_t a);
// exp of a Q5.26 value <= 0, as Q0.31.
int32_t fixedPointExpOnNegativeValues(int32_t a);
// exp of a Q4.27 value <= 0, as Q0.31 (the member the uint8 logistic uses).
int32_t fixedPointExpNegative(int32_t a);
// 1 / (1 + x) of a Q0.31 value in [0, 1), as Q0.31.
int32_t fixedPointOneOverOnePlusX(int32_t a);

}  // namespace Tarn
