/*
 * Loads the weights of a language-model output layer from the token form and refuses its other
 * uses. Reading drops the layer's own settings and then leaves weights and bias to the affine
 * reader. Forward and the FILE* methods only report an error.
 */
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/softmax_layers.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

void VyrLmAffineExpOutputLayer::ReadKaldiLayerNnet1(std::istream& is) {
    // Takes every leading token, so the affine reader finds none left and goes straight to the
    // matrix. A token not listed is dropped without a value.
    while (is.peek() == '<') {
        std::string token;
        ReadToken(is, token);
        if (token == "<MaxNorm>" || token == "<VrNorm>" || token == "<ClipGradient>" ||
            token == "<LearnRateCoef>" || token == "<BiasLearnRateCoef>") {
            float ignored;
            ReadBasicType(is, &ignored);
        } else if (token == "<Activation>") {
            int32_t ignored;
            ReadBasicType(is, &ignored);
        }
    }
    // The weights and bias have the affine component's form; its `windowed` stays true.
    const bool keep = windowed;
    // The affine reader clears `windowed`, so the value is saved before the call and put back
    // after it.
    VyrLinearLayer<vyrFloatRuntimeMatrix>::ReadKaldiLayerNnet1(is);
    windowed = keep;
}

void VyrLmAffineExpOutputLayer::Forward(const vyrFloatRuntimeMatrix&, vyrFloatRuntimeMatrix&,
                                        LayerRuntimeState*) const {
    VyrError("forwardProp", __FILE__, __LINE__,
             "rnnlm output layer not support normal forward prop");
}

void VyrLmAffineExpOutputLayer::WriteLayer(std::FILE*) const {
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

void VyrLmAffineExpOutputLayer::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

}  // namespace kavu
