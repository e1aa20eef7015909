// The per-sentence work of the word records and of plain-text segmentation: copying an analysed
// sentence into its Utterance (every word copied twice, once into the list and once into its
// phrase) and cutting mixed text into script-run segments.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "markup/text_processor.h"
#include "module/records/utt_fragment.h"

// Heap bytes in use and their peak, counted by wrapping glibc's allocator: the split allocates
// with calloc, which a replaced operator new would not see.
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void __libc_free(void* pointer);
}

namespace {

std::atomic<int64_t> heap_in_use{0};
std::atomic<int64_t> heap_peak{0};

void* Counted(void* pointer) {
    if (pointer != nullptr) {
        const int64_t now = heap_in_use += static_cast<int64_t>(malloc_usable_size(pointer));
        int64_t peak = heap_peak.load();
        while (now > peak && !heap_peak.compare_exchange_weak(peak, now)) {
        }
    }
    return pointer;
}

void Uncount(void* pointer) {
    if (pointer != nullptr) heap_in_use -= static_cast<int64_t>(malloc_usable_size(pointer));
}

}  // namespace

extern "C" {
void* malloc(std::size_t size) { return Counted(__libc_malloc(size)); }
void* calloc(std::size_t count, std::size_t size) { return Counted(__libc_calloc(count, size)); }
void* realloc(void* pointer, std::size_t size) {
    Uncount(pointer);
    return Counted(__libc_realloc(pointer, size));
}
void free(void* pointer) {
    Uncount(pointer);
    __libc_free(pointer);
}
}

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

// The same utterance built by taking what the words hold, as a caller that releases its words
// after does; the words are made again outside the timing.
void BM_TakeWords(benchmark::State& state) {
    UttFragment fragment;
    int32_t status = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<std::unique_ptr<WordItem>> words;
        std::vector<WordItem*> pointers;
        for (int i = 0; i < state.range(0); ++i) {
            words.push_back(MakeWord(i % 4 == 3 ? 3 : 1));
            pointers.push_back(words.back().get());
        }
        state.ResumeTiming();
        fragment.TakeWords(pointers, &status);
        benchmark::DoNotOptimize(fragment.Utt.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TakeWords)->Arg(8)->Arg(40);

// Mixed Chinese and Latin text cut into script runs; the throughput should not fall with the
// length, and "peak/text" is the most heap that one call holds, over the text's size.
void BM_ParsePlainTextSplit(benchmark::State& state) {
    const std::string piece =
        "\xE4\xBB\x8A\xE5\xA4\xA9\xE5\xA4\xA9\xE6\xB0\x94"
        "fine day ";
    std::string text;
    while (static_cast<int64_t>(text.size()) < state.range(0)) text += piece;
    TextProcessor processor;
    int64_t peak = 0;
    for (auto _ : state) {
        processor.Reset();
        processor.SplitScripts = true;
        const int64_t before = heap_in_use.load();
        heap_peak = before;
        processor.ParsePlainText(text);
        benchmark::DoNotOptimize(processor.Segments.data());
        peak = std::max(peak, heap_peak.load() - before);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    state.counters["peak/text"] = static_cast<double>(peak) / static_cast<double>(text.size());
}
BENCHMARK(BM_ParsePlainTextSplit)
    ->Arg(256)
    ->Arg(4 << 10)
    ->Arg(64 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
