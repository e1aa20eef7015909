// Shape inference per op: every resize runs computeOutputSize once for each op of the model.
// A mix of the rules a break model uses, plus the copy fallback of ops without a rule.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "tarn/shape/size_computer.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using namespace Tarn;
using tarn_test::MakeBareOp;
using tarn_test::MakeOp;
using tarn_test::MakeTensor;
using tarn_test::PackedOp;
using tarn_test::TensorSpec;

// Keeps one op together with the tensors its shape rule reads and writes, so that the timed loop
// does nothing but call computeOutputSize. Model builds the list through Prepare, and
// BM_ComputeOutputSize walks it in every iteration, reusing the same output tensors. The raw
// pointers in inputs and outputs refer to tensors held by owned; they stay valid when a Prepared
// is moved, because the tensors themselves do not move.
struct Prepared {
    std::unique_ptr<PackedOp> op;
    std::vector<std::unique_ptr<Tensor>> owned;
    std::vector<Tensor*> inputs;
    std::vector<Tensor*> outputs;
};

Prepared Prepare(const OpT& op, const std::vector<TensorSpec>& inputs, int outputs) {
    Prepared p;
    p.op = std::make_unique<PackedOp>(op);
    for (const TensorSpec& spec : inputs) {
        p.owned.push_back(MakeTensor(spec));
        p.inputs.push_back(p.owned.back().get());
    }
    for (int i = 0; i < outputs; ++i) {
        p.owned.push_back(std::make_unique<Tensor>(4));
        p.outputs.push_back(p.owned.back().get());
    }
    return p;
}

std::vector<Prepared> Model() {
    std::vector<Prepared> ops;
    Convolution2DT conv;
    conv.common = std::make_unique<Convolution2DCommonT>();
    // A kernel of 3 needs the pad of 1 here, since the input is only 1 high: 1 + 2 - 3 leaves room
    // for exactly one output row.
    conv.common->kernelX = conv.common->kernelY = 3;
    conv.common->padX = conv.common->padY = 1;
    conv.common->outputCount = 64;
    ops.push_back(Prepare(MakeOp(OpType_Convolution, std::move(conv)), {{{1, 64, 1, 128}}}, 1));
    MatMulParamT matmul;
    ops.push_back(Prepare(MakeOp(OpType_MatMul, matmul), {{{4, 128, 256}}, {{256, 256}}}, 1));
    BinaryOpParamT add;
    ops.push_back(Prepare(MakeOp(OpType_BinaryOp, add), {{{4, 128, 256}}, {{256}}}, 1));
    ReshapeParamT reshape;
    reshape.dims = {4, 128, 8, 32};
    ops.push_back(Prepare(MakeOp(OpType_Reshape, reshape), {{{4, 128, 256}}}, 1));
    AxisParamT axis;
    axis.axis = -1;
    ops.push_back(Prepare(MakeOp(OpType_Concat, axis), {{{4, 128, 64}}, {{4, 128, 192}}}, 1));
    ReductionParamT reduce;
    reduce.axes = {-1};
    reduce.keepDims = true;
    ops.push_back(Prepare(MakeOp(OpType_Reduction, reduce), {{{4, 128, 256}}}, 1));
    // Begin, end and stride come as input tensors with contents, as the result depends on their
    // values: 1 to 127 gives 126, and 0 to 256 by 2 gives 128.
    StridedSliceParamT slice;
    ops.push_back(
        Prepare(MakeOp(OpType_StridedSlice, slice),
                {{{4, 128, 256}}, {{3}, {0, 1, 0}}, {{3}, {4, 127, 256}}, {{3}, {1, 1, 2}}}, 1));
    // All 32 indices are 7, which is in range for either dimension of the 1000 x 256 table.
    AxisParamT gatherAxis;
    ops.push_back(Prepare(MakeOp(OpType_GatherV2, gatherAxis),
                          {{{1000, 256}}, {{1, 32}, std::vector<int>(32, 7)}}, 1));
    ops.push_back(Prepare(MakeBareOp(OpType_Softmax), {{{4, 128, 256}}}, 1));
    return ops;
}

void BM_ComputeOutputSize(benchmark::State& state) {
    SizeComputerSuite::init();
    std::vector<Prepared> ops = Model();
    for (auto _ : state) {
        for (Prepared& p : ops) {
            benchmark::DoNotOptimize(
                SizeComputer::computeOutputSize(p.op->get(), p.inputs, p.outputs));
        }
    }
    // Items are ops, so the reported rate is an average over the mix, not the speed of a single
    // rule.
    state.SetItemsProcessed(state.iterations() * ops.size());
}

BENCHMARK(BM_ComputeOutputSize);

}  // namespace

BENCHMARK_MAIN();
