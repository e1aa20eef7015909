/*
 * Checks how mixed text is made ready for Festival, comparing results byte for byte. The first
 * table folds punctuation, blanks and marked Latin letters to ASCII; the second replaces wide
 * characters by spaces and collects them in a string; the third reads the line on standard error
 * that names what the sentence loses. Broken UTF-8 is treated in two ways: folding hands the bad
 * bytes on unchanged, while the dropping functions return an empty string with status 16 when what
 * they would keep is invalid.
 */
#include "analyzer/latin_text_prep.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The strings are built from plain literals, which end at the first NUL, so a row cannot test text
// with a NUL inside.
struct FoldCase {
    const char* what;
    std::string in;
    std::string out;
};

TEST(FoldWidePunctuation, FoldsPunctuationBlanksAndLatinLettersToTheAsciiFestivalReads) {
    const FoldCase cases[] = {
        {"curly quotes", "\u2018a\u2019 \u201Cb\u201D", "'a' \"b\""},
        {"ideographic space, comma and full stop", "a\u3000b\u3001c\u3002", "a b,c."},
        {"hyphenation point becomes the middle dot", "a\u2027b", "a\u00B7b"},
        {"full-width ASCII, both ends", "\uFF01\uFF21\uFF41\uFF5E", "!Aa~"},
        {"full-width comma", "abc\uFF0Cdef", "abc,def"},
        {"other three-byte characters stay", "\u4E2D\u3003\uFF5F\u2030",
         "\u4E2D\u3003\uFF5F\u2030"},
        {"two- and four-byte characters stay", "\u03BB\u00B7\u00A3\U0001F600",
         "\u03BB\u00B7\u00A3\U0001F600"},
        {"low and reversed quotes and guillemets",
         "\u201Eja\u201C \u201Aja\u2018 \u00ABoui\u00BB \u2039b\u203A \u201Bc\u201F",
         "\"ja\" 'ja' \"oui\" 'b' 'c\""},
        // Festival parts tokens at ASCII blanks only: any other blank would glue two words.
        {"spaces of every width part words", "a\u00A0b\u2009c\u202Fd\u3000e\u1680f\u205Fg\u200Ah",
         "a b c d e f g h"},
        {"line and paragraph separators and C1 controls part words",
         "a\u2028b\u2029c\u0085d\u0080e\u009Ff", "a b c d e f"},
        {"the soft hyphen joins its word", "co\u00ADoperate", "cooperate"},
        {"a zero-width space stays", "a\u200Bb", "a\u200Bb"},
        // Festival's lexicon holds borrowed words without their marks.
        {"Latin letters with marks, the plain letters",
         "fianc\u00E9e jalape\u00F1o \u00FCber Zo\u00EB fa\u00E7ade Ti\u1EBFng Vi\u1EC7t "
         "\u00C5\u01D5",
         "fiancee jalapeno uber Zoe facade Tieng Viet AU"},
        {"letters that do not decompose",
         "sm\u00F8rrebr\u00F8d \u0141\u00F3d\u017A \u00DE\u00F3r \u00C6sir \u0152uvre Stra\u00DFe "
         "STRA\u1E9EE \u0110or\u0111e \u00D0\u00F0 \u00E6\u0153\u00D8\u0142\u00FE",
         "smorrebrod Lodz Thor Aesir Oeuvre Strasse STRASSE Dorde Dd aeoeOlth"},
        {"one of them with a mark", "\u01E2 \u01FD", "Ae ae"},
        {"a combining mark after a Latin letter goes", "cafe\u0301 q\u0303ui \u00E9\u0323\u0301x",
         "cafe qui ex"},
        {"other letters and their marks stay",
         "\u03AC\u0439\u03BB\u0301 \u0301a 1\u0301 \u0131\u014B",
         "\u03AC\u0439\u03BB\u0301 \u0301a 1\u0301 \u0131\u014B"},
        {"letters of a compatibility form stay", "\u01C5 \uFB01", "\u01C5 \uFB01"},
        // Festival reads "--" as a pause, a hyphen between words as none, "..." glued to a word
        // as "dot dot dot".
        {"dashes", "paused\u2014then a \u2015 b \u2E3A c\uFE58d well\u2010known x\u2011y 5\u2013 6",
         "paused--then a -- b -- c--d well-known x-y 5- 6"},
        {"a run of dashes is one pause", "a\u2014\u2014\u2014b \u2E3B\u2014", "a--b --"},
        {"a dash between digits is a range", "1990\u20142000 1990\u20132000 1\u2014x",
         "1990-2000 1990-2000 1--x"},
        {"bullets", "\u2022 one \u2023 two\u2043three \u25E6 4\u20225",
         "-- one -- two--three -- 4--5"},
        {"the ellipsis, apart from the word after it",
         "Wait\u2026what? so\u2026 \u2026\u201D \u2026\u00E9", "Wait... what? so... ...\" ... e"},
        {"an overlong or surrogate three-byte form is not folded",
         "\xE0\x82\xA0\xE0\x83\xA9\xED\xA0\x80", "\xE0\x82\xA0\xE0\x83\xA9\xED\xA0\x80"},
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

// With status 16 both strings are expected empty, so a caller gets neither the text nor the names
// of what was dropped.
struct NarrowCase {
    const char* what;
    std::string in;
    std::string out;
    int32_t status;
    // One entry per run, each a space and then the run in quotes; bytes that form no valid
    // character appear as \x escapes.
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
        // Starts at a value no row expects, so success too must be written by the call.
        int32_t status = -1;
        std::string left_out;
        EXPECT_EQ(KeepNarrowCharacters(c.in, &status, &left_out), c.out) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(left_out, c.left_out) << c.what;
    }
    // The status pointer may be null, and the names of the dropped runs need not be asked for.
    EXPECT_EQ(KeepNarrowCharacters("a\u4E2Db", nullptr), "a b");
}

// The line names what is lost: the wide runs, or the whole text when it is not UTF-8 and goes
// whole.
TEST(KeepNarrowCharactersNamingTheRest, NamesWhatTheSentenceLoses) {
    const struct {
        const char* what;
        std::string in;
        int32_t status;
        std::string kept;
        std::string line;
    } cases[] = {
        {"nothing left out", "ok", 0, "ok", ""},
        {"a wide run", "a\u4E2Db", 0, "a b", "no reading for \"\u4E2D\": left out of the sentence\n"},
        {"letters and marks of two bytes, beside a wide run", "caf\u00E9 \u03BB\u0301\u4E2D x", 0,
         "caf\u00E9 \u03BB\u0301  x",
         "no reading for \"\u00E9\" \"\u03BB\u0301\u4E2D\": left out of the sentence\n"},
        {"symbols of two bytes are no words", "\u00A35 \u00B7 \u00A9", 0, "\u00A35 \u00B7 \u00A9",
         ""},
        // Festival has words for the pound sign only: the others go, and their numbers read whole.
        {"signs of numbers without words", "\u00A5500 20\u00B0C 50\u00A2 \u00A3", 0,
         " 500 20 C 50  \u00A3",
         "no reading for \"\u00A5\" \"\u00B0\" \"\u00A2\": left out of the sentence\n"},
        {"a sign beside a wide run is one run", "5\u00B0\u2103", 0, "5",
         "no reading for \"\u00B0\u2103\": left out of the sentence\n"},
        {"not UTF-8: the whole text", "ok \u4E2D\xC3", 16, "",
         "no reading for \"ok \\xE4\\xB8\\xAD\\xC3\": it is not UTF-8; left out of the sentence\n"},
    };
    for (const auto& c : cases) {
        int32_t status = -1;
        // Capture has to start before the call and end once per row, because googletest allows one
        // standard error capture at a time.
        testing::internal::CaptureStderr();
        const std::string kept = KeepNarrowCharactersNamingTheRest(c.in, &status);
        // The comparison covers the whole output, final newline included, so a row with an empty
        // line also proves that nothing was printed.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.what;
        EXPECT_EQ(kept, c.kept) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
}

}  // namespace
