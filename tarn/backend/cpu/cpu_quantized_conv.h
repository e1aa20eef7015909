// Quantised uint8 convolutions on the CPU over channel-packed data.
#pragma once

namespace Tarn {

void registerCPUQuantizedDepthwiseConv2DCreator();
void registerCPUTfQuantizedConv2DCreator();

}  // namespace Tarn
