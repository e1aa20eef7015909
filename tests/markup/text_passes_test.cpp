// The character, break and comma passes and the marks of list items over text segments.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/constants.h"
#include "common/text_convert.h"
#include "markup/break_insertion.h"
#include "markup/character_norm.h"
#include "markup/comma_insertion.h"
#include "markup/list_items.h"
#include "text_repeat.h"
#include "trie_util.h"

namespace {

using namespace CommonConstants;

// Segments owned by the test, handed to the passes as the list of pointers.
class Segments {
  public:
    TextSegment* Add(const std::string& text, int32_t action = kActionSpeak) {
        auto segment = std::make_unique<TextSegment>();
        segment->State.Action = action;
        segment->Text = text;
        segment->SourceText = text;
        owned_.push_back(std::move(segment));
        list_.push_back(owned_.back().get());
        return list_.back();
    }
    void AddNull() { list_.push_back(nullptr); }
    const std::vector<TextSegment*>& List() const { return list_; }

  private:
    std::vector<std::unique_ptr<TextSegment>> owned_;
    std::vector<TextSegment*> list_;
};

std::string FullWidth(const std::string& text) {
    char buffer[256] = {};
    int32_t status = -1;
    FullWidthToAscii(text.c_str(), buffer, &status);
    EXPECT_EQ(status, 0);
    return buffer;
}

// ---- character normalisation ---------------------------------------------------------------

TEST(FullWidthToAsciiTest, ConvertsFullWidthFormsAndKeepsPunctuation) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"ＡＢＣ１２３", "ABC123"},
        {"你好，世界！", "你好，世界！"},
        {"①②⑩", "12⑩"},
        {"⑨", "9"},
        {"a\u3000b", "a b"},
        {"1\u20132 1\u20122 1\u20152", "1-2 1-2 1-2"},
        {"a\u2014b", "a\u2014b"},  // the em dash stays
        {"＃＄％＆＊＋－．／＜＝＞＠＿｛｜｝～", "#$%&*+-./<=>@_{|}~"},
        {"！＂＇（），：；？［＼］＾｀", "！＂＇（），：；？［＼］＾｀"},
        {"ｚ｟ｱ￥", "z｟ｱ￥"},  // from U+FF5F on nothing changes
        {"。、", "。、"},
        {"😀Ａ", "😀A"},  // four-byte sequences pass whole
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FullWidth(c.in), c.out) << c.in;
}

// Every code point of the full-width block against the rule written out by hand.
TEST(FullWidthToAsciiTest, FullWidthBlockMatchesItsTable) {
    const std::u16string kept = u"！＂＇（），：；？［＼］＾｀";
    for (char16_t cp = 0xFF01; cp <= 0xFF5E; ++cp) {
        const std::string in = Utf16ToUtf8(std::u16string(1, cp));
        const std::string expected =
            kept.find(cp) != std::u16string::npos ? in : std::string(1, char(cp - 0xFF00 + 0x20));
        EXPECT_EQ(FullWidth(in), expected) << std::hex << int(cp);
    }
}

TEST(FullWidthToAsciiTest, BrokenSequencesAreCopiedWithoutReadingPastTheEnd) {
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\xEF\xBC", "a\xEF\xBC"},  // ends inside a sequence
        {"a\xEF", "a\xEF"},          // ends after the lead byte
        {"\xEF\xBC"
         "A",
         "\xEF\xBC"
         "A"},  // the third byte is no continuation
        {"\xEF"
         "AB",
         "\xEF"
         "AB"},                    // neither is
        {"\xBC\xA1", "\xBC\xA1"},  // continuation bytes alone
    };
    for (const Case& c : cases) {
        // The buffer holds the text only, so a read past the terminator shows under ASan.
        std::vector<char> text(c.in.begin(), c.in.end());
        text.push_back('\0');
        std::vector<char> out(text.size());
        int32_t status = -1;
        EXPECT_EQ(FullWidthToAscii(text.data(), out.data(), &status), 0);
        EXPECT_EQ(std::string(out.data()), c.out);
    }
    char out[4];
    int32_t status = -1;
    EXPECT_EQ(FullWidthToAscii(nullptr, out, &status), 1);
    EXPECT_EQ(status, 1);
}

TEST(CharacterNormTest, RewritesTextSegmentsOnly) {
    Segments segments;
    TextSegment* speak = segments.Add("ＡＢ");
    TextSegment* pronounce = segments.Add("１２", kActionPronounce);
    TextSegment* silence = segments.Add("ＡＢ", kActionSilence);
    TextSegment* audio = segments.Add("ＡＢ", kActionPlayAudio);
    TextSegment* empty = segments.Add("");
    segments.AddNull();
    speak->SourceText = "older";
    speak->TnChanges.push_back(TnChange{0, 1, 0, 1, "x", "y"});

    int32_t status = -1;
    EXPECT_EQ(DoCharacterNorm(segments.List(), &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(speak->Text, "AB");
    EXPECT_EQ(speak->SourceText, "AB");
    EXPECT_EQ(speak->TnChanges.size(), 1u);
    EXPECT_EQ(pronounce->Text, "12");
    EXPECT_EQ(pronounce->SourceText, "12");
    EXPECT_EQ(silence->Text, "ＡＢ");
    EXPECT_EQ(audio->Text, "ＡＢ");
    EXPECT_EQ(empty->Text, "");
}

// ---- break insertion -------------------------------------------------------------------------

std::string Broken(const std::string& text) {
    Segments segments;
    TextSegment* segment = segments.Add(text);
    int32_t status = -1;
    EXPECT_EQ(DoBreakInsertion(segments.List(), &status), 0) << text;
    return segment->Text;
}

TEST(BreakInsertionTest, CutsRunsOfOneCharacterIntoThrees) {
    const std::string ha = "哈", comma = "，";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {Repeat(ha, 4), Repeat(ha, 4)},
        {Repeat(ha, 5), Repeat(ha, 3) + comma + Repeat(ha, 2)},
        {Repeat(ha, 6), Repeat(ha, 3) + comma + Repeat(ha, 3)},
        {Repeat(ha, 7), Repeat(ha, 3) + comma + Repeat(ha, 4)},
        {Repeat(ha, 8), Repeat(ha, 3) + comma + Repeat(ha, 3) + comma + Repeat(ha, 2)},
        {"！！！！！", "！！！，！！"},
        {"......", "...，..."},
        {"ははははは", "ははは，はは"},
        {"カカカカカカ", "カカカ，カカカ"},
        {"x" + Repeat(ha, 5), "x" + Repeat(ha, 3) + comma + Repeat(ha, 2)},
        {Repeat(ha, 5) + "x", Repeat(ha, 3) + comma + Repeat(ha, 2) + "x"},
        {"!!!!!?????", "!!!，!!???，??"},
        // A comma in a run of digits would make two amounts of one number, and one in a run of
        // letters two words, in any script.
        {"500000", "500000"},
        {"1000000000005", "1000000000005"},
        {"２００００００", "２００００００"},
        {"٥٥٥٥٥٥", "٥٥٥٥٥٥"},
        {"sooooooo", "sooooooo"},
        {"aaaaabbbbb", "aaaaabbbbb"},
        {"¡Goooool!", "¡Goooool!"},
        {"ㅋㅋㅋㅋㅋ", "ㅋㅋㅋㅋㅋ"},
        {"ههههههههه", "ههههههههه"},
        {"ураааааа", "ураааааа"},
        {"ค่าาาาาา", "ค่าาาาาา"},
        {"すごーーーーい", "すごーーーーい"},
        {"ｽｺﾞｰｰｰｰｰｲ", "ｽｺﾞｰｰｰｰｰｲ"},
        {"aaaaa!!!!!", "aaaaa!!!，!!"},
        {Repeat("😀", 8), Repeat("😀", 8)},  // alternating surrogate halves
        {"a", "a"},
        {"ab", "ab"},
    };
    for (const Case& c : cases) {
        const std::string out = Broken(c.in);
        EXPECT_EQ(out, c.out) << c.in;
        // Taking the commas out again gives the input back.
        std::string restored = out;
        for (std::size_t at; (at = restored.find(comma)) != std::string::npos;) {
            restored.erase(at, comma.size());
        }
        if (c.in.find(comma) == std::string::npos) {
            EXPECT_EQ(restored, c.in);
        }
    }
}

TEST(BreakInsertionTest, CountsRunsPerSegmentAndSkipsMarks) {
    Segments segments;
    TextSegment* first = segments.Add("哈哈");
    TextSegment* second = segments.Add("哈哈哈");
    TextSegment* silence = segments.Add("!!!!!!", kActionSilence);
    TextSegment* audio = segments.Add("!!!!!!", kActionPlayAudio);
    TextSegment* pronounce = segments.Add("!!!!!!", kActionPronounce);
    segments.AddNull();
    segments.Add("");
    pronounce->SourceText = "src";
    int32_t status = -1;
    EXPECT_EQ(DoBreakInsertion(segments.List(), &status), 0);
    EXPECT_EQ(first->Text, "哈哈");
    EXPECT_EQ(second->Text, "哈哈哈");
    EXPECT_EQ(silence->Text, "!!!!!!");
    EXPECT_EQ(audio->Text, "!!!!!!");
    EXPECT_EQ(pronounce->Text, "!!!，!!!");
    EXPECT_EQ(pronounce->SourceText, "src");
}

TEST(BreakInsertionTest, MalformedTextStopsThePassThere) {
    Segments segments;
    TextSegment* before = segments.Add("!!!!!");
    TextSegment* bad = segments.Add("!!!!!\xC0\x80");
    TextSegment* after = segments.Add("?????");
    int32_t status = -1;
    EXPECT_EQ(DoBreakInsertion(segments.List(), &status), 16);
    EXPECT_EQ(status, 16);
    EXPECT_EQ(before->Text, "!!!，!!");
    EXPECT_EQ(bad->Text, "!!!!!\xC0\x80");
    EXPECT_EQ(after->Text, "?????");
}

// ---- a list's item numbers --------------------------------------------------------------------

// The dots of items' numbers are found in the text as written and kept where the normalised text
// still has them, as their places among its full stops.
TEST(ListItemDotsTest, FollowTheNormalisedText) {
    const auto change = [](int32_t begin, int32_t end, int32_t result_begin, int32_t result_end) {
        TnChange c;
        c.SourceBegin = begin;
        c.SourceEnd = end;
        c.ResultBegin = result_begin;
        c.ResultEnd = result_end;
        return c;
    };
    Segments segments;
    // "A.\n1. B.\n2. C." read "A.\nuno. B.\ndos. C.": the dots 1 and 3 of five.
    TextSegment* read = segments.Add("A.\n1. B.\n2. C.");
    read->Text = "A.\nuno. B.\ndos. C.";
    read->TnChanges = {change(3, 4, 3, 6), change(9, 10, 11, 14)};
    // A rule that took the number with its dot ("1. Preis" read "erster Preis").
    TextSegment* taken = segments.Add("1. Preis. Gut.");
    taken->Text = "erster Preis. Gut.";
    taken->TnChanges = {change(0, 8, 0, 12)};
    // A say-as class is normalised twice: its changes do not say where a dot went.
    TextSegment* say_as = segments.Add("\n1. B.");
    say_as->State.SayAs.InterpretAs = "cardinal";
    TextSegment* after_mark = segments.Add("", kActionStartParagraph);
    TextSegment* line = segments.Add("3. D. 4. E.");
    segments.Add("", kActionSilence);
    TextSegment* after_break = segments.Add("5. F.");
    TextSegment* inside_line = segments.Add("6. G.");
    MarkListItemDots(segments.List());
    EXPECT_EQ(read->ItemDots, (std::vector<int32_t>{1, 3}));
    EXPECT_TRUE(taken->ItemDots.empty());
    EXPECT_TRUE(say_as->ItemDots.empty());
    EXPECT_TRUE(after_mark->ItemDots.empty());
    EXPECT_EQ(line->ItemDots, (std::vector<int32_t>{0, 2})) << "4 counts on from the line's 3";
    EXPECT_TRUE(after_break->ItemDots.empty()) << "a pause inside a line starts none";
    EXPECT_TRUE(inside_line->ItemDots.empty()) << "a segment that goes on a line starts none";
}

// Inside a line, a number after an end mark or a colon is an item's only where the numbers count
// on: the places of the item dots among the full stops of the text, read as written.
TEST(ListItemDotsTest, InsideALineOnlyWhereTheNumbersCountOn) {
    struct Case {
        std::string text;
        std::vector<int32_t> dots;
    };
    const Case cases[] = {
        {"Pasos: 1. Descarga. 2. Ejecuta.", {0, 2}},
        {"1. Do this. 2. Then that. 3. Done.", {0, 2, 4}},
        {"Do this! 4. Then that? 5. Done.", {0, 1}},
        {"Do this. 2. Then that.", {}},               // a lone number may end its own sentence
        {"Score: 2. Then 3. Then.", {}},              // 3 stands after no end mark
        {"Go. 1. Stop. 3. Rest.", {}},                // 1 and 3 do not count on
        {"Go. 3.5. Stop. 4. Rest.", {}},              // a decimal is no item
        {"Go.	7. A. 8. B.", {1, 3}},                // tabs and no-break spaces are blanks
        {"2.1. Scope. 2. Then. 3. End.", {1, 3, 5}},  // a section's number starts no count
        {"Go. 1. Stop. 2.", {}},                      // nothing to read after the last
        {"Go. 1.\n2. Rest.", {2}},  // the line ends after 1: only the next line's own item
    };
    for (const Case& c : cases) {
        Segments segments;
        TextSegment* text = segments.Add(c.text);
        MarkListItemDots(segments.List());
        EXPECT_EQ(text->ItemDots, c.dots) << c.text;
    }
}

// ---- comma insertion -------------------------------------------------------------------------

struct CommaCase {
    std::string in;
    std::string out;
};

// The keys of tests/fixtures/trie/comma.keys: 但是, and, ab, abc, abcde.
const CommaCase kCommaCases[] = {
    {"但是我们", "但是我们"},   // a Han ideograph follows
    {"但是OK了", "但是,OK了"},  //
    {"但是12", "但是,12"},      //
    {"但是1", "但是1"},         // one character after the key only
    {"band is", "band, is"},    // found inside a longer word
    {"abcxy", "abc,xy"},        // the longest key
    {"abcd", "abcd"},           // the walk ends inside abcde; ab is not used then
    {"abcdexy", "abcde,xy"},    //
    {"ab", "ab"},               //
    {"a", "a"},                 // never walked
    {"abab", "ab,ab"},          // the scan goes on after the comma
    {"andand", "and,and"},      //
    {"我们但是，好的", "我们但是,，好的"},
    {"但是但是了", "但是但是了"},
    {"", ""},
};

std::string Commas(const CompactTrie& trie, const std::string& text, int32_t expected_status = 0) {
    Segments segments;
    TextSegment* segment = segments.Add(text);
    int32_t status = -1;
    EXPECT_EQ(DoCommaInsertion(&trie, segments.List(), &status), expected_status) << text;
    EXPECT_EQ(status, expected_status);
    return segment->Text;
}

TEST(CommaInsertionTest, InsertsAfterKeysOfUtf16Trie) {
    const CompactTrie trie = LoadTrie(TrieImage("comma_utf16"));
    for (const CommaCase& c : kCommaCases) EXPECT_EQ(Commas(trie, c.in), c.out) << c.in;
}

TEST(CommaInsertionTest, InsertsAfterKeysOfUtf8Trie) {
    const CompactTrie trie = LoadTrie(TrieImage("comma_utf8"));
    for (const CommaCase& c : kCommaCases) EXPECT_EQ(Commas(trie, c.in), c.out) << c.in;
}

TEST(CommaInsertionTest, CharactersAboveTheBmpMatchOnlyAsUtf16Units) {
    // words.keys holds 😀 and 𠀀𠀁.
    const CompactTrie utf16 = LoadTrie(TrieImage("words_utf16"));
    const CompactTrie utf8 = LoadTrie(TrieImage("words_utf8"));
    EXPECT_EQ(Commas(utf16, "😀xy"), "😀,xy");
    EXPECT_EQ(Commas(utf8, "😀xy"), "😀xy");
    EXPECT_EQ(Commas(utf16, "𠀀𠀁xy"), "𠀀𠀁,xy");
    EXPECT_EQ(Commas(utf8, "𠀀𠀁xy"), "𠀀𠀁xy");
}

TEST(CommaInsertionTest, NeverSplitsASurrogatePair) {
    // A key that ends with a high surrogate: a comma after it would split 😀 (D83D DE00).
    const CompactTrie trie = LoadTrie(TrieBlock(true, 2, 0, ChainCells({{{0xD83D}, 0}})));
    EXPECT_EQ(Commas(trie, "a😀bc"), "a😀bc");
}

TEST(CommaInsertionTest, OtherUnitWidthsFailAtTheFirstWalk) {
    const CompactTrie trie = LoadTrie(TrieImage("comma_utf32"));
    EXPECT_EQ(Commas(trie, "band is", 1), "band is");
    EXPECT_EQ(Commas(trie, "a", 0), "a");  // one character is never walked

    Segments marks;
    marks.Add("");
    marks.AddNull();
    marks.Add("and so", kActionSilence);
    int32_t status = -1;
    EXPECT_EQ(DoCommaInsertion(&trie, marks.List(), &status), 0);
}

TEST(CommaInsertionTest, NullTrieAndFailuresLeaveTextsAlone) {
    Segments segments;
    TextSegment* before = segments.Add("band is");
    TextSegment* bad = segments.Add("and so\xFF");
    TextSegment* after = segments.Add("and so");
    int32_t status = -1;
    EXPECT_EQ(DoCommaInsertion(nullptr, segments.List(), &status), 0);
    EXPECT_EQ(before->Text, "band is");

    const CompactTrie trie = LoadTrie(TrieImage("comma_utf16"));
    EXPECT_EQ(DoCommaInsertion(&trie, segments.List(), &status), 16);
    EXPECT_EQ(status, 16);
    EXPECT_EQ(before->Text, "band, is");
    EXPECT_EQ(bad->Text, "and so\xFF");
    EXPECT_EQ(after->Text, "and so");
    EXPECT_EQ(DoCommaInsertion(&trie, {}, &status), 0);
}

}  // namespace
