/*
 * Runs an affine transform followed by ReLU, and stores the layer as a float16 record. The float
 * and float8 instantiations have a forward pass but no file form: writing or reading them reports
 * an error.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/activation_layers.h"

namespace kavu {

template <class W>
void vyrReLULayer<W>::WriteLayer(std::FILE* file) const {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "WriteLayer", __FILE__, __LINE__);
        this->WriteFloat16Record(file, kFileReLU);
    } else {
        VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
    }
}

template <class W>
void vyrReLULayer<W>::ReadLayer(std::FILE* file) {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "ReadLayer", __FILE__, __LINE__);
        this->ReadFloat16Body(file);
    } else {
        VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
    }
}

template <class W>
void vyrReLULayer<W>::Forward(const W& input, vyrFloatRuntimeMatrix& output,
                              LayerRuntimeState* state) const {
    const size_t reused = this->AffineWithReuse(input, output, state);
    if (reused == output.cols_) return;
    vyrFloatRuntimeMatrixView computed(output);
    // Reused columns come first and are left as they are. With 10 output columns and 7 reused, the
    // view covers columns 7 .. 9 and only those go through ReLU.
    computed.ColView(reused, output.cols_ - reused);
    (state != nullptr ? *state->kernels : VectorKernels()).ApplyReLU(computed);
}

template class vyrReLULayer<vyrFloatRuntimeMatrix>;
template class vyrReLULayer<vyrFloat16RuntimeMatrix>;
template class vyrReLULayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
