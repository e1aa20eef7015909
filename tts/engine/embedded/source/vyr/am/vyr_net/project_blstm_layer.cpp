/*
 * Runs a peephole LSTM whose cell output is projected from C down to P values, forward in time
 * and, if bidirectional, backward as well. The projection is both the layer's output and the
 * recurrent input of the next step, so each pass reads its previous result back from the output
 * matrix. Working matrices live in the run-time state, where only entries 4 and 5, the saved
 * forward projection and cell, carry meaning from one call to the next. Float weights can be read
 * from a token stream, other weight types are coded from a float layer, and the packed buffer
 * serves all of them.
 */
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/blstm_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

using namespace lstm;

// Entries 0-5 serve the forward pass: gates, cell, tanh of the cell, gated cell output, saved
// projection, saved cell. Entries 6-9 are the backward gates, cell, tanh and gated output.
// CopyRuntimeState and Forward count on the same 6 or 10.
template <class W>
void vyrProjectedBLSTMLayer<W>::CreateRuntimeState(LayerRuntimeState* state) const {
    MakeState(state, bidirectional_ ? 10 : 6);
}

// Clearing the two saved entries is enough to start a new sequence, because Forward works out the
// others afresh on each call.
template <class W>
void vyrProjectedBLSTMLayer<W>::ResetState(LayerRuntimeState* state) const {
    if (state->matrices.size() < 6) return;
    state->matrices[4]->SetZero();
    state->matrices[5]->SetZero();
}

template <class W>
void vyrProjectedBLSTMLayer<W>::CopyRuntimeState(const LayerRuntimeState* from,
                                                 LayerRuntimeState* to) const {
    CopyState(from, to, bidirectional_ ? 10 : 6);
}

// Ties all matrices to C, P and the K of the forward input weights, which the backward pass must
// share. With C = 4 and P = 2, the input weights are K x 16, the recurrent weights 2 x 16, the
// projection 4 x 2, the bias 16 x 1 and the peepholes 4 x 3.
template <class W>
void vyrProjectedBLSTMLayer<W>::CheckShapes() const {
    const size_t c = static_cast<size_t>(cell_dim_);
    const size_t p = static_cast<size_t>(proj_dim_);
    const size_t k = fw_input_weights_.rows_;
    if (cell_dim_ < 0 || proj_dim_ < 0) {
        VyrError(__func__, __FILE__, __LINE__, "negative cell or projection dim");
    }
    RequireShape(fw_input_weights_, k, 4 * c, "forward input weights");
    RequireShape(fw_recurrent_weights_, p, 4 * c, "forward recurrent weights");
    RequireShape(fw_projection_, c, p, "forward projection");
    RequireShape(fw_bias_, 4 * c, 1, "forward bias");
    RequireShape(fw_peepholes_, c, 3, "forward peepholes");
    if (bidirectional_) {
        RequireShape(bw_input_weights_, k, 4 * c, "backward input weights");
        RequireShape(bw_recurrent_weights_, p, 4 * c, "backward recurrent weights");
        RequireShape(bw_projection_, c, p, "backward projection");
        RequireShape(bw_bias_, 4 * c, 1, "backward bias");
        RequireShape(bw_peepholes_, c, 3, "backward peepholes");
    } else if (bw_recurrent_weights_.rows_ != 0) {
        VyrError(__func__, __FILE__, __LINE__, "one-direction layer with backward weights");
    }
}

// Only the float layer reads this form; for the other weight types the body is empty.
// `bidirectional_` must be set beforehand, since it decides whether a second set of weights is
// expected in the stream.
template <class W>
void vyrProjectedBLSTMLayer<W>::ReadKaldiLayerNnet1(std::istream& is) {
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        const char* f = "readKaldiLayerNnet1";
        // Both header items are optional but must come in this order. Their values are dropped, as
        // the cell size is taken from the matrices.
        if (is.peek() == '<') {
            ExpectToken(is, "<CellDim>");
            int32_t ignored = 0;
            ReadBasicType(is, &ignored);
        }
        if (is.peek() == '<') {
            ExpectToken(is, "<ClipGradient>");
            float ignored = 0;
            ReadBasicType(is, &ignored);
        }
        auto direction = [&](vyrFloatRuntimeMatrix& in, vyrFloatRuntimeMatrix& rec,
                             vyrFloatRuntimeMatrix& bias, vyrFloatRuntimeMatrix& peep,
                             vyrFloatRuntimeMatrix& projection, bool forward) {
            int32_t gate_rows = 0, proj_rows = 0;
            ReadTokenMatrix(is, in, f,
                            forward ? "read forward weights applied to the input error"
                                    : "read backward weights applied to the input error",
                            &gate_rows);
            const char* rec_error =
                forward ? "read forward weights applied to the recurrent output error"
                        : "read backward weights applied to the recurrent output error";
            ReadTokenMatrix(is, rec, f, rec_error);
            ReadTokenVector(is, bias, 0, 1, f,
                            forward ? "read forward bias error" : "read backward bias error");
            // The peepholes arrive as three vectors for the input, forget and output gates. The
            // column count grows from 1 to 3 so that each read keeps the columns before it.
            ReadTokenVector(is, peep, 0, 1, f,
                            forward ? "read forward peephole weights pi error"
                                    : "read backward peephole weights pi error");
            ReadTokenVector(is, peep, 1, 2, f,
                            forward ? "read forward peephole weights pf error"
                                    : "read backward peephole weights pf error");
            ReadTokenVector(is, peep, 2, 3, f,
                            forward ? "read forward peephole weights po error"
                                    : "read backward peephole weights po error");
            ReadTokenMatrix(is, projection, f, rec_error, &proj_rows);
            // The sizes come from the forward weights alone, and CheckShapes then holds the
            // backward ones to them. A gate row count that is no multiple of 4 is caught there
            // too: 10 rows give C = 2, and 4C = 8 does not match the 10 columns.
            if (forward) {
                cell_dim_ = gate_rows / 4;
                proj_dim_ = proj_rows;
            }
        };
        direction(fw_input_weights_, fw_recurrent_weights_, fw_bias_, fw_peepholes_, fw_projection_,
                  true);
        if (bidirectional_) {
            direction(bw_input_weights_, bw_recurrent_weights_, bw_bias_, bw_peepholes_,
                      bw_projection_, false);
        }
        CheckShapes();
    }
}

template <class W>
void vyrProjectedBLSTMLayer<W>::QuantizeFrom(
    const vyrProjectedBLSTMLayer<vyrFloatRuntimeMatrix>& from) {
    // The 0 asks for headroom 2^0 = 1 and matters only for float16; the other overloads ignore it.
    // Bias and peepholes stay float for every weight type.
    CodeWeights(fw_input_weights_, from.fw_input_weights_, 0);
    CodeWeights(fw_recurrent_weights_, from.fw_recurrent_weights_, 0);
    CodeWeights(fw_projection_, from.fw_projection_, 0);
    fw_bias_.CopyFrom(from.fw_bias_);
    fw_peepholes_.CopyFrom(from.fw_peepholes_);
    if (from.bidirectional_) {
        CodeWeights(bw_input_weights_, from.bw_input_weights_, 0);
        CodeWeights(bw_recurrent_weights_, from.bw_recurrent_weights_, 0);
        CodeWeights(bw_projection_, from.bw_projection_, 0);
        bw_bias_.CopyFrom(from.bw_bias_);
        bw_peepholes_.CopyFrom(from.bw_peepholes_);
    }
    bidirectional_ = from.bidirectional_;
    cell_dim_ = from.cell_dim_;
    proj_dim_ = from.proj_dim_;
    num_frames_ = from.num_frames_;
    chunk_size_ = from.chunk_size_;
    this->windowed = from.windowed;
}

template <class W>
void vyrProjectedBLSTMLayer<W>::Forward(const W& input, vyrFloatRuntimeMatrix& output,
                                        LayerRuntimeState* state) const {
    RequireState(state, bidirectional_ ? 10 : 6);
    if (input.cols_ > 0 && input.rows_ != GetInputDim()) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has ", input.rows_,
                 " rows, the layer takes ", GetInputDim());
    }
    const vyrKernelSet& k = *state->kernels;
    auto& m = state->matrices;
    const size_t c = static_cast<size_t>(cell_dim_);
    const size_t p = static_cast<size_t>(proj_dim_);
    const size_t t_all = input.cols_;
    Shape(*m[0], 4 * c, t_all);
    // Shape leaves a matrix of the right size alone, which is what lets the saved cell (5) and
    // projection (4) survive from the last call.
    for (size_t i : {1, 2, 3, 5}) Shape(*m[i], c, 1);
    Shape(*m[4], p, 1);
    if (bidirectional_) {
        Shape(*m[6], 4 * c, t_all);
        for (size_t i : {7, 8, 9}) Shape(*m[i], c, 1);
    }
    Shape(output, GetOutputDim(), t_all);
    // The projection is added into the output, so each column has to start at zero.
    output.SetZero();
    // An empty call ends here, before it can change the values in entries 4 and 5.
    if (t_all == 0) return;

    vyrFloatRuntimeMatrix& gates = *m[0];
    gates.SetZero();
    AddProduct(k, gates, fw_input_weights_, input);
    k.AddBias(gates, fw_bias_);
    m[3]->SetZero();
    for (size_t t = 0; t < t_all; ++t) {
        vyrFloatRuntimeMatrixView g(gates);
        g.ColView(t);
        // Frame 0 continues from the projection saved by an earlier call; later frames read the
        // forward rows of the column just written.
        if (t == 0) {
            AddRecurrent(k, g, fw_recurrent_weights_, *m[4]);
        } else {
            AddRecurrent(k, g, fw_recurrent_weights_, Rows(output, t - 1, 0, p));
        }
        // The previous cell is the saved one at frame 0 and entry 1 afterwards, where CellStep
        // updates it in place.
        CellStep(k, g, fw_peepholes_, t == 0 ? m[5].get() : m[1].get(), *m[1], *m[2], c);
        // Block 3 holds the finished output gate only after CellStep, so this product cannot move
        // ahead of it.
        k.MulElements(*m[3], *m[2], Rows(gates, t, 3 * c, c));
        vyrFloatRuntimeMatrixView r = Rows(output, t, 0, p);
        AddRecurrent(k, r, fw_projection_, *m[3]);
        // Saves the state after `chunk_size_` frames, not at the end of the input. With a chunk of
        // 20 and 30 frames, it is saved after t = 19; frames 20-29 still produce output and give
        // the backward pass its later context, but a next call that starts at frame 20 resumes
        // correctly. If the input is shorter than the chunk, the saved state stays as it was.
        if (static_cast<int64_t>(t + 1) == chunk_size_) {
            m[4]->CopyFrom(r);
            m[5]->CopyFrom(*m[1]);
        }
    }
    if (!bidirectional_) return;
    vyrFloatRuntimeMatrix& back = *m[6];
    back.SetZero();
    AddProduct(k, back, bw_input_weights_, input);
    k.AddBias(back, bw_bias_);
    m[9]->SetZero();
    // The index is signed so that the countdown can pass below 0 and end the loop.
    for (int32_t t = static_cast<int32_t>(t_all) - 1; t >= 0; --t) {
        const bool last = t == static_cast<int32_t>(t_all) - 1;
        vyrFloatRuntimeMatrixView g(back);
        g.ColView(t);
        // Backward results occupy rows P to 2P - 1, and the step before this one in backward order
        // is frame t + 1.
        if (!last) AddRecurrent(k, g, bw_recurrent_weights_, Rows(output, t + 1, p, p));
        // The backward pass starts from nothing on every call: its first step has no previous cell
        // and no recurrent term, and nothing of it is saved.
        CellStep(k, g, bw_peepholes_, last ? nullptr : m[7].get(), *m[7], *m[8], c);
        k.MulElements(*m[9], *m[8], Rows(back, t, 3 * c, c));
        vyrFloatRuntimeMatrixView r = Rows(output, t, p, p);
        AddRecurrent(k, r, bw_projection_, *m[9]);
    }
}

template <class W>
void vyrProjectedBLSTMLayer<W>::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    // All six matrices are written even for a one-direction layer, so the layout does not depend
    // on the flag, which comes only after them. The order is input, projection, recurrent, each
    // forward then backward, and DeserializeFromBuffer must repeat it.
    for (const W* w : {&fw_input_weights_, &bw_input_weights_, &fw_projection_, &bw_projection_,
                       &fw_recurrent_weights_, &bw_recurrent_weights_}) {
        w->SerializeToBuffer(*buffer);
    }
    for (const vyrFloatRuntimeMatrix* f : {&fw_bias_, &bw_bias_, &fw_peepholes_, &bw_peepholes_}) {
        f->SerializeToBuffer(*buffer);
    }
    AppendFlag(buffer, bidirectional_);
    AppendInt64(buffer, cell_dim_);
    AppendInt64(buffer, proj_dim_);
}

template <class W>
void vyrProjectedBLSTMLayer<W>::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    for (W* w : {&fw_input_weights_, &bw_input_weights_, &fw_projection_, &bw_projection_,
                 &fw_recurrent_weights_, &bw_recurrent_weights_}) {
        ReadWeights(buffer, *w);
    }
    for (vyrFloatRuntimeMatrix* f : {&fw_bias_, &bw_bias_, &fw_peepholes_, &bw_peepholes_}) {
        f->DeserializeFromBuffer(*buffer);
    }
    bidirectional_ = ReadFlag(buffer);
    cell_dim_ = ReadInt64(buffer);
    proj_dim_ = ReadInt64(buffer);
    // Has to come last, as it needs the flag and both sizes as well as the matrices.
    CheckShapes();
}

template <class W>
void vyrProjectedBLSTMLayer<W>::WriteLayer(std::FILE*) const {
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

template <class W>
void vyrProjectedBLSTMLayer<W>::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

// The template bodies are in this source file, so each weight type in use needs its own
// instantiation here.
template class vyrProjectedBLSTMLayer<vyrFloatRuntimeMatrix>;
template class vyrProjectedBLSTMLayer<vyrFloat16RuntimeMatrix>;
template class vyrProjectedBLSTMLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
