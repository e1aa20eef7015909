#include "tarn/backend/cpu/compute/int8_gemm.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "tarn/backend/cpu/compute/int8_convert.h"

namespace {

// The requantisation of one lane: bounded in float, then rounded by R.
inline int8_t requantise(int32_t acc, int32_t bias, float scale, float lower, float upper) {
    float v = static_cast<float>(acc + bias) * scale;
    v = std::min(std::max(v, lower), upper);
    return static_cast<int8_t>(Tarn::roundHalfAwayToInt32(v));
}

// The sum of the eight int32 lanes.
inline int32_t horizontalSum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4e));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xb1));
    return _mm_cvtsi128_si32(s);
}

}  // namespace

// Products of two int8 values fit int16 and a madd of two adds fits int32, so widening to 16 bits
// and madd gives the exact int32 sums of the plain loops.
void TarnGemmInt8Unit(int8_t* destination, const int8_t* source, const int8_t* weights,
                      std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                      const Tarn::Int8PostParameters* post, std::size_t columnCount) {
    const float lower = static_cast<float>(post->lowerBound);
    const float upper = static_cast<float>(post->upperBound);
    for (std::size_t d = 0; d < outputQuads; ++d) {
        const int8_t* w = weights + d * depthSteps * 64;
        for (std::size_t x = 0; x < columnCount; ++x) {
            __m256i acc[4] = {_mm256_setzero_si256(), _mm256_setzero_si256(),
                              _mm256_setzero_si256(), _mm256_setzero_si256()};
            for (std::size_t s = 0; s < depthSteps; ++s) {
                const __m256i column = _mm256_cvtepi8_epi16(
                    _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + s * 32 + x * 16)));
                for (int k = 0; k < 4; ++k) {
                    const __m256i row = _mm256_cvtepi8_epi16(
                        _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + s * 64 + k * 16)));
                    acc[k] = _mm256_add_epi32(acc[k], _mm256_madd_epi16(row, column));
                }
            }
            for (int k = 0; k < 4; ++k) {
                const std::size_t channel = 4 * d + k;
                destination[d * outputStride + 4 * x + k] = requantise(
                    horizontalSum(acc[k]), post->bias[channel], post->scale[channel], lower, upper);
            }
        }
    }
}

namespace Tarn {
namespace Scalar {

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
                    for (int i = 0; i < 16; ++i) acc[k] += int32_t{row[i]} * column[i];
                }
            }
            for (int k = 0; k < 4; ++k) {
                const std::size_t channel = 4 * d + k;
                float v = static_cast<float>(acc[k] + post->bias[channel]) * post->scale[channel];
                v = std::min(std::max(v, lower), upper);
                destination[d * outputStride + 4 * x + k] =
                    static_cast<int8_t>(Tarn::roundHalfAwayToInt32(v));
            }
        }
    }
}

}  // namespace Scalar
}  // namespace Tarn

void TarnGemmInt8UnitFast(int8_t* destination, const int8_t* source, const int8_t* weights,
                          std::size_t depthSteps, std::size_t outputStride, std::size_t outputQuads,
                          const Tarn::Int8PostParameters* post, std::size_t columnCount) {
    TarnGemmInt8Unit(destination, source, weights, depthSteps, outputStride, outputQuads, post,
                     columnCount);
}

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
                    acc += int32_t{source[j * inputStep + fy * tapYStep + fx * tapXStep + k]} *
                           weights[(fy * tapsWide + fx) * 4 + k];
                }
            }
            float v = static_cast<float>(acc + post->bias[k]) * post->scale[k];
            v = std::min(std::max(v, lower), upper);
            destination[4 * j + k] = static_cast<int8_t>(Tarn::roundHalfAwayToInt32(v));
        }
    }
}

namespace {

void gemmInt8ToFloat(float* destination, const int8_t* source, const int8_t* weights,
                     std::size_t depthSteps, std::size_t columns, std::size_t outputStride,
                     std::size_t outputQuads) {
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

void TarnGemmInt8ToFloatUnit(float* destination, const int8_t* source, const int8_t* weights,
                             std::size_t depthSteps, std::size_t outputStride,
                             std::size_t outputQuads) {
    gemmInt8ToFloat(destination, source, weights, depthSteps, 2, outputStride, outputQuads);
}

void TarnGemmInt8ToFloatRemain(float* destination, const int8_t* source, const int8_t* weights,
                               std::size_t depthSteps, std::size_t columnCount,
                               std::size_t outputStride, std::size_t outputQuads) {
    gemmInt8ToFloat(destination, source, weights, depthSteps, columnCount, outputStride,
                    outputQuads);
}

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
                std::memset(out + 4, 0, 4);
            }
        }
    }
}

void TarnClampInt8(int8_t* data, std::size_t count, int lowerBound, int upperBound) {
    const int8_t lower = static_cast<int8_t>(lowerBound), upper = static_cast<int8_t>(upperBound);
    for (std::size_t i = 0; i < count; ++i) data[i] = std::min(std::max(data[i], lower), upper);
}
