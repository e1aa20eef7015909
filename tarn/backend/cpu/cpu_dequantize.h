// The Dequantize op on the CPU: quantised integers (int8, uint8, int16, uint16, int32) to float32,
// either as (q - zeroPoint) x scale or from a real range [lower, upper] given by two more inputs.
#pragma once

namespace Tarn {

void registerCPUDequantizeCreator();

}  // namespace Tarn
