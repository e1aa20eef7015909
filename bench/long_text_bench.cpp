// Long requests whose cost must grow with their length only.
//
// Unpunctuated Mandarin: the news-like text of tests/fixtures with its punctuation taken out,
// repeated to 1 KB, 64 KB and 1 MB, on the Mandarin resources built from the public word lists
// (tools/make_mandarin_resources.py). Every sentence of it is cut where the word segmenter and the
// break network put a phrase boundary. BM_Cut* run the sentence separator alone: with its search
// reading a window of the text ahead (BM_CutUnpunctuated), and as the search over the whole rest of
// the text for every cut would (BM_CutWholeRest, the peer, at 1 KB and 16 KB only: it grows with
// the square of the length). BM_Symbols* run gen_tacotron_symbols from end to end on the
// unpunctuated text and, beside it, on the same characters with their punctuation.
//
// SSML with many breaks: a document of N short Mandarin sentences each followed by a break,
// beside the same sentences ended by full stops, on the demo's small Mandarin. Besides the time,
// `peak_MB` is what one call adds to the process's resident memory at its peak.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "common/text_convert.h"
#include "markup/sentence_separator.h"
#include "module/engine.h"
#include "module/language/language_data.h"
#include "module/record_splitter.h"

namespace {

constexpr int32_t kPinYin = 5;

bool IsPunctuation(char16_t unit) {
    return !(unit >= u'0' && unit <= u'9') && !(unit >= u'A' && unit <= u'Z') &&
           !(unit >= u'a' && unit <= u'z') && !(unit >= 0x3400 && unit <= 0x9FFF);
}

// The news text, without line ends, repeated to `bytes` (cut at a character); with
// `punctuated` false every mark and space is dropped first.
std::string NewsText(std::size_t bytes, bool punctuated) {
    std::ifstream in(std::string(KELPIE_SOURCE_DIR) + "/tests/fixtures/mandarin_long_text.txt");
    std::u16string units, kept;
    std::string line;
    while (std::getline(in, line)) {
        std::u16string line_units;
        Utf8ToUtf16(line, line_units);
        units += line_units;
    }
    for (const char16_t unit : units) {
        if (unit != u'\r' && (punctuated || !IsPunctuation(unit))) kept += unit;
    }
    const std::string piece = Utf16ToUtf8(kept);
    std::string text;
    while (text.size() + piece.size() <= bytes) text += piece;
    std::u16string rest;
    Utf8ToUtf16(piece.substr(0, bytes - text.size()), rest);
    return text + Utf16ToUtf8(rest);  // a character cut in two is dropped
}

// The Mandarin record of the resources built from the word lists, with its word segmenter.
struct RealMandarin {
    RealMandarin() {
        if (LoadLanguageData(data, KELPIE_MANDARIN_REAL_RESOURCES) != 0) return;
        for (LanguageRecord& candidate : data.Records) {
            if (candidate.TypeId == kPinYin && candidate.Segmenter != nullptr) {
                splitter = std::make_unique<RecordSentenceSplitter>(candidate);
            }
        }
    }
    ~RealMandarin() { data.Release(); }
    LanguageData data;
    std::unique_ptr<RecordSentenceSplitter> splitter;
};

RealMandarin& Real() {
    static RealMandarin real;
    return real;
}

void Cut(benchmark::State& state, std::size_t search_units) {
    RealMandarin& real = Real();
    if (!real.splitter) return state.SkipWithError("no Mandarin resources (make demo builds them)");
    TextSegment segment;
    segment.Text = NewsText(static_cast<std::size_t>(state.range(0)), false);
    segment.ScriptType = 0;
    const SeparatorLanguage language{kPinYin, real.splitter.get(), search_units};
    std::size_t sentences = 0;
    for (auto _ : state) {
        FragmentList fragments;
        int32_t status = 0;
        DoSentenceSeparator(language, {&segment}, &fragments, &status);
        sentences = fragments.size();
        benchmark::DoNotOptimize(fragments.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(segment.Text.size()));
    state.counters["sentences"] = static_cast<double>(sentences);
}

// 1 KB, 64 KB and 1 MB of text.
void TextSizes(benchmark::internal::Benchmark* benchmark) {
    benchmark->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);
}

void BM_CutUnpunctuated(benchmark::State& state) { Cut(state, kPhraseSearchUnits); }
BENCHMARK(BM_CutUnpunctuated)->Apply(TextSizes)->Arg(16 << 10);

void BM_CutWholeRest(benchmark::State& state) { Cut(state, SIZE_MAX); }
BENCHMARK(BM_CutWholeRest)->Arg(1 << 10)->Arg(16 << 10)->Unit(benchmark::kMillisecond);

std::unique_ptr<TtsFrontendEngine> MandarinEngine(const char* resources) {
    auto engine = std::make_unique<TtsFrontendEngine>();
    if (!engine->initialize(resources) || !engine->set_lang_type("zhcn")) return nullptr;
    return engine;
}

void Symbols(benchmark::State& state, bool punctuated) {
    static const auto engine = MandarinEngine(KELPIE_MANDARIN_REAL_RESOURCES);
    if (!engine) return state.SkipWithError("no Mandarin resources (make demo builds them)");
    const std::string text = NewsText(static_cast<std::size_t>(state.range(0)), punctuated);
    for (auto _ : state) {
        std::string symbols = engine->gen_tacotron_symbols(text.c_str());
        benchmark::DoNotOptimize(symbols);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_SymbolsUnpunctuated(benchmark::State& state) { Symbols(state, false); }
BENCHMARK(BM_SymbolsUnpunctuated)->Apply(TextSizes);

void BM_SymbolsPunctuated(benchmark::State& state) { Symbols(state, true); }
BENCHMARK(BM_SymbolsPunctuated)->Apply(TextSizes);

// A line of /proc/self/status ("VmRSS", "VmHWM") in MB.
double StatusMb(const std::string& key) {
    std::ifstream status("/proc/self/status");
    std::string name;
    double kb = 0;
    while (status >> name) {
        if (name == key + ":" && status >> kb) return kb / 1024.0;
        status.ignore(1 << 10, '\n');
    }
    return 0;
}

// What one call adds to the resident memory at its peak, in MB: the free heap goes back to the
// system first and the peak mark is reset, so that only this call's memory raises it.
double PeakGrowthOfOneCall(TtsFrontendEngine& engine, const std::string& document) {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const double start = StatusMb("VmRSS");
    const std::string symbols = engine.gen_tacotron_symbols(document.c_str());
    benchmark::DoNotOptimize(symbols);
    return StatusMb("VmHWM") - start;
}

void Document(benchmark::State& state, const char* sentence_end) {
    static const auto engine = MandarinEngine(KELPIE_MANDARIN_SMALL_RESOURCES);
    if (!engine) return state.SkipWithError("no demo resources");
    std::string document = "<speak>";
    for (int64_t i = 0; i < state.range(0); ++i) document += std::string("你好") + sentence_end;
    document += "</speak>";
    for (auto _ : state) {
        std::string symbols = engine->gen_tacotron_symbols(document.c_str());
        benchmark::DoNotOptimize(symbols);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(document.size()));
    state.counters["peak_MB"] = PeakGrowthOfOneCall(*engine, document);
}

void BM_SsmlBreaks(benchmark::State& state) { Document(state, "<break time=\"10ms\"/>"); }
BENCHMARK(BM_SsmlBreaks)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_SsmlFullStops(benchmark::State& state) { Document(state, "。"); }
BENCHMARK(BM_SsmlFullStops)->Arg(2000)->Arg(8000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
