// Loading a tagger model of realistic size (45 labels, about 300K lines of token and transition
// features) beside reading the same lines into strings and splitting them at their tabs, which
// is the least any loader does. The load is the tagger's only work on the front end's road.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "postagger/crf_model.h"

namespace {

constexpr int kLabels = 45;

// The model text, one line per (label, feature) pair, in the shape of a trained model: token
// features of the kinds the tagger makes, each with a few labels, and transitions.
const std::string& ModelText() {
    static const std::string text = [] {
        std::mt19937 random(7);
        std::vector<std::string> labels;
        for (int i = 0; i < kLabels; ++i) labels.push_back("T" + std::to_string(i));
        const char* const kinds[] = {"W0_",   "NW0_",  "W-1_",  "W+1_",  "W-2_",  "W+2_",
                                     "SUF2_", "SUF3_", "PRE2_", "PRE3_", "W-10_", "W0+1_"};
        auto word = [&random] {
            std::string w;
            const int length = 2 + static_cast<int>(random() % 9);
            for (int i = 0; i < length; ++i) w += static_cast<char>('a' + random() % 26);
            return w;
        };
        std::string out;
        char weight[32];
        auto line = [&](const std::string& label, const std::string& feature) {
            const double w = std::uniform_real_distribution<double>(-3, 3)(random);
            std::snprintf(weight, sizeof weight, "%f", w);
            out += label + "\t" + feature + "\t" + weight + "\n";
        };
        for (int f = 0; f < 100000; ++f) {
            const std::string feature = kinds[random() % 12] + word();
            const int count = 1 + static_cast<int>(random() % 5);
            for (int k = 0; k < count; ++k) line(labels[random() % kLabels], feature);
        }
        for (int a = 0; a < kLabels; ++a) {
            for (int b = 0; b < kLabels; ++b) line(labels[a], "->\t" + labels[b]);
        }
        for (int t = 0; t < 20000; ++t) {
            line(labels[random() % kLabels],
                 "->\t" + labels[random() % kLabels] + "\t->\t" + labels[random() % kLabels]);
        }
        return out;
    }();
    return text;
}

// The lines as the language-data reader hands them over.
std::vector<std::string> ReadLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.emplace_back(text, start, end - start);
        start = end + 1;
    }
    return lines;
}

void BM_ReadAndSplitLines(benchmark::State& state) {
    const std::string& text = ModelText();
    size_t count = 0;
    for (auto _ : state) {
        std::vector<std::string> lines = ReadLines(text);
        size_t fields = 0;
        for (const std::string& line : lines) {
            const std::string_view view = line;
            const size_t first = view.find('\t');
            const size_t last = view.rfind('\t');
            fields += view.substr(0, first).size() + view.substr(first + 1, last - first).size() +
                      view.substr(last + 1).size();
        }
        benchmark::DoNotOptimize(fields);
        count = lines.size();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_ReadAndSplitLines)->Unit(benchmark::kMillisecond);

void BM_LoadFromVector(benchmark::State& state) {
    const std::string& text = ModelText();
    size_t count = 0;
    for (auto _ : state) {
        std::vector<std::string> lines = ReadLines(text);
        count = lines.size();
        CRF_Model model;
        if (!model.load_from_vector(std::move(lines))) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(model.num_labels());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * count));
}
BENCHMARK(BM_LoadFromVector)->Unit(benchmark::kMillisecond);

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// What a loaded model keeps: heap in use after the load, the lines given back.
void BM_LoadedModelMemory(benchmark::State& state) {
    const std::string& text = ModelText();
    for (auto _ : state) {
        const size_t before = HeapInUse();
        CRF_Model model;
        model.load_from_vector(ReadLines(text));
        const size_t after = HeapInUse();
        state.counters["model_MB"] = static_cast<double>(after - before) / (1 << 20);
        state.counters["pairs"] = static_cast<double>(model.pairs().Size());
        state.counters["features"] = static_cast<double>(model.features().entry_count);
        state.counters["text_MB"] = static_cast<double>(text.size()) / (1 << 20);
    }
}
BENCHMARK(BM_LoadedModelMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
