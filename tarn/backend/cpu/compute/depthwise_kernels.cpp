/*
 * Filters images held as units of four floats, one lane per channel, by summing a weighted window
 * into an output unit or, for deconvolution, by scattering an input unit over an output window.
 * The F(2,3) functions work in two steps: source lines are transformed first, then multiplied with
 * weights already in transformed form and brought back to output units. The int8 kernels mix four
 * input channels into four outputs and scale to float at the end. Line functions repeat a unit
 * function, and no state survives a call.
 */
#include "tarn/backend/cpu/compute/depthwise_kernels.h"

#include <immintrin.h>

#include <cstring>

void TarnDepthwiseUnit(float* dst, const float* src, const float* weight, std::size_t fw,
                       std::size_t fh, std::size_t weightYStep, std::size_t dilateXStep,
                       std::size_t dilateYStep) {
    // The sum stays in a register and is stored once, so old contents of dst are overwritten and
    // an empty window writes zeros.
    __m128 sum = _mm_setzero_ps();
    for (std::size_t fy = 0; fy < fh; ++fy) {
        const float* s = src + fy * dilateYStep;
        const float* w = weight + fy * weightYStep;
        for (std::size_t fx = 0; fx < fw; ++fx) {
            sum = _mm_fmadd_ps(_mm_loadu_ps(s + fx * dilateXStep), _mm_loadu_ps(w + 4 * fx), sum);
        }
    }
    _mm_storeu_ps(dst, sum);
}

void TarnDepthwiseLine(float* dst, const float* src, const float* weight, std::size_t width,
                       std::size_t srcWStep, std::size_t fw, std::size_t fh,
                       std::size_t dilateXStep, std::size_t dilateYStep, std::size_t height,
                       std::size_t srcHStep, std::size_t dstHStep) {
    for (std::size_t y = 0; y < height; ++y) {
        const float* row = src + y * srcHStep;
        float* out = dst + y * dstHStep;
        for (std::size_t x = 0; x < width; ++x) {
            TarnDepthwiseUnit(out + 4 * x, row + x * srcWStep, weight, fw, fh, 4 * fw, dilateXStep,
                              dilateYStep);
        }
    }
}

void TarnDeconvDepthwiseUnit(const float* src, float* dst, const float* weight, std::size_t fw,
                             std::size_t fh, std::size_t weightYStep, std::size_t dilateXStep,
                             std::size_t dilateYStep) {
    const __m128 s = _mm_loadu_ps(src);
    for (std::size_t fy = 0; fy < fh; ++fy) {
        float* d = dst + fy * dilateYStep;
        const float* w = weight + fy * weightYStep;
        for (std::size_t fx = 0; fx < fw; ++fx) {
            float* unit = d + fx * dilateXStep;
            // Read, add and write back per tap: dst must hold valid sums beforehand, zeros at the
            // start, and overlapping windows written one after another add up. Concurrent calls
            // must not scatter into the same region.
            _mm_storeu_ps(unit, _mm_fmadd_ps(_mm_loadu_ps(w + 4 * fx), s, _mm_loadu_ps(unit)));
        }
    }
}

void TarnDeconvDepthwiseLine(const float* src, float* dst, const float* weight, std::size_t width,
                             std::size_t dstWStep, std::size_t fw, std::size_t fh,
                             std::size_t dilateXStep, std::size_t dilateYStep) {
    for (std::size_t i = 0; i < width; ++i) {
        TarnDeconvDepthwiseUnit(src + 4 * i, dst + i * dstWStep, weight, fw, fh, 4 * fw,
                                dilateXStep, dilateYStep);
    }
}

namespace {

// m0 = d0 - d2, m1 = d1 + d2, m2 = d2 - d1, m3 = d3 - d1 from four consecutive units.
inline void TransformPair(const float* d, float* m) {
    const __m128 d0 = _mm_loadu_ps(d), d1 = _mm_loadu_ps(d + 4);
    const __m128 d2 = _mm_loadu_ps(d + 8), d3 = _mm_loadu_ps(d + 12);
    _mm_storeu_ps(m, _mm_sub_ps(d0, d2));
    _mm_storeu_ps(m + 4, _mm_add_ps(d1, d2));
    _mm_storeu_ps(m + 8, _mm_sub_ps(d2, d1));
    _mm_storeu_ps(m + 12, _mm_sub_ps(d3, d1));
}

}  // namespace

void TarnDepthwiseF23SourceUnit(const float* source, float* dest, std::size_t count) {
    // Pairs advance by two units but read four: count = 2 reads units 0 to 3, then 2 to 5, so
    // source needs 2 * count + 2 units.
    for (std::size_t u = 0; u < count; ++u) TransformPair(source + 8 * u, dest + 16 * u);
}

void TarnDepthwiseF23SourceTransform(const float* source, float* dest, int32_t unit, int32_t iw,
                                     int32_t pad, int32_t su, int32_t eu) {
    // Window u starts at unit 2u - pad, and units outside the line stay zero. With iw = 5, pad = 1
    // and unit = 3 the windows cover -1..2, 1..4 and 3..6, so just pair 1 can be read directly (su
    // = 1, eu = 2).
    const auto padded = [&](int32_t u) {
        float window[16] = {0};
        for (int i = 0; i < 4; ++i) {
            const int32_t position = 2 * u - pad + i;
            if (position >= 0 && position < iw)
                std::memcpy(window + 4 * i, source + 4 * position, 16);
        }
        TransformPair(window, dest + 16 * u);
    };
    for (int32_t u = 0; u < su && u < unit; ++u) padded(u);
    // No bound is checked on this path: the caller must ensure 2 * su - pad >= 0 and 2 * (eu - 1)
    // - pad + 4 <= iw.
    if (eu > su) TarnDepthwiseF23SourceUnit(source + 4 * (2 * su - pad), dest + 16 * su, eu - su);
    // Starting at the larger of su and eu avoids repeating pairs of the first loop when the direct
    // range is empty.
    for (int32_t u = eu > su ? eu : su; u < unit; ++u) padded(u);
}

void TarnDepthwiseF23MulTransform(const float* const* lines, const float* weight, float* dst,
                                  int32_t lineCount, int32_t ow) {
    const auto product = [&](int32_t u, int j) {
        __m128 m = _mm_setzero_ps();
        for (int r = 0; r < lineCount; ++r) {
            m = _mm_fmadd_ps(_mm_loadu_ps(lines[r] + 16 * u + 4 * j),
                             _mm_loadu_ps(weight + 16 * r + 4 * j), m);
        }
        return m;
    };
    const int32_t pairs = ow / 2;
    for (int32_t u = 0; u < pairs; ++u) {
        const __m128 m0 = product(u, 0), m1 = product(u, 1), m2 = product(u, 2);
        const __m128 m3 = product(u, 3);
        // Inputs 1, 2, 3, 4 transform to -2, 5, 1, 2; taps 1, 1, 1 transform to 1, 1.5, 0.5, 1.
        // The products -2, 7.5, 0.5, 2 give 6 = 1 + 2 + 3 here and 9 = 2 + 3 + 4 below.
        _mm_storeu_ps(dst + 8 * u, _mm_add_ps(_mm_add_ps(m0, m1), m2));
        _mm_storeu_ps(dst + 8 * u + 4, _mm_sub_ps(_mm_add_ps(m1, m3), m2));
    }
    // An odd width has room for just the first unit of the last pair, which does not need m3. With
    // ow = 5, units 0 to 3 come from the loop and unit 4 is written here.
    if (ow % 2 == 1) {
        const __m128 m0 = product(pairs, 0), m1 = product(pairs, 1), m2 = product(pairs, 2);
        _mm_storeu_ps(dst + 8 * pairs, _mm_add_ps(_mm_add_ps(m0, m1), m2));
    }
}

void TarnConvInt8UnitToFloat(float* dst, const int8_t* src, const int8_t* weight,
                             std::size_t srcDepthQuad, std::size_t srcDepthStep, std::size_t fw,
                             std::size_t fh, std::size_t weightYStep, std::size_t weightZStep,
                             std::size_t dilateXStep, std::size_t dilateYStep, const float* alpha) {
    float sum[4] = {0, 0, 0, 0};
    for (std::size_t sz = 0; sz < srcDepthQuad; ++sz) {
        for (std::size_t fy = 0; fy < fh; ++fy) {
            for (std::size_t fx = 0; fx < fw; ++fx) {
                const int8_t* s = src + sz * srcDepthStep + fy * dilateYStep + fx * dilateXStep;
                const int8_t* w = weight + sz * weightZStep + fy * weightYStep + 16 * fx;
                for (int i = 0; i < 4; ++i) {
                    // Weights come in blocks of 16 bytes, input channel i by output channel j. A
                    // product is at most 16384 in size, so the float sums stay exact up to 1024
                    // products of that size.
                    for (int j = 0; j < 4; ++j) sum[j] += float(int(s[i]) * int(w[4 * i + j]));
                }
            }
        }
    }
    for (int j = 0; j < 4; ++j) dst[j] = sum[j] * alpha[j];
}

void TarnConvInt8LineToFloat(float* dst, const int8_t* src, const int8_t* weight, std::size_t width,
                             std::size_t srcWStep, std::size_t srcDepthQuad,
                             std::size_t srcDepthStep, std::size_t fw, std::size_t fh,
                             std::size_t dilateXStep, std::size_t dilateYStep, const float* alpha) {
    for (std::size_t x = 0; x < width; ++x) {
        TarnConvInt8UnitToFloat(dst + 4 * x, src + x * srcWStep, weight, srcDepthQuad, srcDepthStep,
                                fw, fh, 16 * fw, 16 * fw * fh, dilateXStep, dilateYStep, alpha);
    }
}
