// The evaluator of a loaded network: runs the layers over one input matrix, frame by frame, and
// hands out the last layer's output column for each frame. Layers that are not windowed run once
// over all frames; windowed layers run one window of frames at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "tts/engine/embedded/source/vyr/am/vyr_net.h"

namespace kavu {

class vyrNet {
  public:
    // Borrows `layers` (which must outlive the evaluator) and writes its window settings and
    // needed_history_ into them. `kernels` chooses the AVX2 kernels or their plain versions.
    explicit vyrNet(vyrLayerList* layers, const vyrKernelSet& kernels = VectorKernels());
    vyrNet(const vyrNet&) = delete;
    vyrNet& operator=(const vyrNet&) = delete;
    ~vyrNet();

    // The last layer's output column for `frame`, GetOutputDim values; valid until the next call
    // that computes a window. A frame the output does not hold is an error.
    const float* logLikelihood(int32_t frame);

    vyrLayerList* layers_;
    vyrFloatRuntimeMatrix input_;  // rows = input dimension, one column per frame
    std::vector<vyrFloatRuntimeMatrix> outputs_;
    std::vector<LayerRuntimeState> states_;
    int64_t frames_per_window_ = 8;
    int32_t window_start_ = -1;  // -1: nothing computed yet
    float score_scale_ = 1.0f;
    int64_t window_frames_ = 0;
    int64_t window_shift_ = 0;
    int32_t frame_offset_ = 0;
    float default_score_ = -1.0e10f;
    // When not negative, the largest magnitude of the whole input, with which the first layer
    // codes its float16 input: the input can then be given a part at a time.
    float input_magnitude_ = -1.0f;
    vyrFloat16RuntimeMatrix input_float16_;
    vyrFloat8RuntimeMatrix input_float8_;

  private:
    // Appends the newest output columns of layer i to its output ring after dropping the oldest
    // window_shift_ columns.
    void UpdateRing(size_t i);

    const vyrKernelSet* kernels_;
};

}  // namespace kavu
