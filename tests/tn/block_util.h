// Files and TN blocks for the tests: blocks made by the fixture writer, and small ones encoded
// here, independently of the reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/text_convert.h"
#include "tests/support/temp_file.h"
#include "tests/support/test_paths.h"

inline std::string Int32Bytes(int32_t value) {
    std::string out;
    for (int shift = 0; shift < 32; shift += 8) {
        out += static_cast<char>((static_cast<uint32_t>(value) >> shift) & 0xFF);
    }
    return out;
}

inline std::string StoredString(const std::string& utf8) {
    std::u16string units;
    Utf8ToUtf16(utf8, units);
    std::string out;
    uint64_t count = 2 * uint64_t{units.size()};
    do {
        const unsigned char low = count & 0x7F;
        count >>= 7;
        out += static_cast<char>(count != 0 ? low | 0x80 : low);
    } while (count != 0);
    for (char16_t u : units) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// An ini part: the line count and the lines.
inline std::string IniPart(const std::vector<std::string>& lines) {
    std::string out = Int32Bytes(static_cast<int32_t>(lines.size()));
    for (const std::string& line : lines) out += StoredString(line);
    return out;
}

// A block written by tools/tn_rules.py from language_data/tn/<name>.tnrules or
// tests/fixtures/tn/<name>.tnrules.
inline std::string FixtureBlock(const std::string& name) {
    const std::string path =
        kelpie_test::BinaryDir() + "/tests/tn/blocks/" + name + ".tnblock";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "missing fixture " << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
