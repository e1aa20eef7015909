// The reading form that every text call makes at the door, on texts of 64 KB: ASCII prose,
// Chinese, Japanese and Russian (the quick check passes all of them), French written decomposed and
// Korean written in conjoining jamo (the slow road), each beside utf8proc's own NFC with the
// ignorable code points stripped (utf8proc_map), the plain road over the whole text. Throughput in
// bytes of the input. Then the real-text corpora of symbols_bench (bench/make_corpora.py), line by
// line as gen_tacotron_symbols reads them there: the door's share of those roads.
#include <benchmark/benchmark.h>
#include <utf8proc.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/reading_form.h"

namespace {

const char* const kPieces[] = {
    "The quick brown fox jumps over the lazy dog, and 42 items cost $3.50. ",
    "今天是2024年3月5日，天气很好。我们一起去北京吧！",
    "今日は、良い天気です。がっこうでパンを食べる。",
    "Поезд № 7 уходит в 9:45, а следующий прибывает в 10:15 на третий путь. ",
    "Le cafe\u0301 e\u0301tait tre\u0300s bon a\u0300 Noe\u0308l. ",
    "\u1112\u1161\u11AB\u1100\u116E\u11A8\u110B\u1165\u1105\u1173\u11AF \u1107\u1162\u110B\u116F"
    "\u110B\u116D. ",
};
const char* const kNames[] = {"ascii",   "chinese",    "japanese",
                              "russian", "french_nfd", "korean_jamo"};

std::string Text(int kind) {
    std::string text;
    while (text.size() < (64u << 10)) text += kPieces[kind];
    return text;
}

void BM_ReadingForm(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) benchmark::DoNotOptimize(ReadingForm(text));
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ReadingForm)->DenseRange(0, 5);

void BM_Utf8procNfcIgnoring(benchmark::State& state) {
    const std::string text = Text(static_cast<int>(state.range(0)));
    state.SetLabel(kNames[state.range(0)]);
    for (auto _ : state) {
        utf8proc_uint8_t* out = nullptr;
        const utf8proc_ssize_t length = utf8proc_map(
            reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
            static_cast<utf8proc_ssize_t>(text.size()), &out,
            static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_IGNORE));
        benchmark::DoNotOptimize(length);
        std::free(out);
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_Utf8procNfcIgnoring)->DenseRange(0, 5);

const char* const kCorpora[] = {"mandarin.txt", "english.txt"};

void BM_ReadingFormCorpus(benchmark::State& state) {
    const char* name = kCorpora[state.range(0)];
    std::ifstream in(std::string(KELPIE_BENCH_CORPUS_DIR) + "/" + name);
    std::vector<std::string> lines;
    size_t bytes = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        bytes += line.size();
        lines.push_back(line);
    }
    if (lines.empty()) return state.SkipWithError("no corpus (bench/make_corpora.py makes it)");
    state.SetLabel(name);
    for (auto _ : state) {
        for (const std::string& line : lines) benchmark::DoNotOptimize(ReadingForm(line));
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ReadingFormCorpus)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
