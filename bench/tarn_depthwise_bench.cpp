// Depthwise 3x3 convolution on 56x56x128 (one thread): the CPU execution the creator picks (the
// F(2,3) executor at stride 1, the line and unit runner at stride 2) beside a plain scalar loop
// over the same packed tensors, in GB/s of input read (argument: stride). And a 4x4, stride-2
// deconvolution of 28x28x64 to 56x56x64: the strided executor beside the general one.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/deconv_stride.h"
#include "tarn/backend/cpu/cpu_deconvolution.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using namespace Tarn;

constexpr int kSide = 56, kChannels = 128;

// Holds a one-thread backend, the packed op and its tensors, and besides them the weights and bias
// in plain order, which BM_DepthwisePlainLoop reads directly.
struct Problem {
    explicit Problem(int stride) : runtime(Info()), backend(runtime.onCreate()), stride(stride) {
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        Convolution2DT conv;
        conv.common.reset(new Convolution2DCommonT);
        conv.common->kernelX = conv.common->kernelY = 3;
        conv.common->strideX = conv.common->strideY = stride;
        conv.common->padX = conv.common->padY = 1;
        // One group per channel makes the convolution depthwise: each channel has its own 3x3
        // filter, hence nine weights per channel below.
        conv.common->group = conv.common->inputCount = conv.common->outputCount = kChannels;
        for (int i = 0; i < kChannels * 9; ++i) conv.weight.push_back(uniform(rng));
        for (int i = 0; i < kChannels; ++i) conv.bias.push_back(uniform(rng));
        // Copied because conv is local to the constructor. The filter of channel c starts at index
        // 9 * c.
        weights = conv.weight;
        bias = conv.bias;
        op = std::make_unique<tarn_test::PackedOp>(
            tarn_test::MakeOp(OpType_ConvolutionDepthwise, conv));
        // The usual output size with a padding of 1 on both sides. Stride 1 gives 55 / 1 + 1 = 56,
        // and stride 2 gives 55 / 2 + 1 = 28 with the division rounded down.
        out = (kSide + 2 - 3) / stride + 1;
        input.reset(Tensor::createDevice({1, kChannels, kSide, kSide}, halide_type_of<float>(),
                                         Tensor::CAFFE_C4));
        output.reset(Tensor::createDevice({1, kChannels, out, out}, halide_type_of<float>(),
                                          Tensor::CAFFE_C4));
        // The tensors have no memory until the backend provides it, so this must come before the
        // host pointer is used.
        backend->onAcquireBuffer(input.get(), Backend::STATIC);
        backend->onAcquireBuffer(output.get(), Backend::STATIC);
        // With kChannels a multiple of four the packed tensor has no padding lanes, so this count
        // covers it exactly.
        for (int i = 0; i < kChannels * kSide * kSide; ++i) input->host<float>()[i] = uniform(rng);
    }
    ~Problem() {
        backend->onReleaseBuffer(input.get(), Backend::STATIC);
        backend->onReleaseBuffer(output.get(), Backend::STATIC);
    }
    static Backend::Info Info() {
        ensureEngineRegistered();
        Backend::Info info;
        info.threadCount = 1;
        return info;
    }
    // Counts the input tensor once per iteration, 128 * 56 * 56 * 4 = 1605632 bytes, for either
    // stride. Prefixes are powers of 1024 here, unlike the FLOPS counters of the convolution
    // benchmark.
    void report(benchmark::State& state) const {
        state.counters["GB/s"] = benchmark::Counter(
            double(kChannels) * kSide * kSide * sizeof(float),
            benchmark::Counter::kIsIterationInvariantRate, benchmark::Counter::OneK::kIs1024);
    }

    // The runtime is declared before the backend it creates, so it is also destroyed after it.
    CPURuntime runtime;
    std::shared_ptr<Backend> backend;
    int stride, out = 0;
    std::vector<float> weights, bias;
    std::unique_ptr<tarn_test::PackedOp> op;
    std::unique_ptr<Tensor> input, output;
};

void BM_DepthwiseExecution(benchmark::State& state) {
    Problem p(static_cast<int>(state.range(0)));
    // The backend chooses the executor from the op and the tensors, so the stride alone decides
    // which one this measures.
    std::unique_ptr<Execution> execution(
        p.backend->onCreate({p.input.get()}, {p.output.get()}, p.op->get()));
    execution->onResize({p.input.get()}, {p.output.get()});
    for (auto _ : state) {
        execution->onExecute({p.input.get()}, {p.output.get()});
        benchmark::DoNotOptimize(p.output->host<float>());
    }
    p.report(state);
}

// The same convolution as plain loops over the packed planes, one value at a time.
void BM_DepthwisePlainLoop(benchmark::State& state) {
    Problem p(static_cast<int>(state.range(0)));
    const float* in = p.input->host<float>();
    float* out = p.output->host<float>();
    const int o = p.out, s = p.stride;
    for (auto _ : state) {
        for (int c = 0; c < kChannels; ++c) {
            // Channels are packed in blocks of four, so a channel is found by its block and its
            // lane. Channel 5 is lane 1 of block 1 and starts at 1 * 56 * 56 * 4 + 1 = 12545.
            const float* plane = in + size_t(c / 4) * kSide * kSide * 4 + c % 4;
            // The same addressing with the output side o, which is 28 at stride 2.
            float* target = out + size_t(c / 4) * o * o * 4 + c % 4;
            const float* w = p.weights.data() + 9 * c;
            for (int y = 0; y < o; ++y) {
                for (int x = 0; x < o; ++x) {
                    float sum = p.bias[c];
                    for (int ky = 0; ky < 3; ++ky) {
                        // The 1 subtracted is the padding. For y = 0 and ky = 0 the row is -1,
                        // outside the image. At stride 2 the last row read is 27 * 2 + 2 - 1 = 55,
                        // so only the top padding is ever touched.
                        const int iy = y * s + ky - 1;
                        // Skipping a position outside the image has the same effect as adding a
                        // zero from the padding.
                        if (iy < 0 || iy >= kSide) continue;
                        for (int kx = 0; kx < 3; ++kx) {
                            const int ix = x * s + kx - 1;
                            if (ix < 0 || ix >= kSide) continue;
                            // Neighbouring pixels of one channel lie four floats apart, with the
                            // other three lanes of the block between them.
                            sum += plane[(size_t(iy) * kSide + ix) * 4] * w[3 * ky + kx];
                        }
                    }
                    target[(size_t(y) * o + x) * 4] = sum;
                }
            }
        }
        benchmark::DoNotOptimize(out);
    }
    p.report(state);
}

// Argument: 1 for the strided executor, 0 for the general deconvolution.
void BM_Deconvolution(benchmark::State& state) {
    ensureEngineRegistered();
    // Info is borrowed from Problem only for its one-thread setting. The tensors and the op of
    // this benchmark are its own.
    CPURuntime runtime(Problem::Info());
    std::shared_ptr<Backend> backend(runtime.onCreate());
    constexpr int side = 28, channels = 64, kernel = 4;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    Convolution2DT conv;
    conv.common.reset(new Convolution2DCommonT);
    conv.common->kernelX = conv.common->kernelY = kernel;
    conv.common->strideX = conv.common->strideY = 2;
    // With this padding the output is (28 - 1) * 2 + 4 - 2 * 1 = 56 on a side, which is the 2 *
    // side of the output tensor.
    conv.common->padX = conv.common->padY = 1;
    conv.common->inputCount = conv.common->outputCount = channels;
    // A full deconvolution has a filter for every pair of channels: 64 * 64 * 16 = 65536 weights,
    // unlike the nine per channel of the depthwise case.
    for (int i = 0; i < channels * channels * kernel * kernel; ++i) {
        conv.weight.push_back(uniform(rng));
    }
    for (int i = 0; i < channels; ++i) conv.bias.push_back(uniform(rng));
    tarn_test::PackedOp op(tarn_test::MakeOp(OpType_Deconvolution, conv));
    // Points into the packed op, which therefore has to outlive the executors built from it.
    const Convolution2DCommon* common = op.get()->param_as_Convolution2D()->common();
    std::unique_ptr<Tensor> input(
        Tensor::createDevice({1, channels, side, side}, halide_type_of<float>(), Tensor::CAFFE_C4));
    std::unique_ptr<Tensor> output(Tensor::createDevice({1, channels, 2 * side, 2 * side},
                                                        halide_type_of<float>(), Tensor::CAFFE_C4));
    backend->onAcquireBuffer(input.get(), Backend::STATIC);
    backend->onAcquireBuffer(output.get(), Backend::STATIC);
    for (int i = 0; i < channels * side * side; ++i) input->host<float>()[i] = uniform(rng);
    std::unique_ptr<Execution> execution;
    // Both executors get the same parameters, weights and bias, so only the algorithm differs
    // between the two arguments.
    if (state.range(0) != 0) {
        execution.reset(new DeconvolutionWithStride(common, backend.get(), conv.weight.data(),
                                                    int(conv.weight.size()), conv.bias.data(),
                                                    channels));
    } else {
        execution.reset(new CPUDeconvolution(common, backend.get(), conv.weight.data(),
                                             int(conv.weight.size()), conv.bias.data(), channels,
                                             channels));
    }
    execution->onResize({input.get()}, {output.get()});
    for (auto _ : state) {
        backend->onExecuteBegin();
        execution->onExecute({input.get()}, {output.get()});
        backend->onExecuteEnd();
        benchmark::DoNotOptimize(output->host<float>());
    }
    // Destroys the executor before the tensors it ran on give back their buffers. Without this
    // line it would be destroyed only at the end of the function, after both releases.
    execution.reset();
    backend->onReleaseBuffer(input.get(), Backend::STATIC);
    backend->onReleaseBuffer(output.get(), Backend::STATIC);
}

BENCHMARK(BM_DepthwiseExecution)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DepthwisePlainLoop)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Deconvolution)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
