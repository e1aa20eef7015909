// Small value helpers of the CPU op tests: float bits, seeded random values, the rounding rules
// of the quantised kernels, and where an element lies in a channel-packed (NC4HW4) buffer.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace tarn_test {

inline uint32_t FloatBits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// n values drawn uniformly from [low, high) by a generator seeded with `seed`.
inline std::vector<float> UniformFloats(std::size_t n, uint32_t seed, float low = -1.0f,
                                        float high = 1.0f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> dist(low, high);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

// Rule R of the int8 kernels: add 0.49999997 with the sign of v and truncate, in single
// precision.
inline int32_t RoundR(float v) {
    return static_cast<int32_t>(v + (v >= 0.0f ? 0.49999997f : -0.49999997f));
}

inline double RoundHalfAway(double x) {
    return x < 0 ? -std::floor(-x + 0.5) : std::floor(x + 0.5);
}

// Element (b, c, y, x) of an NC4HW4 tensor of c channels and an h x w plane.
inline int64_t PackedIndex(int b, int ch, int y, int x, int channels, int h, int w) {
    const int64_t quads = (channels + 3) / 4;
    return (((b * quads + ch / 4) * h + y) * int64_t{w} + x) * 4 + ch % 4;
}

// Where NCHW element i of a tensor of `shape` lies in its channel-packed buffer.
inline std::size_t NchwToPacked(const std::vector<int>& shape, int i) {
    int plane = 1;
    for (std::size_t d = 2; d < shape.size(); ++d) plane *= shape[d];
    const int channel = shape[1];
    const int padded = (channel + 3) / 4 * 4;
    const int b = i / (channel * plane);
    const int c = (i / plane) % channel;
    const int p = i % plane;
    return std::size_t(b) * padded * plane + (std::size_t(c / 4) * plane + p) * 4 + c % 4;
}

}  // namespace tarn_test
