/*
 * Runs a peephole LSTM over the frames of a call, forward and, when bidirectional_ is set,
 * backward, writing the two results one above the other in each output column. The weights are
 * constant during evaluation; scratch matrices and the carried forward state live in a
 * LayerRuntimeState of 5 matrices, or 8 with a backward direction. That state has to be created
 * for the same direction setting before Forward runs. Weights arrive from a Kaldi stream, a packed
 * buffer, a float16 file or a float layer, and the three readers finish with CheckShapes.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_net/blstm_layer.h"

#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

using namespace lstm;

// ---- vyrBLSTMLayer ----

template <class W>
void vyrBLSTMLayer<W>::CreateRuntimeState(LayerRuntimeState* state) const {
    // Matrices 0 to 4 serve the forward direction: gate inputs for all frames, the current cell,
    // the cell output before gating, then the output and cell carried to the next call. Matrices 5
    // to 7 are the backward counterparts of the first three.
    MakeState(state, bidirectional_ ? 8 : 5);
}

template <class W>
void vyrBLSTMLayer<W>::ResetState(LayerRuntimeState* state) const {
    // Only the carried output and cell outlive a call, so they are all that needs clearing;
    // Forward rebuilds the rest. A state with fewer than 5 matrices has nothing carried and is
    // left alone.
    if (state->matrices.size() < 5) return;
    state->matrices[3]->SetZero();
    state->matrices[4]->SetZero();
}

template <class W>
void vyrBLSTMLayer<W>::CopyRuntimeState(const LayerRuntimeState* from,
                                        LayerRuntimeState* to) const {
    CopyState(from, to, bidirectional_ ? 8 : 5);
}

template <class W>
void vyrBLSTMLayer<W>::CheckShapes() const {
    const size_t c = static_cast<size_t>(cell_dim_);
    // The input dimension is not stored, so it is taken from the forward weights, and the backward
    // weights must agree with it. With a cell dimension of 2, recurrent weights are 2 by 8, the
    // bias 8 by 1 and the peepholes 2 by 3.
    const size_t k = fw_input_weights_.rows_;
    if (cell_dim_ < 0) VyrError(__func__, __FILE__, __LINE__, "negative cell dim ", cell_dim_);
    lstm::RequireShape(fw_input_weights_, k, 4 * c, "forward input weights");
    lstm::RequireShape(fw_recurrent_weights_, c, 4 * c, "forward recurrent weights");
    lstm::RequireShape(fw_bias_, 4 * c, 1, "forward bias");
    lstm::RequireShape(fw_peepholes_, c, 3, "forward peepholes");
    if (bidirectional_) {
        lstm::RequireShape(bw_input_weights_, k, 4 * c, "backward input weights");
        lstm::RequireShape(bw_recurrent_weights_, c, 4 * c, "backward recurrent weights");
        lstm::RequireShape(bw_bias_, 4 * c, 1, "backward bias");
        lstm::RequireShape(bw_peepholes_, c, 3, "backward peepholes");
    } else if (bw_input_weights_.cols_ != 0) {
        VyrError(__func__, __FILE__, __LINE__, "one-direction layer with backward weights");
    }
}

template <class W>
void vyrBLSTMLayer<W>::ReadKaldiLayerNnet1(std::istream& is) {
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        const char* f = "readKaldiLayerNnet1";
        float ignored = 0;
        // The training settings are optional: either both tokens in this order, or the clip value
        // alone. They are read only to get past them.
        if (is.peek() == '<') {
            std::string token;
            ReadToken(is, token);
            if (token == "<LearnRateCoef>") {
                ReadBasicType(is, &ignored);
                ExpectToken(is, "<ClipGradient>");
                ReadBasicType(is, &ignored);
            } else if (token == "<ClipGradient>") {
                ReadBasicType(is, &ignored);
            } else {
                VyrError(f, __FILE__, __LINE__, "expect <LearnRateCoef> or <ClipGradient> here");
            }
        }
        int32_t gate_rows = 0;
        lstm::ReadTokenMatrix(is, fw_input_weights_, f,
                              "read forward weights applied to the input error", &gate_rows);
        // One matrix covers four groups of units, so 2048 gives a cell dimension of 512. A
        // remainder is dropped: 10 gives 2, and CheckShapes then asks for 8 columns.
        cell_dim_ = gate_rows / 4;
        lstm::ReadTokenMatrix(is, fw_recurrent_weights_, f,
                              "read forward weights applied to the recurrent output error");
        lstm::ReadTokenVector(is, fw_bias_, 0, 1, f, "read forward bias error");
        // The three peephole vectors share one matrix, one column each.
        lstm::ReadTokenVector(is, fw_peepholes_, 0, 1, f, "read forward peephole weights pi error");
        lstm::ReadTokenVector(is, fw_peepholes_, 1, 2, f, "read forward peephole weights pf error");
        lstm::ReadTokenVector(is, fw_peepholes_, 2, 3, f, "read forward peephole weights po error");
        if (bidirectional_) {
            lstm::ReadTokenMatrix(is, bw_input_weights_, f,
                                  "read backward weights applied to the input error");
            lstm::ReadTokenMatrix(is, bw_recurrent_weights_, f,
                                  "read backward weights applied to the recurrent output error");
            lstm::ReadTokenVector(is, bw_bias_, 0, 1, f, "read backward bias error");
            lstm::ReadTokenVector(is, bw_peepholes_, 0, 1, f,
                                  "read backward peephole weights pi error");
            lstm::ReadTokenVector(is, bw_peepholes_, 1, 2, f,
                                  "read backward peephole weights pf error");
            lstm::ReadTokenVector(is, bw_peepholes_, 2, 3, f,
                                  "read backward peephole weights po error");
        }
        CheckShapes();
    }
}

template <class W>
void vyrBLSTMLayer<W>::QuantizeFrom(const vyrBLSTMLayer<vyrFloatRuntimeMatrix>& from) {
    // Only the weight matrices are coded; bias and peepholes stay in float. For a one-direction
    // source the backward members stay empty, which CheckShapes requires of such a layer.
    CodeWeights(fw_input_weights_, from.fw_input_weights_, 0);
    CodeWeights(fw_recurrent_weights_, from.fw_recurrent_weights_, 0);
    fw_bias_.CopyFrom(from.fw_bias_);
    fw_peepholes_.CopyFrom(from.fw_peepholes_);
    if (from.bidirectional_) {
        CodeWeights(bw_input_weights_, from.bw_input_weights_, 0);
        CodeWeights(bw_recurrent_weights_, from.bw_recurrent_weights_, 0);
        bw_bias_.CopyFrom(from.bw_bias_);
        bw_peepholes_.CopyFrom(from.bw_peepholes_);
    }
    // Settings that the packed form leaves out, such as the chunk size, have to be copied here or
    // the converted layer would behave differently.
    bidirectional_ = from.bidirectional_;
    forward_chunk_only_ = from.forward_chunk_only_;
    cell_dim_ = from.cell_dim_;
    num_frames_ = from.num_frames_;
    chunk_size_ = from.chunk_size_;
    this->windowed = from.windowed;
}

template <class W>
void vyrBLSTMLayer<W>::Forward(const W& input, vyrFloatRuntimeMatrix& output,
                               LayerRuntimeState* state) const {
    RequireState(state, bidirectional_ ? 8 : 5);
    if (input.cols_ > 0 && input.rows_ != GetInputDim()) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has ", input.rows_,
                 " rows, the layer takes ", GetInputDim());
    }
    const vyrKernelSet& k = *state->kernels;
    auto& m = state->matrices;
    const size_t c = static_cast<size_t>(cell_dim_);
    const size_t t_all = input.cols_;
    // The comparison is unsigned, so a negative chunk size becomes a huge number and all frames
    // are run. With 30 frames and a chunk of 20, the forward direction stops after frame 19, while
    // the backward one still covers all 30.
    const size_t t_fw = forward_chunk_only_ ? std::min<uint64_t>(t_all, chunk_size_) : t_all;
    Shape(*m[0], 4 * c, t_all);
    // The carried matrices 3 and 4 pass through here before they are read, so continuity between
    // calls relies on Shape keeping the contents of a matrix that already has the right size.
    for (size_t i = 1; i <= 4; ++i) Shape(*m[i], c, 1);
    if (bidirectional_) {
        Shape(*m[5], 4 * c, t_all);
        Shape(*m[6], c, 1);
        Shape(*m[7], c, 1);
    }
    Shape(output, GetOutputDim(), t_all);
    if (t_all == 0) return;

    // Forward: the input side of every gate for all frames at once, then the recurrence.
    vyrFloatRuntimeMatrix& gates = *m[0];
    // AddProduct accumulates, so the gate matrix must start from zero.
    gates.SetZero();
    if (t_fw > 0) {
        vyrFloatRuntimeMatrixView g(gates);
        g.ColView(0, t_fw);
        typename ViewOf<W>::type x(input);
        x.ColView(0, t_fw);
        AddProduct(k, g, fw_input_weights_, x);
        k.AddBias(g, fw_bias_);
    }
    for (size_t t = 0; t < t_fw; ++t) {
        vyrFloatRuntimeMatrixView g(gates);
        g.ColView(t);
        // The first frame continues from the output saved by an earlier call; later frames read
        // the previous column of `output`, which therefore doubles as the recurrent memory and
        // must not be changed inside the loop.
        if (t == 0) {
            lstm::AddRecurrent(k, g, fw_recurrent_weights_, *m[3]);
        } else {
            lstm::AddRecurrent(k, g, fw_recurrent_weights_, Rows(output, t - 1, 0, c));
        }
        // From the second frame on, matrix 1 is both the previous cell and the new one, so
        // CellStep updates it in place.
        lstm::CellStep(k, g, fw_peepholes_, t == 0 ? m[4].get() : m[1].get(), *m[1], *m[2], c);
        vyrFloatRuntimeMatrixView h = Rows(output, t, 0, c);
        // The last quarter of the gate column scales the cell output. With a cell dimension of 2
        // these are rows 6 and 7. It has to be read after CellStep, which works on the same
        // column.
        k.MulElements(h, *m[2], Rows(gates, t, 3 * c, c));
        // State is saved at the end of the chunk and not of the call, so frames after it can be
        // presented again as the start of the next call. With a chunk of 20 this happens at t =
        // 19; a call with fewer frames saves nothing and the older state stays.
        if (static_cast<int64_t>(t + 1) == chunk_size_) {
            m[3]->CopyFrom(h);
            m[4]->CopyFrom(*m[1]);
        }
    }
    // Forward rows this call does not write are cleared, so nothing stale passes to the next
    // sentence.
    for (size_t t = t_fw; t < t_all && c > 0; ++t) Rows(output, t, 0, c).SetZero();

    if (!bidirectional_) return;
    // Backward: from a zero state at the call's last frame.
    vyrFloatRuntimeMatrix& back = *m[5];
    back.SetZero();
    AddProduct(k, back, bw_input_weights_, input);
    k.AddBias(back, bw_bias_);
    // The index is signed because the loop ends at -1; an unsigned one would wrap around and not
    // stop.
    for (int32_t t = static_cast<int32_t>(t_all) - 1; t >= 0; --t) {
        const bool last = t == static_cast<int32_t>(t_all) - 1;
        vyrFloatRuntimeMatrixView g(back);
        g.ColView(t);
        if (!last) lstm::AddRecurrent(k, g, bw_recurrent_weights_, Rows(output, t + 1, c, c));
        // A null previous cell stands for the zero state. It keeps the cell that matrix 6 still
        // holds from an earlier call out of the last frame.
        lstm::CellStep(k, g, bw_peepholes_, last ? nullptr : m[6].get(), *m[6], *m[7], c);
        vyrFloatRuntimeMatrixView h = Rows(output, t, c, c);
        k.MulElements(h, *m[7], Rows(back, t, 3 * c, c));
    }
}

template <class W>
void vyrBLSTMLayer<W>::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    // Forward and backward members alternate, and the backward ones are written even when empty.
    // The direction flag comes after them, so the reader cannot use it to skip anything;
    // DeserializeFromBuffer must keep exactly this order.
    fw_input_weights_.SerializeToBuffer(*buffer);
    bw_input_weights_.SerializeToBuffer(*buffer);
    fw_recurrent_weights_.SerializeToBuffer(*buffer);
    bw_recurrent_weights_.SerializeToBuffer(*buffer);
    fw_bias_.SerializeToBuffer(*buffer);
    bw_bias_.SerializeToBuffer(*buffer);
    fw_peepholes_.SerializeToBuffer(*buffer);
    bw_peepholes_.SerializeToBuffer(*buffer);
    AppendFlag(buffer, bidirectional_);
    AppendInt64(buffer, cell_dim_);
}

template <class W>
void vyrBLSTMLayer<W>::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    ReadWeights(buffer, fw_input_weights_);
    ReadWeights(buffer, bw_input_weights_);
    ReadWeights(buffer, fw_recurrent_weights_);
    ReadWeights(buffer, bw_recurrent_weights_);
    fw_bias_.DeserializeFromBuffer(*buffer);
    bw_bias_.DeserializeFromBuffer(*buffer);
    fw_peepholes_.DeserializeFromBuffer(*buffer);
    bw_peepholes_.DeserializeFromBuffer(*buffer);
    bidirectional_ = ReadFlag(buffer);
    cell_dim_ = ReadInt64(buffer);
    // The packed form has no field for this, so a reused layer object is put back to running the
    // forward direction over all frames.
    forward_chunk_only_ = false;
    // Has to wait until the end, because the direction flag and cell dimension that it checks
    // against are the last fields read.
    CheckShapes();
}

template <class W>
void vyrBLSTMLayer<W>::WriteLayer(std::FILE* file) const {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "WriteLayer", __FILE__, __LINE__);
        WriteLayerHead(file, kFileBLSTM);
        WriteFileInt32(file, this->windowed ? 1 : 0);
        WriteFileInt32(file, static_cast<int32_t>(cell_dim_));
        auto direction = [file](const W& in, const W& rec, const vyrFloatRuntimeMatrix& bias,
                                const vyrFloatRuntimeMatrix& peep) {
            // Ranges and scales of both matrices come before the data of either, and the lambda in
            // ReadLayer reads them back in the same order.
            WriteFileFloat(file, in.range_);
            WriteFileFloat(file, in.scale_);
            WriteFileFloat(file, rec.range_);
            WriteFileFloat(file, rec.scale_);
            WriteMatrixToFileFloat16(in, file);
            WriteMatrixToFileFloat16(rec, file);
            WriteMatrixToFileFloat(bias, file);
            WriteMatrixToFileFloat(peep, file);
        };
        direction(fw_input_weights_, fw_recurrent_weights_, fw_bias_, fw_peepholes_);
        // The flag sits between the two directions, so a reader knows whether a second block
        // follows. Unlike in the packed form, backward matrices are left out when there are none.
        WriteFileInt32(file, bidirectional_ ? 1 : 0);
        if (bidirectional_) {
            direction(bw_input_weights_, bw_recurrent_weights_, bw_bias_, bw_peepholes_);
        }
    } else {
        VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
    }
}

template <class W>
void vyrBLSTMLayer<W>::ReadLayer(std::FILE* file) {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "ReadLayer", __FILE__, __LINE__);
        // Reading starts after the head that WriteLayer puts first, so the caller must already
        // have consumed it. Any value other than 1 counts as false.
        this->windowed = ReadFileInt32(file, "windowed") == 1;
        cell_dim_ = ReadFileInt32(file, "cell dim");
        auto direction = [file](W& in, W& rec, vyrFloatRuntimeMatrix& bias,
                                vyrFloatRuntimeMatrix& peep) {
            in.range_ = ReadFileFloat(file, "range");
            in.scale_ = ReadFileFloat(file, "scale");
            rec.range_ = ReadFileFloat(file, "range");
            rec.scale_ = ReadFileFloat(file, "scale");
            ReadMatrixFromFileFloat16(file, in);
            ReadMatrixFromFileFloat16(file, rec);
            ReadMatrixFromFileFloat(file, bias);
            ReadMatrixFromFileFloat(file, peep);
        };
        direction(fw_input_weights_, fw_recurrent_weights_, fw_bias_, fw_peepholes_);
        bidirectional_ = ReadFileInt32(file, "bidirectional") == 1;
        if (bidirectional_) {
            direction(bw_input_weights_, bw_recurrent_weights_, bw_bias_, bw_peepholes_);
        }
        // With the flag off, the backward weights are not touched above and this check demands
        // that they be empty, so the layer should be freshly made.
        CheckShapes();
    } else {
        VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
    }
}

// All three weight forms are instantiated because PackedLayerTable in vyr_net.cpp makes each of
// them.
template class vyrBLSTMLayer<vyrFloatRuntimeMatrix>;
template class vyrBLSTMLayer<vyrFloat16RuntimeMatrix>;
template class vyrBLSTMLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
