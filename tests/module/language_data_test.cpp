// The language-data reader against the cases that langdata_cases.py writes: each case directory
// holds a "languagedata_embedded.bin" and "expected.txt", the status, the standard output and
// error, and the dump of the loaded records.
#include "module/language/language_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "case_folders.h"
#include "common/file_ptr.h"
#include "record_dump.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string> CaseNames() {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kLangDataCases, error)) {
        if (entry.is_directory()) names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The network runtime's error lines name their source file and line; the cases keep only the
// function and the text, so that they do not change with the runtime's sources.
std::string WithoutSourcePlaces(const std::string& err) {
    static const std::string kError = "Error: ";
    static const std::string kPlace = " tts/engine/";
    std::string out;
    std::size_t copied = 0;
    for (std::size_t at = err.find(kError); at != std::string::npos; at = err.find(kError, at)) {
        const std::size_t function_end = err.find_first_of(" \n", at + kError.size());
        if (function_end == std::string::npos) break;
        at = function_end;
        if (err.compare(function_end, kPlace.size(), kPlace) != 0) continue;
        const std::size_t path_end = err.find_first_of(" \n", function_end + kPlace.size());
        if (path_end == std::string::npos || err[path_end] != ' ') continue;
        std::size_t line_end = path_end + 1;
        while (line_end < err.size() && err[line_end] >= '0' && err[line_end] <= '9') ++line_end;
        if (line_end == path_end + 1 || line_end >= err.size() || err[line_end] != ' ') continue;
        out.append(err, copied, function_end - copied);
        copied = line_end;
        at = line_end;
    }
    return out + err.substr(copied);
}

// Reads the case's file and renders what happened in the form of "expected.txt". Only the reader
// runs: the resources started after it (word segmenters, MeCab) are the engine tests' subject.
std::string LoadAndDescribe(const fs::path& directory) {
    LanguageData data;
    const fs::path path = directory / kLanguageDataFileName;
    FilePtr file(std::fopen(path.c_str(), "rb"));
    EXPECT_NE(file, nullptr) << path;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int32_t status = ReadLanguageData(data, file.get());
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = WithoutSourcePlaces(testing::internal::GetCapturedStderr());
    std::string text = "status " + std::to_string(status) + "\n--- stdout\n" + out +
                       "--- stderr\n" + err + "--- records\n" + DumpLanguageData(data);
    // Whatever was read, a failed load included, releases cleanly.
    data.Release();
    EXPECT_TRUE(data.Records.empty());
    return text;
}

class LanguageDataCase : public testing::TestWithParam<std::string> {};

TEST_P(LanguageDataCase, LoadsAsExpected) {
    const fs::path directory = kLangDataCases / GetParam();
    EXPECT_EQ(LoadAndDescribe(directory), FileBytes(directory / "expected.txt"));
}

INSTANTIATE_TEST_SUITE_P(Cases, LanguageDataCase, testing::ValuesIn(CaseNames()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

TEST(LanguageDataCases, AreThere) { EXPECT_GT(CaseNames().size(), 10u); }

TEST(LoadLanguageData, MissingDirectoryOrFileIsStatusOne) {
    LanguageData data;
    int32_t status = -1;
    EXPECT_EQ(LoadLanguageData(data, nullptr, &status), 1);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(LoadLanguageData(data, (kLangDataCases / "no such directory").c_str()), 1);
    EXPECT_EQ(data.Count, 0);
    EXPECT_TRUE(data.Records.empty());
}

TEST(LoadLanguageData, LongDirectoryNamesAreComposedWhole) {
    // Far beyond any fixed path buffer: the name reaches the file system intact.
    const std::string directory = (kLangDataCases / std::string(300, 'x')).string();
    LanguageData data;
    EXPECT_EQ(LoadLanguageData(data, directory.c_str()), 1);
}

TEST(LanguageRecord, NewRecordHoldsNothing) {
    LanguageRecord record;
    EXPECT_EQ(record.TypeId, -1);
    LanguageData data;
    data.Records.resize(1);
    data.Count = 1;
    EXPECT_EQ(DumpLanguageData(data), "Count: 1\nrecord 0\nTypeId: -1\n");
    record.Release();
    data.Release();
    EXPECT_EQ(data.Count, 0);
}

}  // namespace
