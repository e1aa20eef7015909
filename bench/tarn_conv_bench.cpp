// Float convolutions on the CPU (one thread) in effective FLOP/s, 2 k^2 ic oc oh ow per run: the
// executor the factory picks beside OpenBLAS sgemm on the same product (oc x ic k^2 by
// ic k^2 x oh ow; the im2col that sgemm would need is not timed), and Winograd beside the tiled
// executor. Arguments: side, channels, kernel.
#include <benchmark/benchmark.h>
#include <cblas.h>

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

std::vector<float> RandomValues(size_t n, std::mt19937& rng) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& f : v) f = uniform(rng);
    return v;
}

double Flops(int side, int channels, int kernel) {
    return 2.0 * kernel * kernel * channels * channels * side * side;
}

void BM_Convolution(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0)), channels = static_cast<int>(state.range(1));
    const int kernel = static_cast<int>(state.range(2));
    ensureEngineRegistered();
    Backend::Info info;
    info.threadCount = 1;
    CPURuntime runtime(info);
    std::shared_ptr<Backend> backend(runtime.onCreate());
    std::mt19937 rng(5);
    Convolution2DT conv;
    conv.common.reset(new Convolution2DCommonT);
    conv.common->kernelX = conv.common->kernelY = kernel;
    conv.common->padX = conv.common->padY = kernel / 2;
    conv.common->inputCount = conv.common->outputCount = channels;
    conv.weight = RandomValues(size_t(channels) * channels * kernel * kernel, rng);
    conv.bias = RandomValues(channels, rng);
    tarn_test::PackedOp op(tarn_test::MakeOp(OpType_Convolution, std::move(conv)));
    std::unique_ptr<Tensor> input(
        Tensor::createDevice({1, channels, side, side}, halide_type_of<float>(), Tensor::CAFFE_C4));
    std::unique_ptr<Tensor> output(
        Tensor::createDevice({1, channels, side, side}, halide_type_of<float>(), Tensor::CAFFE_C4));
    backend->onAcquireBuffer(input.get(), Backend::STATIC);
    backend->onAcquireBuffer(output.get(), Backend::STATIC);
    const std::vector<float> values = RandomValues(size_t(channels) * side * side, rng);
    std::copy(values.begin(), values.end(), input->host<float>());
    std::unique_ptr<Execution> execution(
        ConvolutionFactory::create({input.get()}, {output.get()}, op.get(), backend.get()));
    execution->onResize({input.get()}, {output.get()});
    for (auto _ : state) {
        backend->onExecuteBegin();
        execution->onExecute({input.get()}, {output.get()});
        backend->onExecuteEnd();
        benchmark::DoNotOptimize(output->host<float>());
    }
    state.counters["FLOPS"] = benchmark::Counter(Flops(side, channels, kernel),
                                                 benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::OneK::kIs1000);
    execution.reset();
    backend->onReleaseBuffer(input.get(), Backend::STATIC);
    backend->onReleaseBuffer(output.get(), Backend::STATIC);
}

// Winograd (as the factory picks it) against the tiled executor on the same convolution.
// Arguments: side, channels, kernel, and 1 for Winograd or 0 for tiled.
void BM_WinogradOrTiled(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0)), channels = static_cast<int>(state.range(1));
    const int kernel = static_cast<int>(state.range(2));
    const bool winograd = state.range(3) != 0;
    ensureEngineRegistered();
    Backend::Info info;
    info.threadCount = 1;
    CPURuntime runtime(info);
    std::shared_ptr<Backend> backend(runtime.onCreate());
    std::mt19937 rng(5);
    Convolution2DT conv;
    conv.common.reset(new Convolution2DCommonT);
    conv.common->kernelX = conv.common->kernelY = kernel;
    conv.common->padX = conv.common->padY = kernel / 2;
    conv.common->inputCount = conv.common->outputCount = channels;
    conv.weight = RandomValues(size_t(channels) * channels * kernel * kernel, rng);
    conv.bias = RandomValues(channels, rng);
    tarn_test::PackedOp op(tarn_test::MakeOp(OpType_Convolution, std::move(conv)));
    const Convolution2D* param = op.get()->param_as_Convolution2D();
    std::unique_ptr<Tensor> input(
        Tensor::createDevice({1, channels, side, side}, halide_type_of<float>(), Tensor::CAFFE_C4));
    std::unique_ptr<Tensor> output(
        Tensor::createDevice({1, channels, side, side}, halide_type_of<float>(), Tensor::CAFFE_C4));
    backend->onAcquireBuffer(input.get(), Backend::STATIC);
    backend->onAcquireBuffer(output.get(), Backend::STATIC);
    const std::vector<float> values = RandomValues(size_t(channels) * side * side, rng);
    std::copy(values.begin(), values.end(), input->host<float>());
    const int unit = WinogradConvolution::chooseUnit(param->common(), input.get(), output.get(), 1,
                                                     backend.get());
    std::unique_ptr<Execution> execution;
    if (winograd) {
        if (unit <= 1) {
            state.SkipWithError("the unit chooser does not pick Winograd here");
            return;
        }
        execution.reset(new WinogradConvolution(
            param->common(), input.get(), output.get(), backend.get(), param->weight()->data(),
            param->weight()->size(), param->bias()->data(), param->bias()->size(), unit));
    } else {
        execution.reset(new TiledConvolutionExecution(
            param->common(), backend.get(), param->weight()->data(), param->weight()->size(),
            param->bias()->data(), param->bias()->size()));
    }
    execution->onResize({input.get()}, {output.get()});
    for (auto _ : state) {
        backend->onExecuteBegin();
        execution->onExecute({input.get()}, {output.get()});
        backend->onExecuteEnd();
        benchmark::DoNotOptimize(output->host<float>());
    }
    state.counters["FLOPS"] = benchmark::Counter(Flops(side, channels, kernel),
                                                 benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::OneK::kIs1000);
    state.counters["unit"] = unit;
    execution.reset();
    backend->onReleaseBuffer(input.get(), Backend::STATIC);
    backend->onReleaseBuffer(output.get(), Backend::STATIC);
}

void WinogradShapes(benchmark::internal::Benchmark* b) {
    for (int winograd : {1, 0}) {
        b->Args({56, 64, 3, winograd});
        b->Args({14, 256, 3, winograd});
        b->Args({28, 64, 5, winograd});
    }
    b->Unit(benchmark::kMillisecond);
}

void BM_OpenBLAS(benchmark::State& state) {
    const int side = static_cast<int>(state.range(0)), channels = static_cast<int>(state.range(1));
    const int kernel = static_cast<int>(state.range(2));
    const int m = channels, n = side * side, k = channels * kernel * kernel;
    std::mt19937 rng(5);
    const std::vector<float> a = RandomValues(size_t(m) * k, rng);
    const std::vector<float> b = RandomValues(size_t(k) * n, rng);
    std::vector<float> c(size_t(m) * n);
    for (auto _ : state) {
        cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, m, n, k, 1.0f, a.data(), k, b.data(),
                    n, 0.0f, c.data(), n);
        benchmark::DoNotOptimize(c.data());
    }
    state.counters["FLOPS"] = benchmark::Counter(Flops(side, channels, kernel),
                                                 benchmark::Counter::kIsIterationInvariantRate,
                                                 benchmark::Counter::OneK::kIs1000);
}

void Shapes(benchmark::internal::Benchmark* b) {
    for (int kernel : {1, 3}) {
        b->Args({56, 64, kernel});
        b->Args({28, 128, kernel});
    }
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Convolution)->Apply(Shapes);
BENCHMARK(BM_OpenBLAS)->Apply(Shapes);
BENCHMARK(BM_WinogradOrTiled)->Apply(WinogradShapes);

}  // namespace

BENCHMARK_MAIN();
