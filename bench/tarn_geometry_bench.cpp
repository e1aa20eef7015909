// One lowering pass over a view-heavy graph, as every resize runs it: blocks of two transposes
// that undo each other, a broadcast addition and a Softmax that reads the result. Reported beside
// the time: the Raster commands emitted, and how many there would be if every virtual tensor were
// copied on its own.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tarn/core/op_common_utils.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using namespace Tarn;

// Owns the ops and tensors through unique_ptr. The raw pointers in infos therefore stay valid when
// the vectors grow and when the graph is returned by value.
struct Graph {
    std::vector<std::unique_ptr<tarn_test::PackedOp>> ops;
    std::vector<std::unique_ptr<Tensor>> tensors;
    std::vector<Schedule::PipelineInfo> infos;

    Tensor* tensor(const std::vector<int>& shape) {
        tensors.emplace_back(Tensor::createDevice(shape, halide_type_of<float>(), Tensor::CAFFE));
        return tensors.back().get();
    }
    void op(const OpT& op, std::vector<Tensor*> inputs, Tensor* output) {
        ops.push_back(std::make_unique<tarn_test::PackedOp>(op));
        infos.push_back({ops.back()->get(), std::move(inputs), {output}, 0});
    }
};

OpT Permute(std::vector<int> dims) {
    PermuteParamT param;
    param.dims = std::move(dims);
    return tarn_test::MakeOp(OpType_Permute, param);
}

Graph MakeGraph(int blocks) {
    Graph g;
    Tensor* x = g.tensor({8, 16, 32});
    // Against a shape of {8, 16, 32} this broadcasts along the first and last axes, giving one
    // value for each of the 16 middle indices.
    Tensor* bias = g.tensor({16, 1});
    for (int b = 0; b < blocks; ++b) {
        // The shape {1} is a placeholder. BM_LoweringPass computes the real output shapes op by
        // op.
        Tensor* t1 = g.tensor({1});
        Tensor* t2 = g.tensor({1});
        Tensor* sum = g.tensor({1});
        Tensor* y = g.tensor({1});
        // Swaps the first two axes, so {8, 16, 32} becomes {16, 8, 32}, and the second permute
        // restores it.
        g.op(Permute({1, 0, 2}), {x}, t1);
        g.op(Permute({1, 0, 2}), {t1}, t2);
        BinaryOpParamT add;
        g.op(tarn_test::MakeOp(OpType_BinaryOp, add), {t2, bias}, sum);
        g.op(tarn_test::MakeBareOp(OpType_Softmax), {sum}, y);
        // The softmax result feeds the next block, so the blocks form a chain. With four ops each,
        // 16 blocks make 64 ops.
        x = y;
    }
    return g;
}

// Virtual tensors reachable from the content inputs of the lowered commands.
void CountVirtual(Tensor* tensor, std::set<Tensor*>& seen) {
    if (tensor->describe()->memoryType != Tensor::InsideDescribe::MEMORY_VIRTUAL) return;
    if (!seen.insert(tensor).second) return;
    for (const auto& region : tensor->describe()->regions) CountVirtual(region.sourceTensor, seen);
}

void BM_LoweringPass(benchmark::State& state) {
    ensureEngineRegistered();
    Graph graph = MakeGraph(static_cast<int>(state.range(0)));
    int rasters = 0, unfused = 0;
    for (auto _ : state) {
        // Lowering leaves virtual tensors and their regions behind in the graph. Resetting both
        // makes every iteration start from the same state; the cost of it is part of the measured
        // time.
        for (auto& t : graph.tensors) {
            t->describe()->memoryType = Tensor::InsideDescribe::MEMORY_BACKEND;
            t->describe()->regions.clear();
        }
        GeometryComputer::Context context(nullptr, true);
        CommandBuffer lowered, buffer;
        // The order of the ops matters, because the shape of each op's inputs is only known once
        // the ops before it have been handled.
        for (auto& info : graph.infos) {
            if (!SizeComputer::computeOutputSize(info.op, info.inputs, info.outputs)) {
                state.SkipWithError(
                    ("shape of op type " + std::to_string(info.op->type())).c_str());
                return;
            }
            GeometryComputer::search(info.op->type())
                ->compute(info.op, info.inputs, info.outputs, context, lowered);
        }
        // The count is a statistic and not part of a lowering pass, so the timer stops for it. It
        // is taken from the lowered commands before makeRaster processes them.
        state.PauseTiming();
        std::set<Tensor*> seen;
        for (const auto& command : lowered.commands) {
            for (size_t j = 0; j < command.inputs.size(); ++j) {
                // Inputs that an op doesn't need the content of would not require a copy, so they
                // are left out of the count.
                if (OpCommonUtils::opNeedContent(command.op->type(), static_cast<int>(j))) {
                    CountVirtual(command.inputs[j], seen);
                }
            }
        }
        unfused = static_cast<int>(seen.size());
        state.ResumeTiming();
        GeometryComputerUtils::makeRaster(lowered, buffer, context);
        rasters = 0;
        // The comparison adds 1 for a Raster command and 0 for any other.
        for (const auto& command : buffer.commands) rasters += command.op->type() == OpType_Raster;
        benchmark::DoNotOptimize(buffer.commands.data());
    }
    // The counters are set once after the loop, so the two raster counts are those of the last
    // iteration. The gap between them is the number of copies that fusing saves.
    state.counters["ops"] = static_cast<double>(graph.infos.size());
    state.counters["rasters_unfused"] = unfused;
    state.counters["rasters_fused"] = rasters;
}
BENCHMARK(BM_LoweringPass)->Arg(16)->Arg(64);

}  // namespace

BENCHMARK_MAIN();
