// The registration of the image executions: pooling, element-wise folds, per-channel scale,
// resizing, crop and resize, grid sampling, moments and instance normalisation.
#pragma once

namespace Tarn {

void registerCPUImageOps();

}  // namespace Tarn
