// The plain versions of the compute kernels: one element at a time, in the order that defines the
// results. The AVX2 kernels in vyr_kernels.cpp must agree with these bit for bit.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "tts/engine/embedded/source/vyr/am/vyr_kernels.h"
#include "tts/engine/embedded/source/vyr/am/vyr_kernels_common.h"

namespace kavu::scalar {

using namespace kernel_detail;

void DotColumns4(const float* w, const float* x, size_t x_stride, float* cells, size_t len) {
    const size_t fused = len / 32 * 32;
    for (int j = 0; j < 4; ++j) {
        const float* xj = x + j * x_stride;
        float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (size_t k = 0; k < fused; ++k) a[k % 4] = std::fmaf(w[k], xj[k], a[k % 4]);
        for (size_t k = fused; k < len; ++k) a[0] = a[0] + w[k] * xj[k];
        cells[j] = ((cells[j] + a[0]) + a[1]) + (a[2] + a[3]);
    }
}

namespace {

// The dot product of one W column and one X column over all of K, block by block.
float FloatCell(const float* w, const float* x, size_t k_total) {
    float cell = 0.0f;
    for (size_t k0 = 0; k0 < k_total; k0 += kFloatKBlock) {
        const size_t len = std::min(kFloatKBlock, k_total - k0);
        const size_t fused = len / 32 * 32;
        float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (size_t k = 0; k < fused; ++k) a[k % 4] = std::fmaf(w[k0 + k], x[k0 + k], a[k % 4]);
        for (size_t k = fused; k < len; ++k) a[0] = a[0] + w[k0 + k] * x[k0 + k];
        cell = ((cell + a[0]) + a[1]) + (a[2] + a[3]);
    }
    return cell;
}

}  // namespace

void AddMatMul(vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& w,
               const vyrFloatRuntimeMatrix& x) {
    for (size_t t = 0; t < x.cols_; ++t) {
        for (size_t n = 0; n < w.cols_; ++n) {
            out.At(n, t) = out.At(n, t) + FloatCell(w.Col(n), x.Col(t), x.rows_);
        }
    }
}

void ScaleAddMatMul(vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& w,
                    const vyrFloatRuntimeMatrix& x, float beta) {
    for (size_t t = 0; t < x.cols_; ++t) {
        for (size_t n = 0; n < w.cols_; ++n) {
            const float cell = FloatCell(w.Col(n), x.Col(t), x.rows_);
            float& y = out.At(n, t);
            y = FusedScaleRow(n, w.cols_) ? std::fmaf(y, beta, cell) : y * beta + cell;
        }
    }
}

namespace {

// The exact sum of code products modulo 2^32.
template <class Code>
int32_t IntDot(const Code* a, const Code* b, size_t n) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += static_cast<uint32_t>(static_cast<int32_t>(a[i]) * static_cast<int32_t>(b[i]));
    }
    return static_cast<int32_t>(sum);
}

}  // namespace

void AddScaledIntRow(float* y, const int32_t* x, size_t n, float s) {
    for (size_t i = 0; i < n; ++i) y[i] = std::fmaf(static_cast<float>(x[i]), s, y[i]);
}

void DotUint8(const uint8_t* a, const uint8_t* b, int32_t* cell, size_t n) {
    *cell =
        static_cast<int32_t>(static_cast<uint32_t>(*cell) + static_cast<uint32_t>(IntDot(a, b, n)));
}

void AddMatMulFloat16(vyrFloatRuntimeMatrix& out, const vyrFloat16RuntimeMatrix& w,
                      const vyrFloat16RuntimeMatrix& x) {
    const float s = w.scale_ * x.scale_;
    for (size_t t = 0; t < x.cols_; ++t) {
        for (size_t n = 0; n < w.cols_; ++n) {
            const int32_t sum = IntDot(w.Col(n), x.Col(t), x.rows_);
            AddScaledIntRow(&out.At(n, t), &sum, 1, s);
        }
    }
}

void AddMatMulFloat8(vyrFloatRuntimeMatrix& out, const vyrFloat8RuntimeMatrix& w,
                     const vyrFloat8RuntimeMatrix& x) {
    RequireColSums(w, x);
    const float s = w.scale_ * x.scale_;
    for (size_t t = 0; t < x.cols_; ++t) {
        for (size_t n = 0; n < w.cols_; ++n) {
            int32_t sum = 0;
            DotUint8(w.Col(n), x.Col(t), &sum, x.rows_);
            AddScaledIntRow(&out.At(n, t), &sum, 1, s);
        }
    }
    const ZeroPointTerms terms(w, x);
    for (size_t t = 0; t < x.cols_; ++t) {
        const float x_term = static_cast<float>(x.col_sums_[t]) * terms.zw_sx;
        for (size_t n = 0; n < w.cols_; ++n) {
            const float c = std::fmaf(static_cast<float>(w.col_sums_[n]), terms.zx_sw, x_term);
            out.At(n, t) = (c + terms.constant) + out.At(n, t);
        }
    }
}

namespace {

uint8_t CodeFloat8Tail(float x, float minimum, float r, uint8_t levels) {
    float v = std::roundf((x - minimum) * r);
    if (std::isnan(v) || v < 0.0f) return 0;
    if (v > static_cast<float>(levels)) return levels;
    return static_cast<uint8_t>(v);
}

}  // namespace

void QuantizeFrom(vyrFloat8RuntimeMatrix& q, const vyrFloatRuntimeMatrix& x) {
    float maximum = -FLT_MAX;
    float minimum = FLT_MAX;
    for (size_t c = 0; c < x.cols_; ++c) {
        for (size_t r = 0; r < x.rows_; ++r) {
            const float v = x.At(r, c);
            maximum = v > maximum ? v : maximum;
            minimum = v < minimum ? v : minimum;
        }
    }
    q.max_ = maximum;
    q.min_ = minimum;
    q.scale_ = (maximum - minimum) / static_cast<float>(q.levels_);
    const float r = 1.0f / q.scale_;
    q.Resize(x.rows_, x.cols_);
    q.ReserveColSums(q.cols_);
    const float levels = static_cast<float>(q.levels_);
    const size_t grouped = Float8GroupedRows(q.rows_);
    for (size_t c = 0; c < q.cols_; ++c) {
        const float* in = x.Col(c);
        unsigned char* codes = q.Col(c);
        uint32_t sum = 0;
        for (size_t i = 0; i < grouped; ++i) {
            float v = std::nearbyintf((in[i] - minimum) * r);
            v = v > 0.0f ? v : 0.0f;  // not-a-number codes as 0
            v = v < levels ? v : levels;
            codes[i] = static_cast<uint8_t>(v);
            sum += codes[i];
        }
        for (size_t i = grouped; i < q.rows_; ++i) {
            codes[i] = CodeFloat8Tail(in[i], minimum, r, q.levels_);
            sum += codes[i];
        }
        q.col_sums_[c] = sum;
    }
}

void QuantizeRowFloat16(int16_t* out, const float* in, size_t n, int16_t levels, float inverse) {
    const float lo = -(static_cast<float>(levels) + 1.0f);
    const float hi = static_cast<float>(levels);
    const size_t grouped = n / 4 * 4;
    for (size_t i = 0; i < n; ++i) {
        float v = in[i] * inverse;
        v = i < grouped ? std::nearbyintf(v) : std::roundf(v);
        if (std::isnan(v)) v = 0.0f;
        v = v > lo ? v : lo;
        out[i] = v > hi ? levels : static_cast<int16_t>(v);
    }
}

void DequantizeFloat16(vyrFloatRuntimeMatrix& out, const vyrFloat16RuntimeMatrix& m) {
    if (out.rows_ != m.rows_ || out.cols_ != m.cols_) out.Resize(m.rows_, m.cols_);
    for (size_t c = 0; c < m.cols_; ++c) {
        for (size_t r = 0; r < m.rows_; ++r) {
            out.At(r, c) = static_cast<float>(m.At(r, c)) * m.scale_;
        }
    }
}

void DequantizeFloat8(vyrFloatRuntimeMatrix& out, const vyrFloat8RuntimeMatrix& m) {
    if (out.rows_ != m.rows_ || out.cols_ != m.cols_) out.Resize(m.rows_, m.cols_);
    for (size_t c = 0; c < m.cols_; ++c) {
        for (size_t r = 0; r < m.rows_; ++r) {
            out.At(r, c) = std::fmaf(static_cast<float>(m.At(r, c)), m.scale_, m.min_);
        }
    }
}

void MulElementsRow(float* y, const float* a, const float* b, size_t n, float beta) {
    const size_t fused = n / 32 * 32;
    for (size_t i = 0; i < fused; ++i) y[i] = std::fmaf(a[i], b[i], beta * y[i]);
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

void AddMulElementsFloat16(vyrFloatRuntimeMatrix& out, const vyrFloat16RuntimeMatrix& a,
                           const vyrFloat16RuntimeMatrix& b) {
    for (size_t c = 0; c < out.cols_; ++c) {
        const float s = a.scale_ * b.scale_;
        for (size_t r = 0; r < out.rows_; ++r) {
            const int32_t product = static_cast<int32_t>(a.At(r, c)) * b.At(r, c);
            out.At(r, c) = std::fmaf(static_cast<float>(product), s, out.At(r, c));
        }
    }
}

void AddMulElementsFloat8(vyrFloatRuntimeMatrix& out, const vyrFloat8RuntimeMatrix& a,
                          const vyrFloat8RuntimeMatrix& b) {
    const float s_ab = a.scale_ * b.scale_;
    const float sa_zb = a.scale_ * b.min_;
    const float sb_za = b.scale_ * a.min_;
    const float za_zb = a.min_ * b.min_;
    for (size_t c = 0; c < out.cols_; ++c) {
        for (size_t r = 0; r < out.rows_; ++r) {
            const float qa = static_cast<float>(a.At(r, c));
            const float qb = static_cast<float>(b.At(r, c));
            float y = out.At(r, c);
            y = std::fmaf(static_cast<float>(a.At(r, c) * b.At(r, c)), s_ab, y);
            y = std::fmaf(qa, sa_zb, y);
            y = std::fmaf(qb, sb_za, y);
            out.At(r, c) = y + za_zb;
        }
    }
}

namespace {

float ClampExpArgument(float t) { return t < kExpArgumentLimit ? t : kExpArgumentLimit; }

}  // namespace

void ApplyTanh(vyrFloatRuntimeMatrix& m) {
    for (size_t c = 0; c < m.cols_; ++c) {
        float* col = m.Col(c);
        for (size_t r = 0; r < m.rows_; ++r) {
            const float t = ClampExpArgument(0.0f - (col[r] + col[r]));
            const float y = 1.0f / (expf(t) + 1.0f);
            col[r] = (y + y) - 1.0f;
        }
    }
}

void ApplySigmoid(vyrFloatRuntimeMatrix& m) {
    for (size_t c = 0; c < m.cols_; ++c) {
        float* col = m.Col(c);
        for (size_t r = 0; r < m.rows_; ++r) {
            const float t = ClampExpArgument(0.0f - col[r]);
            col[r] = 1.0f / (expf(t) + 1.0f);
        }
    }
}

void ApplyReLU(vyrFloatRuntimeMatrix& m) {
    for (size_t c = 0; c < m.cols_; ++c) {
        float* col = m.Col(c);
        for (size_t r = 0; r < m.rows_; ++r) col[r] = col[r] > 0.0f ? col[r] : 0.0f;
    }
}

void ApplySoftmax(vyrFloatRuntimeMatrix& m) {
    const int32_t n = static_cast<int32_t>(m.rows_);
    if (n <= 0) return;
    for (size_t c = 0; c < m.cols_; ++c) {
        float* col = m.Col(c);
        float maximum = col[0];
        for (int32_t i = 1; i < n; ++i) maximum = col[i] > maximum ? col[i] : maximum;
        const int32_t grouped = n / 8 * 8;
        float total = 0.0f;
        if (grouped > 0) {
            float s[8] = {};
            for (int32_t i = 0; i < grouped; i += 8) {
                for (int j = 0; j < 8; ++j) {
                    col[i + j] = Exp8Lane(col[i + j] - maximum);
                    s[j] = s[j] + col[i + j];
                }
            }
            total = (((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]))) + 0.0f;
        }
        for (int32_t i = grouped; i < n; ++i) {
            col[i] = expf(col[i] - maximum);
            total = total + col[i];
        }
        for (int32_t i = 0; i < n; ++i) col[i] = col[i] / total;
    }
}

void AddBias(vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& bias) {
    const float* b = bias.Col(0);
    for (size_t c = 0; c < out.cols_; ++c) {
        float* col = out.Col(c);
        for (size_t r = 0; r < out.rows_; ++r) col[r] = col[r] + b[r];
    }
}

size_t CopyRingToMatrix(const vyrFloatRuntimeMatrix& ring, size_t n, vyrFloatRuntimeMatrix& out) {
    return CopyRingColumns(ring, n, out);
}

#define KAVU_KERNEL_ENTRY(ret, name, params) &name,

const vyrKernelSet& Kernels() {
    static const vyrKernelSet kernels = {KAVU_KERNEL_LIST(KAVU_KERNEL_ENTRY)};
    return kernels;
}

#undef KAVU_KERNEL_ENTRY

}  // namespace kavu::scalar

const kavu::vyrKernelSet& kavu::ScalarKernels() { return scalar::Kernels(); }
