// The plane kernels of maximum and average pooling over one 4-channel block of an NC4HW4 tensor:
// a plane is `height` rows of `width` pixels, a pixel 4 consecutive elements (one per channel).
//
// The window of output pixel (x, y) starts at input column x * sx - px and row y * sy - py and
// covers kw x kh pixels. An output plane splits into an inner region, whose windows lie wholly
// inside the input and run without bounds tests, and a thin border around it (PoolRegions).
//
// Maximum: the running maximum starts at the lowest finite float (-127 for int8, not -128), and a
// border window reads its positions clamped into the input, so that a window cut by the border
// gives the maximum of its overlap and one wholly outside reads the nearest edge instead.
// Average: the sum of the window positions inside the input times the float reciprocal of the
// divisor that the count mode and the resolved pad mode choose; a window with nothing inside,
// or with a divisor of 0 or less, writes 0.
//
// The Tarn:: forms are the vectorised ones for float; Tarn::Scalar:: holds the plain forms with
// the same order of operations, where a reader starts, and what the tests hold the fast forms
// to bit for bit. The int8 forms exist only plainly. Nothing is allocated and nothing checked
// beyond what the window rules need: callers own the plane sizes.
#pragma once

#include <cstdint>

namespace Tarn {

// The division of an output plane: border columns 0 .. L - 1 and R .. ow - 1, border rows
// 0 .. T - 1 and B .. oh - 1; the rest is inner.
struct PoolRegions {
    int L, T, R, B;
};
PoolRegions poolRegions(int iw, int ih, int ow, int oh, int kw, int kh, int sx, int sy, int px,
                        int py);

// Divisor of an averaging window whose origin is (ox, oy); 0 or less writes 0.
int64_t poolDivisor(int64_t ox, int64_t oy, int iw, int ih, int kw, int kh, int px, int py,
                    int padMode, int countMode);

void poolPlaneMax(const float* src, int iw, int ih, float* dst, int ow, int oh, int kw, int kh,
                  int sx, int sy, int px, int py);
void poolPlaneMax(const int8_t* src, int iw, int ih, int8_t* dst, int ow, int oh, int kw, int kh,
                  int sx, int sy, int px, int py);
void poolPlaneAverage(const float* src, int iw, int ih, float* dst, int ow, int oh, int kw, int kh,
                      int sx, int sy, int px, int py, int padMode, int countMode);
void poolPlaneAverage(const int8_t* src, int iw, int ih, int8_t* dst, int ow, int oh, int kw,
                      int kh, int sx, int sy, int px, int py, int padMode, int countMode);

namespace Scalar {

void poolPlaneMax(const float* src, int iw, int ih, float* dst, int ow, int oh, int kw, int kh,
                  int sx, int sy, int px, int py);
void poolPlaneAverage(const float* src, int iw, int ih, float* dst, int ow, int oh, int kw, int kh,
                      int sx, int sy, int px, int py, int padMode, int countMode);

}  // namespace Scalar
}  // namespace Tarn
