// The one-direction LSTM without peepholes, with hard-sigmoid gates (float weights only), and the
// recurrent language model's input layer, which is read and kept but does not run.
#pragma once

#include <istream>

#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu {

class vyrLSTMLayer : public vyrLayerBase<vyrFloatRuntimeMatrix> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return input_weights_.rows_; }
    size_t GetOutputDim() const override { return input_weights_.cols_ / 4; }
    int32_t GetLayerType() const override { return kLSTMLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;

    vyrFloatRuntimeMatrix input_weights_;      // K x 4H
    vyrFloatRuntimeMatrix recurrent_weights_;  // H x 4H
    vyrFloatRuntimeMatrix bias_;               // 4H x 1
    int64_t cell_dim_ = 0;
    int64_t reserved_ = 0;

  protected:
    // From a zero state over all frames of the call; the run-time state is not used.
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

// fma(0.2f, x, 0.5f) held in [0, 1]; not-a-number gives 0.
float HardSigmoid(float x);

class VyrLmRecurrentInputLayer : public vyrLayerBase<vyrFloatRuntimeMatrix> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    // One plain matrix, which ResetState sets to the bias.
    void CreateRuntimeState(LayerRuntimeState* state) const override;
    void ResetState(LayerRuntimeState* state) const override;
    size_t GetInputDim() const override { return input_weights_.rows_; }
    size_t GetOutputDim() const override { return recurrent_weights_.cols_; }
    int32_t GetLayerType() const override { return kLmRecurrentInputLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;
    // The "LmRecurrentInput" component body.
    void ReadKaldiLayerNnet1(std::istream& is);

    vyrFloatRuntimeMatrix input_weights_;      // R1 x C1, stored rows as rows
    vyrFloatRuntimeMatrix recurrent_weights_;  // R2 x C2
    vyrFloatRuntimeMatrix bias_;               // n x 1

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

}  // namespace kavu
