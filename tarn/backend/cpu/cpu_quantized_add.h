// The QuantizedAdd op on the CPU: the element-wise sum of two uint8 tensors, each in its own
// quantisation, requantised to the output's with an optional fused activation.
#pragma once

namespace Tarn {

void registerCPUQuantizedAddCreator();

}  // namespace Tarn
