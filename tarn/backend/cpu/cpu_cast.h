// Element-type changes on the CPU: the Cast op's executions (float32, int32, int8, uint8 and a
// boolean held as int32) and the quantising cast between float32 and int8 that the backend's
// tensor copies use.
#pragma once

#include "tarn/core/error_code.h"
#include "tarn/core/halide_type.h"

namespace Tarn {

class Tensor;

class CPUCast {
  public:
    // The same element type copies the source's bytes. Otherwise the source's quantisation
    // attributes steer a float32 <-> int8 conversion: ERROR_BAD_FORMAT without attributes,
    // ERROR_UNSUPPORTED for any other pair; the destination is untouched on failure.
    static ErrorCode castTensor(const Tensor* source, const Tensor* destination);
    // `count` elements: float32 to int8 as x / scale rounded half away from zero, plus zero,
    // clamped to [min, max]; int8 to float32 as (x - zero) * scale.
    static ErrorCode quantCast(const void* source, void* destination, halide_type_t sourceType,
                               halide_type_t destinationType, int count, float scale, float zero,
                               float min, float max);
};

void registerCPUCastCreator();

}  // namespace Tarn
