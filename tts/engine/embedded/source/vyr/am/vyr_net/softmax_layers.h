// The output layers: affine transforms whose result is normalised (log-softmax with an optional
// prior, softmax, softmax per block of units), and the language model's affine-exp output layer,
// which is read and stored but cannot run an ordinary forward pass.
#pragma once

#include <istream>
#include <vector>

#include "tts/engine/embedded/source/vyr/am/vyr_net/linear_layer.h"

namespace kavu {

template <class W>
class vyrLogSoftmaxLayer : public VyrLinearLayer<W> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    int32_t GetLayerType() const override { return kLogSoftmaxLayer; }
    void forwardPropRange(const vyrRuntimeMatrixItf& input, vyrFloatRuntimeMatrix& output,
                          size_t first, size_t count, const vyrKernelSet& k) const override;
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;

    vyrFloatRuntimeMatrix log_prior_;  // output dim x 1, subtracted when use_prior_
    bool use_real_prob_ = false;       // normalise each column to log-probabilities
    bool use_prior_ = true;

  protected:
    void Forward(const W& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
    // Subtracts rows first .. first + rows of the output - 1 of the prior from every column.
    void SubtractPrior(vyrFloatRuntimeMatrix& output, size_t first) const;
};

class VyrSoftmaxLayer : public VyrLinearLayer<vyrFloatRuntimeMatrix> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    int32_t GetLayerType() const override { return kSoftmaxLayer; }

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

template <class W>
class vyrBlockSoftmaxLayer : public VyrLinearLayer<W> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    int32_t GetLayerType() const override { return kBlockSoftmaxLayer; }
    // Affine and softmax on output rows first .. first + count - 1 of an output that already
    // has its shape.
    void forwardPropRange(const vyrRuntimeMatrixItf& input, vyrFloatRuntimeMatrix& output,
                          size_t first, size_t count, const vyrKernelSet& k) const override;
    // The block sizes ("BlockSoftmax" component body); they must tile the output.
    void ReadData(std::istream& is, bool binary);
    // The blocks of a float layer (the float16 conversion copies them).
    void TakeBlocks(const vyrBlockSoftmaxLayer<vyrFloatRuntimeMatrix>& from);

    std::vector<int32_t> block_dims_;
    std::vector<int32_t> block_offsets_;  // block i: rows offsets[i] .. offsets[i + 1] - 1

  protected:
    void Forward(const W& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

class VyrLmAffineExpOutputLayer : public VyrLinearLayer<vyrFloatRuntimeMatrix> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetOutputDim() const override { return 1; }
    int32_t GetLayerType() const override { return kLmAffineExpOutputLayer; }
    // The "LmAffineExpOutput" component body.
    void ReadKaldiLayerNnet1(std::istream& is);

  protected:
    void Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

extern template class vyrLogSoftmaxLayer<vyrFloatRuntimeMatrix>;
extern template class vyrLogSoftmaxLayer<vyrFloat16RuntimeMatrix>;
extern template class vyrLogSoftmaxLayer<vyrFloat8RuntimeMatrix>;
extern template class vyrBlockSoftmaxLayer<vyrFloatRuntimeMatrix>;
extern template class vyrBlockSoftmaxLayer<vyrFloat16RuntimeMatrix>;

}  // namespace kavu
