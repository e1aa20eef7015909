// The Mandarin analyser's segment analysis over 10 KB of text beside the word segmenter alone on
// the same text (what normalisation, the replacement map, tagging, hard breaks and the word
// records add), and the pronunciation lookup of one word beside one core-dictionary lookup of
// it. The dictionary is the segmenter benchmark's 200,000-word table.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "analyzer/mandarin_analyzer.h"
#include "analyzer/mandarin_lexicon.h"
#include "common/text_convert.h"
#include "externals/vived_eviv/src/seg_result.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "module/language/language_record.h"
#include "module/records/word_item.h"
#include "tn/text_segment.h"

namespace {

// The table's syllables and their phones.
const std::pair<const char*, const char*> kSyllables[] = {
    {"zhong", "zh ong"}, {"guo", "g uo"},   {"ren", "r en"}, {"min", "m in"},
    {"xing", "x ing"},   {"hang", "h ang"}, {"da", "d a"},   {"xue", "x ve"},
    {"sheng", "sh eng"}, {"shi", "sh i"},   {"jie", "j ie"},
};
// The position in this list becomes the PhoneId set in Fixture, so "zh" gets 0 and "ong" gets 9.
// The list holds each phone used in kSyllables once.
const char* const kPhones[] = {"zh", "g",  "r",  "m",   "x",   "h", "d",  "sh",  "j", "ong",
                               "uo", "en", "in", "ing", "ang", "a", "ve", "eng", "i", "ie"};

// Keeps the text before the first tab of each line; in a line without a tab, find gives npos and
// substr keeps the whole line. Words stay in file order, so `limit` selects the start of the
// table.
std::vector<std::string> ReadWords(std::size_t limit) {
    std::ifstream in(KELPIE_MANDARIN_BENCH_TABLE);
    std::vector<std::string> words;
    std::string line;
    while (words.size() < limit && std::getline(in, line)) {
        words.push_back(line.substr(0, line.find('\t')));
    }
    return words;
}

// About `bytes` of text: dictionary words, a comma every few words and a full stop now and then.
std::string MakeText(const std::vector<std::string>& words, std::size_t bytes) {
    // A fixed seed with a plain modulo gives the same text on every run: the standard fixes the
    // output of mt19937, but not that of the library's distributions.
    std::mt19937 rng(2026);
    std::string text;
    int since = 0;
    while (text.size() < bytes) {
        text += words[rng() % words.size()];
        // A mark follows every sixth word, and about one mark in three is a full stop. The size is
        // tested only before a word is added, so the text ends on a whole word or mark and can run
        // slightly past `bytes`.
        if (++since >= 6) {
            text += rng() % 3 == 0 ? "。" : "，";
            since = 0;
        }
    }
    return text;
}

// Fills by hand the parts of a LanguageRecord that the benchmarks use. `tokenizer` tells whether
// that worked: when the dictionary or the configuration fails to load, the early returns leave it
// null, with `words` and `text` empty.
struct Fixture {
    LanguageRecord record;
    ws::VexTokenizer* tokenizer = nullptr;
    std::vector<std::string> words;
    std::string text;
    TextSegment segment;

    Fixture() {
        auto phones = std::make_unique<LanguagePhoneSet>();
        phones->Count = static_cast<int32_t>(std::size(kPhones));
        phones->Phones = new SyllableItem[std::size(kPhones)];
        for (int32_t i = 0; i < phones->Count; ++i) {
            phones->Phones[i].PhoneId = i;
            phones->Phones[i].Name = DupString(kPhones[i], nullptr);
        }
        record.PhoneSet = std::move(phones);
        for (const auto& [syllable, phone_text] : kSyllables) record.Lexicon[syllable] = phone_text;
        // The same value that bench/long_text_bench.cpp names kPinYin.
        record.TypeId = 5;
        record.SegDict = std::make_unique<ws::CoreDict>();
        const std::string dir = KELPIE_MANDARIN_BENCH_WS;
        if (!record.SegDict->init(dir + "/lorvane.dict")) return;
        record.SegFactory = std::make_unique<ws::VexTokenizerFactory>();
        // The factory receives a plain pointer to the dictionary the record owns, so SegDict is
        // loaded first and is not replaced afterwards.
        if (!record.SegFactory->Init((dir + "/VexTokenizer_example.conf").c_str(),
                                     record.SegDict.get())) {
            return;
        }
        record.Segmenter = record.SegFactory->GetVexTokenizer("MARLOW_CHN");
        tokenizer = record.Segmenter;
        words = ReadWords(20000);
        text = MakeText(words, 10 * 1024);
    }
};

// Built on the first call and then shared, so loading stays outside the timed loops and the
// benchmarks work on the same words and text.
Fixture& Data() {
    static Fixture fixture;
    return fixture;
}

// The caller owns the words that AnalyzeSegment puts in the vector. Clearing it leaves no freed
// pointer behind when the same vector is passed in again.
void ReleaseWords(std::vector<WordItem*>& words) {
    for (WordItem* word : words) delete word;
    words.clear();
}

void BM_AnalyzeSegment(benchmark::State& state) {
    Fixture& data = Data();
    if (data.tokenizer == nullptr) {
        state.SkipWithError("no segmenter");
        return;
    }
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.record, nullptr);
    std::vector<WordItem*> words;
    for (auto _ : state) {
        int32_t status = 0;
        analyzer.AnalyzeSegment(data.text, &data.segment, words, &status);
        benchmark::DoNotOptimize(words.data());
        // The release is inside the timed loop, so the figure includes freeing the words as well
        // as making them.
        ReleaseWords(words);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.text.size()));
}
BENCHMARK(BM_AnalyzeSegment)->Unit(benchmark::kMicrosecond);

void BM_SegmentAlone(benchmark::State& state) {
    Fixture& data = Data();
    if (data.tokenizer == nullptr) {
        state.SkipWithError("no segmenter");
        return;
    }
    // One result object serves all iterations, which keeps its creation out of the timing. It goes
    // back to the tokenizer that made it.
    ws::SegResult* result = data.tokenizer->CreateSegResult();
    for (auto _ : state) {
        const int rc =
            data.tokenizer->Segment(data.text.data(), static_cast<uint32_t>(data.text.size()),
                                    ws::kEncodingUtf8, 0x20000, nullptr, result);
        benchmark::DoNotOptimize(rc);
        benchmark::DoNotOptimize(result->GetFirstToken(1));
    }
    data.tokenizer->ReleaseSegResult(result);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.text.size()));
}
BENCHMARK(BM_SegmentAlone)->Unit(benchmark::kMicrosecond);

// One word's pronunciation: lookup (tag, then none), syllables and phones.
void BM_LookupLexiconPerWord(benchmark::State& state) {
    Fixture& data = Data();
    LocaleTextAnalyzerPinYin analyzer;
    analyzer.Init(&data.record, nullptr);
    std::vector<std::unique_ptr<WordItem>> words;
    for (std::size_t i = 0; i < 1024; ++i) {
        // The step of 7919 spreads the picks over the list: with 20,000 words the indices run 0,
        // 7919, 15838, 3757 and so on. It shares no factor with 20,000, so the 1024 picks are then
        // distinct. BM_CoreDictLookup picks the same way, which keeps the two comparable.
        words.push_back(std::make_unique<WordItem>());
        words.back()->SetName(data.words[(i * 7919) % data.words.size()].c_str());
        words.back()->SetPos("n");
    }
    std::size_t next = 0;
    for (auto _ : state) {
        WordItem* word = words[next++ % words.size()].get();
        // The 1024 words come round again, so the pronunciation left by the previous visit is
        // dropped before the word is looked up afresh.
        word->Pron.reset();
        std::string pronunciation;
        int32_t status = 0;
        if (analyzer.LookupPronunciation(word, &pronunciation, &status)) {
            analyzer.FillWordProns(word, pronunciation, &status);
        }
        benchmark::DoNotOptimize(word->Pron.get());
    }
}
BENCHMARK(BM_LookupLexiconPerWord);

void BM_CoreDictLookup(benchmark::State& state) {
    Fixture& data = Data();
    std::vector<std::string> words;
    for (std::size_t i = 0; i < 1024; ++i)
        words.push_back(data.words[(i * 7919) % data.words.size()]);
    std::size_t next = 0;
    for (auto _ : state) {
        // A new map for each lookup, so the time includes building and freeing its entries.
        std::map<std::string, std::string> readings;
        const bool found = data.record.SegDict->getPinyin(words[next++ % words.size()], readings);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(readings.size());
    }
}
BENCHMARK(BM_CoreDictLookup);

}  // namespace

// Outside the unnamed namespace because the macro defines main.
BENCHMARK_MAIN();
