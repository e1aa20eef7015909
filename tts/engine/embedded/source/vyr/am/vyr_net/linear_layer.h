// The affine layer: every output frame is bias + W^T x. Base of the activation and softmax-family
// layers; it exists with float, float16 and float8 weights.
#pragma once

#include <istream>

#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu {

template <class W>
class VyrLinearLayer : public vyrLayerBase<W> {
  public:
    using View = typename ViewOf<W>::type;

    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return linearity_.rows_; }
    size_t GetOutputDim() const override { return linearity_.cols_; }
    int32_t GetLayerType() const override { return kLinearLayer; }
    void SerializeToBuffer(QuantNetBuffer* buffer) const override;
    void DeserializeFromBuffer(QuantNetBuffer* buffer) override;

    // Token form ("<Nnet>", float weights only): an "AffineTransform" and a "LinearTransform"
    // component body after the marker and the two dimensions.
    void ReadKaldiLayerNnet1(std::istream& is);
    void ReadKaldiNoBiasLayerNnet1(std::istream& is);

    // Copies the affine part (windowed, weights, bias) of a float layer, as the token reader does
    // when a following component replaces that layer.
    void TakeAffine(const VyrLinearLayer<vyrFloatRuntimeMatrix>& from);
    // This layer's affine part with its weights coded with headroom 2^e (float16 weights only).
    void QuantizeAffine(const VyrLinearLayer<vyrFloatRuntimeMatrix>& from, int e);

    W linearity_;                 // input dim x output dim: one column per output unit
    vyrFloatRuntimeMatrix bias_;  // output dim x 1

  protected:
    // Affine with frame reuse: output frames already in the state's ring are copied, not
    // recomputed.
    void Forward(const W& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
    // The columns of Y after the reused ones: bias, then the product. Returns the first column
    // computed.
    size_t AffineWithReuse(const W& input, vyrFloatRuntimeMatrix& output,
                           LayerRuntimeState* state) const;
    // Every column of Y: bias, then the product.
    void Affine(const W& input, vyrFloatRuntimeMatrix& output, const vyrKernelSet& k) const;
    // The input must have one row per weight row.
    void CheckInput(const W& input) const;
    // Buffer and FILE* bodies shared by the family.
    void WriteAffineBuffer(QuantNetBuffer* buffer) const;
    void ReadAffineBuffer(QuantNetBuffer* buffer);
    void WriteFloat16Record(std::FILE* file, FileLayerCode code) const;
    void ReadFloat16Body(std::FILE* file);
};

extern template class VyrLinearLayer<vyrFloatRuntimeMatrix>;
extern template class VyrLinearLayer<vyrFloat16RuntimeMatrix>;
extern template class VyrLinearLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
