// Every valid case file cut at every length, and with random bytes changed, loads with one of the
// reader's statuses; nothing crashes and nothing leaks (run under the sanitizers).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "case_folders.h"
#include "common/file_ptr.h"
#include "module/language/language_data.h"
#include "tests/support/file_bytes.h"
#include "tests/support/test_paths.h"

namespace {

namespace fs = std::filesystem;

// The files of the cases that load with status 0.
std::vector<std::string> ValidFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kLangDataCases, error)) {
        const std::string expected = FileBytes(entry.path() / "expected.txt");
        if (expected.rfind("status 0\n", 0) == 0) {
            files.push_back(FileBytes(entry.path() / kLanguageDataFileName));
        }
    }
    return files;
}

// Loads the first `length` bytes of `bytes`, all of them by default.
int32_t LoadBytes(std::string& bytes, std::size_t length = std::string::npos) {
    length = std::min(length, bytes.size());
    FilePtr file(length == 0 ? std::tmpfile() : fmemopen(bytes.data(), length, "rb"));
    EXPECT_NE(file, nullptr);
    LanguageData data;
    const int32_t status = ReadLanguageData(data, file.get());
    data.Release();
    return status;
}

bool IsReaderStatus(int32_t status) {
    return status == 0 || status == 1 || status == 2 || status == 16;
}

class Quiet {
  public:
    Quiet() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
    }
    ~Quiet() {
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
    }
};

TEST(CorruptLanguageData, EveryTruncationLoadsWithAStatus) {
    const std::vector<std::string> files = ValidFiles();
    ASSERT_GT(files.size(), 5u);
    Quiet quiet;
    for (std::string file : files) {
        // The stream ends at the cut: copying the file's first bytes for every cut cost most.
        for (std::size_t length = 0; length < file.size(); ++length) {
            const int32_t status = LoadBytes(file, length);
            ASSERT_TRUE(IsReaderStatus(status)) << "length " << length << " status " << status;
        }
    }
}

TEST(CorruptLanguageData, RandomByteChangesLoadWithAStatus) {
    const std::vector<std::string> files = ValidFiles();
    ASSERT_GT(files.size(), 5u);
    std::mt19937 random(20240611);
    Quiet quiet;
    constexpr int kChanges = 4000;
    for (int i = 0; i < kChanges; ++i) {
        std::string bytes = files[i % files.size()];
        if (bytes.empty()) continue;
        // One to three bytes, each set to a random value or to one of the count-like extremes.
        const int changed = 1 + static_cast<int>(random() % 3);
        for (int c = 0; c < changed; ++c) {
            const std::size_t at = random() % bytes.size();
            static constexpr unsigned char kExtremes[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
            bytes[at] = static_cast<char>(random() % 2 ? random() % 256
                                                       : kExtremes[random() % sizeof kExtremes]);
        }
        const int32_t status = LoadBytes(bytes);
        ASSERT_TRUE(IsReaderStatus(status)) << "change " << i << " status " << status;
    }
}

}  // namespace
