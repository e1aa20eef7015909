// Helpers of the voice-generation tests: a real tokenizer loaded from a small rank file written
// at test time, texts of a given length, and the normalisers built from the fixture rule blocks.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "tests/tokenizer/test_support.h"
#include "tn/tn.h"
#include "tokenizer/tokenizer.h"
#include "tests/support/test_paths.h"

namespace voicegen_test {

// Every byte is a token of its own value, so every text encodes; a few words and characters are
// single tokens. The pattern cuts letter words, single digits, runs of white space and single
// other characters.
inline const char kTokenizerConfig[] =
    "[encodings.multilingual]\n"
    "pattern = '[A-Za-z]+|[0-9]|\\s+|[^\\sA-Za-z0-9]'\n"
    "special_tokens = {'<|zh|>' = 1000, '<|en|>' = 1001}\n";

inline std::map<std::string, uint64_t> TokenizerRanks() {
    std::map<std::string, uint64_t> ranks;
    for (int byte = 0; byte < 256; ++byte) ranks.emplace(std::string(1, char(byte)), byte);
    uint64_t next = 256;
    for (const char* word : {"hello", "world", "apple", "pears", "the", "quick", "brown", "fox",
                             "Hello", "How", "are", "you", "Fine", "percent", "and"}) {
        ranks.emplace(word, next++);
    }
    ranks.emplace("你", 300);
    ranks.emplace("好", 301);
    return ranks;
}

// Writes "tiktoken.toml" and "multilingual.tiktoken" into `dir`.
inline void WriteTokenizerFiles(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    tokenizer_test::WriteFile(dir / "tiktoken.toml", kTokenizerConfig);
    tokenizer_test::WriteFile(dir / "multilingual.tiktoken",
                              tokenizer_test::RankFileText(TokenizerRanks()));
}

// The test tokenizer, loaded once for the whole program.
inline Tokenizer& TestTokenizer() {
    static const std::unique_ptr<Tokenizer> tokenizer = [] {
        const std::filesystem::path dir = std::filesystem::path(kelpie_test::BinaryDir()) / "tests" /
                                          "voicegen" / "scratch" / "tokenizer";
        WriteTokenizerFiles(dir);
        auto loaded =
            std::make_unique<TikTokenTokenizer>((dir / "multilingual.tiktoken").string(),
                                                (dir / "tiktoken.toml").string(), "multilingual");
        EXPECT_TRUE(loaded->load());
        return loaded;
    }();
    return *tokenizer;
}

// `count` Han characters, none of them a key of the character maps.
inline std::string Han(int count) {
    static const char* const kChars[] = {"一", "二", "三", "四", "五",
                                         "六", "七", "八", "九", "十"};
    std::string text;
    for (int i = 0; i < count; ++i) text += kChars[i % 10];
    return text;
}

// A normaliser as a task holds it: the rules of a fixture block, loaded and then copied.
class Normaliser {
  public:
    explicit Normaliser(const std::string& block_name, const char* language) {
        const std::string path =
            kelpie_test::BinaryDir() + "/tests/voicegen/blocks/" + block_name + ".tnblock";
        std::FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr) << path;
        if (file == nullptr) return;
        EXPECT_EQ(record_.LoadFromFile(file), 0) << path;
        std::fclose(file);
        record_.SetLanguageName(language);
        int32_t status = -1;
        task_.BuildFromRules(&record_, &status);
        EXPECT_EQ(status, 0) << path;
    }

    const TN& tn() const { return task_; }

  private:
    TN record_;
    TN task_;
};

}  // namespace voicegen_test
