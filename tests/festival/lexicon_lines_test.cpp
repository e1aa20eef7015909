// The check of a compiled lexicon reads each line by hand, a tenth of the time Festival's own
// reader takes over the CMU lexicon; here it is held against that reader
// (fuzz/festival_reader_line.h) line by line: every line of the lexicons Debian ships, every byte
// raw and after a backslash in each place a word and a tag stand, the forms the reader makes of
// heads, dots, quote marks and depth, and the lines of the festival_lexicon target's kept findings.
// Runs in the Festival test process (festival_test.cpp starts Festival).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "common/string_helpers.h"
#include "externals/festival_frontend/festival_modules.h"
#include "fuzz/festival_reader_line.h"
#include "tests/support/test_paths.h"

namespace {

using kelpie_fuzz::kDeepestEntry;

std::string Shown(std::string_view line) {
    std::string shown;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static const char kDigits[] = "0123456789abcdef";
            shown += std::string("\\x") + kDigits[byte >> 4] + kDigits[byte & 15];
        } else {
            shown += c;
        }
    }
    return EscapedBytes(shown);
}

std::string Joined(const std::vector<std::string>& items) {
    std::string joined;
    for (const std::string& item : items) joined += "[" + Shown(item) + "]";
    return joined;
}

// The check and the reader read `line` alike (kelpie_fuzz::ReadOtherwise).
testing::AssertionResult ReadAlike(std::string_view line) {
    const festival_frontend::LexiconLine check = festival_frontend::ReadLexiconLine(line);
    kelpie_fuzz::ReaderLine reader;
    {
        festival_frontend::FestivalLock lock;
        reader = kelpie_fuzz::ReadLineAsFestival(line);
    }
    const auto failure = [&](const std::string& what) {
        return testing::AssertionFailure()
               << Shown(line) << ": " << what << " (check: "
               << (check.entry ? "entry " + Shown(check.word) + " " + Joined(check.tags)
                               : check.problem.value_or("blank"))
               << "; reader: "
               << (reader.blank ? std::string("blank")
                   : reader.entry
                       ? (reader.headed ? "entry " + Shown(reader.word) : "no word") + " " +
                             Joined(reader.tags) + " depth " + std::to_string(reader.depth)
                       : std::string("no entry"))
               << ")";
    };
    if (const char* otherwise = kelpie_fuzz::ReadOtherwise(check, reader)) {
        return failure(otherwise);
    }
    return testing::AssertionSuccess();
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

// Every line of `bytes` after its first (a compiled lexicon's mark); the number of lines read.
std::size_t ExpectEveryLineReadAlike(std::string_view bytes, const std::string& name) {
    std::size_t lines = 0;
    std::size_t start = bytes.find('\n');
    while (start != std::string_view::npos && start < bytes.size()) {
        ++start;
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        EXPECT_TRUE(ReadAlike(bytes.substr(start, end - start))) << name;
        ++lines;
        start = end;
    }
    return lines;
}

TEST(LexiconLines, EveryLineOfFestivalsLexiconsReadsAsFestivalsReaderReadsIt) {
    for (const char* path : {"/usr/share/festival/dicts/cmu/cmudict-0.4.out",
                             "/usr/share/festival/dicts/wsj.wp39.poslexR"}) {
        const std::string bytes = FileBytes(path);
        ASSERT_GT(bytes.size(), 1000u) << path;
        EXPECT_GT(ExpectEveryLineReadAlike(bytes, path), 30000u) << path;
    }
}

// Each byte but a line feed, raw and after a backslash, in a word in quotes, in a word as a name,
// and in a tag in quotes and as a name; and octal escapes of every length, digits 8 and 9 among
// them, and at a string's end.
TEST(LexiconLines, EveryByteAndEscapeInAWordOrATagReadsAsFestivalsReaderReadsIt) {
    testing::internal::CaptureStderr();
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == '\n') continue;
        const std::string c(1, static_cast<char>(byte));
        for (const std::string& inner : {c, "\\" + c}) {
            EXPECT_TRUE(ReadAlike("(\"a" + inner + "z\" n (((ey) 1)))"));
            EXPECT_TRUE(ReadAlike("(a" + inner + "z n (((ey) 1)))"));
            EXPECT_TRUE(ReadAlike("(\"a\" ((j" + inner + "j -1.5) (nn -2)) ())"));
            EXPECT_TRUE(ReadAlike("(\"a\" ((\"j" + inner + "j\" -1.5)) ())"));
            EXPECT_TRUE(ReadAlike("(\"" + inner + "\" punc ())"));
        }
    }
    for (const char* octal : {"\\0", "\\00", "\\07", "\\08", "\\09", "\\0141", "\\0777", "\\012345",
                              "\\0000000000141", "\\01\\02"}) {
        EXPECT_TRUE(ReadAlike(std::string("(\"a") + octal + "z\" n (((ey) 1)))"));
        EXPECT_TRUE(ReadAlike(std::string("(\"a") + octal + "\" n (((ey) 1)))"));
        EXPECT_TRUE(ReadAlike(std::string("(\"a\" ((\"j") + octal + "\" -1)) ())"));
    }
    testing::internal::GetCapturedStderr();
}

TEST(LexiconLines, HeadsDotsQuotesAndDepthReadAsFestivalsReaderReadsThem) {
    const std::vector<std::string> lines = {
        // Heads: strings, names, numbers by their printed form, and what is no word.
        "(\"a\" n ())",
        "(a n ())",
        "(-5 n ())",
        "(1e3 n ())",
        "(.5 n ())",
        "(5. n ())",
        "(- n ())",
        "(1e n ())",
        "(1e+ n ())",
        "(12345678901 n ())",
        "(0.000001234567891 n ())",
        "(-0 n ())",
        "(1e999 n ())",
        "(-1e999 n ())",
        "(1e-999 n ())",
        "(nil n ())",
        "(#t n ())",
        "('a n ())",
        "((a) n ())",
        "(() n ())",
        "(\"\" n ())",
        "(. a)",
        "(\"a\" . b)",
        "(\"a\" . (n ()))",
        "(\"a\" n . ())",
        "(\"a\" n . () ())",
        "(\"a\" . b c)",
        "(\"a\" n .)",
        "(\"a\" n . . b)",
        // Tags: dotted, quoted, nested, numbers, nil, repeated.
        "(\"a\" ((jj -1) . ((nn -2))) ())",
        "(\"a\" ((jj -1) . (nn -2)) ())",
        "(\"a\" ('(jj -1)) ())",
        "(\"a\" '((jj -1)) ())",
        "(\"a\" (('jj -1)) ())",
        "(\"a\" (((jj) -1)) ())",
        "(\"a\" ((1 -1) (1.0 -2) (nil -3)) ())",
        "(\"a\" ((jj -1) (jj -2) (nn -3)) ())",
        "(\"a\" (jj (nn -2)) ())",
        "(\"a\" ((jj . -1)) ())",
        "(\"a\" ((jj -1)) . ())",
        "(\"a\" ((jj -1) . x) ())",
        // Quote marks, comments and what follows an entry.
        "'(\"a\" n ())",
        "`(\"a\" ((jj -1)) ())",
        "'((jj -1) (nn -2))",
        ",x",
        ",@(a b)",
        ",.(a)",
        " ''a ; c",
        "'\"a\" \"b\"",
        "'",
        "')",
        ",\"a b",
        "'\"a\\",
        "`.",
        "(\"a\" n ')",
        "(\"a\" n '())",
        "(\"a\" n `(,x))",
        "(\"a\" ' . b)",
        "(\"a\" n ' ; c",
        "(\"a\" n ()) ; a comment",
        "(\"a\" n ())   \t",
        "(\"a\" n ()) x",
        "(\"a\" n ())(\"b\" n ())",
        "(\"a\" n ()) )",
        "; only a comment",
        " \t ",
        "",
        "x",
        ")",
        "(\"a\" n (",
        "(\"a",
        "(\"a\" n \"b",
        "(\"a\" n ;)",
        // Names as long as the reader reads, and one more.
        "(\"a\" n " + std::string(255, 'a') + ")",
        "(\"a\" n " + std::string(256, 'a') + ")",
        // NUL bytes outside strings end a name and start the next.
        std::string("(\"a\" .\0x)", 9),
        std::string("(\"a\" . \0\0x)", 11),
        std::string("(\"a\" n\0)", 8),
        std::string("(\0a n ())", 9),
    };
    testing::internal::CaptureStderr();
    for (const std::string& line : lines) EXPECT_TRUE(ReadAlike(line));
    // Lists inside the entry's own, the innermost not empty (the reader reads "()" as nil).
    for (const std::size_t depth : {kDeepestEntry - 2, kDeepestEntry - 1, kDeepestEntry}) {
        EXPECT_TRUE(
            ReadAlike("(\"a\" n " + std::string(depth, '(') + "x" + std::string(depth + 1, ')')))
            << depth;
    }
    // Quote marks before a tail: the reader nests them on its way, but reads one list of them.
    for (const std::size_t marks : {kDeepestEntry - 3, kDeepestEntry - 2, kDeepestEntry - 1}) {
        EXPECT_TRUE(ReadAlike("(\"a\" n (" + std::string(marks, ',') + "x))")) << marks;
    }
    EXPECT_TRUE(festival_frontend::ReadLexiconLine("(\"a\" n " +
                                                   std::string(kDeepestEntry - 1, '(') + "x" +
                                                   std::string(kDeepestEntry, ')'))
                    .entry);
    testing::internal::GetCapturedStderr();
}

// The festival_lexicon target tells a word's entries by the form of their lines: lines that spell
// one list otherwise write one form, lines whose lists differ in any item do not.
TEST(LexiconLines, LinesWriteOneFormExactlyWhenTheReaderReadsOneList) {
    struct Case {
        std::string a;
        std::string b;
        bool same;
    };
    const std::vector<Case> cases = {
        {"(\"cat\" n (((k ae t) 1)))", "( \"c\\at\"\tn(((k ae t) 1)) ) ; a comment", true},
        {"(\"a b\" n ())", "(\"a\\sb\" n ())", true},
        {"(\"a\" n (1))", "(\"a\" n (1.0))", true},
        {"(\"a\" n (1 2))", "(\"a\" n (1 . (2)))", true},
        {"(\"a\" n ())", "(\"a\" n nil)", true},
        {"(\"a\" n ())", "(\"a\" \"n\" ())", false},
        {"(\"a\" n (1))", "(\"a\" n (-1))", false},
        {"(\"a\" n (1 2))", "(\"a\" n (1 . 2))", false},
        {"(\"a\" n ((b)))", "(\"a\" n (b))", false},
        {"(\"a\" n ())", "(\"a\" n () ())", false},
        {"(\"ab\" n ())", "(\"a\" b n ())", false},
        {"(\"a\" n ())", "(\"A\" n ())", false},
        {"(\"a\" n ())", std::string("(\"a\\Nz\" n ())"), false},
        {"(\"a\" n ())", std::string("(\"a\0z\" n ())", 12), false},
    };
    for (const Case& c : cases) {
        festival_frontend::FestivalLock lock;
        const kelpie_fuzz::ReaderLine a = kelpie_fuzz::ReadLineAsFestival(c.a);
        const kelpie_fuzz::ReaderLine b = kelpie_fuzz::ReadLineAsFestival(c.b);
        ASSERT_TRUE(a.entry && b.entry) << Shown(c.a) << " / " << Shown(c.b);
        EXPECT_EQ(a.form == b.form, c.same) << Shown(c.a) << " / " << Shown(c.b);
    }
}

TEST(LexiconLines, TheFuzzTargetsKeptFindingsReadAsFestivalsReaderReadsThem) {
    std::size_t findings = 0;
    const std::filesystem::path kept =
        std::filesystem::path(kelpie_test::SourceDir()) / "fuzz/regressions/festival_lexicon";
    testing::internal::CaptureStderr();
    for (const auto& entry : std::filesystem::directory_iterator(kept)) {
        // After the byte that says which lexicon.
        const std::string bytes = FileBytes(entry.path().string());
        if (bytes.empty()) continue;
        ExpectEveryLineReadAlike(std::string_view(bytes).substr(1), entry.path().string());
        ++findings;
    }
    testing::internal::GetCapturedStderr();
    EXPECT_GT(findings, 0u);
}

}  // namespace
