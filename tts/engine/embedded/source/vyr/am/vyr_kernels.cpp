// The AVX2 compute kernels. Each keeps the summation order, fused steps and rounding of its plain
// version in vyr_kernels_scalar.cpp; only the order of independent work differs.
#include "tts/engine/embedded/source/vyr/am/vyr_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "tts/engine/embedded/source/vyr/am/vyr_kernels_common.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"

namespace kavu {

// AddMatMulFloat8 calls this before it touches its output. A matrix without columns passes, as no
// sum of it would be read.
void kernel_detail::RequireColSums(const vyrFloat8RuntimeMatrix& w,
                                   const vyrFloat8RuntimeMatrix& x) {
    if ((w.col_sums_ == nullptr && w.cols_ > 0) || (x.col_sums_ == nullptr && x.cols_ > 0)) {
        VyrError("AddMatMulFloat8", __FILE__, __LINE__, "float8 operand without column sums");
    }
}

using namespace kernel_detail;

// ---- float products ----

namespace {

// NP pairs of W columns against NX X columns over one block of the shared dimension. Each 256-bit
// accumulator holds the four partial sums a0..a3 of two cells (one W column per 128-bit half), so
// every cell keeps its own four-lane fused chain in increasing k.
template <int NP, int NX>
void FloatBlock(const float* const* w, const float* const* x, size_t k0, size_t len,
                float (*cells)[4]) {
    // One accumulator for each pair of W columns and each X column: the largest shape, 2 x 4,
    // needs eight registers and leaves room for the loaded operands.
    __m256 acc[NP][NX];
    for (int p = 0; p < NP; ++p)
        for (int j = 0; j < NX; ++j) acc[p][j] = _mm256_setzero_ps();
    // Only whole groups of 32 rows take the fused path, although the loop steps by 4. For 70 rows,
    // 64 are fused and the last 6 go through the remainder loop below; widening the fused part
    // would change the rounding of the result.
    const size_t fused = len / 32 * 32;
    for (size_t k = k0; k < k0 + fused; k += 4) {
        __m256 wp[NP];
        for (int p = 0; p < NP; ++p) {
            // Column 2p fills the low half and column 2p + 1 the high half, while the four X
            // values are repeated in both halves. One fused step thus advances two cells without
            // mixing their sums.
            wp[p] = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(w[2 * p] + k)),
                                         _mm_loadu_ps(w[2 * p + 1] + k), 1);
        }
        for (int j = 0; j < NX; ++j) {
            const __m256 xb = _mm256_broadcast_ps(reinterpret_cast<const __m128*>(x[j] + k));
            for (int p = 0; p < NP; ++p) acc[p][j] = _mm256_fmadd_ps(wp[p], xb, acc[p][j]);
        }
    }
    for (int p = 0; p < NP; ++p) {
        for (int j = 0; j < NX; ++j) {
            alignas(32) float lanes[8];
            _mm256_store_ps(lanes, acc[p][j]);
            for (int half = 0; half < 2; ++half) {
                float* a = lanes + 4 * half;
                const float* wc = w[2 * p + half];
                // The rows left over are added to the first partial sum alone, one after another,
                // before the four sums are joined.
                for (size_t k = k0 + fused; k < k0 + len; ++k) a[0] = a[0] + wc[k] * x[j][k];
                float& cell = cells[2 * p + half][j];
                // Float addition depends on its order, so this grouping is part of the result: the
                // cell's earlier value takes a[0], then a[1], then the sum of the other two.
                cell = ((cell + a[0]) + a[1]) + (a[2] + a[3]);
            }
        }
    }
}

// Computes each cell from zero, cutting the shared dimension into blocks of kFloatKBlock rows. The
// cells carry the running sum from one block to the next and the partial sums are folded in at
// each block's end, so the block size influences the rounding as well as the speed.
template <int NP, int NX>
void FloatCells(const float* const* w, const float* const* x, size_t k_total, float (*cells)[4]) {
    for (int i = 0; i < 2 * NP; ++i)
        for (int j = 0; j < 4; ++j) cells[i][j] = 0.0f;
    for (size_t k0 = 0; k0 < k_total; k0 += kFloatKBlock) {
        FloatBlock<NP, NX>(w, x, k0, std::min(kFloatKBlock, k_total - k0), cells);
    }
}

using FloatCellsFn = void (*)(const float* const*, const float* const*, size_t, float (*)[4]);

// Takes 1 or 2 pairs and 1 to 4 X columns, and does not check them; other values would index
// outside the table.
FloatCellsFn PickFloatCells(int pairs, int nx) {
    static const FloatCellsFn table[2][4] = {
        {FloatCells<1, 1>, FloatCells<1, 2>, FloatCells<1, 3>, FloatCells<1, 4>},
        {FloatCells<2, 1>, FloatCells<2, 2>, FloatCells<2, 3>, FloatCells<2, 4>}};
    return table[pairs - 1][nx - 1];
}

// Runs the float product in groups of up to 4 W columns x 4 X columns and hands every finished
// cell to `store` (n, t, cell).
template <class Store>
void FloatProduct(const vyrFloatRuntimeMatrix& w, const vyrFloatRuntimeMatrix& x, Store store) {
    // Cell (n, t) is the dot product of column n of W and column t of X, so W is used as if
    // transposed. The row count comes from X alone, and W must have as many rows.
    const size_t n_total = w.cols_;
    const size_t t_total = x.cols_;
    const size_t k_total = x.rows_;
    for (size_t t0 = 0; t0 < t_total; t0 += 4) {
        const int nx = static_cast<int>(std::min<size_t>(4, t_total - t0));
        const float* xs[4];
        for (int j = 0; j < nx; ++j) xs[j] = x.Col(t0 + j);
        for (size_t n0 = 0; n0 < n_total; n0 += 4) {
            const int nw = static_cast<int>(std::min<size_t>(4, n_total - n0));
            const float* ws[4];
            // Missing W columns repeat the last one, so that the pairs are complete. With 5
            // columns the second group has nw = 1: one pair runs on column 4 twice, and only the
            // first of its two results is stored.
            for (int i = 0; i < 4; ++i) ws[i] = w.Col(n0 + std::min(i, nw - 1));
            float cells[4][4];
            PickFloatCells((nw + 1) / 2, nx)(ws, xs, k_total, cells);
            for (int i = 0; i < nw; ++i)
                for (int j = 0; j < nx; ++j) store(n0 + i, t0 + j, cells[i][j]);
        }
    }
}

}  // namespace

// Adds to the values already in `cells`, which need four entries. Unlike FloatCells it treats all
// `len` rows as one block, so the partial sums are joined once at the end.
void DotColumns4(const float* w, const float* x, size_t x_stride, float* cells, size_t len) {
    const float* ws[2] = {w, w};
    const float* xs[4] = {x, x + x_stride, x + 2 * x_stride, x + 3 * x_stride};
    float block[2][4];
    // FloatBlock works on pairs of W columns, so the single column stands in both places and both
    // result rows start alike; row 0 is the one read back.
    for (int j = 0; j < 4; ++j) block[0][j] = block[1][j] = cells[j];
    FloatBlock<1, 4>(ws, xs, 0, len, block);
    for (int j = 0; j < 4; ++j) cells[j] = block[0][j];
}

// The old content of `out` enters last, after the cell's whole sum is complete. `out` must already
// have a row for each W column and a column for each X column.
void AddMatMul(vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& w,
               const vyrFloatRuntimeMatrix& x) {
    FloatProduct(w, x,
                 [&out](size_t n, size_t t, float cell) { out.At(n, t) = out.At(n, t) + cell; });
}

// Computes beta * out + W'X. A zero beta still multiplies the old content, so `out` must hold
// finite numbers on entry.
void ScaleAddMatMul(vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& w,
                    const vyrFloatRuntimeMatrix& x, float beta) {
    const size_t n_total = w.cols_;
    FloatProduct(w, x, [&out, beta, n_total](size_t n, size_t t, float cell) {
        float& y = out.At(n, t);
        // The row's place among n_total decides whether scaling and adding round once or twice.
        // The two forms can differ in the last bit, so the choice must stay with FusedScaleRow.
        y = FusedScaleRow(n, n_total) ? std::fmaf(y, beta, cell) : y * beta + cell;
    });
}

// ---- code products ----

void AddScaledIntRow(float* y, const int32_t* x, size_t n, float s) {
    // Groups and remainder both convert first and then do one fused step, so an element's result
    // does not depend on where the groups end. Sums beyond 2^24 in magnitude may already be
    // rounded by the conversion to float.
    const __m256 scale = _mm256_set1_ps(s);
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v =
            _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)));
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(v, scale, _mm256_loadu_ps(y + i)));
    }
    for (; i < n; ++i) y[i] = std::fmaf(static_cast<float>(x[i]), s, y[i]);
}

// Adds the dot product of two code runs to what *cell holds.
void DotUint8(const uint8_t* a, const uint8_t* b, int32_t* cell, size_t n) {
    __m256i acc = _mm256_setzero_si256();
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i va =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)));
        const __m256i vb =
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
        // Codes reach 255, so a pair of products is at most 2 * 65025 = 130050, well inside an
        // int32 lane. Widening to 16 bits first keeps the sum exact, whereas the byte multiply-add
        // instruction takes one operand as signed and saturates.
        acc = _mm256_add_epi32(acc, _mm256_madd_epi16(va, vb));
    }
    alignas(32) uint32_t lanes[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), acc);
    // Summed as unsigned numbers, for which wrapping modulo 2^32 is defined; a signed overflow
    // would not be.
    uint32_t sum = static_cast<uint32_t>(*cell);
    for (uint32_t lane : lanes) sum += lane;
    for (; i < n; ++i) sum += static_cast<uint32_t>(a[i]) * b[i];
    *cell = static_cast<int32_t>(sum);
}

namespace {

// Sixteen codes of a column, widened to int16 lanes.
inline __m256i Load16(const int16_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
// Zero extension keeps codes from 128 to 255 positive in the int16 lanes, so both code types can
// share the same multiply-add.
inline __m256i Load16(const uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// The eight int32 lanes of each of eight accumulators summed (modulo 2^32) into one vector:
// lane i holds the sum of acc[i].
inline __m256i ReduceEight(const __m256i* acc) {
    // The horizontal add works inside each 128-bit half. After two rounds the low half of s0123
    // holds the sums of lanes 0 to 3 of acc[0] to acc[3], and the high half those of lanes 4 to 7.
    const __m256i s01 = _mm256_hadd_epi32(acc[0], acc[1]);
    const __m256i s23 = _mm256_hadd_epi32(acc[2], acc[3]);
    const __m256i s45 = _mm256_hadd_epi32(acc[4], acc[5]);
    const __m256i s67 = _mm256_hadd_epi32(acc[6], acc[7]);
    const __m256i s0123 = _mm256_hadd_epi32(s01, s23);
    const __m256i s4567 = _mm256_hadd_epi32(s45, s67);
    // s0123 = [0 1 2 3 | 0 1 2 3] halves; fold the halves.
    const __m256i lo = _mm256_permute2x128_si256(s0123, s4567, 0x20);
    // Selector 0x20 above joins the two low halves and 0x31 the two high halves, so the final
    // addition meets matching accumulators.
    const __m256i hi = _mm256_permute2x128_si256(s0123, s4567, 0x31);
    return _mm256_add_epi32(lo, hi);
}

// Exact integer dot products (modulo 2^32) of 4 W columns with 2 X columns over all of K. The
// reads of a last partial group stay inside each column's stride (or, for one-row matrices,
// inside the storage of the following columns); the X lanes past K are masked to 0.
template <class Code>
void IntCells4x2(const Code* const* w, const Code* const* x, size_t k_total, int32_t* sums) {
    // Accumulators 0 to 3 belong to the first X column and 4 to 7 to the second, each in the order
    // of the W columns. ReduceEight keeps this order, and IntProduct relies on it when it reads
    // `sums`.
    __m256i acc[8];
    for (auto& a : acc) a = _mm256_setzero_si256();
    size_t k = 0;
    for (; k + 16 <= k_total; k += 16) {
        const __m256i w0 = Load16(w[0] + k), w1 = Load16(w[1] + k);
        const __m256i w2 = Load16(w[2] + k), w3 = Load16(w[3] + k);
        const __m256i x0 = Load16(x[0] + k);
        // Each lane adds two neighbouring products. Even four codes of -32768, whose sum is 2^31,
        // leave the right bit pattern modulo 2^32.
        acc[0] = _mm256_add_epi32(acc[0], _mm256_madd_epi16(w0, x0));
        acc[1] = _mm256_add_epi32(acc[1], _mm256_madd_epi16(w1, x0));
        acc[2] = _mm256_add_epi32(acc[2], _mm256_madd_epi16(w2, x0));
        acc[3] = _mm256_add_epi32(acc[3], _mm256_madd_epi16(w3, x0));
        const __m256i x1 = Load16(x[1] + k);
        acc[4] = _mm256_add_epi32(acc[4], _mm256_madd_epi16(w0, x1));
        acc[5] = _mm256_add_epi32(acc[5], _mm256_madd_epi16(w1, x1));
        acc[6] = _mm256_add_epi32(acc[6], _mm256_madd_epi16(w2, x1));
        acc[7] = _mm256_add_epi32(acc[7], _mm256_madd_epi16(w3, x1));
    }
    if (k < k_total) {
        alignas(32) static const int16_t kLaneIndex[16] = {0, 1, 2,  3,  4,  5,  6,  7,
                                                           8, 9, 10, 11, 12, 13, 14, 15};
        // With 37 rows and k = 32, lanes 0 to 4 pass the test 5 > index and the others become 0.
        // Masking X is enough, since whatever W holds in those lanes is multiplied by zero.
        const __m256i keep =
            _mm256_cmpgt_epi16(_mm256_set1_epi16(static_cast<int16_t>(k_total - k)),
                               _mm256_load_si256(reinterpret_cast<const __m256i*>(kLaneIndex)));
        const __m256i x0 = _mm256_and_si256(Load16(x[0] + k), keep);
        const __m256i x1 = _mm256_and_si256(Load16(x[1] + k), keep);
        for (int i = 0; i < 4; ++i) {
            const __m256i wi = Load16(w[i] + k);
            acc[i] = _mm256_add_epi32(acc[i], _mm256_madd_epi16(wi, x0));
            acc[4 + i] = _mm256_add_epi32(acc[4 + i], _mm256_madd_epi16(wi, x1));
        }
    }
    // Writes eight values, so `sums` must have room for all of them even when the caller uses
    // fewer.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sums), ReduceEight(acc));
}

// The integer product into int32 tiles of 128 W columns x 16 X columns, each stored as soon as
// it is complete with AddScaledIntRow.
template <class Matrix>
void IntProduct(vyrFloatRuntimeMatrix& out, const Matrix& w, const Matrix& x, float s) {
    using Code = std::remove_const_t<std::remove_reference_t<decltype(*w.data_)>>;
    // The codes are multiplied as they stand, and `s` is applied once for each finished cell. Any
    // offset of the codes is left to the caller, as AddMatMulFloat8 shows.
    const size_t n_total = w.cols_;
    const size_t t_total = x.cols_;
    const size_t k_total = x.rows_;
    constexpr size_t kXBlock = 16;
    // One row for each X column of the block. The tile is not cleared: every entry that
    // AddScaledIntRow reads below has been written for the current block.
    alignas(32) int32_t tile[kXBlock][kWBlock];
    for (size_t t0 = 0; t0 < t_total; t0 += kXBlock) {
        const size_t tb = std::min(kXBlock, t_total - t0);
        for (size_t n0 = 0; n0 < n_total; n0 += kWBlock) {
            const size_t nb = std::min(kWBlock, n_total - n0);
            for (size_t j = 0; j < tb; j += 2) {
                // IntCells4x2 needs two X columns, so an odd last one is paired with itself. With
                // tb = 5, j = 4 uses column 4 twice and the second half of the sums is ignored.
                const Code* xs[2] = {
                    reinterpret_cast<const Code*>(x.Col(t0 + j)),
                    reinterpret_cast<const Code*>(x.Col(t0 + std::min(j + 1, tb - 1)))};
                for (size_t i = 0; i < nb; i += 4) {
                    const Code* ws[4];
                    for (size_t q = 0; q < 4; ++q) {
                        // A short last group repeats its final W column in the same way, and
                        // `width` keeps the repeated results out of the tile. With nb = 6, the
                        // group at i = 4 uses columns 4, 5, 5, 5 and stores two sums.
                        ws[q] = reinterpret_cast<const Code*>(w.Col(n0 + std::min(i + q, nb - 1)));
                    }
                    alignas(32) int32_t sums[8];
                    IntCells4x2(ws, xs, k_total, sums);
                    const size_t width = std::min<size_t>(4, nb - i);
                    for (size_t q = 0; q < width; ++q) tile[j][i + q] = sums[q];
                    if (j + 1 < tb) {
                        for (size_t q = 0; q < width; ++q) tile[j + 1][i + q] = sums[4 + q];
                    }
                }
            }
            // Runs once the whole depth has been summed in integers, so each output cell is
            // converted, scaled and added a single time.
            for (size_t j = 0; j < tb; ++j) AddScaledIntRow(out.Col(t0 + j) + n0, tile[j], nb, s);
        }
    }
}

// Float value of uint32 values, correctly rounded (the signed conversion covers only 2^31).
inline __m256 Uint32ToFloat(__m256i v) {
    // Both 16-bit parts convert exactly and the multiplication by 65536 is exact too, so only the
    // final addition rounds. For 2147483649 the parts are 32768 and 1, giving 2147483648, where a
    // signed conversion would turn the value negative.
    const __m256 high = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 16));
    const __m256 low = _mm256_cvtepi32_ps(_mm256_and_si256(v, _mm256_set1_epi32(0xFFFF)));
    return _mm256_add_ps(_mm256_mul_ps(high, _mm256_set1_ps(65536.0f)), low);
}

}  // namespace

// Float16 codes stand for code * scale with no offset, so the integer product times both scales is
// the whole result and no column sums are needed.
void AddMatMulFloat16(vyrFloatRuntimeMatrix& out, const vyrFloat16RuntimeMatrix& w,
                      const vyrFloat16RuntimeMatrix& x) {
    IntProduct(out, w, x, w.scale_ * x.scale_);
}

// A float8 code q stands for q * scale + min, so a product of two such values has four parts: code
// times code, each code times the other side's minimum, and the two minima. IntProduct adds the
// first part; the rest depend only on column sums and the number of rows, and are added afterwards
// in one pass over `out`.
void AddMatMulFloat8(vyrFloatRuntimeMatrix& out, const vyrFloat8RuntimeMatrix& w,
                     const vyrFloat8RuntimeMatrix& x) {
    RequireColSums(w, x);
    IntProduct(out, w, x, w.scale_ * x.scale_);
    const ZeroPointTerms terms(w, x);
    const __m256 zx_sw = _mm256_set1_ps(terms.zx_sw);
    const __m256 constant = _mm256_set1_ps(terms.constant);
    for (size_t t = 0; t < x.cols_; ++t) {
        // The part that depends on the X column alone is computed once and shared by all W columns
        // of this output column.
        const float x_term = static_cast<float>(x.col_sums_[t]) * terms.zw_sx;
        const __m256 x_terms = _mm256_set1_ps(x_term);
        float* y = out.Col(t);
        size_t n = 0;
        for (; n + 8 <= w.cols_; n += 8) {
            const __m256 sums = Uint32ToFloat(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.col_sums_ + n)));
            // The order is fixed: the W sum is fused with the X term, then the constant is added,
            // then the old output. The remainder loop follows the same steps, so a row's result
            // does not depend on which loop handles it.
            const __m256 c = _mm256_fmadd_ps(sums, zx_sw, x_terms);
            _mm256_storeu_ps(y + n,
                             _mm256_add_ps(_mm256_add_ps(c, constant), _mm256_loadu_ps(y + n)));
        }
        for (; n < w.cols_; ++n) {
            const float c = std::fmaf(static_cast<float>(w.col_sums_[n]), terms.zx_sw, x_term);
            y[n] = (c + terms.constant) + y[n];
        }
    }
}

// ---- float8 coding ----

void QuantizeFrom(vyrFloat8RuntimeMatrix& q, const vyrFloatRuntimeMatrix& x) {
    // The extremes start at opposite ends of the float range, so the first ordinary value replaces
    // both. The vector lanes and the scalar remainder keep separate extremes, which are merged
    // after the scan.
    __m256 vmax = _mm256_set1_ps(-FLT_MAX);
    __m256 vmin = _mm256_set1_ps(FLT_MAX);
    float maximum = -FLT_MAX;
    float minimum = FLT_MAX;
    for (size_t c = 0; c < x.cols_; ++c) {
        const float* col = x.Col(c);
        size_t r = 0;
        for (; r + 8 <= x.rows_; r += 8) {
            const __m256 v = _mm256_loadu_ps(col + r);
            vmax = _mm256_max_ps(v, vmax);  // not-a-number is passed over
            vmin = _mm256_min_ps(v, vmin);
        }
        for (; r < x.rows_; ++r) {
            // A comparison with not-a-number is false, so such values leave the extremes unchanged
            // here too.
            maximum = col[r] > maximum ? col[r] : maximum;
            minimum = col[r] < minimum ? col[r] : minimum;
        }
    }
    alignas(32) float lanes_max[8], lanes_min[8];
    _mm256_store_ps(lanes_max, vmax);
    _mm256_store_ps(lanes_min, vmin);
    for (int i = 0; i < 8; ++i) {
        maximum = lanes_max[i] > maximum ? lanes_max[i] : maximum;
        minimum = lanes_min[i] < minimum ? lanes_min[i] : minimum;
    }
    q.max_ = maximum;
    q.min_ = minimum;
    // The range is divided into levels_ equal steps. If levels_ is 255, a range from -1 to 1.55
    // gives steps of about 0.01, and the value 0.5 gets the code 150.
    q.scale_ = (maximum - minimum) / static_cast<float>(q.levels_);
    // A constant input has scale 0, so r is infinite and 0 * r is not a number. The clamps below
    // turn that into code 0, which decodes to the minimum, the constant itself.
    const float r = 1.0f / q.scale_;
    q.Resize(x.rows_, x.cols_);
    // Holds one sum of codes for each column, filled at the end of each pass below;
    // AddMatMulFloat8 refuses a matrix without them.
    q.ReserveColSums(q.cols_);
    const float levels = static_cast<float>(q.levels_);
    // The rows before this limit round halves to the even neighbour and the rows after it away
    // from zero: 2.5 becomes 2 in the first part and 3 in the second. Moving the limit would
    // change codes.
    const size_t grouped = Float8GroupedRows(q.rows_);
    const __m256 vminimum = _mm256_set1_ps(minimum);
    const __m256 vr = _mm256_set1_ps(r);
    const __m256 vlevels = _mm256_set1_ps(levels);
    for (size_t c = 0; c < q.cols_; ++c) {
        const float* in = x.Col(c);
        unsigned char* codes = q.Col(c);
        __m256i vsum = _mm256_setzero_si256();
        size_t i = 0;
        for (; i + 8 <= grouped; i += 8) {
            __m256 v = _mm256_mul_ps(_mm256_sub_ps(_mm256_loadu_ps(in + i), vminimum), vr);
            v = _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
            // The zero is the second operand of the maximum, which is the one returned for
            // not-a-number; with the operands swapped, such a value would get through to the
            // conversion.
            v = _mm256_min_ps(_mm256_max_ps(v, _mm256_setzero_ps()), vlevels);
            // The values are already whole numbers, so this conversion does not round again, and
            // `vsum` adds exactly the codes that are stored.
            const __m256i ints = _mm256_cvtps_epi32(v);
            vsum = _mm256_add_epi32(vsum, ints);
            const __m128i words =
                _mm_packs_epi32(_mm256_castsi256_si128(ints), _mm256_extracti128_si256(ints, 1));
            // Stores just the eight codes of this group. The packing steps do not saturate,
            // because the values were clamped to the range of a byte beforehand.
            _mm_storel_epi64(reinterpret_cast<__m128i*>(codes + i), _mm_packus_epi16(words, words));
        }
        alignas(32) uint32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), vsum);
        uint32_t sum = 0;
        for (uint32_t lane : lanes) sum += lane;
        for (; i < grouped; ++i) {  // an odd group of four
            float v = std::nearbyintf((in[i] - minimum) * r);
            // Written so that not-a-number fails the comparison and becomes 0, as in the vector
            // clamp.
            v = v > 0.0f ? v : 0.0f;
            v = v < levels ? v : levels;
            codes[i] = static_cast<uint8_t>(v);
            sum += codes[i];
        }
        for (; i < q.rows_; ++i) {
            float v = std::roundf((in[i] - minimum) * r);
            uint8_t code;
            // The range is checked before the cast, since converting not-a-number or a value
            // outside the byte range to uint8_t is undefined.
            if (std::isnan(v) || v < 0.0f) {
                code = 0;
            } else if (v > levels) {
                code = q.levels_;
            } else {
                code = static_cast<uint8_t>(v);
            }
            codes[i] = code;
            sum += code;
        }
        // Must be the sum of the final, clamped codes: AddMatMulFloat8 uses it to correct for the
        // minimum, and a sum taken before clamping would shift a whole output row or column.
        q.col_sums_[c] = sum;
    }
}

// Resizes `out` only when its shape differs. Each value is one multiplication of the code by the
// scale, rounded alike in the groups and in the remainder.
void DequantizeFloat16(vyrFloatRuntimeMatrix& out, const vyrFloat16RuntimeMatrix& m) {
    if (out.rows_ != m.rows_ || out.cols_ != m.cols_) out.Resize(m.rows_, m.cols_);
    const __m256 scale = _mm256_set1_ps(m.scale_);
    for (size_t c = 0; c < m.cols_; ++c) {
        const int16_t* in = m.Col(c);
        float* y = out.Col(c);
        size_t r = 0;
        for (; r + 8 <= m.rows_; r += 8) {
            const __m256i ints =
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + r)));
            _mm256_storeu_ps(y + r, _mm256_mul_ps(_mm256_cvtepi32_ps(ints), scale));
        }
        for (; r < m.rows_; ++r) y[r] = static_cast<float>(in[r]) * m.scale_;
    }
}

// Undoes the coding of QuantizeFrom as code * scale + min with a single rounding, so code 0 gives
// back the minimum exactly.
void DequantizeFloat8(vyrFloatRuntimeMatrix& out, const vyrFloat8RuntimeMatrix& m) {
    if (out.rows_ != m.rows_ || out.cols_ != m.cols_) out.Resize(m.rows_, m.cols_);
    const __m256 scale = _mm256_set1_ps(m.scale_);
    const __m256 minimum = _mm256_set1_ps(m.min_);
    for (size_t c = 0; c < m.cols_; ++c) {
        const uint8_t* in = m.Col(c);
        float* y = out.Col(c);
        size_t r = 0;
        for (; r + 8 <= m.rows_; r += 8) {
            // Loads only eight bytes, so a group does not read past the rows it covers.
            const __m256i ints =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + r)));
            _mm256_storeu_ps(y + r, _mm256_fmadd_ps(_mm256_cvtepi32_ps(ints), scale, minimum));
        }
        for (; r < m.rows_; ++r) y[r] = std::fmaf(static_cast<float>(in[r]), m.scale_, m.min_);
    }
}

// ---- elementwise ----

void MulElementsRow(float* y, const float* a, const float* b, size_t n, float beta) {
    // Computes y = beta * y + a * b. As in FloatBlock, only whole groups of 32 elements are fused:
    // for n = 40, elements 0 to 31 fuse the product and 32 to 39 use the separate steps of the
    // last loop.
    const size_t fused = n / 32 * 32;
    const __m256 vbeta = _mm256_set1_ps(beta);
    for (size_t i = 0; i < fused; i += 8) {
        // y is read whatever beta is, and an infinity or not-a-number in it stays not-a-number
        // even with beta 0. The caller must therefore pass initialised, finite values.
        const __m256 scaled = _mm256_mul_ps(vbeta, _mm256_loadu_ps(y + i));
        _mm256_storeu_ps(y + i,
                         _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), scaled));
    }
    for (size_t i = fused; i < n; ++i) y[i] = (beta * y[i]) + (a[i] * b[i]);
}

void MulElements(vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& a,
                 const vyrFloatRuntimeMatrix& b) {
    MulElementsColumns<MulElementsRow>(out, a, b, 0.0f);
}

void AddMulElements(vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& a,
                    const vyrFloatRuntimeMatrix& b) {
    MulElementsColumns<MulElementsRow>(out, a, b, 1.0f);
}

// Adds a * b element by element. The loops follow the shape of `out`, so both operands must be at
// least as large.
void AddMulElementsFloat16(vyrFloatRuntimeMatrix& out, const vyrFloat16RuntimeMatrix& a,
                           const vyrFloat16RuntimeMatrix& b) {
    const float s = a.scale_ * b.scale_;
    const __m256 vs = _mm256_set1_ps(s);
    for (size_t c = 0; c < out.cols_; ++c) {
        const int16_t* qa = a.Col(c);
        const int16_t* qb = b.Col(c);
        float* y = out.Col(c);
        size_t r = 0;
        for (; r + 8 <= out.rows_; r += 8) {
            const __m256i ia =
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qa + r)));
            const __m256i ib =
                _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(qb + r)));
            // The product of two int16 codes is at most 2^30 in magnitude, so the low 32 bits hold
            // it exactly; the conversion to float may round it, in the remainder loop as well.
            const __m256 product = _mm256_cvtepi32_ps(_mm256_mullo_epi32(ia, ib));
            _mm256_storeu_ps(y + r, _mm256_fmadd_ps(product, vs, _mm256_loadu_ps(y + r)));
        }
        for (; r < out.rows_; ++r) {
            const int32_t product = static_cast<int32_t>(qa[r]) * qb[r];
            y[r] = std::fmaf(static_cast<float>(product), s, y[r]);
        }
    }
}

// Multiplies out (a * sa + za) * (b * sb + zb) and adds the four terms one by one. With codes 4
// and 8, scales 0.5 and 0.25 and minima -1 and 1, the values are 1 and 3, and the terms 4 + 2 - 2
// - 1 give 3. The codes themselves are at hand here, so column sums are not needed.
void AddMulElementsFloat8(vyrFloatRuntimeMatrix& out, const vyrFloat8RuntimeMatrix& a,
                          const vyrFloat8RuntimeMatrix& b) {
    const float s_ab = a.scale_ * b.scale_;
    const float sa_zb = a.scale_ * b.min_;
    const float sb_za = b.scale_ * a.min_;
    const float za_zb = a.min_ * b.min_;
    const __m256 v_ab = _mm256_set1_ps(s_ab), v_azb = _mm256_set1_ps(sa_zb);
    const __m256 v_bza = _mm256_set1_ps(sb_za), v_zz = _mm256_set1_ps(za_zb);
    for (size_t c = 0; c < out.cols_; ++c) {
        const uint8_t* qa = a.Col(c);
        const uint8_t* qb = b.Col(c);
        float* y = out.Col(c);
        size_t r = 0;
        for (; r + 8 <= out.rows_; r += 8) {
            const __m256i ia =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(qa + r)));
            const __m256i ib =
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(qb + r)));
            __m256 v = _mm256_loadu_ps(y + r);
            // The terms go in from the code product to the constant, the first three fused. The
            // remainder loop repeats this order, since another one could change the last bits.
            v = _mm256_fmadd_ps(_mm256_cvtepi32_ps(_mm256_mullo_epi32(ia, ib)), v_ab, v);
            v = _mm256_fmadd_ps(_mm256_cvtepi32_ps(ia), v_azb, v);
            v = _mm256_fmadd_ps(_mm256_cvtepi32_ps(ib), v_bza, v);
            _mm256_storeu_ps(y + r, _mm256_add_ps(v, v_zz));
        }
        for (; r < out.rows_; ++r) {
            float v = y[r];
            v = std::fmaf(static_cast<float>(qa[r] * qb[r]), s_ab, v);
            v = std::fmaf(static_cast<float>(qa[r]), sa_zb, v);
            v = std::fmaf(static_cast<float>(qb[r]), sb_za, v);
            y[r] = v + za_zb;
        }
    }
}

// ---- activations ----

namespace {

// expf of eight lanes, one C library call per lane: the results must be the library's own.
inline __m256 ExpfLanes(__m256 t) {
    alignas(32) float lanes[8];
    _mm256_store_ps(lanes, t);
    for (float& lane : lanes) lane = expf(lane);
    return _mm256_load_ps(lanes);
}

// Rewrites each column in place, eight rows at a time and the rest one by one. The two functions
// passed in must agree bit for bit, as only the row number decides which of them handles a value.
template <class Vector, class Scalar>
void ForEachColumn(vyrFloatRuntimeMatrix& m, Vector vector, Scalar scalar) {
    for (size_t c = 0; c < m.cols_; ++c) {
        float* col = m.Col(c);
        size_t r = 0;
        for (; r + 8 <= m.rows_; r += 8)
            _mm256_storeu_ps(col + r, vector(_mm256_loadu_ps(col + r)));
        for (; r < m.rows_; ++r) col[r] = scalar(col[r]);
    }
}

}  // namespace

// Uses tanh(x) = 2 / (exp(-2x) + 1) - 1. For x = 0 the fraction is 0.5 and the result 0. Capping
// the exponent's argument bounds the exponential for very negative inputs, and not-a-number gets
// the same result as those.
void ApplyTanh(vyrFloatRuntimeMatrix& m) {
    const __m256 limit = _mm256_set1_ps(kExpArgumentLimit);
    const __m256 one = _mm256_set1_ps(1.0f);
    ForEachColumn(
        m,
        [&](__m256 x) {
            // min(t, limit) takes the limit for not-a-number
            const __m256 t =
                _mm256_min_ps(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_add_ps(x, x)), limit);
            const __m256 y = _mm256_div_ps(one, _mm256_add_ps(ExpfLanes(t), one));
            return _mm256_sub_ps(_mm256_add_ps(y, y), one);
        },
        [](float x) {
            // The comparison is false for not-a-number and so picks the limit, as the operand
            // order of the vector minimum does.
            float t = 0.0f - (x + x);
            t = t < kExpArgumentLimit ? t : kExpArgumentLimit;
            const float y = 1.0f / (expf(t) + 1.0f);
            return (y + y) - 1.0f;
        });
}

// Computes 1 / (exp(-x) + 1), so 0 gives 0.5. The argument is capped as in ApplyTanh, with the
// same outcome for not-a-number.
void ApplySigmoid(vyrFloatRuntimeMatrix& m) {
    const __m256 limit = _mm256_set1_ps(kExpArgumentLimit);
    const __m256 one = _mm256_set1_ps(1.0f);
    ForEachColumn(
        m,
        [&](__m256 x) {
            const __m256 t = _mm256_min_ps(_mm256_sub_ps(_mm256_setzero_ps(), x), limit);
            return _mm256_div_ps(one, _mm256_add_ps(ExpfLanes(t), one));
        },
        [](float x) {
            float t = 0.0f - x;
            t = t < kExpArgumentLimit ? t : kExpArgumentLimit;
            return 1.0f / (expf(t) + 1.0f);
        });
}

void ApplyReLU(vyrFloatRuntimeMatrix& m) {
    ForEachColumn(
        m,
        // x > 0 keeps x; everything else (negative zero, not-a-number) becomes +0
        [](__m256 x) {
            // The comparison gives a mask of all ones or all zeros in each lane, and the AND then
            // keeps the value's bits or clears them to +0.
            return _mm256_and_ps(x, _mm256_cmp_ps(x, _mm256_setzero_ps(), _CMP_GT_OQ));
        },
        [](float x) { return x > 0.0f ? x : 0.0f; });
}

namespace {

// Writes x as f * ln 2 + r with f the nearest whole number, takes exp(r) from a polynomial and
// multiplies by 2^f. For x = 1, f is 1, r about 0.3069 and exp(r) about 1.3591, which doubled
// gives 2.7183.
inline __m256 Exp8(__m256 x) {
    // The limits keep f between -127 and 127, so the exponent field built below stays between 0
    // and 254 and cannot reach the pattern of infinity.
    x = _mm256_min_ps(x, _mm256_set1_ps(88.37625885009766f));
    x = _mm256_max_ps(x, _mm256_set1_ps(-88.37625885009766f));
    __m256 f = _mm256_fmadd_ps(x, _mm256_set1_ps(1.4426950216293335f), _mm256_set1_ps(0.5f));
    f = _mm256_floor_ps(f);
    // ln 2 is subtracted in two parts, a short one and a small correction, which together hold
    // more digits than one float and keep r accurate when f is large.
    x = _mm256_fnmadd_ps(f, _mm256_set1_ps(0.693359375f), x);
    x = _mm256_fnmadd_ps(f, _mm256_set1_ps(-0.00021219444170128554f), x);
    __m256 p = _mm256_fmadd_ps(x, _mm256_set1_ps(0.00019875691214110702f),
                               _mm256_set1_ps(0.001398199936375022f));
    p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(0.008333452045917511f));
    p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(0.04166579619050026f));
    p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(0.1666666567325592f));
    p = _mm256_fmadd_ps(p, x, _mm256_set1_ps(0.5f));
    p = _mm256_fmadd_ps(p, _mm256_mul_ps(x, x), x);
    p = _mm256_add_ps(p, _mm256_set1_ps(1.0f));
    const __m256i power =
        _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvttps_epi32(f), _mm256_set1_epi32(127)), 23);
    // The shifted bits are the float 2^f. For f = -127 the field is 0 and the factor is 0.0, so
    // inputs below about -87.7 give exactly 0.
    return _mm256_mul_ps(p, _mm256_castsi256_ps(power));
}

}  // namespace

// Turns each column into positive shares that sum to about 1. The column's maximum is subtracted
// first, so the largest exponential is 1: nothing overflows and the total cannot be 0. A column of
// 0 and 0.6931 gives exponentials 0.5 and 1, then 1/3 and 2/3.
void ApplySoftmax(vyrFloatRuntimeMatrix& m) {
    const int32_t n = static_cast<int32_t>(m.rows_);
    // The scan below starts from the first element of a column, so a matrix without rows must
    // leave here.
    if (n <= 0) return;
    const int32_t grouped = n / 8 * 8;
    for (size_t c = 0; c < m.cols_; ++c) {
        float* col = m.Col(c);
        // The scan from the first element: a not-a-number is passed over unless it comes first.
        __m256 vmax = _mm256_set1_ps(col[0]);
        for (int32_t i = 0; i < grouped; i += 8)
            vmax = _mm256_max_ps(_mm256_loadu_ps(col + i), vmax);
        alignas(32) float lanes[8];
        _mm256_store_ps(lanes, vmax);
        float maximum = col[0];
        for (float lane : lanes) maximum = lane > maximum ? lane : maximum;
        for (int32_t i = grouped; i < n; ++i) maximum = col[i] > maximum ? col[i] : maximum;
        float total = 0.0f;
        if (grouped > 0) {
            const __m256 vm = _mm256_set1_ps(maximum);
            __m256 sums = _mm256_setzero_ps();
            for (int32_t i = 0; i < grouped; i += 8) {
                // Whole groups use Exp8 while the remaining rows call expf, so a row's last digits
                // may depend on its position. Changing the group size would move rows from one to
                // the other.
                const __m256 e = Exp8(_mm256_sub_ps(_mm256_loadu_ps(col + i), vm));
                _mm256_storeu_ps(col + i, e);
                sums = _mm256_add_ps(sums, e);
            }
            _mm256_store_ps(lanes, sums);
            // Lanes four apart are added first, then neighbouring pairs, then the two halves; the
            // remaining rows follow in order. The grouping is part of the rounding.
            total = (((lanes[0] + lanes[4]) + (lanes[1] + lanes[5])) +
                     ((lanes[2] + lanes[6]) + (lanes[3] + lanes[7]))) +
                    0.0f;
        }
        for (int32_t i = grouped; i < n; ++i) {
            col[i] = expf(col[i] - maximum);
            total = total + col[i];
        }
        const __m256 vtotal = _mm256_set1_ps(total);
        int32_t i = 0;
        for (; i + 8 <= n; i += 8)
            _mm256_storeu_ps(col + i, _mm256_div_ps(_mm256_loadu_ps(col + i), vtotal));
        for (; i < n; ++i) col[i] = col[i] / total;
    }
}

// Adds the first column of `bias` to each column of `out`; it must have at least as many rows as
// `out`.
void AddBias(vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& bias) {
    const float* b = bias.Col(0);
    for (size_t c = 0; c < out.cols_; ++c) {
        float* col = out.Col(c);
        size_t r = 0;
        for (; r + 8 <= out.rows_; r += 8) {
            _mm256_storeu_ps(col + r,
                             _mm256_add_ps(_mm256_loadu_ps(col + r), _mm256_loadu_ps(b + r)));
        }
        for (; r < out.rows_; ++r) col[r] = col[r] + b[r];
    }
}

size_t CopyRingToMatrix(const vyrFloatRuntimeMatrix& ring, size_t n, vyrFloatRuntimeMatrix& out) {
    return CopyRingColumns(ring, n, out);
}

// Turns each entry of the kernel list into the address of the function of that name in this
// namespace. The return type and parameters are ignored here.
#define KAVU_KERNEL_ENTRY(ret, name, params) &name,

// The table is filled by position, so the list must follow the order of vyrKernelSet's members. It
// is built once, on the first call, and lasts until the program ends, which lets vyrNet keep a
// plain pointer to it.
const vyrKernelSet& VectorKernels() {
    static const vyrKernelSet kernels = {KAVU_KERNEL_LIST(KAVU_KERNEL_ENTRY)};
    return kernels;
}

#undef KAVU_KERNEL_ENTRY

}  // namespace kavu
