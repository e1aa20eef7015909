/*
 * Checks the character-level passes that clean up Chinese and English text before voice
 * generation, and the function that cuts text into markup pieces. The passes edit a UTF-8 string
 * in place, so thin wrappers give them one signature and a single table drives them all. Each pass
 * is tested alone, not in the order a pipeline might run them. Further tables check how
 * KeepAllowedChars reports what it removed and which kind each markup piece gets.
 */
#include "module/voicegen/char_passes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One row of the pass table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits or underscores, as GoogleTest requires.
struct PassCase {
    const char* name;
    // A plain function pointer, so passes with extra arguments need a wrapper that fixes those
    // arguments.
    void (*pass)(std::string&);
    const char* input;
    const char* expected;
};

// The last argument is off, so a replaced mark gets no space after it: "a,b" becomes "a，b".
void FullWidth(std::string& t) { MapPunctChars(t, kToFullWidthPunctMap, false); }
// With spacing on, a space follows a mapped mark when an ASCII letter or digit comes next:
// "Hi，you" gives "Hi, you". At the end of the text, before another mark or before a Han character
// nothing is added, so "好，你" gives "好,你".
void HalfWidthSpaced(std::string& t) { MapPunctChars(t, kToHalfWidthPunctMap, true); }
void HalfWidth(std::string& t) { MapPunctChars(t, kToHalfWidthPunctMap, false); }
// An ASCII dot is outside this set yet stays between two ASCII letters or digits: "v2.4和a.b好.c. d"
// keeps the first two dots and loses the other two.
void KeepZh(std::string& t) { KeepAllowedChars(t, kZhPunctSet); }
void KeepEn(std::string& t) { KeepAllowedChars(t, kEnPunctSet); }
// A run of marks and spaces shrinks to its strongest member: "！？" and "？！" both give "？", and "，。"
// gives "。". A run of one is left untouched, even a wide space, and a mark outside the ranking
// such as "；" splits a run.
void MergeZh(std::string& t) { MergePunctRunsZh(t); }
// Spaces before a mark vanish but spaces after it stay: "a ,b" gives "a,b" while "a, b" is
// unchanged. In "a. . .b" the three dots become one and both spaces remain, giving "a.  b".
void MergeEn(std::string& t) { MergePunctRunsEn(t); }
// What happens to a space depends on its neighbours: between a letter and a Han character it goes,
// beside a digit it stays, and between two Han characters a single space becomes "、" while a
// double one becomes one space.
void Spaces(std::string& t) { NormalizeSpaces(t); }
// A run is spelt out unless its third unit is a lowercase letter: "ABc" stays, but "ABCd" becomes
// "A B Cd", because the d comes too late to be looked at.
void Capitals(std::string& t) { SpellCapitalRuns(t); }
// One mark goes per call, so "，，你好" still starts with a comma afterwards. An opening bracket stays
// although the set holds it, since dropping it would leave its partner alone.
void StripZh(std::string& t) { StripLeadingPunct(t, kZhPunctSet); }
void StripEn(std::string& t) { StripLeadingPunct(t, kEnPunctSet); }
// The given mark is added after Han text or put in place of a trailing comma. A trailing space is
// dropped without adding a mark, so "你好 " ends as "你好"; a second call would be needed to add one.
void EndZh(std::string& t) { FixTextEnd(t, u'。'); }
void EndEn(std::string& t) { FixTextEnd(t, u'.'); }

const PassCase kPassCases[] = {
    // MapPunctChars
    {"FullWidthQuotesAndBrackets", FullWidth, "‘a’『b』【c】<d>[e]", "“a”「b」「c」《d》「e」"},
    {"FullWidthBreaksAndBars", FullWidth, "a\nb\rc|d｜e·f～？", "a。b。c，d，e•f~？"},
    {"FullWidthNoSpacing", FullWidth, "a,b", "a，b"},
    // A dot between two ASCII letters or digits is inside a number, a version or an address and
    // stays; beside anything else it is a full stop.
    {"FullWidthKeepsInnerDots", FullWidth, "www.a-b.org和0.5和x@y.cn", "www.a-b.org和0.5和x@y.cn"},
    {"FullWidthFullStops", FullWidth, "a. b好.c d.好 e.", "a。 b好。c d。好 e。"},
    {"FullWidthTwoDots", FullWidth, "a..b", "a。。b"},
    {"HalfWidthQuotes", HalfWidth, "“a”‘b’（c）", "\"a\"'b'(c)"},
    {"HalfWidthMarks", HalfWidth, "a\nb、c｜d•e～！：；？。", "a.b,c,d·e~!:;?."},
    {"HalfWidthSpaceBeforeLetter", HalfWidthSpaced, "Hi，you", "Hi, you"},
    {"HalfWidthSpaceBeforeDigit", HalfWidthSpaced, "Hi，1", "Hi, 1"},
    {"HalfWidthNoSpaceBetweenMarks", HalfWidthSpaced, "，，", ",,"},
    {"HalfWidthNoSpaceAtEnd", HalfWidthSpaced, "Hi，", "Hi,"},
    {"HalfWidthNoSpaceBeforeHan", HalfWidthSpaced, "好，你", "好,你"},
    {"MapEmpty", FullWidth, "", ""},
    // KeepAllowedChars
    {"KeepZhDropsSymbolsAndEmoji", KeepZh, "a😀b#c$中©", "abc中"},
    {"KeepZhKeepsScripts", KeepZh, "Привет 한국 かなカナ 123", "Привет 한국 かなカナ 123"},
    {"KeepZhSpacesBecomeAscii", KeepZh, "中\u3000文\u00A0好", "中 文 好"},
    {"KeepZhInnerDots", KeepZh, "v2.4和a.b好.c. d", "v2.4和a.b好c d"},
    {"KeepZhPunctuation", KeepZh, "、，。；：！？…~•“”（）《》「」,.",
     "、，。；：！？…~•“”（）《》「」"},
    {"KeepEnDropsMiddleDots", KeepEn, "a·b•c･d", "abc･d"},
    {"KeepEnPunctuation", KeepEn, ",.;:!?…~'\"()，。", ",.;:!?…~'\"()"},
    // MergePunctRunsZh
    {"MergeZhStrongestWins", MergeZh, "好！？好？！好，。好", "好？好？好。好"},
    {"MergeZhMarkAndSpace", MergeZh, "好。 好", "好。好"},
    {"MergeZhSpacesOnly", MergeZh, "a  b\u3000\u3000c", "a b c"},
    {"MergeZhCommaKinds", MergeZh, "、，", "，"},
    {"MergeZhSingleUnitsStay", MergeZh, "a\u3000b。c", "a\u3000b。c"},
    {"MergeZhOtherMarksBreakRuns", MergeZh, "。；。", "。；。"},
    // MergePunctRunsEn
    {"MergeEnCommaSpaceStays", MergeEn, "a, b", "a, b"},
    {"MergeEnSpaceCommaJoins", MergeEn, "a ,b", "a,b"},
    {"MergeEnQuestionWins", MergeEn, "a?!b!?c", "a?b?c"},
    {"MergeEnEllipsis", MergeEn, "a...b", "a.b"},
    {"MergeEnSpacesAfterMarkKept", MergeEn, "a. . .b", "a.  b"},
    {"MergeEnSpacesOnly", MergeEn, "a   b", "a b"},
    // NormalizeSpaces
    {"SpacesTrimmed", Spaces, " a b ", "a b"},
    {"SpaceLetterHan", Spaces, "abc 中", "abc中"},
    {"SpaceHanLetter", Spaces, "中 abc", "中abc"},
    {"SpaceHanDigit", Spaces, "中 1", "中 1"},
    {"SpaceBetweenHan", Spaces, "中 文", "中、文"},
    {"SpaceRunBetweenHan", Spaces, "中  文", "中 文"},
    {"SpaceAfterDigit", Spaces, "1 2  3", "1 2 3"},
    {"SpaceKeepsItsCode", Spaces, "1\u00A02", "1\u00A02"},
    // SpellCapitalRuns
    {"CapitalsSpelt", Capitals, "ABC", "A B C"},
    {"TwoCapitals", Capitals, "AB", "A B"},
    {"CapitalsBeforeWord", Capitals, "ABc", "ABc"},
    {"OnlyThirdUnitLooked", Capitals, "ABCd", "A B Cd"},
    {"WordsUnchanged", Capitals, "Hello A", "Hello A"},
    {"CapitalsInsideHan", Capitals, "我用PDF和USB", "我用P D F和U S B"},
    // StripLeadingPunct
    {"StripOneOnly", StripZh, "，，你好", "，你好"},
    {"StripKeepsOpeningParen", StripZh, "（注）", "（注）"},
    {"StripEnKeepsParen", StripEn, "(a)", "(a)"},
    {"StripEnQuote", StripEn, "\"a", "a"},
    {"StripNotInSet", StripZh, ".a", ".a"},
    // FixTextEnd
    {"EndAfterHan", EndZh, "你好", "你好。"},
    {"EndReplacesComma", EndZh, "你好，", "你好。"},
    {"EndReplacesEnumerationComma", EndZh, "你好、", "你好。"},
    {"EndDropsSpace", EndZh, "你好 ", "你好"},
    {"EndKeepsMark", EndZh, "你好！", "你好！"},
    {"EndAfterKana", EndEn, "かな", "かな."},
    {"EndAfterHangul", EndEn, "한국", "한국."},
    {"EndAfterDigit", EndEn, "a 1", "a 1."},
    {"EndAsciiComma", EndEn, "a,", "a."},
    {"EndKeepsOtherSymbol", EndEn, "a)", "a)"},
    {"EndEmpty", EndZh, "", ""},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PassCase. Without it a failure would print the row as raw bytes.
void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }

class CharPass : public testing::TestWithParam<PassCase> {};

TEST_P(CharPass, RewritesAsExpected) {
    const PassCase& c = GetParam();
    // The pass edits its argument, so it gets a copy and the shared row stays as it was.
    std::string text = c.input;
    c.pass(text);
    EXPECT_EQ(text, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, CharPass, testing::ValuesIn(kPassCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharPass, MalformedTextThrows) {
    // The byte 0xFF cannot occur in UTF-8, so this text cannot be decoded.
    std::string text = "a\xFF";
    EXPECT_THROW(NormalizeSpaces(text), std::range_error);
    // The failed call must leave the caller's string as it was, with no half-written result.
    EXPECT_EQ(text, "a\xFF");
}

TEST(CharPass, SurrogatePairsBelongToNoClass) {
    std::string text = "😀 😀";
    NormalizeSpaces(text);  // the neighbours are "other" units: the space stays
    EXPECT_EQ(text, "😀 😀");
    FixTextEnd(text, u'。');
    EXPECT_EQ(text, "😀 😀");
    // U+20000 is a Chinese ideograph, but in UTF-16 it takes two surrogate units, and neither
    // counts as Chinese here.
    EXPECT_FALSE(ContainsChinese("😀\U00020000"));
    EXPECT_TRUE(ContainsChinese("a⼀"));
}

// One row for the reporting form of KeepAllowedChars: the text that remains and the report of what
// was taken out.
struct NamingCase {
    const char* name;
    UnitSet punctuation;
    const char* input;
    const char* kept;
    const char* named;  // what the filter appends to `left_out`
};

// Each removed run is reported as a space and then the run in quotes, so "naïve façade" gives two
// entries, one for each gap. A kept character ends a run, and so does a silently removed symbol:
// in "αβ§γ" the § is not reported but splits the letters into two entries. Kept spaces around a
// removed word are not merged, hence the double space in "a  b".
const NamingCase kNamingCases[] = {
    {"AccentedLatin", kEnPunctSet, "café", "caf", " \"é\""},
    {"RunPerGap", kEnPunctSet, "naïve façade", "nave faade", " \"ï\" \"ç\""},
    {"WordIsOneRun", kEnPunctSet, "a Ελλάδα b", "a  b", " \"Ελλάδα\""},
    {"SymbolEndsARun", kEnPunctSet, "αβ§γ", "", " \"αβ\" \"γ\""},
    {"ArabicLettersAndMarks", kEnPunctSet, "مَرحبا", "", " \"مَرحبا\""},
    {"DevanagariWithSigns", kEnPunctSet, "नमस्ते!", "!", " \"नमस्ते\""},
    {"ThaiBetweenHan", kZhPunctSet, "我สวัสดี你", "我你", " \"สวัสดี\""},
    {"OtherDigitsAndNumbers", kEnPunctSet, "٣ ½ ②", "  ", " \"٣\" \"½\" \"②\""},
    {"MarkOnAKeptLetter", kEnPunctSet, "e\u0301", "e", " \"\u0301\""},
    // Ideographs in their own right that the Han range and the maps do not cover.
    {"CompatibilityIdeographWithoutRow", kZhPunctSet, "中\uFA0E", "中", " \"\uFA0E\""},
    {"ExtensionA", kZhPunctSet, "中\u3400文", "中文", " \"\u3400\""},
    // A character beyond U+FFFF is one character, alone or in a run.
    {"SurrogatePair", kZhPunctSet, "中\U00020000文", "中文", " \"\U00020000\""},
    {"SurrogatePairsInARun", kEnPunctSet, "\U0001D49C\U0001D4B7x\U00010400", "x",
     " \"\U0001D49C\U0001D4B7\" \"\U00010400\""},
    // A joiner stays inside a word and goes silently at its edges.
    {"JoinerInsideAWord", kEnPunctSet, "می\u200Cخواهم", "", " \"می\u200Cخواهم\""},
    {"JoinersAtTheEdges", kEnPunctSet, "\u200Dα\u200D\u00AD", "", " \"α\""},
    {"PunctuationSilent", kEnPunctSet, "a—b«c»¿d¡", "abcd", ""},
    {"SymbolsSilent", kZhPunctSet, "中§©™°€+=", "中", ""},
    {"EmojiSilent", kEnPunctSet, "a😀b👍🏽c❤️d👨\u200D👩\u200D👧e🇫🇷", "abcde",
     ""},
    {"KeycapsSilent", kEnPunctSet, "1️⃣#️⃣", "1", ""},
    {"LetterDrawnAsEmojiSilent", kEnPunctSet, "ℹ️", "", ""},
    {"IdeographVariantSilent", kZhPunctSet, "葛\U000E0100", "葛", ""},
    {"KeptScriptsNotNamed", kZhPunctSet, "Привет 한국 かな 123 中", "Привет 한국 かな 123 中", ""},
    {"ControlsSilent", kEnPunctSet, "a\u0007b\u200Bc", "abc", ""},
    {"Empty", kEnPunctSet, "", "", ""},
};

void PrintTo(const NamingCase& c, std::ostream* os) { *os << c.name; }

class KeepAllowedCharsNaming : public testing::TestWithParam<NamingCase> {};

// The same text is kept whether or not the removed characters are named.
TEST_P(KeepAllowedCharsNaming, NamesRemovedLettersNumbersAndMarks) {
    const NamingCase& c = GetParam();
    std::string text = c.input;
    std::string named;
    KeepAllowedChars(text, c.punctuation, &named);
    EXPECT_EQ(text, c.kept);
    EXPECT_EQ(named, c.named);
    // Starts again from the original input, since the first call has already changed its copy.
    std::string unnamed = c.input;
    KeepAllowedChars(unnamed, c.punctuation);
    EXPECT_EQ(unnamed, c.kept);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeepAllowedCharsNaming, testing::ValuesIn(kNamingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each call appends its runs to what is there.
TEST(KeepAllowedCharsNaming, AppendsToWhatIsThere) {
    // The report starts with an earlier entry, so a call that cleared or overwrote it would fail.
    std::string named = " \"é\"";
    std::string text = "ü";
    KeepAllowedChars(text, kEnPunctSet, &named);
    EXPECT_EQ(named, " \"é\" \"ü\"");
}

// A row lists the expected pieces in text order, each with its kind: 0 for plain text, 1 for
// <...>, 2 for a tag that opens with a backslash, 3 for [...].
struct SegmentCase {
    const char* name;
    const char* text;
    std::vector<std::pair<std::string, int32_t>> pieces;
};

// Joined together, the pieces give back the input, so no byte may be lost. An opening bracket runs
// to the first closing byte of its own sort: "a[b>c]d" has the piece "[b>c]", and "<a<b>" is one
// tag. An opening without its closing stays plain text, and empty input still gives one empty
// piece.
const SegmentCase kSegmentCases[] = {
    {"TagInText", "ab<x>cd", {{"ab", 0}, {"<x>", 1}, {"cd", 0}}},
    {"BracketSpan", "[x]", {{"[x]", 3}}},
    {"UnclosedTag", "a<b", {{"a<b", 0}}},
    {"BackslashTag", "<\\x>", {{"<\\x>", 2}}},
    {"NoNesting", "<a<b>", {{"<a<b>", 1}}},
    {"Empty", "", {{"", 0}}},
    {"ShortTagAfterText", "a<>", {{"a", 0}, {"<>", 1}}},
    {"ShortRestIsNotSearched", "<x>a<", {{"<x>", 1}, {"a<", 0}}},
    {"ShortTagAlone", "<>", {{"<>", 1}}},
    {"OpeningAsLastByte", "abc<", {{"abc<", 0}}},
    {"MixedBrackets", "甲[乙]丙<丁>", {{"甲", 0}, {"[乙]", 3}, {"丙", 0}, {"<丁>", 1}}},
    {"BracketClosedByItsOwnByte", "a[b>c]d", {{"a", 0}, {"[b>c]", 3}, {"d", 0}}},
    {"BackslashNeedsThreeBytes", "x<\\>", {{"x", 0}, {"<\\>", 2}}},
    {"Adjacent", "<a><b>", {{"<a>", 1}, {"<b>", 1}}},
};

void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.name; }

class MarkupSplit : public testing::TestWithParam<SegmentCase> {};

TEST_P(MarkupSplit, CutsIntoKindedPieces) {
    const SegmentCase& c = GetParam();
    // The leftover entry proves that the function clears the vector before filling it; otherwise
    // "stale" would appear first and the comparison would fail.
    std::vector<MarkupSegment> segments = {{"stale", 0}};
    // The returned number must equal the count of pieces, which is 1 even for empty text.
    EXPECT_EQ(SplitMarkupSegments(c.text, segments), c.pieces.size());
    std::vector<std::pair<std::string, int32_t>> got;
    // Turned into pairs so that text, kind and order are all checked by one comparison, and a
    // failure prints both lists.
    for (const MarkupSegment& s : segments) got.emplace_back(s.text, s.kind);
    EXPECT_EQ(got, c.pieces);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkupSplit, testing::ValuesIn(kSegmentCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
