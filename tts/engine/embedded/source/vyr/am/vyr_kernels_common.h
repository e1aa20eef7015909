// What the AVX2 kernels and their plain versions share: block sizes and the rules that depend on
// them, the float8 zero-point constants and one lane of the softmax exponential.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tts/engine/embedded/source/vyr/am/vyr_runtime.h"

namespace kavu::kernel_detail {

// Float products sum the shared dimension in blocks of this many elements.
inline constexpr size_t kFloatKBlock = 512;
// Output rows are stored in blocks of this many W columns.
inline constexpr size_t kWBlock = 128;

// Whether ScaleAddMatMul stores output row n (of n_total) with a fused multiply-add: the first
// 32 x floor(M / 32) rows of each block of 128 W columns are, M being the block's width.
inline bool FusedScaleRow(size_t n, size_t n_total) {
    const size_t block_start = n / kWBlock * kWBlock;
    const size_t width = std::min(kWBlock, n_total - block_start);
    return n - block_start < width / 32 * 32;
}

// The parts of the float8 zero-point correction that do not depend on the output element.
struct ZeroPointTerms {
    ZeroPointTerms(const vyrFloat8RuntimeMatrix& w, const vyrFloat8RuntimeMatrix& x)
        : zx_sw(x.min_ * w.scale_),
          zw_sx(w.min_ * x.scale_),
          constant((static_cast<float>(w.rows_) * x.min_) * w.min_) {}
    float zx_sw;
    float zw_sx;
    float constant;  // K zX zW
};

// The float8 product corrects for both zero points with the column sums of its operands.
void RequireColSums(const vyrFloat8RuntimeMatrix& w, const vyrFloat8RuntimeMatrix& x);

// Rows of a column that the float8 coder codes in groups of four: groups start at 0, 4, 8, ...
// while the group's start plus 8 does not pass the rows, so 4 to 7 rows remain for the tail.
inline size_t Float8GroupedRows(size_t rows) { return rows >= 8 ? (rows - 8) / 4 * 4 + 4 : 0; }

// MulElementsRow over every column of out, with its rows.
template <void (*Row)(float*, const float*, const float*, size_t, float)>
void MulElementsColumns(vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& a,
                        const vyrFloatRuntimeMatrix& b, float beta) {
    for (size_t c = 0; c < out.cols_; ++c) Row(out.Col(c), a.Col(c), b.Col(c), out.rows_, beta);
}

// The ring copy has no arithmetic: both kernel sets share it.
inline size_t CopyRingColumns(const vyrFloatRuntimeMatrix& ring, size_t n,
                              vyrFloatRuntimeMatrix& out) {
    const size_t m = std::min(n, ring.count_);
    if (out.rows_ != ring.rows_ || out.cols_ != m) out.Resize(ring.rows_, m);
    for (size_t i = 0; i < m; ++i) {
        std::memcpy(out.Col(i), ring.Col((ring.head_ + i) % ring.cols_), out.rows_ * sizeof(float));
    }
    return m;
}

// The eight-lane softmax exponential (a Cephes polynomial), one lane at a time.
inline float Exp8Lane(float x) {
    x = x < 88.37625885009766f ? x : 88.37625885009766f;
    x = x > -88.37625885009766f ? x : -88.37625885009766f;
    float f = std::floor(std::fmaf(x, 1.4426950216293335f, 0.5f));
    x = std::fmaf(-f, 0.693359375f, x);
    x = std::fmaf(-f, -0.00021219444170128554f, x);
    float p = std::fmaf(x, 0.00019875691214110702f, 0.001398199936375022f);
    p = std::fmaf(p, x, 0.008333452045917511f);
    p = std::fmaf(p, x, 0.04166579619050026f);
    p = std::fmaf(p, x, 0.1666666567325592f);
    p = std::fmaf(p, x, 0.5f);
    p = std::fmaf(p, x * x, x);
    p = p + 1.0f;
    const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(f) + 127) << 23;
    float power;
    std::memcpy(&power, &bits, sizeof power);
    return p * power;
}

}  // namespace kavu::kernel_detail
