// Layers that transform each frame without a matrix product: normalisation by a shift and a
// divisor, the embedding lookup, per-row rescale and shift, the rectifier, and the layer
// normalisation that the transformer layers also use.
#pragma once

#include <istream>
#include <vector>

#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu {

class vyrNormalizationLayer : public vyrLayerBase<vyrFloatRuntimeMatrix> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return shift_.rows_; }
    size_t GetOutputDim() const override { return shift_.rows_; }
    int32_t GetLayerType() const override { return kNormalizationLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;

    vyrFloatRuntimeMatrix shift_, divisor_;
    std::vector<int32_t> int_data_;

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

class vyrEmbeddingLayer : public vyrLayerBase<vyrFloatRuntimeMatrix> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return 1; }
    size_t GetOutputDim() const override { return table_.rows_; }
    int32_t GetLayerType() const override { return kEmbeddingLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;

    // The entry number of an input element: x + 0.5f truncated toward zero.
    static uint64_t EntryOf(float x);

    vyrFloatRuntimeMatrix table_;  // D x V: column k the vector of entry k

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

// Rescale (type 15) multiplies every row by its factor; AddShift (16) adds its value.
class vyrRescaleLayer : public vyrLayerBase<vyrFloatRuntimeMatrix> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return scale_data_.rows_; }
    size_t GetOutputDim() const override { return scale_data_.rows_; }
    int32_t GetLayerType() const override { return kRescaleLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;
    void ReadKaldiLayerNnet1(std::istream& is);

    vyrFloatRuntimeMatrix scale_data_;  // n x 1

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

class vyrAddShiftLayer : public vyrRescaleLayer {
  public:
    int32_t GetLayerType() const override { return kAddShiftLayer; }

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

class vyrPureReLULayer : public vyrLayerBase<vyrFloatRuntimeMatrix> {
  public:
    vyrPureReLULayer() { windowed = false; }
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return static_cast<size_t>(input_dim_); }
    size_t GetOutputDim() const override { return static_cast<size_t>(output_dim_); }
    int32_t GetLayerType() const override { return kPureReLULayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;

    int64_t input_dim_ = 0, output_dim_ = 0;

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

// Every column of x normalised to zero mean and unit variance over its rows (float sums in row
// order, the biased variance, sqrtf(var + 1e-6f), a true division), then times gamma plus beta.
void LayerNormInPlace(vyrFloatRuntimeMatrix& x, const vyrFloatRuntimeMatrix& beta,
                      const vyrFloatRuntimeMatrix& gamma);

// Layer normalisation of float16 input (weight type 1) with float vectors.
class vyrLayerNormLayer : public vyrLayerBase<vyrFloat16RuntimeMatrix> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return beta_.rows_; }
    size_t GetOutputDim() const override { return beta_.rows_; }
    int32_t GetLayerType() const override { return kLayerNormLayer; }

    vyrFloatRuntimeMatrix beta_, gamma_;

  protected:
    void Forward(const vyrFloat16RuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

}  // namespace kavu
