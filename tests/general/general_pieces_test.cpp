// The steps of the general pass that stand on their own: vhml start tags, the choice between
// mark-up and plain text, the sentence-final full stop and the "tn" answer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "module/general_pass.h"

namespace {

TEST(RemoveVhmlStartTagsTest, DropsOnlyOpeningTags) {
    struct Case {
        std::string text, expected;
    };
    const Case cases[] = {
        {"no tags at all", "no tags at all"},
        {"<vhml emotion=\"happy\">word</vhml> second", "word</vhml> second"},
        // A blank where a tag parted two words; none where a blank or mark-up already does.
        {"a<vhml>b<vhml y=\"1\"/>c", "a b c"},
        {"one<vhml src=\"x\"/>three", "one three"},
        {"one <vhml/>three\n<vhml/>four<vhml/>\tfive", "one three\nfour\tfive"},
        {"one<vhml/><vhml/>three", "one three"},
        {"<s>one</s><vhml/><s>two<vhml/></s>", "<s>one</s><s>two</s>"},
        {"<vhml>", ""},
        {"<vhmlx>same prefix", "same prefix"},
        {"a>b<vhml>c", "a>b c"},  // a ">" before the tag does not close it
        {"a<vhml no end", "a<vhml no end"},
        {"<vhml>a<vhml b", "a<vhml b"},  // the rest stays from the unclosed tag on
        {"<VHML>case counts</VHML>", "<VHML>case counts</VHML>"},
        {"</vhml>", "</vhml>"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(RemoveVhmlStartTags(c.text), c.expected) << c.text;
}

// The segments' texts after the mark-up stage, and whether the text was read as mark-up.
struct Read {
    bool markup;
    std::vector<std::string> texts;
    bool operator==(const Read& other) const {
        return markup == other.markup && texts == other.texts;
    }
};

std::ostream& operator<<(std::ostream& out, const Read& read) {
    out << (read.markup ? "markup" : "plain");
    for (const std::string& text : read.texts) out << " [" << text << "]";
    return out;
}

Read ReadThroughTheStage(const std::string& text) {
    TextProcessor processor;
    processor.Reset();
    EXPECT_TRUE(ReadRequestText(processor, RemoveVhmlStartTags(text)));
    Read read{processor.IsSsml, {}};
    for (const TextSegment* segment : processor.SegmentList()) read.texts.push_back(segment->Text);
    return read;
}

TEST(ReadRequestTextTest, MarkupOrPlainAndTheFallback) {
    struct Case {
        std::string text;
        Read expected;
    };
    const Case cases[] = {
        {"hello there", {false, {"hello there"}}},
        {"<speak>hello</speak>", {true, {"hello"}}},
        {"  <speak>blanks first</speak>", {true, {"blanks first"}}},
        {"<?xml version=\"1.0\"?><speak>declared</speak>", {true, {"declared"}}},
        // Blanks (space, tab, CR, LF) and comments may come first; other text keeps it plain.
        {"\n<speak>line feed first</speak>", {true, {"line feed first"}}},
        {"\t<speak>tab first</speak>", {true, {"tab first"}}},
        // Byte-order marks among those blanks, in any order and number.
        {"\n\xEF\xBB\xBF<speak>line feed, mark</speak>", {true, {"line feed, mark"}}},
        {" \xEF\xBB\xBF<speak>blank, mark</speak>", {true, {"blank, mark"}}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF<speak>two marks</speak>", {true, {"two marks"}}},
        {"\xEF\xBB\xBF \xEF\xBB\xBF\r\n<speak>mark, blank, mark</speak>",
         {true, {"mark, blank, mark"}}},
        // Plain text is read in its reading form, without its marks.
        {"\xEF\xBB\xBF\xEF\xBB\xBF plain", {false, {" plain"}}},
        {"<!-- c --><speak>comment first</speak>", {true, {"comment first"}}},
        // A comment's "-->" and an instruction's "?>" come after their opening: "<!--->" and
        // "<?>" open an item of the prolog that the later end closes.
        {"<!---> c --><speak>after a comment</speak>", {true, {"after a comment"}}},
        {"<!--> c --> <speak>after a comment</speak>", {true, {"after a comment"}}},
        {"<?> c ?><speak>after an instruction</speak>", {false, {"after an instruction"}}},
        // Each kind of prolog item, in turn and with blanks and marks between them.
        {"<!-- c -->\n<?pi x?>\xEF\xBB\xBF<!DOCTYPE speak SYSTEM 'x'> <speak>all</speak>",
         {true, {"all"}}},
        {"<?php echo 1; ?> <speak version=\"1.0\">instruction</speak>", {true, {"instruction"}}},
        {"<speak\tversion=\"1.0\">tab</speak>", {true, {"tab"}}},
        {"<speak/>", {false, {""}}},
        // Any other text is plain, whatever '<' it opens with: chat logs, licences, keys, links.
        {"\n<3 <speak>", {false, {"\n<3 <speak>"}}},
        {"<alice> is anyone up?", {false, {"<alice> is anyone up?"}}},
        {"<one line to give the program's name>",
         {false, {"<one line to give the program's name>"}}},
        {"<Alt><F4> closes it", {false, {"<Alt><F4> closes it"}}},
        {"<mailto:ana@example.org> writes", {false, {"<mailto:ana@example.org> writes"}}},
        {"<speaker> said so", {false, {"<speaker> said so"}}},
        {"<speak", {false, {"<speak"}}},
        {"<p>Hola</p>", {false, {"<p>Hola</p>"}}},
        {"<!-- note --> Hola", {false, {"<!-- note --> Hola"}}},
        {"<!-- only a note -->", {false, {"<!-- only a note -->"}}},
        {"<![CDATA[x]]><speak>y</speak>", {false, {"<![CDATA[x]]><speak>y</speak>"}}},
        {"<\xE4\xB8\x89\xE4\xBD\x93> is a novel",
         {false, {"<\xE4\xB8\x89\xE4\xBD\x93> is a novel"}}},
        {"<and so on", {false, {"<and so on"}}},
        {"<!-- and so on", {false, {"<!-- and so on"}}},
        // A prolog item left open before SSML: a document whose text is read without tags.
        {"<!-- cabecera <speak>Hola mundo</speak>", {false, {" cabecera Hola mundo"}}},
        {"<!DOCTYPE speak <speak>hola</speak>", {false, {"hola"}}},
        {"<?xml version=\"1.0\"><speak>declared</speak>", {false, {"declared"}}},
        // A text that opens as SSML is a document; a tag never closed keeps the words after it.
        {"<speak and so on", {false, {" and so on"}}},
        // The test ignores case, but the parsed root must be named "speak" exactly; a document
        // that is refused or does not parse is read as its text without tags.
        {"<SPEAK>capitals</SPEAK>", {false, {"capitals"}}},
        {"<?xml version=\"1.0\"?><Speak>x</Speak>", {false, {"x"}}},
        {"<speak>a</speak><speak>b</speak>", {false, {"a b"}}},
        {"<speak></speak>", {false, {""}}},
        {"<speak>unclosed", {false, {"unclosed"}}},
        // An opening vhml tag goes before the test; the closing one stays in the text.
        {"<vhml a=\"b\">word</vhml> second", {false, {"word</vhml> second"}}},
        {"<speak><vhml src=\"s\"/>marked</speak>", {true, {"marked"}}},
        {"<speak>one<vhml src=\"x\"/>three</speak>", {true, {"one three"}}},
        {"<speak><vhml src=\"s\">inside</vhml></speak>", {false, {"inside"}}},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadThroughTheStage(c.text), c.expected) << c.text;
}

struct FullStopCase {
    std::string text;
    std::string expected;
    int32_t status = 0;
};

TEST(SentenceFinalStopTest, AfterALetterOrAnIdeographOnly) {
    const FullStopCase cases[] = {
        {"今天天气很好", "今天天气很好。"},
        {"we say ok", "we say ok。"},
        {"Z", "Z。"},
        {"\xE4\xB8\x80", "\xE4\xB8\x80。"},        // U+4E00
        {"\xE9\xBF\xBF", "\xE9\xBF\xBF。"},        // U+9FFF
        {"\xE3\x90\x80", "\xE3\x90\x80"},          // U+3400, an ideograph outside the range
        {"\xEA\x80\x80", "\xEA\x80\x80"},          // U+A000
        {"\xF0\xA0\x80\x80", "\xF0\xA0\x80\x80"},  // U+20000
        // Radicals and compatibility ideographs count as the ideographs they are read as.
        {"日本\u2F08", "日本\u2F08。"},  // 人
        {"\uF9DC", "\uF9DC。"},          // 隆
        {"\U0002F8CC", "\U0002F8CC。"},  // 書
        {"\uFA6C", "\uFA6C"},            // U+242EE
        {"\u2F01", "\u2F01"},            // a radical that reads as none
        {"caf\xC3\xA9", "caf\xC3\xA9"},  // é is not an ASCII letter
        {"2024", "2024"},
        {"好。", "好。"},
        {"好！", "好！"},
        {"ok ", "ok "},
        {"", ""},
        {std::string("a\0b", 3), std::string("a\0b。", 6)},  // nothing after a zero is lost
        {"ok\xE4\xBB", "ok\xE4\xBB", 16},
        {"\xC0\xAF"
         "a",
         "\xC0\xAF"
         "a",
         16},
    };
    for (const FullStopCase& c : cases) {
        TextSegment segment;
        segment.Text = c.text;
        int32_t status = -1;
        EXPECT_EQ(AppendSentenceFinalStop({&segment}, &status), c.status) << c.text;
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(segment.Text, c.expected);
    }
}

TEST(SentenceFinalStopTest, OnlyTheLastSegmentCountsAndOnlyWhenSpoken) {
    TextSegment text;
    text.Text = "最后一句";
    TextSegment pause;  // a break after the text
    pause.State.Action = 1;
    EXPECT_EQ(AppendSentenceFinalStop({&text, &pause}, nullptr), 0);
    EXPECT_EQ(text.Text, "最后一句");

    TextSegment pronounced;  // a phoneme element's text is not spoken text
    pronounced.State.Action = 2;
    pronounced.Text = "abc";
    EXPECT_EQ(AppendSentenceFinalStop({&text, &pronounced}, nullptr), 0);
    EXPECT_EQ(pronounced.Text, "abc");

    EXPECT_EQ(AppendSentenceFinalStop({&pause, &text}, nullptr), 0);
    EXPECT_EQ(text.Text, "最后一句。");
    EXPECT_EQ(AppendSentenceFinalStop({}, nullptr), 0);
}

TEST(SentenceFinalStopTest, ChineseAndJapaneseLanguagesOnly) {
    const std::vector<int32_t> ids = {0, 2, 4, 5, 6, 8, 24, 26, 28};
    for (int32_t id = -1; id <= 32; ++id) {
        const bool listed = std::find(ids.begin(), ids.end(), id) != ids.end();
        EXPECT_EQ(TakesSentenceFinalStop(id), listed) << id;
    }
}

TEST(TnChangesJsonTest, EveryChangeOfEverySegmentInOrder) {
    TextSegment first;
    first.TnChanges.push_back({0, 2, 0, 6, "12", "十二"});
    first.TnChanges.push_back({3, 4, 7, 10, "%", "百分之"});
    TextSegment mark;  // a segment without changes adds nothing
    TextSegment second;
    second.TnChanges.push_back({0, 1, 0, 2, "\"\\\x01\t", "a\nb/\xC3\xA9"});
    EXPECT_EQ(TnChangesJson({&first, &mark, &second}),
              "{\"tn\":[{\"new_word\":\"十二\",\"origin_word\":\"12\"},"
              "{\"new_word\":\"百分之\",\"origin_word\":\"%\"},"
              "{\"new_word\":\"a\\nb/\xC3\xA9\",\"origin_word\":\"\\\"\\\\\\u0001\\t\"}]}\n");
}

TEST(TnChangesJsonTest, NoChangeGivesNull) {
    TextSegment segment;
    segment.Text = "unchanged";
    EXPECT_EQ(TnChangesJson({&segment}), "{\"tn\":null}\n");
    EXPECT_EQ(TnChangesJson({}), "{\"tn\":null}\n");
}

}  // namespace
