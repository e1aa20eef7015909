// The per-element formulas that the plain and the AVX2 kernels share, so that the vector forms'
// tails and the plain forms compute exactly the same thing.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

namespace Tarn {
namespace elementwise {

// The comparisons of the vector minimum and maximum instructions: the second operand wins ties
// and NaNs, so the two forms agree on every input.
inline float MinOf(float a, float b) { return a < b ? a : b; }
inline float MaxOf(float a, float b) { return a > b ? a : b; }

inline float Clamp(float v, float minimum, float maximum) {
    return MaxOf(MinOf(v, maximum), minimum);
}

// exp(-x) with the record {ln 2, 1 / ln 2, c0 .. c5}. The range clamp keeps 2^n a normal float.
inline float ExpNegOne(float source, const float* p) {
    // NaN stays NaN, as in the vector form, instead of being clamped to a bound.
    if (std::isnan(source)) return source;
    float x = Clamp(-source, -87.0f, 87.0f);
    const int n = static_cast<int>(x * p[1]);
    const float t = std::fma(-static_cast<float>(n), p[0], x);
    float poly = std::fma(t, p[7], p[6]);
    poly = std::fma(t, poly, p[5]);
    poly = std::fma(t, poly, p[4]);
    poly = std::fma(t, poly, p[3]);
    poly = std::fma(t, poly, p[2]);
    const int32_t bits = (n + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return poly * scale;
}

inline float HardSwishOne(float x) {
    if (x <= -3.0f) return 0.0f;
    if (x >= 3.0f) return x;
    return (x + 3.0f) * (x * 0.16666667f);
}

inline float ReluWithSlopeOne(float x, float slope) { return x < 0.0f ? x * slope : x; }

inline float Relu6One(float x) { return x < 0.0f ? 0.0f : MinOf(x, 6.0f); }

// Lane k of one unit in the two parts of TarnAxByClampC4: whole units and the tail.
inline float AxByUnitOne(float a, float b, float alpha, float beta) {
    return std::fma(b, beta, alpha * a);
}
inline float AxByTailOne(float a, float b, float alpha, float beta) {
    return std::fma(a, alpha, beta * b);
}

inline float PowOne(float x, const float* q, int betaInt) {
    const float inverse = 1.0f / x;
    float r = 1.0f;
    for (int i = 0; i < betaInt; ++i) r = r * inverse;
    float m = x;
    // An infinite m would never shrink below 1.25.
    while (m >= 1.25f && m <= 3.4028235e38f) {
        m = m * 0.6666667f;
        r = r * q[6];
    }
    const float h = m - 1.0f;
    float poly = q[4] + h * q[5];
    poly = q[3] + h * poly;
    poly = q[2] + h * poly;
    poly = q[1] + h * poly;
    poly = q[0] + h * poly;
    return r * poly;
}

}  // namespace elementwise
}  // namespace Tarn
