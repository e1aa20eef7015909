// Word segmentation of about 100 KB of generated Chinese text over the 200,000-word dictionary,
// in characters per second, beside a plain forward maximum matching over a std::unordered_set of
// the same words (the reference) in the same program: the word-finding step alone over the
// tokenizer's chunks (dictionary walk, CRF lattice) and Segment whole in both modes, tagging with
// a 43-tag model included. The tagging alone is measured too, to give its share.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/seg_result.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"

namespace {

const std::string kDir = KELPIE_WS_BENCH_DIR;

// A first-order model over the 43 tags: every transition, start and unknown emission present.
void WritePosModel(const std::string& path) {
    static const char* const names[] = {
        "a",  "b",  "c",  "d",  "e",   "f", "g",  "h",  "i",  "j",  "k",  "l",  "m",  "n",  "nr",
        "ns", "nt", "nz", "o",  "p",   "q", "qb", "qc", "qd", "qe", "qj", "ql", "qr", "qt", "qv",
        "qz", "r",  "rr", "ry", "ryw", "s", "t",  "u",  "v",  "w",  "x",  "y",  "z"};
    const int n = 43;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> score(-6.0f, -0.5f);
    std::ofstream out(path);
    out << n << "\n";
    for (int i = 0; i < n; ++i) out << names[i] << "\t" << i << "\n";
    out << n * n << "\n";
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) out << i << "\t" << j << "\t" << score(random) << "\n";
    out << n << "\n";
    for (int i = 0; i < n; ++i) out << i << "\t" << score(random) << "\n";
    out << n << "\n";
    for (int i = 0; i < n; ++i) out << names[i] << "\t" << score(random) << "\n";
    out << "0\n0\n";
}

struct Mode {
    ws::VexTokenizerFactory factory;
    ws::VexTokenizerImp* tokenizer = nullptr;
};

struct Data {
    ws::CoreDict dict;
    std::unordered_set<std::u16string> words;
    size_t longest = 0;
    std::string text;         // UTF-8
    std::u16string units;     // the same text
    Mode plain, crf, oneTag;  // oneTag: dictionary mode with a one-tag model
};

// A tokenizer from a configuration written into `dir` (created) whose data are in the bench folder.
void StartMode(Data& d, Mode& mode, const std::string& dir, bool crf, const char* posModel) {
    std::filesystem::create_directories(dir);
    const std::string config = dir + "/VexTokenizer_example.conf";
    std::ofstream(config) << "ENABLE_DFA_RECOGNIZER = true\n"
                          << "DATA_DIR = " << kDir << "\n"
                          << "DFA_RULE_FILE = $data_dir/rules.dfa\n"
                          << "POS_HMM_FILE = $data_dir/" << posModel << "\n"
                          << (crf ? "ENABLE_CRF = true\n" : "")
                          << "CRF_MODEL_DICT = $data_dir/crf.model\n"
                          << "PUNC_TIME_ALNUM_DICT = $data_dir/punc.table\n";
    if (!mode.factory.Init(config.c_str(), &d.dict)) std::abort();
    mode.tokenizer = static_cast<ws::VexTokenizerImp*>(mode.factory.GetVexTokenizer("MARLOW_CHN"));
    if (mode.tokenizer == nullptr) std::abort();
}

Data& Shared() {
    static Data* data = [] {
        auto* d = new Data;
        std::ifstream in(KELPIE_WS_BENCH_TABLE);
        std::string line;
        std::vector<std::string> list;
        while (std::getline(in, line)) {
            list.push_back(line.substr(0, line.find('\t')));
            const std::u16string units = ws::EncodeConverter::utf8ToUtf16(list.back());
            d->longest = std::max(d->longest, units.size());
            d->words.insert(units);
        }
        std::mt19937 random(11);
        // Words with a delimiter now and then, as sentences have them; some characters are
        // unknown, so that the text is not only dictionary words.
        for (int i = 0; d->text.size() < 100000; ++i) {
            d->text += list[random() % list.size()];
            if (random() % 10 == 0) d->text += "魑";
            if (i % 23 == 22) d->text += random() % 2 ? "，" : "。";
        }
        d->units = ws::EncodeConverter::utf8ToUtf16(d->text);
        if (!d->dict.init(kDir + "/lorvane.dict")) std::abort();
        WritePosModel(kDir + "/pos43.hmm");
        std::ofstream(kDir + "/punc.table", std::ios::binary)
            << std::string(ws::CrfWordSegmentFeatureScore::kTableBytes, '\0');
        std::ofstream(kDir + "/pos1.hmm") << "1\nn\t0\n1\n0\t0\t-1\n1\n0\t-1\n1\nn\t-1\n0\n0\n";
        StartMode(*d, d->plain, kDir + "/plain", false, "pos43.hmm");
        StartMode(*d, d->crf, kDir + "/crf", true, "pos43.hmm");
        StartMode(*d, d->oneTag, kDir + "/one_tag", false, "pos1.hmm");
        return d;
    }();
    return *data;
}

void Report(benchmark::State& state, const Data& d) {
    state.counters["chars/s"] = benchmark::Counter(
        double(d.units.size()) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The reference: longest word first at every position, from the longest word length down.
void BM_ReferenceForwardMaximumMatch(benchmark::State& state) {
    Data& d = Shared();
    for (auto _ : state) {
        size_t words = 0;
        std::u16string probe;
        for (size_t p = 0; p < d.units.size();) {
            size_t length = 1;
            for (size_t l = std::min(d.longest, d.units.size() - p); l > 1; --l) {
                probe.assign(d.units, p, l);
                if (d.words.count(probe) != 0) {
                    length = l;
                    break;
                }
            }
            p += length;
            ++words;
        }
        benchmark::DoNotOptimize(words);
    }
    Report(state, d);
}

// The word-finding step over the tokenizer's chunks, the result prepared once.
void FindWords(benchmark::State& state, ws::VexTokenizerImp& tokenizer, bool lattice) {
    Data& d = Shared();
    auto* result = static_cast<ws::SegResultImp*>(tokenizer.CreateSegResult());
    if (result->init(d.text.data(), uint32_t(d.text.size()), ws::kEncodingUtf8, 0x20000, nullptr,
                     true, nullptr) != 0)
        std::abort();
    ws::TokenizeContext* context = result->context();
    if (!context->init(static_cast<const ws::WsConfig*>(nullptr))) std::abort();
    std::vector<ws::CHUNK_T> chunks;
    tokenizer.chunker()->getChunks(result->units(), result->unitCount(), chunks);
    for (auto _ : state) {
        uint32_t offset = 0;
        for (const ws::CHUNK_T& chunk : chunks) {
            context->init(chunk.text, result->normalised() + offset, uint32_t(chunk.length));
            const bool ok =
                lattice ? tokenizer.latticeSegment(context, nullptr)
                        : tokenizer.doSegment(chunk.text, uint32_t(chunk.length), nullptr, result);
            if (!ok) std::abort();
            offset += uint32_t(chunk.length);
        }
    }
    tokenizer.ReleaseSegResult(result);
    Report(state, d);
}

void BM_DoSegment(benchmark::State& state) { FindWords(state, *Shared().plain.tokenizer, false); }
void BM_LatticeSegment(benchmark::State& state) { FindWords(state, *Shared().crf.tokenizer, true); }

void SegmentWhole(benchmark::State& state, ws::VexTokenizerImp& tokenizer) {
    Data& d = Shared();
    ws::SegResult* result = tokenizer.CreateSegResult();
    for (auto _ : state) {
        if (tokenizer.Segment(d.text.data(), uint32_t(d.text.size()), ws::kEncodingUtf8, 0x20000,
                              nullptr, result) != 0)
            std::abort();
    }
    tokenizer.ReleaseSegResult(result);
    Report(state, d);
}

void BM_SegmentDictionary(benchmark::State& state) {
    SegmentWhole(state, *Shared().plain.tokenizer);
}
void BM_SegmentCrf(benchmark::State& state) { SegmentWhole(state, *Shared().crf.tokenizer); }

BENCHMARK(BM_ReferenceForwardMaximumMatch)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DoSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LatticeSegment)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentDictionary)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SegmentCrf)->Unit(benchmark::kMillisecond);
// The tagging's share: the same call with a one-tag model, whose Viterbi costs nothing.
void BM_SegmentDictionaryOneTag(benchmark::State& state) {
    SegmentWhole(state, *Shared().oneTag.tokenizer);
}
BENCHMARK(BM_SegmentDictionaryOneTag)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
