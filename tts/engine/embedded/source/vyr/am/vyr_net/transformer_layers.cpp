/*
 * Runs and stores two transformer layers: one attends within the frames of a single call, the PNCA
 * one attends to windows of keys and values kept between calls and to a separately fed memory.
 * Both dequantise the input, add any position encoding, normalise, project to queries, keys and
 * values, attend, add the residual and end in the shared feed-forward part. Weight products run on
 * float16 codes, attention on floats. The PNCA layer needs the state from CreateRuntimeState
 * before Forward. WriteLayer and ReadLayer must keep the same field order.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_net/transformer_layers.h"

#include <cmath>
#include <cstring>

#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/elementwise_layers.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"

namespace kavu {

using namespace lstm;

namespace {

// Activations are coded with headroom 8, as the weights are.
constexpr int kActivationHeadroom = 3;

// AddMatMulFloat16 takes codes on both sides, so activations pass through here before they meet a
// weight matrix.
vyrFloat16RuntimeMatrix Quantise(const vyrFloatRuntimeMatrix& m) {
    vyrFloat16RuntimeMatrix coded;
    coded.QuantizeFrom(m, kActivationHeadroom);
    return coded;
}

// Every column = the bias, then += w^T x on the codes.
vyrFloatRuntimeMatrix BiasAndProduct(const vyrKernelSet& k, const vyrFloatRuntimeMatrix& bias,
                                     const vyrFloat16RuntimeMatrix& w,
                                     const vyrFloat16RuntimeMatrix& x) {
    // Weights are stored input rows by output columns: 256 x 768 weights on 256 x 10 activations
    // give 768 x 10. The bias has to be set first, because the kernel adds to what out already
    // holds.
    vyrFloatRuntimeMatrix out(w.cols_, x.cols_);
    out.SetBias(bias);
    k.AddMatMulFloat16(out, w, x);
    return out;
}

void AddColumns(vyrFloatRuntimeMatrix& y, const vyrFloatRuntimeMatrix& x) {
    for (size_t c = 0; c < y.cols_; ++c)
        for (size_t r = 0; r < y.rows_; ++r) y.At(r, c) = y.At(r, c) + x.At(r, c);
}

// Rows first .. first + count - 1 of m, as a matrix of their own.
vyrFloatRuntimeMatrix RowsOf(const vyrFloatRuntimeMatrix& m, size_t first, size_t count) {
    vyrFloatRuntimeMatrixView view(m);
    view.RowView(first, count);
    vyrFloatRuntimeMatrix copy;
    copy.CopyFrom(view);
    return copy;
}

// A check that joins several conditions passes just one have/need pair, so when norm1_gamma_ is
// short but norm1_beta_ is not, the message shows the rows of norm1_beta_.
void RequireFit(bool fits, const char* what, size_t have, size_t need) {
    if (!fits) {
        VyrError("forwardProp", __FILE__, __LINE__, what, " is ", have, ", the layer needs ", need);
    }
}

template <class W>
void WriteRangeScale(std::FILE* file, const W& w) {
    WriteFileFloat(file, w.range_);
    WriteFileFloat(file, w.scale_);
}

void ReadRangeScale(std::FILE* file, vyrFloat16RuntimeMatrix& w) {
    w.range_ = ReadFileFloat(file, "range");
    w.scale_ = ReadFileFloat(file, "scale");
}

// The encoding flag: 1 for the sinusoidal encoding, 0 for none, -1 for any other type.
void WriteEncodingFlag(std::FILE* file, int32_t type) {
    WriteFileInt32(file, type == 0 ? 1 : (type == 1 ? 0 : -1));
}

// Flag 1 gives type 0; any other flag, -1 included, gives type 1. The timescale table is not
// stored but rebuilt, so input_dim_ must be read before this call.
void ReadEncodingFlag(std::FILE* file, TransformerCommon& t) {
    if (ReadFileInt32(file, "encoding flag") == 1) {
        t.pos_encoding_type_ = 0;
        t.inv_timescales_.CopyFrom(InverseTimescales(t.input_dim_));
    } else {
        t.pos_encoding_type_ = 1;
    }
}

}  // namespace

// For d of 4 or more, builds d / 2 factors falling geometrically from 1 to about 0.0001. With d =
// 8, h is 4 and c about -3.07, so the entries are roughly 1, 0.046, 0.0022 and 0.0001. Prologue
// multiplies them by the frame position to get its angles.
vyrFloatRuntimeMatrix InverseTimescales(uint64_t d) {
    const uint64_t h = d / 2;
    vyrFloatRuntimeMatrix table(1, h);
    const double c = -(9.210340371976184 / static_cast<double>(static_cast<int64_t>(h) - 1));
    for (uint64_t i = 0; i < h; ++i) {
        table.At(0, i) =
            static_cast<float>(std::exp(static_cast<double>(static_cast<int32_t>(i)) * c));
    }
    return table;
}

// Scaled dot-product attention: in each head, a column of a becomes the sum of the value columns,
// weighted by how well that query matches each key. The three inputs need the same row count,
// since b comes from keys alone but cuts them all, and keys and values need the same number of
// columns.
void MultiHeadAttention(const vyrKernelSet& k, uint64_t num_heads, const vyrFloatRuntimeMatrix& q,
                        const vyrFloatRuntimeMatrix& keys, const vyrFloatRuntimeMatrix& values,
                        vyrFloatRuntimeMatrix& a) {
    if (num_heads == 0) VyrError(__func__, __FILE__, __LINE__, "num_heads_ 0");
    Shape(a, q.rows_, q.cols_);
    a.SetZero();
    // With no keys to attend to, a stays zero in q's shape, so the caller's output projection adds
    // just its bias.
    if (q.cols_ == 0 || keys.cols_ == 0) return;
    // The division is on integers: 256 rows and 4 heads give 64, hence sigma 8.
    const float sigma = static_cast<float>(std::sqrt(
        static_cast<double>(static_cast<int32_t>(q.rows_) / static_cast<int32_t>(num_heads))));
    const size_t b = static_cast<size_t>(static_cast<int32_t>(keys.rows_ / num_heads));
    const size_t w = keys.cols_;
    for (uint64_t n = 0; n < num_heads; ++n) {
        vyrFloatRuntimeMatrixView qn(q), kn(keys), vn(values);
        // When the heads do not divide the rows, the remainder is left out: 10 rows and 4 heads
        // give b = 2, and rows 8 and 9 of a stay zero.
        qn.RowView(n * b, b);
        kn.RowView(n * b, b);
        vn.RowView(n * b, b);
        vyrFloatRuntimeMatrix scores(w, q.cols_);
        scores.SetZero();
        // The kernel transposes its first factor, so scores has one row per key and one column per
        // query, and softmax turns each column into weights over the keys.
        k.AddMatMul(scores, kn, qn);
        for (size_t c = 0; c < scores.cols_; ++c)
            for (size_t r = 0; r < w; ++r) scores.At(r, c) = scores.At(r, c) / sigma;
        k.ApplySoftmax(scores);
        // This transpose cancels the one inside AddMatMul: the product becomes values times scores
        // and lands, through the view, in this head's rows of a.
        vyrFloatRuntimeMatrix vt(w, b);  // the head's values transposed
        for (size_t r = 0; r < b; ++r)
            for (size_t c = 0; c < w; ++c) vt.At(c, r) = vn.At(r, c);
        vyrFloatRuntimeMatrixView out(a);
        out.RowView(n * b, b);
        k.AddMatMul(out, vt, scores);
    }
}

// Both Forward methods call this before they touch data. Weight heights must match exactly, while
// bias and norm vectors may be longer than needed. A zero kernel_size_ is refused because
// FeedForward computes ks - 1 on an unsigned type.
void TransformerCommon::CheckCommon(size_t m) const {
    if (num_heads_ == 0 || kernel_size_ == 0) {
        VyrError("forwardProp", __FILE__, __LINE__, "num_heads_ ", num_heads_, " kernel_size_ ",
                 kernel_size_);
    }
    const size_t d = input_dim_, big_d = output_dim_;
    RequireFit(norm1_beta_.rows_ >= d && norm1_gamma_.rows_ >= d, "norm1", norm1_beta_.rows_, d);
    RequireFit(norm2_beta_.rows_ >= big_d && norm2_gamma_.rows_ >= big_d, "norm2",
               norm2_beta_.rows_, big_d);
    RequireFit(ffn_weights1_.rows_ == kernel_size_ * big_d, "ffn_weights1 rows",
               ffn_weights1_.rows_, kernel_size_ * big_d);
    RequireFit(ffn_bias1_.rows_ >= ffn_weights1_.cols_, "ffn_bias1 rows", ffn_bias1_.rows_,
               ffn_weights1_.cols_);
    RequireFit(ffn_weights2_.rows_ == ffn_weights1_.cols_ && ffn_weights2_.cols_ == big_d,
               "ffn_weights2 rows", ffn_weights2_.rows_, ffn_weights1_.cols_);
    RequireFit(ffn_bias2_.rows_ >= big_d, "ffn_bias2 rows", ffn_bias2_.rows_, big_d);
    RequireFit(m > 0 || big_d == 0, "attention width", m, big_d);
    if (pos_encoding_type_ == 0) {
        RequireFit(inv_timescales_.cols_ >= d / 2, "inverse timescales", inv_timescales_.cols_,
                   d / 2);
    }
}

// Returns the input as floats with scaling and encoding applied but not yet normalised, since
// callers also use it as the residual. An input without columns skips the height check.
vyrFloatRuntimeMatrix TransformerCommon::Prologue(const vyrKernelSet& k,
                                                  const vyrFloat16RuntimeMatrix& input,
                                                  const char* source) const {
    if (input.cols_ > 0 && input.rows_ != input_dim_) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has ", input.rows_,
                 " rows, the layer takes ", input_dim_);
    }
    vyrFloatRuntimeMatrix x0;
    k.DequantizeFloat16(x0, input);
    if (scale_input_ != 0) {
        const float s = static_cast<float>(std::sqrt(static_cast<double>(output_dim_)));
        for (size_t c = 0; c < x0.cols_; ++c)
            for (size_t r = 0; r < x0.rows_; ++r) x0.At(r, c) = x0.At(r, c) * s;
    }
    if (pos_encoding_type_ == 0) {
        // Rows i and i + h get the sine and cosine of the same angle. With input_dim_ 5, h is 2:
        // rows 0 and 1 take sines, 2 and 3 cosines, and row 4 stays unchanged.
        const size_t h = static_cast<size_t>(input_dim_ / 2);
        for (size_t t = 0; t < x0.cols_ && h > 0; ++t) {
            for (size_t i = 0; i < h; ++i) {
                // Positions restart at 1 in every call; sines in the first half, cosines after.
                const float angle = inv_timescales_.At(0, i) * static_cast<float>(t + 1);
                x0.At(i, t) =
                    static_cast<float>(x0.At(i, t) + std::sin(static_cast<double>(angle)));
                x0.At(i + h, t) =
                    static_cast<float>(x0.At(i + h, t) + std::cos(static_cast<double>(angle)));
            }
        }
    } else if (pos_encoding_type_ != 1) {
        VyrError("EncodingPosition", source, __LINE__, "not supported now\n");
    }
    return x0;
}

// Second half of both layers: norm, affine over the stacked frames with ReLU, affine back to
// output_dim_, then x3 added as the residual. x3 must have output_dim_ rows and frames columns,
// the size at which y2 is copied out.
void TransformerCommon::FeedForward(const vyrKernelSet& k, const vyrFloatRuntimeMatrix& x3,
                                    size_t frames, vyrFloatRuntimeMatrix& output) const {
    vyrFloatRuntimeMatrix y0;
    y0.CopyFrom(x3);
    LayerNormInPlace(y0, norm2_beta_, norm2_gamma_);
    vyrFloatRuntimeMatrix yd;
    k.DequantizeFloat16(yd, Quantise(y0));
    // Each column the k frames around its frame (p before it), zero beyond the call's frames.
    const size_t e = yd.rows_, ks = static_cast<size_t>(kernel_size_), p = (ks - 1) / 2;
    const size_t t_all = x3.cols_;
    // With 4 frames and kernel size 3, p is 1 and the stack has 6 columns: frames 0 .. 3 fill the
    // top block of columns 1 .. 4, and columns 0 and 5 stay zero as padding. Kernel size 4 also
    // gives p = 1, so one frame before and two after.
    vyrFloatRuntimeMatrix stacked(ks * e, t_all + ks - 1);
    stacked.SetZero();
    for (size_t t = 0; t < t_all; ++t)
        std::memcpy(stacked.Col(p + t), yd.Col(t), e * sizeof(float));
    // Block c of column j is the top block of column j + c, so column 0 of a size 3 stack becomes
    // zero, frame 0, frame 1. Reads use block 0 and writes go to blocks 1 and up, so no source is
    // overwritten.
    for (size_t c = 1; c < ks; ++c)
        for (size_t j = 0; j + c < t_all + ks - 1; ++j)
            std::memcpy(stacked.Col(j) + c * e, stacked.Col(j + c), e * sizeof(float));
    const vyrFloat16RuntimeMatrix coded = Quantise(stacked);
    // The last ks - 1 columns served only as sources for the copies above and are cut off here.
    vyrFloat16RuntimeMatrixView first(coded);
    first.ColView(0, t_all);
    vyrFloatRuntimeMatrix y1 = BiasAndProduct(k, ffn_bias1_, ffn_weights1_, first);
    k.ApplyReLU(y1);
    vyrFloatRuntimeMatrix y2 = BiasAndProduct(k, ffn_bias2_, ffn_weights2_, Quantise(y1));
    AddColumns(y2, x3);
    Shape(output, static_cast<size_t>(output_dim_), frames);
    for (size_t c = 0; c < output.cols_; ++c)
        std::memcpy(output.Col(c), y2.Col(c), output.rows_ * sizeof(float));
}

// ---- feed-forward transformer ----

void vyrFeedForwardTransformerLayer::Forward(const vyrFloat16RuntimeMatrix& input,
                                             vyrFloatRuntimeMatrix& output,
                                             LayerRuntimeState* state) const {
    const vyrKernelSet& k = state != nullptr ? *state->kernels : VectorKernels();
    // The projection stacks queries, keys and values, so 768 columns give an attention width of
    // 256, which is the height attn_out_weights_ must have.
    const size_t m = qkv_weights_.cols_ / 3;
    CheckCommon(m);
    RequireFit(qkv_weights_.rows_ == input_dim_ && qkv_bias_.rows_ >= qkv_weights_.cols_,
               "qkv weights rows", qkv_weights_.rows_, input_dim_);
    RequireFit(attn_out_weights_.rows_ == m && attn_out_weights_.cols_ == output_dim_ &&
                   attn_out_bias_.rows_ >= output_dim_,
               "attention output weights rows", attn_out_weights_.rows_, m);
    const size_t frames = input.cols_;
    vyrFloatRuntimeMatrix x0 = Prologue(k, input, __FILE__);
    vyrFloatRuntimeMatrix x1;
    x1.CopyFrom(x0);
    LayerNormInPlace(x1, norm1_beta_, norm1_gamma_);
    vyrFloatRuntimeMatrix qkv = BiasAndProduct(k, qkv_bias_, qkv_weights_, Quantise(x1));
    const size_t width = static_cast<size_t>(static_cast<int32_t>(qkv.rows_) / 3);
    vyrFloatRuntimeMatrix a;
    MultiHeadAttention(k, num_heads_, RowsOf(qkv, 0, width), RowsOf(qkv, width, width),
                       RowsOf(qkv, 2 * width, width), a);
    vyrFloatRuntimeMatrix x3 = BiasAndProduct(k, attn_out_bias_, attn_out_weights_, Quantise(a));
    // The residual needs equal heights; when input_dim_ and output_dim_ differ, x3 goes on without
    // it.
    if (x0.rows_ == x3.rows_) AddColumns(x3, x0);
    FeedForward(k, x3, frames, output);
}

// Fields are stored without names, so any change of order must be mirrored in ReadLayer. That
// method starts at num_heads_, so the layer head has to be consumed before it is called.
void vyrFeedForwardTransformerLayer::WriteLayer(std::FILE* file) const {
    RequireFile(file, "WriteLayer", __FILE__, __LINE__);
    WriteLayerHead(file, kFileFeedForwardTransformer);
    for (uint64_t v : {num_heads_, input_dim_, output_dim_})
        WriteFileInt32(file, static_cast<int32_t>(v));
    WriteEncodingFlag(file, pos_encoding_type_);
    for (const vyrFloat16RuntimeMatrix* w :
         {&qkv_weights_, &attn_out_weights_, &ffn_weights1_, &ffn_weights2_}) {
        WriteRangeScale(file, *w);
    }
    WriteMatrixToFileFloat(norm1_beta_, file);
    WriteMatrixToFileFloat(norm1_gamma_, file);
    WriteMatrixToFileFloat16(qkv_weights_, file);
    WriteMatrixToFileFloat(qkv_bias_, file);
    WriteMatrixToFileFloat16(attn_out_weights_, file);
    WriteMatrixToFileFloat(attn_out_bias_, file);
    WriteFeedForwardPart(file);
}

namespace {

// A stored count that must be at least `least`: zero heads or kernel size are refused at load.
uint64_t ReadCount(std::FILE* file, const char* what, int32_t least) {
    // Checking the signed value catches a stored -1 before the cast would turn it into a huge
    // count.
    const int32_t v = ReadFileInt32(file, what);
    if (v < least) VyrError("ReadLayer", __FILE__, __LINE__, what, " ", v, " out of range");
    return static_cast<uint64_t>(v);
}

}  // namespace

void TransformerCommon::WriteFeedForwardPart(std::FILE* file) const {
    WriteMatrixToFileFloat(norm2_beta_, file);
    WriteMatrixToFileFloat(norm2_gamma_, file);
    WriteFileInt32(file, static_cast<int32_t>(kernel_size_));
    WriteMatrixToFileFloat16(ffn_weights1_, file);
    WriteMatrixToFileFloat(ffn_bias1_, file);
    WriteMatrixToFileFloat16(ffn_weights2_, file);
    WriteMatrixToFileFloat(ffn_bias2_, file);
}

void TransformerCommon::ReadFeedForwardPart(std::FILE* file) {
    ReadMatrixFromFileFloat(file, norm2_beta_);
    ReadMatrixFromFileFloat(file, norm2_gamma_);
    kernel_size_ = ReadCount(file, "kernel_size_", 1);
    ReadMatrixFromFileFloat16(file, ffn_weights1_);
    ReadMatrixFromFileFloat(file, ffn_bias1_);
    ReadMatrixFromFileFloat16(file, ffn_weights2_);
    ReadMatrixFromFileFloat(file, ffn_bias2_);
}

void vyrFeedForwardTransformerLayer::ReadLayer(std::FILE* file) {
    RequireFile(file, "ReadLayer", __FILE__, __LINE__);
    num_heads_ = ReadCount(file, "num_heads_", 1);
    input_dim_ = ReadCount(file, "input_dim_", 0);
    output_dim_ = ReadCount(file, "output_dim_", 0);
    ReadEncodingFlag(file, *this);
    for (vyrFloat16RuntimeMatrix* w :
         {&qkv_weights_, &attn_out_weights_, &ffn_weights1_, &ffn_weights2_}) {
        ReadRangeScale(file, *w);
    }
    ReadMatrixFromFileFloat(file, norm1_beta_);
    ReadMatrixFromFileFloat(file, norm1_gamma_);
    ReadMatrixFromFileFloat16(file, qkv_weights_);
    ReadMatrixFromFileFloat(file, qkv_bias_);
    ReadMatrixFromFileFloat16(file, attn_out_weights_);
    ReadMatrixFromFileFloat(file, attn_out_bias_);
    ReadFeedForwardPart(file);
    // The record has no field for input scaling, so a loaded layer runs with it off.
    scale_input_ = 0;
}

// ---- PNCA transformer ----

void vyrPNCATransformerLayer::CreateRuntimeState(LayerRuntimeState* state) const {
    state->rings.clear();
    state->matrices.clear();
    // Forward finds the rings by index: 0 and 1 hold self keys and values, 2 and 3 memory keys and
    // values, 4 the memory frames waiting to be projected. The first four are output_dim_ high, so
    // the attention width has to equal output_dim_ for its columns to fit.
    const size_t d = static_cast<size_t>(output_dim_);
    const size_t rows[5] = {d, d, d, d, static_cast<size_t>(memory_dim_)};
    const size_t capacity[5] = {
        static_cast<size_t>(self_context_ + 1), static_cast<size_t>(self_context_ + 1),
        static_cast<size_t>(memory_context_ + 1), static_cast<size_t>(memory_context_ + 1),
        static_cast<size_t>(memory_context_ + 1)};
    for (int i = 0; i < 5; ++i) {
        state->rings.push_back(std::make_unique<vyrFloatRuntimeMatrix>());
        state->rings.back()->Reserve(rows[i], capacity[i]);
    }
    state->rings.push_back(std::make_unique<vyrFloatRuntimeMatrix>());  // the evaluator's ring
    // Window limits, self first, then memory. Forward clips them to context + 1, so changing them
    // can narrow a window but not widen it.
    state->control = {static_cast<int32_t>(self_context_ + 1),
                      static_cast<int32_t>(memory_context_ + 1)};
}

namespace {

void EmptyRing(vyrFloatRuntimeMatrix& ring) {
    ring.head_ = ring.tail_ = SIZE_MAX;
    ring.count_ = 0;
}

void DropOldest(vyrFloatRuntimeMatrix& ring) {
    // The early return keeps count_ from wrapping below zero and head_ from leaving SIZE_MAX.
    // Otherwise head_ moves on in a circle: with 5 columns, 4 becomes 0.
    if (ring.count_ == 0) return;
    ring.head_ = (ring.head_ + 1) % ring.cols_;
    --ring.count_;
}

}  // namespace

void vyrPNCATransformerLayer::ResetState(LayerRuntimeState* state) const {
    // Empties the five rings Forward uses and leaves the sixth as it is; their storage stays
    // reserved.
    for (size_t i = 0; i < 5 && i < state->rings.size(); ++i) EmptyRing(*state->rings[i]);
    state->control = {static_cast<int32_t>(self_context_ + 1),
                      static_cast<int32_t>(memory_context_ + 1)};
}

void vyrPNCATransformerLayer::Forward(const vyrFloat16RuntimeMatrix& input,
                                      vyrFloatRuntimeMatrix& output,
                                      LayerRuntimeState* state) const {
    if (state == nullptr || state->rings.size() < 6 || state->control.size() < 2) {
        VyrError("forwardProp", __FILE__, __LINE__, "run-time state of the layer is missing");
    }
    const vyrKernelSet& k = *state->kernels;
    const size_t m = qkv_weights_.cols_ / 3;
    CheckCommon(m);
    RequireFit(qkv_weights_.rows_ == input_dim_ && qkv_bias_.rows_ >= qkv_weights_.cols_,
               "qkv weights rows", qkv_weights_.rows_, input_dim_);
    RequireFit(attn_out_weights_.rows_ == m && attn_out_weights_.cols_ == output_dim_ &&
                   attn_out_bias_.rows_ >= output_dim_,
               "attention output weights rows", attn_out_weights_.rows_, m);
    RequireFit(memory_kv_weights_.rows_ == memory_dim_ &&
                   memory_kv_bias_.rows_ >= memory_kv_weights_.cols_,
               "memory weights rows", memory_kv_weights_.rows_, memory_dim_);
    RequireFit(cross_out_weights_.rows_ == m && cross_out_weights_.cols_ == output_dim_ &&
                   cross_out_bias_.rows_ >= output_dim_,
               "memory output weights rows", cross_out_weights_.rows_, m);
    // A negative limit becomes a huge unsigned number and so means the full window: with context
    // 10, a limit of 3 gives 3 and -1 gives 11.
    auto window = [](int64_t limit, uint64_t context) {
        return std::min<uint64_t>(static_cast<uint64_t>(static_cast<int32_t>(limit)), context + 1);
    };
    const uint64_t ns = window(state->control[0], self_context_);
    const uint64_t nm = window(state->control[1], memory_context_);
    const size_t frames = input.cols_;
    vyrFloatRuntimeMatrix x0 = Prologue(k, input, __FILE__);
    vyrFloatRuntimeMatrix x1;
    x1.CopyFrom(x0);
    LayerNormInPlace(x1, norm1_beta_, norm1_gamma_);
    vyrFloatRuntimeMatrix qkv = BiasAndProduct(k, qkv_bias_, qkv_weights_, Quantise(x1));
    const size_t width = static_cast<size_t>(static_cast<int32_t>(qkv.rows_) / 3);
    const vyrFloatRuntimeMatrix q = RowsOf(qkv, 0, width);
    const vyrFloatRuntimeMatrix keys = RowsOf(qkv, width, width);
    const vyrFloatRuntimeMatrix values = RowsOf(qkv, 2 * width, width);
    vyrFloatRuntimeMatrix& self_keys = *state->rings[0];
    vyrFloatRuntimeMatrix& self_values = *state->rings[1];
    // Every key and value of the call enters the window before any query attends.
    for (size_t t = 0; t < frames; ++t) {
        // Keys and values move in step, so that column j of both rings belongs to the same frame.
        // A full window gives up its oldest column before the push: starting empty with a window
        // of 5, a call of 7 frames leaves frames 2 .. 6, and even the query of frame 0 attends to
        // those.
        for (auto [ring, source] :
             {std::pair{&self_keys, &keys}, std::pair{&self_values, &values}}) {
            if (ring->count_ != 0 && ring->count_ == ns) DropOldest(*ring);
            ring->PushColumn(source->Col(t), source->rows_);  // refused when full or mis-shaped
        }
    }
    vyrFloatRuntimeMatrix window_keys, window_values, a;
    const size_t ws = std::min<uint64_t>(self_keys.count_, ns);
    k.CopyRingToMatrix(self_keys, ws, window_keys);
    k.CopyRingToMatrix(self_values, ws, window_values);
    MultiHeadAttention(k, num_heads_, q, window_keys, window_values, a);
    vyrFloatRuntimeMatrix x3 = BiasAndProduct(k, attn_out_bias_, attn_out_weights_, Quantise(a));

    // Memory frames fed since the last call become keys and values of the memory window.
    vyrFloatRuntimeMatrix& fed = *state->rings[4];
    vyrFloatRuntimeMatrix& memory_keys = *state->rings[2];
    vyrFloatRuntimeMatrix& memory_values = *state->rings[3];
    if (fed.count_ > 0) {
        vyrFloatRuntimeMatrix memory;
        k.CopyRingToMatrix(fed, fed.count_, memory);
        vyrFloatRuntimeMatrix kv =
            BiasAndProduct(k, memory_kv_bias_, memory_kv_weights_, Quantise(memory));
        // This projection holds keys and values without queries, hence halves. MultiHeadAttention
        // needs g to equal the query height.
        const size_t g = static_cast<size_t>(static_cast<int32_t>(kv.rows_) / 2);
        const vyrFloatRuntimeMatrix km = RowsOf(kv, 0, g), vm = RowsOf(kv, g, g);
        for (size_t j = 0; j < memory.cols_; ++j) {
            // No column is dropped here to make room, so feeding has to keep pace with the one
            // drop per call below.
            memory_keys.PushColumn(km.Col(j), km.rows_);
            memory_values.PushColumn(vm.Col(j), vm.rows_);
        }
        // Without this, the next call would project and push the same frames again.
        EmptyRing(fed);
    }
    const size_t wm = std::min<uint64_t>(memory_keys.count_, nm);
    k.CopyRingToMatrix(memory_keys, wm, window_keys);
    k.CopyRingToMatrix(memory_values, wm, window_values);
    // The memory window moves on by one column per call, however many frames the call has.
    // Dropping after the copy lets the oldest column still count in this call. With capacity 4,
    // four columns attend, three remain, and one newly fed frame fills the window again.
    DropOldest(memory_keys);
    DropOldest(memory_values);
    MultiHeadAttention(k, num_heads_, q, window_keys, window_values, a);
    // The memory result, with its own bias, is added onto the self-attention result, so the single
    // residual below covers both.
    k.AddBias(x3, cross_out_bias_);
    k.AddMatMulFloat16(x3, cross_out_weights_, Quantise(a));
    if (x0.rows_ == x3.rows_) AddColumns(x3, x0);
    FeedForward(k, x3, frames, output);
}

void vyrPNCATransformerLayer::WriteLayer(std::FILE* file) const {
    RequireFile(file, "WriteLayer", __FILE__, __LINE__);
    WriteLayerHead(file, kFilePNCATransformer);
    for (uint64_t v :
         {num_heads_, input_dim_, output_dim_, memory_dim_, self_context_, memory_context_}) {
        WriteFileInt32(file, static_cast<int32_t>(v));
    }
    WriteEncodingFlag(file, pos_encoding_type_);
    // ReadLayer must list these six matrices in the same order, or one would receive another's
    // range and scale.
    for (const vyrFloat16RuntimeMatrix* w : {&qkv_weights_, &attn_out_weights_, &memory_kv_weights_,
                                             &cross_out_weights_, &ffn_weights1_, &ffn_weights2_}) {
        WriteRangeScale(file, *w);
    }
    WriteMatrixToFileFloat(norm1_beta_, file);
    WriteMatrixToFileFloat(norm1_gamma_, file);
    WriteMatrixToFileFloat16(qkv_weights_, file);
    WriteMatrixToFileFloat(qkv_bias_, file);
    WriteMatrixToFileFloat16(attn_out_weights_, file);
    WriteMatrixToFileFloat(attn_out_bias_, file);
    WriteMatrixToFileFloat16(memory_kv_weights_, file);
    WriteMatrixToFileFloat(memory_kv_bias_, file);
    WriteMatrixToFileFloat16(cross_out_weights_, file);
    WriteMatrixToFileFloat(cross_out_bias_, file);
    WriteFeedForwardPart(file);
}

// Restores parameters only. CreateRuntimeState sizes the rings from the dimensions and contexts
// read here, so it has to run afterwards.
void vyrPNCATransformerLayer::ReadLayer(std::FILE* file) {
    RequireFile(file, "ReadLayer", __FILE__, __LINE__);
    num_heads_ = ReadCount(file, "num_heads_", 1);
    input_dim_ = ReadCount(file, "input_dim_", 0);
    output_dim_ = ReadCount(file, "output_dim_", 0);
    memory_dim_ = ReadCount(file, "memory_dim_", 0);
    self_context_ = ReadCount(file, "self_context_", 0);
    memory_context_ = ReadCount(file, "memory_context_", 0);
    ReadEncodingFlag(file, *this);
    for (vyrFloat16RuntimeMatrix* w : {&qkv_weights_, &attn_out_weights_, &memory_kv_weights_,
                                       &cross_out_weights_, &ffn_weights1_, &ffn_weights2_}) {
        ReadRangeScale(file, *w);
    }
    ReadMatrixFromFileFloat(file, norm1_beta_);
    ReadMatrixFromFileFloat(file, norm1_gamma_);
    ReadMatrixFromFileFloat16(file, qkv_weights_);
    ReadMatrixFromFileFloat(file, qkv_bias_);
    ReadMatrixFromFileFloat16(file, attn_out_weights_);
    ReadMatrixFromFileFloat(file, attn_out_bias_);
    ReadMatrixFromFileFloat16(file, memory_kv_weights_);
    ReadMatrixFromFileFloat(file, memory_kv_bias_);
    ReadMatrixFromFileFloat16(file, cross_out_weights_);
    ReadMatrixFromFileFloat(file, cross_out_bias_);
    ReadFeedForwardPart(file);
    scale_input_ = 0;
}

}  // namespace kavu
