/*
 * Checks the lookups between language aliases, numeric ids and language names, and the position
 * tags given to phones. One hand-written table of aliases drives both the check of the map's
 * contents and the parsing of each alias in mixed letter case. Parsing changes the string it is
 * given, so the tests look at that string as well as at the id. The tag tests start with the
 * position of one member in a group and then apply the same idea twice, to a phone in its syllable
 * and in its word.
 */
#include "common/lang_alias.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

// One row of the expected alias map. Several rows may share an id, as pinyin, zh-cn, zh_cn and
// zhcn do with 5.
struct AliasCase {
    const char* alias;
    int32_t id;
};

// Every alias with its id, in byte order.
const AliasCase kAliases[] = {
    {"arabic", 25},     {"arsa", 25},       {"cantonese", 4},     {"cantonese_neural", 10},
    {"dede", 23},       {"en-gb", 3},       {"en-us", 1},         {"en_gb", 3},
    {"en_us", 1},       {"engb", 3},        {"englishvg", 27},    {"englishvgml", 29},
    {"enus", 1},        {"enusvg", 27},     {"enusvgml", 29},     {"es", 20},
    {"eses", 20},       {"filipino", 13},   {"french", 22},       {"frfr", 22},
    {"german", 23},     {"hk", 14},         {"hk_cantonese", 14}, {"indonesian", 11},
    {"it", 21},         {"italian", 21},    {"itit", 21},         {"japanese", 8},
    {"jp", 8},          {"korean", 18},     {"kr", 18},           {"malay", 12},
    {"pinyin", 5},      {"pinyinfp", 24},   {"pinyinvg", 26},     {"pinyinvgml", 28},
    {"portuguese", 30}, {"pt", 30},         {"ptpt", 30},         {"ru", 19},
    {"russian", 19},    {"shanghai", 9},    {"sichuan", 6},       {"spanish", 20},
    {"thai", 16},       {"vietnamese", 15}, {"wuushanghai", 9},   {"zh-cn", 5},
    {"zh_cn", 5},       {"zhcn", 5},
};

// Raises the letters whose index modulo 3 is a set bit of `pattern`, so 0 changes nothing and 7
// raises the whole string. Pattern 5 has bits 0 and 2 set and turns zhcn into ZhCN, the fourth
// letter using bit 0 again.
std::string Capitalised(const std::string& s, int pattern) {
    std::string out = s;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if ((pattern >> (i % 3)) & 1) out[i] = static_cast<char>(std::toupper(out[i]));
    }
    return out;
}

TEST(LanguageAliasTest, MapHoldsExactlyTheAliasesInByteOrder) {
    std::vector<std::string> expected;
    for (const auto& c : kAliases) expected.push_back(c.alias);
    std::vector<std::string> keys;
    // Keys are taken in the map's own iteration order, so the comparison fails on a misplaced
    // alias as well as on a missing or extra one. The hyphen (0x2D) sorts before the underscore
    // (0x5F), and both before lower-case letters: en-us, en_gb, engb.
    for (const auto& [alias, id] : LanguageAliasMap) keys.push_back(alias);
    EXPECT_EQ(keys, expected);
}

TEST(LanguageAliasTest, EveryAliasResolvesInAnyLetterCaseAndIsLeftLowerCased) {
    for (const auto& c : kAliases) {
        for (int pattern = 0; pattern < 8; ++pattern) {
            std::string alias = Capitalised(c.alias, pattern);
            // The message builds the string again because `alias` is already lower-cased by the
            // time a failure is printed.
            EXPECT_EQ(ParseLangType(alias), c.id) << Capitalised(c.alias, pattern);
            EXPECT_EQ(alias, c.alias);
        }
    }
    std::string mixed = "PinYin";
    EXPECT_EQ(ParseLangType(mixed), 5);
}

TEST(LanguageAliasTest, StringsThatAreNoAliasGiveMinusOne) {
    // Near misses: blanks and line feeds are not trimmed, and neither a shortened nor a lengthened
    // alias matches. Some bare two-letter codes are aliases (es, it, ru, pt), but zh, en and de
    // are not.
    const char* wrong[] = {"",        " zhcn", "zhcn ", "zh cn",   "zh",    "en",      "english",
                           "chinese", "de",    "fr",    "ja",      "ko",    "ar",      "id",
                           "ms",      "th",    "vi",    "zh-CN\n", "pinyi", "pinyinx", "\xC3\x80"};
    for (const char* w : wrong) {
        std::string alias = w;
        EXPECT_EQ(ParseLangType(alias), -1) << "'" << w << "'";
    }
    // Lower-casing happens even when the lookup fails, so a caller's string is changed either way.
    std::string upper = "ZH CN";
    ParseLangType(upper);
    EXPECT_EQ(upper, "zh cn");
}

TEST(LanguageAliasTest, FirstAliasIsTheSmallestInByteOrder) {
    // Id 14 has both hk and hk_cantonese; the shorter one is a prefix of the other and so sorts
    // first.
    const std::pair<int32_t, const char*> cases[] = {
        {5, "pinyin"},      {1, "en-us"},     {3, "en-gb"},    {8, "japanese"}, {14, "hk"},
        {19, "ru"},         {22, "french"},   {23, "dede"},    {25, "arabic"},  {27, "englishvg"},
        {30, "portuguese"}, {4, "cantonese"}, {9, "shanghai"}, {20, "es"},      {21, "it"},
    };
    for (const auto& [id, alias] : cases) {
        EXPECT_EQ(FirstAliasOfLangType(id), std::optional<std::string>(alias)) << id;
    }
    // Ids from 0 to 31 that no alias maps to, then ids outside that range. The value -1 is also
    // what ParseLangType returns for an unknown string.
    for (int32_t id : {0, 2, 7, 17, 31, -1, 32, 1000}) {
        EXPECT_EQ(FirstAliasOfLangType(id), std::nullopt) << id;
    }
}

TEST(LanguageAliasTest, LanguageNamesByTypeId) {
    EXPECT_EQ(LanguageNameOfType(0), "Chinese");
    EXPECT_EQ(LanguageNameOfType(5), "PinYin");
    EXPECT_EQ(LanguageNameOfType(14), "HKCantoneseNeural");
    // Ids 0 and 31 have a name though no alias leads to them. Just past either end the result is
    // an empty string.
    EXPECT_EQ(LanguageNameOfType(31), "EnusCnMix");
    EXPECT_EQ(LanguageNameOfType(32), "");
    EXPECT_EQ(LanguageNameOfType(-1), "");
}

TEST(PositionCodeTest, MembersOfAGroup) {
    struct Case {
        int j, first, count, code;
    };
    // Members run from `first` up to but not including first + count: with 3 and 3 they are 3, 4
    // and 5, so 2 and 6 get none. A count of 1 gives alone even for j = 7, which lies outside the
    // group.
    const Case cases[] = {
        {3, 3, 1, kPositionAlone}, {7, 3, 1, kPositionAlone},  // a single member is alone
        {3, 3, 3, kPositionFirst}, {4, 3, 3, kPositionInner}, {5, 3, 3, kPositionLast},
        {2, 3, 3, kPositionNone},  {6, 3, 3, kPositionNone},  {0, 0, 2, kPositionFirst},
        {1, 0, 2, kPositionLast},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PositionCode(c.j, c.first, c.count), c.code)
            << c.j << " in [" << c.first << ", +" << c.count << ")";
    }
    // The codes serve as indexes into both tag tables, so the constants and the order of the
    // tables must change together.
    EXPECT_EQ(SyllablePositionTags[kPositionAlone], "s_both");
    EXPECT_EQ(SyllablePositionTags[kPositionLast], "s_end");
    EXPECT_EQ(WordPositionTags[kPositionFirst], "word_begin");
    EXPECT_EQ(WordPositionTags[kPositionInner], "word_middle");
}

// Words given as the phone count of each syllable; the tags of every phone in order.
TEST(PositionCodeTest, PhoneTagsSayWhereThePhoneStandsInSyllableAndWord) {
    struct Case {
        std::vector<int> syllable_phones;
        std::vector<std::pair<std::string, std::string>> tags;
    };
    const Case cases[] = {
        {{1}, {{"s_both", "word_both"}}},
        {{3}, {{"s_begin", "word_begin"}, {"s_middle", "word_middle"}, {"s_end", "word_end"}}},
        {{2, 1}, {{"s_begin", "word_begin"}, {"s_end", "word_middle"}, {"s_both", "word_end"}}},
        {{1, 1, 1}, {{"s_both", "word_begin"}, {"s_both", "word_middle"}, {"s_both", "word_end"}}},
        {{2, 3, 2},
         {{"s_begin", "word_begin"},
          {"s_end", "word_middle"},
          {"s_begin", "word_middle"},
          {"s_middle", "word_middle"},
          {"s_end", "word_middle"},
          {"s_begin", "word_middle"},
          {"s_end", "word_end"}}},
    };
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> tags;
        const int syllables = static_cast<int>(c.syllable_phones.size());
        for (int s = 0; s < syllables; ++s) {
            for (int p = 0; p < c.syllable_phones[s]; ++p) {
                // The call sees the phone count of the current syllable only, so the word tag must
                // follow from the phone's place there and the syllable's place in the word. For
                // {2, 1} the second phone ends its syllable but is word_middle, because another
                // syllable follows.
                const auto t = ChoosePhonePositionTags(p, c.syllable_phones[s], s, syllables);
                tags.emplace_back(t.syllable, t.word);
            }
        }
        EXPECT_EQ(tags, c.tags);
    }
    // Syllable 4 of a word with 2 lies outside the word, yet the phone is still the single one of
    // its syllable: the two tags are decided separately.
    const auto outside = ChoosePhonePositionTags(0, 1, 4, 2);
    EXPECT_EQ(outside.syllable, "s_both");
    EXPECT_EQ(outside.word, "word_none");
}

}  // namespace
