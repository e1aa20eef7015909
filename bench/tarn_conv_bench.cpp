// Float convolutions on the CPU (one thread) in effective FLOP/s, 2 k^2 ic oc oh ow per run: the
// executor the factory picks beside OpenBLAS sgemm on the same product (oc x ic k^2 by
// ic k^2 x oh ow; the im2col that sgemm would need is not timed), and Winograd beside the tiled
// executor. Arguments: side, channels, kernel.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <functional>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/conv_tiled.h"
#include "tarn/backend/cpu/compute/conv_winograd.h"
#include "tarn/backend/cpu/compute/convolution_factory.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using namespace Tarn;

// The generator is taken by reference, so successive calls continue one sequence and the weights,
// bias and input get different values, yet the same ones in every run.
std::vector<float> RandomValues(size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& f : v) f = uniform(rng);
    return v;
}

// The leading 2.0 makes the whole product a double, so it can't overflow an int. For side 56, 64
// channels and kernel 3 it is 2 * 9 * 4096 * 3136 = 231211008.
double Flops(int side, int channels, int kernel) {
    return 2.0 * kernel * kernel * channels * channels * side * side;
}

// A same-size k x k convolution of side x side x channels on packed tensors of a one-thread
// backend.
struct Problem {
    Problem(int side, int channels, int kernel)
        : runtime(Info()), backend(runtime.onCreate()), flops(Flops(side, channels, kernel)) {
        std::mt19937 rng(5);
        Convolution2DT conv;
        conv.common.reset(new Convolution2DCommonT);
        conv.common->kernelX = conv.common->kernelY = kernel;
        // Half the kernel on each side keeps the size for odd kernels only: side 56 with kernel 5
        // gives 56 + 2 * 2 - 5 + 1 = 56. An even kernel would make the output one larger than the
        // tensors created below.
        conv.common->padX = conv.common->padY = kernel / 2;
        conv.common->inputCount = conv.common->outputCount = channels;
        conv.weight = RandomValues(size_t(channels) * channels * kernel * kernel, rng);
        conv.bias = RandomValues(channels, rng);
        op = std::make_unique<tarn_test::PackedOp>(tarn_test::MakeOp(OpType_Convolution, conv));
        // Points into the packed op, so op must live as long as param is used.
        param = op->get()->param_as_Convolution2D();
        for (auto* tensor : {&input, &output}) {
            // createDevice only describes the tensor. Its host memory comes from onAcquireBuffer,
            // so the input can be filled only after this loop.
            tensor->reset(Tensor::createDevice({1, channels, side, side}, halide_type_of<float>(),
                                               Tensor::CAFFE_C4));
            backend->onAcquireBuffer(tensor->get(), Backend::STATIC);
        }
        const std::vector<float> values = RandomValues(size_t(channels) * side * side, rng);
        // The values are copied without regard to the packed channel order, which is fine for
        // random data. They fill the tensor exactly because the channel counts used are multiples
        // of four.
        std::copy(values.begin(), values.end(), input->host<float>());
    }
    // The body of a destructor runs before the members are destroyed, so the backend still exists
    // when it takes the buffers back.
    ~Problem() {
        backend->onReleaseBuffer(input.get(), Backend::STATIC);
        backend->onReleaseBuffer(output.get(), Backend::STATIC);
    }
    // Static because the initializer list calls it before any member exists. It also makes sure
    // that the engine is registered before the runtime is constructed.
    static Backend::Info Info() {
        ensureEngineRegistered();
        Backend::Info info;
        info.threadCount = 1;
        return info;
    }
    // The resize is done once and not timed, while the backend's begin and end calls are part of
    // every timed run.
    void run(benchmark::State& state, Execution* execution) {
        execution->onResize({input.get()}, {output.get()});
        for (auto _ : state) {
            backend->onExecuteBegin();
            execution->onExecute({input.get()}, {output.get()});
            backend->onExecuteEnd();
            benchmark::DoNotOptimize(output->host<float>());
        }
        // The invariant rate multiplies the value by the iteration count and divides by the
        // elapsed time, so flops must be the work of a single run.
        state.counters["FLOPS"] =
            benchmark::Counter(flops, benchmark::Counter::kIsIterationInvariantRate,
                               benchmark::Counter::OneK::kIs1000);
    }

    // The order of declaration matters: the backend is created from the runtime, and on
    // destruction the tensors and the op go first, then the backend, then the runtime.
    CPURuntime runtime;
    std::shared_ptr<Backend> backend;
    double flops;
    std::unique_ptr<tarn_test::PackedOp> op;
    const Convolution2D* param = nullptr;
    std::unique_ptr<Tensor> input, output;
};

void BM_Convolution(benchmark::State& state) {
    Problem p(state.range(0), state.range(1), state.range(2));
    // Declared after p, so the execution is destroyed while the backend and the tensors it was
    // made for still exist.
    std::unique_ptr<Execution> execution(ConvolutionFactory::create(
        {p.input.get()}, {p.output.get()}, p.op->get(), p.backend.get()));
    p.run(state, execution.get());
}

void BM_Winograd(benchmark::State& state) {
    Problem p(state.range(0), state.range(1), state.range(2));
    const int unit = WinogradConvolution::chooseUnit(p.param->common(), p.input.get(),
                                                     p.output.get(), 1, p.backend.get());
    // A unit of 1 or less means that Winograd isn't chosen for this shape. The run is then
    // reported as skipped and no executor is built with that unit.
    if (unit <= 1) {
        state.SkipWithError("the unit chooser does not pick Winograd here");
        return;
    }
    WinogradConvolution execution(p.param->common(), p.input.get(), p.output.get(), p.backend.get(),
                                  p.param->weight()->data(), p.param->weight()->size(),
                                  p.param->bias()->data(), p.param->bias()->size(), unit);
    p.run(state, &execution);
    state.counters["unit"] = unit;
}

// Runs on the same shapes as BM_Winograd and with the same weights, so the two results compare
// directly.
void BM_Tiled(benchmark::State& state) {
    Problem p(state.range(0), state.range(1), state.range(2));
    TiledConvolutionExecution execution(p.param->common(), p.backend.get(),
                                        p.param->weight()->data(), p.param->weight()->size(),
                                        p.param->bias()->data(), p.param->bias()->size());
    p.run(state, &execution);
}

void BM_OpenBLAS(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0)), channels = static_cast<int>(state.range(1));
    const int kernel = static_cast<int>(state.range(2));
    // Side 56, 64 channels and kernel 3 give m = 64, n = 3136 and k = 576, and 2 m n k is the same
    // 231211008 that Flops returns.
    const int m = channels, n = side * side, k = channels * kernel * kernel;
    std::mt19937 rng(5);
    const std::vector<float> a = RandomValues(size_t(m) * k, rng);
    const std::vector<float> b = RandomValues(size_t(k) * n, rng);
    std::vector<float> c(size_t(m) * n);
    for (auto _ : state) {
        // The matrices are row-major, so each leading dimension is a row length: k for a, n for b
        // and c. A beta of 0 overwrites c, so nothing accumulates from one iteration to the next.
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a.data(), k, b.data(),
                    n, 0.0f, c.data(), n);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["FLOPS"] = benchmark::Counter(Flops(side, channels, kernel),
                                                 benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::OneK::kIs1000);
}

// Both shapes cost the same for a given kernel, because 56 * 64 = 28 * 128 = 3584. Differences
// between them therefore come from the layout of the work, not its amount.
void Shapes(benchmark::internal::Benchmark* b) {
    for (int kernel : {1, 3}) {
        b->Args({56, 64, kernel});
        b->Args({28, 128, kernel});
    }
    b->Unit(benchmark::kMillisecond);
}

void WinogradShapes(benchmark::internal::Benchmark* b) {
    b->Args({56, 64, 3});
    b->Args({14, 256, 3});
    b->Args({28, 64, 5});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Convolution)->Apply(Shapes);
BENCHMARK(BM_OpenBLAS)->Apply(Shapes);
BENCHMARK(BM_Winograd)->Apply(WinogradShapes);
BENCHMARK(BM_Tiled)->Apply(WinogradShapes);

}  // namespace

BENCHMARK_MAIN();
