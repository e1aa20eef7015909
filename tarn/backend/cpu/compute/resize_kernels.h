// The line kernels and column tables of image resizing over channel-packed rows: a row is a run
// of C4 units (four floats, one per channel of a block), and every lane of a unit is resampled
// with the same indices and weights.
//
// Source coordinates are s = fma(scale, i, offset) in float, one rounding. Indices are clamped
// into the input: a negative one (or NaN) to 0, one past the end to the last.
//
// The global functions are the vectorised forms; TarnScalar:: holds plain forms with the same
// arithmetic, where a reader starts and what the tests hold the vector forms to bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>

// Clamps a whole-numbered float index into [0, size - 1]; size must be positive.
int TarnClampIndex(float index, int size);

// Nearest source column per output column: floor(s), or with `rounded` s rounded half away from
// zero (truncation of s + 0.49999997, s - 0.49999997 when negative).
void TarnNearestColumns(int32_t* columns, int outSize, int inSize, float scale, float offset,
                        bool rounded);
// Bilinear pairs and weights: pairs[2i], pairs[2i + 1] = floor(s), floor(s) + 1 clamped, and
// weights[i] = s - floor(s), the weight of the second.
void TarnBilinearTable(int32_t* pairs, float* weights, int outSize, int inSize, float scale,
                       float offset);
// Cubic taps and weights: taps[4i + t] = floor(s) + t - 1 clamped, for t = 0 .. 3, and the four
// weights w(1 + f), w(f), w(1 - f), w(2 - f) of the cubic convolution kernel with a = -0.75, f
// the fraction s - floor(s).
void TarnCubicTable(int32_t* taps, float* weights, int outSize, int inSize, float scale,
                    float offset);

#define TARN_RESIZE_KERNELS(X)                                                                     \
    /* Each lane: fma(1 - w, in(x0), w * in(x1)). */                                               \
    X(TarnBilinearRow, (const float* src, float* dst, const int32_t* pairs, const float* weights,  \
                        std::size_t width))                                                        \
    /* Each lane: fma(h, b, (1 - h) * a). */                                                       \
    X(TarnBilinearRowBlend,                                                                        \
      (float* dst, const float* a, const float* b, float h, std::size_t width))                    \
    /* Each lane: (w0 in(c0) + w3 in(c3)) + (w1 in(c1) + w2 in(c2)). */                            \
    X(TarnCubicLine, (const float* src, float* dst, const int32_t* taps, const float* weights,     \
                      std::size_t width))                                                          \
    /* Each lane: ((w0 r0 + w1 r1) + w2 r2) + w3 r3, rows[t] the buffer of tap t. */               \
    X(TarnCubicBlend,                                                                              \
      (float* dst, const float* const* rows, const float* weights, std::size_t width))             \
    /* The two bilinear passes with the fused step on the other side; the execution does not */    \
    /* call them. Each lane: fma(w, in(x1), (1 - w) * in(x0)). */                                  \
    X(TarnBilinearLine, (const float* src, float* dst, const int32_t* pairs, const float* weights, \
                         std::size_t width))                                                       \
    /* Each lane: fma(1 - *h, a, *h * b). */                                                       \
    X(TarnBilinearBlend,                                                                           \
      (float* dst, const float* a, const float* b, const float* h, std::size_t width))

#define TARN_DECLARE_RESIZE_KERNEL(name, parameters) void name parameters;
TARN_RESIZE_KERNELS(TARN_DECLARE_RESIZE_KERNEL)
namespace TarnScalar {
TARN_RESIZE_KERNELS(TARN_DECLARE_RESIZE_KERNEL)
}  // namespace TarnScalar
#undef TARN_DECLARE_RESIZE_KERNEL
