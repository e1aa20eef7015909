// The FSMN layers: a memory over neighbouring frames without recurrence. Every output frame is
// the frame plus, per dimension, weighted past taps (tap 0 the frame itself) and future taps; the
// deep variant first maps every frame through an affine layer with ReLU and a linear map, and
// adds the input back. Frames that later calls still need as past context are kept in a history
// ring of the run-time state.
#pragma once

#include <istream>

#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu {

// The run-time state of both FSMN layers: rings[0] the history ring (dim_ rows, Lo x Ls columns
// of capacity), control[0] the flag and control[1] the count that replaces window_shift_ while
// the flag is 1, rings.back() the output ring.
struct FsmnRuntimeState {
    static void Create(LayerRuntimeState* state, size_t rows, size_t capacity);
    static void Reset(LayerRuntimeState* state);
    // s: the frames a call moves on by.
    static int64_t Shift(const LayerRuntimeState* state, int64_t window_shift);
    // One history step: drop the oldest frame when the ring holds `capacity` frames, then append
    // `frame` (when given, the ring not full and its rows matching).
    static void Step(vyrFloatRuntimeMatrix& history, size_t capacity, const float* frame,
                     size_t rows);
};

template <class W>
class vyrCFSMNLayer : public vyrLayerBase<W> {
  public:
    vyrCFSMNLayer() { this->windowed = false; }

    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    void CreateRuntimeState(LayerRuntimeState* state) const override;
    void ResetState(LayerRuntimeState* state) const override { FsmnRuntimeState::Reset(state); }
    int GetLookAhead() const override {
        return static_cast<int32_t>(right_order_) * static_cast<int32_t>(right_stride_);
    }
    size_t GetInputDim() const override { return static_cast<size_t>(dim_); }
    size_t GetOutputDim() const override { return static_cast<size_t>(dim_); }
    int32_t GetLayerType() const override { return kCFSMNLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;
    void SetWindowSettings(int64_t window_frames, int64_t window_shift) override {
        window_frames_ = window_frames;
        window_shift_ = window_shift;
    }

    void ReadKaldiLayerNnet1(std::istream& is);
    void QuantizeFrom(const vyrCFSMNLayer<vyrFloatRuntimeMatrix>& from);
    // Refuses filters that do not have dim_ rows and their orders' columns, and negative sizes.
    void CheckShapes() const;

    W left_filter_;   // dim_ x left_order_: column i the coefficients of past tap i
    W right_filter_;  // dim_ x right_order_: column j - 1 those of future tap j
    int64_t left_order_ = 0, right_order_ = 0;
    int64_t left_stride_ = 0, right_stride_ = 0;
    int64_t dim_ = 0;
    int64_t window_frames_ = 20, window_shift_ = 20;

  protected:
    void Forward(const W& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

template <class W>
class vyrDeepCFSMNLayer : public vyrLayerBase<W> {
  public:
    vyrDeepCFSMNLayer() { this->windowed = false; }

    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    void CreateRuntimeState(LayerRuntimeState* state) const override;
    void ResetState(LayerRuntimeState* state) const override { FsmnRuntimeState::Reset(state); }
    int GetLookAhead() const override {
        return static_cast<int32_t>(right_order_) * static_cast<int32_t>(right_stride_);
    }
    size_t GetInputDim() const override { return static_cast<size_t>(dim_); }
    size_t GetOutputDim() const override { return static_cast<size_t>(dim_); }
    int32_t GetLayerType() const override { return kDeepCFSMNLayer; }
    void SetWindowSettings(int64_t window_frames, int64_t window_shift) override {
        window_frames_ = window_frames;
        window_shift_ = window_shift;
    }

    void ReadKaldiLayerNnet1(std::istream& is);
    void QuantizeFrom(const vyrDeepCFSMNLayer<vyrFloatRuntimeMatrix>& from);
    void CheckShapes() const;

    W left_filter_, right_filter_;
    W linearity_;                 // hidden_size_ x dim_
    vyrFloatRuntimeMatrix bias_;  // hidden_size_ x 1
    W projection_;                // input rows x hidden_size_
    int64_t left_order_ = 0, right_order_ = 0;
    int64_t left_stride_ = 0, right_stride_ = 0;
    int64_t hidden_size_ = 0;
    int64_t dim_ = 0;
    int64_t window_frames_ = 20, window_shift_ = 20;

  protected:
    void Forward(const W& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

extern template class vyrCFSMNLayer<vyrFloatRuntimeMatrix>;
extern template class vyrCFSMNLayer<vyrFloat16RuntimeMatrix>;
extern template class vyrCFSMNLayer<vyrFloat8RuntimeMatrix>;
extern template class vyrDeepCFSMNLayer<vyrFloatRuntimeMatrix>;
extern template class vyrDeepCFSMNLayer<vyrFloat16RuntimeMatrix>;
extern template class vyrDeepCFSMNLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
