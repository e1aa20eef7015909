/*
 * Resamples image rows in two stages: the table builders turn a scale and an offset into clamped
 * source columns and weights per output pixel, and the row kernels apply them. A line kernel
 * resamples one row horizontally through such a table; a blend kernel then mixes two or four
 * resampled rows vertically with weights shared by the whole row. Each row kernel has a plain form
 * and an AVX form with FMA, and both must round at the same points, so a change in the order of
 * operations in one has to be made in the other. No state is kept and the buffers belong to the
 * caller.
 */
#include "tarn/backend/cpu/compute/resize_kernels.h"

#include <immintrin.h>

#include <cmath>

namespace {

// The cubic convolution kernel with a = -0.75 at distance d (0 <= d <= 2).
float CubicNear(float d) { return ((1.25f * d - 2.25f) * d) * d + 1.0f; }
// The outer branch, for distances 1 to 2. It is 0 at both ends and meets CubicNear, also 0 at
// distance 1, so the weights change without a jump as a tap moves from one branch to the other.
float CubicFar(float d) { return ((-0.75f * d + 3.75f) * d - 6.0f) * d + 3.0f; }

}  // namespace

int TarnClampIndex(float index, int size) {
    // Written as a negated comparison so that NaN also lands here. Both limits are tested in float
    // because converting an out-of-range float to int is undefined.
    if (!(index > 0.0f)) return 0;
    if (index >= static_cast<float>(size - 1)) return size - 1;
    return static_cast<int>(index);
}

void TarnNearestColumns(int32_t* columns, int outSize, int inSize, float scale, float offset,
                        bool rounded) {
    for (int i = 0; i < outSize; ++i) {
        // With scale 0.5 and offset 0, output 3 maps to s = 1.5: rounding picks column 2, floor
        // picks 1.
        const float s = std::fma(scale, static_cast<float>(i), offset);
        float index;
        if (rounded) {
            // The constant just below one half makes exact halves go up and 0.49999997 stay.
            index = std::trunc(s >= 0.0f ? s + 0.49999997f : s - 0.49999997f);
        } else {
            index = std::floor(s);
        }
        columns[i] = TarnClampIndex(index, inSize);
    }
}

void TarnBilinearTable(int32_t* pairs, float* weights, int outSize, int inSize, float scale,
                       float offset) {
    for (int i = 0; i < outSize; ++i) {
        const float s = std::fma(scale, static_cast<float>(i), offset);
        const float base = std::floor(s);
        // The weight comes from the unclamped floor. With scale 0.5 and offset -0.25, output 0 has
        // s = -0.25, floor -1 and weight 0.75, yet both columns clamp to 0, so the edge pixel
        // comes out whatever the weight. Output 1 has s = 0.25 and blends columns 0 and 1 with
        // weight 0.25.
        weights[i] = s - base;
        pairs[2 * i] = TarnClampIndex(base, inSize);
        pairs[2 * i + 1] = TarnClampIndex(base + 1.0f, inSize);
    }
}

void TarnCubicTable(int32_t* taps, float* weights, int outSize, int inSize, float scale,
                    float offset) {
    for (int i = 0; i < outSize; ++i) {
        const float s = std::fma(scale, static_cast<float>(i), offset);
        const float base = std::floor(s);
        const float f = s - base;
        for (int t = 0; t < 4; ++t) {
            // The taps sit at distances 1 + f, f, 1 - f and 2 - f from s. For s = 2.5 they are
            // columns 1 to 4; for s = 0.5 the first would be -1 and repeats column 0.
            taps[4 * i + t] = TarnClampIndex(base + static_cast<float>(t - 1), inSize);
        }
        // The four weights add up to 1 apart from rounding. At f = 0 they are 0, 1, 0, 0, which
        // copies the source pixel; at f = 0.5 they are -0.09375, 0.59375, 0.59375, -0.09375.
        // Negative outer weights let the result overshoot the input range.
        weights[4 * i] = CubicFar(1.0f + f);
        weights[4 * i + 1] = CubicNear(f);
        weights[4 * i + 2] = CubicNear(1.0f - f);
        weights[4 * i + 3] = CubicFar(2.0f - f);
    }
}

namespace TarnScalar {

// dst must not overlap src, since a later pixel may read a source column again.
void TarnBilinearRow(const float* src, float* dst, const int32_t* pairs, const float* weights,
                     std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        const float w = weights[i];
        const float* a = src + std::size_t(pairs[2 * i]) * 4;
        const float* b = src + std::size_t(pairs[2 * i + 1]) * 4;
        // Only w * b[k] is rounded before the sum; the product with 1 - w stays exact inside the
        // fma. TarnBilinearLine does the reverse, so the two can differ in the last bit.
        for (int k = 0; k < 4; ++k) dst[i * 4 + k] = std::fma(1.0f - w, a[k], w * b[k]);
    }
}

void TarnBilinearRowBlend(float* dst, const float* a, const float* b, float h, std::size_t width) {
    // Each float depends only on the same position of a and b, so channels need no separate loop
    // here.
    for (std::size_t i = 0; i < width * 4; ++i) dst[i] = std::fma(h, b[i], (1.0f - h) * a[i]);
}

void TarnCubicLine(const float* src, float* dst, const int32_t* taps, const float* weights,
                   std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        const float* w = weights + i * 4;
        const float* p0 = src + std::size_t(taps[4 * i]) * 4;
        const float* p1 = src + std::size_t(taps[4 * i + 1]) * 4;
        const float* p2 = src + std::size_t(taps[4 * i + 2]) * 4;
        const float* p3 = src + std::size_t(taps[4 * i + 3]) * 4;
        for (int k = 0; k < 4; ++k) {
            // The outer and inner pairs are summed first and then joined. Float addition is not
            // associative, so the grouping is part of the result.
            dst[i * 4 + k] = (w[0] * p0[k] + w[3] * p3[k]) + (w[1] * p1[k] + w[2] * p2[k]);
        }
    }
}

void TarnCubicBlend(float* dst, const float* const* rows, const float* weights, std::size_t width) {
    for (std::size_t i = 0; i < width * 4; ++i) {
        // Summed strictly from left to right, unlike the pairing in TarnCubicLine.
        dst[i] = ((weights[0] * rows[0][i] + weights[1] * rows[1][i]) + weights[2] * rows[2][i]) +
                 weights[3] * rows[3][i];
    }
}

void TarnBilinearLine(const float* src, float* dst, const int32_t* pairs, const float* weights,
                      std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        const float w = weights[i];
        const float* a = src + std::size_t(pairs[2 * i]) * 4;
        const float* b = src + std::size_t(pairs[2 * i + 1]) * 4;
        for (int k = 0; k < 4; ++k) dst[i * 4 + k] = std::fma(w, b[k], (1.0f - w) * a[k]);
    }
}

void TarnBilinearBlend(float* dst, const float* a, const float* b, const float* h,
                       std::size_t width) {
    const float hb = *h;
    for (std::size_t i = 0; i < width * 4; ++i) dst[i] = std::fma(1.0f - hb, a[i], hb * b[i]);
}

}  // namespace TarnScalar

namespace {

// The two bilinear passes come in two forms that differ only in which product the fused step
// keeps exact: with `fuseLower` the weight of the lower (left) input, else that of the upper
// (right) one.
template <bool fuseLower>
void BilinearColumns(const float* src, float* dst, const int32_t* pairs, const float* weights,
                     std::size_t width) {
    // Works one pixel at a time in 128 bits, because neighbouring output pixels have their own
    // columns and weight. One register holds the four channels, and one weight is spread over all
    // of them.
    const __m128 one = _mm_set1_ps(1.0f);
    for (std::size_t i = 0; i < width; ++i) {
        const __m128 w = _mm_set1_ps(weights[i]);
        const __m128 a = _mm_loadu_ps(src + std::size_t(pairs[2 * i]) * 4);
        const __m128 b = _mm_loadu_ps(src + std::size_t(pairs[2 * i + 1]) * 4);
        const __m128 g = _mm_sub_ps(one, w);
        // fuseLower is a compile-time constant, so the choice costs nothing per pixel.
        _mm_storeu_ps(dst + i * 4, fuseLower ? _mm_fmadd_ps(g, a, _mm_mul_ps(w, b))
                                             : _mm_fmadd_ps(w, b, _mm_mul_ps(g, a)));
    }
}

// Each lane: fma(f, x, g y).
void FusedBlend(float* dst, const float* x, const float* y, float f, float g, std::size_t width) {
    // n is a multiple of 4, so after the 8-wide loop either nothing or exactly one 4-float unit is
    // left: width 3 gives 12 floats, one wide step and one narrow one. A wide step there would run
    // 4 floats past the row.
    const std::size_t n = width * 4;
    const __m256 fv = _mm256_set1_ps(f), gv = _mm256_set1_ps(g);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(dst + i, _mm256_fmadd_ps(fv, _mm256_loadu_ps(x + i),
                                                  _mm256_mul_ps(gv, _mm256_loadu_ps(y + i))));
    }
    if (i < n) {
        // The casts take the low halves of the broadcast weights, so the tail uses the same values
        // as the wide loop.
        _mm_storeu_ps(dst + i,
                      _mm_fmadd_ps(_mm256_castps256_ps128(fv), _mm_loadu_ps(x + i),
                                   _mm_mul_ps(_mm256_castps256_ps128(gv), _mm_loadu_ps(y + i))));
    }
}

}  // namespace

void TarnBilinearRow(const float* src, float* dst, const int32_t* pairs, const float* weights,
                     std::size_t width) {
    BilinearColumns<true>(src, dst, pairs, weights, width);
}

void TarnBilinearRowBlend(float* dst, const float* a, const float* b, float h, std::size_t width) {
    // The upper row b goes first because FusedBlend keeps its first product exact, as the plain
    // form does with h * b.
    FusedBlend(dst, b, a, h, 1.0f - h, width);
}

void TarnCubicLine(const float* src, float* dst, const int32_t* taps, const float* weights,
                   std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        const float* w = weights + i * 4;
        const int32_t* t = taps + i * 4;
        const __m128 p0 = _mm_loadu_ps(src + std::size_t(t[0]) * 4);
        const __m128 p1 = _mm_loadu_ps(src + std::size_t(t[1]) * 4);
        const __m128 p2 = _mm_loadu_ps(src + std::size_t(t[2]) * 4);
        const __m128 p3 = _mm_loadu_ps(src + std::size_t(t[3]) * 4);
        // Same pairing as the plain form: taps 0 and 3, taps 1 and 2, then their sum. It uses
        // separate multiplies and adds, since a fused step would round differently.
        const __m128 outer =
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(w[0]), p0), _mm_mul_ps(_mm_set1_ps(w[3]), p3));
        const __m128 inner =
            _mm_add_ps(_mm_mul_ps(_mm_set1_ps(w[1]), p1), _mm_mul_ps(_mm_set1_ps(w[2]), p2));
        _mm_storeu_ps(dst + i * 4, _mm_add_ps(outer, inner));
    }
}

void TarnCubicBlend(float* dst, const float* const* rows, const float* weights, std::size_t width) {
    const std::size_t n = width * 4;
    const __m256 w0 = _mm256_set1_ps(weights[0]), w1 = _mm256_set1_ps(weights[1]);
    const __m256 w2 = _mm256_set1_ps(weights[2]), w3 = _mm256_set1_ps(weights[3]);
    // Blends 8 floats from the four rows, adding in tap order to keep the plain form's rounding.
    auto blend = [&](std::size_t i) {
        __m256 v = _mm256_add_ps(_mm256_mul_ps(w0, _mm256_loadu_ps(rows[0] + i)),
                                 _mm256_mul_ps(w1, _mm256_loadu_ps(rows[1] + i)));
        v = _mm256_add_ps(v, _mm256_mul_ps(w2, _mm256_loadu_ps(rows[2] + i)));
        return _mm256_add_ps(v, _mm256_mul_ps(w3, _mm256_loadu_ps(rows[3] + i)));
    };
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(dst + i, blend(i));
    if (i < n) {
        // The last C4 unit of an odd width: four lanes.
        const __m128 v = _mm_add_ps(
            _mm_add_ps(
                _mm_add_ps(_mm_mul_ps(_mm256_castps256_ps128(w0), _mm_loadu_ps(rows[0] + i)),
                           _mm_mul_ps(_mm256_castps256_ps128(w1), _mm_loadu_ps(rows[1] + i))),
                _mm_mul_ps(_mm256_castps256_ps128(w2), _mm_loadu_ps(rows[2] + i))),
            _mm_mul_ps(_mm256_castps256_ps128(w3), _mm_loadu_ps(rows[3] + i)));
        _mm_storeu_ps(dst + i, v);
    }
}

void TarnBilinearLine(const float* src, float* dst, const int32_t* pairs, const float* weights,
                      std::size_t width) {
    BilinearColumns<false>(src, dst, pairs, weights, width);
}

void TarnBilinearBlend(float* dst, const float* a, const float* b, const float* h,
                       std::size_t width) {
    // Here the lower row a is the fused one. h points to a single weight that serves the whole
    // row.
    FusedBlend(dst, a, b, 1.0f - *h, *h, width);
}
