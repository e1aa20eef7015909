// Greedy non-maximum suppression: boxes are taken best score first, and a box is dropped when it
// overlaps an already kept box by more than an intersection-over-union threshold. The routine
// serves NonMaxSuppressionV2 and the detection post-processing.
#pragma once

#include <cstdint>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct NMSCandidate {
    int32_t index;
    float score;
};

// `boxes` holds N rows of two opposite corners (0 and 2 on one axis, 1 and 3 on the other, in
// either order), N being its dimension 0; `scores` holds N values. Appends to `selected` the
// indices kept, in the order selected, at most min(maxOutputSize, N) of them. Boxes whose score is
// not above `scoreThreshold` are never candidates. Candidates of equal score leave the queue in the
// order of the standard library's priority queue.
void NonMaxSuppressionSingleClass(const Tensor* boxes, const float* scores, int maxOutputSize,
                                  std::vector<int32_t>& selected, float iouThreshold,
                                  float scoreThreshold);

// Inputs: boxes [N, 4], N scores, the maximum output size (int32) and the IoU threshold (float).
// Writes the selected indices to the int32 output and -1 to the elements past them.
class CPUNonMaxSuppressionV2 : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

bool registerCPUNonMaxSuppressionV2Creator();

}  // namespace Tarn
