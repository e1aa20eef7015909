// BinaryOp Add of [1, n, w] on each of its paths beside the plain loop that computes the same
// sums (compiled with the same flags, in this program), the exponential, sigmoid and tanh
// kernels beside loops over std::exp and std::tanh, and the power and strided zero-point kernels
// beside their plain forms. One thread: the ratios measure the kernels and the execution's
// overhead, not the pool.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/elementwise.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_binary.h"
#include "tarn/backend/cpu/cpu_binary_element.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"

namespace {

using Tarn::Tensor;

// Members are destroyed in reverse order of declaration, so the backend goes before the runtime
// that created it. Keep runtime declared first.
struct Engine {
    Engine() {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = 1;
        runtime = std::make_unique<Tarn::CPURuntime>(info);
        // The downcast is unchecked and relies on CPURuntime::onCreate returning a CPUBackend. The
        // unique_ptr takes ownership of the returned object.
        backend.reset(static_cast<Tarn::CPUBackend*>(runtime->onCreate()));
    }
    std::unique_ptr<Tarn::CPURuntime> runtime;
    std::unique_ptr<Tarn::CPUBackend> backend;
};

// The static local is built on the first call and lives until the program exits, so its
// construction falls in a benchmark's setup and every execution made here shares one backend.
Engine& SharedEngine() {
    static Engine engine;
    return engine;
}

// The same shape and seed give the same values, so the execution and the plain loop, which both
// use seeds 1 and 2, add identical operands. The tensor starts without data and is filled through
// its host pointer.
std::unique_ptr<Tensor> Random(const std::vector<int>& shape, unsigned seed) {
    std::unique_ptr<Tensor> t(Tensor::create<float>(shape, nullptr, Tensor::CAFFE));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
    for (int i = 0; i < t->elementSize(); ++i) t->host<float>()[i] = dist(rng);
    return t;
}

// The second operand of each path for x = [1, n, w].
enum Path { kOneRow, kRow, kScalar, kChannel, kGeneral };

// With n = 16 and w = 256, kRow gives 256 values reused for every row and kChannel gives 16
// values, one per row. kGeneral falls to the default, {1, 1, 256}, which holds as many values as
// kRow and differs only in rank.
std::vector<int> SecondShape(Path path, int n, int w) {
    switch (path) {
        case kOneRow:
            return {1, n, w};
        case kRow:
            return {w};
        case kScalar:
            return {1};
        case kChannel:
            return {n, 1};
        default:
            return {1, 1, w};
    }
}

void BM_AddExecution(benchmark::State& state) {
    const auto path = static_cast<Path>(state.range(0));
    const int n = state.range(1), w = state.range(2);
    auto x = Random({1, n, w}, 1), y = Random(SecondShape(path, n, w), 2),
         out = Random({1, n, w}, 3);
    std::vector<Tensor*> inputs = {x.get(), y.get()}, outputs = {out.get()};
    Tarn::CPUBinaryFloat32 execution(SharedEngine().backend.get(), Tarn::kBinaryAdd);
    // Resizing stays outside the timed loop, so only onExecute is measured.
    execution.onResize(inputs, outputs);
    // The shape alone does not force the general path, so the two fields are overridden by hand.
    // This comes after onResize and before the first run, so nothing in the setup follows it and
    // every timed run sees the overrides.
    if (path == kGeneral) {
        execution.rowKernel = nullptr;  // the broadcast loop of the general kernel
        execution.useScaleAdd = false;
    }
    for (auto _ : state) {
        execution.onExecute(inputs, outputs);
        // Makes the compiler assume that the output is read, so it can't drop or merge the stores
        // of repeated identical runs.
        benchmark::ClobberMemory();
    }
    // One item is one output element, whatever the size of the second operand: n = 128 and w = 512
    // count 65536 items per iteration.
    state.SetItemsProcessed(state.iterations() * n * w);
}

void BM_AddPlainLoop(benchmark::State& state) {
    const auto path = static_cast<Path>(state.range(0));
    const int n = state.range(1), w = state.range(2);
    auto x = Random({1, n, w}, 1), y = Random(SecondShape(path, n, w), 2),
         out = Random({1, n, w}, 3);
    const float* a = x->host<float>();
    const float* b = y->host<float>();
    float* c = out->host<float>();
    // One plain row loop per case, the case chosen outside the loops.
    for (auto _ : state) {
        switch (path) {
            case kOneRow:
                for (int k = 0; k < n * w; ++k) c[k] = a[k] + b[k];
                break;
            case kScalar:
                for (int k = 0; k < n * w; ++k) c[k] = a[k] + b[0];
                break;
            case kChannel:
                for (int r = 0; r < n; ++r) {
                    // Row r adds the single value b[r] to all its w elements, which is the
                    // broadcast of {n, 1}.
                    for (int i = 0; i < w; ++i) c[r * w + i] = a[r * w + i] + b[r];
                }
                break;
            // Serves both kRow and kGeneral, since either way y holds w values that are added to
            // each row.
            default:
                for (int r = 0; r < n; ++r) {
                    for (int i = 0; i < w; ++i) c[r * w + i] = a[r * w + i] + b[i];
                }
                break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n * w);
}

// The order of the names and of Args must match state.range(0) to state.range(2) in the two
// benchmarks. Five paths, two row counts and two widths give 20 runs for each.
void AddArguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"path", "n", "w"});
    for (int path : {kOneRow, kRow, kScalar, kChannel, kGeneral}) {
        for (int n : {16, 128}) {
            for (int w : {256, 512}) b->Args({path, n, w});
        }
    }
}

BENCHMARK(BM_AddExecution)->Apply(AddArguments);
BENCHMARK(BM_AddPlainLoop)->Apply(AddArguments);

constexpr int kActivationCount = 4096;

// The kernel is a template argument, so each instance calls one function fixed at compile time. It
// takes the destination first, then the source and the element count.
template <void (*Kernel)(float*, const float*, int)>
void BM_Activation(benchmark::State& state) {
    // Seed 4 gives BM_LibraryLoop the same inputs, between -1 and 1. Filling the output as well
    // means its memory has been touched before timing starts.
    auto x = Random({kActivationCount}, 4), out = Random({kActivationCount}, 5);
    for (auto _ : state) {
        Kernel(out->host<float>(), x->host<float>(), kActivationCount);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kActivationCount);
}

// F is known at compile time, so the compiler may inline it into the loop instead of calling
// through a pointer for each element.
template <float (*F)(float)>
void BM_LibraryLoop(benchmark::State& state) {
    auto x = Random({kActivationCount}, 4), out = Random({kActivationCount}, 5);
    const float* a = x->host<float>();
    float* c = out->host<float>();
    for (auto _ : state) {
        for (int i = 0; i < kActivationCount; ++i) c[i] = F(a[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kActivationCount);
}

// These wrappers take and return float, so the std calls resolve to their single-precision
// overloads and the library loops do no double arithmetic.
float ExpNeg(float x) { return std::exp(-x); }
float Tanh(float x) { return std::tanh(x); }
float Sigmoid(float x) { return 1.0f / (1.0f + std::exp(-x)); }

BENCHMARK(BM_Activation<TarnExpNeg>)->Name("TarnExpNeg");
BENCHMARK(BM_LibraryLoop<ExpNeg>)->Name("std::exp(-x)");
BENCHMARK(BM_Activation<TarnSigmoid>)->Name("TarnSigmoid");
BENCHMARK(BM_LibraryLoop<Sigmoid>)->Name("1/(1+std::exp(-x))");
BENCHMARK(BM_Activation<TarnTanh>)->Name("TarnTanh");
BENCHMARK(BM_LibraryLoop<Tanh>)->Name("std::tanh");

// Inputs from 0.5 to 8: each lane takes zero to five range-reduction steps.
template <void (*Kernel)(float*, const float*, const float*, int, std::size_t)>
void BM_Power(benchmark::State& state) {
    const float q[7] = {0.9812345f,  0.4731f,    -0.1371113f, 0.0712311f,
                        -0.0311177f, 0.0123457f, 1.4142135f};
    std::vector<float> x(kActivationCount), out(kActivationCount);
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> dist(0.5f, 8.0f);
    for (float& v : x) v = dist(rng);
    for (auto _ : state) {
        // The last argument counts units of eight floats: 4096 / 8 = 512 units cover both buffers
        // exactly, so kActivationCount has to stay a multiple of eight.
        Kernel(out.data(), x.data(), q, 2, kActivationCount / 8);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kActivationCount);
}

BENCHMARK(BM_Power<TarnPowC8>)->Name("TarnPowC8");
BENCHMARK(BM_Power<TarnScalar::TarnPowC8>)->Name("TarnPowC8 plain loop");

// Units of four bytes eight bytes apart into units of four int16 sixteen bytes apart: the strided
// layout of one channel block read out of an interleaved image.
template <void (*Kernel)(int16_t*, const uint8_t*, uint8_t, std::size_t, std::size_t, std::size_t)>
void BM_ZeroPointStrided(benchmark::State& state) {
    const std::size_t units = kActivationCount;
    // Both sizes follow from the strides: eight bytes per source unit, and eight int16, or 16
    // bytes, per destination unit. The last source unit starts at byte 4095 * 8 = 32760 of 32768.
    std::vector<uint8_t> src(units * 8);
    std::vector<int16_t> dst(units * 8);
    std::mt19937 rng(7);
    // The cast keeps the low eight bits of each random number, so the inputs span the full range
    // of a byte.
    for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
    for (auto _ : state) {
        Kernel(dst.data(), src.data(), 128, units, 16, 8);
        benchmark::ClobberMemory();
    }
    // Only the four values converted per unit count, not the bytes skipped between units: 4096
    // units make 16384 items.
    state.SetItemsProcessed(state.iterations() * units * 4);
}

BENCHMARK(BM_ZeroPointStrided<TarnUint8SubZeroToInt16Strided>)
    ->Name("TarnUint8SubZeroToInt16Strided");
BENCHMARK(BM_ZeroPointStrided<TarnScalar::TarnUint8SubZeroToInt16Strided>)
    ->Name("TarnUint8SubZeroToInt16Strided plain loop");

}  // namespace

BENCHMARK_MAIN();
