// The unrolled LSTM (both forms, one and two directions, with and without initial states) and
// LSTMBlockCell against a double-precision cell, through the naive runners and the CPU
// executions on one and four threads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/tarn/conv_lowering_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::LowerAndRun;
using tarn_test::Lowered;
using tarn_test::TensorPtr;

// Computes LSTM outputs with plain double-precision loops and holds the lowered ops against them.
// A test draws random weights, gets expected values from a reference function, and passes the op,
// inputs and expectations to the fixture's Check, often counting the commands that lowering
// produced. Gate order differs between the weight layouts, so the sequence reference takes the
// positions as an argument. Refused inputs go straight to LowerAndRun, where only the result flag
// and the printed reason matter.
double Sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// Where each gate's H rows sit among the 4H: {input, output, forget, candidate}.
struct GateBlocks {
    // These are block numbers, not row numbers: gate block g covers rows g * H to g * H + H - 1.
    // With H = 2, block 3 is rows 6 and 7.
    int input, output, forget, candidate;
};
constexpr GateBlocks kSequenceOrder{0, 1, 2, 3};
// The initializer follows the member order, not the storage order. Stored as i, f, g, o, the
// output gate is block 3, forget is block 1 and the candidate is block 2.
constexpr GateBlocks kCombinedOrder{0, 3, 1, 2};  // stored i, f, g, o
constexpr GateBlocks kSeparateOrder{0, 2, 1, 3};  // stored i, f, o, g

struct LstmResult {
    // Only the states after the last processed step are kept here, while y holds the hidden state
    // of every step.
    std::vector<double> y;     // (T, D, B, H)
    std::vector<double> h, c;  // (D, B, H)
};

// x (T, B, I); w (D, 4H, I); r (D, 4H, H); bias (D, 4H); h0, c0 (D, B, H) or empty.
LstmResult ReferenceLstm(int T, int B, int I, int H, int D, const float* x, const float* w,
                         const float* r, const float* bias, const float* h0, const float* c0,
                         GateBlocks blocks) {
    LstmResult result;
    // The cast comes first, so the whole product is computed as size_t instead of int.
    result.y.assign(static_cast<size_t>(T) * D * B * H, 0.0);
    result.h.assign(static_cast<size_t>(D) * B * H, 0.0);
    result.c = result.h;
    for (int d = 0; d < D; ++d) {
        for (int b = 0; b < B; ++b) {
            // Each direction and batch entry starts from its own state, zero unless initial states
            // are given.
            std::vector<double> h(H, 0.0), c(H, 0.0);
            if (h0 != nullptr) {
                for (int k = 0; k < H; ++k) {
                    // Only h0 is tested for null, so the two initial states must be passed
                    // together or both left out.
                    h[k] = h0[(d * B + b) * H + k];
                    c[k] = c0[(d * B + b) * H + k];
                }
            }
            for (int s = 0; s < T; ++s) {
                // The second direction walks time backwards: with T = 3 it visits t = 2, 1, 0. Its
                // results are stored under the input's own t, so its final state is the one that
                // belongs to t = 0.
                const int t = d == 0 ? s : T - 1 - s;
                // Returns the weighted sum before any activation. It captures h by reference and
                // so reads the hidden state of the previous step.
                const auto gate = [&](int block, int k) {
                    const int row = block * H + k;
                    double sum = bias[d * 4 * H + row];
                    for (int i = 0; i < I; ++i) {
                        // Widening one factor makes the product and the sum double, so rounding in
                        // the reference stays far below the tolerance of the float runs.
                        sum += double{w[(d * 4 * H + row) * I + i]} * x[(t * B + b) * I + i];
                    }
                    for (int j = 0; j < H; ++j) sum += double{r[(d * 4 * H + row) * H + j]} * h[j];
                    return sum;
                };
                // The new hidden state is collected apart, because the gates of each k read the
                // whole previous h. Writing h[0] in place would feed the new value into the gates
                // of k = 1.
                std::vector<double> nh(H);
                for (int k = 0; k < H; ++k) {
                    const double ig = Sigmoid(gate(blocks.input, k));
                    const double og = Sigmoid(gate(blocks.output, k));
                    const double fg = Sigmoid(gate(blocks.forget, k));
                    const double gg = std::tanh(gate(blocks.candidate, k));
                    // The cell can be updated in place, since no gate reads c and each k uses only
                    // its own entry. The next line needs the new value.
                    c[k] = fg * c[k] + ig * gg;
                    nh[k] = og * std::tanh(c[k]);
                }
                h = nh;
                // The direction comes right after time in y. With D = 2, B = 2 and H = 3, the
                // entry t = 1, d = 0, b = 1, k = 0 is at ((2 + 0) * 2 + 1) * 3 = 15.
                for (int k = 0; k < H; ++k) result.y[((t * D + d) * B + b) * H + k] = h[k];
            }
            for (int k = 0; k < H; ++k) {
                result.h[(d * B + b) * H + k] = h[k];
                result.c[(d * B + b) * H + k] = c[k];
            }
        }
    }
    return result;
}

class LstmLoweringTest : public tarn_test::LoweringRunTest {
  protected:
    // The parameters keep their defaults, because in this form the weights and the bias arrive as
    // input tensors.
    static Tarn::OpT SequenceOp() {
        Tarn::LSTMParamT param;
        return tarn_test::MakeOp(Tarn::OpType_LSTM, std::move(param));
    }
};

TEST_F(LstmLoweringTest, SequenceFormMatchesADoubleCell) {
    const int B = 2, I = 4, H = 3;
    struct Row {
        // The rows mix single and repeated steps with one and two directions, since the first step
        // from zero states is lowered differently from the rest.
        int D, T;
        bool initial;
        int outputs;
    } rows[] = {{1, 1, false, 1}, {1, 3, false, 3}, {1, 1, true, 3}, {1, 3, true, 3},
                {2, 1, false, 3}, {2, 3, false, 1}, {2, 3, true, 3}};
    for (const Row& row : rows) {
        SCOPED_TRACE("D " + std::to_string(row.D) + " T " + std::to_string(row.T) +
                     (row.initial ? " with initial states" : ""));
        const int D = row.D, T = row.T;
        TensorPtr x = Random({T, B, I});
        TensorPtr w = Random({D, 4 * H, I});
        TensorPtr r = Random({D, 4 * H, H});
        TensorPtr bias = Random({D, 4 * H});
        // The states are drawn for every row but are only passed, to the op and to the reference
        // alike, when the row asks for them.
        TensorPtr h0 = Random({D, B, H});
        TensorPtr c0 = Random({D, B, H});
        std::vector<Tensor*> inputs = {x.get(), w.get(), r.get(), bias.get()};
        if (row.initial) {
            inputs.push_back(h0.get());
            inputs.push_back(c0.get());
        }
        const LstmResult expected =
            ReferenceLstm(T, B, I, H, D, x->host<float>(), w->host<float>(), r->host<float>(),
                          bias->host<float>(), row.initial ? h0->host<float>() : nullptr,
                          row.initial ? c0->host<float>() : nullptr, kSequenceOrder);
        std::vector<std::vector<int>> shapes = {{T, D, B, H}, {D, B, H}, {D, B, H}};
        // The lists of shapes and expected values are cut to the same length. With one output only
        // y is compared, so the op must also work when the final states are not requested.
        shapes.resize(row.outputs);
        std::vector<std::vector<double>> wanted = {expected.y, expected.h, expected.c};
        wanted.resize(row.outputs);
        Lowered lowered = Check(SequenceOp(), inputs, row.outputs, wanted, 1e-4, &shapes);
        // Per direction: the input projection, then 6 commands for a step from zero states and
        // 14 for every other step.
        const int steps = row.initial ? 14 * T : 6 + 14 * (T - 1);
        EXPECT_EQ(lowered.commandTypes.size(), static_cast<size_t>(D * (1 + steps)));
        // A lowering that fails records no regions, so the guard avoids indexing an empty vector.
        // Otherwise y is assembled from one region for each step and direction, such as 6 for T =
        // 3 and D = 2.
        if (!lowered.regions.empty()) {
            EXPECT_EQ(lowered.regions[0].size(), size_t(T * D));
        }
    }
}

TEST_F(LstmLoweringTest, ZeroWeightsGiveZeroStates) {
    const int T = 3, B = 2, I = 2, H = 3;
    // The input is random, so the zeros in the result must come from the weights.
    TensorPtr x = Random({T, B, I});
    TensorPtr w = tarn_test::FloatsOf({1, 4 * H, I}, std::vector<float>(4 * H * I, 0.0f));
    TensorPtr r = tarn_test::FloatsOf({1, 4 * H, H}, std::vector<float>(4 * H * H, 0.0f));
    TensorPtr bias = tarn_test::FloatsOf({1, 4 * H}, std::vector<float>(4 * H, 0.0f));
    const std::vector<std::vector<int>> shapes = {{T, 1, B, H}, {1, B, H}, {1, B, H}};
    const std::vector<double> zeros(T * B * H, 0.0), zeroState(B * H, 0.0);
    // Each gate is sigmoid(0) = 0.5 and the candidate is tanh(0) = 0, so the cell stays 0.5 * 0 +
    // 0.5 * 0 = 0 and the hidden state is 0.5 * tanh(0) = 0. This is exact, hence the zero
    // tolerance.
    Check(SequenceOp(), {x.get(), w.get(), r.get(), bias.get()}, 3, {zeros, zeroState, zeroState},
          0.0, &shapes);
}

TEST_F(LstmLoweringTest, MalformedSequencesAreRefused) {
    const int T = 2, B = 2, I = 3, H = 2;
    TensorPtr x = Random({T, B, I});
    TensorPtr w = Random({1, 4 * H, I});
    TensorPtr r = Random({1, 4 * H, H});
    TensorPtr bias = Random({1, 4 * H});
    // With H = 2 the bias needs 8 values for each direction, and this one has 7.
    TensorPtr shortBias = Random({1, 4 * H - 1});
    TensorPtr h0 = Random({1, B, H});
    const std::vector<std::vector<int>> shapes = {{T, 1, B, H}};
    // Only the output shape claims three directions. The weights stay those of one, and lowering
    // must refuse the mismatch.
    const std::vector<std::vector<int>> threeDirections = {{T, 3, B, H}};
    struct Row {
        const char* name;
        // Every row departs from a valid call in one respect, so a refusal can be traced to that
        // respect.
        std::vector<Tensor*> inputs;
        const std::vector<std::vector<int>>* shapes;
    } rows[] = {
        {"no bias", {x.get(), w.get(), r.get()}, &shapes},
        {"hidden state alone", {x.get(), w.get(), r.get(), bias.get(), h0.get()}, &shapes},
        {"short bias", {x.get(), w.get(), r.get(), shortBias.get()}, &shapes},
        {"three directions", {x.get(), w.get(), r.get(), bias.get()}, &threeDirections},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The null backend would select the naive runners, but a refused lowering returns before
        // anything is run.
        Lowered lowered = LowerAndRun(SequenceOp(), row.inputs, 1, nullptr, row.shapes);
        EXPECT_FALSE(lowered.ok);
        // The harness captures what lowering prints, so the reason is searched for in its result,
        // not on stdout.
        EXPECT_NE(lowered.printed.find("Can't lower LSTM"), std::string::npos) << lowered.printed;
    }
}

// The caller owns the returned blob; the tests hand it straight to a smart pointer in the
// parameters. Nothing here checks that the product of dims equals the number of values.
Tarn::BlobT* NewBlob(std::vector<int> dims, std::vector<float> data) {
    auto* blob = new Tarn::BlobT;
    blob->dims = std::move(dims);
    blob->float32s = std::move(data);
    return blob;
}

// The generator is passed by reference and moves on with each call, so successive blobs differ. A
// count of zero gives an empty vector, as the row without a bias blob needs.
std::vector<float> RandomValuesOf(std::mt19937& rng, size_t n) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& f : v) f = uniform(rng);
    return v;
}

// The parameter form in both weight layouts: batch-major input, stored gate orders, the bias
// taken from its own Blob (4H or two halves of 8H) or from behind the combined weights.
TEST_F(LstmLoweringTest, ParameterFormMatchesADoubleCellInBothLayouts) {
    // G is the number of gate rows, 4 * 2 = 8, and all blob sizes below are built from it.
    const int B = 2, T = 3, I = 3, H = 2, G = 4 * H;
    struct Row {
        const char* name;
        bool combined;
        int biasValues;  // 0: none
    } rows[] = {{"combined, bias behind the weights", true, 0},
                {"combined, bias blob", true, G},
                {"separate, split bias", false, 2 * G},
                {"separate, bias blob", false, G}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<float> wi = RandomValuesOf(rng, G * I), wh = RandomValuesOf(rng, G * H);
        // The extra values take the 2 * G places behind the combined weights. They are drawn for
        // the separate layout too, but not used there.
        const std::vector<float> extra = RandomValuesOf(rng, 2 * G),
                                 biasData = RandomValuesOf(rng, row.biasValues);
        Tarn::LSTMParamT param;
        if (row.combined) {
            // One blob holds the input weights, the recurrent weights and the trailing values in
            // that order: 24 + 16 + 16 = 56, which equals G * (I + H + 2) = 8 * 7.
            std::vector<float> all = wi;
            all.insert(all.end(), wh.begin(), wh.end());
            all.insert(all.end(), extra.begin(), extra.end());
            param.weightI.reset(NewBlob({G * (I + H + 2)}, all));
        } else {
            param.weightI.reset(NewBlob({G, I}, wi));
            param.weightH.reset(NewBlob({G, H}, wh));
        }
        if (row.biasValues > 0) param.bias.reset(NewBlob({row.biasValues}, biasData));
        std::vector<float> bias(G);
        for (int k = 0; k < G; ++k) {
            // Without a blob, the first G trailing values are the bias. A blob of G values
            // replaces them, even though the combined weights still carry theirs. A blob of 2 * G
            // is two halves to be added, so entry 0 is biasData[0] + biasData[8].
            bias[k] = row.biasValues == 0   ? extra[k]
                      : row.biasValues == G ? biasData[k]
                                            : biasData[k] + biasData[G + k];
        }
        TensorPtr x = Random({B, T, 1, I});
        // The reference wants time first, while the op takes batches first. For b = 1 and t = 0
        // the three features move from offset 9 to offset 3.
        std::vector<float> timeMajor(T * B * I);
        for (int b = 0; b < B; ++b)
            for (int t = 0; t < T; ++t)
                for (int i = 0; i < I; ++i)
                    timeMajor[(t * B + b) * I + i] = x->host<float>()[(b * T + t) * I + i];
        // This form has one direction and starts from zero states here, and the gate order follows
        // the weight layout of the row.
        const LstmResult expected =
            ReferenceLstm(T, B, I, H, 1, timeMajor.data(), wi.data(), wh.data(), bias.data(),
                          nullptr, nullptr, row.combined ? kCombinedOrder : kSeparateOrder);
        // The reference output is turned back to batch-major order to match the op's output.
        std::vector<double> batchMajor(B * T * H);
        for (int b = 0; b < B; ++b)
            for (int t = 0; t < T; ++t)
                for (int k = 0; k < H; ++k)
                    batchMajor[(b * T + t) * H + k] = expected.y[(t * B + b) * H + k];
        // The hidden size is set explicitly. This must come before the next statement, which moves
        // the parameters into the op.
        param.outputCount = H;
        const Tarn::OpT op = tarn_test::MakeOp(Tarn::OpType_LSTM, std::move(param));
        Check(op, {x.get()}, 1, {batchMajor}, 1e-4);
    }
}

TEST_F(LstmLoweringTest, ParameterFormRefusesABiasOfOtherThanFourOrEightGates) {
    const int I = 2, H = 2, G = 4 * H;
    Tarn::LSTMParamT param;
    param.outputCount = H;
    param.weightI.reset(NewBlob({G, I}, RandomValuesOf(rng, G * I)));
    param.weightH.reset(NewBlob({G, H}, RandomValuesOf(rng, G * H)));
    // Nine values are neither the 8 of a plain bias nor the 16 of a split one. The weights are
    // well formed, so the bias is the only reason to refuse.
    param.bias.reset(NewBlob({G + 1}, RandomValuesOf(rng, G + 1)));
    TensorPtr x = Random({1, 2, 1, I});
    Lowered lowered =
        LowerAndRun(tarn_test::MakeOp(Tarn::OpType_LSTM, std::move(param)), {x.get()}, 1, nullptr);
    EXPECT_FALSE(lowered.ok);
    // The message must mention the bias, so a refusal for some other reason would not pass
    // unnoticed.
    EXPECT_NE(lowered.printed.find("bias"), std::string::npos) << lowered.printed;
}

// x (B, I), cs_prev and h_prev (B, H), w (I + H, 4H) with blocks input, cell input, forget,
// output; outputs i, cs, f, o, ci, co, h.
std::vector<std::vector<double>> ReferenceBlockCell(int B, int I, int H, const float* x,
                                                    const float* cs, const float* hp,
                                                    const float* w, const float* wci,
                                                    const float* wcf, const float* wco,
                                                    const float* b, float clip, float forgetBias,
                                                    bool peephole) {
    // There are seven outputs, each a flat B by H array, in the order in which the op returns
    // them.
    std::vector<std::vector<double>> out(7, std::vector<double>(B * H));
    for (int n = 0; n < B; ++n) {
        for (int k = 0; k < H; ++k) {
            const auto gate = [&](int block) {
                const int col = block * H + k;
                double sum = b[col];
                for (int i = 0; i < I; ++i) sum += double{x[n * I + i]} * w[i * 4 * H + col];
                for (int j = 0; j < H; ++j) sum += double{hp[n * H + j]} * w[(I + j) * 4 * H + col];
                return sum;
            };
            const double prev = cs[n * H + k];
            // The input and forget gates look at the previous cell through their peephole weights,
            // whereas the output gate below looks at the new one.
            const double ig = Sigmoid(gate(0) + (peephole ? prev * wci[k] : 0.0));
            const double fg = Sigmoid(gate(2) + forgetBias + (peephole ? prev * wcf[k] : 0.0));
            const double ci = std::tanh(gate(1));
            double cell = ci * ig + prev * fg;
            // Only a positive limit clips, so zero and negative values leave the cell alone.
            // Clipping has to come before the output gate and the tanh, which both use the limited
            // value: with a limit of 0.3, a cell of 1.2 enters them as 0.3.
            if (clip > 0) cell = std::min(std::max(cell, -double{clip}), double{clip});
            const double og = Sigmoid(gate(3) + (peephole ? cell * wco[k] : 0.0));
            const double co = std::tanh(cell);
            const int e = n * H + k;
            out[0][e] = ig;
            out[1][e] = cell;
            out[2][e] = fg;
            out[3][e] = og;
            out[4][e] = ci;
            out[5][e] = co;
            out[6][e] = co * og;
        }
    }
    return out;
}

TEST_F(LstmLoweringTest, BlockCellWithClipAndPeepholesMatchesADoubleCell) {
    const int B = 2, I = 3, H = 4;
    struct Row {
        const char* name;
        // When set, the parameters are left untouched, so the values in the row state what the
        // op's own defaults must be.
        bool defaults;
        float clip, forgetBias;
        bool peephole;
        // The counts add up from a base of 11 commands: clipping adds 4 and peepholes add 6. So
        // the defaults give 15, peepholes alone 17, and both together 21.
        size_t commands;
    } rows[] = {{"defaults clip at 3", true, 3.0f, 1.0f, false, 15},
                {"no clip", false, 0.0f, 0.5f, false, 11},
                {"tight clip with peepholes", false, 0.3f, -0.25f, true, 21},
                {"peepholes, negative clip", false, -1.0f, 1.0f, true, 17}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Tarn::LSTMBlockCellParamT param;
        if (!row.defaults) {
            param.cellClip = row.clip;
            param.forgetBias = row.forgetBias;
            param.usePeephole = row.peephole;
        }
        TensorPtr x = Random({B, I});
        // A large previous cell state makes the clip bite.
        TensorPtr cs = Random({B, H});
        // The scaling happens before the reference reads the tensor, so both sides work from the
        // same enlarged state.
        for (int i = 0; i < B * H; ++i) cs->host<float>()[i] *= 4.0f;
        TensorPtr hp = Random({B, H});
        TensorPtr w = Random({I + H, 4 * H});
        // The peephole weights are passed in every row. Where peepholes are off, these random
        // values must have no effect on the result.
        TensorPtr wci = Random({H}), wcf = Random({H}), wco = Random({H});
        TensorPtr b = Random({4 * H});
        const auto expected = ReferenceBlockCell(
            B, I, H, x->host<float>(), cs->host<float>(), hp->host<float>(), w->host<float>(),
            wci->host<float>(), wcf->host<float>(), wco->host<float>(), b->host<float>(), row.clip,
            row.forgetBias, row.peephole);
        Lowered lowered =
            Check(tarn_test::MakeOp(Tarn::OpType_LSTMBlockCell, std::move(param)),
                  {x.get(), cs.get(), hp.get(), w.get(), wci.get(), wcf.get(), wco.get(), b.get()},
                  7, expected, 1e-4);
        // A negative clip must add no clipping commands, which the matching output values alone
        // would not reveal.
        EXPECT_EQ(lowered.commandTypes.size(), row.commands);
    }
}

}  // namespace
