// Golden pairs: every tests/markup/{cases,hostile,documents}/<name>.ssml is a request text (see
// DecodeCaseText), read through the mark-up stage and compared with <name>.expected (see
// DescribeReading, then a line "standard error: ..." for each line the reading wrote there). The
// documents of documents/, written as people write them (laid out over lines, one sentence a line,
// every say-as class), also give their sentences (DescribeSentences) after the character and break
// passes: by the CJK rule when their name begins with "cjk-", else by the Latin rule. Then the
// same documents cut at every offset, each of which must end in a defined result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/reading_form.h"
#include "markup/break_insertion.h"
#include "markup/character_norm.h"
#include "markup/ssml_reader.h"
#include "markup/ssml_text.h"
#include "ssml_dump.h"
#include "tests/support/captured_output.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

const char* const kCaseFolders[] = {"cases", "hostile", "documents"};

// The languages whose sentence rules the documents are read by.
constexpr int32_t kLatinRuleLanguage = 20;  // Spanish
constexpr int32_t kCjkRuleLanguage = 5;     // Mandarin

fs::path CaseFolder(const std::string& folder) {
    return fs::path(kelpie_test::SourceDir()) / "tests" / "markup" / folder;
}

struct CaseFile {
    std::string folder;
    std::string name;  // without extension
};

void PrintTo(const CaseFile& c, std::ostream* out) { *out << c.folder << "/" << c.name; }

std::vector<CaseFile> ListCases() {
    std::vector<CaseFile> cases;
    for (const char* folder : kCaseFolders) {
        for (const auto& entry : fs::directory_iterator(CaseFolder(folder))) {
            if (entry.path().extension() == ".ssml") {
                cases.push_back({folder, entry.path().stem().string()});
            }
        }
    }
    std::sort(cases.begin(), cases.end(), [](const CaseFile& a, const CaseFile& b) {
        return a.folder + "/" + a.name < b.folder + "/" + b.name;
    });
    return cases;
}

std::string CaseText(const CaseFile& c) {
    const auto content = ReadFileBytes((CaseFolder(c.folder) / (c.name + ".ssml")).string());
    EXPECT_TRUE(content.has_value()) << c.name;
    return DecodeCaseText(content.value_or(""));
}

// The refusal of reading `text` into `processor`, and what the reading wrote on standard error.
std::pair<std::optional<std::string>, std::string> ReadCapturingErrors(TextProcessor& processor,
                                                                       const std::string& text) {
    kelpie_test::CapturedOutput errors(STDERR_FILENO);
    auto refusal = ParseRequestText(processor, text);
    return {std::move(refusal), errors.Take()};
}

class SsmlCaseTest : public testing::TestWithParam<CaseFile> {};

TEST_P(SsmlCaseTest, ReadsAsExpected) {
    const CaseFile& c = GetParam();
    const std::string expected_path = (CaseFolder(c.folder) / (c.name + ".expected")).string();
    const auto expected = ReadFileBytes(expected_path);
    ASSERT_TRUE(expected.has_value()) << "missing " << expected_path;

    TextProcessor processor;
    const auto [refusal, errors] = ReadCapturingErrors(processor, CaseText(c));
    std::string description = DescribeReading(processor, refusal);
    std::size_t line_start = 0;
    while (line_start < errors.size()) {
        const std::size_t line_end = errors.find('\n', line_start);
        if (line_end == std::string::npos) {
            description += "standard error, unended: " + errors.substr(line_start) + "\n";
            break;
        }
        description += "standard error: " + errors.substr(line_start, line_end - line_start) + "\n";
        line_start = line_end + 1;
    }
    if (c.folder == "documents") {
        const std::vector<TextSegment*> segments = processor.SegmentList();
        int32_t status = 0;
        DoCharacterNorm(segments, &status);
        DoBreakInsertion(segments, &status);
        const bool cjk = c.name.rfind("cjk-", 0) == 0;
        description += DescribeSentences(segments, cjk ? kCjkRuleLanguage : kLatinRuleLanguage);
    }
    EXPECT_EQ(description, *expected) << c.folder << "/" << c.name;
}

INSTANTIATE_TEST_SUITE_P(Golden, SsmlCaseTest, testing::ValuesIn(ListCases()),
                         [](const testing::TestParamInfo<CaseFile>& info) {
                             std::string name = info.param.folder + "_" + info.param.name;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char ch) {
                                     return !std::isalnum(static_cast<unsigned char>(ch));
                                 },
                                 '_');
                             return name;
                         });

TEST(SsmlCaseFilesTest, EveryExpectationHasItsDocument) {
    for (const char* folder : kCaseFolders) {
        for (const auto& entry : fs::directory_iterator(CaseFolder(folder))) {
            if (entry.path().extension() != ".expected") continue;
            fs::path document = entry.path();
            document.replace_extension(".ssml");
            EXPECT_TRUE(fs::exists(document)) << entry.path();
        }
    }
}

// Every message that the mark-up stage may refuse a document with; the last three are prefixes.
bool IsReaderMessage(const std::string& message) {
    static const char* const kMessages[] = {
        "Not Xml",
        "Invalid Xml",
        "Speak tag defined twice",
        "Speak tag missing",
        "No valid speak fragments",
        "Invalid Version",
        "bad bgm format",
        "Invalid audio source type",
        "Invalid audio source encode",
        "phoneme tag missing required attribute ph",
        "sub tag missing required attribute alias",
        "say-as tag missing required attribute interpret-as",
        "Xml too large",
        "Xml nested too deeply",
    };
    static const char* const kPrefixes[] = {
        "Invalid Element: ", "Attribute Defined Twice: ", "Attribute too long: "};
    for (const char* known : kMessages) {
        if (message == known) return true;
    }
    for (const char* prefix : kPrefixes) {
        if (message.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// The request without the byte-order marks among the blanks before its mark-up.
std::string WithoutLeadingMarks(const std::string& text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text.compare(at, 3, "\xEF\xBB\xBF") == 0) {
            at += 3;
        } else if (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n') {
            out += text[at++];
        } else {
            break;
        }
    }
    return out + text.substr(at);
}

// The lines written on standard error.
std::vector<std::string> ErrorLines(const std::string& errors) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < errors.size();) {
        const std::size_t end = errors.find('\n', start);
        lines.push_back(errors.substr(start, end - start));
        start = end == std::string::npos ? errors.size() : end + 1;
    }
    return lines;
}

// Each document cut after every byte: a prefix that is no document becomes exactly one plain
// segment holding it, a refused one exactly one holding its text without tags after one line on
// standard error, a read one gives segments and says nothing; nothing crashes or leaks (see make
// asan). Besides, each reference left out is named on a line of its own. The segment holds the
// text as the front end reads it: in its reading form, without the bytes of a character cut
// short, which a line names.
TEST(SsmlReplayTest, EveryTruncationEndsInADefinedResult) {
    for (const CaseFile& c : ListCases()) {
        const std::string text = CaseText(c);
        for (std::size_t length = 0; length <= text.size(); ++length) {
            const std::string prefix = text.substr(0, length);
            TextProcessor processor;
            const auto [refusal, errors] = ReadCapturingErrors(processor, prefix);
            const std::string where = c.folder + "/" + c.name + " cut at " + std::to_string(length);
            std::string not_utf8;
            if (refusal) {
                ASSERT_TRUE(IsReaderMessage(*refusal)) << where << ": " << *refusal;
                const bool document_refused = *refusal != "Not Xml";
                ASSERT_EQ(processor.Segments.size(), 1u) << where;
                // The text without tags is that of the document after its byte-order marks.
                std::string read =
                    document_refused ? MarkupTextOnly(WithoutLeadingMarks(prefix)) : prefix;
                if (std::string form; MakeReadableText(read, form, not_utf8)) read = form;
                ASSERT_EQ(processor.Segments[0]->Text, read) << where;
                ASSERT_EQ(processor.Segments[0]->State.Action, 0) << where;
                ASSERT_FALSE(processor.IsSsml) << where;
            } else {
                ASSERT_FALSE(processor.Segments.empty()) << where;
            }
            ASSERT_TRUE(errors.empty() || errors.back() == '\n') << where;
            const std::vector<std::string> lines = ErrorLines(errors);
            const std::string not_utf8_line =
                not_utf8.empty() ? "" : "not UTF-8:" + not_utf8 + " left out of the text";
            if (refusal && *refusal == "Not Xml") {
                ASSERT_EQ(errors, not_utf8.empty() ? "" : not_utf8_line + "\n") << where;
                continue;
            }
            const bool refused = refusal && *refusal != "Not Xml";
            ASSERT_EQ(!lines.empty() && lines[0].rfind("SSML document refused: ", 0) == 0, refused)
                << where;
            std::size_t k = refused ? 1 : 0;
            if (!not_utf8.empty()) {
                ASSERT_LT(k, lines.size()) << where;
                ASSERT_EQ(lines[k++], not_utf8_line) << where;
            }
            // Then the references left out, and for a document read, the say-as classes it has
            // no reading for.
            for (; k < lines.size() && lines[k].rfind("SSML reference \"", 0) == 0; ++k) {
            }
            for (; !refused && k < lines.size(); ++k) {
                ASSERT_EQ(lines[k].rfind("SSML say-as class \"", 0), 0u)
                    << where << ": " << lines[k];
            }
            ASSERT_EQ(k, lines.size()) << where << ": " << lines[k];
        }
    }
}

}  // namespace
