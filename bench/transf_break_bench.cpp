// The transformer break predictor per sentence of 10, 50 and 200 characters, on the
// transformer-shaped break model (make_transf_langdata.py: units of 256 values), beside the
// model's bare run on the same rows through the per-sentence run function (clone, inputs, run,
// read: the reference, so that the ratio is the predictor's own work: lookups, classes, levels)
// and beside the network predictor's path on the same sentences (make_predict_langdata.py).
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

void Predict(benchmark::State& state, const LanguageRecord* record) {
    if (record == nullptr) return state.SkipWithError("no language data");
    bench::Sentence sentence(static_cast<int>(state.range(0)));
    int32_t status = 0;
    PredictProsodyBreak(record, 0, sentence.words, &status, 0);
    if (status != 0) return state.SkipWithError("the prediction failed");
    for (auto _ : state) {
        sentence.ResetBreaks();
        PredictProsodyBreak(record, 0, sentence.words, &status, 0);
        benchmark::DoNotOptimize(status);
    }
    state.counters["chars"] = static_cast<double>(state.range(0));
}

void BM_PredictTransformer(benchmark::State& state) { Predict(state, TransformerRecord()); }
BENCHMARK(BM_PredictTransformer)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The model alone on the rows that the predictor gives it: every character, its word-end tag and
// its word's tag.
void BM_TransformerRunOnly(benchmark::State& state) {
    const LanguageRecord* record = TransformerRecord();
    if (record == nullptr) return state.SkipWithError("no language data");
    const TransfBreakModel& model = record->TransfBreakModels[0];
    bench::Sentence sentence(static_cast<int>(state.range(0)));
    std::vector<float> rows;
    std::vector<float> part;
    int n = 0;
    for (const WordItem* word : sentence.words) {
        for (int c = 0; c < word->CharCount; ++c, ++n) {
            model.CharEmbedding->Lookup(word->GetChar(c), part);
            rows.insert(rows.end(), part.begin(), part.end());
            model.TagEmbedding->Lookup(c + 1 == word->CharCount ? "LWB" : "LW", part);
            rows.insert(rows.end(), part.begin(), part.end());
            model.PosEmbedding->Lookup(word->POS, part);
            rows.insert(rows.end(), part.begin(), part.end());
        }
    }
    const int width = static_cast<int>(rows.size()) / n;
    for (auto _ : state) {
        auto output = RunTransfBreakModel(*model.Module, rows.data(), n, width);
        if (!output) return state.SkipWithError("the run failed");
        benchmark::DoNotOptimize(output->Values.data());
    }
    state.counters["chars"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_TransformerRunOnly)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

// The network path on the same sentences: the BLSTM break network of the predictor benchmark.
void BM_PredictNetwork(benchmark::State& state) { Predict(state, NetworkRecord()); }
BENCHMARK(BM_PredictNetwork)->Arg(10)->Arg(50)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
