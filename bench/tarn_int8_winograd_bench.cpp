// The int8 Winograd executors beside the general int8 convolution on the same op and tensors:
// 3x3 on 56x56x64 -> 64 and 28x28x128 -> 128 (the 2-D executor), and 1x5 on 56x56x64 -> 64 (the
// 1-D executor). One thread. The weights are small enough for their transforms to fit a byte.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_conv_int8.h"
#include "tarn/backend/cpu/cpu_conv_int8_winograd.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace {

enum Kind { kGeneral, kWinograd };

// Builds one ConvInt8 op, checks which executor the backend made for it, and times only its
// onExecute. Both kinds get the same weights and input because the seed and the order of the draws
// are the same; only the declared bit count differs.
void Run(benchmark::State& state, int size, int channels, int kh, int kw, Kind kind) {
    Tarn::ensureEngineRegistered();
    Tarn::Backend::Info info;
    info.threadCount = 1;
    Tarn::CPURuntime runtime(info);
    std::unique_ptr<Tarn::Backend> backend(runtime.onCreate());
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    conv.common->kernelX = kw;
    conv.common->kernelY = kh;
    // Half the kernel on each side keeps the output at size x size for odd kernels: 3x3 gives {1,
    // 1, 1, 1} and 1x5 gives {0, 2, 0, 2}.
    conv.common->pads = {kh / 2, kw / 2, kh / 2, kw / 2};
    conv.common->outputCount = conv.common->inputCount = channels;
    conv.int8Weights.reset(new Tarn::Int8ScaleParamT);
    std::mt19937 rng(9);
    // The input range -32 to 31 is that of a signed 6-bit value. The weights and the input draw
    // from the same generator, so changing the number of weights also changes the input.
    std::uniform_int_distribution<int> weight(-7, 7), input(-32, 31);
    conv.int8Weights->weight.resize(static_cast<size_t>(channels) * channels * kh * kw);
    for (auto& v : conv.int8Weights->weight) v = static_cast<int8_t>(weight(rng));
    conv.int8Weights->bias.assign(channels, 0);
    conv.int8Weights->scale.assign(channels, 0.0005f);
    // 6 bits: the creator's Winograd range; 8 bits: the general convolution.
    conv.int8Weights->bits = kind == kWinograd ? 6 : 8;
    Tarn::OpT opT;
    opT.type = Tarn::OpType_ConvInt8;
    opT.param.Set(std::move(conv));
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::Op::Pack(builder, &opT));
    const auto* op = flatbuffers::GetRoot<Tarn::Op>(builder.GetBufferPointer());
    std::unique_ptr<Tarn::Tensor> in(Tarn::Tensor::create(
        {1, channels, size, size}, halide_type_of<int8_t>(), nullptr, Tarn::Tensor::CAFFE_C4));
    std::unique_ptr<Tarn::Tensor> out(Tarn::Tensor::create(
        {1, channels, size, size}, halide_type_of<int8_t>(), nullptr, Tarn::Tensor::CAFFE_C4));
    for (int i = 0; i < static_cast<int>(in->size()); ++i) {
        in->host<int8_t>()[i] = static_cast<int8_t>(input(rng));
    }
    std::unique_ptr<Tarn::Execution> e(backend->onCreate({in.get()}, {out.get()}, op));
    // The executor is chosen inside onCreate, so its type is tested here; otherwise a general
    // convolution could be reported under a Winograd name, or the reverse.
    const bool winograd = dynamic_cast<Tarn::ConvInt8WinogradBase*>(e.get()) != nullptr;
    if (winograd != (kind == kWinograd)) {
        state.SkipWithError("the creator made another execution");
        return;
    }
    e->onResize({in.get()}, {out.get()});
    // The begin and end calls enclose the whole loop, so their cost stays out of the time per run.
    backend->onExecuteBegin();
    for (auto _ : state) {
        e->onExecute({in.get()}, {out.get()});
        benchmark::DoNotOptimize(out->host<int8_t>());
    }
    backend->onExecuteEnd();
    // This counts the multiply-adds of the direct convolution for both kinds. The Winograd figure
    // is therefore an effective rate, and the ratio of two GOPS values on one shape is the ratio
    // of their speeds.
    const double operations = 2.0 * size * size * channels * channels * kh * kw;
    state.counters["GOPS"] =
        benchmark::Counter(operations * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}

void General_56x56x64x64_3x3(benchmark::State& s) { Run(s, 56, 64, 3, 3, kGeneral); }
void Winograd_56x56x64x64_3x3(benchmark::State& s) { Run(s, 56, 64, 3, 3, kWinograd); }
// With half the side and twice the channels, this case has the same count as 56x56x64: 2 * 28 * 28
// * 128 * 128 * 9 = 231211008 operations.
void General_28x28x128x128_3x3(benchmark::State& s) { Run(s, 28, 128, 3, 3, kGeneral); }
void Winograd_28x28x128x128_3x3(benchmark::State& s) { Run(s, 28, 128, 3, 3, kWinograd); }
// The height comes before the width in the arguments, so 1, 5 is a kernel one row high and five
// columns wide.
void General_56x56x64x64_1x5(benchmark::State& s) { Run(s, 56, 64, 1, 5, kGeneral); }
void Winograd1D_56x56x64x64_1x5(benchmark::State& s) { Run(s, 56, 64, 1, 5, kWinograd); }

BENCHMARK(General_56x56x64x64_3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(Winograd_56x56x64x64_3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(General_28x28x128x128_3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(Winograd_28x28x128x128_3x3)->Unit(benchmark::kMillisecond);
BENCHMARK(General_56x56x64x64_1x5)->Unit(benchmark::kMillisecond);
BENCHMARK(Winograd1D_56x56x64x64_1x5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
