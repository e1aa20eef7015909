#include "common/string_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

TEST(ReplaceAllTest, ReplacesEveryOccurrenceWithoutRescanningInsertedText) {
    struct Case {
        std::string text, search, replacement, expected;
    };
    const Case cases[] = {
        {"nu:e lu:", "u:", "v", "nve lv"},
        {"aaa", "a", "aa", "aaaaaa"},  // inserted text is not searched again, so it ends
        {"u:u:", "u:", "", ""},
        {"abc", "x", "y", "abc"},
        {"", "a", "b", ""},
        {"abab", "ab", "ba", "baba"},
        {"\xE4\xB8\x80-\xE4\xB8\x80", "\xE4\xB8\x80", "yi", "yi-yi"},
        {"abc", "", "x", "abc"},  // an empty search string changes nothing
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        ReplaceAll(text, c.search, c.replacement);
        EXPECT_EQ(text, c.expected) << c.text << " / " << c.search;
    }
}

TEST(GetOrZeroTest, MissingKeyGivesZeroAndPresentKeyItsValue) {
    const std::map<std::string, std::string> map = {{"a", "1"}, {"empty", ""}};
    EXPECT_EQ(GetOrZero(map, "a"), "1");
    EXPECT_EQ(GetOrZero(map, "empty"), "");
    EXPECT_EQ(GetOrZero(map, "b"), "0");
    EXPECT_EQ(GetOrZero({}, ""), "0");
}

TEST(SplitStringTest, KeepsNonEmptyPiecesAndADelimiterThatOpensAPiece) {
    struct Case {
        std::string text, delimiter;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"a b", " ", {"a", "b"}},
        {"", ",", {}},
        {"ab", ",", {"ab"}},
        {",a,b", ",", {",a", "b"}},  // the search starts one byte into each piece
        {"a,,b", ",", {"a", ",b"}},
        {"a,b,", ",", {"a", "b"}},
        {"a::b::::c", "::", {"a", "b", "::c"}},
        {"k\tv", "\t", {"k", "v"}},
        {"abc", "", {"a", "b", "c"}},  // an empty delimiter gives single bytes
        {"", "", {}},
        {",", ",", {","}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitString(c.text, c.delimiter), c.expected)
            << "'" << c.text << "' by '" << c.delimiter << "'";
    }
}

// Each line as "number:text".
std::vector<std::string> NumberedLines(const std::string& text) {
    std::vector<std::string> lines;
    TextLines reader(text);
    for (std::string_view line; reader.Next(line);) {
        lines.push_back(std::to_string(reader.Number()) + ":" + std::string(line));
    }
    return lines;
}

TEST(TextLinesTest, LineEndsOfEveryEditorAndByteOrderMarksAtLineStarts) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"1:a"}},
        {"a\n", {"1:a"}},
        {"a\nb", {"1:a", "2:b"}},
        {"a\r\nb\r\n", {"1:a", "2:b"}},
        {"a\rb\r", {"1:a", "2:b"}},
        {"a\rb\nc\r\nd", {"1:a", "2:b", "3:c", "4:d"}},
        // Marks at the start of any line, any number of them, as editors write them first and
        // joined files (`cat a b`) leave them further in; other bytes stay as they are.
        {"\xEF\xBB\xBF", {}},
        {"\xEF\xBB\xBF\n", {}},
        {"\xEF\xBB\xBFk = v\r\n", {"1:k = v"}},
        {"\xEF\xBB\xBF\xEF\xBB\xBFk", {"1:k"}},
        {"a\n\xEF\xBB\xBFz", {"1:a", "2:z"}},
        {"a\r\xEF\xBB\xBF" "b\r\n\xEF\xBB\xBF\xEF\xBB\xBF" "c\r\n", {"1:a", "2:b", "3:c"}},
        {"\xEF\xBB\xBF" "a\n\xEF\xBB\xBF\n\xEF\xBB\xBF \t\r\nb\n\xEF\xBB\xBF", {"1:a", "4:b"}},
        {"a\n\xEF\xBB\xBF# c\n\xEF\xBB\xBF  k", {"1:a", "2:# c", "3:  k"}},
        {"\xEF\xBBz", {"1:\xEF\xBBz"}},
        {"a\n\xBB\xBFz", {"1:a", "2:\xBB\xBFz"}},
        {"a\x01" "b\tc \n", {"1:a\x01" "b\tc "}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NumberedLines(c.text), c.lines) << testing::PrintToString(c.text);
}

// Editors add blank lines anywhere, of any line end: none is a line, but each keeps its number,
// so that a reader names the line an editor shows.
TEST(TextLinesTest, BlankLinesAreNoLinesButCount) {
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"\n", {}},
        {"\r\n", {}},
        {"\n\r", {}},
        {" \t \n", {}},
        {"\na", {"2:a"}},
        {" \r\n\ta", {"2:\ta"}},
        {"a\n\nb", {"1:a", "3:b"}},
        {"a\r\rb", {"1:a", "3:b"}},
        {"a\r\r\nb", {"1:a", "3:b"}},
        {"a\n\r\nb", {"1:a", "3:b"}},
        {"a\n  \r\t\r\nb", {"1:a", "4:b"}},
        {"a\n\n", {"1:a"}},
        {"a\r\n \r\n", {"1:a"}},
        {"a\n\t", {"1:a"}},
        {"\xEF\xBB\xBF\r\n\r\na\r\n", {"3:a"}},
        // Only blanks and tabs make a line blank.
        {"\x0B\n\f\n\a\n", {"1:\x0B", "2:\f", "3:\a"}},
        {" a \n", {"1: a "}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NumberedLines(c.text), c.lines) << testing::PrintToString(c.text);
    }
}

// UTF-16 and NUL bytes make no text: no line at all, and the reason with the line it stands on.
TEST(TextLinesTest, Utf16AndNulBytesAreNoText) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        std::string reason;
    };
    const std::string kLittle =
        "a NUL byte: the file looks like UTF-16 text (little-endian) "
        "without a byte-order mark, not UTF-8";
    const std::string kBig =
        "a NUL byte: the file looks like UTF-16 text (big-endian) without a "
        "byte-order mark, not UTF-8";
    const std::string kNul = "a NUL byte, which no text holds";
    const Case cases[] = {
        {"\xFF\xFEk\0=\0v\0\n\0"s,
         "line 1: UTF-16 text (little-endian, by its byte-order mark), not UTF-8"},
        {"\xFE\xFF\0k\0=\0v\0\n"s,
         "line 1: UTF-16 text (big-endian, by its byte-order mark), not UTF-8"},
        {"\xFF\xFE"s, "line 1: UTF-16 text (little-endian, by its byte-order mark), not UTF-8"},
        {"\xEF\xBB\xBF\xFE\xFF\0k"s,
         "line 1: UTF-16 text (big-endian, by its byte-order mark), not UTF-8"},
        {"k\0=\0v\0\n\0"s, "line 1: " + kLittle},
        {"\0k\0=\0v\0\n"s, "line 1: " + kBig},
        // Ideographs in UTF-16 have no NUL of their own; their line ends do. UTF-16 is wrong
        // from the first line on.
        {"\x2D\x4E\x87\x65\n\0\x2D\x4E\n\0"s, "line 1: " + kLittle},
        {"\0"s, "line 1: " + kNul},
        {"k = true\0\n"s, "line 1: " + kNul},
        {"a\n\nk = true\0\n"s, "line 3: " + kNul},
        {"a\r\nb\rc\0"s, "line 3: " + kNul},
        {"\xEF\xBB\xBF\n\0"s, "line 2: " + kNul},
        {"a\nb\n\0\0"s, "line 3: " + kNul},
        // The pattern of UTF-16's NUL bytes is read after the UTF-8 marks at the start.
        {"\xEF\xBB\xBFk\0=\0v\0\n\0"s, "line 1: " + kLittle},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\0k\0=\0v\0\n"s, "line 1: " + kBig},
        // A mark inside a line: two files joined where the first lacked its last line end.
        {"a\xEF\xBB\xBF"s, "line 1: a byte-order mark inside the line, after its first 1 byte"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF" "ab\xEF\xBB\xBF" "c\n"s,
         "line 1: a byte-order mark inside the line, after its first 2 bytes"},
        {" \xEF\xBB\xBFk = v"s, "line 1: a byte-order mark inside the line, after its first 1 byte"},
        {"a\r\n\r\n\xEF\xBB\xBF\t\xEF\xBB\xBF\r\n"s,
         "line 3: a byte-order mark inside the line, after its first 1 byte"},
        {"k = v\rw = x\xEF\xBB\xBFy = z\r"s,
         "line 2: a byte-order mark inside the line, after its first 5 bytes"},
        // The first fault counts: a NUL before the mark, or the mark before a NUL.
        {"a\n\0b\xEF\xBB\xBF"s, "line 2: " + kNul},
        {"a\xEF\xBB\xBF\n\0"s, "line 1: a byte-order mark inside the line, after its first 1 byte"},
        {"\xEF\xBB\xBF\xFF\xFE" "a\xEF\xBB\xBF"s,
         "line 1: UTF-16 text (little-endian, by its byte-order mark), not UTF-8"},
    };
    for (const Case& c : cases) {
        TextLines reader(c.text);
        std::string_view line;
        EXPECT_FALSE(reader.Next(line)) << testing::PrintToString(c.text);
        EXPECT_EQ("line " + std::to_string(reader.FaultLine()) + ": " + reader.Fault(), c.reason)
            << testing::PrintToString(c.text);
        EXPECT_EQ(reader.FaultReason(), "has bad content at " + c.reason);
    }
    // UTF-16's marks stand at the start only: after a line end, blank or not, they are bytes of a
    // line.
    for (const std::string text : {"a\n\xFE\xFF\n", "\r\r\xFE\xFF\xFF\r"}) {
        TextLines lines(text);
        EXPECT_EQ(lines.Fault(), "") << testing::PrintToString(text);
        EXPECT_EQ(lines.FaultReason(), "");
        std::string_view line;
        EXPECT_TRUE(lines.Next(line));
    }
}

// A reader that cannot serve without a line names what the file held instead.
TEST(TextLinesTest, EmptyReasonSaysWhatStoodInPlaceOfLines) {
    using namespace std::string_literals;
    const std::pair<std::string, std::string> cases[] = {
        {"", "is empty"},
        {"\n", "holds nothing but blank lines"},
        {"\r\n\r\n", "holds nothing but blank lines"},
        {" \t", "holds nothing but blank lines"},
        {"\xEF\xBB\xBF", "holds nothing but blank lines"},
        {"\xEF\xBB\xBF\xEF\xBB\xBF\r\n\xEF\xBB\xBF \n", "holds nothing but blank lines"},
        {"a", ""},
        {"\n\xEF\xBB\xBF" "a\n", ""},
        // Bytes that are no text say why through Fault instead.
        {"\0"s, ""},
        {" \xEF\xBB\xBF", ""},
    };
    for (const auto& [text, reason] : cases) {
        TextLines lines(text);
        for (std::string_view line; lines.Next(line);) {
        }
        EXPECT_EQ(lines.EmptyReason(), reason) << testing::PrintToString(text);
    }
}

// Readers of the whole text (JSON) drop the marks at line starts as TextLines does, and name a
// position of the result by the text's bytes.
TEST(TextLinesTest, WithoutMarksDropsThemAtLineStartsOnly) {
    struct Case {
        std::string text;
        std::string plain;
        std::vector<std::pair<size_t, size_t>> cuts;
    };
    const Case cases[] = {
        {"", "", {}},
        {"{}", "{}", {}},
        {"\xEF\xBB\xBF{}", "{}", {{0, 3}}},
        {"\xEF\xBB\xBF\xEF\xBB\xBF{\r\n\xEF\xBB\xBF}\n", "{\r\n}\n", {{0, 6}, {3, 9}}},
        {"a\r\xEF\xBB\xBF\r\xEF\xBB\xBF", "a\r\r", {{2, 3}, {3, 6}}},
        {"a\xEF\xBB\xBF\n \xEF\xBB\xBF", "a\xEF\xBB\xBF\n \xEF\xBB\xBF", {}},
    };
    for (const Case& c : cases) {
        std::vector<TextLines::Cut> cuts;
        EXPECT_EQ(TextLines::WithoutMarks(c.text, &cuts), c.plain) << testing::PrintToString(c.text);
        std::vector<std::pair<size_t, size_t>> pairs;
        for (const TextLines::Cut& cut : cuts) pairs.emplace_back(cut.at, cut.dropped);
        EXPECT_EQ(pairs, c.cuts) << testing::PrintToString(c.text);
    }
}

}  // namespace
