#include "common/resource_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "common/resource_directory.h"

namespace {

void Refuse(std::string* refusal, const std::string& path, const std::string& why) {
    if (refusal != nullptr) *refusal = ResourceRefusal(path, why);
}

// Closes a descriptor that failed a step, keeping that step's errno for the caller.
void CloseKeepingError(int descriptor) {
    const int error = errno;
    ::close(descriptor);
    errno = error;
}

}  // namespace

std::string ResourceRefusal(const std::string& path, std::string_view why) {
    std::string line = "resource file " + ShownPath(path) + " ";
    line += why;
    return line;
}

std::string OpenFailureReason(const std::string& path, int error) {
    if (error == ELOOP) return "is a link loop";
    if (error == ENOENT || error == ENOTDIR) {
        // The name is there but leads nowhere: a link whose target is missing.
        struct stat info {};
        if (::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return "is a dangling link";
        return "is missing";
    }
    return "cannot be read: " + std::generic_category().message(error);
}

FilePtr OpenResourceFile(const std::string& path, uint64_t limit, std::string* refusal) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer; the type is known only once open,
    // and checking the open descriptor leaves no gap for the path to change.
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    int descriptor = ::open(path.c_str(), kFlags);
    // A file of a held directory that its name no longer gives (deleted, made unreadable) is read
    // as it was held.
    if (descriptor < 0) descriptor = OpenHeldFile(path, kFlags);
    if (descriptor < 0) return nullptr;
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        CloseKeepingError(descriptor);
        return nullptr;
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(descriptor);
        Refuse(refusal, path, "is not a regular file");
        return nullptr;
    }
    if (static_cast<uint64_t>(info.st_size) > limit) {
        ::close(descriptor);
        Refuse(refusal, path, "is larger than " + std::to_string(limit) + " bytes");
        return nullptr;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(descriptor, "rb");
    if (file == nullptr) CloseKeepingError(descriptor);
    return FilePtr(file);
}

std::optional<std::string> ReadResourceFile(const std::string& path, uint64_t limit,
                                            std::string* refusal) {
    FilePtr file = OpenResourceFile(path, limit, refusal);
    if (!file) return std::nullopt;
    std::string text;
    // The size the open saw, so that a file of megabytes is read without regrowing the text.
    struct stat status;
    if (fstat(fileno(file.get()), &status) == 0 && status.st_size > 0)
        text.reserve(static_cast<std::size_t>(
            std::min<uint64_t>(static_cast<uint64_t>(status.st_size), limit)));
    char buffer[1 << 16];
    std::size_t read = 0;
    while ((read = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (read > limit - text.size()) {
            Refuse(refusal, path, "is larger than " + std::to_string(limit) + " bytes");
            return std::nullopt;
        }
        text.append(buffer, read);
    }
    if (std::ferror(file.get())) {
        const int error = errno;
        file.reset();
        errno = error;
        return std::nullopt;
    }
    return text;
}
