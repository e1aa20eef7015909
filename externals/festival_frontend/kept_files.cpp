// Files that Festival reads by seeking about in them, kept in memory. A compiled lexicon is read
// entry by entry at the places its binary search lands on: through a stream over its bytes, each
// seek and read is a copy instead of a system call, and the bytes are those that the checked open
// read, not whatever the name points to when Festival opens it later.
//
// The link wraps fopen (see CMakeLists.txt): opening a kept file's name for reading gives a stream
// over its bytes; every other open is the C library's.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/messages.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
FILE* __wrap_fopen(const char* path, const char* mode);
}

namespace festival_frontend {

namespace {

struct KeptFiles {
    std::mutex mutex;
    // Bytes given to a stream stay as long as the process: a stream may outlive a newer copy.
    std::unordered_map<std::string, std::shared_ptr<const std::string>> files;
    std::vector<std::shared_ptr<const std::string>> all;
    std::size_t opens = 0;
};

KeptFiles& Kept() {
    static auto* kept = new KeptFiles();
    return *kept;
}

bool ReadingMode(const char* mode) {
    return mode != nullptr && (std::strcmp(mode, "r") == 0 || std::strcmp(mode, "rb") == 0);
}

}  // namespace

std::optional<std::string> ReadFestivalFile(const char* path, std::string* reason) {
    if (std::optional<std::string> problem = FestivalFileProblem(path)) {
        *reason = std::move(*problem);
        return std::nullopt;
    }
    std::string refusal;
    std::optional<std::string> bytes = ReadResourceFile(path, kMaxFestivalFileBytes, &refusal);
    // Only a file changed since the check gets here.
    if (!bytes || bytes->empty()) {
        *reason = !refusal.empty() ? refusal : "resource file " + std::string(path) +
                                                   " changed while it was read";
        return std::nullopt;
    }
    return bytes;
}

bool EndsInsideExpression(std::string_view bytes) {
    std::size_t depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (in_string) {
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == ';') {
            i = bytes.find('\n', i);
            if (i == std::string_view::npos) break;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')' && depth > 0) {
            --depth;
        }
    }
    return in_string || depth > 0;
}

namespace {

// A compiled lexicon holds one entry a line. One whose last entry ends inside an expression was cut
// short: refused whole, since the entries it lost would be read by the letter-to-sound rules
// without a word said. An entry damaged further in costs only the lookups that land on it (see
// lexicon_entries.cpp).
bool LastEntryCutShort(std::string_view bytes) {
    const std::size_t end = bytes.find_last_not_of(" \t\r\n");
    if (end == std::string_view::npos) return false;
    const std::size_t line_end = bytes.rfind('\n', end);
    const std::size_t start = line_end == std::string_view::npos ? 0 : line_end + 1;
    return EndsInsideExpression(bytes.substr(start, end + 1 - start));
}

}  // namespace

bool KeepFileForFestival(const char* path, const char* reader, std::string* reason) {
    if (path == nullptr || *path == '\0') return false;
    std::string refusal;
    std::optional<std::string> bytes = ReadFestivalFile(path, &refusal);
    if (bytes && LastEntryCutShort(*bytes)) {
        bytes.reset();
        refusal = ResourceRefusal(path, kEndsInsideExpression);
    }
    if (!bytes) {
        PrintErrLine(std::string(reader) + ": " + refusal);
        NoteFestivalFileProblem(refusal);
        if (reason != nullptr) *reason = refusal;
        return true;
    }
    auto kept = std::make_shared<const std::string>(std::move(*bytes));
    KeptFiles& files = Kept();
    const std::lock_guard<std::mutex> lock(files.mutex);
    files.files[path] = kept;
    files.all.push_back(std::move(kept));
    return false;
}

std::size_t KeptFileOpens() {
    KeptFiles& files = Kept();
    const std::lock_guard<std::mutex> lock(files.mutex);
    return files.opens;
}

}  // namespace festival_frontend

FILE* __wrap_fopen(const char* path, const char* mode) {
    if (path != nullptr && festival_frontend::ReadingMode(mode)) {
        auto& files = festival_frontend::Kept();
        std::shared_ptr<const std::string> bytes;
        {
            const std::lock_guard<std::mutex> lock(files.mutex);
            const auto found = files.files.find(path);
            if (found != files.files.end()) {
                bytes = found->second;
                ++files.opens;
            }
        }
        // Kept bytes are never empty (an empty file is refused); fmemopen takes no empty buffer.
        if (bytes && !bytes->empty()) {
            return fmemopen(const_cast<char*>(bytes->data()), bytes->size(), "r");
        }
    }
    return __real_fopen(path, mode);
}
