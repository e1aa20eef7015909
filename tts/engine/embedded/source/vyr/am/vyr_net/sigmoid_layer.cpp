/*
 * Runs an affine transform and then a sigmoid over the whole output in place, with the state's
 * kernels or VectorKernels() when state is null. None of the three matrix types has a file form:
 * writing and reading just report an error.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/activation_layers.h"

namespace kavu {

template <class W>
void vyrSigmoidLayer<W>::WriteLayer(std::FILE*) const {
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

template <class W>
void vyrSigmoidLayer<W>::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

template <class W>
void vyrSigmoidLayer<W>::Forward(const W& input, vyrFloatRuntimeMatrix& output,
                                 LayerRuntimeState* state) const {
    const vyrKernelSet& k = state != nullptr ? *state->kernels : VectorKernels();
    this->Affine(input, output, k);
    k.ApplySigmoid(output);
}

template class vyrSigmoidLayer<vyrFloatRuntimeMatrix>;
template class vyrSigmoidLayer<vyrFloat16RuntimeMatrix>;
template class vyrSigmoidLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
