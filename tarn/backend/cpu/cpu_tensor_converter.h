// Writes a tensor's elements into another tensor's host memory, converting between the layouts
// NCHW, NHWC and NC4HW4.
#pragma once

#include "tarn/core/error_code.h"

namespace Tarn {

class Tensor;

class CPUTensorConverter {
  public:
    // Both tensors have host memory (the caller checks). Equal layouts, or a source of fewer
    // than 2 dimensions, copy the bytes; an unknown layout prints a line and gives
    // ERROR_BAD_FORMAT.
    static ErrorCode convert(const Tensor* source, const Tensor* destination);
};

}  // namespace Tarn
