#include "analyzer/latin_text_prep.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FoldCase {
    const char* what;
    std::string in;
    std::string out;
};

TEST(FoldWidePunctuation, FoldsCommonPunctuationToAsciiAndBlanksToASpace) {
    const FoldCase cases[] = {
        {"curly quotes", "\u2018a\u2019 \u201Cb\u201D", "'a' \"b\""},
        {"ideographic space, comma and full stop", "a\u3000b\u3001c\u3002", "a b,c."},
        {"hyphenation point becomes the middle dot", "a\u2027b", "a\u00B7b"},
        {"full-width ASCII, both ends", "\uFF01\uFF21\uFF41\uFF5E", "!Aa~"},
        {"full-width comma", "abc\uFF0Cdef", "abc,def"},
        {"other three-byte characters stay", "\u4E2D\u3003\uFF5F\u2026",
         "\u4E2D\u3003\uFF5F\u2026"},
        {"two- and four-byte characters stay", "\u00E9\u00B7\u00A3\U0001F600",
         "\u00E9\u00B7\u00A3\U0001F600"},
        // Festival parts tokens at ASCII blanks only: any other blank would glue two words.
        {"spaces of every width part words", "a\u00A0b\u2009c\u202Fd\u3000e\u1680f\u205Fg\u200Ah",
         "a b c d e f g h"},
        {"line and paragraph separators and C1 controls part words",
         "a\u2028b\u2029c\u0085d\u0080e\u009Ff", "a b c d e f"},
        {"the soft hyphen joins its word", "co\u00ADoperate", "cooperate"},
        {"a zero-width space stays", "a\u200Bb", "a\u200Bb"},
        {"a two-byte sequence cut by the end", "ab\xC2", "ab\xC2"},
        {"an overlong two-byte form stays", "a\xC1\xA0" "b", "a\xC1\xA0" "b"},
        {"a sequence cut by the end", "ab\xEF\xBC", "ab\xEF\xBC"},
        {"a lead byte alone at the end", "\xE3", "\xE3"},
        {"a lead byte followed by ASCII", "\xEF!A\u3002", "\xEF!A."},
        {"a lead byte followed by a lead byte", "\xE3\xE3\x80\x80", "\xE3 "},
        {"empty", "", ""},
    };
    for (const FoldCase& c : cases) {
        EXPECT_EQ(FoldWidePunctuation(c.in), c.out) << c.what;
    }
}

struct NarrowCase {
    const char* what;
    std::string in;
    std::string out;
    int32_t status;
    std::string left_out;
};

TEST(KeepNarrowCharacters, DropsWideCharactersLeavingOneSpacePerRunAndNamesThem) {
    const NarrowCase cases[] = {
        {"Latin kept", "KTV ok", "KTV ok", 0, ""},
        {"two-byte characters kept", "caf\u00E9 \u00B7", "caf\u00E9 \u00B7", 0, ""},
        {"a run between letters becomes one space", "ab\u4E2D\u6587cd", "ab cd", 0,
         " \"\u4E2D\u6587\""},
        {"a run at the start becomes a leading space", "\u4E2Dab", " ab", 0, " \"\u4E2D\""},
        {"a run at the end leaves nothing", "ab\u4E2D\U0001F600", "ab", 0, " \"\u4E2D\U0001F600\""},
        {"only wide characters", "\u4E2D\u6587", "", 0, " \"\u4E2D\u6587\""},
        {"a space next to a run stays", "a \u4E2D b \U00020000", "a   b ", 0,
         " \"\u4E2D\" \"\U00020000\""},
        {"empty", "", "", 0, ""},
        {"a stray continuation byte is invalid", "a\x80", "", 16, ""},
        {"a two-byte character cut by the end is invalid", "ab\xC3", "", 16, ""},
        {"an overlong form is invalid", "\xC0\xAF", "", 16, ""},
        {"a wide character cut to two bytes is kept, and invalid", "ab\xE4\xB8", "", 16, ""},
        {"a six-byte lead drops its bytes, named escaped", "a\xFC\x80\x80\x80\x80\x80z", "a z", 0,
         " \"\\xFC\\x80\\x80\\x80\\x80\\x80\""},
    };
    for (const NarrowCase& c : cases) {
        int32_t status = -1;
        std::string left_out;
        EXPECT_EQ(KeepNarrowCharacters(c.in, &status, &left_out), c.out) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(left_out, c.left_out) << c.what;
    }
    EXPECT_EQ(KeepNarrowCharacters("a\u4E2Db", nullptr), "a b");
}

// The line names what is lost: the wide runs, or the whole text when it is not UTF-8 and goes
// whole.
TEST(KeepNarrowCharactersNamingTheRest, NamesWhatTheSentenceLoses) {
    const struct {
        const char* what;
        std::string in;
        int32_t status;
        std::string line;
    } cases[] = {
        {"nothing left out", "ok", 0, ""},
        {"a wide run", "a\u4E2Db", 0, "no reading for \"\u4E2D\": left out of the sentence\n"},
        {"letters and marks of two bytes, beside a wide run", "caf\u00E9 \u03BB\u0301\u4E2D x", 0,
         "no reading for \"\u00E9\" \"\u03BB\u0301\u4E2D\": left out of the sentence\n"},
        {"symbols of two bytes are no words", "\u00A35 \u00B7 \u00A9", 0, ""},
        {"not UTF-8: the whole text", "ok \u4E2D\xC3", 16,
         "no reading for \"ok \\xE4\\xB8\\xAD\\xC3\": it is not UTF-8; left out of the sentence\n"},
    };
    for (const auto& c : cases) {
        int32_t status = -1;
        testing::internal::CaptureStderr();
        KeepNarrowCharactersNamingTheRest(c.in, &status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
}

}  // namespace
