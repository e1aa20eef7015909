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
#include "tts/engine/embedded/source/vyr/am/vyr_net/blstm_layer.h"

namespace {

const std::string& NetBytes() {
    // The file is read once, on the first call; later calls return the same string. The path is a
    // macro that the build has to define.
    static const std::string bytes = [] {
        std::ifstream in(KELPIE_VYR_BENCH_NET, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return bytes;
}

std::unique_ptr<kavu::vyrLayerList> LoadFloat16() {
    // fmemopen wants a writable buffer, so the shared const bytes are copied. The copy must
    // outlive the stream, which is closed before this function returns.
    std::string bytes = NetBytes();
    std::FILE* file = fmemopen(bytes.data(), bytes.size(), "rb");
    int32_t error = 0;
    std::unique_ptr<kavu::vyrLayerList> list(loadNetStream(file, &error));
    std::fclose(file);
    return list;
}

// The same network before the float16 conversion.
std::unique_ptr<kavu::vyrLayerList> LoadFloat() {
    // Skips 4 + 2 + 7 = 13 bytes, so that loadNetLayers starts at the first layer. The offset has
    // to change if anything in front of the layers does.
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
    // A pass covers the copy of the bytes, the parse and the freeing of the list, since the
    // temporary dies within the iteration. The very first pass may also read the file through
    // NetBytes.
    for (auto _ : state) benchmark::DoNotOptimize(LoadFloat16());
}
BENCHMARK(BM_LoadNetStream);

// The list stays owned by the caller and serves every evaluator built here. Features has one
// column per frame: 200 inputs for each of 20 frames.
void Sentence(benchmark::State& state, kavu::vyrLayerList* list) {
    const kavu::vyrFloatRuntimeMatrix features = Features(200, 20);
    for (auto _ : state) {
        // A new evaluator on each pass means that nothing computed for the previous sentence can
        // be reused. Its input has to be filled before the first logLikelihood call.
        kavu::vyrNet net(list);
        net.input_.CopyFrom(features);
        float sum = 0.0f;
        // One output of each frame goes into the sum, so all 20 evaluations count as used.
        for (int32_t frame = 0; frame < 20; ++frame) sum += net.logLikelihood(frame)[1];
        benchmark::DoNotOptimize(sum);
    }
}

void BM_SentenceFloat16(benchmark::State& state) {
    // Loading happens before the timed loop in both sentence benchmarks, so they differ only in
    // the form of the weights.
    std::unique_ptr<kavu::vyrLayerList> list = LoadFloat16();
    Sentence(state, list.get());
}
BENCHMARK(BM_SentenceFloat16);

void BM_SentenceFloat(benchmark::State& state) {
    std::unique_ptr<kavu::vyrLayerList> list = LoadFloat();
    Sentence(state, list.get());
}
BENCHMARK(BM_SentenceFloat);

// A BLSTM layer of 128 cells per direction over 256 inputs, 30 frames per call.
kavu::vyrBLSTMLayer<kavu::vyrFloatRuntimeMatrix> MakeBLSTM() {
    constexpr size_t kCells = 128, kInputs = 256;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> dist(-0.1f, 0.1f);
    // All matrices draw from one generator, so the order of the calls below decides their values;
    // the forward and backward weights differ.
    auto random = [&](size_t rows, size_t cols) {
        kavu::vyrFloatRuntimeMatrix m(rows, cols);
        for (size_t c = 0; c < cols; ++c)
            for (size_t r = 0; r < rows; ++r) m.At(r, c) = dist(rng);
        return m;
    };
    kavu::vyrBLSTMLayer<kavu::vyrFloatRuntimeMatrix> layer;
    layer.cell_dim_ = kCells;
    // Rows are the source and columns the target: 256 inputs by 4 * 128 = 512 columns, four for
    // each cell. The recurrent weights have 128 rows because their source is the cells' own
    // output.
    layer.fw_input_weights_ = random(kInputs, 4 * kCells);
    layer.bw_input_weights_ = random(kInputs, 4 * kCells);
    layer.fw_recurrent_weights_ = random(kCells, 4 * kCells);
    layer.bw_recurrent_weights_ = random(kCells, 4 * kCells);
    layer.fw_bias_ = random(4 * kCells, 1);
    layer.bw_bias_ = random(4 * kCells, 1);
    layer.fw_peepholes_ = random(kCells, 3);
    layer.bw_peepholes_ = random(kCells, 3);
    // Must come after cell_dim_ and all eight matrices are set.
    layer.CheckShapes();
    return layer;
}

template <class Layer, class Input>
void RunBLSTM(benchmark::State& state, const Layer& layer, const Input& input) {
    kavu::LayerRuntimeState run_state;
    layer.CreateRuntimeState(&run_state);
    kavu::vyrFloatRuntimeMatrix out;
    for (auto _ : state) {
        // The state is allocated once and reset on each pass, so every pass starts from the same
        // state instead of continuing the last sequence.
        layer.ResetState(&run_state);
        layer.forwardProp(input, out, &run_state);
        benchmark::DoNotOptimize(out.data_);
    }
}

void BM_BLSTMFloat(benchmark::State& state) {
    const auto layer = MakeBLSTM();
    RunBLSTM(state, layer, Features(256, 30));
}
BENCHMARK(BM_BLSTMFloat)->Unit(benchmark::kMicrosecond);

void BM_BLSTMFloat16(benchmark::State& state) {
    const auto floats = MakeBLSTM();
    kavu::vyrBLSTMLayer<kavu::vyrFloat16RuntimeMatrix> layer;
    layer.QuantizeFrom(floats);
    kavu::vyrFloat16RuntimeMatrix input;
    // The input is coded once, outside the timed loop, so this figure leaves out the cost of
    // coding activations. The 256 rows must equal the layer's input count.
    input.QuantizeFrom(Features(256, 30), 4);
    RunBLSTM(state, layer, input);
}
BENCHMARK(BM_BLSTMFloat16)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
