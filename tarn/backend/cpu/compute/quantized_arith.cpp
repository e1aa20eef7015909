/*
 * Carries real-valued factors, activation limits, exp and 1 / (1 + x) in 32-bit fixed point.
 * quantizeMultiplier and quantizedActivationRange turn floating-point settings into integers; the
 * remaining functions work on integers alone. They rest on two primitives, a rounded high product
 * and a rounded right shift: requantize chains the two, and the exponential and the reciprocal
 * build a polynomial and Newton steps from them. Nothing keeps state. Plain sums and shifts wrap,
 * so operands must stay inside the range of their Q format.
 */
#include "tarn/backend/cpu/compute/quantized_arith.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Tarn {

namespace {

constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int32_t kInt32Min = std::numeric_limits<int32_t>::min();

// Wrapping 32-bit sum: the fixed-point steps are specified as plain 32-bit additions.
int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// The shift runs on the unsigned pattern because shifting a negative signed value left is not
// defined in older C++; bits pushed past bit 31 are lost.
int32_t shiftLeft32(int32_t x, int shift) {
    return static_cast<int32_t>(static_cast<uint32_t>(x) << shift);
}

float roundHalfAwayFloat(float x) {
    // The nudge is the float just below one half. With 0.5 itself, 0.49999997 would round up to 1;
    // with this one it stays 0, while 2.5 still reaches 3.
    const float nudge = x >= 0.0f ? 0.49999997f : -0.49999997f;
    return std::trunc(x + nudge);
}

// exp on negative values of the family with `integerBits` integer bits: the remainder modulo 1/4
// through the small-negative polynomial, then one factor per whole quarter, half, one, ...
int32_t expOnNegative(int32_t a, int integerBits, int lastBit) {
    // Entry k is exp(-2^(k - 2)) in Q0.31. With 4 integer bits the loop stops at index 5; only the
    // 5-bit format reaches the last one, exp(-16).
    static const int32_t kFactors[] = {1672461947, 1302514674, 790015084, 290630308,
                                       39332535,   720401,     242};
    // Zero needs its own exit: m would be -1/4 and the remainder negative, with its high bits set,
    // so the loop would multiply in every factor and give almost 0 instead of 1.
    if (a == 0) return kInt32Max;
    const int fractionBits = 31 - integerBits;
    const int quarterBit = fractionBits - 2;
    const int32_t quarter = int32_t{1} << quarterBit;
    // m lies in [-1/4, 0) and m - a is a whole number of quarters. For a = -0.625, m is -0.125 and
    // the remainder 0.5, so the result is exp(-0.125) times the factor for one half.
    const int32_t m =
        static_cast<int32_t>(static_cast<uint32_t>(a) & static_cast<uint32_t>(quarter - 1)) -
        quarter;
    int32_t r = fixedPointExpSmallNegative(shiftLeft32(m, integerBits));
    const int32_t remainder = wrapSub(m, a);
    for (int bit = quarterBit; bit <= lastBit; ++bit) {
        if (remainder & (int32_t{1} << bit))
            r = saturatingRoundingDoublingHighMul(r, kFactors[bit - quarterBit]);
    }
    return r;
}

}  // namespace

QuantizedMultiplier quantizeMultiplier(double real) {
    QuantizedMultiplier out;
    if (real == 0.0) return out;
    int e = 0;
    const double q = std::frexp(real, &e);
    const double t = q * 2147483648.0;
    int64_t rounded =
        static_cast<int64_t>(t + (t >= 0.0 ? 0.49999999999999994 : -0.49999999999999994));
    // A fraction just below 1 can round up to 2^31, which does not fit int32. Halving it and
    // raising the exponent keeps the value: 2^31 with e = 0 becomes 2^30 with e = 1.
    if (rounded == (int64_t{1} << 31)) {
        rounded = int64_t{1} << 30;
        ++e;
    }
    out.multiplier = static_cast<int32_t>(rounded);
    out.exponent = e;
    return out;
}

int32_t saturatingRoundingDoublingHighMul(int32_t a, int32_t b) {
    // The one pair whose result, 2^31, is out of range. Otherwise, 2^30 times 2^30 (0.5 x 0.5)
    // gives 2^29, which is 0.25.
    if (a == kInt32Min && b == kInt32Min) return kInt32Max;
    const int64_t p = static_cast<int64_t>(a) * static_cast<int64_t>(b);
    const int64_t nudge = p >= 0 ? (int64_t{1} << 30) : 1 - (int64_t{1} << 30);
    // Division by 2^31 truncating toward zero.
    return static_cast<int32_t>((p + nudge) / (int64_t{1} << 31));
}

int32_t roundingDivideByPOT(int32_t x, int32_t exponent) {
    const int32_t mask = static_cast<int32_t>((int64_t{1} << exponent) - 1);
    const int32_t remainder = x & mask;
    // The threshold is one higher for negative x because >> rounds down. With exponent 2, 6 has
    // remainder 2 > 1 and gives 1 + 1 = 2; -6 has remainder 2, not above 2, and stays at -2.
    const int32_t threshold = (mask >> 1) + (x < 0 ? 1 : 0);
    return (x >> exponent) + (remainder > threshold ? 1 : 0);
}

int32_t requantize(int32_t v, int32_t multiplier, int32_t leftShift, int32_t rightShift) {
    return roundingDivideByPOT(
        saturatingRoundingDoublingHighMul(shiftLeft32(v, leftShift), multiplier), rightShift);
}

int32_t saturatingShiftLeft(int32_t x, int shift) {
    // Comparing against the shifted limit finds the overflow before it happens.
    if (x > (kInt32Max >> shift)) return kInt32Max;
    if (x < (kInt32Min >> shift)) return kInt32Min;
    return shiftLeft32(x, shift);
}

QuantizedActivationRange quantizedActivationRange(int activationType, int32_t zeroPoint,
                                                  float scale) {
    QuantizedActivationRange range;
    switch (activationType) {
        case 1:
            range.actMin = std::max(zeroPoint, 0);
            break;
        case 2:
            // With scale 0.5 and zeroPoint 10, one real unit is 2 codes, so ReLU1 keeps codes 8 to
            // 12.
            range.actMin =
                std::max(zeroPoint + static_cast<int32_t>(roundHalfAwayFloat(-1.0f / scale)), 0);
            range.actMax =
                std::min(zeroPoint + static_cast<int32_t>(roundHalfAwayFloat(1.0f / scale)), 255);
            break;
        case 3:
            range.actMin = std::max(zeroPoint, 0);
            range.actMax =
                std::min(zeroPoint + static_cast<int32_t>(roundHalfAwayFloat(6.0f / scale)), 255);
            break;
        default:
            break;
    }
    return range;
}

int32_t fixedPointExpSmallNegative(int32_t a) {
    // Recentres on -1/8 (2^28 is 1/8 in Q0.31), so that |x| is at most 1/8 and four powers
    // suffice. poly is x^2/2 + x^3/6 + x^4/24, nested as ((x^4/4 + x^3)/3 + x^2)/2.
    const int32_t x = wrapAdd(a, int32_t{1} << 28);
    const int32_t x2 = saturatingRoundingDoublingHighMul(x, x);
    const int32_t x3 = saturatingRoundingDoublingHighMul(x, x2);
    const int32_t x4 = saturatingRoundingDoublingHighMul(x2, x2);
    const int32_t x4over4 = roundingDivideByPOT(x4, 2);
    const int32_t poly = roundingDivideByPOT(
        wrapAdd(saturatingRoundingDoublingHighMul(wrapAdd(x4over4, x3), 715827883), x2), 1);
    constexpr int32_t kExpMinusOneEighth = 1895147668;
    return wrapAdd(kExpMinusOneEighth,
                   saturatingRoundingDoublingHighMul(kExpMinusOneEighth, wrapAdd(x, poly)));
}

int32_t fixedPointExpOnNegativeValues(int32_t a) { return expOnNegative(a, 5, 30); }

int32_t fixedPointExpNegative(int32_t a) { return expOnNegative(a, 4, 30); }

int32_t fixedPointOneOverOnePlusX(int32_t a) {
    const int64_t sum = static_cast<int64_t>(a) + kInt32Max;
    // h is half the denominator, (1 + a) / 2, in [1/2, 1); the 64-bit sum cannot overflow.
    const int32_t h = static_cast<int32_t>((sum + (sum >= 0 ? 1 : -1)) / 2);
    constexpr int32_t kOneQ229 = 536870912;
    int32_t x = wrapAdd(1515870810, saturatingRoundingDoublingHighMul(h, -1010580540));
    for (int i = 0; i < 3; ++i) {
        const int32_t t = saturatingRoundingDoublingHighMul(h, x);
        const int32_t u = wrapSub(kOneQ229, t);
        x = wrapAdd(x, saturatingShiftLeft(saturatingRoundingDoublingHighMul(x, u), 2));
    }
    // x is near 2 / (1 + a) in Q2.29, so doubling its bits reads as 1 / (1 + a) in Q0.31. At a = 0
    // x approaches 2^30, whose double would overflow, so the shift saturates.
    return saturatingShiftLeft(x, 1);
}

}  // namespace Tarn
