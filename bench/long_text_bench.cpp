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
//
// One call on 1 MB and 10 MB of text, per road and call (BM_CallMemory): the letters (es), the
// Mandarin record built from the word lists (gen_tacotron_symbols, get_qmx_extra_info stages,
// do_voicegen_qmx, fast_word_seg), the demo's Cantonese, Sichuanese and Shanghainese, American
// and British English and Japanese. The English, letters and Mandarin texts are the real-text
// corpora of bench/make_corpora.py repeated (and, for do_voicegen_qmx, fast_word_seg and English
// finalpron, the fortune files whole too); the others repeat the demo's sentences, which their
// small dictionaries read. `peak_MB` is the resident memory one call adds at its peak (with the
// heap's mapping threshold held at its starting value, see main), `output_MB` the size of its
// result, and `bound_MB` 3 times that plus 64; each row is labelled with its case. The calls that
// keep the most beside their output (do_voicegen_qmx, English finalpron, fast_word_seg) also run
// at 5 MB. The 5 and 10 MB runs take minutes: they run only when a filter names them
// (--benchmark_filter=CallMemory runs all, --benchmark_filter=CallMemory.*MB:5 those alone).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

enum class Call { kSymbols, kExtraInfo, kVoicegen, kWordSeg };

struct CallCase {
    const char* name;
    const char* resources;
    const char* language;
    Call call;
    const char* stage;   // of get_qmx_extra_info
    const char* source;  // a corpus file, or the sentences repeated
};

const char kDemo[] = KELPIE_MANDARIN_SMALL_RESOURCES;
const char kRealZh[] = KELPIE_MANDARIN_REAL_RESOURCES;
const char kCantoneseText[] = "你好，世界。我係香港人。你好世界！香港人，你好。我係人。";
const char kSichuanText[] = "你好，世界。我很巴适。你好世界！世界很安逸。我很好。";
const char kShanghaiText[] = "侬好，上海。阿拉是上海人。侬好上海！上海人，侬好。";
const char kJapaneseText[] =
    "今日は、良い天気です。駅まで歩いて三分ですが、雨の日はバスに乗ります。"
    "私は学生で、毎朝七時に起きて図書館へ行きます。東京の会議は午後二時に始まり、四時に終わりました。";

const CallCase kCallCases[] = {
    {"es", kDemo, "es", Call::kSymbols, "", "english.txt"},
    {"es_byte", kDemo, "es", Call::kExtraInfo, "byte", "english.txt"},
    {"zhcn", kRealZh, "zhcn", Call::kSymbols, "", "mandarin.txt"},
    {"zhcn_tn", kRealZh, "zhcn", Call::kExtraInfo, "tn", "mandarin.txt"},
    {"zhcn_sentbreak", kRealZh, "zhcn", Call::kExtraInfo, "sentbreak", "mandarin.txt"},
    {"zhcn_finalpron", kRealZh, "zhcn", Call::kExtraInfo, "finalpron", "mandarin.txt"},
    {"zhcn_voicegen", kRealZh, "zhcn", Call::kVoicegen, "", "mandarin.txt"},
    {"zhcn_fast_word_seg", kRealZh, "zhcn", Call::kWordSeg, "", "mandarin.txt"},
    {"cantonese", kDemo, "cantonese", Call::kSymbols, "", kCantoneseText},
    {"sichuan", kDemo, "sichuan", Call::kSymbols, "", kSichuanText},
    {"shanghai", kDemo, "shanghai", Call::kSymbols, "", kShanghaiText},
    {"enus", kDemo, "enus", Call::kSymbols, "", "english.txt"},
    {"enus_finalpron", kDemo, "enus", Call::kExtraInfo, "finalpron", "english.txt"},
    {"engb", kDemo, "engb", Call::kSymbols, "", "english.txt"},
    {"japanese", kDemo, "japanese", Call::kSymbols, "", kJapaneseText},
    // The fortune files whole, as Debian ships them.
    {"zhcn_voicegen_files", kRealZh, "zhcn", Call::kVoicegen, "", "mandarin-files.txt"},
    {"zhcn_fast_word_seg_files", kRealZh, "zhcn", Call::kWordSeg, "", "mandarin-files.txt"},
    {"enus_finalpron_files", kDemo, "enus", Call::kExtraInfo, "finalpron", "english-files.txt"},
};

// `source` (a corpus file's lines, or a text) repeated while it fits in `bytes`, then a corpus's
// lines up to that size.
std::string RepeatedText(const char* source, std::size_t bytes) {
    std::string piece = source;
    if (piece.size() > 4 && piece.compare(piece.size() - 4, 4, ".txt") == 0) {
        std::ifstream in(std::string(KELPIE_BENCH_CORPUS_DIR) + "/" + source);
        piece.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string text;
    if (piece.empty()) return text;
    while (text.size() + piece.size() <= bytes) text += piece;
    const std::size_t line_end = piece.rfind('\n', bytes - text.size());
    if (line_end != std::string::npos) text.append(piece, 0, line_end + 1);
    return text;
}

std::string RunCall(TtsFrontendEngine& engine, const CallCase& c, const std::string& text) {
    switch (c.call) {
        case Call::kSymbols:
            return engine.gen_tacotron_symbols(text.c_str());
        case Call::kExtraInfo:
            return engine.get_qmx_extra_info(text.c_str(), c.stage);
        case Call::kVoicegen:
            return engine.do_voicegen_qmx(text.c_str());
        case Call::kWordSeg:
            return engine.fast_word_seg(text.c_str());
    }
    return {};
}

void CallMemory(benchmark::State& state, const CallCase& c, std::size_t bytes) {
    // One engine per resource directory and language, kept across sizes.
    static std::map<std::string, std::unique_ptr<TtsFrontendEngine>> engines;
    std::unique_ptr<TtsFrontendEngine>& engine =
        engines[std::string(c.resources) + "|" + c.language];
    if (!engine) {
        engine = std::make_unique<TtsFrontendEngine>();
        if (!engine->initialize(c.resources) || !engine->set_lang_type(c.language)) {
            engine.reset();
        }
    }
    if (!engine) return state.SkipWithError("resources do not load (make demo builds them)");
    const std::string text = RepeatedText(c.source, bytes);
    if (text.empty()) return state.SkipWithError("no corpus (the target bench_corpora makes it)");
    double peak = 0;
    std::size_t output = 0;
    for (auto _ : state) {
        state.PauseTiming();
        malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const double start = StatusMb("VmRSS");
        state.ResumeTiming();
        std::string result = RunCall(*engine, c, text);
        state.PauseTiming();
        peak = std::max(peak, StatusMb("VmHWM") - start);
        output = result.size();
        { std::string().swap(result); }
        state.ResumeTiming();
    }
    if (output == 0) return state.SkipWithError("the call gave nothing");
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.counters["peak_MB"] = peak;
    state.counters["output_MB"] = static_cast<double>(output) / (1 << 20);
    state.counters["bound_MB"] = 3.0 * static_cast<double>(output) / (1 << 20) + 64;
}

// One call of case range(0) on range(1) MB of text an iteration, labelled with the case's name.
void BM_CallMemory(benchmark::State& state) {
    const CallCase& c = kCallCases[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(c.name);
    CallMemory(state, c, static_cast<std::size_t>(state.range(1)) << 20);
}

// The calls whose output is small beside what they hold while they run, which test the bound the
// hardest: also at 5 MB, on the corpora and on the files whole.
bool AlsoAtFiveMb(const CallCase& c) {
    const std::string name = c.name;
    return name.rfind("zhcn_voicegen", 0) == 0 || name.rfind("enus_finalpron", 0) == 0 ||
           name.rfind("zhcn_fast_word_seg", 0) == 0;
}

// Every case at 1 MB, then some at 5 MB, then every case at 10 MB.
void CallMemoryCases(benchmark::internal::Benchmark* benchmark) {
    benchmark->ArgNames({"case", "MB"})->Unit(benchmark::kMillisecond);
    for (const int64_t mb : {1, 5, 10}) {
        for (std::size_t i = 0; i < std::size(kCallCases); ++i) {
            if (mb == 5 && !AlsoAtFiveMb(kCallCases[i])) continue;
            benchmark->Args({static_cast<int64_t>(i), mb});
        }
    }
}
BENCHMARK(BM_CallMemory)->Apply(CallMemoryCases);

// True when the command line picks benchmarks by a filter of its own.
bool HasFilter(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--benchmark_filter", 18) == 0) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // The heap's threshold for mapping large blocks stays at its starting value: glibc would
    // otherwise raise it as large blocks are freed, and one call's peak would depend on the calls
    // before it. The top of the heap is trimmed only when asked (before each measured call), as
    // a process does once its thresholds have risen, rather than after every large free.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // Without a filter the 5 and 10 MB calls are left out: each takes minutes.
    std::vector<char*> args(argv, argv + argc);
    char skip_large[] = "--benchmark_filter=-MB:(5|10)$";
    if (!HasFilter(argc, argv)) args.push_back(skip_large);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
