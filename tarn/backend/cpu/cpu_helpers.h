// Small helpers that several CPU executions share.
#pragma once

#include <cstdint>

#include "tarn/core/error_code.h"
#include "tarn/core/tensor.h"

namespace Tarn {

// The status that an execution answers for inputs or outputs whose sizes or values it cannot use.
constexpr ErrorCode kBadValue = static_cast<ErrorCode>(10);
constexpr ErrorCode kSizeMismatch = kBadValue;

// The channel count by the tensor's dimension order (TensorFlow: N, H, W, C; else N, C, H, W).
inline int ChannelsOf(const Tensor* t) {
    return t->getDimensionType() == Tensor::TENSORFLOW ? t->length(3) : t->length(1);
}

// (a + d - 1) / d in int arithmetic: a / d rounded up when a >= 0 and d > 0.
inline int ceilTrunc(int a, int d) { return (a + d - 1) / d; }

// For an execution that writes as many elements as its input holds, one after the other: an
// output shorter than the input, as a damaged model's shapes can give, would be written past.
inline ErrorCode OutputHoldsInput(const Tensor* input, const Tensor* output) {
    return output->size() < input->size() ? kSizeMismatch : ERROR_NONE;
}

// The product of the tensor's extents, in 64 bits.
inline int64_t countOf(const Tensor* t) {
    int64_t n = 1;
    for (int i = 0; i < t->dimensions(); ++i) n *= t->length(i);
    return n;
}

}  // namespace Tarn
