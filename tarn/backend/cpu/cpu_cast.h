// Element-type conversion of a whole tensor for the CPU backend's copies.
#pragma once

#include "tarn/core/error_code.h"

namespace Tarn {

class Tensor;

class CPUCast {
  public:
    // Writes the source's elements into the destination's element type; 0 on success.
    static ErrorCode castTensor(const Tensor* source, const Tensor* destination);
};

}  // namespace Tarn
