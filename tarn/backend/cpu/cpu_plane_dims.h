// What the image-shaped executions read of a tensor's shape: batch, channel, height and width by
// the tensor's dimension order (TensorFlow: N, H, W, C; every other layout: N, C, H, W), and the
// rounding that their box arithmetic uses.
#pragma once

#include <cstdint>

#include "tarn/core/tensor.h"

namespace Tarn {

struct PlaneDims {
    int batch = 1;
    int channel = 1;
    int height = 1;
    int width = 1;

    int64_t plane() const { return int64_t{height} * width; }
    // Values of the first image once unpacked to NCHW; none without an image.
    int64_t imageValues() const { return batch < 1 ? 0 : plane() * channel; }
    // Values of one image in NC4HW4 storage, the last channel block padded to four.
    int64_t packedImageValues() const { return plane() * ((int64_t{channel} + 3) / 4 * 4); }
};

// Dimensions past the tensor's count read as 1.
inline PlaneDims planeDimsOf(const Tensor* tensor) {
    const int rank = tensor->dimensions();
    auto extent = [&](int i) { return i < rank ? tensor->length(i) : 1; };
    PlaneDims d;
    d.batch = extent(0);
    if (tensor->getDimensionType() == Tensor::TENSORFLOW) {
        d.height = extent(1);
        d.width = extent(2);
        d.channel = extent(3);
    } else {
        d.channel = extent(1);
        d.height = extent(2);
        d.width = extent(3);
    }
    return d;
}

// Whether `images` images of `valuesPerImage` values each, dimension 0's stride apart, lie
// inside the tensor.
inline bool holdsImages(const Tensor* tensor, int64_t images, int64_t valuesPerImage) {
    if (images <= 0 || valuesPerImage <= 0) return true;
    if (tensor->dimensions() < 1) return false;
    const int64_t stride = tensor->stride(0);
    return stride >= valuesPerImage &&
           (images - 1) * stride + valuesPerImage <= tensor->elementSize();
}

// Half away from zero: the truncation of x + 0.49999997 with the constant taking the sign of x,
// in float. Values past +-2^28 are held there first, so that sums of a few such integers stay
// in range.
inline int roundHalfAway(float x) {
    constexpr float kLimit = 268435456.0f;
    if (!(x > -kLimit)) return x != x ? 0 : -static_cast<int>(kLimit);
    if (x >= kLimit) return static_cast<int>(kLimit);
    return static_cast<int>(x >= 0.0f ? x + 0.49999997f : x - 0.49999997f);
}

}  // namespace Tarn
