// How a StridedSlice's entries resolve against its input: a first element, a step and a count
// per input dimension, and the output's extents. The shape rule and the lowering both use it, so
// the regions always agree with the shape.
#pragma once

#include <vector>

#include "tarn/core/tensor.h"

namespace Tarn {

struct Op;
struct StridedSliceParam;

struct StridedSliceResolution {
    int rank = 0;  // the input's dimension count
    int first[kMaxTensorDimensions] = {0};
    int step[kMaxTensorDimensions] = {0};
    int count[kMaxTensorDimensions] = {0};
    // With the axes that new-axis entries add and without the shrunk ones.
    std::vector<int> extents;
};

// The usual slicing rule: a negative bound adds the extent; a masked bound is the first or last
// position in the step's direction; bounds clamp to [0, e] for a positive step and [-1, e - 1]
// for a negative one; count = max(0, ceil((end - begin) / step)). A shrunk entry takes the one
// element at its begin. False with the reason for a step of 0, a shrunk index outside the
// extent, more entries than dimensions or more than 6 output dimensions. The ellipsis mask must
// have at most one bit set (callers print their message first).
bool resolveStridedSlice(const StridedSliceParam* param, const Tensor* input,
                         const std::vector<int>& begins, const std::vector<int>& ends,
                         const std::vector<int>& strides, StridedSliceResolution* out,
                         const char** reason);

// The same from the op and its inputs (data, begin, end, strides): also false for too few
// inputs, a missing parameter, values that are not there and a rank outside 1 to 6. More than
// one ellipsis bit prints "only one non-zero bit is allowed in ellipsisMask"; that case and a
// bad rank leave the reason null.
bool resolveStridedSliceOp(const Op* op, const std::vector<Tensor*>& inputs,
                           StridedSliceResolution* out, const char** reason);

}  // namespace Tarn
