/*
 * Runs a one-direction LSTM over all frames of a call, and loads and keeps a recurrent input layer
 * whose forward pass only raises an error. The LSTM computes the input part of its gates for the
 * whole call at once, then steps through the frames, since each step needs the output column
 * before it. Cell and gates are locals, so nothing carries over from call to call. Both layers
 * pack their matrices in a fixed order that the reading side repeats.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_layer.h"

#include <cmath>
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

using namespace lstm;

// A straight line with slope 0.2 through 0.5, cut off at both ends: x = 1 gives 0.7, x = -2.5 or
// less gives 0, and x = 2.5 or more gives 1.
float HardSigmoid(float x) {
    const float v = std::fmaf(0.2f, x, 0.5f);
    // The negated test is deliberate: not-a-number fails every ordered comparison, so `v <= 0.0f`
    // would let it through to the last return.
    if (!(v > 0.0f)) return 0.0f;
    return v >= 1.0f ? 1.0f : v;
}

namespace {

void ApplyHardSigmoid(vyrFloatRuntimeMatrix& m) {
    for (size_t c = 0; c < m.cols_; ++c) {
        float* x = m.Col(c);
        for (size_t r = 0; r < m.rows_; ++r) x[r] = HardSigmoid(x[r]);
    }
}

}  // namespace

void vyrLSTMLayer::Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                           LayerRuntimeState* state) const {
    // The state supplies only the kernel set here, and a null state falls back to the vector
    // kernels.
    const vyrKernelSet& k = state != nullptr ? *state->kernels : VectorKernels();
    if (input.cols_ > 0 && input.rows_ != GetInputDim()) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has ", input.rows_,
                 " rows, the layer takes ", GetInputDim());
    }
    const size_t h = static_cast<size_t>(cell_dim_);
    const size_t t_all = input.cols_;
    // Each gate column stacks four blocks of H rows: cell input, input gate, forget gate, output
    // gate. With H = 2 the forget gate is in rows 4 and 5.
    vyrFloatRuntimeMatrix gates(4 * h, t_all), cell(h, 1), cell_tanh(h, 1);
    Shape(output, GetOutputDim(), t_all);
    if (t_all == 0 || h == 0) return;
    // The input product and the bias do not depend on earlier outputs, so they are done for all
    // frames before the loop.
    k.ScaleAddMatMul(gates, input_weights_, input, 0.0f);
    k.AddBias(gates, bias_);
    for (size_t t = 0; t < t_all; ++t) {
        if (t > 0) {
            vyrFloatRuntimeMatrixView g(gates);
            g.ColView(t);
            // Adds to the input part already in the column. Output column t - 1 must be complete
            // by now, and frame 0 has no such term because the layer starts from zero.
            k.ScaleAddMatMul(g, recurrent_weights_, Rows(output, t - 1, 0, h), 1.0f);
        }
        vyrFloatRuntimeMatrixView g = Rows(gates, t, 0, h);
        vyrFloatRuntimeMatrixView i = Rows(gates, t, h, h);
        vyrFloatRuntimeMatrixView f = Rows(gates, t, 2 * h, h);
        vyrFloatRuntimeMatrixView o = Rows(gates, t, 3 * h, h);
        ApplyHardSigmoid(f);
        // The old cell has to be scaled by the forget gate before the new input is added below, or
        // the gate would also act on the new input.
        if (t > 0) k.MulElementsRow(cell.Col(0), cell.Col(0), f.Col(0), h, 0.0f);
        ApplyHardSigmoid(i);
        k.ApplyTanh(g);
        // The last argument keeps (1) or drops (0) what the cell held, so frame 0 starts from g *
        // i alone.
        k.MulElementsRow(cell.Col(0), g.Col(0), i.Col(0), h, t > 0 ? 1.0f : 0.0f);
        ClipCell(cell);
        // The tanh goes to a copy because the next frame needs the clipped cell itself.
        cell_tanh.CopyFrom(cell);
        k.ApplyTanh(cell_tanh);
        ApplyHardSigmoid(o);
        vyrFloatRuntimeMatrixView y = Rows(output, t, 0, h);
        k.MulElementsRow(y.Col(0), cell_tanh.Col(0), o.Col(0), h, 0.0f);
    }
}

void vyrLSTMLayer::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    input_weights_.SerializeToBuffer(*buffer);
    recurrent_weights_.SerializeToBuffer(*buffer);
    bias_.SerializeToBuffer(*buffer);
    AppendInt64(buffer, cell_dim_);
    AppendInt64(buffer, reserved_);
}

void vyrLSTMLayer::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    input_weights_.DeserializeFromBuffer(*buffer);
    recurrent_weights_.DeserializeFromBuffer(*buffer);
    bias_.DeserializeFromBuffer(*buffer);
    cell_dim_ = ReadInt64(buffer);
    reserved_ = ReadInt64(buffer);
    const size_t h = static_cast<size_t>(cell_dim_);
    if (cell_dim_ < 0) VyrError(__func__, __FILE__, __LINE__, "negative cell dim ", cell_dim_);
    // K is not stored separately, so the row count is compared with itself and only the 4H columns
    // are really tested. With H = 2, the input weights need 8 columns, the recurrent weights 2 x 8
    // and the bias 8 x 1.
    RequireShape(input_weights_, input_weights_.rows_, 4 * h, "input weights");
    RequireShape(recurrent_weights_, h, 4 * h, "recurrent weights");
    RequireShape(bias_, 4 * h, 1, "bias");
}

void vyrLSTMLayer::WriteLayer(std::FILE*) const {
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

void vyrLSTMLayer::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

// ---- recurrent input ----

void VyrLmRecurrentInputLayer::CreateRuntimeState(LayerRuntimeState* state) const {
    vyrLayer::CreateRuntimeState(state);  // the output ring every state ends with
    // Entry 0 must be this layer's matrix, since ResetState looks for it there.
    state->matrices.clear();
    state->matrices.push_back(std::make_unique<vyrFloatRuntimeMatrix>());
}

void VyrLmRecurrentInputLayer::ResetState(LayerRuntimeState* state) const {
    if (state->matrices.empty()) return;
    vyrFloatRuntimeMatrix& m = *state->matrices[0];
    Shape(m, bias_.rows_, bias_.cols_);
    if (bias_.cols_ > 0) m.SetBias(bias_);
}

void VyrLmRecurrentInputLayer::Forward(const vyrFloatRuntimeMatrix&, vyrFloatRuntimeMatrix&,
                                       LayerRuntimeState*) const {
    VyrError("forwardProp", __FILE__, __LINE__,
             "rnnlm input layer not support normal forward prop");
}

namespace {

// A stored matrix in its own orientation: "FM" R C and R records of C floats as rows.
void ReadRowMatrix(std::istream& is, vyrFloatRuntimeMatrix& m) {
    // The token reader turns stored rows into columns, so a second transpose restores them: a
    // stored 2 x 3 matrix arrives as 3 x 2 and leaves as 2 x 3.
    vyrFloatRuntimeMatrix transposed;
    ReadTokenMatrix(is, transposed, "ReadKaldiLayerNnet1", "read matrix error");
    Shape(m, transposed.cols_, transposed.rows_);
    for (size_t r = 0; r < m.rows_; ++r)
        for (size_t c = 0; c < m.cols_; ++c) m.At(r, c) = transposed.At(c, r);
}

}  // namespace

// Skips any leading tokens, then reads input weights, recurrent weights and bias in that order.
// The skipped values still have to be read with their own type to leave the stream at the next
// item; a token not named here is taken to have no value.
void VyrLmRecurrentInputLayer::ReadKaldiLayerNnet1(std::istream& is) {
    while (is.peek() == '<') {
        std::string token;
        ReadToken(is, token);
        if (token == "<MaxNorm>" || token == "<ClipGradient>" || token == "<LearnRateCoef>") {
            float ignored;
            ReadBasicType(is, &ignored);
        } else if (token == "<Activation>") {
            int32_t ignored;
            ReadBasicType(is, &ignored);
        }
    }
    ReadRowMatrix(is, input_weights_);
    ReadRowMatrix(is, recurrent_weights_);
    ReadTokenVector(is, bias_, 0, 1, "ReadKaldiLayerNnet1", "read bias error");
}

void VyrLmRecurrentInputLayer::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    input_weights_.SerializeToBuffer(*buffer);
    recurrent_weights_.SerializeToBuffer(*buffer);
    bias_.SerializeToBuffer(*buffer);
}

void VyrLmRecurrentInputLayer::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    input_weights_.DeserializeFromBuffer(*buffer);
    recurrent_weights_.DeserializeFromBuffer(*buffer);
    bias_.DeserializeFromBuffer(*buffer);
}

void VyrLmRecurrentInputLayer::WriteLayer(std::FILE*) const {
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

void VyrLmRecurrentInputLayer::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

}  // namespace kavu
