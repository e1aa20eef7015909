// Golden pairs: every tests/markup/{cases,hostile}/<name>.ssml is a request text (see
// DecodeCaseText), read through the mark-up stage and compared with <name>.expected (see
// DescribeReading). Then the same documents cut at every offset, each of which must end in a
// defined result.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "markup/ssml_reader.h"
#include "ssml_dump.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

const char* const kCaseFolders[] = {"cases", "hostile"};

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

class SsmlCaseTest : public testing::TestWithParam<CaseFile> {};

TEST_P(SsmlCaseTest, ReadsAsExpected) {
    const CaseFile& c = GetParam();
    const std::string expected_path = (CaseFolder(c.folder) / (c.name + ".expected")).string();
    const auto expected = ReadFileBytes(expected_path);
    ASSERT_TRUE(expected.has_value()) << "missing " << expected_path;

    TextProcessor processor;
    const auto refusal = ParseRequestText(processor, CaseText(c));
    EXPECT_EQ(DescribeReading(processor, refusal), *expected) << c.folder << "/" << c.name;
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

// Each document cut after every byte: a refused prefix becomes exactly one plain segment holding
// it, a read one gives segments; nothing crashes or leaks (see make asan).
TEST(SsmlReplayTest, EveryTruncationEndsInADefinedResult) {
    for (const CaseFile& c : ListCases()) {
        const std::string text = CaseText(c);
        for (std::size_t length = 0; length <= text.size(); ++length) {
            const std::string prefix = text.substr(0, length);
            TextProcessor processor;
            const auto refusal = ParseRequestText(processor, prefix);
            const std::string where = c.folder + "/" + c.name + " cut at " + std::to_string(length);
            if (refusal) {
                ASSERT_TRUE(IsReaderMessage(*refusal)) << where << ": " << *refusal;
                ASSERT_EQ(processor.Segments.size(), 1u) << where;
                ASSERT_EQ(processor.Segments[0]->Text, prefix) << where;
                ASSERT_EQ(processor.Segments[0]->State.Action, 0) << where;
                ASSERT_FALSE(processor.IsSsml) << where;
            } else {
                ASSERT_FALSE(processor.Segments.empty()) << where;
            }
        }
    }
}

}  // namespace
