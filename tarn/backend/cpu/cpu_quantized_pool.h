// Pooling of uint8 tensors without requantisation: the average over channel-packed data and the
// maximum over NHWC data.
#pragma once

namespace Tarn {

void registerCPUQuantizedAvgPoolCreator();
void registerCPUQuantizedMaxPoolCreator();

}  // namespace Tarn
