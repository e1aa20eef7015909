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

// Average pooling of channel-packed uint8 data (N, C/4, H, W, 4): inputDims is (batch, height,
// width, channels), outputDims (batch, height, width, ...). Each lane is (sum + M / 2) / M over the
// M window positions inside the input, then clamped to [lo, hi] (compared as unsigned 16-bit); a
// window with no position inside writes the clamped 0. Dimension vectors that are too short
// throw std::out_of_range before anything is written.
void TarnQuantizedAvgPoolUint8(const uint8_t* input, const std::vector<int>& inputDims,
                               int32_t strideX, int32_t strideY, int32_t padX, int32_t padY,
                               int32_t kernelX, int32_t kernelY, int32_t lo, int32_t hi,
                               uint8_t* output, const std::vector<int>& outputDims);
