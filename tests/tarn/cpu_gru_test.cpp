// The GRU sequence execution, forward and bidirectional, against a double-precision cell; every
// batch entry is an independent sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tarn/backend/cpu/cpu_rnn_gru.h"
#include "tarn/core/matrix.h"
#include "tests/tarn/conv_lowering_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::TensorPtr;

// Flat row-major arrays in the order the op takes them as inputs. The gate matrix has I + N rows,
// input weights first and state weights after, and 2N columns: the reset gates in the first N and
// the update gates in the last N. The candidate matrix has the same rows and N columns. The
// recurrent bias holds 3N values, 2N for the gates and then N for the candidate.
struct Weights {
    TensorPtr gate, gateBias, candidate, candidateBias, recurrentBias;
};

// States of one direction over one batch entry, in the order the steps run.
std::vector<std::vector<double>> ReferenceGru(const float* x, int steps, int I, int N,
                                              const Weights& w, bool backward,
                                              bool linearBeforeReset) {
    const float* wg = w.gate->host<float>();
    const float* bg = w.gateBias->host<float>();
    const float* wc = w.candidate->host<float>();
    const float* bc = w.candidateBias->host<float>();
    const float* rb = w.recurrentBias->host<float>();
    std::vector<double> h(N, 0.0);
    std::vector<std::vector<double>> states;
    for (int i = 0; i < steps; ++i) {
        // Running backward changes only which input row a step reads. With three steps the rows
        // are read as 2, 1, 0, yet the states are still stored in run order, so states[0] then
        // belongs to the last row.
        const int t = backward ? steps - 1 - i : i;
        const float* row = x + t * I;
        std::vector<double> g(2 * N);
        for (int j = 0; j < 2 * N; ++j) {
            double sum = double{bg[j]} + rb[j];
            for (int k = 0; k < I; ++k) sum += double{row[k]} * wg[k * 2 * N + j];
            for (int k = 0; k < N; ++k) sum += h[k] * wg[(I + k) * 2 * N + j];
            g[j] = 1.0 / (1.0 + std::exp(-sum));
        }
        // The new state is built beside the old one because each unit's sum reads the whole
        // previous state. Writing into h directly would feed later units with values from the
        // current step.
        std::vector<double> next(N);
        for (int j = 0; j < N; ++j) {
            // The flag changes just one term here: when set, the candidate's recurrent bias is
            // scaled by the unit's reset gate; otherwise it is added whole.
            double sum = bc[j] + (linearBeforeReset ? g[j] * rb[2 * N + j] : rb[2 * N + j]);
            for (int k = 0; k < I; ++k) sum += double{row[k]} * wc[k * N + j];
            // The reset gate scales each previous state before its weight is applied, whichever
            // way the flag is set.
            for (int k = 0; k < N; ++k) sum += g[k] * h[k] * wc[(I + k) * N + j];
            const double u = g[N + j];
            // An update gate of 0 keeps the old state and 1 replaces it. With h = 0.2, u = 0.25
            // and a tanh of 0.6 the result is 0.75 * 0.2 + 0.25 * 0.6 = 0.3.
            next[j] = (1.0 - u) * h[j] + u * std::tanh(sum);
        }
        h = next;
        states.push_back(h);
    }
    return states;
}

class GruTest : public tarn_test::LoweringRunTest {
  protected:
    Weights RandomWeights(int I, int N) {
        return {Random({I + N, 2 * N}), Random({2 * N}), Random({I + N, N}), Random({N}),
                Random({3 * N})};
    }

    // Runs the op on `threads`' backend; the printed text goes to `printed`.
    std::vector<std::vector<double>> Run(const Tarn::OpT& opT, const std::vector<Tensor*>& inputs,
                                         const std::vector<std::vector<int>>& shapes,
                                         Tarn::Backend* backend, std::string* printed) {
        tarn_test::PackedOp op(opT);
        std::vector<TensorPtr> outputs;
        std::vector<Tensor*> raw;
        for (const auto& shape : shapes) {
            outputs.emplace_back(Tensor::create<float>(shape, nullptr, Tensor::CAFFE));
            // Prefilled with -7 so that places the execution never writes can be told from
            // results; the tests expect that mark to survive there.
            std::fill(outputs.back()->host<float>(),
                      outputs.back()->host<float>() + tarn_test::Product(shape), -7.0f);
            raw.push_back(outputs.back().get());
        }
        std::unique_ptr<Tarn::Execution> execution(backend->onCreate(inputs, raw, op.get()));
        EXPECT_NE(execution, nullptr);
        // Leaving before the capture starts keeps captures paired, and the empty result then fails
        // the caller's size check. The checks in this method are EXPECT because ASSERT cannot be
        // used in a function that returns a value.
        if (execution == nullptr) return {};
        // One capture spans both resize and execution, so the text is checked as a whole,
        // whichever of the two printed it.
        testing::internal::CaptureStdout();
        EXPECT_EQ(execution->onResize(inputs, raw), Tarn::ERROR_NONE);
        EXPECT_EQ(execution->onExecute(inputs, raw), Tarn::ERROR_NONE);
        *printed = testing::internal::GetCapturedStdout();
        std::vector<std::vector<double>> values;
        for (Tensor* output : raw) values.push_back(tarn_test::Values(output));
        return values;
    }
};

Tarn::OpT GruOp(int N, bool bidirectional, bool linearBeforeReset, bool keepAll) {
    Tarn::RNNSequenceGRUParamT param;
    param.numUnits = N;
    param.isBidirectionalRNN = bidirectional;
    param.resetMode = linearBeforeReset;
    param.keepAllOutputs = keepAll;
    return tarn_test::MakeOp(Tarn::OpType_RNNSequenceGRU, std::move(param));
}

TEST_F(GruTest, ForwardAndBidirectionalMatchADoubleCell) {
    const int I = 3, N = 4, steps = 3;
    // Each mix of one or both directions with all states or only the last runs with one and with
    // three batch entries, because the output shapes and the batch stride depend on all three.
    struct Row {
        int batch;
        bool bidirectional, linearBeforeReset, keepAll;
    } rows[] = {{1, false, false, true},  {3, false, true, true}, {1, false, false, false},
                {3, false, false, false}, {1, true, false, true}, {3, true, true, true},
                {1, true, true, false},   {3, true, false, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE("batch " + std::to_string(row.batch) + (row.bidirectional ? " both" : "") +
                     (row.linearBeforeReset ? " linear" : "") + (row.keepAll ? " all" : ""));
        const int D = row.bidirectional ? 2 : 1;
        TensorPtr x = Random({row.batch, steps, I});
        const Weights forward = RandomWeights(I, N), backward = RandomWeights(I, N);
        std::vector<Tensor*> inputs = {x.get(),
                                       forward.gate.get(),
                                       forward.gateBias.get(),
                                       forward.candidate.get(),
                                       forward.candidateBias.get(),
                                       forward.recurrentBias.get()};
        // The backward weights follow the six forward inputs in the same order, making eleven
        // inputs.
        if (row.bidirectional) {
            for (const TensorPtr* t : {&backward.gate, &backward.gateBias, &backward.candidate,
                                       &backward.candidateBias, &backward.recurrentBias}) {
                inputs.push_back(t->get());
            }
        }
        std::vector<std::vector<int>> shapes;
        if (row.keepAll) {
            // When all states are kept, output 0 has room for D directions but receives only the
            // forward states. The backward states go to output 1, so the second half of each entry
            // in output 0 stays at -7.
            shapes = {{row.batch, D, steps, N}};
            if (row.bidirectional) shapes.push_back({row.batch, steps, N});
        } else {
            // Without kept states there is no batch extent: both outputs describe a single entry.
            shapes = {{1, D, steps, N}, {D, N}};
        }
        // What each output must hold; -7 marks what the execution leaves alone.
        std::vector<std::vector<double>> expected;
        for (const auto& shape : shapes) expected.emplace_back(tarn_test::Product(shape), -7.0);
        for (int d = 0; d < D; ++d) {
            const Weights& w = d == 0 ? forward : backward;
            std::vector<double> last;
            for (int b = 0; b < row.batch; ++b) {
                const auto states = ReferenceGru(x->host<float>() + b * steps * I, steps, I, N, w,
                                                 d == 1, row.linearBeforeReset);
                for (int i = 0; i < steps && row.keepAll; ++i) {
                    // Forward entries are D * steps * N apart. With both directions, 3 steps and 4
                    // units, entry 1 begins at 24 although only 12 values are written per entry;
                    // backward entries in output 1 are 12 apart.
                    const int stride = d == 0 ? D * steps * N : steps * N;
                    std::copy(states[i].begin(), states[i].end(),
                              expected[d].begin() + b * stride + i * N);
                }
                // Overwritten for each batch entry, so what remains is the final state of the last
                // entry, which is what the outputs hold when states are not kept.
                last = states.back();
            }
            if (!row.keepAll) {
                // The final state lands in the first step's place of its direction, at offset 0 or
                // 12 of output 0, and again in output 1 at 0 or 4. The other steps keep their -7.
                std::copy(last.begin(), last.end(), expected[0].begin() + d * steps * N);
                std::copy(last.begin(), last.end(), expected[1].begin() + d * N);
            }
        }
        std::string printed;
        const auto one = Run(GruOp(N, row.bidirectional, row.linearBeforeReset, row.keepAll),
                             inputs, shapes, single.backend.get(), &printed);
        const auto four = Run(GruOp(N, row.bidirectional, row.linearBeforeReset, row.keepAll),
                              inputs, shapes, quad.backend.get(), &printed);
        ASSERT_EQ(one.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            tarn_test::ExpectClose(one[i], expected[i], 1e-5);
            // The double cell allows a tolerance, but one and four threads must agree exactly,
            // including the untouched places.
            EXPECT_EQ(one[i], four[i]);
        }
        // The shapes of the five forward weights, every run.
        EXPECT_EQ(printed,
                  "\t**Tensor shape**: 7, 8, \n\t**Tensor shape**: 8, \n"
                  "\t**Tensor shape**: 7, 4, \n\t**Tensor shape**: 4, \n"
                  "\t**Tensor shape**: 12, \n");
    }
}

TEST_F(GruTest, ShortWeightsAndSmallOutputsAreRefused) {
    const int I = 2, N = 3;
    TensorPtr x = Random({2, 4, I});
    const Weights w = RandomWeights(I, N);
    TensorPtr shortGate = Random({I + N, 2 * N - 1});
    const std::vector<Tensor*> good = {
        x.get(),           w.gate.get(),          w.gateBias.get(),
        w.candidate.get(), w.candidateBias.get(), w.recurrentBias.get()};
    std::vector<Tensor*> shortWeights = good;
    shortWeights[1] = shortGate.get();
    // Each row breaks one size. The short gate has 5 * 5 = 25 values instead of 30, the small
    // output has room for one of two batch entries, and the last asks for both directions with
    // only the six forward inputs.
    struct Row {
        const char* name;
        std::vector<Tensor*> inputs;
        std::vector<int> outputShape;
        bool bidirectional;
    } rows[] = {{"short gate weights", shortWeights, {2, 1, 4, N}, false},
                {"output smaller than every step", good, {1, 1, 4, N}, false},
                {"bidirectional without backward weights", good, {2, 2, 4, N}, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        tarn_test::PackedOp op(GruOp(N, row.bidirectional, false, true));
        TensorPtr out(Tensor::create<float>(row.outputShape, nullptr, Tensor::CAFFE));
        std::unique_ptr<Tarn::Execution> execution(
            single.backend->onCreate(row.inputs, {out.get()}, op.get()));
        ASSERT_NE(execution, nullptr);
        testing::internal::CaptureStdout();
        // Creation succeeds and the refusal comes from onResize, so nothing is executed with
        // buffers that are too short. The message has to name the op.
        EXPECT_EQ(execution->onResize(row.inputs, {out.get()}), Tarn::ERROR_UNSUPPORTED);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("RNNSequenceGRU"), std::string::npos);
    }
}

// The row walk gives Matrix::multi's bits: the same fused sums in the same order.
TEST_F(GruTest, RowTimesMatrixEqualsMatrixMulti) {
    // Widths just below, at and just above 8, and one above 16 and 32, cover full groups of eight
    // columns as well as leftovers.
    for (int width : {1, 7, 8, 9, 17, 33}) {
        const int inner = 13;
        TensorPtr a = Random({1, inner});
        TensorPtr b = Random({inner, width});
        std::unique_ptr<Tensor> viaMatrix(Tarn::Math::Matrix::create(width, 1));
        Tarn::Math::Matrix::multi(viaMatrix.get(), a.get(), b.get());
        std::vector<float> out(width);
        Tarn::CPURNNSequenceGRU::rowTimesMatrix(a->host<float>(), inner, b->host<float>(), width,
                                                out.data());
        for (int c = 0; c < width; ++c) EXPECT_EQ(out[c], viaMatrix->host<float>()[c]);
    }
}

}  // namespace
