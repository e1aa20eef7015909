// The Mandarin dictionary built from the public word lists (about 364,000 entries) beside the
// demo's small Mandarin segmenter, on the news-like text of tests/fixtures: Segment of every
// paragraph in characters per second, the pinyin lookup of every word it cut, and the start of a
// dictionary with its segmenter (the file mapping is shared across starts, so this is the warm
// start). The peak resident memory after both directories are loaded is reported as a counter.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/seg_result.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "module/engine.h"

namespace {

// Starts with a slash because it is appended directly to a directory name.
const char kConfig[] = "/VexTokenizer_example.conf";

// Owns a dictionary and the segmenter made from it. `ok` is true only when every step up to the
// tokenizer succeeded, and callers test it before using the other members. `dict` is declared
// before `factory`, so it is destroyed after it and the pointer given to the factory outlives the
// factory.
struct Segmenter {
    explicit Segmenter(const std::string& dir) {
        // The order matters: each step runs only if the one before it succeeded, so init is not
        // called for a missing file and the factory is not given a dictionary that failed to load.
        ok = std::filesystem::exists(dir + "/lorvane.dict") && dict.init(dir + "/lorvane.dict") &&
             factory.Init((dir + kConfig).c_str(), &dict);
        tokenizer = ok ? factory.GetVexTokenizer("MARLOW_CHN") : nullptr;
        ok = tokenizer != nullptr;
        if (ok) result = tokenizer->CreateSegResult();
    }
    // Runs before the members are destroyed, so the tokenizer still exists to take its result
    // back. With `ok` false no result was created.
    ~Segmenter() {
        if (ok) tokenizer->ReleaseSegResult(result);
    }
    ws::CoreDict dict;
    ws::VexTokenizerFactory factory;
    ws::VexTokenizer* tokenizer = nullptr;
    ws::SegResult* result = nullptr;
    bool ok = false;
};

struct Text {
    std::vector<std::string> paragraphs;
    size_t characters = 0;
};

const Text& LongText() {
    static const Text text = [] {
        Text t;
        std::ifstream in(std::string(KELPIE_SOURCE_DIR) + "/tests/fixtures/mandarin_long_text.txt");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty()) continue;
            // Counts UTF-16 units rather than bytes, so that rates read as characters: 100 common
            // Han characters take 300 bytes in UTF-8 but add 100 here.
            t.characters += ws::EncodeConverter::utf8ToUtf16(line).size();
            t.paragraphs.push_back(line);
        }
        return t;
    }();
    return text;
}

// Built on first use and kept until the process ends, so its memory stays in the peak reported by
// later benchmarks. Its single `result` is shared by the benchmarks that segment with it.
Segmenter& Real() {
    static Segmenter segmenter(KELPIE_MANDARIN_REAL_DIR);
    return segmenter;
}
Segmenter& Small() {
    static Segmenter segmenter(KELPIE_MANDARIN_SMALL_DIR);
    return segmenter;
}

// On Linux ru_maxrss is in kilobytes, so 204800 is reported as 200 MB. It is the peak of the whole
// process and never falls, so a benchmark's figure also covers whatever ran before it. To measure
// one directory alone, run its benchmark in a process of its own.
void ReportMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MB"] = double(usage.ru_maxrss) / 1024.0;
}

void SegmentText(benchmark::State& state, Segmenter& s) {
    if (!s.ok) {
        state.SkipWithError("the directory is not built (make demo builds the real one)");
        return;
    }
    const Text& text = LongText();
    for (auto _ : state) {
        for (const std::string& paragraph : text.paragraphs) {
            if (s.tokenizer->Segment(paragraph.data(), uint32_t(paragraph.size()),
                                     ws::kEncodingUtf8, 0x20000, nullptr, s.result) != 0) {
                state.SkipWithError("Segment failed");
                return;
            }
        }
    }
    // kIsRate divides the total by the measured time: 5,000 characters over 200 iterations in 2
    // seconds give 500,000 chars/s.
    state.counters["chars/s"] = benchmark::Counter(
        double(text.characters) * double(state.iterations()), benchmark::Counter::kIsRate);
    ReportMemory(state);
}

void BM_SegmentReal(benchmark::State& state) { SegmentText(state, Real()); }
void BM_SegmentSmall(benchmark::State& state) { SegmentText(state, Small()); }

// The reading of every word of the text as the analyser asks for it: by the word and its tag.
void BM_PinyinReal(benchmark::State& state) {
    Segmenter& s = Real();
    if (!s.ok) {
        state.SkipWithError("the directory is not built (make demo builds the real one)");
        return;
    }
    // The words are cut and tagged before the timed loop, so that only the dictionary lookups are
    // measured.
    std::vector<std::pair<std::string, std::string>> words;
    for (const std::string& paragraph : LongText().paragraphs) {
        s.tokenizer->Segment(paragraph.data(), uint32_t(paragraph.size()), ws::kEncodingUtf8,
                             0x20000, nullptr, s.result);
        for (ws::SegToken* token = s.result->GetFirstToken(1); token != nullptr;
             token = token->next) {
            // The text is copied by its length, and before the next paragraph is segmented into
            // the same result object.
            words.emplace_back(std::string(token->text, token->length),
                               s.result->GetPosTagName(token->posTag));
        }
    }
    std::string pinyin;
    for (auto _ : state) {
        size_t found = 0;
        // Adding up the return values gives DoNotOptimize something that depends on every lookup.
        // One iteration covers the whole word list, so the time per lookup comes from the words/s
        // counter.
        for (const auto& [word, tag] : words) found += s.dict.getPinyin(word, tag, pinyin, nullptr);
        benchmark::DoNotOptimize(found);
    }
    state.counters["words/s"] = benchmark::Counter(
        double(words.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void StartSegmenter(benchmark::State& state, const std::string& dir) {
    for (auto _ : state) {
        // A fresh object rather than Real() or Small(). It is destroyed at the end of each
        // iteration, so the time covers taking the segmenter down as well as starting it.
        Segmenter s(dir);
        if (!s.ok) {
            state.SkipWithError("the directory is not built (make demo builds the real one)");
            return;
        }
    }
    ReportMemory(state);
}
void BM_StartReal(benchmark::State& state) { StartSegmenter(state, KELPIE_MANDARIN_REAL_DIR); }
void BM_StartSmall(benchmark::State& state) { StartSegmenter(state, KELPIE_MANDARIN_SMALL_DIR); }

// The whole front end on the text, on the demo's resources with this Mandarin record and "ws"
// beside the demo's small Mandarin; and the start of an engine with Mandarin selected.
std::unique_ptr<TtsFrontendEngine> MandarinEngine(const char* resources) {
    // The language is set only after the resources load. If either step fails the engine is freed
    // here and the caller gets null.
    auto engine = std::make_unique<TtsFrontendEngine>();
    if (!engine->initialize(resources) || !engine->set_lang_type("zhcn")) return nullptr;
    return engine;
}

void Symbols(benchmark::State& state, const char* resources) {
    // Made before the loop, so its start is not timed, and freed on return. Each call of the
    // benchmark function makes its own engine.
    const auto engine = MandarinEngine(resources);
    if (!engine) return state.SkipWithError("the resources do not load (make demo builds them)");
    const Text& text = LongText();
    for (auto _ : state) {
        for (const std::string& paragraph : text.paragraphs) {
            std::string symbols = engine->gen_tacotron_symbols(paragraph.c_str());
            benchmark::DoNotOptimize(symbols);
        }
    }
    state.counters["chars/s"] = benchmark::Counter(
        double(text.characters) * double(state.iterations()), benchmark::Counter::kIsRate);
    ReportMemory(state);
}
void BM_SymbolsReal(benchmark::State& state) { Symbols(state, KELPIE_MANDARIN_REAL_RESOURCES); }
void BM_SymbolsSmall(benchmark::State& state) { Symbols(state, KELPIE_MANDARIN_SMALL_RESOURCES); }

void Start(benchmark::State& state, const char* resources) {
    for (auto _ : state) {
        // The engine is a temporary that dies within the condition, so each iteration times a
        // complete start and the teardown after it.
        if (!MandarinEngine(resources)) {
            return state.SkipWithError("the resources do not load (make demo builds them)");
        }
    }
    ReportMemory(state);
}
void BM_InitializeAndSetLangReal(benchmark::State& state) {
    Start(state, KELPIE_MANDARIN_REAL_RESOURCES);
}
void BM_InitializeAndSetLangSmall(benchmark::State& state) {
    Start(state, KELPIE_MANDARIN_SMALL_RESOURCES);
}

// Benchmarks run in the order they are registered. Because the peak never falls, maxrss_MB of
// BM_SymbolsSmall in a full run is at least that of BM_SymbolsReal.
BENCHMARK(BM_SymbolsReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SymbolsSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitializeAndSetLangReal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InitializeAndSetLangSmall)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentReal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SegmentSmall)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PinyinReal)->Unit(benchmark::kMicrosecond);
// In a full run the segmenting benchmarks come first, so Real() and Small() already hold their
// dictionaries while these two start further ones.
BENCHMARK(BM_StartReal)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StartSmall)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
