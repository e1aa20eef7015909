// The segmenter's dictionary on 200,000 words: id lookups, longest matches, pinyin and
// part-of-speech lookups, and loading (first mapping and a cached one), beside a std::unordered_map
// of the same words in the same program. The map's longest match probes from the longest word
// length down, as a hash table must.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"

namespace {

// words and units hold the same entries but are shuffled separately, so after setup the same index
// names different words in the two.
struct Data {
    std::vector<std::string> words;     // UTF-8
    std::vector<std::u16string> units;  // the same words
    std::vector<std::u16string> texts;  // runs of words glued together
    std::unordered_map<std::u16string, int> map;
    size_t longest = 0;
    ws::CoreDict dict;
};

// Built on the first call, which each benchmark makes before its timed loop. The object is never
// deleted, so no teardown of it runs at exit.
Data& Shared() {
    static Data* data = [] {
        auto* d = new Data;
        std::ifstream in(KELPIE_WS_BENCH_TABLE);
        std::string line;
        while (std::getline(in, line)) {
            // The word is the text before the first tab; a line without a tab is taken whole.
            d->words.push_back(line.substr(0, line.find('\t')));
            d->units.push_back(ws::EncodeConverter::utf8ToUtf16(d->words.back()));
            // Numbers start at 1 in order of first appearance, and a repeated word keeps its first
            // number. That leaves 0 free to mean "no match" in BM_MapLongestProbe.
            d->map.emplace(d->units.back(), int(d->map.size()) + 1);
            // Counted in UTF-16 units, the same measure that the probe loop cuts its prefixes by.
            d->longest = std::max(d->longest, d->units.back().size());
        }
        std::mt19937 random(7);
        for (int i = 0; i < 4096; ++i) {
            // Words are added until the text has at least 12 units: lengths 2, 3, 4 and 2 make 11,
            // so a fifth word follows. As each text starts with a listed word, the map's probe
            // finds a match in every one.
            std::u16string text;
            while (text.size() < 12) text += d->units[random() % d->units.size()];
            d->texts.push_back(text);
        }
        if (!d->dict.init(KELPIE_WS_BENCH_DICT)) std::abort();
        // Shuffled after the texts are drawn, so the lookups below do not walk the table in file
        // order, where neighbouring words could share cached data.
        std::shuffle(d->words.begin(), d->words.end(), random);
        std::shuffle(d->units.begin(), d->units.end(), random);
        return d;
    }();
    return *data;
}

void BM_DictGetWordId(benchmark::State& state) {
    Data& d = Shared();
    size_t i = 0;
    for (auto _ : state) {
        const std::string& word = d.words[i++ % d.words.size()];
        // The length is in bytes here, but in UTF-16 units in the benchmarks that pass units.
        benchmark::DoNotOptimize(d.dict.getWordId(word.data(), int(word.size())));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MapFind(benchmark::State& state) {
    Data& d = Shared();
    size_t i = 0;
    for (auto _ : state) {
        // The same work as the dictionary's UTF-8 lookup: convert, then find.
        const std::string& word = d.words[i++ % d.words.size()];
        const std::u16string units = ws::EncodeConverter::utf8ToUtf16(word);
        benchmark::DoNotOptimize(d.map.find(units));
    }
    state.SetItemsProcessed(state.iterations());
}

// Leaves out the UTF-8 conversion by calling the inner dictionary with UTF-16 units;
// BM_MapFindUnits is its counterpart. The cast relies on char16_t and uint16_t having the same
// size and representation.
void BM_DictGetWordIdUnits(benchmark::State& state) {
    Data& d = Shared();
    size_t i = 0;
    ws::CoreDictImpl* impl = d.dict.getCoreDict();
    for (auto _ : state) {
        const std::u16string& word = d.units[i++ % d.units.size()];
        benchmark::DoNotOptimize(impl->getWordId(reinterpret_cast<const uint16_t*>(word.data()),
                                                 int(word.size()), nullptr));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MapFindUnits(benchmark::State& state) {
    Data& d = Shared();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(d.map.find(d.units[i++ % d.units.size()]));
    state.SetItemsProcessed(state.iterations());
}

void BM_DictMatchLongest(benchmark::State& state) {
    Data& d = Shared();
    size_t i = 0;
    int matched = 0;
    for (auto _ : state) {
        const std::u16string& text = d.texts[i++ % d.texts.size()];
        benchmark::DoNotOptimize(d.dict.matchLongest(reinterpret_cast<const uint16_t*>(text.data()),
                                                     int(text.size()), &matched));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_MapLongestProbe(benchmark::State& state) {
    Data& d = Shared();
    size_t i = 0;
    for (auto _ : state) {
        const std::u16string& text = d.texts[i++ % d.texts.size()];
        int found = 0;
        // The first hit is the longest match, as lengths only go down. With a longest word of 8
        // units and a match of 2, the loop tries 8, 7, 6, 5, 4, 3 and 2: seven lookups, each
        // hashing a new substring.
        for (size_t length = std::min(d.longest, text.size()); length > 0; --length) {
            const auto it = d.map.find(text.substr(0, length));
            if (it != d.map.end()) {
                found = it->second;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DictGetPinyin(benchmark::State& state) {
    Data& d = Shared();
    size_t i = 0;
    std::map<std::string, std::string> pinyin;
    for (auto _ : state) {
        // Emptied on each pass so that entries of earlier words do not pile up and slow the later
        // ones. The clearing is part of the measured time.
        pinyin.clear();
        benchmark::DoNotOptimize(d.dict.getPinyin(d.words[i++ % d.words.size()], pinyin));
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_DictGetPosProp(benchmark::State& state) {
    Data& d = Shared();
    size_t i = 0;
    std::map<std::string, float> props;
    for (auto _ : state) {
        props.clear();
        benchmark::DoNotOptimize(d.dict.getPosProp(d.words[i++ % d.words.size()], props));
    }
    state.SetItemsProcessed(state.iterations());
}

// A copy of the file that nothing else holds, so every load maps it afresh.
void BM_DictFirstLoad(benchmark::State& state) {
    for (auto _ : state) {
        // The dictionary is local to the pass, so it is destroyed before the next load and its
        // destruction is timed as well. A holder outside the loop would turn this into the cached
        // case.
        ws::DATDict dict;
        benchmark::DoNotOptimize(dict.loadDict(KELPIE_WS_BENCH_DICT_COPY));
    }
}

// Another holder keeps the file mapped, so a load shares its mapping.
void BM_DictCachedLoad(benchmark::State& state) {
    // Has to outlive the loop, for it is what keeps the mapping alive between passes. loadDict
    // returns 0 on success; if this load failed, the passes would not measure a shared mapping, so
    // the program stops.
    ws::DATDict holder;
    if (holder.loadDict(KELPIE_WS_BENCH_DICT) != 0) std::abort();
    for (auto _ : state) {
        ws::DATDict dict;
        benchmark::DoNotOptimize(dict.loadDict(KELPIE_WS_BENCH_DICT));
    }
}

// Each dictionary lookup is registered next to its map counterpart, so the pairs stand together in
// the report. Whichever of them runs first builds the shared data.
BENCHMARK(BM_DictGetWordId);
BENCHMARK(BM_MapFind);
BENCHMARK(BM_DictGetWordIdUnits);
BENCHMARK(BM_MapFindUnits);
BENCHMARK(BM_DictMatchLongest);
BENCHMARK(BM_MapLongestProbe);
BENCHMARK(BM_DictGetPinyin);
BENCHMARK(BM_DictGetPosProp);
BENCHMARK(BM_DictFirstLoad)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DictCachedLoad)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
