// The per-sentence work of the word records and of plain-text segmentation: copying an analysed
// sentence into its Utterance (every word copied twice, once into the list and once into its
// phrase) and cutting mixed text into script-run segments.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "markup/text_processor.h"
#include "module/records/utt_fragment.h"

namespace {

// A two-character Chinese word of two syllables with two phones each, as the analysers leave it.
std::unique_ptr<WordItem> MakeWord(int32_t break_level) {
    auto word = std::make_unique<WordItem>();
    word->SetName("\xE4\xB8\xAD\xE5\x9B\xBD");
    word->SetPos("ns");
    word->Break = break_level;
    word->Pron = std::make_unique<PronList>();
    word->Pron->Count = 2;
    word->Pron->Items = new WordPron[2];
    for (int s = 0; s < 2; ++s) {
        WordPron& syllable = word->Pron->Items[s];
        syllable.tone = 1;
        syllable.py_text = strdup("zhong1");
        syllable.pron_text = strdup("zh ong1");
        syllable.text = strdup("\xE4\xB8\xAD");
        syllable.phone_count = 2;
        syllable.phone_list = new SyllableItem[2];
        syllable.phone_list[0].Name = strdup("zh");
        syllable.phone_list[1].Name = strdup("ong");
    }
    return word;
}

void BM_SetWords(benchmark::State& state) {
    std::vector<std::unique_ptr<WordItem>> words;
    std::vector<WordItem*> pointers;
    for (int i = 0; i < state.range(0); ++i) {
        words.push_back(MakeWord(i % 4 == 3 ? 3 : 1));
        pointers.push_back(words.back().get());
    }
    UttFragment fragment;
    int32_t status = 0;
    for (auto _ : state) {
        fragment.SetWords(pointers, &status);
        benchmark::DoNotOptimize(fragment.Utt.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SetWords)->Arg(8)->Arg(40);

void BM_ParsePlainTextSplit(benchmark::State& state) {
    const std::string piece =
        "\xE4\xBB\x8A\xE5\xA4\xA9\xE5\xA4\xA9\xE6\xB0\x94"
        "fine day ";
    std::string text;
    while (static_cast<int64_t>(text.size()) < state.range(0)) text += piece;
    TextProcessor processor;
    for (auto _ : state) {
        processor.Reset();
        processor.SplitScripts = true;
        processor.ParsePlainText(text);
        benchmark::DoNotOptimize(processor.Segments.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParsePlainTextSplit)->Arg(256)->Arg(4096);

}  // namespace

BENCHMARK_MAIN();
