/*
 * Adds to each frame a filtered mix of its neighbours: earlier frames through the left filter,
 * later ones through the right. A call computes output columns q to t_end - 1 from its own input,
 * and from a ring of past frames where a left tap reaches before column 0. Only after these
 * columns are done does Forward step the first s input frames into the ring, so that the next call
 * finds them as its past. CreateRuntimeState must have built the ring before Forward runs. The
 * weights come from a token stream, a float layer, a buffer or a float16 file.
 */
#include <cmath>
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/fsmn_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/fsmn_taps.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

using namespace lstm;

// ---- FsmnRuntimeState ----

void FsmnRuntimeState::Create(LayerRuntimeState* state, size_t rows, size_t capacity) {
    // Both control words start at 0, so Shift falls back to window_shift. The second ring is
    // created without any storage.
    state->rings.clear();
    state->rings.push_back(std::make_unique<vyrFloatRuntimeMatrix>());
    state->rings[0]->Reserve(rows, capacity);
    state->control.assign(2, 0);
    state->rings.push_back(std::make_unique<vyrFloatRuntimeMatrix>());
    state->matrices.clear();
}

// Forgets the past frames but keeps the ring's storage, so a new sequence can start without
// another Create. A shift override held in control is dropped too.
void FsmnRuntimeState::Reset(LayerRuntimeState* state) {
    if (!state->rings.empty()) {
        vyrFloatRuntimeMatrix& history = *state->rings[0];
        history.head_ = history.tail_ = SIZE_MAX;
        history.count_ = 0;
    }
    state->control.assign(2, 0);
}

// control[0] == 1 marks an override, whose value is control[1]; any other state gives the caller's
// window_shift.
int64_t FsmnRuntimeState::Shift(const LayerRuntimeState* state, int64_t window_shift) {
    if (state->control.size() >= 2 && state->control[0] == 1) return state->control[1];
    return window_shift;
}

// Makes room by dropping the oldest column, then appends the frame. A null frame appends nothing,
// yet a full ring still loses its oldest column.
void FsmnRuntimeState::Step(vyrFloatRuntimeMatrix& history, size_t capacity, const float* frame,
                            size_t rows) {
    // The test for count_ != 0 matters when capacity is 0: an empty ring would otherwise count as
    // full, and count_ would wrap below zero.
    if (history.count_ != 0 && history.count_ >= capacity) {
        history.head_ = (history.head_ + 1) % history.cols_;
        --history.count_;
    }
    if (frame != nullptr) history.PushColumn(frame, rows);  // refused when full or mis-shaped
}

// ---- vyrCFSMNLayer ----

template <class W>
void vyrCFSMNLayer<W>::CreateRuntimeState(LayerRuntimeState* state) const {
    // Forward computes the capacity with the same call and hands it to Step, so the two must stay
    // in agreement.
    FsmnRuntimeState::Create(state, static_cast<size_t>(dim_),
                             fsmn::HistoryCapacity(left_order_, left_stride_));
}

template <class W>
void vyrCFSMNLayer<W>::CheckShapes() const {
    // The signs are checked before the casts to size_t below. The cap of 2^20 on orders and
    // strides keeps tap offsets such as i * left_stride_ under 2^40, well inside int64_t.
    if (left_order_ < 0 || right_order_ < 0 || left_stride_ < 0 || right_stride_ < 0 || dim_ < 0 ||
        left_order_ > (1 << 20) || right_order_ > (1 << 20) || left_stride_ > (1 << 20) ||
        right_stride_ > (1 << 20)) {
        VyrError(__func__, __FILE__, __LINE__, "FSMN orders, strides or dim out of range");
    }
    RequireShape(left_filter_, static_cast<size_t>(dim_), static_cast<size_t>(left_order_),
                 "left filter");
    // A layer without look-ahead may leave the right filter empty, but order 0 together with a
    // filter that has columns is still checked, against 0 columns.
    if (right_order_ != 0 || right_filter_.cols_ != 0) {
        RequireShape(right_filter_, static_cast<size_t>(dim_), static_cast<size_t>(right_order_),
                     "right filter");
    }
}

template <class W>
void vyrCFSMNLayer<W>::ReadKaldiLayerNnet1(std::istream& is) {
    // The other weight types read nothing here and get their weights through QuantizeFrom. The
    // settings come first because right_order_ decides whether a second matrix follows in the
    // stream.
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        fsmn::ReadSettings(is, &left_order_, &right_order_, &left_stride_, &right_stride_, nullptr);
        ReadTokenMatrix(is, left_filter_, "ReadKaldiLayerNnet1", "read left filter matrix error");
        if (right_order_ != 0) {
            ReadTokenMatrix(is, right_filter_, "ReadKaldiLayerNnet1",
                            "read right filter matrix error");
        }
    }
}

template <class W>
void vyrCFSMNLayer<W>::QuantizeFrom(const vyrCFSMNLayer<vyrFloatRuntimeMatrix>& from) {
    // Only the filters are recoded. The settings are copied unchanged, including the base members,
    // as Forward passes needed_history_ on to the call setup.
    CodeWeights(left_filter_, from.left_filter_, 3);
    CodeWeights(right_filter_, from.right_filter_, 3);
    left_order_ = from.left_order_;
    right_order_ = from.right_order_;
    left_stride_ = from.left_stride_;
    right_stride_ = from.right_stride_;
    dim_ = from.dim_;
    window_frames_ = from.window_frames_;
    window_shift_ = from.window_shift_;
    this->windowed = from.windowed;
    this->needed_history_ = from.needed_history_;
}

template <class W>
void vyrCFSMNLayer<W>::Forward(const W& input, vyrFloatRuntimeMatrix& output,
                               LayerRuntimeState* state) const {
    CheckShapes();
    const fsmn::Call call(input.rows_, input.cols_, static_cast<size_t>(dim_), state, window_shift_,
                          this->needed_history_, output);
    const size_t d = static_cast<size_t>(dim_);
    const vyrKernelSet& k = *state->kernels;
    vyrFloatRuntimeMatrix& history = *state->rings[0];
    const size_t capacity = fsmn::HistoryCapacity(left_order_, left_stride_);
    const int64_t n = call.n, s = call.s, t_end = call.t_end, q = call.q;

    const fsmn::FloatFrames<W> frames(k, input);  // the input in float
    // The output starts as the frame itself, and the taps below add to it.
    for (int64_t t = q; t < t_end; ++t) {
        std::memcpy(output.Col(t), frames.Col(t), d * sizeof(float));
    }
    for (int64_t t = q; t < t_end; ++t) {
        vyrFloatRuntimeMatrixView y(output);
        y.ColView(t);
        vyrFloatRuntimeMatrix past;
        // The ring is not touched inside this loop, so each t sees the same past, with the oldest
        // frame in column 0.
        k.CopyRingToMatrix(history, capacity, past);
        const int64_t have = static_cast<int64_t>(past.cols_);
        for (int64_t i = 0; i < left_order_; ++i) {
            // Tap 0 is frame t itself. With stride 2 and t = 1, taps 0, 1 and 2 want frames 1, -1
            // and -3; if have is 4, the last two are columns 3 and 1 of past. A tap reaching
            // further back than the ring adds nothing.
            const int64_t p = t - i * left_stride_;
            if (p >= 0 && p < n) {
                fsmn::TapInput(k, y, input, p, left_filter_, i);
            } else if (p < 0 && p + have >= 0) {
                fsmn::TapFrame(k, y, past, p + have, left_filter_, i);
            }
        }
        // Starts at 1 because the left filter's tap 0 already covers frame t, hence filter column
        // j - 1. Taps beyond the last input frame are skipped.
        for (int64_t j = 1; j <= right_order_; ++j) {
            const int64_t f = t + j * right_stride_;
            if (f >= 0 && f < n) fsmn::TapInput(k, y, input, f, right_filter_, j - 1);
        }
    }
    // Only the first s frames become past, since the next call starts s frames later. With s = 4
    // and n = 6, frames 0 to 3 go in, and frame 3 is then the next call's frame -1.
    for (int64_t i = 0; i < s; ++i) {
        const float* frame = i < std::min(s, n) ? frames.Col(i) : nullptr;
        FsmnRuntimeState::Step(history, capacity, frame, d);
    }
}

template <class W>
void vyrCFSMNLayer<W>::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    left_filter_.SerializeToBuffer(*buffer);
    right_filter_.SerializeToBuffer(*buffer);
    for (int64_t v : {left_order_, right_order_, left_stride_, right_stride_, dim_}) {
        AppendInt64(buffer, v);
    }
}

template <class W>
void vyrCFSMNLayer<W>::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    // Reads in exactly the order SerializeToBuffer appends: base part, left filter, right filter,
    // then the five settings.
    vyrLayer::DeserializeFromBuffer(buffer);
    ReadWeights(buffer, left_filter_);
    ReadWeights(buffer, right_filter_);
    for (int64_t* v : {&left_order_, &right_order_, &left_stride_, &right_stride_, &dim_}) {
        *v = ReadInt64(buffer);
    }
    CheckShapes();
}

template <class W>
void vyrCFSMNLayer<W>::WriteLayer(std::FILE* file) const {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "WriteLayer", __FILE__, __LINE__);
        WriteLayerHead(file, kFileCFSMN);
        WriteFileInt32(file, this->windowed ? 1 : 0);
        // Range and scale are written for both filters even when right_order_ is 0; only the right
        // matrix itself is left out then.
        for (const W* w : {&left_filter_, &right_filter_}) {
            WriteFileFloat(file, w->range_);
            WriteFileFloat(file, w->scale_);
        }
        for (int64_t v : {left_order_, right_order_, left_stride_, right_stride_, dim_}) {
            WriteFileInt32(file, static_cast<int32_t>(v));
        }
        WriteMatrixToFileFloat16(left_filter_, file);
        if (right_order_ != 0) WriteMatrixToFileFloat16(right_filter_, file);
    } else {
        VyrError("WriteLayer", __FILE__, __LINE__, "unsupport type\n");
    }
}

template <class W>
void vyrCFSMNLayer<W>::ReadLayer(std::FILE* file) {
    // The head that WriteLayer puts first is not read here, so the stream must already stand at
    // the windowed flag.
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "ReadLayer", __FILE__, __LINE__);
        this->windowed = ReadFileInt32(file, "windowed") == 1;
        for (W* w : {&left_filter_, &right_filter_}) {
            w->range_ = ReadFileFloat(file, "range");
            w->scale_ = ReadFileFloat(file, "scale");
        }
        for (int64_t* v : {&left_order_, &right_order_, &left_stride_, &right_stride_, &dim_}) {
            *v = ReadFileInt32(file, "FSMN setting");
        }
        ReadMatrixFromFileFloat16(file, left_filter_);
        // right_order_ has to be read before this point, as it tells whether the file holds a
        // right matrix.
        if (right_order_ != 0) ReadMatrixFromFileFloat16(file, right_filter_);
        CheckShapes();
    } else {
        VyrError("ReadLayer", __FILE__, __LINE__, "unsupport type\n");
    }
}

// The member bodies live in this source file, so these instances are what other sources can link
// against.
template class vyrCFSMNLayer<vyrFloatRuntimeMatrix>;
template class vyrCFSMNLayer<vyrFloat16RuntimeMatrix>;
template class vyrCFSMNLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
