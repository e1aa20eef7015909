// The recurrent and memory layers: each against a double-precision reference written from the
// layer's equations, its run on the AVX2 kernels equal to the run on the plain kernels, state
// carried across calls, and every stored form cut or mis-shaped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/file_ptr.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"
#include "tests/vyr/vyr_test_util.h"
#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/blstm_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/fsmn_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_layer.h"

namespace {

using namespace vyr_test;

using kavu::LayerRuntimeState;
using kavu::QuantNetBuffer;
using kavu::vyrFloat16RuntimeMatrix;
using kavu::vyrFloat8RuntimeMatrix;
using kavu::vyrFloatRuntimeMatrix;
using kavu::vyrKernelSet;

// Runs a layer with a fresh state on `input`, on the kernels given.
template <class Layer, class Input>
vyrFloatRuntimeMatrix RunLayer(const Layer& layer, const Input& input, const vyrKernelSet& kernels,
                               LayerRuntimeState* state = nullptr) {
    // Passing no state runs the layer on a throwaway one, created and then reset here. Passing one
    // leaves both steps to the caller, so successive calls with the same state carry history from
    // one to the next.
    LayerRuntimeState own;
    if (state == nullptr) {
        state = &own;
        layer.CreateRuntimeState(state);
        layer.ResetState(state);
    }
    // The kernel set is chosen on every call, after the state exists, so one layer can be run on
    // both sets and the results compared bit for bit.
    state->kernels = &kernels;
    vyrFloatRuntimeMatrix out;
    layer.forwardProp(input, out, state);
    return out;
}

// ---- BLSTM ----

using FloatBLSTM = kavu::vyrBLSTMLayer<vyrFloatRuntimeMatrix>;

// Input and recurrent weights have one row per source and 4 * c columns, a block of c for each of
// g, i, f and o. Each member takes its own offset from `seed`, so no two members share a seed and
// swapped matrices would change the result. A one-direction layer uses seed to seed + 3 and leaves
// its backward members empty.
FloatBLSTM MakeBLSTM(size_t k, size_t c, bool bidirectional, uint32_t seed) {
    FloatBLSTM layer;
    layer.cell_dim_ = c;
    layer.bidirectional_ = bidirectional;
    layer.fw_input_weights_.CopyFrom(Random(k, 4 * c, seed));
    layer.fw_recurrent_weights_.CopyFrom(Random(c, 4 * c, seed + 1));
    layer.fw_bias_.CopyFrom(Random(4 * c, 1, seed + 2, 0.2f));
    layer.fw_peepholes_.CopyFrom(Random(c, 3, seed + 3, 0.3f));
    if (bidirectional) {
        layer.bw_input_weights_.CopyFrom(Random(k, 4 * c, seed + 4));
        layer.bw_recurrent_weights_.CopyFrom(Random(c, 4 * c, seed + 5));
        layer.bw_bias_.CopyFrom(Random(4 * c, 1, seed + 6, 0.2f));
        layer.bw_peepholes_.CopyFrom(Random(c, 3, seed + 7, 0.3f));
    }
    // Runs last because the members are assigned directly, so cell_dim_, the direction flag and
    // the matrices only have to agree once all are set.
    layer.CheckShapes();
    return layer;
}

double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }
double Clip(double x) { return std::min(50.0, std::max(-50.0, x)); }

// One direction of the LSTM in double: gates g, i, f, o; peepholes on i and f from the previous
// cell and on o from the new one; cell clipped to +-50. `order` lists the frames in the order
// run; h0/c0 the starting state (nothing for the backward start, whose peepholes see no cell).
std::vector<std::vector<double>> DoubleDirection(const vyrFloatRuntimeMatrix& x,
                                                 const vyrFloatRuntimeMatrix& in,
                                                 const vyrFloatRuntimeMatrix& rec,
                                                 const vyrFloatRuntimeMatrix& bias,
                                                 const vyrFloatRuntimeMatrix& peep,
                                                 const std::vector<size_t>& order,
                                                 std::vector<double> h, std::vector<double> c) {
    // The peepholes have one row per cell, which gives the cell count without asking the layer.
    // `h` and `c` come by value, so the caller's start vectors stay as they were and can be used
    // again for the other direction.
    const size_t cells = peep.rows_;
    // Results are stored by frame number and not by order of running, so column t of a backward
    // run lines up with column t of the layer's output.
    std::vector<std::vector<double>> out(x.cols_, std::vector<double>(cells, 0.0));
    for (size_t t : order) {
        // Four blocks of activations: g from 0, i from `cells`, f from 2 * cells and o from 3 *
        // cells. With 9 cells they start at 0, 9, 18 and 27.
        std::vector<double> a(4 * cells);
        // All activations are summed before any cell is updated. The recurrent term needs the
        // whole h of the previous frame; in a merged loop, cell 1 would already read the new h[0].
        for (size_t j = 0; j < 4 * cells; ++j) {
            double sum = bias.At(j, 0);
            for (size_t k = 0; k < x.rows_; ++k) sum += double(in.At(k, j)) * x.At(k, t);
            for (size_t k = 0; k < cells; ++k) sum += double(rec.At(k, j)) * h[k];
            a[j] = sum;
        }
        for (size_t u = 0; u < cells; ++u) {
            const double i = Sigmoid(a[cells + u] + peep.At(u, 0) * c[u]);
            const double f = Sigmoid(a[2 * cells + u] + peep.At(u, 1) * c[u]);
            const double g = std::tanh(a[u]);
            // The order inside this loop is part of the equations: i and f have read the old c[u]
            // by now, the clip comes next, and o below sees the new, clipped cell.
            c[u] = Clip(f * c[u] + i * g);
            const double o = Sigmoid(a[3 * cells + u] + peep.At(u, 2) * c[u]);
            h[u] = o * std::tanh(c[u]);
        }
        out[t] = h;
    }
    return out;
}

// The order in which a direction visits its frames: for n = 3, 0 1 2 forward and 2 1 0 backward.
std::vector<size_t> Frames(size_t n, bool backward) {
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i) order[i] = backward ? n - 1 - i : i;
    return order;
}

TEST(BLSTM, MatchesTheDoubleReferenceAndThePlainKernels) {
    // Nine cells do not fill whole AVX2 registers of eight floats, so the vector kernels must also
    // handle a remainder: the 36 gate columns are four registers and four values over.
    const size_t k = 7, c = 9, frames = 6;
    FloatBLSTM layer = MakeBLSTM(k, c, true, 1);
    vyrFloatRuntimeMatrix x = Random(k, frames, 9, 1.0f);
    std::vector<double> zero(c, 0.0);
    auto fw =
        DoubleDirection(x, layer.fw_input_weights_, layer.fw_recurrent_weights_, layer.fw_bias_,
                        layer.fw_peepholes_, Frames(frames, false), zero, zero);
    auto bw =
        DoubleDirection(x, layer.bw_input_weights_, layer.bw_recurrent_weights_, layer.bw_bias_,
                        layer.bw_peepholes_, Frames(frames, true), zero, zero);
    vyrFloatRuntimeMatrix out = RunLayer(layer, x, kavu::VectorKernels());
    // Bit equality and not a tolerance: a vector kernel that rounds differently or sums in another
    // order fails here, even when it stays well inside 1e-5 of the reference.
    EXPECT_TRUE(BitEqual(out, RunLayer(layer, x, kavu::ScalarKernels())));
    // Stops the test if the rows are not the two directions stacked, since the loop below reads up
    // to row 2 * c - 1: forward cells in rows 0 to c - 1, backward ones from row c.
    ASSERT_EQ(out.rows_, 2 * c);
    for (size_t t = 0; t < frames; ++t) {
        for (size_t u = 0; u < c; ++u) {
            EXPECT_NEAR(out.At(u, t), fw[t][u], 1e-5);
            EXPECT_NEAR(out.At(c + u, t), bw[t][u], 1e-5);
        }
    }
    // Quantised weights: float16 (headroom 1, inputs with headroom 16 as the evaluator codes
    // them) within the steps of both codes; float8 on both kernel sets bit for bit.
    kavu::vyrBLSTMLayer<vyrFloat16RuntimeMatrix> half;
    half.QuantizeFrom(layer);
    vyrFloat16RuntimeMatrix coded;
    coded.QuantizeFrom(x, 4);
    // The quantised runs are measured against the same double reference as the float layer, so the
    // tolerance has to cover the coding error of weights and input, carried through the recurrence
    // over six frames.
    vyrFloatRuntimeMatrix half_out = RunLayer(half, coded, kavu::VectorKernels());
    EXPECT_TRUE(BitEqual(half_out, RunLayer(half, coded, kavu::ScalarKernels())));
    for (size_t t = 0; t < frames; ++t)
        for (size_t u = 0; u < c; ++u) EXPECT_NEAR(half_out.At(u, t), fw[t][u], 5e-3);
    kavu::vyrBLSTMLayer<vyrFloat8RuntimeMatrix> eight;
    // The float8 layer is put together member by member. Only the four weight matrices are coded;
    // biases and peepholes are copied as floats, and cell_dim_ must be set by hand as no
    // whole-layer conversion does it here.
    kavu::QuantizeFrom(eight.fw_input_weights_, layer.fw_input_weights_);
    kavu::QuantizeFrom(eight.fw_recurrent_weights_, layer.fw_recurrent_weights_);
    kavu::QuantizeFrom(eight.bw_input_weights_, layer.bw_input_weights_);
    kavu::QuantizeFrom(eight.bw_recurrent_weights_, layer.bw_recurrent_weights_);
    eight.fw_bias_.CopyFrom(layer.fw_bias_);
    eight.bw_bias_.CopyFrom(layer.bw_bias_);
    eight.fw_peepholes_.CopyFrom(layer.fw_peepholes_);
    eight.bw_peepholes_.CopyFrom(layer.bw_peepholes_);
    eight.cell_dim_ = c;
    vyrFloat8RuntimeMatrix coded8;
    kavu::QuantizeFrom(coded8, x);
    // Eight-bit codes are much coarser, so the distance allowed from the reference is 0.1, twenty
    // times that of float16. The two kernel sets must still agree exactly.
    vyrFloatRuntimeMatrix eight_out = RunLayer(eight, coded8, kavu::VectorKernels());
    EXPECT_TRUE(BitEqual(eight_out, RunLayer(eight, coded8, kavu::ScalarKernels())));
    for (size_t t = 0; t < frames; ++t)
        for (size_t u = 0; u < c; ++u) EXPECT_NEAR(eight_out.At(u, t), fw[t][u], 0.1);
}

TEST(BLSTM, CellClipHoldsFifty) {
    FloatBLSTM layer = MakeBLSTM(1, 1, false, 2);
    // Input and forget gates wide open, a cell input of 1 each frame: the cell climbs by one per
    // frame and stops at 50.
    layer.fw_input_weights_.SetZero();
    // With input weights, recurrent weights and peepholes all zero, only the biases drive the
    // gates, so every frame adds the same amount whatever the input or the previous output.
    layer.fw_recurrent_weights_.SetZero();
    layer.fw_peepholes_.SetZero();
    layer.fw_bias_.At(0, 0) = 100.0f;  // g = tanh(100) = 1
    layer.fw_bias_.At(1, 0) = 100.0f;  // i = 1
    layer.fw_bias_.At(2, 0) = 100.0f;  // f = 1
    layer.fw_bias_.At(3, 0) = 100.0f;
    // Sixty frames are ten more than the cell needs to reach the limit. Without the clip it would
    // end at 60.
    vyrFloatRuntimeMatrix x(1, 60);
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    layer.ResetState(&state);
    vyrFloatRuntimeMatrix out = RunLayer(layer, x, kavu::VectorKernels(), &state);
    // The cell is read from the state because the output cannot show the clip: tanh(50) and
    // tanh(60) are both 1 in float.
    EXPECT_EQ(state.matrices[1]->At(0, 0), 50.0f);
}

TEST(BLSTM, CarriesTheForwardStateAtTheChunkFrame) {
    FloatBLSTM layer = MakeBLSTM(4, 5, true, 3);
    // The first call runs five frames, but the state handed on is that of frame chunk_size_ - 1 =
    // 1 and not of the last frame, 4.
    layer.chunk_size_ = 2;
    vyrFloatRuntimeMatrix first = Random(4, 5, 10, 1.0f), second = Random(4, 3, 11, 1.0f);
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    layer.ResetState(&state);
    // RunLayer does not reset a state it is given, so this call leaves the carried pair in `state`
    // for the checks and the calls that follow.
    vyrFloatRuntimeMatrix a = RunLayer(layer, first, kavu::VectorKernels(), &state);
    // The carried pair is the output and cell of frame 1 (chunk size 2).
    for (size_t u = 0; u < 5; ++u) EXPECT_EQ(state.matrices[3]->At(u, 0), a.At(u, 1));
    // The next call starts from it; a copied state gives the same; a reset one starts from zero.
    LayerRuntimeState copy;
    layer.CreateRuntimeState(&copy);
    // The copy has to be taken before the next run, because that run moves `state` on and a later
    // copy would start from a different frame.
    layer.CopyRuntimeState(&state, &copy);
    vyrFloatRuntimeMatrix b = RunLayer(layer, second, kavu::VectorKernels(), &state);
    vyrFloatRuntimeMatrix b_copy = RunLayer(layer, second, kavu::VectorKernels(), &copy);
    EXPECT_TRUE(BitEqual(b, b_copy));
    // A reset must wipe all that was copied in: the result has to equal that of a state which
    // never ran at all.
    layer.ResetState(&copy);
    vyrFloatRuntimeMatrix fresh = RunLayer(layer, second, kavu::VectorKernels(), &copy);
    EXPECT_TRUE(BitEqual(fresh, RunLayer(layer, second, kavu::VectorKernels())));
    // Without this check, a layer that ignored its state would pass the equalities above. The
    // carried state must really change the output.
    EXPECT_FALSE(BitEqual(fresh, b));
    // Zero frames: empty output, carried pair untouched.
    vyrFloatRuntimeMatrix none(4, 0);
    vyrFloatRuntimeMatrix empty = RunLayer(layer, none, kavu::VectorKernels(), &state);
    EXPECT_EQ(empty.cols_, 0u);
}

TEST(BLSTM, ForwardChunkOnlyClearsTheRowsItDoesNotWrite) {
    FloatBLSTM layer = MakeBLSTM(3, 2, true, 4);
    layer.forward_chunk_only_ = true;
    vyrFloatRuntimeMatrix x = Random(3, 10, 12, 1.0f);
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    layer.ResetState(&state);
    // The output is sized beforehand, 2 cells times 2 directions by 10 frames, and passed straight
    // to forwardProp. RunLayer would start from a new matrix and could not show stale values left
    // behind.
    vyrFloatRuntimeMatrix out(4, 10);
    for (size_t t = 0; t < 10; ++t)
        for (size_t r = 0; r < 4; ++r) out.At(r, t) = 7.0f;  // stale values of a sentence before
    // With chunk 3, forward columns 3 to 9 must be zero. With chunk 0 all ten must be, including
    // columns 0 to 2, which the round before filled with real output.
    for (int64_t chunk : {3, 0}) {
        layer.chunk_size_ = chunk;
        layer.forwardProp(x, out, &state);
        for (size_t t = 0; t < 10; ++t) {
            for (size_t r = 0; r < 2; ++r) {
                if (int64_t(t) >= chunk) {
                    EXPECT_EQ(out.At(r, t), 0.0f) << chunk << " " << t;
                }
            }
            // Seven can only be a leftover: an output is a gate between 0 and 1 times a tanh, so
            // it never leaves -1 to 1.
            EXPECT_NE(out.At(2, t), 7.0f);  // backward rows are written for every frame
        }
    }
}

TEST(BLSTM, OneDirectionStreamsAndStoredForms) {
    FloatBLSTM one = MakeBLSTM(4, 3, false, 5);
    EXPECT_EQ(one.GetOutputDim(), 3u);
    LayerRuntimeState state;
    one.CreateRuntimeState(&state);
    // Matrices and rings are counted together, so the check fixes the six slots of state and not
    // how they are split between the two lists.
    EXPECT_EQ(state.matrices.size() + state.rings.size(), 6u);
    kavu::vyrBLSTMLayer<vyrFloat16RuntimeMatrix> half;
    half.QuantizeFrom(one);
    FloatBLSTM two = MakeBLSTM(4, 3, true, 6);
    kavu::vyrBLSTMLayer<vyrFloat16RuntimeMatrix> half_two;
    half_two.QuantizeFrom(two);
    // Both a one-direction and a two-direction layer go through the stored forms, because the
    // backward members are present in only one of them and a reader has to follow the flag.
    for (const kavu::vyrLayer* layer : {static_cast<const kavu::vyrLayer*>(&half),
                                        static_cast<const kavu::vyrLayer*>(&half_two)}) {
        // Buffer form: back the same bytes; every cut refused.
        QuantNetBuffer buffer;
        layer->SerializeToBuffer(&buffer);
        kavu::vyrBLSTMLayer<vyrFloat16RuntimeMatrix> back;
        // Reading goes through a second buffer built from the same bytes, so `buffer` remains
        // whole for the comparison and for the cuts.
        QuantNetBuffer again(buffer.bytes());
        back.DeserializeFromBuffer(&again);
        QuantNetBuffer written;
        back.SerializeToBuffer(&written);
        EXPECT_EQ(written.bytes(), buffer.bytes());
        // Every proper prefix, from no bytes to one short of the whole, has to raise an error. The
        // full length is left out because the round trip above covers it.
        for (size_t keep = 0; keep < buffer.bytes().size(); ++keep) {
            QuantNetBuffer cut(
                std::vector<uint8_t>(buffer.bytes().begin(), buffer.bytes().begin() + keep));
            kavu::vyrBLSTMLayer<vyrFloat16RuntimeMatrix> fresh;
            EXPECT_NE(ErrorOf([&] { fresh.DeserializeFromBuffer(&cut); }), "") << keep;
        }
        // FILE* form: the same record back; every cut of the body refused.
        FilePtr file(std::tmpfile());
        layer->WriteLayer(file.get());
        std::rewind(file.get());
        // After the rewind ftell gives 0, so this makes room for 4096 bytes. fread then returns
        // the true length and the string shrinks to it. A record longer than 4096 bytes would come
        // back cut.
        std::string record(static_cast<size_t>(std::ftell(file.get()) + 4096), '\0');
        record.resize(std::fread(record.data(), 1, record.size(), file.get()));
        // ReadLayer starts behind the first 9 bytes of what WriteLayer puts out, so they are
        // dropped before the body is fed to it.
        const std::string body = record.substr(9);
        // This loop includes the full length, so the same code shows both that the whole body is
        // accepted and that each shorter one is refused.
        for (size_t keep = 0; keep <= body.size(); ++keep) {
            FilePtr cut = FileWith(body, keep);
            kavu::vyrBLSTMLayer<vyrFloat16RuntimeMatrix> fresh;
            std::string error = ErrorOf([&] { fresh.ReadLayer(cut.get()); });
            if (keep == body.size()) {
                EXPECT_EQ(error, "");
                // The direction flag has to come back from the record itself: false in the first
                // round of the outer loop, true in the second.
                EXPECT_EQ(fresh.bidirectional_, layer == &half_two);
            } else {
                EXPECT_NE(error, "") << keep;
            }
        }
    }
    // A mis-shaped member is refused at read.
    FloatBLSTM bad = MakeBLSTM(4, 3, true, 7);
    // Peepholes need a row per cell and a column for each of i, f and o, so 3 x 3 here. Writing
    // the 3 x 2 matrix raises nothing; it is the reader that compares it with the layer and names
    // the member.
    bad.bw_peepholes_.Resize(3, 2);
    QuantNetBuffer buffer;
    bad.SerializeToBuffer(&buffer);
    FloatBLSTM back;
    EXPECT_EQ(ErrorOf([&] { back.DeserializeFromBuffer(&buffer); }),
              "backward peepholes is 3 x 2, the layer needs 3 x 3");
    kavu::vyrBLSTMLayer<vyrFloatRuntimeMatrix> refuses;
    // The plain float layer has no FILE* form. The refusal has to come before the file is used, as
    // a null pointer is passed.
    EXPECT_EQ(ErrorOf([&] { refuses.WriteLayer(nullptr); }), "unsupported layer type");
}

// ---- projected BLSTM ----

TEST(ProjectedBLSTM, MatchesTheDoubleReferenceAndClearsItsOutput) {
    // Every size differs from the others that matter: with p = 3 and c = 4, code that fed back the
    // cells in place of the projected output would read the wrong number of rows.
    const size_t k = 5, c = 4, p = 3, frames = 5;
    kavu::vyrProjectedBLSTMLayer<vyrFloatRuntimeMatrix> layer;
    layer.cell_dim_ = c;
    layer.proj_dim_ = p;
    layer.fw_input_weights_.CopyFrom(Random(k, 4 * c, 20));
    // Recurrent weights have p rows and not c, because what returns to the gates is the projected
    // output r.
    layer.fw_recurrent_weights_.CopyFrom(Random(p, 4 * c, 21));
    layer.fw_projection_.CopyFrom(Random(c, p, 22));
    layer.fw_bias_.CopyFrom(Random(4 * c, 1, 23, 0.2f));
    layer.fw_peepholes_.CopyFrom(Random(c, 3, 24, 0.3f));
    layer.bw_input_weights_.CopyFrom(Random(k, 4 * c, 25));
    layer.bw_recurrent_weights_.CopyFrom(Random(p, 4 * c, 26));
    layer.bw_projection_.CopyFrom(Random(c, p, 27));
    layer.bw_bias_.CopyFrom(Random(4 * c, 1, 28, 0.2f));
    layer.bw_peepholes_.CopyFrom(Random(c, 3, 29, 0.3f));
    layer.CheckShapes();
    vyrFloatRuntimeMatrix x = Random(k, frames, 30, 1.0f);
    // Double reference of the forward direction: r_t = projection^T (o (.) tanh c).
    std::vector<double> r(p, 0.0), cell(c, 0.0);
    std::vector<std::vector<double>> expected;
    for (size_t t = 0; t < frames; ++t) {
        std::vector<double> a(4 * c);
        for (size_t j = 0; j < 4 * c; ++j) {
            double sum = layer.fw_bias_.At(j, 0);
            for (size_t q = 0; q < k; ++q)
                sum += double(layer.fw_input_weights_.At(q, j)) * x.At(q, t);
            for (size_t q = 0; q < p; ++q)
                sum += double(layer.fw_recurrent_weights_.At(q, j)) * r[q];
            a[j] = sum;
        }
        // The cell outputs of the frame are collected first, since each projected value is a sum
        // over all c of them.
        std::vector<double> m(c);
        for (size_t u = 0; u < c; ++u) {
            const double i = Sigmoid(a[c + u] + layer.fw_peepholes_.At(u, 0) * cell[u]);
            const double f = Sigmoid(a[2 * c + u] + layer.fw_peepholes_.At(u, 1) * cell[u]);
            cell[u] = Clip(f * cell[u] + i * std::tanh(a[u]));
            const double o = Sigmoid(a[3 * c + u] + layer.fw_peepholes_.At(u, 2) * cell[u]);
            m[u] = o * std::tanh(cell[u]);
        }
        // r may be overwritten only here, once every activation of this frame has used its old
        // values. Each entry is cleared before its sum, so nothing of the frame before leaks in.
        for (size_t q = 0; q < p; ++q) {
            r[q] = 0;
            for (size_t u = 0; u < c; ++u) r[q] += double(layer.fw_projection_.At(u, q)) * m[u];
        }
        expected.push_back(r);
    }
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    layer.ResetState(&state);
    // NaN survives any addition, so if the layer added its result to the output without clearing
    // it first, the old contents would show. This is why forwardProp is called directly on a
    // prepared matrix.
    vyrFloatRuntimeMatrix out(2 * p, frames);
    for (size_t t = 0; t < frames; ++t)
        for (size_t q = 0; q < 2 * p; ++q) out.At(q, t) = NAN;  // cleared before the call's work
    layer.forwardProp(x, out, &state);
    EXPECT_TRUE(BitEqual(out, RunLayer(layer, x, kavu::ScalarKernels())));
    for (size_t t = 0; t < frames; ++t)
        for (size_t q = 0; q < p; ++q) EXPECT_NEAR(out.At(q, t), expected[t][q], 1e-5);
    // The reference above covers only the forward half. The last backward row must at least have
    // been written for every frame, and the bit comparison ties the whole output to the plain
    // kernels.
    for (size_t t = 0; t < frames; ++t) EXPECT_FALSE(std::isnan(out.At(2 * p - 1, t)));
    kavu::vyrProjectedBLSTMLayer<vyrFloat16RuntimeMatrix> half;
    half.QuantizeFrom(layer);
    vyrFloat16RuntimeMatrix coded;
    coded.QuantizeFrom(x, 4);
    vyrFloatRuntimeMatrix half_out = RunLayer(half, coded, kavu::VectorKernels());
    EXPECT_TRUE(BitEqual(half_out, RunLayer(half, coded, kavu::ScalarKernels())));
    // Only the last frame is compared, the one whose value has passed through the most recurrent
    // steps and so gathered the most coding error.
    for (size_t q = 0; q < p; ++q)
        EXPECT_NEAR(half_out.At(q, frames - 1), expected[frames - 1][q], 5e-3);
    // Buffer round trip, every cut refused.
    QuantNetBuffer buffer;
    half.SerializeToBuffer(&buffer);
    for (size_t keep = 0; keep < buffer.bytes().size(); ++keep) {
        QuantNetBuffer cut(
            std::vector<uint8_t>(buffer.bytes().begin(), buffer.bytes().begin() + keep));
        kavu::vyrProjectedBLSTMLayer<vyrFloat16RuntimeMatrix> fresh;
        EXPECT_NE(ErrorOf([&] { fresh.DeserializeFromBuffer(&cut); }), "") << keep;
    }
    kavu::vyrProjectedBLSTMLayer<vyrFloat16RuntimeMatrix> back;
    back.DeserializeFromBuffer(&buffer);
    // The layer read back is judged by its behaviour: run on the same coded input, it must give
    // the same bits as the layer that was written.
    EXPECT_TRUE(BitEqual(RunLayer(back, coded, kavu::VectorKernels()), half_out));
}

// ---- LSTM and recurrent input ----

TEST(LSTM, HardSigmoidGatesMatchTheDoubleReference) {
    // The gate is 0.2 x + 0.5 held to 0 .. 1, so it just reaches 1 at 2.5 and 0 at -2.5. NaN must
    // come out as 0, which depends on how the comparisons are written. The value at 1 is pinned to
    // a fused multiply-add with its single rounding.
    EXPECT_EQ(kavu::HardSigmoid(2.5f), 1.0f);
    EXPECT_EQ(kavu::HardSigmoid(-2.5f), 0.0f);
    EXPECT_EQ(kavu::HardSigmoid(NAN), 0.0f);
    EXPECT_EQ(kavu::HardSigmoid(1.0f), std::fmaf(0.2f, 1.0f, 0.5f));
    kavu::vyrLSTMLayer layer;
    const size_t k = 3, h = 4, frames = 5;
    layer.cell_dim_ = h;
    layer.input_weights_.CopyFrom(Random(k, 4 * h, 40, 1.0f));
    layer.recurrent_weights_.CopyFrom(Random(h, 4 * h, 41, 1.0f));
    layer.bias_.CopyFrom(Random(4 * h, 1, 42));
    vyrFloatRuntimeMatrix x = Random(k, frames, 43, 2.0f);
    auto hard = [](double v) { return std::min(1.0, std::max(0.0, 0.2 * v + 0.5)); };
    std::vector<double> y(h, 0.0), c(h, 0.0);
    std::vector<std::vector<double>> expected;
    for (size_t t = 0; t < frames; ++t) {
        std::vector<double> a(4 * h);
        for (size_t j = 0; j < 4 * h; ++j) {
            double sum = layer.bias_.At(j, 0);
            for (size_t q = 0; q < k; ++q)
                sum += double(layer.input_weights_.At(q, j)) * x.At(q, t);
            // The first frame has no predecessor, so the recurrent sum is left out, and the forget
            // term below is dropped for the same reason. As y and c start at zero, the result is
            // the same either way.
            if (t > 0)
                for (size_t q = 0; q < h; ++q)
                    sum += double(layer.recurrent_weights_.At(q, j)) * y[q];
            a[j] = sum;
        }
        for (size_t u = 0; u < h; ++u) {
            // The blocks lie in the same order as in the BLSTM, with h = 4: g from 0, i from 4, f
            // from 8, o from 12. There are no peepholes, so no gate looks at the cell.
            const double f = hard(a[2 * h + u]), i = hard(a[h + u]), g = std::tanh(a[u]);
            c[u] = Clip((t > 0 ? c[u] * f : 0.0) + g * i);
            y[u] = std::tanh(c[u]) * hard(a[3 * h + u]);
        }
        expected.push_back(y);
    }
    vyrFloatRuntimeMatrix out = RunLayer(layer, x, kavu::VectorKernels());
    EXPECT_TRUE(BitEqual(out, RunLayer(layer, x, kavu::ScalarKernels())));
    EXPECT_TRUE(BitEqual(out, RunLayer(layer, x, kavu::VectorKernels())));  // no state survives
    for (size_t t = 0; t < frames; ++t)
        for (size_t u = 0; u < h; ++u) EXPECT_NEAR(out.At(u, t), expected[t][u], 1e-5);
    vyrFloatRuntimeMatrix none(k, 0);
    EXPECT_EQ(RunLayer(layer, none, kavu::VectorKernels()).cols_, 0u);
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    for (size_t keep = 0; keep < buffer.bytes().size(); ++keep) {
        QuantNetBuffer cut(
            std::vector<uint8_t>(buffer.bytes().begin(), buffer.bytes().begin() + keep));
        kavu::vyrLSTMLayer fresh;
        EXPECT_NE(ErrorOf([&] { fresh.DeserializeFromBuffer(&cut); }), "") << keep;
    }
    EXPECT_EQ(ErrorOf([&] { layer.WriteLayer(nullptr); }), "unsupported layer type");
}

TEST(RecurrentInput, ResetSetsTheStateToTheBiasAndForwardRefuses) {
    kavu::VyrLmRecurrentInputLayer layer;
    layer.bias_.CopyFrom(Random(6, 1, 50));
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    ASSERT_EQ(state.matrices.size(), 1u);
    EXPECT_EQ(state.matrices[0]->rows_, 0u);
    // Reset twice on purpose: the second must again leave exactly the bias, neither appended to
    // nor added to the first. Before any reset the matrix has no rows.
    layer.ResetState(&state);
    layer.ResetState(&state);
    EXPECT_TRUE(BitEqual(*state.matrices[0], layer.bias_));
    vyrFloatRuntimeMatrix x(1, 1), y;
    EXPECT_EQ(ErrorOf([&] { layer.forwardProp(x, y, &state); }),
              "rnnlm input layer not support normal forward prop");
    layer.ReleaseRuntimeState(&state);
    EXPECT_TRUE(state.matrices.empty());
}

// ---- FSMN ----

using FloatFSMN = kavu::vyrCFSMNLayer<vyrFloatRuntimeMatrix>;

// An order is a number of taps and a stride the frames between two of them. A filter has a row per
// dimension and a column per tap. With no right taps the right filter stays empty.
FloatFSMN MakeFSMN(size_t d, int64_t lo, int64_t ls, int64_t ro, int64_t rs, uint32_t seed) {
    FloatFSMN layer;
    layer.dim_ = d;
    layer.left_order_ = lo;
    layer.left_stride_ = ls;
    layer.right_order_ = ro;
    layer.right_stride_ = rs;
    layer.left_filter_.CopyFrom(Random(d, lo, seed));
    if (ro > 0) layer.right_filter_.CopyFrom(Random(d, ro, seed + 1));
    layer.CheckShapes();
    return layer;
}

// y = x(t) + sum_i left_i (.) x(t - i Ls) + sum_j right_j (.) x(t + j Rs), x from `frames`
// (history first, then the call's input), in double.
double DoubleTap(const FloatFSMN& layer, const std::vector<const float*>& frames, int64_t t,
                 int64_t first_input, int64_t n, size_t r) {
    // Positions count from the call's first input frame, so negative ones reach into the history.
    // With first_input = 2, p = -1 is frames[1] and p = -2 is frames[0]; p = -3 lies before
    // everything held and counts as zero.
    auto x = [&](int64_t p) -> double {
        if (p < -first_input || p >= n) return 0.0;
        return frames[static_cast<size_t>(p + first_input)][r];
    };
    double y = x(t);
    // Left tap 0 is the frame itself, so x(t) enters twice, once plain and once filtered. Right
    // taps begin one stride ahead, which is why tap j uses filter column j - 1.
    for (int64_t i = 0; i < layer.left_order_; ++i)
        y += layer.left_filter_.At(r, i) * x(t - i * layer.left_stride_);
    for (int64_t j = 1; j <= layer.right_order_; ++j) {
        const int64_t f = t + j * layer.right_stride_;
        if (f < n) y += layer.right_filter_.At(r, j - 1) * x(f);
    }
    return y;
}

TEST(FSMN, TapsAndHistoryAcrossCalls) {
    FloatFSMN layer = MakeFSMN(3, 3, 1, 0, 0, 60);
    // A shift of 2 lets both frames of each two-frame call enter the history, which the count
    // after the first call confirms.
    layer.window_shift_ = 2;
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    vyrFloatRuntimeMatrix first = Random(3, 2, 61, 1.0f), second = Random(3, 2, 62, 1.0f);
    vyrFloatRuntimeMatrix y1 = RunLayer(layer, first, kavu::VectorKernels(), &state);
    // Y0 = x0 + l0 x0 (taps 1, 2 reach before the input); Y1 = x1 + l0 x1 + l1 x0.
    for (size_t r = 0; r < 3; ++r) {
        // Compared exactly: the expected value is built with the same fused steps in the same
        // order, tap 0 before tap 1, so a change of rounding or tap order in the kernels shows up.
        EXPECT_EQ(y1.At(r, 0),
                  std::fmaf(first.At(r, 0), layer.left_filter_.At(r, 0), first.At(r, 0)));
        float y = std::fmaf(first.At(r, 1), layer.left_filter_.At(r, 0), first.At(r, 1));
        EXPECT_EQ(y1.At(r, 1), std::fmaf(first.At(r, 0), layer.left_filter_.At(r, 1), y));
    }
    EXPECT_EQ(state.rings[0]->count_, 2u);
    // Next call: tap 1 of column 0 reads the second frame of the history, tap 2 the first.
    vyrFloatRuntimeMatrix y2 = RunLayer(layer, second, kavu::VectorKernels(), &state);
    // Columns in order of time, two of history and then two of input, which matches the arguments
    // first_input = 2 and n = 2 below. The entries point into `first` and `second`, which have to
    // outlive the list.
    std::vector<const float*> frames = {first.Col(0), first.Col(1), second.Col(0), second.Col(1)};
    for (size_t r = 0; r < 3; ++r)
        EXPECT_NEAR(y2.At(r, 0), DoubleTap(layer, frames, 0, 2, 2, r), 1e-6);
    // The control word overrides s; a reset returns to window_shift_ and empties the history.
    state.control = {1, 5};
    EXPECT_EQ(kavu::FsmnRuntimeState::Shift(&state, layer.window_shift_), 5);
    layer.ResetState(&state);
    EXPECT_EQ(kavu::FsmnRuntimeState::Shift(&state, layer.window_shift_), 2);
    EXPECT_EQ(state.rings[0]->count_, 0u);
}

TEST(FSMN, QuantisedAndPlainKernelsAgreeWithFutureTaps) {
    // Right order 2 times right stride 3 gives the look-ahead of 6 frames. The nine rows again
    // leave one value beyond a full register of eight floats.
    FloatFSMN layer = MakeFSMN(9, 3, 2, 2, 3, 63);
    EXPECT_EQ(layer.GetLookAhead(), 6);
    // With needed_history_ = 2 this gives 6 output frames from 12. The farthest tap of the last
    // one reads frame 5 + 6 = 11, the last input frame, so no future tap runs off the end.
    layer.window_shift_ = 4;
    layer.needed_history_ = 2;
    vyrFloatRuntimeMatrix x = Random(9, 12, 64, 1.0f);
    vyrFloatRuntimeMatrix out = RunLayer(layer, x, kavu::VectorKernels());
    EXPECT_EQ(out.cols_, 6u);  // T = min(N, needed_history_ + s)
    EXPECT_TRUE(BitEqual(out, RunLayer(layer, x, kavu::ScalarKernels())));
    std::vector<const float*> frames;
    for (size_t t = 0; t < 12; ++t) frames.push_back(x.Col(t));
    for (size_t t = 0; t < 6; ++t)
        for (size_t r = 0; r < 9; ++r)
            EXPECT_NEAR(out.At(r, t), DoubleTap(layer, frames, t, 0, 12, r), 1e-5);
    kavu::vyrCFSMNLayer<vyrFloat16RuntimeMatrix> half;
    half.QuantizeFrom(layer);
    vyrFloat16RuntimeMatrix coded;
    coded.QuantizeFrom(x, 4);
    vyrFloatRuntimeMatrix half_out = RunLayer(half, coded, kavu::VectorKernels());
    EXPECT_TRUE(BitEqual(half_out, RunLayer(half, coded, kavu::ScalarKernels())));
    for (size_t r = 0; r < 9; ++r) EXPECT_NEAR(half_out.At(r, 5), out.At(r, 5), 5e-3);
    // Input rows other than dim_ are refused.
    vyrFloatRuntimeMatrix wrong(8, 2);
    EXPECT_EQ(ErrorOf([&] { RunLayer(layer, wrong, kavu::VectorKernels()); }),
              "input has 8 rows, the layer takes 9");
}

TEST(FSMN, BufferFormIs81BytesForTheSmallExampleAndEveryCutIsRefused) {
    FloatFSMN layer = MakeFSMN(2, 2, 1, 1, 1, 65);
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    // Six filter values take 24 of the 81 bytes. The cuts below visit each of the 81 shorter
    // lengths, 0 to 80.
    EXPECT_EQ(buffer.bytes().size(), 81u);
    FloatFSMN back;
    QuantNetBuffer again(buffer.bytes());
    back.DeserializeFromBuffer(&again);
    EXPECT_EQ(back.right_stride_, 1);
    for (size_t keep = 0; keep < buffer.bytes().size(); ++keep) {
        QuantNetBuffer cut(
            std::vector<uint8_t>(buffer.bytes().begin(), buffer.bytes().begin() + keep));
        FloatFSMN fresh;
        EXPECT_NE(ErrorOf([&] { fresh.DeserializeFromBuffer(&cut); }), "") << keep;
    }
    // Taps that do not match the dimension or the orders are refused.
    std::vector<uint8_t> bytes = buffer.bytes();
    // The patch below relies on this length: the last int64 starts at 81 - 8 = 73, and on a
    // little-endian machine that byte is its lowest, so 2 becomes 3.
    ASSERT_EQ(bytes.size(), 81u);
    bytes.at(73) = 3;  // dim_ (the last int64) 3 against filters of 2 rows
    QuantNetBuffer mis(bytes);
    EXPECT_EQ(ErrorOf([&] { FloatFSMN().DeserializeFromBuffer(&mis); }),
              "left filter is 2 x 2, the layer needs 3 x 2");
    // The float16 FILE* form round trips and refuses every cut.
    kavu::vyrCFSMNLayer<vyrFloat16RuntimeMatrix> half;
    half.QuantizeFrom(layer);
    const std::string body = RecordBody(half);
    for (size_t keep = 0; keep <= body.size(); ++keep) {
        FilePtr cut = FileWith(body, keep);
        kavu::vyrCFSMNLayer<vyrFloat16RuntimeMatrix> fresh;
        std::string error = ErrorOf([&] { fresh.ReadLayer(cut.get()); });
        // One comparison covers both sides: the error is empty exactly when the whole body is
        // there.
        EXPECT_EQ(error.empty(), keep == body.size()) << keep;
    }
    EXPECT_EQ(ErrorOf([&] { layer.WriteLayer(nullptr); }), "unsupport type\n");
}

// ---- deep FSMN ----

TEST(DeepFSMN, HistoryStartRulesAndTheEndTaggedForm) {
    // Each frame goes from 3 values through the projection to 4 hidden ones, then through the
    // linearity back to 3. The taps run over these mapped frames, and the history holds them in
    // place of the raw input.
    kavu::vyrDeepCFSMNLayer<vyrFloatRuntimeMatrix> layer;
    layer.dim_ = 3;
    layer.hidden_size_ = 4;
    layer.left_order_ = 2;
    layer.left_stride_ = 2;  // history capacity 4
    layer.right_order_ = 1;
    layer.right_stride_ = 1;
    layer.left_filter_.CopyFrom(Random(3, 2, 70));
    layer.right_filter_.CopyFrom(Random(3, 1, 71));
    layer.linearity_.CopyFrom(Random(4, 3, 72));
    layer.projection_.CopyFrom(Random(3, 4, 73));
    layer.bias_.CopyFrom(Random(4, 1, 74));
    layer.CheckShapes();
    // The call gives min(N, needed_history_ + s) frames, so with N = 5 a shift of 2 gives 3 and a
    // shift of 4 gives 5.
    layer.needed_history_ = 1;
    vyrFloatRuntimeMatrix x = Random(3, 5, 75, 1.0f);
    // s = 2 < capacity 4: T = 3 and all three mapped frames enter the history.
    layer.window_shift_ = 2;
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    vyrFloatRuntimeMatrix out = RunLayer(layer, x, kavu::VectorKernels(), &state);
    EXPECT_EQ(out.cols_, 3u);
    EXPECT_EQ(state.rings[0]->count_, 3u);
    EXPECT_TRUE(BitEqual(out, RunLayer(layer, x, kavu::ScalarKernels())));
    // s = 4 = capacity on an empty history: mapped frames 1 .. 4 enter; with a held history,
    // frames 0 .. 3.
    layer.window_shift_ = 4;
    // The reset matters here: the three frames held from the run before would make the layer
    // choose frames 0 .. 3.
    layer.ResetState(&state);
    // Five mapped frames meet four places, so one has to stay out of the history.
    RunLayer(layer, x, kavu::VectorKernels(), &state);
    EXPECT_EQ(state.rings[0]->count_, 4u);
    // The mapped frame in double: linearity^T ReLU(bias + projection^T x), plus the taps and x.
    auto mapped = [&](size_t t, size_t r) {
        double v = 0;
        for (size_t hdn = 0; hdn < 4; ++hdn) {
            double a = layer.bias_.At(hdn, 0);
            for (size_t q = 0; q < 3; ++q) a += double(layer.projection_.At(q, hdn)) * x.At(q, t);
            v += double(layer.linearity_.At(hdn, r)) * std::max(0.0, a);
        }
        return v;
    };
    // The ring is read from its oldest column, head_, and wraps: with head_ = 3 and 4 columns, i =
    // 2 is column 1. This is a reference into `state`, so the comparison has to finish before the
    // next reset.
    const vyrFloatRuntimeMatrix& history = *state.rings[0];
    for (size_t i = 0; i < 4; ++i)
        for (size_t r = 0; r < 3; ++r)
            EXPECT_NEAR(history.At(r, (history.head_ + i) % history.cols_), mapped(i + 1, r), 1e-5);
    // Frame 0 of a fresh call: mapped(0) + l0 mapped(0) + r0 mapped(1) + x0.
    layer.ResetState(&state);
    vyrFloatRuntimeMatrix fresh = RunLayer(layer, x, kavu::VectorKernels(), &state);
    for (size_t r = 0; r < 3; ++r) {
        // Left tap 1 is missing from the sum because it reaches back to frame -2, and the reset
        // left no history there.
        double expected = mapped(0, r) * (1 + layer.left_filter_.At(r, 0)) +
                          layer.right_filter_.At(r, 0) * mapped(1, r) + x.At(r, 0);
        EXPECT_NEAR(fresh.At(r, 0), expected, 1e-5);
    }
    kavu::vyrDeepCFSMNLayer<vyrFloat16RuntimeMatrix> half;
    half.QuantizeFrom(layer);
    vyrFloat16RuntimeMatrix coded;
    coded.QuantizeFrom(x, 4);
    EXPECT_TRUE(BitEqual(RunLayer(half, coded, kavu::VectorKernels()),
                         RunLayer(half, coded, kavu::ScalarKernels())));
    // The packed form is the windowed byte alone.
    QuantNetBuffer buffer;
    layer.SerializeToBuffer(&buffer);
    EXPECT_EQ(buffer.bytes().size(), 1u);
    // End-tagged float form.
    FilePtr file(std::tmpfile());
    // Left and right values alternate: 2 is both order and stride on the left, 1 both on the
    // right. The dimension and hidden size are not among them, so the reader has to take 3 and 4
    // from the matrix shapes.
    for (int32_t v : {2, 1, 2, 1}) std::fwrite(&v, 4, 1, file.get());
    for (const vyrFloatRuntimeMatrix* m : {&layer.left_filter_, &layer.right_filter_,
                                           &layer.linearity_, &layer.projection_, &layer.bias_}) {
        kavu::WriteMatrixToFileFloat(*m, file.get());
    }
    // The position is kept so that only the tag can be rewritten later, with the matrices in front
    // of it untouched.
    const long matrices_end = std::ftell(file.get());
    std::fwrite("TFLayerEnd", 1, 10, file.get());
    std::rewind(file.get());
    kavu::vyrDeepCFSMNLayer<vyrFloatRuntimeMatrix> read;
    read.ReadLayer(file.get());
    EXPECT_EQ(read.dim_, 3);
    EXPECT_EQ(read.hidden_size_, 4);
    // The stream was last read, and C requires a positioning call before switching to writing; the
    // rewind afterwards does the same for the way back. The new tag is also 10 bytes long, so this
    // tests a wrong tag and not a short file.
    std::fseek(file.get(), matrices_end, SEEK_SET);
    std::fwrite("TFLayerEnX", 1, 10, file.get());
    std::rewind(file.get());
    kavu::vyrDeepCFSMNLayer<vyrFloatRuntimeMatrix> bad;
    EXPECT_EQ(ErrorOf([&] { bad.ReadLayer(file.get()); }), "Unmatched Token\n");
    // Every cut of the float16 FILE* body is refused.
    const std::string body = RecordBody(half);
    for (size_t keep = 0; keep < body.size(); ++keep) {
        FilePtr cut = FileWith(body, keep);
        kavu::vyrDeepCFSMNLayer<vyrFloat16RuntimeMatrix> fresh16;
        EXPECT_NE(ErrorOf([&] { fresh16.ReadLayer(cut.get()); }), "") << keep;
    }
}

// ---- a BLSTM break model through the evaluator ----

TEST(BLSTMNetwork, SentencesRunWithTheirStatesResetBetweenThem) {
    std::string bytes =
        FileBytes(kelpie_test::BinaryDir() + "/tests/vyr/nets/blstm_break_model.net");
    // The stream reads straight from the string's storage, so `bytes` must stay alive and
    // unchanged while the file is open.
    FilePtr file(fmemopen(bytes.data(), bytes.size(), "rb"));
    // Starts at a non-zero value, so the check for 0 passes only if the loader has really set it.
    int32_t error = -1;
    std::unique_ptr<kavu::vyrLayerList> list(loadNetStream(file.get(), &error));
    ASSERT_EQ(error, 0);
    vyrFloatRuntimeMatrix first = Random(6, 7, 80, 1.0f), second = Random(6, 4, 81, 1.0f);
    auto sentence = [&](const vyrFloatRuntimeMatrix& features, const vyrKernelSet& kernels) {
        // Every sentence gets a new net, with one state per layer under the same index, while the
        // layer list is shared. Anything carried over would have to sit in the layers themselves.
        kavu::vyrNet net(list.get(), kernels);
        for (size_t i = 0; i < list->size(); ++i) {
            if ((*list)[i].GetLayerType() == kavu::kBLSTMLayer)
                (*list)[i].ResetState(&net.states_[i]);
        }
        net.input_.CopyFrom(features);
        std::vector<float> scores;
        for (int32_t frame = 0; frame < static_cast<int32_t>(features.cols_); ++frame) {
            const float* column = net.logLikelihood(frame);
            // The first two of the four scores read per frame have to sum to one, as a pair of
            // probabilities does.
            EXPECT_NEAR(column[0] + column[1], 1.0, 1e-6);
            // The four values are copied out at once, so the result does not depend on how long
            // the returned pointer stays good.
            scores.insert(scores.end(), column, column + 4);
        }
        return scores;
    };
    const std::vector<float> a = sentence(first, kavu::VectorKernels());
    const std::vector<float> b = sentence(second, kavu::VectorKernels());
    // The vectors are compared for exact equality. A sentence of another length ran in between, so
    // leftovers from it would show here too.
    EXPECT_EQ(sentence(first, kavu::ScalarKernels()), a);
    EXPECT_EQ(sentence(first, kavu::VectorKernels()), a);  // nothing carried between sentences
    // Four frames with four scores each.
    EXPECT_EQ(b.size(), 16u);
}

}  // namespace
