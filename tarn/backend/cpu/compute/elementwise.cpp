// The AVX2 forms of the element-wise kernels. Each works on eight floats at a time and finishes
// with the per-element formulas of elementwise_common.h, which the plain forms also use. Where an
// output partly overlaps an input ahead of it, the vector order would read results instead of
// inputs, so the kernel hands the call to its plain form.
#include "tarn/backend/cpu/compute/elementwise.h"

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "tarn/backend/cpu/compute/elementwise_common.h"

using namespace Tarn::elementwise;

namespace {

// An output that starts inside an input, after its start.
bool Overlaps(const void* dst, const void* src, std::size_t bytes) {
    // Addresses are compared as integers because ordering pointers into unrelated arrays is not
    // defined. For 64 bytes at address 1000, a destination at 1004 counts as overlapping; 1000,
    // 996 and 1064 do not. Equal or earlier destinations are fine for a forward loop whose
    // elements keep their size, since a block is read before it is written and later inputs are
    // still untouched.
    const auto d = reinterpret_cast<std::uintptr_t>(dst);
    const auto s = reinterpret_cast<std::uintptr_t>(src);
    return d > s && d < s + bytes;
}

// Strided rows of C against strided rows of A: harmless when they are the same rows or apart.
bool RowsOverlap(const float* C, std::size_t cStride, const float* A, std::size_t aStride,
                 std::size_t width, std::size_t height) {
    // The empty case must be settled first: height - 1 below would wrap around for zero rows.
    if (height == 0 || width == 0 || (C == A && cStride == aStride)) return false;
    // The test compares whole spans, so it also reports interleaved rows that share no element:
    // with width 4, stride 8, two rows and C = A + 4, the spans 4..15 and 0..11 meet. The cost is
    // just the slower plain path.
    const float* cEnd = C + (height - 1) * cStride + width;
    const float* aEnd = A + (height - 1) * aStride + width;
    return C < aEnd && A < cEnd;
}

// A and B may overlap each other, as both are only read. The width is in floats, so callers that
// count units of four must multiply it first.
bool MatrixOverlaps(const float* C, const float* A, const float* B, std::size_t width,
                    std::size_t cStride, std::size_t aStride, std::size_t bStride,
                    std::size_t height) {
    return RowsOverlap(C, cStride, A, aStride, width, height) ||
           RowsOverlap(C, cStride, B, bStride, width, height);
}

// exp(-x) of eight lanes, step for step as ExpNegOne.
inline __m256 ExpNeg8(__m256 source, const float* p) {
    // Flipping the sign bit negates x without arithmetic; the rest computes exp of the negated
    // value.
    __m256 x = _mm256_xor_ps(source, _mm256_set1_ps(-0.0f));
    // The bound first: the instructions return their second operand for NaN, which then runs
    // through as NaN.
    x = _mm256_min_ps(_mm256_set1_ps(87.0f), x);
    // The bounds keep the power of two built below within the exponent range of a normal float.
    // Without them, a large input would spill n + 127 into the sign bit or below zero.
    x = _mm256_max_ps(_mm256_set1_ps(-87.0f), x);
    // Splits x into n * p[0] + t, with n truncated toward zero. If p[0] is ln 2 and p[1] its
    // inverse, x = 2 gives 2.885, so n = 2 and t = 0.614, and the result is e^0.614 * 4 = 7.39.
    const __m256i n = _mm256_cvttps_epi32(_mm256_mul_ps(x, _mm256_set1_ps(p[1])));
    const __m256 t = _mm256_fnmadd_ps(_mm256_cvtepi32_ps(n), _mm256_set1_ps(p[0]), x);
    // Horner's scheme from p[7] down to the constant term p[2], a polynomial of degree five in t.
    // The fused steps round once each, so replacing them by separate products and sums would
    // change the last bits.
    __m256 poly = _mm256_fmadd_ps(t, _mm256_set1_ps(p[7]), _mm256_set1_ps(p[6]));
    poly = _mm256_fmadd_ps(t, poly, _mm256_set1_ps(p[5]));
    poly = _mm256_fmadd_ps(t, poly, _mm256_set1_ps(p[4]));
    poly = _mm256_fmadd_ps(t, poly, _mm256_set1_ps(p[3]));
    poly = _mm256_fmadd_ps(t, poly, _mm256_set1_ps(p[2]));
    // Writes n + 127 into the exponent field, which makes the float 2^n: n = 2 gives 129 << 23,
    // the bits of 4.0.
    const __m256i bits = _mm256_slli_epi32(_mm256_add_epi32(n, _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(poly, _mm256_castsi256_ps(bits));
}

// 1 / d by the reciprocal estimate and one Newton-Raphson step: 2r - r (r d).
inline __m256 Reciprocal8(__m256 d) {
    // The step squares the relative error of the estimate: for d = 4 and r = 0.2499 it yields
    // 0.24999996. An infinite d would give r = 0 and then 0 * infinity = NaN; the callers here
    // pass 1 + exp(..), which the clamp in ExpNeg8 keeps finite.
    const __m256 r = _mm256_rcp_ps(d);
    return _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), r),
                         _mm256_mul_ps(r, _mm256_mul_ps(r, d)));
}

inline __m256 Clamp8(__m256 v, __m256 minimum, __m256 maximum) {
    // The lower bound is applied last, so it wins if the bounds are crossed. A NaN lane becomes
    // maximum, because the min instruction returns its second operand when the two cannot be
    // ordered.
    return _mm256_max_ps(_mm256_min_ps(v, maximum), minimum);
}

}  // namespace

void TarnExpNegC8(float* dst, const float* src, const float* parameters, std::size_t countC8) {
    // countC8 counts blocks of eight floats, 32 bytes each.
    if (Overlaps(dst, src, countC8 * 32)) {
        TarnScalar::TarnExpNegC8(dst, src, parameters, countC8);
        return;
    }
    for (std::size_t i = 0; i < countC8; ++i) {
        _mm256_storeu_ps(dst + 8 * i, ExpNeg8(_mm256_loadu_ps(src + 8 * i), parameters));
    }
}

void TarnExpNeg(float* dst, const float* src, int count) {
    // This must come before the overlap test: a negative count times sizeof would turn into a huge
    // unsigned size.
    if (count <= 0) return;
    if (Overlaps(dst, src, count * sizeof(float))) {
        TarnScalar::TarnExpNeg(dst, src, count);
        return;
    }
    const int whole = count / 8 * 8;
    // For count = 19 this covers two blocks, 16 floats, and the loop below does the last three.
    // The callee repeats the overlap test on a shorter range, so it cannot take its plain path
    // after the test above has passed.
    TarnExpNegC8(dst, src, TarnExpNegParameters, count / 8);
    for (int i = whole; i < count; ++i) dst[i] = ExpNegOne(src[i], TarnExpNegParameters);
}

void TarnTanh(float* dst, const float* src, int count) {
    if (count <= 0) return;
    if (Overlaps(dst, src, count * sizeof(float))) {
        TarnScalar::TarnTanh(dst, src, count);
        return;
    }
    const int whole = count / 8 * 8;
    const __m256 one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    for (int i = 0; i < whole; i += 8) {
        // Uses tanh(x) = (1 - u) / (1 + u) with u = exp(-2x): x = 1 gives u = 0.1353 and 0.8647 /
        // 1.1353 = 0.7616. The bound inside ExpNeg8 keeps u finite for very negative x, where
        // infinity over infinity would otherwise give NaN instead of about -1.
        const __m256 u =
            ExpNeg8(_mm256_mul_ps(two, _mm256_loadu_ps(src + i)), TarnExpNegParameters);
        const __m256 r = Reciprocal8(_mm256_add_ps(one, u));
        _mm256_storeu_ps(dst + i, _mm256_mul_ps(_mm256_sub_ps(one, u), r));
    }
    for (int i = whole; i < count; ++i) {
        const float u = ExpNegOne(2.0f * src[i], TarnExpNegParameters);
        // The tail divides exactly while the vector loop refines an estimate, so the same input
        // can differ in its last bits depending on its position in the array.
        dst[i] = (1.0f - u) / (1.0f + u);
    }
}

void TarnSigmoid(float* dst, const float* src, int count) {
    if (count <= 0) return;
    if (Overlaps(dst, src, count * sizeof(float))) {
        TarnScalar::TarnSigmoid(dst, src, count);
        return;
    }
    const int whole = count / 8 * 8;
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int i = 0; i < whole; i += 8) {
        // The logistic function is 1 / (1 + exp(-x)), so ExpNeg8 takes x as it is; x = 0 gives u =
        // 1 and a result of 0.5.
        const __m256 u = ExpNeg8(_mm256_loadu_ps(src + i), TarnExpNegParameters);
        _mm256_storeu_ps(dst + i, Reciprocal8(_mm256_add_ps(one, u)));
    }
    for (int i = whole; i < count; ++i) {
        dst[i] = 1.0f / (1.0f + ExpNegOne(src[i], TarnExpNegParameters));
    }
}

// Has no cheaper approximation of its own: results, overlap handling and the empty case are those
// of TarnSigmoid.
void TarnSigmoidLowp(float* dst, const float* src, int count) { TarnSigmoid(dst, src, count); }

// The C library's sine has no vector form here.
void TarnSin(float* dst, const float* src, std::size_t count) {
    TarnScalar::TarnSin(dst, src, count);
}

namespace {

// Runs f over eight lanes at a time and one(x) on the rest, unless dst overlaps src ahead.
template <typename Vector, typename One>
void Unary(float* dst, const float* src, std::size_t count, Vector vector, One one) {
    // When dst overlaps ahead, i stays 0 and the last loop handles the whole array in index order,
    // so no separate plain function is needed. Both callables must compute the same function,
    // since the length and the overlap decide which one an element gets.
    std::size_t i = 0;
    if (!Overlaps(dst, src, count * sizeof(float))) {
        for (; i + 8 <= count; i += 8) _mm256_storeu_ps(dst + i, vector(_mm256_loadu_ps(src + i)));
    }
    for (; i < count; ++i) dst[i] = one(src[i]);
}

}  // namespace

void TarnHardSwish(float* dst, const float* src, std::size_t count) {
    const __m256 three = _mm256_set1_ps(3.0f), minusThree = _mm256_set1_ps(-3.0f);
    const __m256 sixth = _mm256_set1_ps(0.16666667f);
    Unary(
        dst, src, count,
        [&](__m256 x) {
            // Computes x * (x + 3) / 6 in every lane, then replaces the lanes outside the curve: x
            // = 1 gives 4 * 0.16667 = 0.667. Overflow at large magnitudes does no harm, as those
            // lanes are overwritten by x or 0 below. NaN fails both comparisons and passes
            // through.
            __m256 r = _mm256_mul_ps(_mm256_add_ps(x, three), _mm256_mul_ps(x, sixth));
            r = _mm256_blendv_ps(r, x, _mm256_cmp_ps(x, three, _CMP_GE_OQ));
            return _mm256_blendv_ps(r, _mm256_setzero_ps(),
                                    _mm256_cmp_ps(x, minusThree, _CMP_LE_OQ));
        },
        HardSwishOne);
}

void TarnReluWithSlope(float* dst, const float* src, std::size_t count, float slope) {
    const __m256 s = _mm256_set1_ps(slope);
    Unary(
        dst, src, count,
        [&](__m256 x) {
            // Lanes that are not below zero keep x unchanged, which includes NaN and -0.0.
            return _mm256_blendv_ps(x, _mm256_mul_ps(x, s),
                                    _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ));
        },
        [slope](float x) { return ReluWithSlopeOne(x, slope); });
}

void TarnReluWithSlopeC4(float* dst, const float* src, std::size_t sizeQuad, float slope) {
    // One slope serves all channels here, so the units of four can be treated as one flat run of
    // floats.
    TarnReluWithSlope(dst, src, 4 * sizeQuad, slope);
}

void TarnRelu6(float* dst, const float* src, std::size_t count) {
    const __m256 six = _mm256_set1_ps(6.0f);
    Unary(
        dst, src, count,
        [&](__m256 x) {
            // A NaN lane comes out as 6: min returns its second operand for NaN, and the
            // comparison with zero is false.
            return _mm256_blendv_ps(_mm256_min_ps(x, six), _mm256_setzero_ps(),
                                    _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_LT_OQ));
        },
        Relu6One);
}

void TarnPReLUC4(float* dst, const float* src, const float* slope, std::size_t planeNumber,
                 std::size_t depthQuad) {
    // The test spans all depth blocks at once, because output of one block could otherwise land on
    // input of a later block that is still unread.
    if (Overlaps(dst, src, depthQuad * planeNumber * 4 * sizeof(float))) {
        TarnScalar::TarnPReLUC4(dst, src, slope, planeNumber, depthQuad);
        return;
    }
    const __m256 zero = _mm256_setzero_ps();
    for (std::size_t z = 0; z < depthQuad; ++z) {
        // The four channel slopes are repeated in both halves, so a vector of eight floats covers
        // two neighbouring units of the same block.
        const __m256 s = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(slope + 4 * z));
        const float* in = src + z * planeNumber * 4;
        float* out = dst + z * planeNumber * 4;
        std::size_t i = 0;
        for (; i + 8 <= planeNumber * 4; i += 8) {
            const __m256 x = _mm256_loadu_ps(in + i);
            _mm256_storeu_ps(out + i, _mm256_blendv_ps(x, _mm256_mul_ps(x, s),
                                                       _mm256_cmp_ps(x, zero, _CMP_LT_OQ)));
        }
        // Runs for an odd planeNumber, over one last unit. With three units, floats 8 to 11
        // remain, and i % 4 picks the channel because i starts at a multiple of eight.
        for (; i < planeNumber * 4; ++i) out[i] = ReluWithSlopeOne(in[i], slope[4 * z + i % 4]);
    }
}

void TarnReluInt8(int8_t* dst, const int8_t* src, std::size_t count) {
    std::size_t i = 0;
    if (!Overlaps(dst, src, count)) {
        for (; i + 32 <= count; i += 32) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i));
            // A signed maximum with zero, 32 values at a time; -128 becomes 0 like other negative
            // values.
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                                _mm256_max_epi8(x, _mm256_setzero_si256()));
        }
    }
    for (; i < count; ++i) dst[i] = src[i] < 0 ? 0 : src[i];
}

void TarnPowC8(float* dst, const float* src, const float* coefficients, int betaInt,
               std::size_t countC8) {
    if (Overlaps(dst, src, countC8 * 32)) {
        TarnScalar::TarnPowC8(dst, src, coefficients, betaInt, countC8);
        return;
    }
    const __m256 one = _mm256_set1_ps(1.0f), shrink = _mm256_set1_ps(0.6666667f);
    const __m256 bound = _mm256_set1_ps(1.25f), largest = _mm256_set1_ps(3.4028235e38f);
    const __m256 q0 = _mm256_set1_ps(coefficients[0]), q1 = _mm256_set1_ps(coefficients[1]);
    const __m256 q2 = _mm256_set1_ps(coefficients[2]), q3 = _mm256_set1_ps(coefficients[3]);
    const __m256 q4 = _mm256_set1_ps(coefficients[4]), q5 = _mm256_set1_ps(coefficients[5]);
    const __m256 q6 = _mm256_set1_ps(coefficients[6]);
    for (std::size_t i = 0; i < countC8; ++i) {
        const __m256 x = _mm256_loadu_ps(src + 8 * i);
        const __m256 inverse = _mm256_div_ps(one, x);
        __m256 r = one;
        // Multiplies r by 1 / x betaInt times; zero or a negative betaInt leaves it at 1.
        for (int k = 0; k < betaInt; ++k) r = _mm256_mul_ps(r, inverse);
        // Each lane leaves the range reduction on its own step; the others stay as they were.
        __m256 m = x;
        for (;;) {
            // The upper limit keeps infinity out: shrinking it gives infinity again, and the loop
            // would never end. NaN fails both comparisons, so it leaves at once too.
            const __m256 active = _mm256_and_ps(_mm256_cmp_ps(m, bound, _CMP_GE_OQ),
                                                _mm256_cmp_ps(m, largest, _CMP_LE_OQ));
            if (_mm256_movemask_ps(active) == 0) break;
            // Shrinks m by 2/3 and makes up for it with q6 in r. For x = 3, m goes 2, 1.333,
            // 0.889, so r gains q6 three times. If the polynomial stands for m^-f, q6 has to be
            // (2/3)^f for the result to be x^-(betaInt + f).
            m = _mm256_blendv_ps(m, _mm256_mul_ps(m, shrink), active);
            r = _mm256_blendv_ps(r, _mm256_mul_ps(r, q6), active);
        }
        // Separate products and sums, as in the plain form: no fused step here.
        const __m256 h = _mm256_sub_ps(m, one);
        // Horner's scheme in h = m - 1 with q0 as the constant term. A lane that was reduced has m
        // from about 0.833 up to 1.25, so h stays near zero; a lane that began below 1.25 arrives
        // with its own x as m.
        __m256 poly = _mm256_add_ps(q4, _mm256_mul_ps(h, q5));
        poly = _mm256_add_ps(q3, _mm256_mul_ps(h, poly));
        poly = _mm256_add_ps(q2, _mm256_mul_ps(h, poly));
        poly = _mm256_add_ps(q1, _mm256_mul_ps(h, poly));
        poly = _mm256_add_ps(q0, _mm256_mul_ps(h, poly));
        _mm256_storeu_ps(dst + 8 * i, _mm256_mul_ps(r, poly));
    }
}

// Computes src * scale + bias; note that bias comes before scale in the argument list.
void TarnScaleAddScalar(float* dst, const float* src, std::size_t count, float bias, float scale) {
    std::size_t i = 0;
    const __m256 s = _mm256_set1_ps(scale), b = _mm256_set1_ps(bias);
    if (!Overlaps(dst, src, count * sizeof(float))) {
        // Four vectors are loaded before any is stored, which stays correct when dst equals src.
        // With count = 45 this loop takes 32 floats, the next one 8 and the tail 5.
        for (; i + 32 <= count; i += 32) {
            const __m256 x0 = _mm256_loadu_ps(src + i), x1 = _mm256_loadu_ps(src + i + 8);
            const __m256 x2 = _mm256_loadu_ps(src + i + 16), x3 = _mm256_loadu_ps(src + i + 24);
            _mm256_storeu_ps(dst + i, _mm256_fmadd_ps(x0, s, b));
            _mm256_storeu_ps(dst + i + 8, _mm256_fmadd_ps(x1, s, b));
            _mm256_storeu_ps(dst + i + 16, _mm256_fmadd_ps(x2, s, b));
            _mm256_storeu_ps(dst + i + 24, _mm256_fmadd_ps(x3, s, b));
        }
        for (; i + 8 <= count; i += 8) {
            _mm256_storeu_ps(dst + i, _mm256_fmadd_ps(_mm256_loadu_ps(src + i), s, b));
        }
    }
    // A fused step like the vector one, so the tail rounds as the vector lanes do.
    for (; i < count; ++i) dst[i] = std::fma(src[i], scale, bias);
}

void TarnScaleAddBiasC4(float* dst, const float* src, const float* bias, const float* alpha,
                        std::size_t planeNumber, std::size_t biasNumber) {
    // Covers the whole tensor, since output of one channel block may reach the input of the next.
    if (Overlaps(dst, src, biasNumber * planeNumber * 4 * sizeof(float))) {
        TarnScalar::TarnScaleAddBiasC4(dst, src, bias, alpha, planeNumber, biasNumber);
        return;
    }
    for (std::size_t z = 0; z < biasNumber; ++z) {
        // Scale and bias hold four values per depth block, repeated in both halves so that eight
        // floats take two units. The block's offset in both tables is 4 * z.
        const __m256 a = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(alpha + 4 * z));
        const __m256 b = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(bias + 4 * z));
        const float* in = src + z * planeNumber * 4;
        float* out = dst + z * planeNumber * 4;
        std::size_t i = 0;
        for (; i + 8 <= planeNumber * 4; i += 8) {
            _mm256_storeu_ps(out + i, _mm256_fmadd_ps(_mm256_loadu_ps(in + i), a, b));
        }
        for (; i < planeNumber * 4; ++i) {
            out[i] = std::fma(in[i], alpha[4 * z + i % 4], bias[4 * z + i % 4]);
        }
    }
}

void TarnAddScaledBiasClamp(float* C, const float* A, const float* bias, std::size_t width,
                            std::size_t cStride, std::size_t aStride, std::size_t height,
                            const float* postParameters) {
    // Here width counts units of four floats, while the strides count floats, hence 4 * width.
    if (RowsOverlap(C, cStride, A, aStride, 4 * width, height)) {
        TarnScalar::TarnAddScaledBiasClamp(C, A, bias, width, cStride, aStride, height,
                                           postParameters);
        return;
    }
    // Slots 1, 2 and 3 hold the factor of the bias, the lower and the upper bound; slot 0 is not
    // used by this function.
    const float beta = postParameters[1];
    const __m256 minimum = _mm256_set1_ps(postParameters[2]);
    const __m256 maximum = _mm256_set1_ps(postParameters[3]);
    for (std::size_t y = 0; y < height; ++y) {
        // Rows stand for channel blocks: row y takes the four bias values at 4 * y, scaled once
        // and then added to every unit of the row.
        const __m256 b =
            _mm256_mul_ps(_mm256_set1_ps(beta),
                          _mm256_broadcast_ps(reinterpret_cast<const __m128*>(bias + 4 * y)));
        const float* a = A + y * aStride;
        float* c = C + y * cStride;
        std::size_t i = 0;
        for (; i + 8 <= 4 * width; i += 8) {
            _mm256_storeu_ps(c + i,
                             Clamp8(_mm256_add_ps(_mm256_loadu_ps(a + i), b), minimum, maximum));
        }
        // Left over when width is odd: a single unit, computed without vectors from the same
        // terms.
        for (; i < 4 * width; ++i) {
            c[i] = Clamp(a[i] + beta * bias[4 * y + i % 4], postParameters[2], postParameters[3]);
        }
    }
}

void TarnAxByClampC4(float* C, const float* A, const float* B, std::size_t width,
                     std::size_t cStride, std::size_t aStride, std::size_t bStride,
                     std::size_t height, const float* postParameters) {
    // Unlike the other C4 functions here, width counts floats, so it goes to the overlap test
    // unscaled.
    if (MatrixOverlaps(C, A, B, width, cStride, aStride, bStride, height)) {
        TarnScalar::TarnAxByClampC4(C, A, B, width, cStride, aStride, bStride, height,
                                    postParameters);
        return;
    }
    const float alpha = postParameters[0], beta = postParameters[1];
    const __m256 va = _mm256_set1_ps(alpha), vb = _mm256_set1_ps(beta);
    const __m256 minimum = _mm256_set1_ps(postParameters[2]);
    const __m256 maximum = _mm256_set1_ps(postParameters[3]);
    // The width is judged as a signed 32-bit value: from 2^31 up to 2^32 - 1 it turns negative,
    // whole becomes 0 and the tail formula takes the entire row.
    const std::size_t whole = static_cast<int>(width) > 3 ? width / 4 * 4 : 0;
    for (std::size_t y = 0; y < height; ++y) {
        const float* a = A + y * aStride;
        const float* b = B + y * bStride;
        float* c = C + y * cStride;
        std::size_t i = 0;
        for (; i + 8 <= whole; i += 8) {
            // alpha * a is rounded first and beta * b is then fused in; swapping the two roles
            // could change the last bit.
            const __m256 v = _mm256_fmadd_ps(_mm256_loadu_ps(b + i), vb,
                                             _mm256_mul_ps(va, _mm256_loadu_ps(a + i)));
            _mm256_storeu_ps(c + i, Clamp8(v, minimum, maximum));
        }
        // Whole units and the remainder use different formulas, so the boundary at whole matters.
        // With width = 15, whole is 12: floats 0 to 7 go through the vector loop, 8 to 11 through
        // AxByUnitOne and 12 to 14 through AxByTailOne.
        for (; i < whole; ++i) {
            c[i] =
                Clamp(AxByUnitOne(a[i], b[i], alpha, beta), postParameters[2], postParameters[3]);
        }
        for (; i < width; ++i) {
            c[i] =
                Clamp(AxByTailOne(a[i], b[i], alpha, beta), postParameters[2], postParameters[3]);
        }
    }
}

namespace {

// An operation pairs a form for eight lanes with one for a single element; Row and Matrix switch
// between them by position, so the two must agree. Being static template arguments, they need no
// function pointer in the inner loops.
struct AddOp {
    static __m256 vector(__m256 a, __m256 b) { return _mm256_add_ps(a, b); }
    static float one(float a, float b) { return a + b; }
};
struct SubOp {
    static __m256 vector(__m256 a, __m256 b) { return _mm256_sub_ps(a, b); }
    static float one(float a, float b) { return a - b; }
};
struct ProdOp {
    static __m256 vector(__m256 a, __m256 b) { return _mm256_mul_ps(a, b); }
    static float one(float a, float b) { return a * b; }
};
struct MaxOp {
    // The instruction returns b when either side is NaN, so the operand order matters: (NaN, 1)
    // gives 1 and (1, NaN) gives NaN.
    static __m256 vector(__m256 a, __m256 b) { return _mm256_max_ps(a, b); }
    static float one(float a, float b) { return MaxOf(a, b); }
};

// `floats` elements of one row, 32 at a time while they last.
template <typename Op>
inline void Row(float* c, const float* a, const float* b, std::size_t floats) {
    std::size_t i = 0;
    for (; i + 32 <= floats; i += 32) {
        // All four results are formed before the first store, so c may be the same row as a or b.
        const __m256 r0 = Op::vector(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i));
        const __m256 r1 = Op::vector(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8));
        const __m256 r2 = Op::vector(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16));
        const __m256 r3 = Op::vector(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24));
        _mm256_storeu_ps(c + i, r0);
        _mm256_storeu_ps(c + i + 8, r1);
        _mm256_storeu_ps(c + i + 16, r2);
        _mm256_storeu_ps(c + i + 24, r3);
    }
    for (; i + 8 <= floats; i += 8) {
        _mm256_storeu_ps(c + i, Op::vector(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    }
    for (; i < floats; ++i) c[i] = Op::one(a[i], b[i]);
}

// The C4 form: width counts units of four floats.
template <typename Op>
void MatrixC4(float* C, const float* A, const float* B, std::size_t width, std::size_t cStride,
              std::size_t aStride, std::size_t bStride, std::size_t height) {
    // Makes no overlap test; the callers have to rule out partial overlap first.
    for (std::size_t y = 0; y < height; ++y) {
        Row<Op>(C + y * cStride, A + y * aStride, B + y * bStride, 4 * width);
    }
}

// The float form: whole units by the C4 form when the width (as a signed 32-bit value) exceeds
// 3, the rest one by one. Partly overlapping rows go to the plain form.
template <typename Op>
void Matrix(float* C, const float* A, const float* B, std::size_t width, std::size_t cStride,
            std::size_t aStride, std::size_t bStride, std::size_t height) {
    // Tested before anything is written, because the path below finishes the whole units of all
    // rows before the remaining columns. Rows that partly overlap would then see results in a
    // different order than in this row-by-row loop.
    if (MatrixOverlaps(C, A, B, width, cStride, aStride, bStride, height)) {
        for (std::size_t y = 0; y < height; ++y) {
            for (std::size_t i = 0; i < width; ++i) {
                C[y * cStride + i] = Op::one(A[y * aStride + i], B[y * bStride + i]);
            }
        }
        return;
    }
    std::size_t whole = 0;
    if (static_cast<int>(width) > 3) {
        whole = width / 4 * 4;
        MatrixC4<Op>(C, A, B, width / 4, cStride, aStride, bStride, height);
    }
    // Second pass for the last one to three columns: with width = 10, columns 0 to 7 are done
    // above and columns 8 and 9 here. If the signed width was not above 3, whole is 0 and this
    // loop does everything.
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t i = whole; i < width; ++i) {
            C[y * cStride + i] = Op::one(A[y * aStride + i], B[y * bStride + i]);
        }
    }
}

}  // namespace

namespace {

template <typename Op>
void CheckedMatrixC4(float* C, const float* A, const float* B, std::size_t width,
                     std::size_t cStride, std::size_t aStride, std::size_t bStride,
                     std::size_t height, void(*plain) TARN_MATRIX_PARAMETERS) {
    // The test needs floats, but plain receives width unchanged, in units of four like MatrixC4.
    if (MatrixOverlaps(C, A, B, 4 * width, cStride, aStride, bStride, height)) {
        plain(C, A, B, width, cStride, aStride, bStride, height);
        return;
    }
    MatrixC4<Op>(C, A, B, width, cStride, aStride, bStride, height);
}

}  // namespace

// The macro supplies the parameter list and the names used in the body, so renaming a parameter
// there affects all eight of these functions.
void TarnMatrixAddC4 TARN_MATRIX_PARAMETERS {
    CheckedMatrixC4<AddOp>(C, A, B, width, cStride, aStride, bStride, height,
                           TarnScalar::TarnMatrixAddC4);
}
void TarnMatrixSubC4 TARN_MATRIX_PARAMETERS {
    CheckedMatrixC4<SubOp>(C, A, B, width, cStride, aStride, bStride, height,
                           TarnScalar::TarnMatrixSubC4);
}
void TarnMatrixProdC4 TARN_MATRIX_PARAMETERS {
    CheckedMatrixC4<ProdOp>(C, A, B, width, cStride, aStride, bStride, height,
                            TarnScalar::TarnMatrixProdC4);
}
void TarnMatrixMaxC4 TARN_MATRIX_PARAMETERS {
    CheckedMatrixC4<MaxOp>(C, A, B, width, cStride, aStride, bStride, height,
                           TarnScalar::TarnMatrixMaxC4);
}
// The float forms pass no plain function, because Matrix contains its own element-wise loop for
// overlapping rows.
void TarnMatrixAdd TARN_MATRIX_PARAMETERS {
    Matrix<AddOp>(C, A, B, width, cStride, aStride, bStride, height);
}
void TarnMatrixSub TARN_MATRIX_PARAMETERS {
    Matrix<SubOp>(C, A, B, width, cStride, aStride, bStride, height);
}
void TarnMatrixProd TARN_MATRIX_PARAMETERS {
    Matrix<ProdOp>(C, A, B, width, cStride, aStride, bStride, height);
}
void TarnMatrixMax TARN_MATRIX_PARAMETERS {
    Matrix<MaxOp>(C, A, B, width, cStride, aStride, bStride, height);
}

namespace {

// Loads and compares eight lanes of floats or int32 values.
struct FloatLanes {
    using T = float;
    // Floats travel as integer vectors so that ArgMax can use one set of blends for both element
    // types; the casts change no bits.
    static __m256i load(const float* p) { return _mm256_castps_si256(_mm256_loadu_ps(p)); }
    static __m256i splat(float v) { return _mm256_castps_si256(_mm256_set1_ps(v)); }
    // The ordered comparison is false for NaN, so a NaN never displaces the best value. A NaN in
    // src[0] stays, as nothing compares greater than it, and index 0 is returned.
    static __m256i greater(__m256i a, __m256i b) {
        return _mm256_castps_si256(
            _mm256_cmp_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _CMP_GT_OQ));
    }
};
struct IntLanes {
    using T = int32_t;
    static __m256i load(const int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static __m256i splat(int32_t v) { return _mm256_set1_epi32(v); }
    // A signed comparison, giving a mask of all ones or all zeros per lane like the float version,
    // as the byte blends require.
    static __m256i greater(__m256i a, __m256i b) { return _mm256_cmpgt_epi32(a, b); }
};

// Each lane keeps its first strictly greater element, starting from src[0]; then the largest
// lane wins, the earliest element among equal ones, and the tail continues one by one.
template <typename Lanes>
void ArgMax(const typename Lanes::T* src, typename Lanes::T* value, int32_t* index, int count) {
    using T = typename Lanes::T;
    // count is in groups of four elements: count = 3 means 12, of which 8 go through the vectors
    // and 4 through the tail.
    const int total = 4 * count;
    const int whole = count > 0 ? total / 8 * 8 : 0;
    // Every lane starts from src[0] with index 0, so a lane that finds nothing greater still holds
    // a matching value and index. It also means src must have at least one element even when count
    // is 0.
    __m256i best = Lanes::splat(src[0]);
    __m256i at = _mm256_setzero_si256();
    __m256i position = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int i = 0; i < whole; i += 8) {
        const __m256i v = Lanes::load(src + i);
        const __m256i greater = Lanes::greater(v, best);
        best = _mm256_blendv_epi8(best, v, greater);
        // The same mask updates value and index, which keeps the two in step; position holds the
        // element numbers of the current block and moves on by eight.
        at = _mm256_blendv_epi8(at, position, greater);
        position = _mm256_add_epi32(position, _mm256_set1_epi32(8));
    }
    alignas(32) T lanes[8];
    alignas(32) int32_t lanesAt[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), best);
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanesAt), at);
    int32_t found = lanesAt[0];
    for (int l = 1; l < 8; ++l) {
        // Lanes finish in lane order, not in element order, so ties need the index check. For 1,
        // 5, 2, 5, 0, 0, 0, 0, lanes 1 and 3 both hold 5, and index 1 is kept. The unused lanes
        // still hold 1 at index 0 and change nothing.
        if (lanes[l] > src[found] || (lanes[l] == src[found] && lanesAt[l] < found)) {
            found = lanesAt[l];
        }
    }
    for (int i = whole; i < total; ++i) {
        // Strictly greater, so an equal value in the tail does not replace an earlier element.
        if (src[i] > src[found]) found = i;
    }
    *value = src[found];
    *index = found;
}

}  // namespace

void TarnArgMaxFloat(const float* src, float* value, int32_t* index, int count) {
    ArgMax<FloatLanes>(src, value, index, count);
}

void TarnArgMaxInt32(const int32_t* src, int32_t* value, int32_t* index, int count) {
    ArgMax<IntLanes>(src, value, index, count);
}

namespace {

// Lane k takes the pair src[8b + 2k], src[8b + 2k + 1], in that order, block after block.
template <bool Maximum>
void ReduceC4(const float* src, float* accumulator, int32_t countC8) {
    // The accumulator is both input and output: the caller must seed it, results carry over
    // between calls, and a countC8 of zero or less leaves it as it was.
    __m128 acc = _mm_loadu_ps(accumulator);
    for (int32_t b = 0; b < countC8; ++b) {
        const __m128 lo = _mm_loadu_ps(src + 8 * b), hi = _mm_loadu_ps(src + 8 * b + 4);
        // Splits elements 0 to 7 into 0, 2, 4, 6 and 1, 3, 5, 7, so that lane k sees its
        // neighbours 2k and 2k + 1.
        const __m128 even = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0));
        const __m128 odd = _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1));
        if (Maximum) {
            // The operand order decides what happens to NaN: the second operand is returned, so a
            // NaN in acc is dropped at the next number, while a NaN in the last element read
            // stays.
            acc = _mm_max_ps(_mm_max_ps(acc, even), odd);
        } else {
            acc = _mm_min_ps(_mm_min_ps(acc, even), odd);
        }
    }
    _mm_storeu_ps(accumulator, acc);
}

}  // namespace

void TarnReduceMaxC4(const float* src, float* accumulator, int32_t countC8) {
    ReduceC4<true>(src, accumulator, countC8);
}
void TarnReduceMinC4(const float* src, float* accumulator, int32_t countC8) {
    ReduceC4<false>(src, accumulator, countC8);
}

void TarnUint8SubZeroToInt16(int16_t* dst, const uint8_t* src, uint8_t zeroPoint,
                             std::size_t sizeQuad, std::size_t depthQuad, std::size_t dstZStep,
                             std::size_t srcZStep) {
    const __m256i zero = _mm256_set1_epi16(zeroPoint);
    for (std::size_t z = 0; z < depthQuad; ++z) {
        const uint8_t* in = src + z * srcZStep;
        // Both steps are in bytes; the destination step is halved because out counts 16-bit
        // values.
        int16_t* out = dst + z * (dstZStep / 2);
        std::size_t i = 0;
        if (!Overlaps(out, in, 4 * sizeQuad)) {
            for (; i + 16 <= 4 * sizeQuad; i += 16) {
                const __m256i x =
                    _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
                // Widening comes before the subtraction, so results from -255 to 255 fit: 3 with a
                // zero point of 128 gives -125.
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_sub_epi16(x, zero));
            }
        }
        for (; i < 4 * sizeQuad; ++i) out[i] = static_cast<int16_t>(in[i] - zeroPoint);
    }
}

void TarnUint8SubZeroToInt16Strided(int16_t* dst, const uint8_t* src, uint8_t zeroPoint,
                                    std::size_t sizeQuad, std::size_t dstStride,
                                    std::size_t srcStride) {
    // Leaves before the extents are computed, where sizeQuad - 1 would wrap around.
    if (sizeQuad == 0) return;
    const std::size_t step = dstStride / 2;
    // Four units are read before any is written: a destination that meets the source would see
    // results where the plain loop sees inputs.
    const auto d = reinterpret_cast<std::uintptr_t>(dst);
    const auto s = reinterpret_cast<std::uintptr_t>(src);
    // The last unit adds just its own four values, not a full stride. Three units with a
    // destination stride of 16 bytes and a source stride of 8 span (2 * 8 + 4) * 2 = 40 and 2 * 8
    // + 4 = 20 bytes.
    const std::size_t dBytes = ((sizeQuad - 1) * step + 4) * sizeof(int16_t);
    const std::size_t sBytes = (sizeQuad - 1) * srcStride + 4;
    // Tests for overlap from either side, unlike Overlaps: the two strides differ freely, so a
    // destination that starts before the source can still run into inputs not yet read.
    if (d < s + sBytes && s < d + dBytes) {
        TarnScalar::TarnUint8SubZeroToInt16Strided(dst, src, zeroPoint, sizeQuad, dstStride,
                                                   srcStride);
        return;
    }
    const __m256i zero = _mm256_set1_epi16(zeroPoint);
    auto unit = [&](std::size_t u) {
        int32_t v;
        // Copying the four bytes allows any alignment of src and reads nothing beyond the unit.
        std::memcpy(&v, src + u * srcStride, 4);
        return v;
    };
    std::size_t u = 0;
    for (; u + 4 <= sizeQuad; u += 4) {
        // Gathers four scattered units into 16 bytes and widens them together; units u and u + 1
        // end up in the low half, u + 2 and u + 3 in the high half.
        const __m128i bytes = _mm_setr_epi32(unit(u), unit(u + 1), unit(u + 2), unit(u + 3));
        const __m256i wide = _mm256_sub_epi16(_mm256_cvtepu8_epi16(bytes), zero);
        const __m128i low = _mm256_castsi256_si128(wide);
        const __m128i high = _mm256_extracti128_si256(wide, 1);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + u * step), low);
        // The shift by eight bytes brings the second unit of the half into place. Each store
        // writes exactly four 16-bit values, so the gaps between strided destination units stay
        // untouched.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (u + 1) * step), _mm_srli_si128(low, 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (u + 2) * step), high);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + (u + 3) * step), _mm_srli_si128(high, 8));
    }
    // Up to three units remain, handled value by value with the same subtraction.
    for (; u < sizeQuad; ++u) {
        for (std::size_t k = 0; k < 4; ++k) {
            dst[u * step + k] = static_cast<int16_t>(src[u * srcStride + k] - zeroPoint);
        }
    }
}
