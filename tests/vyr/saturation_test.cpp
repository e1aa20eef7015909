// The clips and saturations of the runtime, each from both sides: the LSTM cell clip in every
// layer that applies it, the float16 coder's range, and the exponential's clamp under softmax and
// the log-add's skip of far terms. Expected values are worked out by hand, not by the kernels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/vyr/vyr_test_util.h"
#include "tts/engine/embedded/source/vyr/am/vyr_kernels.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/blstm_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_layer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/softmax_layers.h"

namespace {

using kavu::LayerRuntimeState;
using kavu::vyrFloatRuntimeMatrix;
using kavu::vyrKernelSet;

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(CellClip, HoldsEveryValueWithinFiftyOnBothSides) {
    struct Row {
        float in, out;
    };
    const Row rows[] = {{-kInf, -50.0f},  {-1e30f, -50.0f}, {-50.5f, -50.0f}, {-50.0f, -50.0f},
                        {-49.5f, -49.5f}, {-0.0f, -0.0f},   {0.0f, 0.0f},     {49.5f, 49.5f},
                        {50.0f, 50.0f},   {50.5f, 50.0f},   {1e30f, 50.0f},   {kInf, 50.0f}};
    // Two columns so that the clip walks every column, not only the first.
    vyrFloatRuntimeMatrix cell(std::size(rows), 2);
    for (size_t r = 0; r < std::size(rows); ++r) {
        cell.At(r, 0) = rows[r].in;
        cell.At(r, 1) = -rows[r].in;
    }
    kavu::lstm::ClipCell(cell);
    for (size_t r = 0; r < std::size(rows); ++r) {
        EXPECT_EQ(cell.At(r, 0), rows[r].out) << rows[r].in;
        EXPECT_EQ(cell.At(r, 1), -rows[r].out) << -rows[r].in;
    }
}

// The cell clip seen through a whole layer. Two cells, input, forget and output gates held
// open (their pre-activations are +100, so each gate is exactly 1) and cell inputs
// g = tanh(+-100 x), exactly +-1. Over 60 frames of x = +1 cell 0 climbs to 60 and cell 1 falls
// to -60 unless the clip holds them at +-50; 51 frames of x = -1 then bring the clipped cells to
// -1 and +1 (unclipped they would end at 9 and -9). The last output is o tanh(c) = tanh(c).
constexpr size_t kRising = 60, kFalling = 51;
const double kLastCell[2] = {-1.0, 1.0};

vyrFloatRuntimeMatrix Drive(bool reversed) {
    vyrFloatRuntimeMatrix x(1, kRising + kFalling);
    for (size_t t = 0; t < x.cols_; ++t) {
        const float v = t < kRising ? 1.0f : -1.0f;
        x.At(0, reversed ? x.cols_ - 1 - t : t) = v;
    }
    return x;
}

// Input weights (1 x 8) and bias (8 x 1) of the gates g, i, f, o of two cells.
void OpenGates(vyrFloatRuntimeMatrix& input_weights, vyrFloatRuntimeMatrix& bias) {
    input_weights.Resize(1, 8);
    input_weights.SetZero();
    input_weights.At(0, 0) = 100.0f;
    input_weights.At(0, 1) = -100.0f;
    bias.Resize(8, 1);
    bias.SetZero();
    for (size_t j = 2; j < 8; ++j) bias.At(j, 0) = 100.0f;
}

template <class Layer>
vyrFloatRuntimeMatrix RunFresh(const Layer& layer, const vyrFloatRuntimeMatrix& x,
                               const vyrKernelSet& kernels) {
    LayerRuntimeState state;
    layer.CreateRuntimeState(&state);
    layer.ResetState(&state);
    state.kernels = &kernels;
    vyrFloatRuntimeMatrix out;
    layer.forwardProp(x, out, &state);
    return out;
}

void ExpectLastCells(const vyrFloatRuntimeMatrix& out, size_t first_row, size_t frame,
                     const std::string& what) {
    for (size_t u = 0; u < 2; ++u) {
        EXPECT_NEAR(out.At(first_row + u, frame), std::tanh(kLastCell[u]), 1e-6)
            << what << " cell " << u;
    }
}

TEST(CellClip, EveryRecurrentLayerClipsItsCellOnBothSides) {
    for (const vyrKernelSet* kernels : {&kavu::VectorKernels(), &kavu::ScalarKernels()}) {
        const std::string set = kernels == &kavu::VectorKernels() ? "vector" : "plain";
        const size_t last = kRising + kFalling - 1;

        kavu::vyrLSTMLayer lstm;  // hard-sigmoid gates, also exactly 1 at +100
        lstm.cell_dim_ = 2;
        OpenGates(lstm.input_weights_, lstm.bias_);
        lstm.recurrent_weights_.Resize(2, 8);
        lstm.recurrent_weights_.SetZero();
        ExpectLastCells(RunFresh(lstm, Drive(false), *kernels), 0, last, "LSTM " + set);

        // Both directions of the BLSTM: the forward one on the drive, the backward one on the
        // drive reversed, which it reads from the last frame to the first.
        kavu::vyrBLSTMLayer<vyrFloatRuntimeMatrix> blstm;
        blstm.cell_dim_ = 2;
        OpenGates(blstm.fw_input_weights_, blstm.fw_bias_);
        OpenGates(blstm.bw_input_weights_, blstm.bw_bias_);
        for (auto* m : {&blstm.fw_recurrent_weights_, &blstm.bw_recurrent_weights_}) {
            m->Resize(2, 8);
            m->SetZero();
        }
        for (auto* m : {&blstm.fw_peepholes_, &blstm.bw_peepholes_}) {
            m->Resize(2, 3);
            m->SetZero();
        }
        blstm.CheckShapes();
        ExpectLastCells(RunFresh(blstm, Drive(false), *kernels), 0, last, "BLSTM forward " + set);
        ExpectLastCells(RunFresh(blstm, Drive(true), *kernels), 2, 0, "BLSTM backward " + set);

        // The projected form with an identity projection shows the cell output itself.
        kavu::vyrProjectedBLSTMLayer<vyrFloatRuntimeMatrix> projected;
        projected.cell_dim_ = 2;
        projected.proj_dim_ = 2;
        projected.fw_input_weights_.CopyFrom(blstm.fw_input_weights_);
        projected.bw_input_weights_.CopyFrom(blstm.bw_input_weights_);
        projected.fw_bias_.CopyFrom(blstm.fw_bias_);
        projected.bw_bias_.CopyFrom(blstm.bw_bias_);
        projected.fw_peepholes_.CopyFrom(blstm.fw_peepholes_);
        projected.bw_peepholes_.CopyFrom(blstm.bw_peepholes_);
        projected.fw_recurrent_weights_.CopyFrom(blstm.fw_recurrent_weights_);
        projected.bw_recurrent_weights_.CopyFrom(blstm.bw_recurrent_weights_);
        for (auto* m : {&projected.fw_projection_, &projected.bw_projection_}) {
            m->Resize(2, 2);
            m->SetZero();
            m->At(0, 0) = m->At(1, 1) = 1.0f;
        }
        projected.CheckShapes();
        ExpectLastCells(RunFresh(projected, Drive(false), *kernels), 0, last,
                        "projected BLSTM forward " + set);
        ExpectLastCells(RunFresh(projected, Drive(true), *kernels), 2, 0,
                        "projected BLSTM backward " + set);
    }
}

TEST(Float16Coding, RowCoderClampsToItsRangeOnBothSidesInGroupsAndTail) {
    // Levels 100, scale 1: codes run from -101 to 100; not-a-number codes as 0. Nine values, so
    // that rows 0-7 are coded in groups of four and row 8 alone; every row of the table passes
    // through both places.
    struct Row {
        float in;
        int16_t code;
    };
    const Row rows[] = {{-1e30f, -101}, {-101.4f, -101}, {-101.6f, -101}, {-100.0f, -100},
                        {0.0f, 0},      {99.6f, 100},    {100.6f, 100},   {250.0f, 100},
                        {kInf, 100},    {-kInf, -101},   {NAN, 0}};
    const size_t n = 9;
    for (const vyrKernelSet* kernels : {&kavu::VectorKernels(), &kavu::ScalarKernels()}) {
        for (size_t shift = 0; shift < std::size(rows); ++shift) {
            std::vector<float> in(n);
            for (size_t i = 0; i < n; ++i) in[i] = rows[(i + shift) % std::size(rows)].in;
            std::vector<int16_t> out(n, 7);
            kernels->QuantizeRowFloat16(out.data(), in.data(), n, 100, 1.0f);
            for (size_t i = 0; i < n; ++i) {
                EXPECT_EQ(out[i], rows[(i + shift) % std::size(rows)].code)
                    << "value " << in[i] << " at row " << i;
            }
        }
    }
}

TEST(Activations, SoftmaxGivesZeroNotGarbageFarBelowTheMaximum) {
    // The exponential's argument is clamped at about -88.4: below it the power-of-two scale of
    // the polynomial form would wrap. Sixteen rows put these in the polynomial lanes, and the
    // library tail (17th row) sees one too.
    const float values[17] = {0.0f,    -87.0f,  -88.3f,   -88.5f, -100.0f, -200.0f,
                              -1e30f,  -kInf,   -1000.0f, 1.0f,   -5.0f,   -90.0f,
                              -150.0f, -300.0f, -3e38f,   -89.0f, -120.0f};
    vyrFloatRuntimeMatrix x(17, 1);
    for (size_t r = 0; r < 17; ++r) x.At(r, 0) = values[r];
    double total = 0;
    for (float v : values) total += std::exp(double(v) - 1.0);
    for (const vyrKernelSet* kernels : {&kavu::VectorKernels(), &kavu::ScalarKernels()}) {
        vyrFloatRuntimeMatrix out(x);
        kernels->ApplySoftmax(out);
        for (size_t r = 0; r < 17; ++r) {
            const double expected = std::exp(double(values[r]) - 1.0) / total;
            EXPECT_GE(out.At(r, 0), 0.0f) << values[r];
            EXPECT_NEAR(out.At(r, 0), expected, 1e-6) << values[r];
        }
    }
}

TEST(LogSoftmax, RealProbabilitiesHoldWhenScoresLieFarApart) {
    // Scores straight from the bias, spread wider than the log-add's skip distance (about 15.9)
    // in both orders: log(sum(exp)) is the largest score and the near ones' share.
    const std::vector<std::vector<float>> columns = {
        {0.0f, -30.0f, 2.0f},    // a far term after the first
        {-40.0f, 0.0f, -1.0f},   // the first term far below the rest
        {5.0f, 5.0f, -100.0f},   // equal leaders, then a far one
        {-1e30f, 3.0f, -1e30f},  // far on both sides
    };
    for (const auto& scores : columns) {
        kavu::vyrLogSoftmaxLayer<vyrFloatRuntimeMatrix> layer;
        layer.linearity_.Resize(1, 3);
        layer.linearity_.SetZero();
        layer.bias_.Resize(3, 1);
        for (size_t n = 0; n < 3; ++n) layer.bias_.At(n, 0) = scores[n];
        layer.use_real_prob_ = true;
        LayerRuntimeState state;
        layer.CreateRuntimeState(&state);
        state.kernels = &kavu::VectorKernels();
        vyrFloatRuntimeMatrix x(1, 1), out;
        x.At(0, 0) = 0.0f;
        layer.forwardProp(x, out, &state);
        const double top = *std::max_element(scores.begin(), scores.end());
        double sum = 0;
        for (float s : scores) sum += std::exp(double(s) - top);
        const double log_total = top + std::log(sum);
        for (size_t n = 0; n < 3; ++n)
            EXPECT_NEAR(out.At(n, 0), double(scores[n]) - log_total,
                        1e-5 * (1 + std::fabs(scores[n])))
                << scores[0] << " " << scores[1] << " " << scores[2] << " row " << n;
    }
}

}  // namespace
