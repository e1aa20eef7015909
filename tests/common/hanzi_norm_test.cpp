#include "common/hanzi_norm.h"

#include <gtest/gtest.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cstdint>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "common/text_convert.h"
#include "common/utf8_codec.h"
#include "tests/support/test_paths.h"

namespace {

std::string Utf8(char32_t cp) {
    char bytes[4];
    return std::string(bytes, static_cast<std::size_t>(EncodeUtf8(cp, bytes)));
}

// The code points of strict UTF-8 text.
std::u32string CodePoints(const std::string& text) {
    std::u16string units;
    Utf8ToUtf16(text, units);
    std::u32string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size()) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        }
        out += cp;
    }
    return out;
}

std::string Normalized(std::string text) {
    NormalizeHanzi(text);
    return text;
}

std::string Simplified(std::string text) {
    SimplifyHanzi(text);
    return text;
}

// `text` as a road that simplifies reads it (the Mandarin family).
std::string ReadSimplified(const std::string& text) {
    std::string out = text;
    RewriteHanzi(text, kSimplifiedHanzi, out);
    return out;
}

// The pairs of one section of the readable source in its order, read here with a reader of the
// test's own.
std::vector<std::pair<char32_t, char32_t>> SourceRows(const std::string& wanted) {
    std::ifstream in(kelpie_test::SourceDir() + "/tools/hanzi_tables.txt");
    std::vector<std::pair<char32_t, char32_t>> pairs;
    std::string line;
    std::string section;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            section = line.substr(1, line.size() - 2);
            continue;
        }
        if (section != wanted) continue;
        const std::u32string cps = CodePoints(line);
        EXPECT_EQ(cps.size(), 3u) << line;
        EXPECT_EQ(cps.size() == 3 ? cps[1] : 0, U' ') << line;
        if (cps.size() == 3) pairs.emplace_back(cps[0], cps[2]);
    }
    return pairs;
}

std::map<char32_t, char32_t> SourceSection(const std::string& wanted) {
    const auto rows = SourceRows(wanted);
    return {rows.begin(), rows.end()};
}

std::map<char32_t, char32_t> CompiledPairs(const HanziMap& map) {
    std::map<char32_t, char32_t> pairs;
    for (const HanziPair& pair : map) pairs.emplace(pair.key, pair.value);
    return pairs;
}

TEST(HanziMaps, CompiledTablesHoldEveryRowOfTheSource) {
    const auto kangxi = SourceSection("kangxi");
    const auto compatibility = SourceSection("compatibility");
    const auto simplify = SourceSection("simplify");
    EXPECT_EQ(kangxi.size(), 152u);
    EXPECT_EQ(compatibility.size(), 1002u);
    EXPECT_EQ(simplify.size(), 2797u);
    EXPECT_EQ(CompiledPairs(KangxiRadicalMap()), kangxi);
    EXPECT_EQ(CompiledPairs(CompatibilityIdeographMap()), compatibility);
    EXPECT_EQ(CompiledPairs(HanziSimplifyMap()), simplify);
    // And each row through the rewrite itself, not only the row list.
    for (const auto& [key, value] : kangxi) EXPECT_EQ(Normalized(Utf8(key)), Utf8(value));
    for (const auto& [key, value] : compatibility) EXPECT_EQ(Normalized(Utf8(key)), Utf8(value));
    for (const auto& [key, value] : simplify) EXPECT_EQ(Simplified(Utf8(key)), Utf8(value));
}

// Each ideograph beyond U+FFFF that Chinese text writes reads as its stand-in on the Chinese roads
// and shows as itself again; Japanese and the passes before the analysers keep it, and a road with
// stand-ins leaves every other character beyond U+FFFF as it is. The stand-ins follow one another
// in the source's order, where a later ideograph may have a lower key (U+2B124 of the Sichuanese
// list after U+2B5xx of the Cantonese ones keeps the places given before).
TEST(HanziMaps, StandInsOnTheChineseRoadsOnly) {
    const auto rows = SourceRows("stand-in");
    const std::map<char32_t, char32_t> stand_ins(rows.begin(), rows.end());
    ASSERT_GT(stand_ins.size(), 1000u);
    ASSERT_EQ(stand_ins.size(), rows.size());
    bool later_lower = false;
    for (std::size_t i = 1; i < rows.size(); ++i) later_lower |= rows[i].first < rows[i - 1].first;
    EXPECT_TRUE(later_lower);
    EXPECT_EQ(CompiledPairs(HanziStandInMap()), stand_ins);
    std::string keys;
    std::string values;
    char32_t next = 0xE000;
    for (const auto& [key, value] : rows) {
        EXPECT_EQ(value, next++) << std::hex << key;
        EXPECT_EQ(HanziStandInFor(value), key) << std::hex << key;
        keys += Utf8(key) + "a";
        values += Utf8(value) + "a";
    }
    EXPECT_EQ(HanziStandInFor(next), 0u);
    EXPECT_EQ(HanziStandInFor(0xDFFF), 0u);
    std::string read;
    EXPECT_TRUE(RewriteHanzi(keys, kTraditionalChineseHanzi, read));
    EXPECT_EQ(read, values);
    EXPECT_EQ(ReadSimplified(keys), values);
    EXPECT_FALSE(RewriteHanzi(keys, kUnifiedHanzi, read));
    EXPECT_EQ(ShowStandIns(values), keys);
    EXPECT_EQ(ShowStandIns("部\uE000\uF8FF壞"), "部" + Utf8(rows.front().first) + "\uF8FF壞");
    // U+20000 and emoji have none.
    EXPECT_FALSE(RewriteHanzi("\U0002A6D6\U0001F409", kTraditionalChineseHanzi, read));
}

TEST(HanziMaps, SimplifyMapHasTheShapeOfTheFullTable) {
    std::set<char32_t> values;
    int extension_a = 0;
    for (const HanziPair& pair : HanziSimplifyMap()) {
        EXPECT_TRUE(pair.key >= 0x4E1F && pair.key <= 0x9F9C) << std::hex << pair.key;
        if (values.insert(pair.value).second && pair.value >= 0x3400 && pair.value <= 0x4DBF) {
            ++extension_a;
        }
    }
    EXPECT_EQ(values.size(), 2659u);
    EXPECT_EQ(extension_a, 26);
    EXPECT_EQ(HanziSimplifyMap().begin()->key, 0x4E1Fu);      // 丟
    EXPECT_EQ((HanziSimplifyMap().end() - 1)->key, 0x9F9Cu);  // 龜
}

// The radicals that have a row, as ranges of code points.
const std::vector<std::pair<char32_t, char32_t>> kRadicalsWithRows = {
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

// Each radical's value against ICU's compatibility decomposition, which it is, traditional or
// not, except for two radicals that take a plain ideograph instead. A road that simplifies reads
// the radical as the simplified form of that value.
TEST(HanziMaps, RadicalsMapToTheirDecomposition) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
    ASSERT_TRUE(U_SUCCESS(status));
    const std::map<char32_t, char32_t> plain_shapes = {{0x2F1E, 0x53E3}, {0x2FAD, 0x9752}};

    std::set<char32_t> expected_keys;
    for (const auto& [first, last] : kRadicalsWithRows) {
        for (char32_t radical = first; radical <= last; ++radical) expected_keys.insert(radical);
    }
    std::set<char32_t> keys;
    for (const HanziPair& pair : KangxiRadicalMap()) keys.insert(pair.key);
    EXPECT_EQ(keys, expected_keys);

    for (char32_t radical = 0x2F00; radical <= 0x2FD5; ++radical) {
        const char32_t value = KangxiRadicalMap().Find(radical);
        if (expected_keys.count(radical) == 0) {
            EXPECT_EQ(value, 0u) << std::hex << radical;
            EXPECT_EQ(HanziReading(radical, kSimplifiedHanzi), radical) << std::hex << radical;
            continue;
        }
        const icu::UnicodeString decomposed =
            nfkc->normalize(icu::UnicodeString(static_cast<UChar>(radical)), status);
        ASSERT_TRUE(U_SUCCESS(status));
        ASSERT_EQ(decomposed.length(), 1);
        char32_t expected = decomposed.charAt(0);
        if (const auto plain = plain_shapes.find(radical); plain != plain_shapes.end()) {
            expected = plain->second;
        }
        EXPECT_EQ(value, expected) << std::hex << radical;
        EXPECT_EQ(HanziReading(radical, kUnifiedHanzi), expected) << std::hex << radical;
        const char32_t simplified = HanziSimplifyMap().Find(expected);
        EXPECT_EQ(HanziReading(radical, kSimplifiedHanzi), simplified != 0 ? simplified : expected)
            << std::hex << radical;
    }
}

// The canonical decompositions of U+F900-U+FAFF and U+2F800-U+2FA1F as Python's unicodedata gives
// them, written by tests/fixtures/compat_ideographs.py into the build tree.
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

// Every compatibility ideograph of both blocks with a decomposition reads as that ideograph,
// beyond U+FFFF or not, on a road that keeps traditional characters, and as its simplified form
// on one that simplifies; the rest of the blocks keeps no row.
TEST(HanziMaps, CompatibilityIdeographsMapToTheirDecomposition) {
    const auto reference = ReferenceDecompositions();
    ASSERT_EQ(reference.size(), 1002u);
    const auto stand_ins = SourceSection("stand-in");
    int beyond_bmp = 0;
    int supplement = 0;
    for (const auto& [first, last] : {std::pair{0xF900u, 0xFAFFu}, {0x2F800u, 0x2FA1Fu}}) {
        for (char32_t code = first; code <= last; ++code) {
            const char32_t value = CompatibilityIdeographMap().Find(code);
            const auto decomposed = reference.find(code);
            if (decomposed == reference.end()) {
                EXPECT_EQ(value, 0u) << std::hex << code;
                EXPECT_EQ(Normalized(Utf8(code)), Utf8(code)) << std::hex << code;
                continue;
            }
            const char32_t ideograph = decomposed->second;
            beyond_bmp += code <= 0xFFFF && ideograph > 0xFFFF;
            supplement += code > 0xFFFF;
            EXPECT_EQ(value, ideograph) << std::hex << code;
            EXPECT_EQ(Normalized(Utf8(code)), Utf8(ideograph)) << std::hex << code;
            const char32_t simplified =
                ideograph <= 0x9FA5 ? HanziSimplifyMap().Find(ideograph) : 0;
            // An ideograph beyond U+FFFF that Cantonese text writes reads as its stand-in.
            const auto stand_in = stand_ins.find(ideograph);
            EXPECT_EQ(ReadSimplified(Utf8(code)),
                      Utf8(stand_in != stand_ins.end() ? stand_in->second
                           : simplified != 0           ? simplified
                                                       : ideograph))
                << std::hex << code;
        }
    }
    EXPECT_EQ(beyond_bmp, 7);
    EXPECT_EQ(supplement, 542);
}

struct RewriteCase {
    const char* name;
    const char* text;
    const char* normalized;  // through NormalizeHanzi alone
    const char* simplified;  // through SimplifyHanzi alone
    const char* read;        // as a road that simplifies reads it (kSimplifiedHanzi)
};

const RewriteCase kRewriteCases[] = {
    {"Empty", "", "", "", ""},
    {"RadicalsToIdeographs", "⾞⾨⿓⼀⼈", "車門龍一人", "⾞⾨⿓⼀⼈", "车门龙一人"},
    // ⾒ looks like 見, and so reads as its simplified form where the road simplifies.
    {"SeeRadical", "⾒", "見", "⾒", "见"},
    {"RadicalsWithPlainShapes", "⼞⾭", "口青", "⼞⾭", "口青"},
    {"RadicalsWithoutRow", "⼁⾙", "⼁⾙", "⼁⾙", "⼁⾙"},
    {"RadicalsSupplementLookedUpNotFound", "\u2E8C\u2ECC", "\u2E8C\u2ECC", "\u2E8C\u2ECC",
     "\u2E8C\u2ECC"},
    {"CompatibilityIdeographs", "\uF967\uF9B2是", "不零是", "\uF967\uF9B2是", "不零是"},
    // 豈 and 車 are traditional: they stay so until a road simplifies them.
    {"CompatibilityToTraditional", "\uF900\uF902", "豈車", "\uF900\uF902", "岂车"},
    // Ideographs of the block in their own right, and unassigned code points.
    {"CompatibilityWithoutRow", "\uFA0E\uFA0F\uFA11\uFA29\uFADA\uFAFF",
     "\uFA0E\uFA0F\uFA11\uFA29\uFADA\uFAFF", "\uFA0E\uFA0F\uFA11\uFA29\uFADA\uFAFF",
     "\uFA0E\uFA0F\uFA11\uFA29\uFADA\uFAFF"},
    {"CompatibilityToExtensionA", "\uFAD2", "\u3B9D", "\uFAD2", "\u3B9D"},
    // Three bytes become four: decompositions beyond U+FFFF.
    // ... and a road with stand-ins reads U+242EE, which Cantonese text writes, as its stand-in.
    {"CompatibilityBeyondTheBmp", "\uFA6C\uFAD0", "\U000242EE\U00022844", "\uFA6C\uFAD0",
     "\uE3A8\U00022844"},
    // Four bytes become three (丽), or stay four (U+2F803 to U+20122).
    {"Supplement", "我在\U0002F800江\U0002F803", "我在丽江\U00020122", "我在\U0002F800江\U0002F803",
     "我在丽江\U00020122"},
    {"SupplementToTraditional", "\U0002F8CC\U0002F848", "書喫", "\U0002F8CC\U0002F848", "书吃"},
    {"SupplementWithoutRow", "\U0002FA1E\U0002F7FF", "\U0002FA1E\U0002F7FF", "\U0002FA1E\U0002F7FF",
     "\U0002FA1E\U0002F7FF"},
    {"TraditionalOnlySimplified", "後發髮臺檯颱國們這說裏麼龍龜", "後發髮臺檯颱國們這說裏麼龍龜",
     "后发发台台台国们这说里么龙龟", "后发发台台台国们这说里么龙龟"},
    // Characters that simplified text writes too stay on every road: the words that hold them
    // decide (著名 zhu4, 乾隆 qian2, 一抔 pou2), not a map of characters.
    {"WrittenInBothStandards", "著乾於抔祇徵釐", "著乾於抔祇徵釐", "著乾於抔祇徵釐",
     "著乾於抔祇徵釐"},
    // 唝 is the simplified form of 嗊.
    {"SimplifiedFormOfATraditionalOne", "嗊唝", "嗊唝", "唝唝", "唝唝"},
    {"ExtensionAValue", "釾龑", "釾龑", "䥺䶮", "䥺䶮"},
    {"SimplifiedStays", "后发台", "后发台", "后发台", "后发台"},
    {"OutsideLookedUpRanges", "㑳兀\U00020000", "㑳兀\U00020000", "㑳兀\U00020000",
     "㑳兀\U00020000"},
    {"OtherScripts", "abc 123，。かなカナ한국어Привет", "abc 123，。かなカナ한국어Привет",
     "abc 123，。かなカナ한국어Привет", "abc 123，。かなカナ한국어Привет"},
    {"Mixed", "⾺說：“龍”🐉\U0002F800", "馬說：“龍”🐉丽", "⾺说：“龙”🐉\U0002F800", "马说：“龙”🐉丽"},
};

class HanziRewrite : public testing::TestWithParam<RewriteCase> {};

TEST_P(HanziRewrite, GivesTheExpectedText) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(Normalized(c.text), c.normalized);
    EXPECT_EQ(Simplified(c.text), c.simplified);
    EXPECT_EQ(ReadSimplified(c.text), c.read);
    // The same on UTF-16 text.
    std::u16string units;
    Utf8ToUtf16(c.text, units);
    const bool changed = RewriteHanziUnits(units, kSimplifiedHanzi);
    EXPECT_EQ(Utf16ToUtf8(units), c.read);
    EXPECT_EQ(changed, std::string(c.read) != c.text);
}

INSTANTIATE_TEST_SUITE_P(Cases, HanziRewrite, testing::ValuesIn(kRewriteCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every character: a Han unit changes exactly when it has a row, a radical or compatibility
// ideograph exactly when it has one, and every other character stays; each road gives one
// character for each.
TEST(HanziRewrite, ChangesOnlyCharactersWithARow) {
    std::u32string all;
    for (char32_t cp = 1; cp <= 0x10FFFF; ++cp) {
        if (cp < 0xD800 || cp > 0xDFFF) all += cp;
    }
    std::string text;
    for (const char32_t cp : all) text += Utf8(cp);
    const auto unified = [](char32_t cp) {
        if (cp >= 0x2F00 && cp <= 0x2FDF) return KangxiRadicalMap().Find(cp);
        const bool compatibility =
            (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x2F800 && cp <= 0x2FA1F);
        return compatibility ? CompatibilityIdeographMap().Find(cp) : char32_t{0};
    };
    const auto simplified = [](char32_t cp) {
        return cp >= 0x4E00 && cp <= 0x9FA5 ? HanziSimplifyMap().Find(cp) : char32_t{0};
    };
    // The Cantonese road: unified, then an ideograph beyond U+FFFF through its stand-in.
    const auto stood_in = [](char32_t cp) {
        static const auto stand_ins = SourceSection("stand-in");
        const bool compatibility =
            (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x2F800 && cp <= 0x2FA1F);
        char32_t read = cp >= 0x2F00 && cp <= 0x2FDF ? KangxiRadicalMap().Find(cp)
                        : compatibility              ? CompatibilityIdeographMap().Find(cp)
                                                     : char32_t{0};
        const auto stand_in = stand_ins.find(read != 0 ? read : cp);
        return stand_in != stand_ins.end() ? stand_in->second : read;
    };
    const auto read_traditional = [](std::string& text) {
        std::string out;
        if (RewriteHanzi(text, kTraditionalChineseHanzi, out)) text = std::move(out);
    };
    const struct {
        const char* name;
        void (*rewrite)(std::string&);
        char32_t (*expected)(char32_t);
    } roads[] = {{"normalize", &NormalizeHanzi, +unified},
                 {"simplify", &SimplifyHanzi, +simplified},
                 {"traditional Chinese", +read_traditional, +stood_in}};
    for (const auto& road : roads) {
        std::string rewritten = text;
        road.rewrite(rewritten);
        const std::u32string cps = CodePoints(rewritten);
        ASSERT_EQ(cps.size(), all.size()) << road.name;
        for (std::size_t i = 0; i < all.size(); ++i) {
            const char32_t value = road.expected(all[i]);
            EXPECT_EQ(cps[i], value != 0 ? value : all[i]) << road.name << std::hex << all[i];
        }
    }
}

// Over a text of every key and value of the maps: each rewrite is idempotent, and the road that
// simplifies reads as normalisation and then simplification do.
TEST(HanziRewrite, IsIdempotentAndSimplifiesAfterNormalising) {
    std::string text = "Latin, 123 。";
    for (const HanziMap* map :
         {&KangxiRadicalMap(), &CompatibilityIdeographMap(), &HanziSimplifyMap()}) {
        for (const HanziPair& pair : *map) text += Utf8(pair.key) + Utf8(pair.value);
    }
    for (const HanziPair& pair : HanziStandInMap()) text += Utf8(pair.key) + Utf8(pair.value);
    const std::string normalized = Normalized(text);
    const std::string simplified = Simplified(text);
    const std::string read = ReadSimplified(text);
    EXPECT_EQ(Normalized(normalized), normalized);
    EXPECT_EQ(Simplified(simplified), simplified);
    EXPECT_EQ(ReadSimplified(read), read);
    // ... and then reads each ideograph that has a stand-in as it.
    const auto stand_ins = SourceSection("stand-in");
    std::string then_stood_in;
    for (const char32_t cp : CodePoints(Simplified(normalized))) {
        const auto stand_in = stand_ins.find(cp);
        then_stood_in += Utf8(stand_in != stand_ins.end() ? stand_in->second : cp);
    }
    EXPECT_EQ(then_stood_in, read);
    EXPECT_EQ(CodePoints(read).size(), CodePoints(text).size());
    EXPECT_NE(normalized, text);
    EXPECT_NE(simplified, text);
}

TEST(HanziRewrite, MalformedTextThrowsAndStaysUnchanged) {
    // The last: a character cut off at the end.
    for (const std::string& bad : {std::string("國\x80國"), std::string("⾞\xFF"),
                                   std::string("\xC0\x80"), std::string("國\xE5\x9C")}) {
        for (auto* rewrite : {&NormalizeHanzi, &SimplifyHanzi}) {
            std::string text = bad;
            EXPECT_THROW(rewrite(text), std::range_error);
            EXPECT_EQ(text, bad);
        }
    }
}

// RewriteHanzi takes any bytes: one that begins no character stays, and the result walks beside
// the text a character of each at a time, every character of the result being the reading of the
// one beside it.
TEST(HanziRewrite, WalksBesideTheTextAsWritten) {
    const std::vector<std::string> pieces = {
        "a",      " ",          "國",           "⾞",         "\uF900",
        "\uFA6C", "\U0002F800", "\U0002F803",   "\U00020000", "中",
        "\xFF",   "\x80",       "\xE4\xB8",     "\xF0\xAF",   "\xE2",
        "“",      "\xEF\xBC",   "\xED\xA0\x80", "\xC0\x80",   "é",
    };
    std::mt19937 rng(7);
    for (int round = 0; round < 1000; ++round) {
        // Each road in turn: the one that keeps traditional characters looks for its rarer lead
        // bytes otherwise.
        const HanziRoad& road = round % 2 == 0 ? kSimplifiedHanzi : kUnifiedHanzi;
        std::string text;
        const int length = static_cast<int>(rng() % 12);
        for (int k = 0; k < length; ++k) text += pieces[rng() % pieces.size()];
        // Now and then a long text, which is searched otherwise than a short one.
        if (round % 10 < 2) {
            const std::string piece = text;
            for (int k = 0; k < 40; ++k) text += piece;
        }
        std::string out = "untouched";
        const bool changed = RewriteHanzi(text, road, out);
        if (!changed) {
            EXPECT_EQ(out, "untouched");
            out = text;
        }
        Utf8SideBySide walk(out, text);
        std::size_t at = 0;
        bool differs = false;
        while (at < out.size()) {
            const std::size_t first = walk.written_at();
            const std::size_t length_here = Utf8CharacterLength(out, at);
            ASSERT_TRUE(walk.MoveTo(at + length_here)) << text;
            const std::string ours = out.substr(at, length_here);
            const std::string theirs = text.substr(first, walk.written_at() - first);
            if (IsStrictUtf8(theirs)) {
                const std::u32string cp = CodePoints(theirs);
                ASSERT_EQ(cp.size(), 1u);
                EXPECT_EQ(ours, Utf8(HanziReading(cp[0], road))) << text;
            } else {
                EXPECT_EQ(ours, theirs) << text;
            }
            differs = differs || ours != theirs;
            at += length_here;
        }
        EXPECT_TRUE(walk.AtBothEnds()) << text;
        EXPECT_EQ(differs, changed) << text;
    }
}

// A road that cannot read a unified ideograph keeps what the text wrote, and simplifies nothing
// of it; a lone surrogate of UTF-16 text stays.
TEST(HanziRewrite, ReadsOnlyWhatTheRoadCanRead) {
    const HanziRoad bmp_only{true, true, [](char32_t cp) { return cp <= 0xFFFF; }};
    const struct {
        std::u16string text;
        std::u16string read;
    } cases[] = {
        {u"\uFA6C\U0002F803\U0002F800\uF902", u"\uFA6C\U0002F803丽车"},
        {u"\xD87E\U0002F8CC\xDC00", u"\xD87E书\xDC00"},
    };
    for (const auto& c : cases) {
        std::u16string units = c.text;
        RewriteHanziUnits(units, bmp_only);
        EXPECT_EQ(units, c.read);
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
