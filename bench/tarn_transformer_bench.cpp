// Softmax and LayerNorm rows per second at transformer widths, beside their plain scalar forms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_layer_norm.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/cpu_softmax.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"

namespace {

// Compares two implementations each of softmax and layer normalisation on 64 rows per iteration,
// with the row width as the benchmark argument. Softmax runs as a full execution on a one-thread
// backend against a row-by-row scalar call, so its figure includes the execution's own overhead.
// Layer normalisation calls the static row functions directly in both variants. Random supplies
// the input to all of them.
constexpr int kRows = 64;

// The fixed seed gives both sides of a comparison the same values at a given width.
std::vector<float> Random(std::size_t n) {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> dist(-4.0f, 4.0f);
    std::vector<float> v(n);
    for (float& x : v) x = dist(gen);
    return v;
}

void SoftmaxExecution(benchmark::State& state) {
    const int width = int(state.range(0));
    Tarn::ensureEngineRegistered();
    Tarn::Backend::Info info;
    info.threadCount = 1;
    Tarn::CPURuntime runtime(info);
    std::unique_ptr<Tarn::CPUBackend> backend(static_cast<Tarn::CPUBackend*>(runtime.onCreate()));
    // Declared before the tensors, so the data outlives them.
    auto x = Random(std::size_t(kRows) * width);
    std::unique_ptr<Tarn::Tensor> in(
        Tarn::Tensor::create<float>({kRows, width}, x.data(), Tarn::Tensor::CAFFE));
    std::unique_ptr<Tarn::Tensor> out(
        Tarn::Tensor::create<float>({kRows, width}, nullptr, Tarn::Tensor::CAFFE));
    // Axis -1 is the width, so each row is normalised by itself, as in SoftmaxScalar.
    Tarn::CPUSoftmax softmax(backend.get(), -1);
    std::vector<Tarn::Tensor*> inputs = {in.get()}, outputs = {out.get()};
    softmax.onResize(inputs, outputs);
    // Begin and end bracket the whole loop, which keeps their cost out of the timing.
    backend->onExecuteBegin();
    for (auto _ : state) {
        softmax.onExecute(inputs, outputs);
        benchmark::DoNotOptimize(out->host<float>()[0]);
    }
    backend->onExecuteEnd();
    state.SetItemsProcessed(state.iterations() * kRows);
}

void SoftmaxScalar(benchmark::State& state) {
    const int width = int(state.range(0));
    auto x = Random(std::size_t(kRows) * width);
    std::vector<float> y(x.size());
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r) {
            // Output comes first here, whereas the layer norm functions below take the input
            // first.
            Tarn::CPUSoftmax::softmaxRowScalar(y.data() + r * width, x.data() + r * width, width);
        }
        benchmark::DoNotOptimize(y[0]);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

template <bool kVector>
void LayerNormRows(benchmark::State& state) {
    const int width = int(state.range(0));
    auto x = Random(std::size_t(kRows) * width);
    std::vector<float> y(x.size()), gamma(width, 1.25f), beta(width, 0.5f);
    for (auto _ : state) {
        for (int r = 0; r < kRows; ++r) {
            // A compile-time constant, so the choice adds no branch to the timed loop.
            if (kVector) {
                Tarn::CPULayerNorm::normalise(x.data() + r * width, y.data() + r * width, width,
                                              1e-5f, gamma.data(), beta.data());
            } else {
                Tarn::CPULayerNorm::normaliseScalar(x.data() + r * width, y.data() + r * width,
                                                    width, 1e-5f, gamma.data(), beta.data());
            }
        }
        benchmark::DoNotOptimize(y[0]);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void Widths(benchmark::internal::Benchmark* b) {
    // All widths are multiples of 128, so vector code of 4, 8 or 16 lanes has no leftover
    // elements; the cost of a tail is not measured.
    for (int w : {128, 256, 384, 512, 768}) b->Arg(w);
}

BENCHMARK(SoftmaxExecution)->Apply(Widths);
BENCHMARK(SoftmaxScalar)->Apply(Widths);
BENCHMARK_TEMPLATE(LayerNormRows, true)->Apply(Widths);
BENCHMARK_TEMPLATE(LayerNormRows, false)->Apply(Widths);

}  // namespace

BENCHMARK_MAIN();
