// Small helpers shared by the shape rules: reading an input's contents safely, setting an
// output's shape, and refusing with one line.
#pragma once

#include <cstdint>
#include <vector>

#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"

namespace Tarn {
namespace ShapeRules {

// The first `count` elements of a tensor of 4-byte elements read as int32, or false when it has
// no host memory, other elements or fewer values.
inline bool ReadInts(const Tensor* tensor, int count, std::vector<int>* values) {
    if (tensor == nullptr || count < 0 || tensor->host<int32_t>() == nullptr ||
        tensor->getType().bytes() != 4 || tensor->elementSize() < count) {
        return false;
    }
    values->assign(tensor->host<int32_t>(), tensor->host<int32_t>() + count);
    return true;
}

// Every element of such a tensor.
inline bool ReadAllInts(const Tensor* tensor, std::vector<int>* values) {
    return tensor != nullptr && ReadInts(tensor, tensor->elementSize(), values);
}

// Sets rank and extents; false for more than 6 dimensions or a negative extent.
inline bool SetExtents(Tensor* tensor, const std::vector<int>& extents) {
    if (extents.size() > static_cast<std::size_t>(kMaxTensorDimensions)) {
        return false;
    }
    for (int extent : extents) {
        if (extent < 0) return false;
    }
    tensor->buffer().dimensions = static_cast<int>(extents.size());
    for (std::size_t i = 0; i < extents.size(); ++i) {
        tensor->setLength(static_cast<int>(i), extents[i]);
    }
    return true;
}

inline void SetLayout(Tensor* tensor, TARN_DATA_FORMAT layout) {
    TensorUtils::getDescribe(tensor)->layout = layout;
}

inline TARN_DATA_FORMAT LayoutOf(const Tensor* tensor) {
    return TensorUtils::getDescribe(tensor)->layout;
}

inline bool Nhwc(const Tensor* tensor) { return LayoutOf(tensor) == TARN_DATA_FORMAT_NHWC; }

// acc *= value for non-negative factors, false once the product would pass INT32_MAX: products
// of extents from a model must not overflow even in 64 bits.
inline bool MultiplyWithin(int64_t* acc, int64_t value) {
    if (value < 0 || *acc < 0) return false;
    if (value != 0 && *acc > INT32_MAX / value) return false;
    *acc *= value;
    return true;
}

// The output takes the element type and layout of the input.
inline void TakeTypeAndLayout(Tensor* output, const Tensor* input) {
    output->buffer().type = input->getType();
    SetLayout(output, LayoutOf(input));
}

// Prints why a rule cannot shape its op and answers false.
inline bool Refuse(const char* rule, const char* reason) {
    TARN_PRINT("Can't compute shape of %s: %s\n", rule, reason);
    return false;
}

}  // namespace ShapeRules
}  // namespace Tarn
