#include "tarn/backend/cpu/compute/packed_matmul.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cstring>

#include "tarn/backend/cpu/compute/channel_pack.h"

namespace {

constexpr std::size_t kTile = 16;

// Writes the four channel sums of eight rows, held one channel a register, as eight C4 units:
// bias added, then clamped to [minimum, maximum] (minimum wins when the bounds cross).
inline void StoreEightUnits(float* dst, __m256 r0, __m256 r1, __m256 r2, __m256 r3, __m256 bias,
                            __m256 minimum, __m256 maximum) {
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1);
    const __m256 t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3);
    const __m256 t3 = _mm256_unpackhi_ps(r2, r3);
    // u0 holds rows 0 and 4, u1 rows 1 and 5, u2 rows 2 and 6, u3 rows 3 and 7.
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44);
    const __m256 u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44);
    const __m256 u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 rows[4] = {
        _mm256_permute2f128_ps(u0, u1, 0x20), _mm256_permute2f128_ps(u2, u3, 0x20),
        _mm256_permute2f128_ps(u0, u1, 0x31), _mm256_permute2f128_ps(u2, u3, 0x31)};
    for (int i = 0; i < 4; ++i) {
        __m256 v = _mm256_add_ps(rows[i], bias);
        v = _mm256_max_ps(_mm256_min_ps(v, maximum), minimum);
        _mm256_storeu_ps(dst + 8 * i, v);
    }
}

// One packed tile times every column block. The sixteen rows sit in two registers per depth
// row and each of the block's four columns is broadcast against them: eight independent sums,
// enough to keep both FMA ports busy through the latency.
void PackedTile(float* C, const float* A, const float* B, std::size_t eSize,
                const std::size_t* parameter, const float* postParameters, const float* bias) {
    const std::size_t l = parameter[1];
    const std::size_t h = parameter[2];
    const std::size_t cStride = parameter[3] / sizeof(float);
    const std::size_t bStride = 4 * l + parameter[5] / sizeof(float);
    const std::size_t hC4 = (h + 3) / 4;
    const __m256 minimum = _mm256_set1_ps(postParameters ? postParameters[2] : -FLT_MAX);
    const __m256 maximum = _mm256_set1_ps(postParameters ? postParameters[3] : FLT_MAX);
    alignas(32) float partial[kTile * 4];
    for (std::size_t y = 0; y < hC4; ++y) {
        const float* b = B + y * bStride;
        __m256 c00 = _mm256_setzero_ps(), c01 = c00, c10 = c00, c11 = c00;
        __m256 c20 = c00, c21 = c00, c30 = c00, c31 = c00;
        const float* a = A;
        for (std::size_t z = 0; z < l; ++z, a += kTile, b += 4) {
            const __m256 a0 = _mm256_loadu_ps(a);
            const __m256 a1 = _mm256_loadu_ps(a + 8);
            __m256 w = _mm256_broadcast_ss(b);
            c00 = _mm256_fmadd_ps(a0, w, c00);
            c01 = _mm256_fmadd_ps(a1, w, c01);
            w = _mm256_broadcast_ss(b + 1);
            c10 = _mm256_fmadd_ps(a0, w, c10);
            c11 = _mm256_fmadd_ps(a1, w, c11);
            w = _mm256_broadcast_ss(b + 2);
            c20 = _mm256_fmadd_ps(a0, w, c20);
            c21 = _mm256_fmadd_ps(a1, w, c21);
            w = _mm256_broadcast_ss(b + 3);
            c30 = _mm256_fmadd_ps(a0, w, c30);
            c31 = _mm256_fmadd_ps(a1, w, c31);
        }
        const __m256 biasV =
            bias ? _mm256_broadcast_ps(reinterpret_cast<const __m128*>(bias + 4 * y))
                 : _mm256_setzero_ps();
        float* dst = C + y * cStride;
        // A partial tile goes through a local buffer so that rows past eSize are never written.
        float* target = eSize == kTile ? dst : partial;
        StoreEightUnits(target, c00, c10, c20, c30, biasV, minimum, maximum);
        StoreEightUnits(target + 32, c01, c11, c21, c31, biasV, minimum, maximum);
        if (target == partial) std::memcpy(dst, partial, eSize * 4 * sizeof(float));
    }
}

}  // namespace

void TarnPackMatMulA(float* destination, float** sourceGroup, const int32_t* info,
                     const int32_t* el) {
    const int32_t number = info[0];
    const std::size_t eReal = std::size_t(info[1]);
    const std::size_t offset = std::size_t(info[3]);
    if (number == 1 && offset == 1 && el[0] == int32_t(kTile) && el[2] == 0 && el[3] == 0) {
        // A whole tile of contiguous rows: each depth block is sixteen C4 units, transposed four
        // by four into four depth rows.
        const std::size_t l = std::size_t(el[1]);
        const std::size_t blocks = l / 4;
        for (std::size_t x4 = 0; x4 < blocks; ++x4) {
            const float* block = sourceGroup[0] + 4 * eReal * x4;
            float* rows = destination + 4 * x4 * kTile;
            for (std::size_t g = 0; g < kTile; g += 4) {
                __m128 r0 = _mm_loadu_ps(block + 4 * g);
                __m128 r1 = _mm_loadu_ps(block + 4 * g + 4);
                __m128 r2 = _mm_loadu_ps(block + 4 * g + 8);
                __m128 r3 = _mm_loadu_ps(block + 4 * g + 12);
                _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
                _mm_storeu_ps(rows + g, r0);
                _mm_storeu_ps(rows + kTile + g, r1);
                _mm_storeu_ps(rows + 2 * kTile + g, r2);
                _mm_storeu_ps(rows + 3 * kTile + g, r3);
            }
        }
        const float* block = sourceGroup[0] + 4 * eReal * blocks;
        for (std::size_t x = 4 * blocks; x < l; ++x) {
            float* row = destination + x * kTile;
            for (std::size_t y = 0; y < kTile; ++y) row[y] = block[4 * y + x % 4];
        }
        return;
    }
    for (int32_t n = 0; n < number; ++n) {
        const float* source = sourceGroup[n];
        const int32_t* record = el + 4 * n;
        const std::size_t e = std::size_t(record[0]);
        const std::size_t l = std::size_t(record[1]);
        const std::size_t eOffset = std::size_t(record[2]);
        const std::size_t lOffset = std::size_t(record[3]);
        for (std::size_t x = 0; x < l; ++x) {
            const float* block = source + 4 * eReal * (x / 4) + x % 4;
            float* row = destination + (lOffset + x) * kTile + eOffset;
            for (std::size_t y = 0; y < e; ++y) row[y % kTile] = block[4 * offset * y];
        }
    }
}

void TarnPackMatMulB(float* destination, const float* source, std::size_t h, std::size_t l,
                     bool transpose) {
    const std::size_t hC4 = (h + 3) / 4;
    if (h % 4 != 0) std::memset(destination, 0, hC4 * 4 * l * sizeof(float));
    if (transpose) {
        // h rows of l are h planes of l pixels: column n of the product is source row n.
        TarnPackC4(destination, source, l, h);
        return;
    }
    // In patches of 16 blocks by 8 rows: a block at a time would read one source row after
    // another at a stride of h floats, and a row at a time would write to every block at once;
    // a patch reads 8 short runs and writes 16.
    constexpr std::size_t kPatchBlocks = 16, kPatchRows = 8;
    const std::size_t full = h / 4;
    for (std::size_t y0 = 0; y0 < full; y0 += kPatchBlocks) {
        const std::size_t y1 = std::min(full, y0 + kPatchBlocks);
        std::size_t z = 0;
        for (; z + kPatchRows <= l; z += kPatchRows) {
            for (std::size_t y = y0; y < y1; ++y) {
                float* block = destination + y * 4 * l + 4 * z;
                const float* column = source + z * h + 4 * y;
                for (std::size_t k = 0; k < kPatchRows; ++k) {
                    _mm_storeu_ps(block + 4 * k, _mm_loadu_ps(column + k * h));
                }
            }
        }
        for (; z < l; ++z) {
            for (std::size_t y = y0; y < y1; ++y) {
                _mm_storeu_ps(destination + y * 4 * l + 4 * z,
                              _mm_loadu_ps(source + z * h + 4 * y));
            }
        }
    }
    const std::size_t rest = h % 4;
    if (rest != 0) {
        float* block = destination + full * 4 * l;
        for (std::size_t z = 0; z < l; ++z) {
            std::memcpy(block + 4 * z, source + z * h + 4 * full, rest * sizeof(float));
        }
    }
}

void TarnPackedMatMul(float* C, const float* A, const float* B, const std::size_t* parameter,
                      const float* postParameters, const float* bias) {
    PackedTile(C, A, B, kTile, parameter, postParameters, bias);
}

void TarnPackedMatMulRemain(float* C, const float* A, const float* B, std::size_t eSize,
                            const std::size_t* parameter, const float* postParameters,
                            const float* bias) {
    PackedTile(C, A, B, eSize, parameter, postParameters, bias);
}

void TarnStrassenMergeC4(float* c11, float* c12, float* c21, float* c22, float* x,
                         std::size_t cStride, std::size_t eSub, std::size_t hSub) {
    const std::size_t width = 4 * eSub;
    for (std::size_t y = 0; y < hSub; ++y) {
        float* r11 = c11 + y * cStride;
        float* r12 = c12 + y * cStride;
        float* r21 = c21 + y * cStride;
        float* r22 = c22 + y * cStride;
        const float* rx = x + y * width;
        std::size_t i = 0;
        for (; i + 8 <= width; i += 8) {
            const __m256 t = _mm256_add_ps(_mm256_loadu_ps(rx + i), _mm256_loadu_ps(r12 + i));
            const __m256 v21 = _mm256_loadu_ps(r21 + i);
            const __m256 v22 = _mm256_loadu_ps(r22 + i);
            const __m256 v11 = _mm256_loadu_ps(r11 + i);
            _mm256_storeu_ps(r12 + i, _mm256_add_ps(_mm256_add_ps(v22, v11), t));
            _mm256_storeu_ps(r22 + i, _mm256_add_ps(v22, _mm256_add_ps(t, v21)));
            _mm256_storeu_ps(r21 + i, _mm256_add_ps(t, v21));
        }
        for (; i < width; ++i) {
            const float t = rx[i] + r12[i];
            const float v21 = r21[i];
            const float v22 = r22[i];
            r12[i] = (v22 + r11[i]) + t;
            r22[i] = v22 + (t + v21);
            r21[i] = t + v21;
        }
    }
}

namespace {

// Columns of a block of the few-rows layout.
constexpr std::size_t kWide = 16;

// R rows of A times one 16-column block of B: two accumulators a row, each row of B loaded once
// for all R rows. With R up to 6 the twelve sums keep both FMA ports busy.
template <int R>
void FewRowsBlock(float* C, std::size_t cRowStride, const float* A, std::size_t aRowStride,
                  std::size_t aDepthStride, const float* b, std::size_t l, std::size_t columns,
                  __m256 bias0, __m256 bias1, __m256 minimum, __m256 maximum) {
    __m256 low[R], high[R];
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) low[r] = high[r] = _mm256_setzero_ps();
    for (std::size_t z = 0; z < l; ++z, b += kWide) {
        // Few rows do little work per row of B (one cache line), so B streams through at memory
        // speed: ask for it 32 rows ahead (past the end of the block is harmless for a
        // prefetch).
        _mm_prefetch(reinterpret_cast<const char*>(b + 32 * kWide), _MM_HINT_T0);
        const __m256 v0 = _mm256_loadu_ps(b);
        const __m256 v1 = _mm256_loadu_ps(b + 8);
        const float* a = A + z * aDepthStride;
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            const __m256 w = _mm256_broadcast_ss(a + r * aRowStride);
            low[r] = _mm256_fmadd_ps(w, v0, low[r]);
            high[r] = _mm256_fmadd_ps(w, v1, high[r]);
        }
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r) {
        // Bias, then the clamp in the packed tile's order: the same bits, NaN and infinities
        // included.
        const __m256 out0 =
            _mm256_max_ps(_mm256_min_ps(_mm256_add_ps(low[r], bias0), maximum), minimum);
        const __m256 out1 =
            _mm256_max_ps(_mm256_min_ps(_mm256_add_ps(high[r], bias1), maximum), minimum);
        float* row = C + r * cRowStride;
        if (columns == kWide) {
            _mm256_storeu_ps(row, out0);
            _mm256_storeu_ps(row + 8, out1);
        } else {
            alignas(32) float lanes[kWide];
            _mm256_store_ps(lanes, out0);
            _mm256_store_ps(lanes + 8, out1);
            std::memcpy(row, lanes, columns * sizeof(float));
        }
    }
}

using FewRowsFunction = void (*)(float*, std::size_t, const float*, std::size_t, std::size_t,
                                 const float*, std::size_t, std::size_t, __m256, __m256, __m256,
                                 __m256);
// By row count, 1 to 6.
constexpr FewRowsFunction kBlocks[7] = {nullptr,         FewRowsBlock<1>, FewRowsBlock<2>,
                                        FewRowsBlock<3>, FewRowsBlock<4>, FewRowsBlock<5>,
                                        FewRowsBlock<6>};

}  // namespace

void TarnPackMatMulBWide(float* destination, const float* source, std::size_t h, std::size_t l,
                         bool transpose) {
    const std::size_t blocks = (h + kWide - 1) / kWide;
    if (h % kWide != 0) std::memset(destination, 0, blocks * kWide * l * sizeof(float));
    if (transpose) {
        // Source row n is column n of the product.
        for (std::size_t n = 0; n < h; ++n) {
            float* column = destination + (n / kWide) * kWide * l + n % kWide;
            const float* row = source + n * l;
            for (std::size_t z = 0; z < l; ++z) column[z * kWide] = row[z];
        }
        return;
    }
    // Four blocks at a time: 64 contiguous source floats a row, four destination streams.
    constexpr std::size_t kPatchBlocks = 4;
    const std::size_t full = h / kWide;
    for (std::size_t y0 = 0; y0 < full; y0 += kPatchBlocks) {
        const std::size_t y1 = std::min(full, y0 + kPatchBlocks);
        for (std::size_t z = 0; z < l; ++z) {
            const float* row = source + z * h;
            for (std::size_t y = y0; y < y1; ++y) {
                float* block = destination + y * kWide * l + z * kWide;
                _mm256_storeu_ps(block, _mm256_loadu_ps(row + y * kWide));
                _mm256_storeu_ps(block + 8, _mm256_loadu_ps(row + y * kWide + 8));
            }
        }
    }
    const std::size_t rest = h % kWide;
    if (rest != 0) {
        float* block = destination + full * kWide * l;
        for (std::size_t z = 0; z < l; ++z) {
            std::memcpy(block + z * kWide, source + z * h + full * kWide, rest * sizeof(float));
        }
    }
}

void TarnFewRowsMatMul(float* C, std::size_t cRowStride, const float* A, std::size_t aRowStride,
                       std::size_t aDepthStride, const float* B, std::size_t e, std::size_t l,
                       std::size_t h, std::size_t firstBlock, std::size_t endBlock,
                       const float* bias, float minimum, float maximum) {
    const __m256 low = _mm256_set1_ps(minimum);
    const __m256 high = _mm256_set1_ps(maximum);
    for (std::size_t y = firstBlock; y < endBlock; ++y) {
        const std::size_t columns = std::min(kWide, h - y * kWide);
        alignas(32) float biasLanes[kWide] = {};
        if (bias != nullptr) std::memcpy(biasLanes, bias + y * kWide, columns * sizeof(float));
        const __m256 bias0 = _mm256_load_ps(biasLanes);
        const __m256 bias1 = _mm256_load_ps(biasLanes + 8);
        const float* b = B + y * kWide * l;
        float* c = C + y * kWide;
        for (std::size_t x = 0; x < e;) {
            const std::size_t rows = std::min<std::size_t>(6, e - x);
            kBlocks[rows](c + x * cRowStride, cRowStride, A + x * aRowStride, aRowStride,
                          aDepthStride, b, l, columns, bias0, bias1, low, high);
            x += rows;
        }
    }
}

void TarnMatMulRowKernel(const float* A, const float* B, float* C, const float* bias,
                         const Tarn::MatMulRowParam& param, int32_t tId) {
    const std::size_t l = std::size_t(param.l);
    const std::size_t h = std::size_t(param.h);
    const std::size_t step = std::size_t(param.numberThread);
    if (param.bTranspose) {
        for (std::size_t y = std::size_t(tId); y < h; y += step) {
            const float* row = B + y * l;
            __m256 sum = _mm256_setzero_ps();
            std::size_t x = 0;
            for (; x + 8 <= l; x += 8) {
                sum = _mm256_fmadd_ps(_mm256_loadu_ps(A + x), _mm256_loadu_ps(row + x), sum);
            }
            __m128 quad = _mm_add_ps(_mm256_castps256_ps128(sum), _mm256_extractf128_ps(sum, 1));
            for (; x + 4 <= l; x += 4) {
                quad = _mm_fmadd_ps(_mm_loadu_ps(A + x), _mm_loadu_ps(row + x), quad);
            }
            quad = _mm_add_ps(quad, _mm_movehl_ps(quad, quad));
            quad = _mm_add_ss(quad, _mm_movehdup_ps(quad));
            float total = _mm_cvtss_f32(quad);
            for (; x < l; ++x) total += A[x] * row[x];
            C[y] = bias ? total + bias[y] : total;
        }
        return;
    }
    const std::size_t hC4 = h / 4;
    for (std::size_t y4 = std::size_t(tId); y4 < hC4; y4 += step) {
        const float* column = B + 4 * y4;
        // Two interleaved sums halve the dependency chain of the accumulation.
        __m128 even = bias ? _mm_loadu_ps(bias + 4 * y4) : _mm_setzero_ps();
        __m128 odd = _mm_setzero_ps();
        std::size_t x = 0;
        for (; x + 2 <= l; x += 2) {
            even = _mm_fmadd_ps(_mm_set1_ps(A[x]), _mm_loadu_ps(column + x * h), even);
            odd = _mm_fmadd_ps(_mm_set1_ps(A[x + 1]), _mm_loadu_ps(column + (x + 1) * h), odd);
        }
        if (x < l) even = _mm_fmadd_ps(_mm_set1_ps(A[x]), _mm_loadu_ps(column + x * h), even);
        _mm_storeu_ps(C + 4 * y4, _mm_add_ps(even, odd));
    }
    for (std::size_t y = 4 * hC4 + std::size_t(tId); y < h; y += step) {
        float total = bias ? bias[y] : 0.0f;
        for (std::size_t x = 0; x < l; ++x) total += A[x] * B[x * h + y];
        C[y] = total;
    }
}
