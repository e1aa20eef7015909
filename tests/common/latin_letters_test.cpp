#include "common/latin_letters.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <string>

#include "tests/support/test_paths.h"

namespace {

// The plain letters of every Latin letter with marks as Python's unicodedata gives them, written
// by tests/fixtures/latin_letters.py into the build tree.
std::map<char32_t, std::string> ReferencePlainLetters() {
    std::ifstream in(kelpie_test::BinaryDir() + "/tests/common/latin_letters.txt");
    std::map<char32_t, std::string> letters;
    std::string code;
    std::string plain;
    while (in >> code >> plain) {
        std::uint32_t value = 0;
        const auto [end, error] =
            std::from_chars(code.data(), code.data() + code.size(), value, 16);
        EXPECT_TRUE(error == std::errc() && end == code.data() + code.size()) << code;
        letters.emplace(static_cast<char32_t>(value), plain);
    }
    return letters;
}

// Every code point: those the reference gives plain letters read as them, all others (Greek,
// Cyrillic, compatibility forms, letters that neither decompose nor are in the table) as none.
TEST(LatinLetterBase, EachLatinLetterWithMarksReadsAsItsDecompositionWithoutTheMarks) {
    const auto reference = ReferencePlainLetters();
    ASSERT_GT(reference.size(), 500u);
    EXPECT_EQ(reference.at(0xE9), "e");
    int mismatches = 0;
    for (char32_t cp = 0; cp <= 0x10FFFF && mismatches < 10; ++cp) {
        const auto found = reference.find(cp);
        const std::string expected = found == reference.end() ? "" : found->second;
        const std::string base(LatinLetterBase(cp));
        if (base != expected) {
            ++mismatches;
            ADD_FAILURE() << "U+" << std::hex << static_cast<std::uint32_t>(cp) << ": \"" << base
                          << "\", expected \"" << expected << '"';
        }
    }
}

}  // namespace
