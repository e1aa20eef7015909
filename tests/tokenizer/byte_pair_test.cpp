// The merge and the whole encoder against a plain reference: merge the lowest-ranked adjacent
// pair (the leftmost among equal ranks) on a list of strings until no pair has a rank.
#include "tokenizer/byte_pair.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "test_support.h"
#include "tokenizer/tokenizer.h"

namespace {

using Vocabulary = std::map<std::string, uint64_t>;
// The references look tokens up by hash: they ask for every adjacent pair at every step.
using Lookup = std::unordered_map<std::string, uint64_t>;

std::vector<uint64_t> ReferenceMerge(const std::string& piece, const Lookup& ranks) {
    std::vector<std::string> parts;
    for (char byte : piece) parts.emplace_back(1, byte);
    for (;;) {
        size_t best = parts.size();
        uint64_t best_rank = 0;
        for (size_t i = 0; i + 1 < parts.size(); ++i) {
            const auto found = ranks.find(parts[i] + parts[i + 1]);
            if (found != ranks.end() && (best == parts.size() || found->second < best_rank)) {
                best = i;
                best_rank = found->second;
            }
        }
        if (best == parts.size()) break;
        parts[best] += parts[best + 1];
        parts.erase(parts.begin() + best + 1);
    }
    std::vector<uint64_t> ids;
    for (const std::string& part : parts) {
        const auto found = ranks.find(part);
        ids.push_back(found == ranks.end() ? 0 : found->second);
    }
    return ids;
}

// A piece that is a token is one id; an unknown single byte gives none.
std::vector<uint64_t> ReferencePiece(const std::string& piece, const Lookup& ranks) {
    const auto found = ranks.find(piece);
    if (found != ranks.end()) return {found->second};
    if (piece.size() == 1) return {};
    return ReferenceMerge(piece, ranks);
}

std::string RandomText(std::mt19937& random, size_t units) {
    static const std::vector<std::string> kUnits = {"a", "b",  "c",  "d",  "a", "b",
                                                    " ", "中", "文", "ab", "  "};
    std::string text;
    for (size_t i = 0; i < units; ++i) text += kUnits[random() % kUnits.size()];
    return text;
}

// Random substrings of random text, with unique ranks in random order and with gaps. Some single
// bytes ("d" and those of the second Han character) have no rank.
Vocabulary RandomVocabulary(std::mt19937& random) {
    std::set<std::string> tokens = {"a", "b", "c", " ", "\xe4", "\xb8", "\xad"};
    const std::string corpus = RandomText(random, 4000);
    for (int i = 0; i < 2500; ++i) {
        // Up to 20 bytes: longer than the 16 that the rank table keeps inline.
        const size_t length = 2 + random() % (i % 5 == 0 ? 19 : 6);
        tokens.insert(corpus.substr(random() % (corpus.size() - length), length));
    }
    std::vector<uint64_t> order(tokens.size());
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), random);
    Vocabulary ranks;
    size_t i = 0;
    for (const std::string& token : tokens) ranks.emplace(token, 3 * order[i++] + 1);
    return ranks;
}

zq::tokenizer::RankTable Table(const Vocabulary& ranks) {
    return zq::tokenizer::RankTable(
        std::unordered_map<std::string, uint64_t>(ranks.begin(), ranks.end()));
}

TEST(BytePairMerge, WorkedCaseMergesLeftToRight) {
    const Vocabulary ranks = {{"a", 0}, {"b", 1}, {"ab", 2}};
    zq::tokenizer::BytePairScratch scratch;
    std::vector<uint64_t> ids;
    zq::tokenizer::byte_pair_merge("abab", Table(ranks), scratch, ids);
    EXPECT_EQ(ids, std::vector<uint64_t>({2, 2}));
}

// Both strategies at every length on the same pieces, short and long, including lengths around
// the switch from one to the other.
TEST(BytePairMerge, ScanAndHeapAgreeWithTheReference) {
    std::mt19937 random(20240611);
    const Vocabulary ranks = RandomVocabulary(random);
    const Lookup lookup(ranks.begin(), ranks.end());
    const zq::tokenizer::RankTable table = Table(ranks);
    zq::tokenizer::BytePairScratch scratch;
    size_t bytes = 0, tokens = 0, unknown = 0;
    for (int round = 0; round < 2000; ++round) {
        std::string piece = RandomText(random, 1 + random() % (round < 1500 ? 40 : 160));
        if (piece.size() < 2) piece += "a";
        const std::vector<uint64_t> expected = ReferenceMerge(piece, lookup);
        bytes += piece.size();
        tokens += expected.size();
        unknown += std::count(expected.begin(), expected.end(), 0);
        std::vector<uint64_t> scan, heap, chosen;
        zq::tokenizer::byte_pair_merge_scan(piece, table, scratch, scan);
        zq::tokenizer::byte_pair_merge_heap(piece, table, scratch, heap);
        zq::tokenizer::byte_pair_merge(piece, table, scratch, chosen);
        ASSERT_EQ(scan, expected) << piece;
        ASSERT_EQ(heap, expected) << piece;
        ASSERT_EQ(chosen, expected) << piece;
    }
    // The vocabulary makes the merges deep, and leaves some bytes without a rank.
    EXPECT_LT(tokens * 3, bytes);
    EXPECT_GT(unknown, 0u);
}

// A plain splitter for each pattern, so that the reference does not use the regex engine.
struct Splitter {
    std::string pattern;
    std::vector<std::string> (*split)(const std::string&);
};

std::vector<std::string> WholeText(const std::string& text) {
    if (text.empty()) return {};
    return {text};
}

std::vector<std::string> SpaceRuns(const std::string& text) {
    std::vector<std::string> pieces;
    for (char c : text) {
        if (pieces.empty() || (pieces.back().back() == ' ') != (c == ' ')) pieces.emplace_back();
        pieces.back() += c;
    }
    return pieces;
}

TEST(Encode, MatchesTheReferenceOnRandomTexts) {
    std::mt19937 random(77);
    const Vocabulary ranks = RandomVocabulary(random);
    const Lookup lookup(ranks.begin(), ranks.end());
    const std::filesystem::path dir = tokenizer_test::TestDir();
    tokenizer_test::WriteFile(dir / "random.tiktoken", tokenizer_test::RankFileText(ranks));

    const std::vector<Splitter> splitters = {{"(?s).+", WholeText}, {"[^ ]+| +", SpaceRuns}};
    std::string config;
    for (size_t i = 0; i < splitters.size(); ++i) {
        config += "[encodings.e" + std::to_string(i) + "]\npattern = '" + splitters[i].pattern +
                  "'\nspecial_tokens = {}\n";
    }
    tokenizer_test::WriteFile(dir / "tiktoken.toml", config);

    for (size_t i = 0; i < splitters.size(); ++i) {
        TikTokenTokenizer tokenizer((dir / "random.tiktoken").string(),
                                    (dir / "tiktoken.toml").string(), "e" + std::to_string(i));
        ASSERT_TRUE(tokenizer.load());
        for (int round = 0; round < 400; ++round) {
            const std::string text = RandomText(random, random() % 160);
            std::vector<uint64_t> expected;
            for (const std::string& piece : splitters[i].split(text)) {
                const std::vector<uint64_t> ids = ReferencePiece(piece, lookup);
                expected.insert(expected.end(), ids.begin(), ids.end());
            }
            std::vector<uint64_t> ids = {12345};
            tokenizer.encode(text, ids);
            ASSERT_EQ(ids, expected) << splitters[i].pattern << " on \"" << text << "\"";
        }
    }
}

}  // namespace
