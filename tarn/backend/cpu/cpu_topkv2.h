// The k largest elements of every row along the last dimension, in descending order: values to
// output 0, positions within the row to output 1. Ties go to the smaller position. Float32 and
// int32 rows are served; k = 1 is a per-row maximum split over threads, any other k a bounded heap
// on the calling thread.
#pragma once

#include <cstdint>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUTopKV2 : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

// For each of `rows` rows of `rowSize` values: the min(k, rowSize) positions that rank first, in
// ranking order, written from element r x k of `positions` and `values`; the places past rowSize
// in a row get position -1 and value 0. A NaN ranks after every number. k > 0.
template <typename T>
void findTopK(int rowSize, int rows, const T* data, int k, int32_t* positions, T* values);

bool registerCPUTopKV2Creator();

}  // namespace Tarn
