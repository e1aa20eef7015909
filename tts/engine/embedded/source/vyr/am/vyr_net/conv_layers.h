// Layers that work across the rows of each frame: the convolutional layer (filters over patches
// of rows), max pooling, and the multi-kernel 1-D convolution that reduces a sequence of frames
// to one vector.
#pragma once

#include <istream>
#include <memory>
#include <vector>

#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu {

// All three instances take float input (weight type 0); the quantised ones code their own patch
// matrix.
template <class W>
class vyrConvolutionalLayer : public vyrLayerBase<vyrFloatRuntimeMatrix> {
  public:
    vyrConvolutionalLayer() { windowed = false; }
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return static_cast<size_t>(input_dim_); }
    size_t GetOutputDim() const override { return static_cast<size_t>(output_dim_); }
    int32_t GetLayerType() const override { return kConvolutionalLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;

    void ReadKaldiLayerNnet1(std::istream& is);
    void QuantizeFrom(const vyrConvolutionalLayer<vyrFloatRuntimeMatrix>& from);
    // Refuses a zero patch step or stride and a stride below the patch size.
    void CheckPatches() const;

    W weights_;                   // filter_dim x num_filters
    vyrFloatRuntimeMatrix bias_;  // num_filters x 1
    int64_t input_dim_ = 0, output_dim_ = 0;
    int64_t patch_dim_ = 0, patch_step_ = 0, patch_stride_ = 0;

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

class vyrMaxpoolingLayer : public vyrLayerBase<vyrFloatRuntimeMatrix> {
  public:
    vyrMaxpoolingLayer() { windowed = false; }
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return static_cast<size_t>(input_dim_); }
    size_t GetOutputDim() const override { return static_cast<size_t>(output_dim_); }
    int32_t GetLayerType() const override { return kMaxpoolingLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;

    void ReadKaldiLayerNnet1(std::istream& is);
    // Refuses zero steps and strides, fewer positions than the pool size, and an output too
    // small for the pools.
    void CheckPools() const;

    int64_t input_dim_ = 0, output_dim_ = 0;
    int64_t pool_size_ = 0, pool_step_ = 0, pool_stride_ = 0;

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

class vyrMultiConvolutional1DLayer : public vyrLayerBase<vyrFloatRuntimeMatrix> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override;
    size_t GetOutputDim() const override;
    int32_t GetLayerType() const override { return kMultiConvolutional1DLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;

    void ReadKaldiLayerNnet1(std::istream& is);
    // Refuses a group without kernels, a kernel of no taps, kernels of unequal lengths and a bias
    // shorter than its group.
    void CheckKernels() const;

    int32_t batch_num_ = 0;
    std::vector<std::vector<std::unique_ptr<vyrFloatRuntimeMatrix>>> kernels_;
    std::vector<std::unique_ptr<vyrFloatRuntimeMatrix>> biases_;

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

// Xp = left_col zero columns, X, right_col zero columns.
void Padding(const vyrFloatRuntimeMatrix& x, vyrFloatRuntimeMatrix& xp, int32_t left_col,
             int32_t right_col);
// C[0][k] = sum over l of column k + l of Xp dotted with column l of K.
void Convolution1d(const vyrFloatRuntimeMatrix& xp, const vyrFloatRuntimeMatrix& kernel,
                   vyrFloatRuntimeMatrix& c);

extern template class vyrConvolutionalLayer<vyrFloatRuntimeMatrix>;
extern template class vyrConvolutionalLayer<vyrFloat16RuntimeMatrix>;
extern template class vyrConvolutionalLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
