// The int8 matrix unit (AVX-VNNI where present), its AVX2 form and its plain scalar form on the
// same tiles, in GOPS (two operations per multiply-add), and the int8 convolution 3x3 on 56x56x64
// -> 64 through the CPU execution. One thread.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/int8_gemm.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace {

// 64 output channels by a 3x3x64 reduction: the tile shape of a ConvInt8 3x3 64 -> 64.
constexpr std::size_t kDepthSteps = 36, kQuads = 16;

// Holds the buffers for one call over two columns. The source has 36 * 32 = 1152 bytes, 576 inputs
// per column; the weights have 16 * 36 * 64 = 36864 bytes, 576 for each of 64 outputs; out has 8
// bytes for each of the 16 quads.
struct Tile {
    Tile() : source(kDepthSteps * 32), weights(kQuads * kDepthSteps * 64), out(kQuads * 8) {
        // The seed is fixed, so each unit under test multiplies the same bytes.
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> byte(-128, 127);
        for (auto& v : source) v = static_cast<int8_t>(byte(rng));
        for (auto& v : weights) v = static_cast<int8_t>(byte(rng));
        scale.assign(kQuads * 4, 0.001f);
        bias.assign(kQuads * 4, 3);
        // post only points into scale and bias: they must be filled first and keep their storage
        // afterwards, and a copied Tile would still point into the vectors of the one it was
        // copied from.
        post.scale = scale.data();
        post.bias = bias.data();
    }
    std::vector<int8_t> source, weights, out;
    std::vector<float> scale;
    std::vector<int32_t> bias;
    Tarn::Int8PostParameters post;
};

template <void (*Unit)(int8_t*, const int8_t*, const int8_t*, std::size_t, std::size_t, std::size_t,
                       const Tarn::Int8PostParameters*, std::size_t)>
void GemmInt8Unit(benchmark::State& state) {
    Tile tile;
    for (auto _ : state) {
        // The 8 and the 2 go with the sizes in Tile, two columns of four channels per quad.
        // Another column count needs new sizes for source and out and a new operation count below.
        Unit(tile.out.data(), tile.source.data(), tile.weights.data(), kDepthSteps, 8, kQuads,
             &tile.post, 2);
        benchmark::DoNotOptimize(tile.out.data());
    }
    // Two operations for each of 2 columns * 64 outputs * 576 inputs make 147456 per call.
    const double operations = 2.0 * 2 * kQuads * 4 * kDepthSteps * 16;
    state.counters["GOPS"] =
        benchmark::Counter(operations * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(GemmInt8Unit<TarnGemmInt8Unit>)->Name("TarnGemmInt8Unit");
BENCHMARK(GemmInt8Unit<Tarn::Avx2::gemmInt8Unit>)->Name("TarnGemmInt8Unit/avx2");
BENCHMARK(GemmInt8Unit<Tarn::Scalar::gemmInt8Unit>)->Name("TarnGemmInt8Unit/scalar");

void ConvInt8_56x56x64x64_3x3(benchmark::State& state) {
    Tarn::ensureEngineRegistered();
    Tarn::Backend::Info info;
    info.threadCount = 1;
    Tarn::CPURuntime runtime(info);
    std::unique_ptr<Tarn::Backend> backend(runtime.onCreate());
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    conv.common->kernelX = conv.common->kernelY = 3;
    // One pixel of padding on each side keeps 56x56 under a 3x3 kernel, which the shape of out
    // relies on.
    conv.common->pads = {1, 1, 1, 1};
    conv.common->outputCount = conv.common->inputCount = 64;
    conv.int8Weights.reset(new Tarn::Int8ScaleParamT);
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> byte(-128, 127);
    conv.int8Weights->weight.resize(64 * 64 * 9);
    for (auto& v : conv.int8Weights->weight) v = static_cast<int8_t>(byte(rng));
    conv.int8Weights->bias.assign(64, 0);
    conv.int8Weights->scale.assign(64, 0.0005f);
    Tarn::OpT opT;
    opT.type = Tarn::OpType_ConvInt8;
    opT.param.Set(std::move(conv));
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::Op::Pack(builder, &opT));
    // op points into the builder's buffer, so the builder has to live as long as op is in use.
    const auto* op = flatbuffers::GetRoot<Tarn::Op>(builder.GetBufferPointer());
    std::unique_ptr<Tarn::Tensor> in(Tarn::Tensor::create({1, 64, 56, 56}, halide_type_of<int8_t>(),
                                                          nullptr, Tarn::Tensor::CAFFE_C4));
    std::unique_ptr<Tarn::Tensor> out(Tarn::Tensor::create(
        {1, 64, 56, 56}, halide_type_of<int8_t>(), nullptr, Tarn::Tensor::CAFFE_C4));
    for (int i = 0; i < in->elementSize(); ++i)
        in->host<int8_t>()[i] = static_cast<int8_t>(byte(rng));
    std::unique_ptr<Tarn::Execution> execution(backend->onCreate({in.get()}, {out.get()}, op));
    // The null test comes first so that onResize is not called without an execution. Either
    // failure is reported before the timed loop starts.
    if (execution == nullptr || execution->onResize({in.get()}, {out.get()}) != Tarn::ERROR_NONE) {
        state.SkipWithError("no ConvInt8 execution");
        return;
    }
    for (auto _ : state) {
        execution->onExecute({in.get()}, {out.get()});
        benchmark::DoNotOptimize(out->host<int8_t>());
    }
    // One run counts 2 * 56 * 56 * 64 * 64 * 9 = 231211008 operations, so 1 ms per run shows as
    // about 231 GOPS.
    state.counters["GOPS"] = benchmark::Counter(
        2.0 * 56 * 56 * 64 * 64 * 9 * state.iterations() / 1e9, benchmark::Counter::kIsRate);
}
BENCHMARK(ConvInt8_56x56x64x64_3x3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
