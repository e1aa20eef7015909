/*
 * Supplies the one-dimensional Winograd steps that convolution kernels fetch as function pointers,
 * plus slower products for arbitrary matrices. The two choosers at the end map transform sizes to
 * template instances. Each instance reads its vectors of four floats at a source step and writes
 * its results at a destination step. The general products accumulate scaled blocks into a zeroed
 * destination, and the depthwise kernel multiplies and transforms back in one pass. No state is
 * kept between calls, and the tables are constant.
 */
#include "tarn/backend/cpu/compute/winograd_transforms.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace {

// B^T of the source transforms, rows j by columns i.
constexpr float kSource4[4][4] = {{1, 0, -1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, 0, 1}};
// Row 0 holds the coefficients of (x^2 - 1)(x^2 - 4) = 4 - 5x^2 + x^4, lowest power first. It
// vanishes at the points 1, -1, 2 and -2. The last row is the same polynomial times x, so the rows
// depend on the order of points that DestTransform assumes.
constexpr float kSource6[6][6] = {{4, 0, -5, 0, 1, 0},  {0, -4, -4, 1, 1, 0}, {0, 4, -4, -1, 1, 0},
                                  {0, -2, -1, 2, 1, 0}, {0, 2, -1, -2, 1, 0}, {0, 4, 0, -5, 0, 1}};
// Row 0 is -(x^2 - 1)(x^2 - 4)(x^2 - 9) = 36 - 49x^2 + 14x^4 - x^6. The rows between the first and
// the last come in pairs for x and -x, where only the odd columns change sign.
constexpr float kSource8[8][8] = {{36, 0, -49, 0, 14, 0, -1, 0},   {0, 36, 36, -13, -13, 1, 1, 0},
                                  {0, -36, 36, 13, -13, -1, 1, 0}, {0, 18, 9, -20, -10, 2, 1, 0},
                                  {0, -18, 9, 20, -10, -2, 1, 0},  {0, 12, 4, -15, -5, 3, 1, 0},
                                  {0, -12, 4, 15, -5, -3, 1, 0},   {0, -36, 0, 49, 0, -14, 0, 1}};

// The table is a reference to a constant array, and forced inlining lets its values reach the
// loops as constants. Without that, the tests on c would run for each coefficient.
template <int Alpha>
inline __attribute__((always_inline)) void SourceTransform(const float* src, float* dst,
                                                           std::size_t srcStep, std::size_t dstStep,
                                                           const float (&table)[Alpha][Alpha]) {
    __m128 s[Alpha];
    // All inputs are loaded before the first store, so writing over the source with the same step
    // does not disturb later rows.
    for (int i = 0; i < Alpha; ++i) s[i] = _mm_loadu_ps(src + i * srcStep);
        // Fully unrolled, the table's zeros and unit entries fold away at compile time.
#pragma GCC unroll 8
    for (int j = 0; j < Alpha; ++j) {
        __m128 sum = _mm_setzero_ps();
#pragma GCC unroll 8
        for (int i = 0; i < Alpha; ++i) {
            const float c = table[j][i];
            // Unit coefficients need only an add or subtract, and zeros add nothing. Row 1 of
            // kSource4 thus becomes s[1] + s[2], with no multiplication.
            if (c == 1.0f) {
                sum = _mm_add_ps(sum, s[i]);
            } else if (c == -1.0f) {
                sum = _mm_sub_ps(sum, s[i]);
            } else if (c != 0.0f) {
                sum = _mm_fmadd_ps(_mm_set1_ps(c), s[i], sum);
            }
        }
        _mm_storeu_ps(dst + j * dstStep, sum);
    }
}

void Source4(const float* src, float* dst, std::size_t srcStep, std::size_t dstStep) {
    SourceTransform<4>(src, dst, srcStep, dstStep, kSource4);
}
void Source6(const float* src, float* dst, std::size_t srcStep, std::size_t dstStep) {
    SourceTransform<6>(src, dst, srcStep, dstStep, kSource6);
}
void Source8(const float* src, float* dst, std::size_t srcStep, std::size_t dstStep) {
    SourceTransform<8>(src, dst, srcStep, dstStep, kSource8);
}

// o[0] = s0 + ... + s(alpha - 2); o[k] = (s1 + sg s2) + 2^k (s3 + sg s4) + 3^k (s5 + sg s6), sg
// the sign (-1)^k, and the last output adds s(alpha - 1).
template <int Alpha, int Unit>
void DestTransform(const float* src, float* dst, std::size_t srcStep, std::size_t dstStep) {
    // The inputs are the point 0, then pairs for the points p and -p, then infinity. Alpha 8 gives
    // (8 - 2) / 2 = 3 pairs, for p = 1, 2 and 3.
    constexpr int pairs = (Alpha - 2) / 2;
    __m128 s[Alpha];
#pragma GCC unroll 8
    for (int i = 0; i < Alpha; ++i) s[i] = _mm_loadu_ps(src + i * srcStep);
    __m128 sum[pairs], difference[pairs];
#pragma GCC unroll 3
    for (int m = 0; m < pairs; ++m) {
        // Even powers of p and -p are equal and odd powers differ in sign. One sum and one
        // difference per pair therefore serve every output row.
        sum[m] = _mm_add_ps(s[2 * m + 1], s[2 * m + 2]);
        difference[m] = _mm_sub_ps(s[2 * m + 1], s[2 * m + 2]);
    }
    __m128 o = s[0];
#pragma GCC unroll 8
    // Output 0 weighs all finite points by 1, since p^0 = 1. The infinity input stays out unless
    // output 0 is also the last one.
    for (int i = 1; i < Alpha - 1; ++i) o = _mm_add_ps(o, s[i]);
    if (Unit == 1) o = _mm_add_ps(o, s[Alpha - 1]);
    _mm_storeu_ps(dst, o);
#pragma GCC unroll 8
    for (int k = 1; k < Unit; ++k) {
        // For alpha 6, unit 4 and k = 3 the differences are used: (s1 - s2) + 8 (s3 - s4), and s5
        // is added because k is the last output.
        const __m128* pair = k % 2 == 0 ? sum : difference;
        o = pair[0];
#pragma GCC unroll 3
        for (int m = 1; m < pairs; ++m) {
            int power = 1;
            // Computes (m + 1)^k, so m = 2 and k = 3 gives 27. The largest case here, 3^6 = 729,
            // is exact as a float.
            for (int e = 0; e < k; ++e) power *= m + 1;
            o = _mm_fmadd_ps(_mm_set1_ps(float(power)), pair[m], o);
        }
        if (k == Unit - 1) o = _mm_add_ps(o, s[Alpha - 1]);
        _mm_storeu_ps(dst + k * dstStep, o);
    }
}

// Indexed directly by the output unit. The null entries keep the index equal to the unit, and the
// chooser's range check admits only 2 and above.
const Tarn::WinogradTransform kDest6[6] = {nullptr,
                                           nullptr,
                                           DestTransform<6, 2>,
                                           DestTransform<6, 3>,
                                           DestTransform<6, 4>,
                                           DestTransform<6, 5>};
const Tarn::WinogradTransform kDest8[8] = {nullptr,
                                           nullptr,
                                           DestTransform<8, 2>,
                                           DestTransform<8, 3>,
                                           DestTransform<8, 4>,
                                           DestTransform<8, 5>,
                                           DestTransform<8, 6>,
                                           DestTransform<8, 7>};

// dst[0, n) += x * src[0, n), eight floats a step.
void AddScaled(float* dst, const float* src, float x, std::size_t n) {
    // The sums go into dst, so the caller must have set it to zero or to an earlier partial sum.
    const __m256 scale = _mm256_set1_ps(x);
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        _mm256_storeu_ps(
            dst + i, _mm256_fmadd_ps(scale, _mm256_loadu_ps(src + i), _mm256_loadu_ps(dst + i)));
    }
    // The tail handles four floats at once, so n must be a multiple of 4. The products pass 4 *
    // quads; three quads give n = 12, one step of eight and one of four.
    for (; i < n; i += 4) {
        _mm_storeu_ps(dst + i, _mm_fmadd_ps(_mm256_castps256_ps128(scale), _mm_loadu_ps(src + i),
                                            _mm_loadu_ps(dst + i)));
    }
}

// A NaN coefficient counts as absent, just like zero. Skipping also means that infinities or NaNs
// in a block do not spread through a zero coefficient.
bool Skipped(float x) { return x == 0.0f || std::isnan(x); }

}  // namespace

Tarn::WinogradTransform TarnChooseWinogradSourceTransform(int32_t alpha, int32_t alpha2) {
    if (alpha != alpha2) return nullptr;
    switch (alpha) {
        case 4:
            return Source4;
        case 6:
            return Source6;
        case 8:
            return Source8;
        default:
            return nullptr;
    }
}

// The unit must be checked before it indexes a table, because the tables have no entries beyond
// alpha - 1.
Tarn::WinogradTransform TarnChooseWinogradDestTransform(int32_t alpha, int32_t unit) {
    if (alpha == 4) {
        if (unit == 2) return DestTransform<4, 2>;
        if (unit == 3) return DestTransform<4, 3>;
        return nullptr;
    }
    if (alpha == 6 && unit >= 2 && unit <= 5) return kDest6[unit];
    if (alpha == 8 && unit >= 2 && unit <= 7) return kDest8[unit];
    return nullptr;
}

void TarnWinogradLeftProduct(const float* blocks, const float* matrix, float* dst,
                             std::size_t count, std::size_t columns, std::size_t rows,
                             std::size_t quads) {
    const std::size_t block = 4 * quads;
    // Clearing comes first because AddScaled accumulates. For the same reason dst must not overlap
    // blocks: the input would be erased before it is read.
    std::memset(dst, 0, sizeof(float) * columns * count * block);
    for (std::size_t s = 0; s < columns; ++s) {
        for (std::size_t i = 0; i < count; ++i) {
            float* out = dst + (s * count + i) * block;
            for (std::size_t j = 0; j < rows; ++j) {
                // Column s of M weighs the rows of D, which is the transposed product. With
                // columns = 4, s = 1 and j = 2, the coefficient is matrix[9], and it scales row 2
                // of the grid.
                const float x = matrix[j * columns + s];
                if (Skipped(x)) continue;
                AddScaled(out, blocks + (j * count + i) * block, x, block);
            }
        }
    }
}

void TarnWinogradRightProduct(const float* blocks, const float* matrix, float* dst,
                              std::size_t width, std::size_t height, std::size_t count,
                              std::size_t quads) {
    const std::size_t block = 4 * quads;
    std::memset(dst, 0, sizeof(float) * height * width * block);
    for (std::size_t i = 0; i < height; ++i) {
        for (std::size_t w = 0; w < width; ++w) {
            float* out = dst + (i * width + w) * block;
            for (std::size_t j = 0; j < count; ++j) {
                // Consecutive rows of M lie height floats apart, whatever the width is. The matrix
                // must therefore hold at least (count - 1) * height + width floats.
                const float x = matrix[j * height + w];
                if (Skipped(x)) continue;
                AddScaled(out, blocks + (i * count + j) * block, x, block);
            }
        }
    }
}

void TarnMultiplyDestTransform(const float* const* lines, const float* weights, float* dst,
                               std::size_t width) {
    __m128 w[3][4];
    for (int r = 0; r < 3; ++r) {
        // The weights are three rows of four C4 vectors, 48 floats in all, loaded once and reused
        // across the line.
        for (int j = 0; j < 4; ++j) w[r][j] = _mm_loadu_ps(weights + (4 * r + j) * 4);
    }
    // Sums the three lines at transformed point j of unit t. A unit takes 16 floats per line: four
    // points of four channels.
    const auto product = [&](std::size_t t, int j) {
        __m128 m = _mm_mul_ps(_mm_loadu_ps(lines[0] + 16 * t + 4 * j), w[0][j]);
        m = _mm_fmadd_ps(_mm_loadu_ps(lines[1] + 16 * t + 4 * j), w[1][j], m);
        return _mm_fmadd_ps(_mm_loadu_ps(lines[2] + 16 * t + 4 * j), w[2][j], m);
    };
    const std::size_t units = width / 2;
    for (std::size_t t = 0; t < units; ++t) {
        const __m128 m0 = product(t, 0), m1 = product(t, 1), m2 = product(t, 2);
        const __m128 m3 = product(t, 3);
        _mm_storeu_ps(dst + 8 * t, _mm_add_ps(_mm_add_ps(m0, m1), m2));
        // Outputs are m0 + m1 + m2 and m1 - m2 + m3, the F(2, 3) pair. Each unit thus yields two
        // pixels, or eight floats.
        _mm_storeu_ps(dst + 8 * t + 4, _mm_add_ps(_mm_sub_ps(m1, m2), m3));
    }
    // An odd width still reads one more unit but stores only its first pixel, so nothing is
    // written past the line. Width 5 reads unit 2 from each line and writes the fifth pixel at dst
    // + 16.
    if (width % 2 == 1) {
        const __m128 m0 = product(units, 0), m1 = product(units, 1), m2 = product(units, 2);
        _mm_storeu_ps(dst + 8 * units, _mm_add_ps(_mm_add_ps(m0, m1), m2));
    }
}
