// The uint8 quantisation arithmetic against 64-bit references written from the definitions, at
// edge values and random values with a fixed seed; the fixed-point functions against exp in
// real terms.
#include "tarn/backend/cpu/compute/quantized_arith.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace {

// The integer helpers must equal the 64-bit functions RefSrdhm and RefDivPot exactly, and the
// requantize test chains those two to predict a whole shift, multiply and rounding divide. The
// exponentials and the reciprocal are approximations, so their raw results are divided by 2^31 and
// held to a worst absolute error instead. The tests share only constants and pure functions, and
// each random test seeds its own generator, so they can run in any order.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// C++ division truncates toward zero, so an inexact quotient of operands with different signs is
// lowered by one: -7 / 2 gives -3 and becomes -4.
int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// floor((a x b + 2^30) / 2^31): halves go up, for negative products too.
int64_t RefSrdhm(int32_t a, int32_t b) {
    // The product is 2^62 here and the quotient 2^31, one above kMax; no other pair leaves the
    // int32 range.
    if (a == kMin && b == kMin) return kMax;
    // Widening a first keeps the product in 64 bits. With a = -1 and b = 2^30 the sum is 0, so
    // minus one half rounds up to 0.
    return FloorDiv(int64_t{a} * b + (int64_t{1} << 30), int64_t{1} << 31);
}

int64_t RefDivPot(int32_t x, int n) {
    // Nearest, ties away from zero.
    const int64_t d = int64_t{1} << n;
    // Negated in 64 bits, because the magnitude of kMin does not fit in int32.
    const int64_t ax = x < 0 ? -int64_t{x} : int64_t{x};
    // Rounding the magnitude and restoring the sign sends ties outward: x = -5, n = 1 gives (5 +
    // 1) / 2 = 3, then -3. For n = 0, d / 2 is 0 and x comes back unchanged.
    const int64_t q = (ax + d / 2) / d;
    return x < 0 ? -q : q;
}

TEST(QuantizedArith, SaturatingRoundingDoublingHighMulMatchesReference) {
    // Multiplying 2^30 by an odd value lands exactly on a half, so these edges cover ties of both
    // signs as well as the saturating pair.
    const int32_t edges[] = {kMin, kMin + 1, -1073741824, -3,         -1,       0,
                             1,    2,        3,           1073741824, kMax - 1, kMax};
    for (int32_t a : edges)
        for (int32_t b : edges)
            EXPECT_EQ(Tarn::saturatingRoundingDoublingHighMul(a, b), RefSrdhm(a, b))
                << a << " " << b;
    std::mt19937 rng(62);
    std::uniform_int_distribution<int32_t> any(kMin, kMax);
    for (int i = 0; i < 200000; ++i) {
        const int32_t a = any(rng), b = any(rng);
        ASSERT_EQ(Tarn::saturatingRoundingDoublingHighMul(a, b), RefSrdhm(a, b)) << a << " " << b;
    }
    EXPECT_EQ(Tarn::saturatingRoundingDoublingHighMul(kMin, kMin), kMax);
    EXPECT_EQ(Tarn::saturatingRoundingDoublingHighMul(kMax, 12345), 12345);
    EXPECT_EQ(Tarn::saturatingRoundingDoublingHighMul(kMax, -12345), -12345);
}

TEST(QuantizedArith, RoundingDivideByPotTiesAwayFromZero) {
    struct Case {
        int32_t x;
        int n;
        int32_t want;
    };
    const Case cases[] = {{5, 1, 3}, {-5, 1, -3},    {6, 2, 2},    {-6, 2, -2},
                          {7, 0, 7}, {kMin, 31, -1}, {kMax, 31, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(Tarn::roundingDivideByPOT(c.x, c.n), c.want) << c.x << " " << c.n;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int32_t> any(kMin, kMax);
    for (int i = 0; i < 100000; ++i) {
        const int32_t x = any(rng);
        // Cycles through every shift from 0 to 31.
        const int n = i % 32;
        ASSERT_EQ(Tarn::roundingDivideByPOT(x, n), RefDivPot(x, n)) << x << " " << n;
    }
}

TEST(QuantizedArith, QuantizeMultiplierWithinHalfAUnit) {
    // A multiplier m with exponent e stands for m x 2^(e - 31), so 1.0 is 2^30 with exponent 1.
    EXPECT_EQ(Tarn::quantizeMultiplier(1.0).multiplier, 1073741824);
    EXPECT_EQ(Tarn::quantizeMultiplier(1.0).exponent, 1);
    EXPECT_EQ(Tarn::quantizeMultiplier(0.75).multiplier, 1610612736);
    EXPECT_EQ(Tarn::quantizeMultiplier(0.75).exponent, 0);
    EXPECT_EQ(Tarn::quantizeMultiplier(0.0).multiplier, 0);
    // A mantissa that rounds up to 2^31 moves to the next exponent.
    const Tarn::QuantizedMultiplier up = Tarn::quantizeMultiplier(1.0 - 1e-12);
    EXPECT_EQ(up.multiplier, 1073741824);
    EXPECT_EQ(up.exponent, 1);
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    for (int i = 0; i < 20000; ++i) {
        const double r = std::ldexp(mant(rng), i % 40 - 20);
        const Tarn::QuantizedMultiplier q = Tarn::quantizeMultiplier(r);
        const double back = std::ldexp(static_cast<double>(q.multiplier), q.exponent - 31);
        // Half a unit in the multiplier's last place, with a little slack for the double
        // arithmetic.
        ASSERT_LE(std::fabs(back - r), std::ldexp(0.5, q.exponent - 31) * (1 + 1e-12)) << r;
        if (q.multiplier != 0) {
            // A nonzero multiplier keeps its magnitude at 2^30 or more, so no precision is lost to
            // leading zeros.
            ASSERT_GE(std::abs(int64_t{q.multiplier}), int64_t{1} << 30);
        }
    }
}

TEST(QuantizedArith, RequantizeMatchesComposition) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int32_t> value(-(1 << 20), 1 << 20);
    std::uniform_real_distribution<double> real(0.001, 8.0);
    for (int i = 0; i < 20000; ++i) {
        const Tarn::QuantizedMultiplier q = Tarn::quantizeMultiplier(real(rng));
        // At most one of the two shifts is nonzero.
        const int32_t left = std::max(q.exponent, 0), right = std::max(-q.exponent, 0);
        // Shifting right first leaves room for the left shift. For a multiplier of 5.0 the
        // exponent is 3: 1000 becomes 125, is shifted back to 1000, and times 0.625 gives 625,
        // which is 125 x 5.
        const int32_t v = value(rng) >> left;
        const int64_t want =
            RefDivPot(static_cast<int32_t>(RefSrdhm(
                          static_cast<int32_t>(static_cast<uint32_t>(v) << left), q.multiplier)),
                      right);
        ASSERT_EQ(Tarn::requantize(v, q.multiplier, left, right), want);
    }
}

TEST(QuantizedArith, ActivationRanges) {
    struct Case {
        int type;
        int32_t zp;
        float scale;
        int32_t lo, hi;
    };
    // Type 1 raises the lower bound to zp, type 2 spans zp ± 1 / scale and type 3 runs from zp to
    // zp + 6 / scale: 10 + 6 / 0.05 = 130.
    const Case cases[] = {
        {0, 10, 0.05f, 0, 255},   {1, 10, 0.05f, 10, 255},
        {1, -4, 0.05f, 0, 255},   {2, 128, 0.01f, 28, 228},
        {2, 10, 0.05f, 0, 30},    {3, 10, 0.05f, 10, 130},
        {3, 10, 0.01f, 10, 255},  {7, 300, 1.0f, 0, 255},
        {2, 300, 1.0f, 299, 255},  // actMin is not limited from above
    };
    for (const Case& c : cases) {
        const Tarn::QuantizedActivationRange r =
            Tarn::quantizedActivationRange(c.type, c.zp, c.scale);
        EXPECT_EQ(r.actMin, c.lo) << c.type << " " << c.zp;
        EXPECT_EQ(r.actMax, c.hi) << c.type << " " << c.zp;
    }
}

TEST(QuantizedArith, ExponentialsCloseToExp) {
    // exp(0) would be 2^31 in this scale, so the result saturates at kMax.
    EXPECT_EQ(Tarn::fixedPointExpOnNegativeValues(0), kMax);
    EXPECT_EQ(Tarn::fixedPointExpNegative(0), kMax);
    const double q31 = 2147483648.0;
    // exp(-1) to 5e-7 in real terms.
    EXPECT_NEAR(Tarn::fixedPointExpOnNegativeValues(-(1 << 26)), 790015084, 5e-7 * q31);
    EXPECT_NEAR(Tarn::fixedPointExpNegative(-(1 << 27)), 790015084, 5e-7 * q31);
    double worst = 0;
    // The input has 26 fractional bits, so this sweeps 0 down to -32, the whole negative int32
    // range. The 64-bit counter can step past the end without overflow, and the odd step varies
    // the low bits.
    for (int64_t raw = 0; raw >= -(int64_t{32} << 26); raw -= 4099) {
        const double got = Tarn::fixedPointExpOnNegativeValues(static_cast<int32_t>(raw)) / q31;
        worst = std::max(worst, std::fabs(got - std::exp(raw / 67108864.0)));
    }
    EXPECT_LT(worst, 5e-7);
    worst = 0;
    // With 27 fractional bits the same raw range reaches only -16.
    for (int64_t raw = 0; raw >= -(int64_t{16} << 27); raw -= 4099) {
        const double got = Tarn::fixedPointExpNegative(static_cast<int32_t>(raw)) / q31;
        worst = std::max(worst, std::fabs(got - std::exp(raw / 134217728.0)));
    }
    EXPECT_LT(worst, 5e-7);
    worst = 0;
    // Here the input has 31 fractional bits, so the sweep covers -1/4 up to, but not including, 0.
    for (int64_t raw = -(int64_t{1} << 29); raw < 0; raw += 997) {
        const double got = Tarn::fixedPointExpSmallNegative(static_cast<int32_t>(raw)) / q31;
        worst = std::max(worst, std::fabs(got - std::exp(raw / q31)));
    }
    EXPECT_LT(worst, 5e-7);
}

TEST(QuantizedArith, OneOverOnePlusX) {
    EXPECT_NEAR(Tarn::fixedPointOneOverOnePlusX(0), kMax, 8);
    // 2^30 is 0.5 in this scale, and 1 / 1.5 of 2^31 is about 1431655765.
    EXPECT_NEAR(Tarn::fixedPointOneOverOnePlusX(1 << 30), 1431655765, 8);
    const double q31 = 2147483648.0;
    double worst = 0;
    for (int64_t raw = 0; raw <= kMax; raw += 65537) {
        const double got = Tarn::fixedPointOneOverOnePlusX(static_cast<int32_t>(raw)) / q31;
        worst = std::max(worst, std::fabs(got - 1.0 / (1.0 + raw / q31)));
    }
    EXPECT_LT(worst, 1e-8);
}

TEST(QuantizedArith, SaturatingShiftLeft) {
    // 2^29 x 4 is 2^31, just one too large, whereas -2^29 x 4 below is exactly kMin and needs no
    // clamping.
    EXPECT_EQ(Tarn::saturatingShiftLeft(1 << 29, 2), kMax);
    EXPECT_EQ(Tarn::saturatingShiftLeft(-(1 << 29) - 1, 2), kMin);
    EXPECT_EQ(Tarn::saturatingShiftLeft(-(1 << 29), 2), kMin);
    EXPECT_EQ(Tarn::saturatingShiftLeft(12345, 3), 12345 * 8);
}

}  // namespace
