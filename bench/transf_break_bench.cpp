// The transformer break predictor per sentence of 10, 50 and 200 characters, on the
// transformer-shaped break model (make_transf_langdata.py: units of 256 values): as an analyser
// runs it (one kept clone) and with a clone per call; beside the model's bare run on the same
// rows (lookups, classes and levels are then the predictor's own work), per call and on a kept
// clone; beside the network predictor's path on the same sentences (make_predict_langdata.py);
// and, for both paths, with a new sentence length on every call.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "analyzer/nn/net_break.h"
#include "analyzer/nn/word_embedding.h"
#include "bench/break_sentence.h"
#include "common/file_ptr.h"
#include "module/language/language_data.h"
#include "module/language/transf_break_run.h"
#include "module/records/word_item.h"

namespace {

std::unique_ptr<LanguageData> Load(const char* folder) {
    auto loaded = std::make_unique<LanguageData>();
    const std::string path =
        std::string(KELPIE_BINARY_DIR) + "/bench/" + folder + "/" + kLanguageDataFileName;
    FilePtr file = OpenFile(path, "rb");
    if (file == nullptr || ReadLanguageData(*loaded, file.get()) != 0) loaded->Records.clear();
    return loaded;
}

const LanguageRecord* TransformerRecord() {
    static const std::unique_ptr<LanguageData> data = Load("transf");
    if (data->Records.empty() || data->Records[0].TransfBreakModels.empty()) return nullptr;
    return &data->Records[0];
}

const LanguageRecord* NetworkRecord() {
    static const std::unique_ptr<LanguageData> data = Load("predict");
    return data->Records.empty() ? nullptr : &data->Records[0];
}

// `runs` null: a clone per call, as a caller without a kept clone runs it.
void Predict(benchmark::State& state, const LanguageRecord* record, TransfBreakRuns* runs) {
    if (record == nullptr) return state.SkipWithError("no language data");
    bench::Sentence sentence(static_cast<int>(state.range(0)));
    int32_t status = 0;
    PredictProsodyBreak(record, 0, sentence.words, &status, 0, runs);
    if (status != 0) return state.SkipWithError("the prediction failed");
    for (auto _ : state) {
        sentence.ResetBreaks();
        PredictProsodyBreak(record, 0, sentence.words, &status, 0, runs);
        benchmark::DoNotOptimize(status);
    }
    state.counters["chars"] = static_cast<double>(state.range(0));
}

// As an analyser runs it: one kept clone for all its sentences.
void BM_PredictTransformer(benchmark::State& state) {
    TransfBreakRuns runs;
    Predict(state, TransformerRecord(), &runs);
}
BENCHMARK(BM_PredictTransformer)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_PredictTransformerPerCall(benchmark::State& state) {
    Predict(state, TransformerRecord(), nullptr);
}
BENCHMARK(BM_PredictTransformerPerCall)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

// Sentences of the given length and one character more in turn, so that every call has a new
// length and resizes the kept clone: the cost of real text, where lengths rarely repeat.
void Alternate(benchmark::State& state, const LanguageRecord* record, TransfBreakRuns* runs) {
    if (record == nullptr) return state.SkipWithError("no language data");
    const int n = static_cast<int>(state.range(0));
    bench::Sentence sentences[2] = {bench::Sentence(n), bench::Sentence(n + 1)};
    int32_t status = 0;
    int turn = 0;
    for (auto _ : state) {
        bench::Sentence& sentence = sentences[turn];
        turn = 1 - turn;
        sentence.ResetBreaks();
        PredictProsodyBreak(record, 0, sentence.words, &status, 0, runs);
        if (status != 0) return state.SkipWithError("the prediction failed");
    }
    state.counters["chars"] = static_cast<double>(n);
}

void BM_PredictTransformerNewLengths(benchmark::State& state) {
    TransfBreakRuns runs;
    Alternate(state, TransformerRecord(), &runs);
}
BENCHMARK(BM_PredictTransformerNewLengths)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_PredictNetworkNewLengths(benchmark::State& state) {
    Alternate(state, NetworkRecord(), nullptr);
}
BENCHMARK(BM_PredictNetworkNewLengths)->Arg(10)->Arg(200)->Unit(benchmark::kMicrosecond);

// The rows that the predictor gives the model: every character, its word-end tag and its word's
// tag.
std::vector<float> Rows(const TransfBreakModel& model, const bench::Sentence& sentence, int* n) {
    std::vector<float> rows;
    std::vector<float> part;
    *n = 0;
    for (const WordItem* word : sentence.words) {
        for (int c = 0; c < word->CharCount; ++c, ++*n) {
            model.CharEmbedding->Lookup(word->GetChar(c), part);
            rows.insert(rows.end(), part.begin(), part.end());
            model.TagEmbedding->Lookup(c + 1 == word->CharCount ? "LWB" : "LW", part);
            rows.insert(rows.end(), part.begin(), part.end());
            model.PosEmbedding->Lookup(word->POS, part);
            rows.insert(rows.end(), part.begin(), part.end());
        }
    }
    return rows;
}

// The model alone on those rows, `runs` as above.
void RunOnly(benchmark::State& state, TransfBreakRuns* runs) {
    const LanguageRecord* record = TransformerRecord();
    if (record == nullptr) return state.SkipWithError("no language data");
    const TransfBreakModel& model = record->TransfBreakModels[0];
    bench::Sentence sentence(static_cast<int>(state.range(0)));
    int n = 0;
    const std::vector<float> rows = Rows(model, sentence, &n);
    const int width = static_cast<int>(rows.size()) / n;
    for (auto _ : state) {
        auto output = runs != nullptr ? runs->Run(model.Module, rows.data(), n, width)
                                      : RunTransfBreakModel(*model.Module, rows.data(), n, width);
        if (!output) return state.SkipWithError("the run failed");
        benchmark::DoNotOptimize(output->Values.data());
    }
    state.counters["chars"] = static_cast<double>(state.range(0));
}

void BM_TransformerRunOnly(benchmark::State& state) { RunOnly(state, nullptr); }
BENCHMARK(BM_TransformerRunOnly)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

void BM_TransformerKeptRunOnly(benchmark::State& state) {
    TransfBreakRuns runs;
    RunOnly(state, &runs);
}
BENCHMARK(BM_TransformerKeptRunOnly)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The network path on the same sentences: the BLSTM break network of the predictor benchmark.
void BM_PredictNetwork(benchmark::State& state) { Predict(state, NetworkRecord(), nullptr); }
BENCHMARK(BM_PredictNetwork)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
