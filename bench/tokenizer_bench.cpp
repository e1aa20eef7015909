// Encoding speed on a few hundred KB of mixed Latin and Han text, with a generated vocabulary of
// about 100K tokens whose merges reach every Han character and Latin word. The merge benchmarks
// hold the two strategies and a plain one (string copies into a node-based map, a scan per
// merge) to the same Han pieces.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "tokenizer/byte_pair.h"
#include "tokenizer/rank_table.h"
#include "tokenizer/tokenizer.h"

namespace {

// Every character here takes three bytes in UTF-8, and HanCharacters cuts on that basis: a
// character of another width would shift every later cut. The order counts too, as Vocabulary
// starts its three-character tokens from the first 60.
const char kHan[] =
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
    "对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头面"
    "公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向情部"
    "正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信北少关"
    "并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难神数件安"
    "表原车白应路期叫死常提感金何更反合放做系计或司利受光王果亲界及今京务制解各任至清物台象记边共"
    "风战干接它许八特觉望直服毛林题建南度统色字请交爱让认算论百吃义科怎元社术结六功指思非流每青管";

const char* const kWords[] = {
    "the",     "of",       "and",     "to",        "in",       "is",       "you",      "that",
    "it",      "he",       "was",     "for",       "on",       "are",      "as",       "with",
    "his",     "they",     "at",      "be",        "this",     "have",     "from",     "or",
    "one",     "had",      "by",      "word",      "but",      "not",      "what",     "all",
    "were",    "we",       "when",    "your",      "can",      "said",     "there",    "use",
    "an",      "each",     "which",   "she",       "do",       "how",      "their",    "if",
    "will",    "up",       "other",   "about",     "out",      "many",     "then",     "them",
    "these",   "so",       "some",    "her",       "would",    "make",     "like",     "him",
    "into",    "time",     "has",     "look",      "two",      "more",     "write",    "go",
    "see",     "number",   "no",      "way",       "could",    "people",   "my",       "than",
    "first",   "water",    "been",    "call",      "who",      "oil",      "its",      "now",
    "find",    "long",     "down",    "day",       "did",      "get",      "come",     "made",
    "may",     "part",     "speech",  "voice",     "model",    "sentence", "weather",  "morning",
    "station", "language", "quickly", "synthesis", "tomorrow", "Beijing",  "Shanghai", "OK",
    "NASA",    "iPhone",   "update",
};

std::vector<std::string> HanCharacters() {
    std::vector<std::string> characters;
    const std::string text = kHan;
    for (size_t i = 0; i + 3 <= text.size(); i += 3) characters.push_back(text.substr(i, 3));
    return characters;
}

// Builds the three-byte form only, so the code must lie between 0x800 and 0xFFFF. For 0x4E00 the
// top four bits give 0xE4, the middle six 0xB8 and the low six 0x80.
std::string Utf8(uint32_t code) {
    std::string bytes;
    bytes += static_cast<char>(0xE0 | code >> 12);
    bytes += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    bytes += static_cast<char>(0x80 | (code & 0x3F));
    return bytes;
}

// Ranks in order of insertion: bytes, Han characters, words, then rarer tokens.
std::unordered_map<std::string, uint64_t> Vocabulary() {
    std::unordered_map<std::string, uint64_t> ranks;
    // The rank is the size before insertion, and emplace leaves a token that is already there
    // alone. A duplicate thus uses up no number, and the ranks run from 0 without a gap.
    const auto add = [&](const std::string& token) { ranks.emplace(token, ranks.size()); };
    for (int byte = 0; byte < 256; ++byte) add(std::string(1, static_cast<char>(byte)));
    // Merges join two neighbours at a time, so a character is reached through its first two bytes,
    // which need a token of their own. The 20992 codes share 328 such prefixes, ranks 256 to 583;
    // the repeated adds do nothing.
    for (uint32_t code = 0x4E00; code <= 0x9FFF; ++code) add(Utf8(code).substr(0, 2));
    for (uint32_t code = 0x4E00; code <= 0x9FFF; ++code) add(Utf8(code));
    for (const char* word : kWords) {
        for (const std::string& form : {std::string(word), " " + std::string(word)}) {
            // Prefixes from two bytes up give the merges a path to the whole form: " the" adds "
            // t", " th" and " the".
            for (size_t length = 2; length <= form.size(); ++length) add(form.substr(0, length));
        }
    }
    add("，");
    add("。");
    std::mt19937 random(1);
    const std::vector<std::string> han = HanCharacters();
    for (int i = 0; i < 12000; ++i) add(han[random() % han.size()] + han[random() % han.size()]);
    // A third character is added only when the pair is itself a token, so that the merges have a
    // step leading to the longer one. The 4000 draws are thus an upper limit.
    for (int i = 0; i < 4000; ++i) {
        const std::string pair = han[random() % 60] + han[random() % 60];
        if (ranks.count(pair)) add(pair + han[random() % han.size()]);
    }
    // Fillers have 3 to 8 letters. An add grows the table by one at most, so the loop stops at
    // exactly 100000 tokens; a repeated string just costs another turn.
    while (ranks.size() < 100000) {
        std::string filler;
        for (size_t length = 3 + random() % 6; filler.size() < length;)
            filler += 'a' + random() % 26;
        add(filler);
    }
    return ranks;
}

// Sentences of Han clauses and Latin phrases, as the voice-generation pass measures them.
std::vector<std::string> Sentences(size_t bytes) {
    std::mt19937 random(2);
    const std::vector<std::string> han = HanCharacters();
    std::vector<std::string> sentences;
    size_t total = 0;
    while (total < bytes) {
        std::string sentence;
        for (int clause = 1 + random() % 3; clause > 0; --clause) {
            if (random() % 3 != 0) {
                for (int n = 4 + random() % 24; n > 0; --n) sentence += han[random() % han.size()];
                sentence += "，";
            } else {
                for (int n = 3 + random() % 10; n > 0; --n) {
                    sentence += kWords[random() % std::size(kWords)];
                    sentence += ' ';
                }
                if (random() % 4 == 0) sentence += std::to_string(random() % 100000) + " ";
                // The last word or number left a space, which becomes the comma: "you that was "
                // turns into "you that was, ". At least three words are drawn, so back() has a
                // character to overwrite.
                sentence.back() = ',';
                sentence += ' ';
            }
        }
        sentence += "。";
        // Counted before the move below, which leaves the string's contents unspecified.
        total += sentence.size();
        sentences.push_back(std::move(sentence));
    }
    return sentences;
}

// \p{L} covers Han as well as Latin letters, so a whole Han clause is one piece for the merges,
// while 12345 splits into 123 and 45. The pattern is written to the TOML file in single quotes,
// which keep backslashes as they are, so it must not contain a single quote.
const char kPattern[] =
    "[^\\r\\n\\p{L}\\p{N}]?\\p{L}+|\\p{N}{1,3}| ?[^\\s\\p{L}\\p{N}]+[\\r\\n]*|\\s*[\\r\\n]+|\\s+";

// The tokenizer, loaded from files written once into the build tree.
TikTokenTokenizer& LoadedTokenizer() {
    static TikTokenTokenizer* tokenizer = [] {
        const std::filesystem::path dir = std::filesystem::path(KELPIE_BINARY_DIR) / "bench";
        std::filesystem::create_directories(dir);
        std::ofstream ranks(dir / "bench.tiktoken", std::ios::binary);
        static constexpr char kAlphabet[] =
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (const auto& [token, rank] : Vocabulary()) {
            std::string text;
            for (size_t i = 0; i < token.size(); i += 3) {
                uint32_t bits = 0;
                const size_t n = std::min<size_t>(3, token.size() - i);
                for (size_t k = 0; k < 3; ++k) {
                    bits = bits << 8 | (k < n ? static_cast<uint8_t>(token[i + k]) : 0);
                }
                for (size_t k = 0; k < 4; ++k) {
                    // n bytes fill n + 1 characters and padding does the rest. The single byte "a"
                    // (0x61) becomes the bits 0x610000, whose first two groups are 24 and 16:
                    // "YQ==".
                    text += k <= n ? kAlphabet[bits >> (18 - 6 * k) & 63] : '=';
                }
            }
            ranks << text << ' ' << rank << '\n';
        }
        // Closing flushes the stream's buffer; without it the tokenizer below could read a file
        // that lacks its tail.
        ranks.close();
        std::ofstream config(dir / "bench.toml", std::ios::binary);
        // The special tokens' numbers lie above 99999, the highest rank of the vocabulary, so they
        // clash with no ordinary token.
        config << "[encodings.bench]\npattern = '" << kPattern
               << "'\nspecial_tokens = {'<|zh|>' = 200000, '<|en|>' = 200001}\n";
        config.close();
        auto* loaded = new TikTokenTokenizer((dir / "bench.tiktoken").string(),
                                             (dir / "bench.toml").string(), "bench");
        if (!loaded->load()) std::abort();
        return loaded;
    }();
    return *tokenizer;
}

void BM_EncodeWholeText(benchmark::State& state) {
    TikTokenTokenizer& tokenizer = LoadedTokenizer();
    std::string text;
    for (const std::string& sentence : Sentences(state.range(0))) text += sentence;
    std::vector<uint64_t> ids;
    for (auto _ : state) {
        tokenizer.encode(text, ids);
        benchmark::DoNotOptimize(ids.data());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    // Sets one copy of the text against what the last call left in ids, so the ratio holds only
    // while encode replaces the vector's contents rather than adding to them.
    state.counters["bytes_per_id"] = static_cast<double>(text.size()) / ids.size();
}

// One call per sentence, as the sentence-length measure makes them.
void BM_EncodeBySentence(benchmark::State& state) {
    TikTokenTokenizer& tokenizer = LoadedTokenizer();
    const std::vector<std::string> sentences = Sentences(state.range(0));
    size_t bytes = 0;
    for (const std::string& sentence : sentences) bytes += sentence.size();
    for (auto _ : state) {
        for (const std::string& sentence : sentences) {
            std::vector<uint64_t> ids;
            tokenizer.encode(sentence, ids);
            benchmark::DoNotOptimize(ids.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// The Latin runs of the sentences, one call each, as the length measure counts them.
void BM_EncodeLatinRuns(benchmark::State& state) {
    TikTokenTokenizer& tokenizer = LoadedTokenizer();
    std::vector<std::string> runs;
    size_t bytes = 0;
    for (const std::string& sentence : Sentences(state.range(0))) {
        std::string run;
        for (char c : sentence) {
            // Bytes below 0x80 are ASCII, and multi-byte characters have none, so a run breaks at
            // whole characters. Only a non-ASCII byte stores a run; the "。" that ends each
            // sentence closes the last one.
            if (static_cast<unsigned char>(c) < 0x80) {
                run += c;
            } else if (!run.empty()) {
                bytes += run.size();
                runs.push_back(std::move(run));
                // A moved-from string has unspecified contents, so it is emptied before the next
                // run starts.
                run.clear();
            }
        }
    }
    for (auto _ : state) {
        for (const std::string& run : runs) {
            std::vector<uint64_t> ids;
            tokenizer.encode(run, ids);
            benchmark::DoNotOptimize(ids.data());
        }
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Merging Han pieces of a given number of characters with each strategy.
struct MergeInput {
    std::unordered_map<std::string, uint64_t> ranks = Vocabulary();
    // Members are initialised in the order of their declaration, so ranks has to stay above table,
    // which is built from it.
    zq::tokenizer::RankTable table{ranks};
    std::vector<std::string> pieces;

    // The fixed seed gives the same 200 pieces for a given length, so the strategies, each with a
    // MergeInput of its own, are timed on equal work.
    explicit MergeInput(size_t characters) {
        std::mt19937 random(3);
        const std::vector<std::string> han = HanCharacters();
        for (int i = 0; i < 200; ++i) {
            std::string piece;
            for (size_t n = 0; n < characters; ++n) piece += han[random() % han.size()];
            pieces.push_back(piece);
        }
    }
};

// The merge as a first version would write it: a scan per merge over a vector, string keys.
void PlainMerge(const std::string& piece, const std::unordered_map<std::string, uint64_t>& ranks,
                std::vector<uint64_t>& ids) {
    const auto rank_of = [&](size_t begin, size_t end) {
        const auto found = ranks.find(piece.substr(begin, end - begin));
        return found == ranks.end() ? zq::tokenizer::kNoRank : found->second;
    };
    // Each entry holds a part's start and the rank of that part joined with the next. The last
    // entry, at piece.size(), is only an end mark: n bytes give n + 1 entries, and an empty piece
    // gives no ids.
    std::vector<std::pair<size_t, uint64_t>> parts;
    for (size_t i = 0; i <= piece.size(); ++i) {
        parts.emplace_back(i, i + 2 <= piece.size() ? rank_of(i, i + 2) : zq::tokenizer::kNoRank);
    }
    while (parts.size() > 1) {
        size_t best = 0;
        // The bound leaves out the end mark, and the strict comparison merges the leftmost of
        // equal ranks first. kNoRank has to compare above every real rank, or an unknown pair
        // would win.
        for (size_t i = 1; i + 1 < parts.size(); ++i) {
            if (parts[i].second < parts[best].second) best = i;
        }
        if (parts[best].second == zq::tokenizer::kNoRank) break;
        const size_t count = parts.size();
        // Both neighbouring ranks are renewed before the erase, while the old indices hold: the
        // merged part ends at best + 2, the one after it at best + 3. For E4 B8 80 the first merge
        // takes the prefix, rank 256; bytes 0 to 3 then give rank 584, and the erase leaves the
        // starts 0, 2 and 3.
        parts[best].second = best + 3 < count ? rank_of(parts[best].first, parts[best + 3].first)
                                              : zq::tokenizer::kNoRank;
        if (best > 0)
            parts[best - 1].second = rank_of(parts[best - 1].first, parts[best + 2].first);
        parts.erase(parts.begin() + best + 1);
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // Looked up again because the stored rank belongs to a join with the next part, not to the
        // part itself.
        const uint64_t rank = rank_of(parts[i].first, parts[i + 1].first);
        ids.push_back(rank == zq::tokenizer::kNoRank ? 0 : rank);
    }
}

template <int kStrategy>
void BM_MergeHanPiece(benchmark::State& state) {
    // The library may call this function several times to settle the iteration count, and the
    // static map keeps the costly vocabulary between calls. Each kStrategy has a map of its own.
    static std::map<int64_t, std::unique_ptr<MergeInput>> inputs;
    auto& input = inputs[state.range(0)];
    if (!input) input = std::make_unique<MergeInput>(state.range(0));
    zq::tokenizer::BytePairScratch scratch;
    std::vector<uint64_t> ids;
    size_t bytes = 0;
    for (auto _ : state) {
        for (const std::string& piece : input->pieces) {
            // PlainMerge appends to ids, so without this the vector would grow from piece to
            // piece.
            ids.clear();
            if (kStrategy == 0)
                zq::tokenizer::byte_pair_merge_scan(piece, input->table, scratch, ids);
            if (kStrategy == 1)
                zq::tokenizer::byte_pair_merge_heap(piece, input->table, scratch, ids);
            if (kStrategy == 2) PlainMerge(piece, input->ranks, ids);
            benchmark::DoNotOptimize(ids.data());
            bytes += piece.size();
        }
    }
    state.SetBytesProcessed(bytes);
}

BENCHMARK(BM_EncodeWholeText)->Arg(300 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeBySentence)->Arg(300 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeLatinRuns)->Arg(300 << 10)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_MergeHanPiece, 0)
    ->Name("BM_MergeScan")
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->Arg(64);
BENCHMARK_TEMPLATE(BM_MergeHanPiece, 1)
    ->Name("BM_MergeHeap")
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->Arg(64);
BENCHMARK_TEMPLATE(BM_MergeHanPiece, 2)
    ->Name("BM_MergePlain")
    ->Arg(4)
    ->Arg(8)
    ->Arg(16)
    ->Arg(24)
    ->Arg(32)
    ->Arg(64);

}  // namespace

BENCHMARK_MAIN();
