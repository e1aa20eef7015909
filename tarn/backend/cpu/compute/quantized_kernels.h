// Kernels of the uint8 quantised ops, integer arithmetic only; they keep no state.
#pragma once

#include <cstdint>
#include <vector>

// The logistic of each uint8 element: zeroPoint and rangeRadius bound the input difference,
// multiplier and leftShift turn it into Q4.27; the output is in units of 1/256. A non-empty
// dimension vector whose product is not positive leaves the output untouched.
void TarnQuantizedLogisticUint8(const uint8_t* input, const std::vector<int>& inputDims,
                                int32_t zeroPoint, int32_t rangeRadius, int32_t multiplier,
                                int32_t leftShift, uint8_t* output,
                                const std::vector<int>& outputDims);
