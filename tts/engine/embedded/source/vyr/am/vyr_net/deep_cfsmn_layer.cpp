/*
 * Runs a feed-forward memory layer over frames held as matrix columns, for float, float16 and
 * float8 weights. Forward maps the frames from column q on through projection, ReLU and linearity,
 * then adds weighted past and future mapped frames and finally the input frame itself. Past frames
 * from before the current call come from a history ring in the runtime state, which
 * CreateRuntimeState sets up and Forward advances last. CheckShapes ties settings and matrices
 * together after a file load and again on each Forward.
 */
#include <cmath>
#include <cstring>

#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/fsmn_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/fsmn_taps.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"

namespace kavu {

using namespace lstm;

template <class W>
void vyrDeepCFSMNLayer<W>::CreateRuntimeState(LayerRuntimeState* state) const {
    // Only past taps need memory between calls; future taps read columns of the current input.
    // Forward computes the capacity from the same two settings, so they must be loaded before this
    // runs and stay unchanged while the state is in use.
    FsmnRuntimeState::Create(state, static_cast<size_t>(dim_),
                             fsmn::HistoryCapacity(left_order_, left_stride_));
}

template <class W>
void vyrDeepCFSMNLayer<W>::CheckShapes() const {
    // This range test comes before the casts below, because a negative setting cast to size_t
    // would turn into a huge size.
    for (int64_t v : {left_order_, right_order_, left_stride_, right_stride_, hidden_size_, dim_}) {
        if (v < 0 || v > (1 << 20)) {
            VyrError(__func__, __FILE__, __LINE__, "FSMN setting out of range: ", v);
        }
    }
    const size_t d = static_cast<size_t>(dim_), h = static_cast<size_t>(hidden_size_);
    RequireShape(left_filter_, d, static_cast<size_t>(left_order_), "left filter");
    // With no future taps an empty right filter passes whatever its row count, since the float16
    // file form leaves it out.
    if (right_order_ != 0 || right_filter_.cols_ != 0) {
        RequireShape(right_filter_, d, static_cast<size_t>(right_order_), "right filter");
    }
    RequireShape(linearity_, h, d, "linearity");
    RequireShape(bias_, h, h == 0 ? bias_.cols_ : 1, "bias");
    RequireShape(projection_, d, h, "projection");
}

template <class W>
void vyrDeepCFSMNLayer<W>::ReadKaldiLayerNnet1(std::istream& is) {
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        const char* f = "ReadKaldiLayerNnet1";
        // The settings come first because right_order_ decides whether the stream holds a right
        // filter at all.
        fsmn::ReadSettings(is, &left_order_, &right_order_, &left_stride_, &right_stride_,
                           &hidden_size_);
        ReadTokenMatrix(is, left_filter_, f, "read left filter matrix error");
        if (right_order_ != 0)
            ReadTokenMatrix(is, right_filter_, f, "read right filter matrix error");
        ReadTokenMatrix(is, linearity_, f, "read linearity matrix error");
        ReadTokenMatrix(is, projection_, f, "read project matrix error");
        ReadTokenVector(is, bias_, 0, 1, f, "read forward bias error");
    }
}

template <class W>
void vyrDeepCFSMNLayer<W>::QuantizeFrom(const vyrDeepCFSMNLayer<vyrFloatRuntimeMatrix>& from) {
    CodeWeights(left_filter_, from.left_filter_, 3);
    CodeWeights(right_filter_, from.right_filter_, 3);
    CodeWeights(linearity_, from.linearity_, 3);
    CodeWeights(projection_, from.projection_, 3);
    // The bias stays float for the quantized weights too, because Forward starts the float matrix
    // hidden from it.
    bias_.CopyFrom(from.bias_);
    left_order_ = from.left_order_;
    right_order_ = from.right_order_;
    left_stride_ = from.left_stride_;
    right_stride_ = from.right_stride_;
    hidden_size_ = from.hidden_size_;
    dim_ = from.dim_;
    window_frames_ = from.window_frames_;
    window_shift_ = from.window_shift_;
    this->windowed = from.windowed;
    this->needed_history_ = from.needed_history_;
}

namespace {

// The frames the taps read in the weight type's form: the float frames themselves, or the whole
// matrix coded once (float16 with headroom 8).
template <class W>
struct CodedFrames;
template <>
struct CodedFrames<vyrFloatRuntimeMatrix> {
    // Keeps a reference and copies nothing, so the frames must outlive this object; Forward
    // declares mapped and past before their wrappers.
    CodedFrames(const vyrKernelSet&, const vyrFloatRuntimeMatrix& frames) : m(frames) {}
    const vyrFloatRuntimeMatrix& m;
};
template <>
struct CodedFrames<vyrFloat16RuntimeMatrix> {
    CodedFrames(const vyrKernelSet&, const vyrFloatRuntimeMatrix& frames) {
        m.QuantizeFrom(frames, 3);
    }
    vyrFloat16RuntimeMatrix m;
};
template <>
struct CodedFrames<vyrFloat8RuntimeMatrix> {
    CodedFrames(const vyrKernelSet& k, const vyrFloatRuntimeMatrix& frames) {
        k.QuantizeFrom(m, frames);
    }
    vyrFloat8RuntimeMatrix m;
};

}  // namespace

template <class W>
void vyrDeepCFSMNLayer<W>::Forward(const W& input, vyrFloatRuntimeMatrix& output,
                                   LayerRuntimeState* state) const {
    CheckShapes();
    const fsmn::Call call(input.rows_, input.cols_, static_cast<size_t>(dim_), state, window_shift_,
                          this->needed_history_, output);
    const size_t d = static_cast<size_t>(dim_);
    const vyrKernelSet& k = *state->kernels;
    vyrFloatRuntimeMatrix& history = *state->rings[0];
    const size_t capacity = fsmn::HistoryCapacity(left_order_, left_stride_);
    const int64_t n = call.n, s = call.s, t_end = call.t_end, q = call.q;
    // With no frame to produce, the call ends here and the history ring is not advanced.
    if (static_cast<int32_t>(t_end - q) <= 0) return;

    // Map every input column from q on: hidden = ReLU(bias + projection^T x), mapped =
    // linearity^T hidden.
    const int64_t m = n - q;
    typename ViewOf<W>::type x(input);
    // All columns from q to n - 1 are mapped, because those from t_end on still serve as future
    // taps. With q 0, t_end 20 and n 24, 24 frames are mapped and 20 written.
    x.ColView(q, m);
    vyrFloatRuntimeMatrix hidden(static_cast<size_t>(hidden_size_), m);
    hidden.SetBias(bias_);
    AddProduct(k, hidden, projection_, x);
    vyrFloatRuntimeMatrix mapped(d, m);
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        for (size_t c = 0; c < hidden.cols_; ++c) {
            float* v = hidden.Col(c);
            for (size_t r = 0; r < hidden.rows_; ++r) v[r] = v[r] < 0.0f ? 0.0f : v[r];
        }
        k.AddMatMul(mapped, linearity_, hidden);
    } else {
        k.ApplyReLU(hidden);
        CodedFrames<W> coded_hidden(k, hidden);
        AddProduct(k, mapped, linearity_, coded_hidden.m);
    }
    for (int64_t j = 0; j < t_end - q; ++j) {
        std::memcpy(output.Col(q + j), mapped.Col(j), d * sizeof(float));
    }
    vyrFloatRuntimeMatrix past;
    // The index p + have used below relies on past holding the oldest frame first, so that its
    // last column is the frame just before column q.
    k.CopyRingToMatrix(history, capacity, past);
    const int64_t have = static_cast<int64_t>(past.cols_);
    const CodedFrames<W> coded_mapped(k, mapped);
    const CodedFrames<W> coded_past(k, past);
    const fsmn::FloatFrames<W> skip(k, input);
    for (int64_t j = 0; j < t_end - q; ++j) {
        vyrFloatRuntimeMatrixView y(output);
        y.ColView(q + j);
        for (int64_t i = 0; i < left_order_; ++i) {
            // p counts from column q, so a negative p lies in the past. With stride 2, frame 1 and
            // tap 2 give p = 1 - 4 = -3; if past holds 4 frames, its column 1 is read. Taps older
            // than the stored past add nothing, as if those frames were zero.
            const int64_t p = j - i * left_stride_;
            if (p >= 0 && p < m) {
                fsmn::TapInput(k, y, coded_mapped.m, p, left_filter_, i);
            } else if (p < 0 && p + have >= 0) {
                fsmn::TapInput(k, y, coded_past.m, p + have, left_filter_, i);
            }
        }
        for (int64_t r = 1; r <= right_order_; ++r) {
            // Future tap r uses filter column r - 1, as there is no future tap 0. Taps beyond the
            // last mapped column are left out, so frames near the end of the input get a shorter
            // sum.
            const int64_t f = j + r * right_stride_;
            if (f >= 0 && f < m) fsmn::TapInput(k, y, coded_mapped.m, f, right_filter_, r - 1);
        }
        // The skip connection: the input frame added back.
        const float* in = skip.Col(q + j);
        float* out = y.Col(0);
        for (size_t r = 0; r < d; ++r) out[r] = out[r] + in[r];
    }
    const int32_t shift = static_cast<int32_t>(s);
    // The unsigned comparison sends a negative shift to the other branch. When the shift is
    // smaller than the ring, every frame just output is stored. The ring keeps mapped frames, so
    // later calls need not map them again.
    if (static_cast<uint64_t>(static_cast<int64_t>(shift)) < static_cast<uint64_t>(capacity)) {
        for (int64_t j = 0; j < t_end - q; ++j) {
            FsmnRuntimeState::Step(history, capacity, mapped.Col(j), d);
        }
    } else {
        // start is fixed before the first Step can change count_. Columns from m on are passed as
        // null, which can still drop the oldest frame but appends none. With an empty ring,
        // needed_history_ 5, s 20 and m 22, j runs from 5 to 24 and steps 22 to 24 get null.
        const int64_t start = history.count_ > 0 ? 0 : this->needed_history_;
        for (int64_t j = start; j < start + s; ++j) {
            FsmnRuntimeState::Step(history, capacity, j < m ? mapped.Col(j) : nullptr, d);
        }
    }
}

template <class W>
void vyrDeepCFSMNLayer<W>::WriteLayer(std::FILE* file) const {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "WriteLayer", __FILE__, __LINE__);
        // ReadLayer does not read this head, so it must be consumed before loading. Everything
        // after it has to keep the order in which ReadLayer takes it.
        WriteLayerHead(file, kFileDeepCFSMN);
        WriteFileInt32(file, this->windowed ? 1 : 0);
        for (const W* w : {&left_filter_, &right_filter_, &linearity_, &projection_}) {
            WriteFileFloat(file, w->range_);
            WriteFileFloat(file, w->scale_);
        }
        for (int64_t v :
             {hidden_size_, left_order_, right_order_, left_stride_, right_stride_, dim_}) {
            WriteFileInt32(file, static_cast<int32_t>(v));
        }
        WriteMatrixToFileFloat16(left_filter_, file);
        if (right_order_ != 0) WriteMatrixToFileFloat16(right_filter_, file);
        WriteMatrixToFileFloat16(linearity_, file);
        WriteMatrixToFileFloat16(projection_, file);
        WriteMatrixToFileFloat(bias_, file);
    } else {
        VyrError("WriteLayer", __FILE__, __LINE__, "unsupport type\n");
    }
}

template <class W>
void vyrDeepCFSMNLayer<W>::ReadLayer(std::FILE* file) {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "ReadLayer", __FILE__, __LINE__);
        this->windowed = ReadFileInt32(file, "windowed") == 1;
        for (W* w : {&left_filter_, &right_filter_, &linearity_, &projection_}) {
            w->range_ = ReadFileFloat(file, "range");
            w->scale_ = ReadFileFloat(file, "scale");
        }
        for (int64_t* v :
             {&hidden_size_, &left_order_, &right_order_, &left_stride_, &right_stride_, &dim_}) {
            *v = ReadFileInt32(file, "FSMN setting");
        }
        ReadMatrixFromFileFloat16(file, left_filter_);
        if (right_order_ != 0) ReadMatrixFromFileFloat16(file, right_filter_);
        ReadMatrixFromFileFloat16(file, linearity_);
        ReadMatrixFromFileFloat16(file, projection_);
        ReadMatrixFromFileFloat(file, bias_);
        CheckShapes();
    } else if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        // The end-tagged float form: settings, five matrices, "TFLayerEnd".
        RequireFile(file, "ReadLayer", __FILE__, __LINE__);
        // The cast turns a stored negative value into a large one, -1 becoming 4294967295, which
        // CheckShapes then refuses.
        for (int64_t* v : {&left_order_, &right_order_, &left_stride_, &right_stride_}) {
            *v = static_cast<uint32_t>(ReadFileInt32(file, "FSMN setting"));
        }
        ReadMatrixFromFileFloat(file, left_filter_);
        ReadMatrixFromFileFloat(file, right_filter_);
        ReadMatrixFromFileFloat(file, linearity_);
        // This form stores neither dim_ nor hidden_size_. They come from the column counts of
        // linearity and projection, and CheckShapes holds the other matrices to them. Unlike the
        // float16 form, it has a right filter entry even with no future taps.
        dim_ = static_cast<int64_t>(linearity_.cols_);
        ReadMatrixFromFileFloat(file, projection_);
        hidden_size_ = static_cast<int64_t>(projection_.cols_);
        ReadMatrixFromFileFloat(file, bias_);
        char end[10];
        if (std::fread(end, 1, sizeof end, file) != sizeof end ||
            std::memcmp(end, "TFLayerEnd", sizeof end) != 0) {
            VyrError("ReadLayer", __FILE__, __LINE__, "Unmatched Token\n");
        }
        CheckShapes();
    } else {
        VyrError("ReadLayer", __FILE__, __LINE__, "unsupport type\n");
    }
}

// The member bodies live in this source file, so a further weight type needs a line here and a
// matching extern line in the header.
template class vyrDeepCFSMNLayer<vyrFloatRuntimeMatrix>;
template class vyrDeepCFSMNLayer<vyrFloat16RuntimeMatrix>;
template class vyrDeepCFSMNLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
