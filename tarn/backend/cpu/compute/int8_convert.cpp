/*
 * Converts quads of floats to int8 codes and back, with one scale per lane and a common zero
 * point. Each direction handles two quads at a time with AVX2 and leaves the rest to a scalar loop
 * that carries on from the same index u. Both loops must give the same result for the same input,
 * so a change to rounding, saturation or clamping has to be made in both. The scalar rounding also
 * serves the int8 kernels. Nothing here checks for AVX2, so the caller's processor must have it.
 */
#include "tarn/backend/cpu/compute/int8_convert.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The largest float below one half (0x3effffff): adding it with the product's sign and
// truncating rounds halves away from zero without lifting 0.49999997 to 1.
constexpr float kHalf = 0.49999997f;
// 2^31, the first float a 32-bit integer cannot hold.
constexpr float kTwo31 = 2147483648.0f;

// Keeps eight bits without saturating: 200 becomes -56. Bounds inside -128..127 are what make the
// stored code equal the clamped value.
int8_t LowByte(int64_t value) { return static_cast<int8_t>(static_cast<uint8_t>(value & 0xff)); }

// The upper bound is applied first, so the lower one wins if they cross. The vector blends follow
// the same order.
int64_t Clamp(int64_t value, int64_t lowerBound, int64_t upperBound) {
    if (value > upperBound) value = upperBound;
    if (value < lowerBound) value = lowerBound;
    return value;
}

}  // namespace

namespace Tarn {

int32_t truncateToInt32(float value) {
    // Casting a float outside the int32 range is undefined in C++, so the range is tested first.
    // -2^31 is representable and included, 2^31 is not, and a NaN fails both comparisons.
    if (value >= -kTwo31 && value < kTwo31) {
        return static_cast<int32_t>(value);
    }
    return std::numeric_limits<int32_t>::min();
}

int32_t roundHalfAwayToInt32(float value) {
    // Reading the sign bit treats -0.0 as negative, as the vector mask does. 2.5 becomes 3 and
    // -2.5 becomes -3, while 2.4 becomes 2.
    const float rounded = value + (std::signbit(value) ? -kHalf : kHalf);
    // Positive overflow must be caught here, since truncateToInt32 would turn it into the most
    // negative value.
    if (rounded >= kTwo31) {
        return std::numeric_limits<int32_t>::max();
    }
    return truncateToInt32(rounded);
}

}  // namespace Tarn

void TarnFloatToInt8(const float* source, int8_t* destination, std::size_t quadCount,
                     const float* scale, int64_t lowerBound, int64_t upperBound,
                     int32_t zeroPoint) {
    std::size_t u = 0;
    if (quadCount >= 2) {
        const __m256 scales = _mm256_setr_ps(scale[0], scale[1], scale[2], scale[3], scale[0],
                                             scale[1], scale[2], scale[3]);
        const __m256 signMask = _mm256_set1_ps(-0.0f);
        const __m256 half = _mm256_set1_ps(kHalf);
        const __m256 limit = _mm256_set1_ps(kTwo31);
        const __m256i largest = _mm256_set1_epi32(std::numeric_limits<int32_t>::max());
        // Zero point and bounds are held in 64 bits, so adding them to a saturated 2147483647
        // cannot overflow.
        const __m256i zero = _mm256_set1_epi64x(zeroPoint);
        const __m256i upper = _mm256_set1_epi64x(upperBound);
        const __m256i lower = _mm256_set1_epi64x(lowerBound);
        alignas(32) int64_t values[8];
        for (; u + 2 <= quadCount; u += 2) {
            const __m256 p = _mm256_mul_ps(_mm256_loadu_ps(source + 4 * u), scales);
            // Copies the product's sign onto the half. A source of 0.25 with scale 10 gives 2.5,
            // rounds to 3, and with zero point 5 becomes 8.
            const __m256 r = _mm256_add_ps(p, _mm256_or_ps(_mm256_and_ps(p, signMask), half));
            // The conversion gives the most negative value for NaN and both overflows; large
            // positive values are lifted to the largest instead.
            __m256i q = _mm256_cvttps_epi32(r);
            q = _mm256_blendv_epi8(q, largest,
                                   _mm256_castps_si256(_mm256_cmp_ps(r, limit, _CMP_GE_OQ)));
            for (int half128 = 0; half128 < 2; ++half128) {
                const __m128i part =
                    half128 == 0 ? _mm256_castsi256_si128(q) : _mm256_extracti128_si256(q, 1);
                __m256i v = _mm256_add_epi64(_mm256_cvtepi32_epi64(part), zero);
                v = _mm256_blendv_epi8(v, upper, _mm256_cmpgt_epi64(v, upper));
                v = _mm256_blendv_epi8(v, lower, _mm256_cmpgt_epi64(lower, v));
                _mm256_store_si256(reinterpret_cast<__m256i*>(values + 4 * half128), v);
            }
            for (int k = 0; k < 8; ++k) {
                destination[4 * u + k] = LowByte(values[k]);
            }
        }
    }
    // Takes the odd last quad, or the only one.
    for (; u < quadCount; ++u) {
        for (int k = 0; k < 4; ++k) {
            const int32_t rounded = Tarn::roundHalfAwayToInt32(source[4 * u + k] * scale[k]);
            const int64_t value = int64_t{rounded} + zeroPoint;
            destination[4 * u + k] = LowByte(Clamp(value, lowerBound, upperBound));
        }
    }
}

void TarnInt8ToFloat(float* destination, const int8_t* source, const float* scale,
                     std::size_t quadCount, int64_t zeroPoint) {
    std::size_t u = 0;
    // The 32-bit difference is exact while the zero point keeps 128 away from the int32 ends.
    if (zeroPoint > std::numeric_limits<int32_t>::min() + 128 &&
        zeroPoint < std::numeric_limits<int32_t>::max() - 128) {
        const __m256 scales = _mm256_setr_ps(scale[0], scale[1], scale[2], scale[3], scale[0],
                                             scale[1], scale[2], scale[3]);
        const __m256i zero = _mm256_set1_epi32(static_cast<int32_t>(zeroPoint));
        for (; u + 2 <= quadCount; u += 2) {
            int64_t bytes;
            // Copies exactly the eight bytes of two quads, with no alignment needed and no read
            // past them.
            std::memcpy(&bytes, source + 4 * u, sizeof(bytes));
            const __m256i x = _mm256_cvtepi8_epi32(_mm_cvtsi64_si128(bytes));
            const __m256 difference = _mm256_cvtepi32_ps(_mm256_sub_epi32(x, zero));
            _mm256_storeu_ps(destination + 4 * u, _mm256_mul_ps(difference, scales));
        }
    }
    for (; u < quadCount; ++u) {
        for (int k = 0; k < 4; ++k) {
            // Reached by the odd last quad, and by all quads when the zero point is too near the
            // int32 ends for the vector loop.
            const int64_t difference = int64_t{source[4 * u + k]} - zeroPoint;
            destination[4 * u + k] = static_cast<float>(difference) * scale[k];
        }
    }
}
