// The uint8 logistic and softmax on the CPU; both write codes in units of 1/256 (zero point 0).
#pragma once

namespace Tarn {

void registerCPUQuantizedLogisticCreator();
void registerCPUQuantizedSoftmaxCreator();

}  // namespace Tarn
