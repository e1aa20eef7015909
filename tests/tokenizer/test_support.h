// Helpers of the tokenizer tests: scratch directories in the build tree, files written from the
// test, and a plain base64 encoder to write rank files with.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "tests/support/test_paths.h"

namespace tokenizer_test {

// A row of a table test: the input and what it must give.
struct Case {
    std::string input;
    std::string expected;
};

// An empty directory for the running test, below the build tree.
inline std::filesystem::path TestDir() {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    const std::filesystem::path dir =
        std::filesystem::path(kelpie_test::BinaryDir()) / "tests" / "tokenizer" / "scratch" / name;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

inline void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string Base64(std::string_view bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const uint32_t bits = static_cast<uint8_t>(bytes[i]) << 16 |
                              static_cast<uint8_t>(bytes[i + 1]) << 8 |
                              static_cast<uint8_t>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[bits >> shift & 63];
    }
    if (bytes.size() - i == 1) {
        const uint32_t bits = static_cast<uint8_t>(bytes[i]) << 16;
        text += kAlphabet[bits >> 18 & 63];
        text += kAlphabet[bits >> 12 & 63];
        text += "==";
    } else if (bytes.size() - i == 2) {
        const uint32_t bits =
            static_cast<uint8_t>(bytes[i]) << 16 | static_cast<uint8_t>(bytes[i + 1]) << 8;
        text += kAlphabet[bits >> 18 & 63];
        text += kAlphabet[bits >> 12 & 63];
        text += kAlphabet[bits >> 6 & 63];
        text += '=';
    }
    return bytes.empty() ? "=" : text;
}

// The text of a rank file with one line per token.
inline std::string RankFileText(const std::map<std::string, uint64_t>& ranks) {
    std::string text;
    for (const auto& [token, rank] : ranks)
        text += Base64(token) + " " + std::to_string(rank) + "\n";
    return text;
}

}  // namespace tokenizer_test
