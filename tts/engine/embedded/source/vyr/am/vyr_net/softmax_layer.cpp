/*
 * Runs a float affine transform and then softmax on its result in place, with the state's kernels
 * or VectorKernels() when state is null. Writing and reading this layer just report an error.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/softmax_layers.h"

namespace kavu {

void VyrSoftmaxLayer::Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                              LayerRuntimeState* state) const {
    const vyrKernelSet& k = state != nullptr ? *state->kernels : VectorKernels();
    Affine(input, output, k);
    k.ApplySoftmax(output);
}

void VyrSoftmaxLayer::WriteLayer(std::FILE*) const {
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

void VyrSoftmaxLayer::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

}  // namespace kavu
