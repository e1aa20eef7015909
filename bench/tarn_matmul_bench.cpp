// Our packed matrix product, direct and with Strassen splitting, beside OpenBLAS's sgemm on the
// same inputs, one thread each. The operands are packed once outside the timed loop (B as the
// executions keep it, A in the planner's C4 layout); the timed run packs the A tiles itself.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "tarn/backend/cpu/compute/packed_matmul.h"
#include "tarn/backend/cpu/compute/strassen_matmul.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_matmul.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"

namespace {

using Tarn::Tensor;

struct Engine {
    std::unique_ptr<Tarn::CPURuntime> runtime;
    std::unique_ptr<Tarn::CPUBackend> backend;
    Engine() {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = 1;
        runtime = std::make_unique<Tarn::CPURuntime>(info);
        backend.reset(static_cast<Tarn::CPUBackend*>(runtime->onCreate()));
    }
};

Engine& SharedEngine() {
    static Engine engine;
    return engine;
}

// One problem: row-major A (e x l) and B (l x h), their packed forms and both results.
struct Problem {
    int e, l, h;
    std::vector<float> a, b, packedA, packedB, packedC, blasC;
    std::unique_ptr<Tensor> ta, tb, tc;

    Problem(int e_, int l_, int h_) : e(e_), l(l_), h(h_) {
        std::mt19937 gen(7);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        a.resize(std::size_t(e) * l);
        b.resize(std::size_t(l) * h);
        for (float& v : a) v = dist(gen);
        for (float& v : b) v = dist(gen);
        const int lC4 = (l + 3) / 4, hC4 = (h + 3) / 4;
        packedA.assign(std::size_t(lC4) * e * 4, 0.0f);
        for (int i = 0; i < e; ++i) {
            for (int k = 0; k < l; ++k) {
                packedA[(std::size_t(k / 4) * e + i) * 4 + k % 4] = a[std::size_t(i) * l + k];
            }
        }
        packedB.assign(std::size_t(hC4) * 4 * l, 0.0f);
        TarnPackMatMulB(packedB.data(), b.data(), h, l, false);
        packedC.assign(std::size_t(hC4) * e * 4, 0.0f);
        blasC.assign(std::size_t(e) * h, 0.0f);
        ta.reset(Tensor::create<float>({lC4, e, 4}, packedA.data()));
        tb.reset(Tensor::create<float>({hC4, l, 4}, packedB.data()));
        tc.reset(Tensor::create<float>({hC4, e, 4}, packedC.data()));
    }
    void blas() {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, e, h, l, 1.0f, a.data(), l, b.data(),
                    h, 0.0f, blasC.data(), h);
    }
    // Largest |ours - OpenBLAS| over the largest |OpenBLAS| value.
    double difference() const {
        double worst = 0.0, scale = 0.0;
        for (int i = 0; i < e; ++i) {
            for (int j = 0; j < h; ++j) {
                const float ours = packedC[(std::size_t(j / 4) * e + i) * 4 + j % 4];
                const float theirs = blasC[std::size_t(i) * h + j];
                worst = std::max(worst, double(std::fabs(ours - theirs)));
                scale = std::max(scale, double(std::fabs(theirs)));
            }
        }
        return scale > 0 ? worst / scale : worst;
    }
};

void SetFlops(benchmark::State& state, const Problem& p) {
    state.counters["GFLOP/s"] = benchmark::Counter(2.0 * p.e * p.l * p.h * state.iterations() / 1e9,
                                                   benchmark::Counter::kIsRate);
}

void Ours(benchmark::State& state, int maxDepth) {
    Problem p(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    Tarn::StrassenMatMul planner(SharedEngine().backend.get(), false, maxDepth);
    const auto start = std::chrono::steady_clock::now();
    planner.onEncode({p.ta.get(), p.tb.get()}, {p.tc.get()}, {});
    const double planSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (auto _ : state) {
        planner.onExecute();
        benchmark::ClobberMemory();
    }
    SetFlops(state, p);
    p.blas();
    state.counters["rel_diff"] = p.difference();
    state.counters["plan_us"] = planSeconds * 1e6;
    state.counters["units"] = double(planner.unitCount());
}

void BM_Direct(benchmark::State& state) { Ours(state, 0); }
void BM_Strassen(benchmark::State& state) { Ours(state, 5); }

void BM_OpenBLAS(benchmark::State& state) {
    Problem p(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    for (auto _ : state) {
        p.blas();
        benchmark::ClobberMemory();
    }
    SetFlops(state, p);
}

// The whole MatMul execution on row-major operands: packing of A (and of B when it is not a
// constant), the planned product (Strassen up to depth 5) and the unpacking of C, as a model runs
// it. A constant B, a weight of the model, is packed once at resize.
void Execution(benchmark::State& state, bool constantB) {
    Problem p(int(state.range(0)), int(state.range(1)), int(state.range(2)));
    std::unique_ptr<Tensor> a(Tensor::create<float>({p.e, p.l}, p.a.data()));
    std::unique_ptr<Tensor> b(Tensor::create<float>({p.l, p.h}, p.b.data()));
    if (constantB) {
        Tarn::TensorUtils::getDescribe(b.get())->usage = Tensor::InsideDescribe::CONSTANT;
    }
    std::vector<float> c(std::size_t(p.e) * p.h);
    std::unique_ptr<Tensor> out(Tensor::create<float>({p.e, p.h}, c.data()));
    Tarn::CPUMatMul matmul(SharedEngine().backend.get(), false, false, true);
    matmul.onResize({a.get(), b.get()}, {out.get()});
    for (auto _ : state) {
        matmul.onExecute({a.get(), b.get()}, {out.get()});
        benchmark::ClobberMemory();
    }
    SetFlops(state, p);
}

void BM_MatMulExecution(benchmark::State& state) { Execution(state, true); }
void BM_MatMulExecutionInputB(benchmark::State& state) { Execution(state, false); }

void Shapes(benchmark::internal::Benchmark* b) {
    for (int n : {64, 128, 256, 512, 1024, 2048}) b->Args({n, n, n});
    // The break models' dense layers: few rows, square and widening weights.
    for (int e : {16, 64, 128}) {
        for (int l : {256, 512, 768}) {
            b->Args({e, l, l});
            b->Args({e, l, 4 * l});
        }
    }
    // The layers of the transformer break benchmark's model on a sentence of 10 characters.
    for (const auto& [e, l, h] :
         {std::tuple{10, 256, 768}, std::tuple{10, 256, 1024}, std::tuple{10, 1024, 256}}) {
        b->Args({e, l, h});
    }
    b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_Direct)->Apply(Shapes);
BENCHMARK(BM_Strassen)->Apply(Shapes);
BENCHMARK(BM_OpenBLAS)->Apply(Shapes);
BENCHMARK(BM_MatMulExecution)->Apply(Shapes);
BENCHMARK(BM_MatMulExecutionInputB)->Apply(Shapes);

}  // namespace

int main(int argc, char** argv) {
    // The anchor is OpenBLAS's single-thread AVX2 kernel; both are fixed when the library loads.
    const std::string core = openblas_get_corename();
    if (core.find("Haswell") == std::string::npos && core.find("haswell") == std::string::npos) {
        std::fprintf(
            stderr,
            "tarn_matmul_bench: OpenBLAS runs its %s kernel; set OPENBLAS_CORETYPE=Haswell\n",
            core.c_str());
        return 1;
    }
    if (openblas_get_num_threads() != 1) {
        std::fprintf(stderr,
                     "tarn_matmul_bench: OpenBLAS uses %d threads; set "
                     "OPENBLAS_NUM_THREADS=1\n",
                     openblas_get_num_threads());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
