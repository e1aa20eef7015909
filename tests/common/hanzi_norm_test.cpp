#include "common/hanzi_norm.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/text_convert.h"
#include "tests/support/test_paths.h"

namespace {

std::string Utf8(char32_t cp) { return Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(cp))); }

std::string Normalized(std::string text) {
    NormalizeHanzi(text);
    return text;
}

std::string Simplified(std::string text) {
    SimplifyHanzi(text);
    return text;
}

// The pairs of one section of the readable source, read here with a reader of the test's own.
std::map<char16_t, char16_t> SourceSection(const std::string& wanted) {
    std::ifstream in(kelpie_test::SourceDir() + "/tools/hanzi_tables.txt");
    std::map<char16_t, char16_t> pairs;
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        if (section != wanted) continue;
        std::u16string units;
        Utf8ToUtf16(line, units);
        EXPECT_EQ(units.size(), 3u) << line;
        if (units.size() == 3) pairs.emplace(units[0], units[2]);
    }
    return pairs;
}

std::map<char16_t, char16_t> CompiledPairs(const HanziMap& map) {
    std::map<char16_t, char16_t> pairs;
    for (const HanziPair& pair : map) pairs.emplace(pair.key, pair.value);
    return pairs;
}

TEST(HanziMaps, CompiledTablesHoldEveryRowOfTheSource) {
    const auto kangxi = SourceSection("kangxi");
    const auto compatibility = SourceSection("compatibility");
    const auto simplify = SourceSection("simplify");
    EXPECT_EQ(kangxi.size(), 152u);
    EXPECT_EQ(compatibility.size(), 453u);
    EXPECT_EQ(simplify.size(), 2844u);
    EXPECT_EQ(CompiledPairs(KangxiRadicalMap()), kangxi);
    EXPECT_EQ(CompiledPairs(CompatibilityIdeographMap()), compatibility);
    EXPECT_EQ(CompiledPairs(HanziSimplifyMap()), simplify);
    // And each row through the rewrite itself, not only the row list.
    for (const auto& [key, value] : kangxi) EXPECT_EQ(Normalized(Utf8(key)), Utf8(value));
    for (const auto& [key, value] : compatibility) EXPECT_EQ(Normalized(Utf8(key)), Utf8(value));
    for (const auto& [key, value] : simplify) EXPECT_EQ(Simplified(Utf8(key)), Utf8(value));
}

TEST(HanziMaps, SimplifyMapHasTheShapeOfTheFullTable) {
    std::set<char16_t> values;
    int extension_a = 0;
    for (const HanziPair& pair : HanziSimplifyMap()) {
        EXPECT_TRUE(pair.key >= 0x4E1F && pair.key <= 0x9F9C) << std::hex << pair.key;
        if (values.insert(pair.value).second && pair.value >= 0x3400 && pair.value <= 0x4DBF) {
            ++extension_a;
        }
    }
    EXPECT_EQ(values.size(), 2694u);
    EXPECT_EQ(extension_a, 26);
    EXPECT_EQ(HanziSimplifyMap().begin()->key, 0x4E1F);      // 丟
    EXPECT_EQ((HanziSimplifyMap().end() - 1)->key, 0x9F9C);  // 龜
}

// The radicals that have a row, as ranges of code points.
const std::vector<std::pair<char16_t, char16_t>> kRadicalsWithRows = {
    {0x2F00, 0x2F00}, {0x2F04, 0x2F04}, {0x2F06, 0x2F06}, {0x2F08, 0x2F0B}, {0x2F0F, 0x2F0F},
    {0x2F11, 0x2F12}, {0x2F14, 0x2F14}, {0x2F17, 0x2F18}, {0x2F1A, 0x2F1A}, {0x2F1C, 0x2F20},
    {0x2F23, 0x2F26}, {0x2F28, 0x2F29}, {0x2F2B, 0x2F2B}, {0x2F2D, 0x2F2D}, {0x2F2F, 0x2F30},
    {0x2F32, 0x2F32}, {0x2F34, 0x2F34}, {0x2F38, 0x2F38}, {0x2F3C, 0x2F3D}, {0x2F3F, 0x2F40},
    {0x2F42, 0x2F4D}, {0x2F4F, 0x2F57}, {0x2F5A, 0x2F65}, {0x2F69, 0x2F70}, {0x2F72, 0x2F76},
    {0x2F78, 0x2F7D}, {0x2F7F, 0x2F7F}, {0x2F81, 0x2F84}, {0x2F86, 0x2F86}, {0x2F88, 0x2F8A},
    {0x2F8D, 0x2F90}, {0x2F92, 0x2F96}, {0x2F9A, 0x2FA0}, {0x2FA2, 0x2FAA}, {0x2FAC, 0x2FB0},
    {0x2FB2, 0x2FBC}, {0x2FC1, 0x2FC5}, {0x2FC7, 0x2FC7}, {0x2FC9, 0x2FCA}, {0x2FCD, 0x2FD0},
    {0x2FD2, 0x2FD3},
};

// Each radical's value against ICU's compatibility decomposition: the decomposition itself, or its
// simplified form where the simplify map has one; two radicals take a plain ideograph instead.
TEST(HanziMaps, RadicalsMapToTheirDecompositionOrItsSimplifiedForm) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::map<char16_t, char16_t> plain_shapes = {{0x2F1E, 0x53E3}, {0x2FAD, 0x9752}};

    std::set<char16_t> expected_keys;
    for (const auto& [first, last] : kRadicalsWithRows) {
        for (char16_t radical = first; radical <= last; ++radical) expected_keys.insert(radical);
    }
    std::set<char16_t> keys;
    for (const HanziPair& pair : KangxiRadicalMap()) keys.insert(pair.key);
    EXPECT_EQ(keys, expected_keys);

    for (char16_t radical = 0x2F00; radical <= 0x2FD5; ++radical) {
        const char16_t value = KangxiRadicalMap().Find(radical);
        if (expected_keys.count(radical) == 0) {
            EXPECT_EQ(value, 0) << std::hex << radical;
            continue;
        }
        const icu::UnicodeString decomposed =
            nfkc->normalize(icu::UnicodeString(static_cast<UChar>(radical)), status);
        ASSERT_TRUE(U_SUCCESS(status));
        ASSERT_EQ(decomposed.length(), 1);
        const char16_t ideograph = decomposed.charAt(0);
        const char16_t simplified = HanziSimplifyMap().Find(ideograph);
        char16_t expected = simplified != 0 ? simplified : ideograph;
        if (const auto plain = plain_shapes.find(radical); plain != plain_shapes.end()) {
            expected = plain->second;
        }
        EXPECT_EQ(value, expected) << std::hex << radical;
        EXPECT_TRUE(value >= 0x4E00 && value <= 0x9FA5) << std::hex << radical;
    }
}

// The canonical decompositions of U+F900-U+FAFF as Python's unicodedata gives them, written by
// tests/fixtures/compat_ideographs.py into the build tree.
std::map<char32_t, char32_t> ReferenceDecompositions() {
    std::ifstream in(kelpie_test::BinaryDir() + "/tests/common/compat_ideographs.txt");
    std::map<char32_t, char32_t> pairs;
    const auto hex = [](const std::string& field) {
        std::uint32_t code = 0;
        const auto [end, error] =
            std::from_chars(field.data(), field.data() + field.size(), code, 16);
        EXPECT_TRUE(error == std::errc() && end == field.data() + field.size()) << field;
        return static_cast<char32_t>(code);
    };
    std::string key;
    std::string value;
    while (in >> key >> value) pairs.emplace(hex(key), hex(value));
    return pairs;
}

// Each compatibility ideograph with a BMP decomposition reads as that ideograph, or as its
// simplified form where the simplify map has one, as the radicals do; the rest of the block keeps
// no row.
TEST(HanziMaps, CompatibilityIdeographsMapToTheirDecompositionOrItsSimplifiedForm) {
    const auto reference = ReferenceDecompositions();
    ASSERT_EQ(reference.size(), 460u);
    int beyond_bmp = 0;
    for (char32_t code = 0xF900; code <= 0xFAFF; ++code) {
        const char16_t unit = static_cast<char16_t>(code);
        const char16_t value = CompatibilityIdeographMap().Find(unit);
        const auto decomposed = reference.find(code);
        if (decomposed == reference.end() || decomposed->second > 0xFFFF) {
            beyond_bmp += decomposed != reference.end();
            EXPECT_EQ(value, 0) << std::hex << code;
            EXPECT_EQ(Normalized(Utf8(code)), Utf8(code)) << std::hex << code;
            continue;
        }
        const char16_t ideograph = static_cast<char16_t>(decomposed->second);
        const char16_t simplified = HanziSimplifyMap().Find(ideograph);
        const char16_t expected = simplified != 0 ? simplified : ideograph;
        EXPECT_EQ(value, expected) << std::hex << code;
        EXPECT_EQ(Normalized(Utf8(code)), Utf8(expected)) << std::hex << code;
    }
    EXPECT_EQ(beyond_bmp, 7);
}

struct RewriteCase {
    const char* name;
    const char* text;
    const char* normalized;  // through NormalizeHanzi alone
    const char* simplified;  // through SimplifyHanzi alone
};

const RewriteCase kRewriteCases[] = {
    {"Empty", "", "", ""},
    {"RadicalsToIdeographs", "⾞⾨⿓⼀⼈", "车门龙一人", "⾞⾨⿓⼀⼈"},
    // ⾒ looks like 見 and so reads as its simplified form, not as 儿.
    {"SeeRadical", "⾒", "见", "⾒"},
    {"RadicalsWithoutRow", "⼁⾙", "⼁⾙", "⼁⾙"},
    {"RadicalsSupplementLookedUpNotFound", "\u2E8C\u2ECC", "\u2E8C\u2ECC", "\u2E8C\u2ECC"},
    {"CompatibilityIdeographs", "\uF967\uF9B2是", "不零是", "\uF967\uF9B2是"},
    // 豈 and 車 stand for traditional forms and so read as their simplified ones.
    {"CompatibilityToSimplified", "\uF900\uF902", "岂车", "\uF900\uF902"},
    // Ideographs of the block in their own right, decompositions beyond U+FFFF, unassigned.
    {"CompatibilityWithoutRow", "\uFA0E\uFA0F\uFA11\uFA29\uFA6C\uFAD0\uFADA\uFAFF",
     "\uFA0E\uFA0F\uFA11\uFA29\uFA6C\uFAD0\uFADA\uFAFF",
     "\uFA0E\uFA0F\uFA11\uFA29\uFA6C\uFAD0\uFADA\uFAFF"},
    {"CompatibilityToExtensionA", "\uFAD2", "\u3B9D", "\uFAD2"},
    {"TraditionalOnlySimplified", "後發髮臺檯颱國們這說著乾裏麼龍龜",
     "後發髮臺檯颱國們這說著乾裏麼龍龜", "后发发台台台国们这说着干里么龙龟"},
    {"ExtensionAValue", "釾龑", "釾龑", "䥺䶮"},
    {"SimplifiedStays", "后发台", "后发台", "后发台"},
    {"OutsideLookedUpRanges", "㑳兀\U00020000", "㑳兀\U00020000", "㑳兀\U00020000"},
    {"OtherScripts", "abc 123，。かなカナ한국어Привет", "abc 123，。かなカナ한국어Привет",
     "abc 123，。かなカナ한국어Привет"},
    {"Mixed", "⾺說：“龍”🐉", "马說：“龍”🐉", "⾺说：“龙”🐉"},
};

class HanziRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(HanziRewrite, GivesTheExpectedText) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(Normalized(c.text), c.normalized);
    EXPECT_EQ(Simplified(c.text), c.simplified);
}

INSTANTIATE_TEST_SUITE_P(Cases, HanziRewrite, testing::ValuesIn(kRewriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every BMP character outside the Han ranges and the compatibility block stays; a Han unit changes
// exactly when it has a row, and a compatibility ideograph only in normalisation.
TEST(HanziRewrite, ChangesOnlyHanUnitsWithARow) {
    std::u16string all;
    for (char32_t cp = 1; cp <= 0xFFFF; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF) all += static_cast<char16_t>(cp);
    }
    const std::string text = Utf16ToUtf8(all);
    const auto normalized = [](char16_t unit) {
        if (IsHanziUnit(unit)) return KangxiRadicalMap().Find(unit);
        const bool compatibility = unit >= 0xF900 && unit <= 0xFAFF;
        return compatibility ? CompatibilityIdeographMap().Find(unit) : char16_t{0};
    };
    const auto simplified = [](char16_t unit) {
        return IsHanziUnit(unit) ? HanziSimplifyMap().Find(unit) : char16_t{0};
    };
    using Expected = char16_t (*)(char16_t);
    for (const auto& [expected, rewrite] :
         {std::make_pair(static_cast<Expected>(normalized), &NormalizeHanzi),
          std::make_pair(static_cast<Expected>(simplified), &SimplifyHanzi)}) {
        std::string rewritten = text;
        rewrite(rewritten);
        std::u16string units;
        Utf8ToUtf16(rewritten, units);
        ASSERT_EQ(units.size(), all.size());
        for (std::size_t i = 0; i < all.size(); ++i) {
            const char16_t value = expected(all[i]);
            EXPECT_EQ(units[i], value != 0 ? value : all[i]) << std::hex << all[i];
        }
    }
}

// Over a text of every key and value of the maps: each rewrite is idempotent, the two commute, and
// the byte length never changes.
TEST(HanziRewrite, IsIdempotentCommutesAndKeepsTheLength) {
    std::u16string units = u"Latin, 123 。";
    for (const HanziMap* map :
         {&KangxiRadicalMap(), &CompatibilityIdeographMap(), &HanziSimplifyMap()}) {
        for (const HanziPair& pair : *map) {
            units += pair.key;
            units += pair.value;
        }
    }
    const std::string text = Utf16ToUtf8(units);
    const std::string normalized = Normalized(text);
    const std::string simplified = Simplified(text);
    EXPECT_EQ(Normalized(normalized), normalized);
    EXPECT_EQ(Simplified(simplified), simplified);
    EXPECT_EQ(Simplified(normalized), Normalized(simplified));
    EXPECT_EQ(normalized.size(), text.size());
    EXPECT_EQ(simplified.size(), text.size());
    EXPECT_NE(normalized, text);
    EXPECT_NE(simplified, text);
}

TEST(HanziRewrite, MalformedTextThrowsAndStaysUnchanged) {
    for (const std::string& bad :
         {std::string("國\x80國"), std::string("⾞\xFF"), std::string("\xC0\x80")}) {
        for (auto* rewrite : {&NormalizeHanzi, &SimplifyHanzi}) {
            std::string text = bad;
            EXPECT_THROW(rewrite(text), std::range_error);
            EXPECT_EQ(text, bad);
        }
    }
}

TEST(HanziRewrite, HanziUnitBounds) {
    const std::pair<char16_t, bool> cases[] = {
        {0x2E7F, false}, {0x2E80, true},  {0x2EF3, true},  {0x2EF4, false},
        {0x2EFF, false}, {0x2F00, true},  {0x2FDF, true},  {0x2FE0, false},
        {0x3473, false}, {0x4DFF, false}, {0x4E00, true},  {0x9FA5, true},
        {0x9FA6, false}, {0x9FFF, false}, {0xD840, false}, {0xFA0C, false},
    };
    for (const auto& [unit, han] : cases) EXPECT_EQ(IsHanziUnit(unit), han) << std::hex << unit;
}

}  // namespace
