// The transformer blocks: the encoding table, attention, the feed-forward block against a double
// reference, the PNCA windows over successive calls, and the FILE* forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/file_ptr.h"
#include "tests/vyr/vyr_test_util.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/transformer_layers.h"

namespace {

using namespace vyr_test;
using kavu::LayerRuntimeState;
using kavu::vyrFloat16RuntimeMatrix;
using kavu::vyrFloatRuntimeMatrix;

// Builds a coded weight matrix from repeatable random values. Rows are the inputs and columns the
// outputs, the order in which the double reference below reads it.
vyrFloat16RuntimeMatrix Weights(size_t rows, size_t cols, uint32_t seed) {
    vyrFloat16RuntimeMatrix w;
    w.QuantizeFrom(Random(rows, cols, seed, 0.4f), 3);
    return w;
}

vyrFloatRuntimeMatrix Ones(size_t rows) {
    vyrFloatRuntimeMatrix m(rows, 1);
    for (size_t r = 0; r < rows; ++r) m.At(r, 0) = 1.0f;
    return m;
}

// Fills the members that both transformer layers share; the memory and cross-attention members of
// the PNCA layer are left for its tests to set. The first feed-forward matrix has k * d rows
// because it sees k frames side by side: d = 4, k = 3, hidden = 5 gives 12 x 5.
template <class Layer>
void FillCommon(Layer& layer, size_t d, size_t heads, size_t k, size_t hidden) {
    layer.num_heads_ = heads;
    layer.input_dim_ = layer.output_dim_ = d;
    // Type 0 adds the sine and cosine encoding to the input. The tests below switch to 1 to run
    // without it, and to 2 to provoke the error.
    layer.pos_encoding_type_ = 0;
    layer.inv_timescales_.CopyFrom(kavu::InverseTimescales(d));
    layer.norm1_beta_.CopyFrom(Random(d, 1, 1, 0.1f));
    // The double reference leaves gamma out of its normalisation, so it matches only while both
    // gammas are all ones.
    layer.norm1_gamma_.CopyFrom(Ones(d));
    layer.norm2_beta_.CopyFrom(Random(d, 1, 2, 0.1f));
    layer.norm2_gamma_.CopyFrom(Ones(d));
    layer.kernel_size_ = k;
    layer.ffn_weights1_ = Weights(k * d, hidden, 3);
    layer.ffn_bias1_.CopyFrom(Random(hidden, 1, 4, 0.1f));
    layer.ffn_weights2_ = Weights(hidden, d, 5);
    layer.ffn_bias2_.CopyFrom(Random(d, 1, 6, 0.1f));
    // One matrix yields query, key and value together, in that order, d columns each.
    layer.qkv_weights_ = Weights(d, 3 * d, 7);
    layer.qkv_bias_.CopyFrom(Random(3 * d, 1, 8, 0.1f));
    layer.attn_out_weights_ = Weights(d, d, 9);
    layer.attn_out_bias_.CopyFrom(Random(d, 1, 10, 0.1f));
}

// A width of 8 gives 4 values, one for each sine and cosine pair. They fall geometrically from 1
// to 0.0001 with both ends included, so the ratio is 10000^(-1/3) = 0.0464 and the third value is
// 0.0464 squared, 0.00215.
TEST(Transformer, InverseTimescalesForEight) {
    vyrFloatRuntimeMatrix table = kavu::InverseTimescales(8);
    ASSERT_EQ(table.cols_, 4u);
    const float expected[4] = {1.0f, 0.046415888f, 0.0021544348f, 0.0001f};
    // The tolerance is relative: a fixed 1e-6 would be 1% of the last value, 0.0001.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR(table.At(0, i), expected[i], expected[i] * 1e-6) << i;
}

// With a single key frame the softmax has one term and its weight is exactly 1, whatever the
// score. The output must therefore equal the values bit for bit, not just nearly.
TEST(Transformer, AttentionOverOneFrameReturnsTheValueRows) {
    vyrFloatRuntimeMatrix q = Random(4, 1, 11), keys = Random(4, 1, 12), values = Random(4, 1, 13);
    vyrFloatRuntimeMatrix a;
    kavu::MultiHeadAttention(kavu::VectorKernels(), 2, q, keys, values, a);
    EXPECT_TRUE(BitEqual(a, values));
    // Three key frames: each head's softmax over them, in double.
    keys = Random(4, 3, 14);
    values = Random(4, 3, 15);
    kavu::MultiHeadAttention(kavu::VectorKernels(), 2, q, keys, values, a);
    vyrFloatRuntimeMatrix plain;
    kavu::MultiHeadAttention(kavu::ScalarKernels(), 2, q, keys, values, plain);
    EXPECT_TRUE(BitEqual(a, plain));
    // Four rows split between two heads: head 0 owns rows 0 and 1, head 1 rows 2 and 3. Each head
    // has its own softmax over the three frames.
    for (size_t head = 0; head < 2; ++head) {
        double s[3], total = 0;
        for (size_t j = 0; j < 3; ++j) {
            s[j] = 0;
            for (size_t r = 0; r < 2; ++r)
                s[j] += double(keys.At(2 * head + r, j)) * q.At(2 * head + r, 0);
            // The divisor is the root of the head's width, 2, not of the full width, 4.
            s[j] = std::exp(s[j] / std::sqrt(2.0));
            total += s[j];
        }
        for (size_t r = 0; r < 2; ++r) {
            double o = 0;
            for (size_t j = 0; j < 3; ++j) o += values.At(2 * head + r, j) * s[j] / total;
            EXPECT_NEAR(a.At(2 * head + r, 0), o, 1e-6);
        }
    }
    EXPECT_EQ(
        ErrorOf([&] { kavu::MultiHeadAttention(kavu::VectorKernels(), 0, q, keys, values, a); }),
        "num_heads_ 0");
}

// Both calls share one runtime state, so anything the first left behind in it would show as a
// difference in the second. The third call swaps only the kernel set and must still give the same
// bits.
TEST(FeedForwardTransformer, BothKernelSetsAgreeAndCallsDoNotCarryState) {
    kavu::vyrFeedForwardTransformerLayer layer;
    FillCommon(layer, 8, 2, 3, 6);
    vyrFloat16RuntimeMatrix input;
    input.QuantizeFrom(Random(8, 5, 16), 3);
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    vyrFloatRuntimeMatrix a, b, plain;
    layer.forwardProp(input, a, &state);
    layer.forwardProp(input, b, &state);
    EXPECT_TRUE(BitEqual(a, b));
    state.kernels = &kavu::ScalarKernels();
    layer.forwardProp(input, plain, &state);
    EXPECT_TRUE(BitEqual(a, plain));
    EXPECT_EQ(a.rows_, 8u);
    EXPECT_EQ(a.cols_, 5u);
    // Without the encoding and with a frame-wise feed-forward part, swapping two frames swaps
    // their outputs (up to the order of the sums over frames).
    layer.pos_encoding_type_ = 1;
    layer.kernel_size_ = 1;
    // The weights have to shrink along with the kernel size: k * d falls from 24 rows to 8.
    layer.ffn_weights1_ = Weights(8, 6, 3);
    vyrFloatRuntimeMatrix frames = Random(8, 3, 17);
    vyrFloatRuntimeMatrix swapped(frames);
    // Frames 0 and 2 change places and frame 1 stays, so the comparison below pairs column 0 with
    // column 2 and column 1 with itself.
    std::memcpy(swapped.Col(0), frames.Col(2), 8 * sizeof(float));
    std::memcpy(swapped.Col(2), frames.Col(0), 8 * sizeof(float));
    vyrFloat16RuntimeMatrix in1, in2;
    in1.QuantizeFrom(frames, 3);
    in2.QuantizeFrom(swapped, 3);
    vyrFloatRuntimeMatrix o1, o2;
    layer.forwardProp(in1, o1, &state);
    layer.forwardProp(in2, o2, &state);
    for (size_t r = 0; r < 8; ++r) {
        EXPECT_NEAR(o1.At(r, 0), o2.At(r, 2), 1e-5);
        EXPECT_NEAR(o1.At(r, 1), o2.At(r, 1), 1e-5);
    }
    layer.pos_encoding_type_ = 2;
    EXPECT_EQ(ErrorOf([&] { layer.forwardProp(in1, o1, &state); }), "not supported now\n");
    // Back to a type that runs, so that the next error can only come from the head count.
    layer.pos_encoding_type_ = 1;
    layer.num_heads_ = 0;
    EXPECT_EQ(ErrorOf([&] { layer.forwardProp(in1, o1, &state); }), "num_heads_ 0 kernel_size_ 1");
}

// The feed-forward block in double from the dequantised weights: the quantised activations are
// the only difference, a step of 8 max / 32767.5 per coded matrix.
TEST(FeedForwardTransformer, MatchesTheDoubleBlock) {
    // One head keeps the reference short: its width is then d itself, and the scores are divided
    // by sqrt(4) = 2.
    kavu::vyrFeedForwardTransformerLayer layer;
    const size_t d = 4, k = 3, hidden = 5, frames = 3;
    FillCommon(layer, d, 1, k, hidden);
    vyrFloatRuntimeMatrix x = Random(d, frames, 18);
    vyrFloat16RuntimeMatrix input;
    input.QuantizeFrom(x, 3);
    vyrFloatRuntimeMatrix out;
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    layer.forwardProp(input, out, &state);
    // Turns a stored code back into its real value by multiplying with the matrix's scale.
    auto w = [](const vyrFloat16RuntimeMatrix& m, size_t r, size_t c) {
        return double(m.At(r, c)) * m.scale_;
    };
    using Mat = std::vector<std::vector<double>>;  // [frame][row]
    // The reference starts from the coded input rather than from x, so the error of coding the
    // input does not count against the layer.
    Mat x0(frames, std::vector<double>(d));
    for (size_t t = 0; t < frames; ++t) {
        for (size_t r = 0; r < d; ++r) x0[t][r] = double(input.At(r, t)) * input.scale_;
        for (size_t i = 0; i < d / 2; ++i) {
            // Positions count from 1, so frame 0 already has a nonzero angle. Sines go to the
            // first half of the rows and cosines to the second: with d = 4, timescale 0 feeds rows
            // 0 and 2.
            double angle = double(layer.inv_timescales_.At(0, i)) * (t + 1);
            x0[t][i] += std::sin(angle);
            x0[t][i + d / 2] += std::cos(angle);
        }
    }
    // The vector is taken by value, which keeps x0 and x3 unnormalised for the residual sums
    // further down. The variance divides by the count, not the count less one, and the 1e-6 under
    // the root keeps a constant vector from dividing zero by zero.
    auto norm = [&](std::vector<double> v, const vyrFloatRuntimeMatrix& beta) {
        double mean = 0, var = 0;
        for (double e : v) mean += e / v.size();
        for (double e : v) var += (e - mean) * (e - mean) / v.size();
        for (size_t r = 0; r < v.size(); ++r)
            v[r] = (v[r] - mean) / std::sqrt(var + 1e-6) + beta.At(r, 0);
        return v;
    };
    // The name kk is for the keys, as k is already the kernel size. Copying q only gives the other
    // two their shape.
    Mat q(frames, std::vector<double>(d)), kk = q, vv = q;
    for (size_t t = 0; t < frames; ++t) {
        std::vector<double> x1 = norm(x0[t], layer.norm1_beta_);
        for (size_t j = 0; j < 3 * d; ++j) {
            double s = layer.qkv_bias_.At(j, 0);
            // Output j picks its target by thirds: with d = 4, j = 0-3 are the query, 4-7 the key
            // and 8-11 the value, so j = 5 lands in kk[t][1].
            for (size_t r = 0; r < d; ++r) s += w(layer.qkv_weights_, r, j) * x1[r];
            (j < d ? q[t][j] : j < 2 * d ? kk[t][j - d] : vv[t][j - 2 * d]) = s;
        }
    }
    Mat x3(frames, std::vector<double>(d));
    for (size_t t = 0; t < frames; ++t) {
        // Each frame attends to all frames, later ones included; there is no mask.
        std::vector<double> score(frames);
        double total = 0;
        for (size_t j = 0; j < frames; ++j) {
            double s = 0;
            for (size_t r = 0; r < d; ++r) s += kk[j][r] * q[t][r];
            score[j] = std::exp(s / std::sqrt(double(d)));
            total += score[j];
        }
        std::vector<double> att(d, 0.0);
        for (size_t r = 0; r < d; ++r)
            for (size_t j = 0; j < frames; ++j) att[r] += vv[j][r] * score[j] / total;
        for (size_t c = 0; c < d; ++c) {
            // The residual is x0, the input with its encoding but before normalisation.
            double s = layer.attn_out_bias_.At(c, 0) + x0[t][c];
            for (size_t r = 0; r < d; ++r) s += w(layer.attn_out_weights_, r, c) * att[r];
            x3[t][c] = s;
        }
    }
    Mat y0(frames);
    for (size_t t = 0; t < frames; ++t) y0[t] = norm(x3[t], layer.norm2_beta_);
    for (size_t t = 0; t < frames; ++t) {
        std::vector<double> y1(hidden);
        for (size_t h = 0; h < hidden; ++h) {
            double s = layer.ffn_bias1_.At(h, 0);
            for (size_t c = 0; c < k; ++c) {
                // The arithmetic is signed because frame 0 has no predecessor: t = 0, c = 0 gives
                // f = -1, which would wrap to a huge index in size_t. Skipping such frames equals
                // padding with zeros, and the weight rows do not shift: the current frame still
                // uses rows 4-7 when d = 4.
                const int64_t f = int64_t(t) - 1 + int64_t(c);  // p = 1: previous, current, next
                if (f < 0 || f >= int64_t(frames)) continue;
                for (size_t r = 0; r < d; ++r) s += w(layer.ffn_weights1_, c * d + r, h) * y0[f][r];
            }
            y1[h] = std::max(0.0, s);
        }
        for (size_t c = 0; c < d; ++c) {
            // The second residual is x3, taken before the second normalisation, not y0.
            double s = layer.ffn_bias2_.At(c, 0) + x3[t][c];
            for (size_t h = 0; h < hidden; ++h) s += w(layer.ffn_weights2_, h, c) * y1[h];
            // The tolerance is wide because the layer codes its activations between stages, and
            // those rounding steps add up through the block.
            EXPECT_NEAR(out.At(c, t), s, 2e-2) << t << " " << c;
        }
    }
}

TEST(PNCATransformer, SelfAndMemoryWindowsMoveOverSuccessiveCalls) {
    kavu::vyrPNCATransformerLayer layer;
    FillCommon(layer, 4, 2, 1, 3);
    layer.memory_dim_ = 3;
    // Eight outputs for a width of 4: memory supplies keys and values only, while queries come
    // from the decoded frames.
    layer.memory_kv_weights_ = Weights(3, 8, 20);
    layer.memory_kv_bias_.CopyFrom(Random(8, 1, 21, 0.1f));
    layer.cross_out_weights_ = Weights(4, 4, 22);
    layer.cross_out_bias_.CopyFrom(Random(4, 1, 23, 0.1f));
    // The contexts are set before the states are created, since the limits in control follow from
    // them: 2 + 1 = 3 for the self window and 3 + 1 = 4 for the memory window.
    layer.self_context_ = 2;
    layer.memory_context_ = 3;
    // One layer serves two independent states. Their outputs can be compared bit for bit only
    // because both get the same memory and the same frames in the same order.
    LayerRuntimeState vector_state, scalar_state;
    layer.CreateRuntimeState(&vector_state);
    layer.CreateRuntimeState(&scalar_state);
    scalar_state.kernels = &kavu::ScalarKernels();
    ASSERT_EQ(vector_state.control, (std::vector<int64_t>{3, 4}));
    // Memory frames 0-3 fed before the first call.
    for (LayerRuntimeState* state : {&vector_state, &scalar_state}) {
        // The same seed for both states, so they hold identical memory.
        vyrFloatRuntimeMatrix memory = Random(3, 4, 24);
        for (size_t j = 0; j < 4; ++j) ASSERT_TRUE(state->rings[4]->PushColumn(memory.Col(j), 3));
    }
    // Counts after each call, when the oldest frame has already gone. The first call attends to
    // four frames and leaves three; the fourth attends to the last one and leaves none; the fifth
    // runs on an empty memory window.
    const size_t memory_left[5] = {3, 2, 1, 0, 0};
    for (size_t call = 0; call < 5; ++call) {
        vyrFloat16RuntimeMatrix frame;
        frame.QuantizeFrom(Random(4, 1, 30 + call), 3);
        vyrFloatRuntimeMatrix v, s;
        layer.forwardProp(frame, v, &vector_state);
        layer.forwardProp(frame, s, &scalar_state);
        EXPECT_TRUE(BitEqual(v, s)) << call;
        // The self window holds the last self_context_ + 1 keys: calls 2, 3 and 4 at the fourth.
        EXPECT_EQ(vector_state.rings[0]->count_, std::min<size_t>(call + 1, 3)) << call;
        // The memory window: 0-3, then 1-3, 2-3, 3, then nothing, one frame dropped per call.
        EXPECT_EQ(vector_state.rings[2]->count_, memory_left[call]) << call;
        // The first call moves all four waiting frames into the memory window, and nothing is
        // pushed afterwards, so this queue stays empty.
        EXPECT_EQ(vector_state.rings[4]->count_, 0u);
    }
    // A reset empties every window and restores the limits.
    layer.ResetState(&vector_state);
    EXPECT_EQ(vector_state.rings[0]->count_, 0u);
    EXPECT_EQ(vector_state.control, (std::vector<int64_t>{3, 4}));
}

// Tries each possible length of a stored record, from nothing to the whole. Reading must fail at
// every shorter length and succeed only at the full one, where writing the layer again must give
// the same bytes.
TEST(TransformerFileForms, RoundTripsAndRefuseEveryCut) {
    kavu::vyrFeedForwardTransformerLayer ffn;
    FillCommon(ffn, 8, 2, 3, 6);
    ffn.scale_input_ = 1;
    kavu::vyrPNCATransformerLayer pnca;
    FillCommon(pnca, 4, 1, 1, 3);
    pnca.memory_dim_ = 3;
    pnca.memory_kv_weights_ = Weights(3, 8, 40);
    pnca.memory_kv_bias_.CopyFrom(Random(8, 1, 41));
    pnca.cross_out_weights_ = Weights(4, 4, 42);
    pnca.cross_out_bias_.CopyFrom(Random(4, 1, 43));
    struct Row {
        const kavu::vyrLayer* layer;
        // A new layer for each cut, so that a read that stopped halfway cannot leave members
        // behind for the next.
        std::function<std::unique_ptr<kavu::vyrLayer>()> make;
    };
    const Row rows[] = {
        {&ffn, [] { return std::make_unique<kavu::vyrFeedForwardTransformerLayer>(); }},
        {&pnca, [] { return std::make_unique<kavu::vyrPNCATransformerLayer>(); }},
    };
    for (const Row& row : rows) {
        const std::string body = RecordBody(*row.layer);
        for (size_t keep = 0; keep <= body.size(); ++keep) {
            FilePtr cut = FileWith(body, keep);
            std::unique_ptr<kavu::vyrLayer> fresh = row.make();
            const std::string error = ErrorOf([&] { fresh->ReadLayer(cut.get()); });
            EXPECT_EQ(error.empty(), keep == body.size()) << keep;
            if (keep == body.size()) {
                EXPECT_EQ(RecordBody(*fresh), body);
            }
        }
    }
    // The encoding is recomputed from the flag; scale_input_ is not stored.
    FilePtr file(std::tmpfile());
    const std::string body = RecordBody(ffn);
    std::fwrite(body.data(), 1, body.size(), file.get());
    // The stream was just written, so it must be repositioned before it can be read.
    std::rewind(file.get());
    kavu::vyrFeedForwardTransformerLayer back;
    // Preset to 1, so that the 0 checked below shows that reading overwrote it.
    back.scale_input_ = 1;
    back.ReadLayer(file.get());
    EXPECT_EQ(back.scale_input_, 0);
    EXPECT_TRUE(BitEqual(back.inv_timescales_, ffn.inv_timescales_));
    // Zero heads are refused at load.
    std::string zero_heads = body;
    // The record opens with the head count in four bytes; clearing them turns 2 heads into 0 and
    // leaves the rest intact.
    std::memset(zero_heads.data(), 0, 4);
    FilePtr bad(std::tmpfile());
    std::fwrite(zero_heads.data(), 1, zero_heads.size(), bad.get());
    std::rewind(bad.get());
    EXPECT_EQ(ErrorOf([&] { kavu::vyrFeedForwardTransformerLayer().ReadLayer(bad.get()); }),
              "num_heads_ 0 out of range");
    EXPECT_EQ(ErrorOf([&] { ffn.WriteLayer(nullptr); }), "NULL Pointer\n");
}

}  // namespace
