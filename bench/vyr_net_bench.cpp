// A break-model-shaped network (affine 200 -> 128 with sigmoid, affine 128 -> 4 with a softmax
// over two blocks of two): load time, and time per sentence of 20 words (evaluator, input copy,
// every frame), with float16 weights as loaded beside the same network kept in float.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net.h"

namespace {

const std::string& NetBytes() {
    static const std::string bytes = [] {
        std::ifstream in(KELPIE_VYR_BENCH_NET, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return bytes;
}

std::unique_ptr<kavu::vyrLayerList> LoadFloat16() {
    std::string bytes = NetBytes();
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    int32_t error = 0;
    std::unique_ptr<kavu::vyrLayerList> list(loadNetStream(file, &error));
    std::fclose(file);
    return list;
}

// The same network before the float16 conversion.
std::unique_ptr<kavu::vyrLayerList> LoadFloat() {
    std::istringstream is(NetBytes().substr(4 + 2 + 7));  // length, binary header, "<Nnet> "
    auto list = std::make_unique<kavu::vyrLayerList>();
    kavu::loadNetLayers(list.get(), is, false);
    return list;
}

kavu::vyrFloatRuntimeMatrix Features(size_t rows, size_t cols) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> dist(0.0f, 1.0f);
    kavu::vyrFloatRuntimeMatrix m(rows, cols);
    for (size_t c = 0; c < cols; ++c)
        for (size_t r = 0; r < rows; ++r) m.At(r, c) = dist(rng);
    return m;
}

void BM_LoadNetStream(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(LoadFloat16());
}
BENCHMARK(BM_LoadNetStream);

void Sentence(benchmark::State& state, kavu::vyrLayerList* list) {
    const kavu::vyrFloatRuntimeMatrix features = Features(200, 20);
    for (auto _ : state) {
        kavu::vyrNet net(list);
        net.input_.CopyFrom(features);
        float sum = 0.0f;
        for (int32_t frame = 0; frame < 20; ++frame) sum += net.logLikelihood(frame)[1];
        benchmark::DoNotOptimize(sum);
    }
}

void BM_SentenceFloat16(benchmark::State& state) {
    std::unique_ptr<kavu::vyrLayerList> list = LoadFloat16();
    Sentence(state, list.get());
}
BENCHMARK(BM_SentenceFloat16);

void BM_SentenceFloat(benchmark::State& state) {
    std::unique_ptr<kavu::vyrLayerList> list = LoadFloat();
    Sentence(state, list.get());
}
BENCHMARK(BM_SentenceFloat);

}  // namespace

BENCHMARK_MAIN();
