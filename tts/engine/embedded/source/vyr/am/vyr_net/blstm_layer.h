// The LSTM layer with peepholes and cell clipping, run forwards over the frames of a call and,
// when bidirectional, backwards with its outputs stacked under the forward ones; the projected
// variant passes each direction's cell output through a projection.
#pragma once

#include <istream>

#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu {

template <class W>
class vyrBLSTMLayer : public vyrLayerBase<W> {
  public:
    vyrBLSTMLayer() { this->windowed = false; }

    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    // matrices: 0 forward gates, 1 forward cell, 2 its tanh, 3 carried output, 4 carried cell;
    // when bidirectional 5 backward gates, 6 backward cell, 7 its tanh. The output ring apart.
    void CreateRuntimeState(LayerRuntimeState* state) const override;
    void ResetState(LayerRuntimeState* state) const override;
    void CopyRuntimeState(const LayerRuntimeState* from, LayerRuntimeState* to) const override;
    size_t GetInputDim() const override { return fw_input_weights_.rows_; }
    size_t GetOutputDim() const override {
        return (fw_input_weights_.cols_ + bw_input_weights_.cols_) / 4;
    }
    int32_t GetLayerType() const override { return kBLSTMLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;
    void SetWindowSettings(int64_t window_frames, int64_t window_shift) override {
        num_frames_ = window_frames;
        chunk_size_ = window_shift;
    }

    // The token-form body (float weights).
    void ReadKaldiLayerNnet1(std::istream& is);
    // This layer with the weights of a float layer coded with headroom 1 (float16 weights).
    void QuantizeFrom(const vyrBLSTMLayer<vyrFloatRuntimeMatrix>& from);
    // Refuses members whose shapes do not fit cell_dim_ and each other.
    void CheckShapes() const;

    W fw_input_weights_, bw_input_weights_;              // input dim x 4C
    W fw_recurrent_weights_, bw_recurrent_weights_;      // C x 4C
    vyrFloatRuntimeMatrix fw_bias_, bw_bias_;            // 4C x 1
    vyrFloatRuntimeMatrix fw_peepholes_, bw_peepholes_;  // C x 3: p_i, p_f, p_o
    bool bidirectional_ = true;
    int64_t cell_dim_ = 0;
    int64_t num_frames_ = 0;
    int64_t chunk_size_ = 0;  // the frame after which the forward state is carried
    bool forward_chunk_only_ = false;

  protected:
    void Forward(const W& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

template <class W>
class vyrProjectedBLSTMLayer : public vyrLayerBase<W> {
  public:
    vyrProjectedBLSTMLayer() { this->windowed = false; }

    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    // matrices: 0 forward gates, 1 cell, 2 its tanh, 3 cell output, 4 carried projected output,
    // 5 carried cell; when bidirectional 6 to 9 the backward gates, cell, tanh and cell output.
    void CreateRuntimeState(LayerRuntimeState* state) const override;
    void ResetState(LayerRuntimeState* state) const override;
    void CopyRuntimeState(const LayerRuntimeState* from, LayerRuntimeState* to) const override;
    size_t GetInputDim() const override { return fw_input_weights_.rows_; }
    size_t GetOutputDim() const override {
        return fw_recurrent_weights_.rows_ + bw_recurrent_weights_.rows_;
    }
    int32_t GetLayerType() const override { return kProjectedBLSTMLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;
    void SetWindowSettings(int64_t window_frames, int64_t window_shift) override {
        num_frames_ = window_frames;
        chunk_size_ = window_shift;
    }

    void ReadKaldiLayerNnet1(std::istream& is);
    void QuantizeFrom(const vyrProjectedBLSTMLayer<vyrFloatRuntimeMatrix>& from);
    void CheckShapes() const;

    W fw_input_weights_, bw_input_weights_;          // input dim x 4C
    W fw_projection_, bw_projection_;                // C x P
    W fw_recurrent_weights_, bw_recurrent_weights_;  // P x 4C
    vyrFloatRuntimeMatrix fw_bias_, bw_bias_;
    vyrFloatRuntimeMatrix fw_peepholes_, bw_peepholes_;
    bool bidirectional_ = true;
    int64_t cell_dim_ = 0;
    int64_t num_frames_ = 0;
    int64_t chunk_size_ = 0;
    int64_t proj_dim_ = 0;

  protected:
    void Forward(const W& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

extern template class vyrBLSTMLayer<vyrFloatRuntimeMatrix>;
extern template class vyrBLSTMLayer<vyrFloat16RuntimeMatrix>;
extern template class vyrBLSTMLayer<vyrFloat8RuntimeMatrix>;
extern template class vyrProjectedBLSTMLayer<vyrFloatRuntimeMatrix>;
extern template class vyrProjectedBLSTMLayer<vyrFloat16RuntimeMatrix>;
extern template class vyrProjectedBLSTMLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
