// Files that Festival's C++ loaders read, given the bytes that the checked open read rather than
// whatever the name points to when the loader opens it.
//
// A compiled lexicon is read entry by entry at the places its binary search lands on: through a
// stream over its kept bytes, each seek and read is a copy instead of a system call. The link wraps
// fopen (see CMakeLists.txt): opening a kept file's name for reading gives a stream over its
// bytes; every other open is the C library's.
//
// An n-gram is read by the Speech Tools, a shared library that the fopen wrap does not reach, and
// Festival loads the break n-grams only when a text first needs them: a FIFO there would hold the
// lock for ever, a device would be read until memory ran out. The link wraps the n-gram loader at
// Festival's calls: it reads the file through the checked open and hands the loader those bytes
// in a memory file, under the name the setup gave (Festival keeps the n-gram by that name).
#include <EST_Ngrammar.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/messages.h"
#include "common/resource_file.h"
#include "externals/festival_frontend/festival_modules.h"

extern "C" {
FILE* __real_fopen(const char* path, const char* mode);
FILE* __wrap_fopen(const char* path, const char* mode);
// EST_Ngrammar::load(const EST_String&), called as a function of the n-gram and the name.
EST_read_status __real__ZN12EST_Ngrammar4loadERK10EST_String(EST_Ngrammar* ngram,
                                                             const EST_String& filename);
EST_read_status __wrap__ZN12EST_Ngrammar4loadERK10EST_String(EST_Ngrammar* ngram,
                                                             const EST_String& filename);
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

// The bytes of `path` for Festival, or nothing with the reason, naming the file, in `reason`.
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

}  // namespace

bool KeepFileForFestival(const char* path, const char* reader, std::string* reason) {
    if (path == nullptr || *path == '\0') return false;
    std::string refusal;
    std::optional<std::string> bytes = ReadFestivalFile(path, &refusal);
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

namespace {

// A memory file holding `bytes`, for a loader that opens files by name; -1, with errno set, when
// it cannot be made.
int MemoryFile(const std::string& bytes) {
    const int descriptor = ::memfd_create("kelpie-festival", MFD_CLOEXEC);
    if (descriptor < 0) return -1;
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int error = count < 0 ? errno : EIO;
            ::close(descriptor);
            errno = error;
            return -1;
        }
        written += static_cast<std::size_t>(count);
    }
    return descriptor;
}

// Loads `ngram` from the checked bytes of `path`; false, with the reason, naming `path`, on
// standard error and kept as the last file problem, when it cannot.
bool LoadCheckedNgram(EST_Ngrammar* ngram, const std::string& path) {
    std::string reason;
    const std::optional<std::string> bytes = ReadFestivalFile(path.c_str(), &reason);
    if (bytes) {
        const int descriptor = MemoryFile(*bytes);
        if (descriptor < 0) {
            reason = "resource file " + path + " cannot be held in memory: " + std::strerror(errno);
        } else {
            const std::string memory = "/proc/self/fd/" + std::to_string(descriptor);
            const EST_read_status status = __real__ZN12EST_Ngrammar4loadERK10EST_String(
                ngram, EST_String(memory.c_str()));
            ::close(descriptor);
            if (status == format_ok) return true;
            reason = "resource file " + path + " holds no n-gram that Festival reads";
        }
    }
    PrintErrLine("Ngrammar: " + reason);
    NoteFestivalFileProblem(reason);
    return false;
}

}  // namespace

}  // namespace festival_frontend

EST_read_status __wrap__ZN12EST_Ngrammar4loadERK10EST_String(EST_Ngrammar* ngram,
                                                             const EST_String& filename) {
    bool loaded = false;
    {
        // Gone before the error below jumps past this frame.
        const std::string path = static_cast<const char*>(filename);
        loaded = festival_frontend::LoadCheckedNgram(ngram, path);
        if (!loaded) PrintErrLine("Ngrammar: failed to read ngrammar from \"" + path + "\"");
    }
    // Festival's callers write that message without a line end and then raise a Festival error:
    // raised here, the next message starts on a line of its own.
    if (!loaded && errjmp_ok) festival_error();
    return loaded ? format_ok : misc_read_error;
}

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
