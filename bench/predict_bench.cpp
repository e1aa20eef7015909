// The network predictors at working sizes (make_predict_langdata.py): break levels of sentences
// of 10, 50 and 200 characters and the reading of one polyphonic character, each beside the time
// its network alone takes inside vyrNet on the same input (the reference: everything else in the
// call is the predictor's own work), and embedding lookups from float and coded tables.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"
#include "analyzer/nn/net_break.h"
#include "analyzer/nn/polyphone.h"
#include "analyzer/nn/word_embedding.h"
#include "bench/break_sentence.h"
#include "common/file_ptr.h"
#include "common/text_convert.h"
#include "common/utf_buffer.h"
#include "module/language/language_data.h"
#include "module/records/word_item.h"
#include "tests/support/stub_analyzer.h"
#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"

namespace {

// The data is read on the first call and then shared by the benchmarks here, so loading stays
// outside their timed loops. A failed load is not fatal: it leaves Records empty, which callers
// must test before they index into it.
const LanguageData& Data() {
    static const std::unique_ptr<LanguageData> data = [] {
        auto loaded = std::make_unique<LanguageData>();
        const std::string path =
            std::string(KELPIE_BINARY_DIR) + "/bench/predict/" + kLanguageDataFileName;
        FilePtr file = OpenFile(path, "rb");
        // The null test comes first, so the reader is not called without an open file. Clearing
        // after a failed read drops records that were already filled in, so a half-read file
        // counts as no data.
        if (file == nullptr || ReadLanguageData(*loaded, file.get()) != 0) loaded->Records.clear();
        return loaded;
    }();
    return *data;
}

using bench::Character;
using bench::Sentence;

// Reports success and leaves the pronunciation untouched, so looking up readings adds next to
// nothing to the time of the polyphone predictor.
class NoOpAnalyzer : public kelpie_test::StubAnalyzer {
  public:
    void SetWordPron(const char*, WordPron*, int32_t* status) override { *status = 0; }
};

void BM_PredictBreakWithNet(benchmark::State& state) {
    if (Data().Records.empty()) return state.SkipWithError("no language data");
    const LanguageRecord& record = Data().Records[0];
    Sentence sentence(static_cast<int>(state.range(0)));
    // Index of the last word, not a count: the predictor is given the range from 0 to size - 1.
    const int last = static_cast<int>(sentence.words.size()) - 1;
    for (auto _ : state) {
        // The same sentence serves every round, so its breaks are reset first. This happens inside
        // the timed loop and is part of the measured time.
        sentence.ResetBreaks();
        int32_t status = 0;
        PredictBreakWithNet(&record, sentence.words, 0, last, &status, record.NetBreakModels[0]);
        benchmark::DoNotOptimize(status);
    }
    state.counters["chars"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PredictBreakWithNet)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The network alone: an evaluator over the same frames, every output row computed once.
void BM_BreakNetOnly(benchmark::State& state) {
    if (Data().Records.empty()) return state.SkipWithError("no language data");
    const LanguageRecord& record = Data().Records[0];
    const NetBreakModel& model = record.NetBreakModels[0];
    Sentence sentence(static_cast<int>(state.range(0)));
    FrameVectors frames;
    int32_t status = 0;
    // The features are built once, before timing starts, so the loop below leaves their cost out.
    BuildCharFeatures(sentence.words, 0, static_cast<int>(sentence.words.size()) - 1,
                      record.PosTags, record.Embedding.get(), frames, &status);
    const int count = static_cast<int>(frames.size());
    for (auto _ : state) {
        // A new evaluator is made each round, so its construction and the copying of the input
        // count towards the network's time.
        kavu::vyrNet net(model.layers.get());
        // One column per frame, feature_dim values high. Each frame must hold at least that many
        // values, since copy_n does not check.
        net.input_.Resize(model.feature_dim, count);
        for (int k = 0; k < count; ++k) {
            std::copy_n(frames[k].begin(), model.feature_dim, net.input_.Col(k));
        }
        for (int k = 0; k < count; ++k) benchmark::DoNotOptimize(net.logLikelihood(k));
    }
}
BENCHMARK(BM_BreakNetOnly)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// A sentence of 10 characters with one polyphonic character in the middle.
void BM_PredictPolyphone(benchmark::State& state) {
    if (Data().Records.empty()) return state.SkipWithError("no language data");
    const LanguageRecord& record = Data().Records[0];
    // The second argument puts the polyphonic character at index 5, the position
    // BM_PolyphoneNetOnly also uses.
    Sentence sentence(10, 5);
    NoOpAnalyzer analyzer;
    for (auto _ : state) {
        int32_t status = 0;
        PredictPolyphone(&record, &analyzer, sentence.words, &status);
        benchmark::DoNotOptimize(status);
    }
}
BENCHMARK(BM_PredictPolyphone)->Unit(benchmark::kMicrosecond);

// Its network alone over the five context rows of the character.
void BM_PolyphoneNetOnly(benchmark::State& state) {
    if (Data().Records.empty()) return state.SkipWithError("no language data");
    const LanguageRecord& record = Data().Records[0];
    Sentence sentence(10, 5);
    FrameVectors frames;
    int32_t status = 0;
    BuildCharFeatures(sentence.words, 0, static_cast<int>(sentence.words.size()) - 1,
                      record.PosTags, record.Embedding.get(), frames, &status);
    // One id per frame: with ten frames, index 5 gets 0 and the other nine keep -1. The 0 matches
    // CharNets[0], the network run below.
    std::vector<int32_t> ids(frames.size(), -1);
    ids[5] = 0;
    FrameVectors rows;
    int centre = 0;
    BuildPolyphoneContextRows(ids, frames, 5, record.PolyContext, 2, 0, rows, &centre);
    const int dim = record.PolyFeatureDim;
    for (auto _ : state) {
        kavu::vyrNet net(record.PolyphoneModel->CharNets[0].get());
        net.input_.Resize(dim, rows.size());
        for (size_t k = 0; k < rows.size(); ++k) {
            std::copy_n(rows[k].begin(), dim, net.input_.Col(k));
        }
        // Only the row at centre, the index set by BuildPolyphoneContextRows, is asked for,
        // whereas the break network is asked for every frame.
        benchmark::DoNotOptimize(net.logLikelihood(centre));
    }
}
BENCHMARK(BM_PolyphoneNetOnly)->Unit(benchmark::kMicrosecond);

// Lookups of random characters: record 0 float, 1 8-bit codes, 2 16-bit codes.
void BM_Lookup(benchmark::State& state) {
    // The argument picks the record, 0 to 2, so all three must be present.
    if (Data().Records.size() < 3) return state.SkipWithError("no language data");
    const WordEmbeddingItf& table = *Data().Records[state.range(0)].Embedding;
    std::vector<std::string> keys;
    // The fixed seed gives each table the same sequence of keys, which keeps their times
    // comparable.
    std::mt19937 rng(7);
    for (int i = 0; i < 1024; ++i) keys.push_back(Character(static_cast<int>(rng() % 2000)));
    std::vector<float> out;
    size_t i = 0;
    for (auto _ : state) {
        // The mask wraps the index without a division and works because the 1024 keys are a power
        // of two: 1023 is followed by 1024 & 1023 = 0. Changing the number of keys means changing
        // the mask.
        table.Lookup(keys[i++ & 1023], out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Lookup)->Arg(0)->Arg(1)->Arg(2)->ArgName("table");

}  // namespace

BENCHMARK_MAIN();
