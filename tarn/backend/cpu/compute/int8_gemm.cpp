/*
 * Multiplies packed int8 matrices and runs int8 depthwise sums, ending in requantised int8 or in
 * plain float. For int8 output, TarnGemmInt8Unit chooses the dot-product or the AVX2 form; both
 * pass through runVectorUnit, which prepares the columns once and then runs a kernel for one or
 * two of them, or falls back to the scalar form. The three forms must agree bit for bit: int32
 * sums modulo 2^32, bounded in float, then rounded. For float output the depth decides between
 * exact integer sums and a float sum in fixed order.
 */
#include "tarn/backend/cpu/compute/int8_gemm.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tarn/backend/cpu/compute/int8_convert.h"

namespace {

// The requantisation of one lane: bounded in float, then rounded by R.
inline int8_t requantise(int32_t acc, int32_t bias, float scale, float lower, float upper) {
    // TarnRequantizeScalar takes the upper bound before the lower, the reverse of this function;
    // as both are floats, a swap would compile unnoticed. The cast keeps the low byte, as the
    // shuffle in storeQuad does.
    return static_cast<int8_t>(TarnRequantizeScalar(acc, bias, scale, upper, lower));
}

// The four lane sums of accumulators a0..a3 (eight int32 lanes each), lane k from ak.
inline __m128i laneSums(__m256i a0, __m256i a1, __m256i a2, __m256i a3) {
    // After two rounds of pairwise adds, each 128-bit half holds one partial sum per accumulator,
    // in the order a0 a1 a2 a3. Adding the halves completes them: an a0 of eight ones gives 8 in
    // lane 0.
    const __m256i h = _mm256_hadd_epi32(_mm256_hadd_epi32(a0, a1), _mm256_hadd_epi32(a2, a3));
    return _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

// Both bounds so small that every bounded, rounded value fits the vector truncation exactly.
inline bool vectorBounds(const Tarn::Int8PostParameters* post) {
    // Float holds integers exactly up to 2^24, so the bounds convert without loss and the bounded
    // value stays far from 2^31. That is why storeQuad needs no lift for positive overflow, unlike
    // TarnFloatToInt8. Bounds such as -128 and 127 pass easily.
    constexpr int32_t kLimit = 1 << 24;
    return post->lowerBound >= -kLimit && post->upperBound <= kLimit;
}

// Requantises the sums of one quad (column 0 in the low half, column 1 in the high half) and
// stores the low bytes of the first `columns` columns. Same operations as `requantise`: max and
// min take their operands in the order that keeps a NaN, the sign bit picks the half, and the
// truncation gives the most negative value for a NaN, as the scalar conversion does.
template <std::size_t Columns>
inline void storeQuad(int8_t* out, __m256i sums, const int32_t* bias, const float* scale,
                      __m256 lower, __m256 upper) {
    // Both halves get the same four biases and scales, because the two columns feed the same four
    // output channels.
    const __m256i b =
        _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bias)));
    const __m256 s = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(scale));
    __m256 v = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(sums, b)), s);
    // These instructions return their second operand when either one is NaN, so v has to stay
    // second in both calls.
    v = _mm256_min_ps(upper, _mm256_max_ps(lower, v));
    const __m256 half =
        _mm256_blendv_ps(_mm256_set1_ps(0.49999997f), _mm256_set1_ps(-0.49999997f), v);
    // A biased sum of 10 with scale 0.25 gives 2.5 and is stored as 3; -10 gives -3.
    const __m256i q = _mm256_cvttps_epi32(_mm256_add_ps(v, half));
    // Picks byte 0 of each int32 and packs the four at the start of each half. Nothing saturates
    // here: the earlier bounds alone keep the codes within int8.
    const __m256i lowBytes = _mm256_shuffle_epi8(
        q, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 4, 8,
                            12, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    const int32_t first = _mm_cvtsi128_si32(_mm256_castsi256_si128(lowBytes));
    std::memcpy(out, &first, 4);
    if (Columns == 2) {
        const int32_t second = _mm_cvtsi128_si32(_mm256_extracti128_si256(lowBytes, 1));
        std::memcpy(out + 4, &second, 4);
    }
}

// The column row widened to 16 bits once per call, so that every quad reads it with plain loads.
const int16_t* widenColumns(const int8_t* source, std::size_t depthSteps) {
    // One buffer per thread, which grows and is never shrunk. The returned pointer holds until the
    // next call on the same thread, so two prepared rows cannot be in use at once.
    thread_local std::vector<int16_t> widened;
    if (widened.size() < depthSteps * 32) widened.resize(depthSteps * 32);
    // Each depth step is 32 bytes, 16 for each of two columns. Both are read even when the caller
    // wants one column, so source must hold 32 * depthSteps bytes in either case.
    for (std::size_t i = 0; i < depthSteps * 2; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(widened.data() + i * 16),
                            _mm256_cvtepi8_epi16(_mm_loadu_si128(
                                reinterpret_cast<const __m128i*>(source + i * 16))));
    }
    return widened.data();
}

// Weights come as 64 bytes per depth step, 16 for each of the four output lanes, and output quad d
// starts after d * depthSteps * 64 bytes. Accumulators a0..a3 gather column 0 and b0..b3 column 1,
// one register per lane, and laneSums folds them at the end. With depthSteps 0 the sums are zero
// and only the bias is requantised.
template <std::size_t Columns>
void gemmInt8UnitVector(int8_t* destination, const int16_t* columns, const int8_t* weights,
                        std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                        const Tarn::Int8PostParameters* post) {
    const __m256 lower = _mm256_set1_ps(static_cast<float>(post->lowerBound));
    const __m256 upper = _mm256_set1_ps(static_cast<float>(post->upperBound));
    for (std::size_t d = 0; d < outputQuads; ++d) {
        const int8_t* w = weights + d * depthSteps * 64;
        __m256i a0 = _mm256_setzero_si256(), a1 = a0, a2 = a0, a3 = a0;
        __m256i b0 = a0, b1 = a0, b2 = a0, b3 = a0;
        for (std::size_t s = 0; s < depthSteps; ++s) {
            const int8_t* row = w + s * 64;
            const __m256i r0 =
                _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)));
            const __m256i r1 =
                _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 16)));
            const __m256i r2 =
                _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 32)));
            const __m256i r3 =
                _mm256_cvtepi8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 48)));
            const __m256i c0 =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + s * 32));
            // madd adds neighbouring products: at most 2 * 128 * 128 = 32768 in magnitude, which
            // would overflow int16 but fits its int32 lanes.
            a0 = _mm256_add_epi32(a0, _mm256_madd_epi16(r0, c0));
            a1 = _mm256_add_epi32(a1, _mm256_madd_epi16(r1, c0));
            a2 = _mm256_add_epi32(a2, _mm256_madd_epi16(r2, c0));
            a3 = _mm256_add_epi32(a3, _mm256_madd_epi16(r3, c0));
            if (Columns == 2) {
                const __m256i c1 =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + s * 32 + 16));
                b0 = _mm256_add_epi32(b0, _mm256_madd_epi16(r0, c1));
                b1 = _mm256_add_epi32(b1, _mm256_madd_epi16(r1, c1));
                b2 = _mm256_add_epi32(b2, _mm256_madd_epi16(r2, c1));
                b3 = _mm256_add_epi32(b3, _mm256_madd_epi16(r3, c1));
            }
        }
        // With one column the high half is filled with zeros, which storeQuad<1> never writes out.
        const __m256i sums =
            _mm256_set_m128i(Columns == 2 ? laneSums(b0, b1, b2, b3) : _mm_setzero_si128(),
                             laneSums(a0, a1, a2, a3));
        storeQuad<Columns>(destination + d * outputStride, sums, post->bias + 4 * d,
                           post->scale + 4 * d, lower, upper);
    }
}

// The column row with 128 added to every byte (read as unsigned), each 16-byte column twice in a
// row, so that one 32-byte load meets the two 16-byte weight rows of a lane pair.
const uint8_t* biasColumns(const int8_t* source, std::size_t depthSteps) {
    // Reused and invalidated like the buffer of widenColumns, at 64 bytes per depth step because
    // each column is stored twice.
    thread_local std::vector<uint8_t> biased;
    if (biased.size() < depthSteps * 64) biased.resize(depthSteps * 64);
    // Flipping the top bit adds 128 modulo 256: -128 becomes 0, 0 becomes 128 and 127 becomes 255.
    const __m128i flip = _mm_set1_epi8(-128);
    for (std::size_t i = 0; i < depthSteps * 2; ++i) {
        const __m128i c =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i * 16)), flip);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(biased.data() + i * 32), c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(biased.data() + i * 32 + 16), c);
    }
    return biased.data();
}

// The unsigned-by-signed dot product sums four products into int32 without saturation. With the
// column biased by 128, w * c = w * (c + 128) - 128 * w, so the exact sums are the dot products
// less 128 times the weight sums (all modulo 2^32, like the plain int32 sums).
template <std::size_t Columns>
__attribute__((target("avx2,fma,avxvnni"))) void gemmInt8UnitVnni(
    int8_t* destination, const uint8_t* columns, const int8_t* weights, std::size_t depthSteps,
    std::size_t outputStride, std::size_t outputQuads, const Tarn::Int8PostParameters* post) {
    const __m256 lower = _mm256_set1_ps(static_cast<float>(post->lowerBound));
    const __m256 upper = _mm256_set1_ps(static_cast<float>(post->upperBound));
    // A dot product with unsigned ones adds up the weights themselves, which the correction after
    // the loop needs.
    const __m256i ones = _mm256_set1_epi8(1);
    for (std::size_t d = 0; d < outputQuads; ++d) {
        const int8_t* w = weights + d * depthSteps * 64;
        // Lanes 0-3 of a register belong to the lower lane of its pair, 4-7 to the upper.
        __m256i a01 = _mm256_setzero_si256(), a23 = a01, b01 = a01, b23 = a01;
        __m256i w01 = a01, w23 = a01;
        for (std::size_t s = 0; s < depthSteps; ++s) {
            const __m256i r01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + s * 64));
            const __m256i r23 =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + s * 64 + 32));
            // Each step has 32 bytes of column 0, the same 16 twice, and then 32 bytes of column
            // 1. One load therefore meets two weight rows, lanes 0 and 1 in r01 or lanes 2 and 3
            // in r23.
            const __m256i c0 =
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + s * 64));
            a01 = _mm256_dpbusd_avx_epi32(a01, c0, r01);
            a23 = _mm256_dpbusd_avx_epi32(a23, c0, r23);
            if (Columns == 2) {
                const __m256i c1 =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns + s * 64 + 32));
                b01 = _mm256_dpbusd_avx_epi32(b01, c1, r01);
                b23 = _mm256_dpbusd_avx_epi32(b23, c1, r23);
            }
            w01 = _mm256_dpbusd_avx_epi32(w01, ones, r01);
            w23 = _mm256_dpbusd_avx_epi32(w23, ones, r23);
        }
        // The shift by 7 multiplies the weight sums by 128. For w = 3 and c = -5 the loop adds 3 *
        // 123 = 369, and taking off 384 leaves -15.
        w01 = _mm256_slli_epi32(w01, 7);
        w23 = _mm256_slli_epi32(w23, 7);
        a01 = _mm256_sub_epi32(a01, w01);
        a23 = _mm256_sub_epi32(a23, w23);
        // With one column b01 and b23 hold only the negated correction here; it ends in the high
        // half, which storeQuad<1> ignores.
        b01 = _mm256_sub_epi32(b01, w01);
        b23 = _mm256_sub_epi32(b23, w23);
        // Halves of u: lanes 0, 2 of column 0 then of column 1 (low), lanes 1, 3 likewise (high).
        const __m256i u =
            _mm256_hadd_epi32(_mm256_hadd_epi32(a01, a23), _mm256_hadd_epi32(b01, b23));
        const __m128i low = _mm256_castsi256_si128(u), high = _mm256_extracti128_si256(u, 1);
        // Interleaving low and high restores the lane order 0 1 2 3, with column 0 in the low half
        // and column 1 in the high half, as storeQuad expects.
        const __m256i sums =
            _mm256_set_m128i(_mm_unpackhi_epi32(low, high), _mm_unpacklo_epi32(low, high));
        storeQuad<Columns>(destination + d * outputStride, sums, post->bias + 4 * d,
                           post->scale + 4 * d, lower, upper);
    }
}

// The plain form where the vector rounding cannot follow it, else the columns prepared once and
// the kernel for one or two of them.
template <typename Column>
void runVectorUnit(const Column* (*prepare)(const int8_t*, std::size_t),
                   void (*one)(int8_t*, const Column*, const int8_t*, std::size_t, std::size_t,
                               std::size_t, const Tarn::Int8PostParameters*),
                   void (*two)(int8_t*, const Column*, const int8_t*, std::size_t, std::size_t,
                               std::size_t, const Tarn::Int8PostParameters*),
                   int8_t* destination, const int8_t* source, const int8_t* weights,
                   std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                   const Tarn::Int8PostParameters* post, std::size_t columnCount) {
    // The vector kernels exist for one and two columns only. A count of 0 also goes to the plain
    // form, whose column loop then writes nothing.
    if (!vectorBounds(post) || columnCount == 0 || columnCount > 2) {
        Tarn::Scalar::gemmInt8Unit(destination, source, weights, depthSteps, outputStride,
                                   outputQuads, post, columnCount);
        return;
    }
    // The prepared row lives in a thread-local buffer, so it is used up by the kernel call that
    // follows directly.
    const Column* columns = prepare(source, depthSteps);
    (columnCount == 2 ? two : one)(destination, columns, weights, depthSteps, outputStride,
                                   outputQuads, post);
}

}  // namespace

namespace Tarn {
namespace Avx2 {

// Products of two int8 values fit int16 and a madd of two adds fits int32, so widening to 16 bits
// and madd gives the exact int32 sums of the plain loops (in another order, which integers do not
// notice). Bounds beyond 2^24 leave the rounding to the plain form, whose saturation the vector
// truncation does not share.
void gemmInt8Unit(int8_t* destination, const int8_t* source, const int8_t* weights,
                  std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                  const Int8PostParameters* post, std::size_t columnCount) {
    runVectorUnit<int16_t>(widenColumns, gemmInt8UnitVector<1>, gemmInt8UnitVector<2>, destination,
                           source, weights, depthSteps, outputStride, outputQuads, post,
                           columnCount);
}

}  // namespace Avx2

namespace AvxVnni {

// Asked of the processor directly (leaf 7, sub-leaf 1, EAX bit 4): not every compiler that builds
// this knows the feature's name for __builtin_cpu_supports.
bool available() {
    // The processor is asked once, on the first call, and C++ makes that initialisation
    // thread-safe. Later calls only read the stored flag, which lets the kernels ask each time.
    static const bool supported = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        // The call returns 0 when the processor has no leaf 7; the short-circuit then keeps eax
        // from being consulted.
        return __get_cpuid_count(7, 1, &eax, &ebx, &ecx, &edx) != 0 && (eax & (1u << 4)) != 0;
    }();
    return supported;
}

void gemmInt8Unit(int8_t* destination, const int8_t* source, const int8_t* weights,
                  std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                  const Int8PostParameters* post, std::size_t columnCount) {
    runVectorUnit<uint8_t>(biasColumns, gemmInt8UnitVnni<1>, gemmInt8UnitVnni<2>, destination,
                           source, weights, depthSteps, outputStride, outputQuads, post,
                           columnCount);
}

}  // namespace AvxVnni
}  // namespace Tarn

// The dot-product instructions where the processor has them, else the AVX2 form.
void TarnGemmInt8Unit(int8_t* destination, const int8_t* source, const int8_t* weights,
                      std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                      const Tarn::Int8PostParameters* post, std::size_t columnCount) {
    // This test has to come before the dot-product form is entered: its kernels are compiled for
    // AVX-VNNI by attribute, and a processor without it would stop on an illegal instruction.
    const auto unit =
        Tarn::AvxVnni::available() ? Tarn::AvxVnni::gemmInt8Unit : Tarn::Avx2::gemmInt8Unit;
    unit(destination, source, weights, depthSteps, outputStride, outputQuads, post, columnCount);
}

namespace Tarn {
namespace Scalar {

// The reference for the packed layout: source has 32 bytes per depth step with column x at offset
// 16 * x, and weights have 16 bytes per lane, four lanes per step. Output quads lie outputStride
// bytes apart. For d = 1, x = 1, k = 2 and outputStride 8, the result goes to destination[14] and
// uses bias[6] and scale[6].
void gemmInt8Unit(int8_t* destination, const int8_t* source, const int8_t* weights,
                  std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                  const Int8PostParameters* post, std::size_t columnCount) {
    const float lower = static_cast<float>(post->lowerBound);
    const float upper = static_cast<float>(post->upperBound);
    for (std::size_t d = 0; d < outputQuads; ++d) {
        const int8_t* w = weights + d * depthSteps * 64;
        for (std::size_t x = 0; x < columnCount; ++x) {
            int32_t acc[4] = {0, 0, 0, 0};
            for (std::size_t s = 0; s < depthSteps; ++s) {
                const int8_t* column = source + s * 32 + x * 16;
                for (int k = 0; k < 4; ++k) {
                    const int8_t* row = w + s * 64 + k * 16;
                    // Sixteen products per lane and step. The sums are independent of order, which
                    // is what lets the vector forms group them differently.
                    for (int i = 0; i < 16; ++i) acc[k] += int32_t{row[i]} * column[i];
                }
            }
            for (int k = 0; k < 4; ++k) {
                const std::size_t channel = 4 * d + k;
                destination[d * outputStride + 4 * x + k] =
                    requantise(acc[k], post->bias[channel], post->scale[channel], lower, upper);
            }
        }
    }
}

}  // namespace Scalar
}  // namespace Tarn

// The same kernel under a second entry point, so both give identical results.
void TarnGemmInt8UnitFast(int8_t* destination, const int8_t* source, const int8_t* weights,
                          std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                          const Tarn::Int8PostParameters* post, std::size_t columnCount) {
    TarnGemmInt8Unit(destination, source, weights, depthSteps, outputStride, outputQuads, post,
                     columnCount);
}

// Filters one line of width pixels, four channels at a time, with no mixing between channels:
// channel k reads only lane k of source, weights, bias and scale. The steps are in bytes:
// inputStep from one output pixel to the next, tapXStep and tapYStep between the taps of the
// kernel. With no taps the result comes from the bias alone.
void TarnDepthwiseInt8Line(int8_t* destination, const int8_t* source, const int8_t* weights,
                           const Tarn::Int8PostParameters* post, std::size_t width,
                           std::size_t inputStep, std::size_t tapsWide, std::size_t tapsHigh,
                           std::size_t tapXStep, std::size_t tapYStep) {
    const float lower = static_cast<float>(post->lowerBound);
    const float upper = static_cast<float>(post->upperBound);
    for (std::size_t j = 0; j < width; ++j) {
        for (int k = 0; k < 4; ++k) {
            int32_t acc = 0;
            for (std::size_t fy = 0; fy < tapsHigh; ++fy) {
                for (std::size_t fx = 0; fx < tapsWide; ++fx) {
                    // The weights lie densely, unlike the source: with tapsWide 3, tap fy = 1, fx
                    // = 2 and channel 1 is weight (3 + 2) * 4 + 1 = 21.
                    acc += int32_t{source[j * inputStep + fy * tapYStep + fx * tapXStep + k]} *
                           weights[(fy * tapsWide + fx) * 4 + k];
                }
            }
            float v = static_cast<float>(acc + post->bias[k]) * post->scale[k];
            // Bounding comes before rounding, and v as the first argument of std::max and std::min
            // survives as NaN, the order TarnRequantizeScalar uses too.
            v = std::min(std::max(v, lower), upper);
            destination[4 * j + k] = static_cast<int8_t>(Tarn::roundHalfAwayToInt32(v));
        }
    }
}

namespace {

// Up to 128 depth steps every partial sum of products (at most 2^14 each) stays an integer of
// magnitude <= 2^24, which float holds exactly: int32 sums converted once give the same bits as
// the float sum in any order.
constexpr std::size_t kExactFloatSumSteps = 128;

// Two columns on the dot-product instructions: each eight-byte unit is biased by 128 and repeated
// for the four output channels, and 128 times the weight sums are taken off again (exact integers).
__attribute__((target("avx2,fma,avxvnni"))) void gemmInt8ToFloatPairsVnni(
    float* destination, const int8_t* source, const int8_t* weights, std::size_t depthSteps,
    std::size_t columns, std::size_t outputStride, std::size_t outputQuads) {
    const __m256i flip = _mm256_set1_epi8(static_cast<char>(0x80));
    const __m256i ones = _mm256_set1_epi8(1);
    for (std::size_t d = 0; d < outputQuads; ++d) {
        const int8_t* w = weights + d * depthSteps * 32;
        // Handles whole pairs only; an odd last column is left to the caller.
        for (std::size_t x0 = 0; x0 + 2 <= columns; x0 += 2) {
            __m256i a = _mm256_setzero_si256(), b = a, sums = a;
            for (std::size_t s = 0; s < depthSteps; ++s) {
                // The source is interleaved by column: each depth step holds one eight-byte unit
                // for every column, so the distance between steps depends on the total count, not
                // on the pair.
                const int8_t* units = source + s * columns * 8 + x0 * 8;
                int64_t u0, u1;
                std::memcpy(&u0, units, 8);
                std::memcpy(&u1, units + 8, 8);
                const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + s * 32));
                // The eight bytes of one column are repeated four times to meet the four channel
                // rows of the weights. Each channel then occupies two neighbouring int32 lanes,
                // which the pairwise add joins later.
                a = _mm256_dpbusd_avx_epi32(a, _mm256_xor_si256(_mm256_set1_epi64x(u0), flip), r);
                b = _mm256_dpbusd_avx_epi32(b, _mm256_xor_si256(_mm256_set1_epi64x(u1), flip), r);
                sums = _mm256_dpbusd_avx_epi32(sums, ones, r);
            }
            // Both columns were multiplied by the same weights, so one correction of 128 times the
            // weight sums serves a and b.
            const __m256i correction = _mm256_slli_epi32(sums, 7);
            // [a0 a1 b0 b1 | a2 a3 b2 b3] after one pairwise add.
            const __m256i h =
                _mm256_hadd_epi32(_mm256_sub_epi32(a, correction), _mm256_sub_epi32(b, correction));
            const __m128i low = _mm256_castsi256_si128(h), high = _mm256_extracti128_si256(h, 1);
            float* out = destination + d * outputStride + 4 * x0;
            // Joins the low 64 bits of both halves into a0 a1 a2 a3 and the high 64 bits into the
            // four sums of column b, converting to float only once the integers are complete.
            _mm_storeu_ps(out, _mm_cvtepi32_ps(_mm_unpacklo_epi64(low, high)));
            _mm_storeu_ps(out + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi64(low, high)));
        }
    }
}

void gemmInt8ToFloatExact(float* destination, const int8_t* source, const int8_t* weights,
                          std::size_t depthSteps, std::size_t columns, std::size_t outputStride,
                          std::size_t outputQuads) {
    std::size_t paired = 0;
    // With the dot-product instructions, 5 columns set paired to 4; the loops below then start at
    // column 4 and compute only the last one. Without them paired stays 0 and the AVX2 loops do
    // the whole row. The sums are exact integers either way, so the choice does not show in the
    // output.
    if (columns >= 2 && Tarn::AvxVnni::available()) {
        gemmInt8ToFloatPairsVnni(destination, source, weights, depthSteps, columns, outputStride,
                                 outputQuads);
        // The odd last column below.
        paired = columns - columns % 2;
    }
    // Row sums r0 r1 r2 r3 from [r0 r0 r2 r2 | r1 r1 r3 r3] partial pairs.
    auto rowSums = [](__m256i rows01, __m256i rows23) {
        const __m256i pairs = _mm256_hadd_epi32(rows01, rows23);
        // Adding the pairs to themselves leaves r0 r2 in the low half and r1 r3 in the high half;
        // the unpack interleaves them to r0 r1 r2 r3.
        const __m256i sums = _mm256_hadd_epi32(pairs, pairs);
        return _mm_cvtepi32_ps(
            _mm_unpacklo_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1)));
    };
    for (std::size_t d = 0; d < outputQuads; ++d) {
        const int8_t* w = weights + d * depthSteps * 32;
        std::size_t x0 = paired;
        // Two columns at a time share the widened weights.
        for (; x0 + 2 <= columns; x0 += 2) {
            __m256i a01 = _mm256_setzero_si256(), a23 = _mm256_setzero_si256();
            __m256i b01 = _mm256_setzero_si256(), b23 = _mm256_setzero_si256();
            for (std::size_t s = 0; s < depthSteps; ++s) {
                // One 16-byte load covers the units of two neighbouring columns, which lie side by
                // side within a depth step.
                const __m128i units = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(source + s * columns * 8 + x0 * 8));
                // Doubling the unit before widening puts the same eight values beside both weight
                // rows of w01 and of w23.
                const __m256i srcA = _mm256_cvtepi8_epi16(_mm_unpacklo_epi64(units, units));
                const __m256i srcB = _mm256_cvtepi8_epi16(_mm_unpackhi_epi64(units, units));
                const __m256i w01 = _mm256_cvtepi8_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + s * 32)));
                const __m256i w23 = _mm256_cvtepi8_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + s * 32 + 16)));
                a01 = _mm256_add_epi32(a01, _mm256_madd_epi16(w01, srcA));
                a23 = _mm256_add_epi32(a23, _mm256_madd_epi16(w23, srcA));
                b01 = _mm256_add_epi32(b01, _mm256_madd_epi16(w01, srcB));
                b23 = _mm256_add_epi32(b23, _mm256_madd_epi16(w23, srcB));
            }
            _mm_storeu_ps(destination + d * outputStride + 4 * x0, rowSums(a01, a23));
            _mm_storeu_ps(destination + d * outputStride + 4 * x0 + 4, rowSums(b01, b23));
        }
        // Takes at most one column. Its unit is copied as exactly eight bytes, since a 16-byte
        // load on the last column of the last step would run past the source.
        for (std::size_t x = x0; x < columns; ++x) {
            __m256i rows01 = _mm256_setzero_si256(), rows23 = _mm256_setzero_si256();
            for (std::size_t s = 0; s < depthSteps; ++s) {
                int64_t unit;
                std::memcpy(&unit, source + s * columns * 8 + x * 8, 8);
                const __m256i src = _mm256_cvtepi8_epi16(_mm_set1_epi64x(unit));
                const __m128i w01 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + s * 32));
                const __m128i w23 =
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + s * 32 + 16));
                rows01 =
                    _mm256_add_epi32(rows01, _mm256_madd_epi16(_mm256_cvtepi8_epi16(w01), src));
                rows23 =
                    _mm256_add_epi32(rows23, _mm256_madd_epi16(_mm256_cvtepi8_epi16(w23), src));
            }
            // [r0 r0 r2 r2 | r1 r1 r3 r3] partial pairs, then the row sums r0 r1 r2 r3.
            const __m256i pairs = _mm256_hadd_epi32(rows01, rows23);
            const __m256i sums = _mm256_hadd_epi32(pairs, pairs);
            const __m128i ordered =
                _mm_unpacklo_epi32(_mm256_castsi256_si128(sums), _mm256_extracti128_si256(sums, 1));
            _mm_storeu_ps(destination + d * outputStride + 4 * x, _mm_cvtepi32_ps(ordered));
        }
    }
}

void gemmInt8ToFloat(float* destination, const int8_t* source, const int8_t* weights,
                     std::size_t depthSteps, std::size_t columns, std::size_t outputStride,
                     std::size_t outputQuads) {
    // A step adds eight products per channel, so 128 steps make 1024 products of at most 2^14,
    // together 2^24. One step more could pass the range where float holds each integer, and the
    // integer and float sums might then differ.
    if (depthSteps <= kExactFloatSumSteps) {
        gemmInt8ToFloatExact(destination, source, weights, depthSteps, columns, outputStride,
                             outputQuads);
        return;
    }
    // Beyond the limit a partial sum can round, so the order of the additions becomes part of the
    // result. The loop adds by depth step and then by byte, and regrouping it could change the
    // last bits.
    for (std::size_t d = 0; d < outputQuads; ++d) {
        for (std::size_t x = 0; x < columns; ++x) {
            for (int k = 0; k < 4; ++k) {
                float sum = 0.0f;
                for (std::size_t s = 0; s < depthSteps; ++s) {
                    for (int i = 0; i < 8; ++i) {
                        const int32_t product =
                            int32_t{weights[d * depthSteps * 32 + s * 32 + k * 8 + i]} *
                            source[s * columns * 8 + x * 8 + i];
                        sum += static_cast<float>(product);
                    }
                }
                destination[d * outputStride + 4 * x + k] = sum;
            }
        }
    }
}

}  // namespace

// Fixed at two columns, so the source must be packed with 16 bytes per depth step.
void TarnGemmInt8ToFloatUnit(float* destination, const int8_t* source, const int8_t* weights,
                             std::size_t depthSteps, std::size_t outputStride,
                             std::size_t outputQuads) {
    gemmInt8ToFloat(destination, source, weights, depthSteps, 2, outputStride, outputQuads);
}

// columnCount also sets the source step, 8 * columnCount bytes per depth step. The data must be
// packed for that very count and cannot be a part of a wider row.
void TarnGemmInt8ToFloatRemain(float* destination, const int8_t* source, const int8_t* weights,
                               std::size_t depthSteps, std::size_t columnCount,
                               std::size_t outputStride, std::size_t outputQuads) {
    gemmInt8ToFloat(destination, source, weights, depthSteps, columnCount, outputStride,
                    outputQuads);
}

// Interleaves two planes of four channels into one of eight. Five quads give (5 + 1) / 2 = 3
// output planes, the last padded with zeros, so destination needs room for the rounded-up count.
// The copies need buffers that do not overlap.
void TarnPackC4ToC8Int8(int8_t* destination, const int8_t* source, std::size_t area,
                        std::size_t quadCount) {
    for (std::size_t p = 0; p < (quadCount + 1) / 2; ++p) {
        const bool pair = 2 * p + 1 < quadCount;
        for (std::size_t i = 0; i < area; ++i) {
            int8_t* out = destination + p * area * 8 + i * 8;
            std::memcpy(out, source + 2 * p * area * 4 + i * 4, 4);
            if (pair) {
                std::memcpy(out + 4, source + (2 * p + 1) * area * 4 + i * 4, 4);
            } else {
                // Zeroes the missing upper channels, so that code reading whole groups of eight
                // finds defined values.
                std::memset(out + 4, 0, 4);
            }
        }
    }
}

void TarnClampInt8(int8_t* data, std::size_t count, int lowerBound, int upperBound) {
    // The bounds are narrowed to int8 first, so they must lie in -128..127; 200 would turn into
    // -56. The upper bound is applied last and wins if they cross.
    const int8_t lower = static_cast<int8_t>(lowerBound), upper = static_cast<int8_t>(upperBound);
    for (std::size_t i = 0; i < count; ++i) data[i] = std::min(std::max(data[i], lower), upper);
}

// Uses the layout and requantisation of the plain int8 unit but keeps the sums in 16 bits. The two
// agree as long as the full sum fits int16; intermediate overflow does no harm, because wrapping
// is undone when the total comes back into range.
void TarnGemmInt8UnitAcc16(int8_t* destination, const int8_t* source, const int8_t* weights,
                           std::size_t depthSteps, std::size_t outputStride,
                           std::size_t outputQuads, const Tarn::Int8PostParameters* post,
                           std::size_t columnCount) {
    const float lower = static_cast<float>(post->lowerBound);
    const float upper = static_cast<float>(post->upperBound);
    for (std::size_t d = 0; d < outputQuads; ++d) {
        const int8_t* w = weights + d * depthSteps * 64;
        for (std::size_t x = 0; x < columnCount; ++x) {
            // Unsigned arithmetic wraps where int16 would overflow.
            uint16_t acc[4] = {0, 0, 0, 0};
            for (std::size_t s = 0; s < depthSteps; ++s) {
                const int8_t* column = source + s * 32 + x * 16;
                for (int k = 0; k < 4; ++k) {
                    const int8_t* row = w + s * 64 + k * 16;
                    for (int i = 0; i < 16; ++i) {
                        // The int32 product is reduced modulo 2^16 before it is added. Two
                        // products of -128 * -128 make 32768, which the int16 cast below reads as
                        // -32768.
                        acc[k] = static_cast<uint16_t>(
                            acc[k] + static_cast<uint16_t>(int32_t{row[i]} * column[i]));
                    }
                }
            }
            for (int k = 0; k < 4; ++k) {
                const std::size_t channel = 4 * d + k;
                destination[d * outputStride + 4 * x + k] =
                    requantise(static_cast<int16_t>(acc[k]), post->bias[channel],
                               post->scale[channel], lower, upper);
            }
        }
    }
}

// Computes a single output pixel of four independent channels. The weight rows have a step of
// their own, weightRowStep, so they may be padded, unlike those of TarnDepthwiseInt8Line.
void TarnDepthwiseInt8ToFloatUnit(float* destination, const int8_t* source, const int8_t* weights,
                                  std::size_t tapsWide, std::size_t tapsHigh,
                                  std::size_t weightRowStep, std::size_t tapXStep,
                                  std::size_t tapYStep, const float* scale) {
    for (int k = 0; k < 4; ++k) {
        float sum = 0.0f;
        for (std::size_t fy = 0; fy < tapsHigh; ++fy) {
            for (std::size_t fx = 0; fx < tapsWide; ++fx) {
                // The product of two int8 values is exact in float, so only the addition can
                // round, and only once the sum passes 2^24 in magnitude.
                sum = std::fma(static_cast<float>(source[fy * tapYStep + fx * tapXStep + k]),
                               static_cast<float>(weights[fy * weightRowStep + 4 * fx + k]), sum);
            }
        }
        // The scale is applied once to the finished sum; no bias, bound or rounding to integer
        // follows.
        destination[k] = sum * scale[k];
    }
}

void TarnInt8ToInt16C4(const int8_t* source, int16_t* destination, std::size_t quadCount) {
    // The implicit conversion extends the sign, so -128 stays -128; the count is in quads.
    for (std::size_t i = 0; i < quadCount * 4; ++i) destination[i] = source[i];
}

void TarnMatrixAddInt32C4(int32_t* c, const int32_t* a, const int32_t* b, std::size_t widthQuads,
                          std::size_t cStride, std::size_t aStride, std::size_t bStride,
                          std::size_t height) {
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t v = 0; v < widthQuads * 4; ++v) {
            // Signed overflow is undefined in C++, so the addition is done unsigned and wraps:
            // 2147483647 + 1 gives -2147483648. The strides count int32 elements, not bytes.
            c[y * cStride + v] = static_cast<int32_t>(static_cast<uint32_t>(a[y * aStride + v]) +
                                                      static_cast<uint32_t>(b[y * bStride + v]));
        }
    }
}

int32_t TarnRequantizeScalar(int32_t sum, int32_t bias, float scale, float upperBound,
                             float lowerBound) {
    // The sum wraps in 32 bits, as the vector add does.
    const int32_t total =
        static_cast<int32_t>(static_cast<uint32_t>(sum) + static_cast<uint32_t>(bias));
    float v = static_cast<float>(total) * scale;
    // With sum 90, bias 10 and scale 0.125, v is 12.5 and rounds to 13; an upper bound of 12 would
    // give 12. A NaN passes through both calls because v is their first argument, and rounding
    // then yields the most negative int32.
    v = std::min(std::max(v, lowerBound), upperBound);
    return Tarn::roundHalfAwayToInt32(v);
}
