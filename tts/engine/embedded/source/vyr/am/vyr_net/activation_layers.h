// The affine layers with an element-wise nonlinearity: sigmoid and rectified linear.
#pragma once

#include "tts/engine/embedded/source/vyr/am/vyr_net/linear_layer.h"

namespace kavu {

template <class W>
class vyrSigmoidLayer : public VyrLinearLayer<W> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    int32_t GetLayerType() const override { return kSigmoidLayer; }

  protected:
    // Affine over every frame (no reuse), then the sigmoid.
    void Forward(const W& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

template <class W>
class vyrReLULayer : public VyrLinearLayer<W> {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    int32_t GetLayerType() const override { return kReLULayer; }

  protected:
    // Affine with frame reuse, then max(y, +0) on the frames computed.
    void Forward(const W& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

extern template class vyrSigmoidLayer<vyrFloatRuntimeMatrix>;
extern template class vyrSigmoidLayer<vyrFloat16RuntimeMatrix>;
extern template class vyrSigmoidLayer<vyrFloat8RuntimeMatrix>;
extern template class vyrReLULayer<vyrFloatRuntimeMatrix>;
extern template class vyrReLULayer<vyrFloat16RuntimeMatrix>;
extern template class vyrReLULayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
