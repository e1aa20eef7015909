/*
 * Computes max and average pooling over one plane whose pixels hold four interleaved channels,
 * pixel (x, y) at (y * width + x) * 4. Each plane routine asks poolRegions which outputs have
 * windows wholly within the input, fills the output and stops if the input has no pixels, then
 * lets WalkPlane send each output to a border or an inner routine. Border routines cut the window
 * to the input for each pixel; inner ones read whole windows with no bounds checks, so they rely
 * on those regions being exact. Float planes take the SSE routines, while int8 planes and the
 * Scalar float versions share the plain templates.
 */
#include "tarn/backend/cpu/compute/pool_kernels.h"

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cstddef>

namespace Tarn {
namespace {

// Start value of a running maximum, and also the output when there is no pixel to look at.
constexpr float kLowestFloat = -FLT_MAX;
// The running maximum starts here, so int8 results lie in -127 to 127: a window holding only -128
// gives -127.
constexpr int8_t kLowestInt8 = -127;

// The first count (from 1) whose window origin is not before the input, or 0 without padding.
int LeadingBorder(int pad, int count, int stride) {
    // Without padding window 0 starts at -pad, which is 0 or more, and with strides of 0 or more
    // no later window starts before it.
    if (pad <= 0 || count <= 0) return 0;
    // Window 0 starts at -pad and is known to be a border one, so the search begins at 1. With pad
    // 3 and stride 2, window 1 starts at -1 and window 2 at 1, so the result is 2. A stride of 0
    // runs to count, leaving no inner windows.
    int c = 1;
    while (c < count && int64_t{c} * stride - pad < 0) ++c;
    return c;
}

// The first count, from the end, of windows that reach past the input.
int TrailingBorder(int lead, int count, int stride, int pad, int kernel, int in) {
    // Walks back while the last position of window r - 1 lies past the input, so the result is the
    // index one past the last inner window. With in 7, kernel 3, stride 2, pad 1 and count 4,
    // window 3 ends at 7 and is dropped, window 2 ends at 5 and stays: the result is 3. Stopping
    // at lead keeps the two borders from overlapping, even when no window fits.
    int r = count;
    while (r > lead && int64_t{r - 1} * stride - pad + kernel - 1 >= in) --r;
    return r;
}

// Limits v to 0..hi. The upper limit is applied last, so hi must not be negative; FillEmpty
// ensures this by ending the plane routines early when a side of the input is 0 or less.
int64_t Clamp(int64_t v, int64_t hi) { return std::min(std::max(v, int64_t{0}), hi); }

// The input rows and columns that a border window's positions land on once each is clamped into
// the input: a contiguous range, so that the maximum over it equals the maximum over the clamped
// positions while a huge kernel costs no more than the input. Empty for a kernel of 0 or less.
struct ClampedWindow {
    // The ends are exclusive. With iw 5 and kw 3, an origin of -2 gives columns 0 to 1, just
    // column 0, and an origin of 7 gives 4 to 5, just the last column. A window wholly outside
    // therefore yields the nearest edge pixels rather than nothing.
    ClampedWindow(int iw, int ih, int kw, int kh, int64_t ox, int64_t oy)
        : x0(Clamp(ox, iw - 1)),
          x1(kw > 0 ? Clamp(ox + kw - 1, iw - 1) + 1 : x0),
          y0(Clamp(oy, ih - 1)),
          y1(kh > 0 ? Clamp(oy + kh - 1, ih - 1) + 1 : y0) {}
    // Members are initialised in this order, not in that of the initialiser list. x1 and y1 may
    // copy x0 and y0, so those must stay declared first.
    int64_t x0, x1, y0, y1;
};

// Visits every output pixel once: border pixels one at a time, the inner part of each inner row
// as one run (the kernels group it as they like).
template <typename Border, typename Inner>
void WalkPlane(const PoolRegions& r, int ow, int oh, Border border, Inner inner) {
    // Relies on L <= R: the two border runs and the inner run then split the row without gap or
    // overlap. When poolRegions sets T to oh, every row goes to border.
    for (int y = 0; y < oh; ++y) {
        if (y < r.T || y >= r.B) {
            for (int x = 0; x < ow; ++x) border(x, y);
            continue;
        }
        for (int x = 0; x < r.L; ++x) border(x, y);
        if (r.L < r.R) inner(y, r.L, r.R);
        for (int x = r.R; x < ow; ++x) border(x, y);
    }
}

// An input without pixels gives nothing to clamp to: every output takes the empty value.
template <typename T>
bool FillEmpty(int iw, int ih, T* dst, int ow, int oh, T value) {
    // On true the caller must return at once: the window code would otherwise clamp to a last
    // index of -1.
    if (iw > 0 && ih > 0) return false;
    std::fill(dst, dst + std::size_t(ow) * oh * 4, value);
    return true;
}

// ---- plain forms -------------------------------------------------------------------------------

template <typename T>
void WindowMaxPlain(const T* src, T* dst, int iw, int ih, int kw, int kh, int64_t ox, int64_t oy,
                    T lowest) {
    // One running maximum for each channel; the four channels never mix. If the clamped range is
    // empty, these start values are the output.
    T m[4] = {lowest, lowest, lowest, lowest};
    const ClampedWindow w(iw, ih, kw, kh, ox, oy);
    for (int64_t y = w.y0; y < w.y1; ++y) {
        for (int64_t x = w.x0; x < w.x1; ++x) {
            const T* p = src + (y * iw + x) * 4;
            for (int k = 0; k < 4; ++k) m[k] = p[k] > m[k] ? p[k] : m[k];
        }
    }
    std::copy(m, m + 4, dst);
}

// Serves int8 and the Scalar float form; lowest sets both the start of each maximum and the fill
// for an empty input.
template <typename T>
void PlaneMaxPlain(const T* src, int iw, int ih, T* dst, int ow, int oh, int kw, int kh, int sx,
                   int sy, int px, int py, T lowest) {
    if (ow <= 0 || oh <= 0) return;
    const PoolRegions r = poolRegions(iw, ih, ow, oh, kw, kh, sx, sy, px, py);
    if (FillEmpty(iw, ih, dst, ow, oh, lowest)) return;
    auto border = [&](int x, int y) {
        WindowMaxPlain(src, dst + (std::size_t(y) * ow + x) * 4, iw, ih, kw, kh,
                       int64_t{x} * sx - px, int64_t{y} * sy - py, lowest);
    };
    auto inner = [&](int y, int from, int to) {
        // Inner rows have a window origin of 0 or more, so the cast to an unsigned type keeps its
        // value. This points at column 0 of the window's first row; the column origin is added
        // below.
        const T* row = src + std::size_t(int64_t{y} * sy - py) * iw * 4;
        for (int x = from; x < to; ++x) {
            T m[4] = {lowest, lowest, lowest, lowest};
            for (int ky = 0; ky < kh; ++ky) {
                // No clamping here: L and R guarantee that columns x * sx - px up to kw - 1
                // further lie inside the input row.
                const T* p = row + (std::size_t(ky) * iw + (int64_t{x} * sx - px)) * 4;
                for (int kx = 0; kx < kw; ++kx, p += 4) {
                    for (int k = 0; k < 4; ++k) m[k] = p[k] > m[k] ? p[k] : m[k];
                }
            }
            std::copy(m, m + 4, dst + (std::size_t(y) * ow + x) * 4);
        }
    };
    WalkPlane(r, ow, oh, border, inner);
}

// Sums of float windows are scaled by the float reciprocal of the divisor; int8 sums are divided
// and rounded to nearest, halves away from zero (the mean of int8 values needs no saturation).
struct FloatAverage {
    using Sum = float;
    // Multiplies by the reciprocal as the vector forms do. Dividing by n instead could round the
    // last bit differently and make the two forms disagree. The count is taken only to match the
    // integer policy's signature.
    static float finish(float sum, float reciprocal, int64_t) { return sum * reciprocal; }
};
struct Int8Average {
    using Sum = int32_t;
    // Integer division truncates toward zero, so half of n is added to the magnitude and the sign
    // restored afterwards. With n = 2, a sum of 7 gives (7 + 1) / 2 = 4 and -7 gives -4; with n =
    // 3, a sum of 4 gives 5 / 3 = 1. Widening before the negation keeps the smallest int32 from
    // overflowing. n must not be 0.
    static int8_t finish(int32_t sum, float, int64_t n) {
        const int64_t half = n / 2;
        const int64_t q = sum >= 0 ? (sum + half) / n : -((-int64_t{sum} + half) / n);
        // Negative pads can make the divisor smaller than the values summed.
        return static_cast<int8_t>(std::min<int64_t>(std::max<int64_t>(q, -128), 127));
    }
};

// Unlike the maximum, which clamps positions to the edge, the average leaves positions outside the
// input out of the sum. They can still count in the divisor, as if the padding held zeros.
template <typename T, typename Average>
void WindowAveragePlain(const T* src, T* dst, int iw, int ih, int kw, int kh, int64_t ox,
                        int64_t oy, int px, int py, int padMode, int countMode) {
    const int64_t n = poolDivisor(ox, oy, iw, ih, kw, kh, px, py, padMode, countMode);
    // Guards the divisions below: a window with nothing to count yields 0.
    if (n <= 0) {
        std::fill(dst, dst + 4, T(0));
        return;
    }
    // Kernel offsets, not input coordinates, of the part of the window that overlaps the input.
    // With oy -1, kh 3 and ih 5 they run from 1 to 3, so input rows 0 and 1 are summed. Without
    // overlap the range is empty and the sum stays 0.
    const int64_t r0 = std::max(int64_t{0}, -oy), r1 = std::min(int64_t{kh}, ih - oy);
    const int64_t c0 = std::max(int64_t{0}, -ox), c1 = std::min(int64_t{kw}, iw - ox);
    typename Average::Sum s[4] = {0, 0, 0, 0};
    for (int64_t ky = r0; ky < r1; ++ky) {
        const T* p = src + ((oy + ky) * iw + ox + c0) * 4;
        for (int64_t kx = c0; kx < c1; ++kx, p += 4) {
            for (int k = 0; k < 4; ++k) s[k] += p[k];
        }
    }
    const float reciprocal = 1.0f / static_cast<float>(n);
    for (int k = 0; k < 4; ++k) dst[k] = Average::finish(s[k], reciprocal, n);
}

// T is the element type; Average supplies the sum type and the final rounding, and has to be named
// by the caller because no argument reveals it.
template <typename T, typename Average>
void PlaneAveragePlain(const T* src, int iw, int ih, T* dst, int ow, int oh, int kw, int kh, int sx,
                       int sy, int px, int py, int padMode, int countMode) {
    if (ow <= 0 || oh <= 0) return;
    const PoolRegions r = poolRegions(iw, ih, ow, oh, kw, kh, sx, sy, px, py);
    if (FillEmpty(iw, ih, dst, ow, oh, T(0))) return;
    auto border = [&](int x, int y) {
        WindowAveragePlain<T, Average>(src, dst + (std::size_t(y) * ow + x) * 4, iw, ih, kw, kh,
                                       int64_t{x} * sx - px, int64_t{y} * sy - py, px, py, padMode,
                                       countMode);
    };
    // An inner window lies wholly in the input, so with pads of 0 or more poolDivisor would return
    // kw * kh in every mode. One divisor thus serves all inner pixels.
    const int64_t area = int64_t{kw} * kh;
    const float reciprocal = 1.0f / static_cast<float>(area);
    auto inner = [&](int y, int from, int to) {
        const T* row = src + std::size_t(int64_t{y} * sy - py) * iw * 4;
        for (int x = from; x < to; ++x) {
            typename Average::Sum s[4] = {0, 0, 0, 0};
            for (int ky = 0; ky < kh; ++ky) {
                const T* p = row + (std::size_t(ky) * iw + (int64_t{x} * sx - px)) * 4;
                for (int kx = 0; kx < kw; ++kx, p += 4) {
                    for (int k = 0; k < 4; ++k) s[k] += p[k];
                }
            }
            T* out = dst + (std::size_t(y) * ow + x) * 4;
            for (int k = 0; k < 4; ++k) out[k] = Average::finish(s[k], reciprocal, area);
        }
    };
    WalkPlane(r, ow, oh, border, inner);
}

// ---- vector forms (float) ----------------------------------------------------------------------
// One pixel is one 4-lane vector. _mm_max_ps(v, m) keeps m when v is NaN, as the plain
// `v > m ? v : m` does.

void WindowMaxVector(const float* src, float* dst, int iw, int ih, int kw, int kh, int64_t ox,
                     int64_t oy) {
    // Must give what WindowMaxPlain gives, so the clamped range and the start value are the same.
    __m128 m = _mm_set1_ps(kLowestFloat);
    const ClampedWindow w(iw, ih, kw, kh, ox, oy);
    for (int64_t y = w.y0; y < w.y1; ++y) {
        for (int64_t x = w.x0; x < w.x1; ++x)
            m = _mm_max_ps(_mm_loadu_ps(src + (y * iw + x) * 4), m);
    }
    _mm_storeu_ps(dst, m);
}

// Four outputs per pass over the window rows: each loaded row serves four windows and the
// running values stay in registers.
void InnerMaxRow(const float* row, float* out, int iw, int kw, int kh, int sx, int from, int to,
                 int px) {
    // Distance in floats between the same window position of two neighbouring outputs. With sx 2
    // it is 8, so the fourth window of a group reads 24 floats past the first.
    const std::size_t step = std::size_t(sx) * 4;
    int x = from;
    // Requiring four whole outputs before to keeps the read at p + 3 * step within an inner
    // window. From 1 to 8, outputs 1 to 4 go as a group and 5 to 7 fall to the loop below.
    for (; x + 4 <= to; x += 4) {
        __m128 m0 = _mm_set1_ps(kLowestFloat), m1 = m0, m2 = m0, m3 = m0;
        for (int ky = 0; ky < kh; ++ky) {
            const float* p = row + (std::size_t(ky) * iw + (int64_t{x} * sx - px)) * 4;
            for (int kx = 0; kx < kw; ++kx, p += 4) {
                m0 = _mm_max_ps(_mm_loadu_ps(p), m0);
                m1 = _mm_max_ps(_mm_loadu_ps(p + step), m1);
                m2 = _mm_max_ps(_mm_loadu_ps(p + 2 * step), m2);
                m3 = _mm_max_ps(_mm_loadu_ps(p + 3 * step), m3);
            }
        }
        // out is the start of the whole output row, so x indexes it directly, not relative to
        // from.
        float* d = out + std::size_t(x) * 4;
        _mm_storeu_ps(d, m0);
        _mm_storeu_ps(d + 4, m1);
        _mm_storeu_ps(d + 8, m2);
        _mm_storeu_ps(d + 12, m3);
    }
    for (; x < to; ++x) {
        __m128 m = _mm_set1_ps(kLowestFloat);
        for (int ky = 0; ky < kh; ++ky) {
            const float* p = row + (std::size_t(ky) * iw + (int64_t{x} * sx - px)) * 4;
            for (int kx = 0; kx < kw; ++kx, p += 4) m = _mm_max_ps(_mm_loadu_ps(p), m);
        }
        _mm_storeu_ps(out + std::size_t(x) * 4, m);
    }
}

// Vector twin of WindowAveragePlain: same divisor, same overlap and same order of additions. A
// change to one has to be made in the other to keep their results alike.
void WindowAverageVector(const float* src, float* dst, int iw, int ih, int kw, int kh, int64_t ox,
                         int64_t oy, int px, int py, int padMode, int countMode) {
    const int64_t n = poolDivisor(ox, oy, iw, ih, kw, kh, px, py, padMode, countMode);
    if (n <= 0) {
        _mm_storeu_ps(dst, _mm_setzero_ps());
        return;
    }
    const int64_t r0 = std::max(int64_t{0}, -oy), r1 = std::min(int64_t{kh}, ih - oy);
    const int64_t c0 = std::max(int64_t{0}, -ox), c1 = std::min(int64_t{kw}, iw - ox);
    __m128 s = _mm_setzero_ps();
    for (int64_t ky = r0; ky < r1; ++ky) {
        const float* p = src + ((oy + ky) * iw + ox + c0) * 4;
        for (int64_t kx = c0; kx < c1; ++kx, p += 4) s = _mm_add_ps(s, _mm_loadu_ps(p));
    }
    _mm_storeu_ps(dst, _mm_mul_ps(s, _mm_set1_ps(1.0f / static_cast<float>(n))));
}

// Sums in the plain form's order (window rows, then columns), four outputs at a time.
void InnerAverageRow(const float* row, float* out, int iw, int kw, int kh, int sx, int from, int to,
                     int px, float reciprocal) {
    // Float addition depends on its order, so each of the four sums visits its own window row by
    // row. Grouping outputs shares the loop but never combines sums, and a pixel's value does not
    // depend on whether it falls in a group or in the tail.
    const std::size_t step = std::size_t(sx) * 4;
    const __m128 r = _mm_set1_ps(reciprocal);
    int x = from;
    for (; x + 4 <= to; x += 4) {
        __m128 s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        for (int ky = 0; ky < kh; ++ky) {
            const float* p = row + (std::size_t(ky) * iw + (int64_t{x} * sx - px)) * 4;
            for (int kx = 0; kx < kw; ++kx, p += 4) {
                s0 = _mm_add_ps(s0, _mm_loadu_ps(p));
                s1 = _mm_add_ps(s1, _mm_loadu_ps(p + step));
                s2 = _mm_add_ps(s2, _mm_loadu_ps(p + 2 * step));
                s3 = _mm_add_ps(s3, _mm_loadu_ps(p + 3 * step));
            }
        }
        float* d = out + std::size_t(x) * 4;
        _mm_storeu_ps(d, _mm_mul_ps(s0, r));
        _mm_storeu_ps(d + 4, _mm_mul_ps(s1, r));
        _mm_storeu_ps(d + 8, _mm_mul_ps(s2, r));
        _mm_storeu_ps(d + 12, _mm_mul_ps(s3, r));
    }
    // The last outputs, at most three, with the same additions and reciprocal as the groups.
    for (; x < to; ++x) {
        __m128 s = _mm_setzero_ps();
        for (int ky = 0; ky < kh; ++ky) {
            const float* p = row + (std::size_t(ky) * iw + (int64_t{x} * sx - px)) * 4;
            for (int kx = 0; kx < kw; ++kx, p += 4) s = _mm_add_ps(s, _mm_loadu_ps(p));
        }
        _mm_storeu_ps(out + std::size_t(x) * 4, _mm_mul_ps(s, r));
    }
}

}  // namespace

// Inner outputs are columns L to R and rows T to B, ends exclusive. For input 7, kernel 3, stride
// 2, pad 1 and 4 outputs, L is 1 and R is 3: window 0 starts at -1 and window 3 reaches index 7,
// while 1 and 2 fit.
PoolRegions poolRegions(int iw, int ih, int ow, int oh, int kw, int kh, int sx, int sy, int px,
                        int py) {
    // The inner walk assumes window origins that grow with the output index; a negative stride
    // leaves every pixel to the clamped border walk.
    if (sx < 0 || sy < 0) return {ow, oh, ow, oh};
    PoolRegions r;
    // L and T come first because they are the lower limits for R and B.
    r.L = LeadingBorder(px, ow, sx);
    r.T = LeadingBorder(py, oh, sy);
    r.R = TrailingBorder(r.L, ow, sx, px, kw, iw);
    r.B = TrailingBorder(r.T, oh, sy, py, kh, ih);
    return r;
}

// Number of window positions an average is divided by, from the window origin in input
// coordinates. The result can be 0 or less, which callers must test before dividing.
int64_t poolDivisor(int64_t ox, int64_t oy, int iw, int ih, int kw, int kh, int px, int py,
                    int padMode, int countMode) {
    // Only count mode 1, or the default with explicit pads, counts the padding.
    const bool include = countMode == 1 || (countMode == 0 && padMode == 0);
    if (include) {
        // The window is cut at the input's end plus the pad, so positions beyond the padding do
        // not count. With ih 5, py 1, kh 3 and oy 4, the rows are min(7, 6) - 4 = 2. Leading
        // positions before the input count in full.
        return (std::min(oy + kh, int64_t{ih} + py) - oy) *
               (std::min(ox + kw, int64_t{iw} + px) - ox);
    }
    // The same limits as in the window averages, so the divisor equals the number of pixels
    // summed.
    const int64_t r0 = std::max(int64_t{0}, -oy), r1 = std::min(int64_t{kh}, ih - oy);
    const int64_t c0 = std::max(int64_t{0}, -ox), c1 = std::min(int64_t{kw}, iw - ox);
    // Each span is limited to 0 before multiplying; two negative spans would otherwise give a
    // positive count.
    return std::max(r1 - r0, int64_t{0}) * std::max(c1 - c0, int64_t{0});
}

// Differs from the plain template only in its window routines; regions, empty fill and walk are
// the same.
void poolPlaneMax(const float* src, int iw, int ih, float* dst, int ow, int oh, int kw, int kh,
                  int sx, int sy, int px, int py) {
    if (ow <= 0 || oh <= 0) return;
    const PoolRegions r = poolRegions(iw, ih, ow, oh, kw, kh, sx, sy, px, py);
    if (FillEmpty(iw, ih, dst, ow, oh, kLowestFloat)) return;
    auto border = [&](int x, int y) {
        WindowMaxVector(src, dst + (std::size_t(y) * ow + x) * 4, iw, ih, kw, kh,
                        int64_t{x} * sx - px, int64_t{y} * sy - py);
    };
    auto inner = [&](int y, int from, int to) {
        // Both pointers are moved to their rows here, so InnerMaxRow deals only with columns.
        InnerMaxRow(src + std::size_t(int64_t{y} * sy - py) * iw * 4, dst + std::size_t(y) * ow * 4,
                    iw, kw, kh, sx, from, to, px);
    };
    WalkPlane(r, ow, oh, border, inner);
}

// int8 has no vector form and runs the plain template.
void poolPlaneMax(const int8_t* src, int iw, int ih, int8_t* dst, int ow, int oh, int kw, int kh,
                  int sx, int sy, int px, int py) {
    PlaneMaxPlain(src, iw, ih, dst, ow, oh, kw, kh, sx, sy, px, py, kLowestInt8);
}

void poolPlaneAverage(const float* src, int iw, int ih, float* dst, int ow, int oh, int kw, int kh,
                      int sx, int sy, int px, int py, int padMode, int countMode) {
    if (ow <= 0 || oh <= 0) return;
    const PoolRegions r = poolRegions(iw, ih, ow, oh, kw, kh, sx, sy, px, py);
    if (FillEmpty(iw, ih, dst, ow, oh, 0.0f)) return;
    auto border = [&](int x, int y) {
        WindowAverageVector(src, dst + (std::size_t(y) * ow + x) * 4, iw, ih, kw, kh,
                            int64_t{x} * sx - px, int64_t{y} * sy - py, px, py, padMode, countMode);
    };
    // Computed once for the plane, since every inner window divides by the full kernel area;
    // border windows get their own divisor from poolDivisor.
    const float reciprocal = 1.0f / static_cast<float>(int64_t{kw} * kh);
    auto inner = [&](int y, int from, int to) {
        InnerAverageRow(src + std::size_t(int64_t{y} * sy - py) * iw * 4,
                        dst + std::size_t(y) * ow * 4, iw, kw, kh, sx, from, to, px, reciprocal);
    };
    WalkPlane(r, ow, oh, border, inner);
}

// Sums in int32 and divides in integers, so the result involves no float rounding.
void poolPlaneAverage(const int8_t* src, int iw, int ih, int8_t* dst, int ow, int oh, int kw,
                      int kh, int sx, int sy, int px, int py, int padMode, int countMode) {
    PlaneAveragePlain<int8_t, Int8Average>(src, iw, ih, dst, ow, oh, kw, kh, sx, sy, px, py,
                                           padMode, countMode);
}

namespace Scalar {

// Same arguments and start value as the vector version, with one output computed at a time.
void poolPlaneMax(const float* src, int iw, int ih, float* dst, int ow, int oh, int kw, int kh,
                  int sx, int sy, int px, int py) {
    PlaneMaxPlain(src, iw, ih, dst, ow, oh, kw, kh, sx, sy, px, py, kLowestFloat);
}

// FloatAverage makes this use the same reciprocal scaling as the vector version, and the template
// adds in the same order.
void poolPlaneAverage(const float* src, int iw, int ih, float* dst, int ow, int oh, int kw, int kh,
                      int sx, int sy, int px, int py, int padMode, int countMode) {
    PlaneAveragePlain<float, FloatAverage>(src, iw, ih, dst, ow, oh, kw, kh, sx, sy, px, py,
                                           padMode, countMode);
}

}  // namespace Scalar
}  // namespace Tarn
