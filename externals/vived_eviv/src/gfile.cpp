#include "externals/vived_eviv/src/gfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "common/messages.h"
#include "common/resource_file.h"

namespace ws {

namespace {

// Says why the file was not opened or read: the checked open's refusal, else the system's error.
// An empty path is a setting left empty, which names no file: its caller says what is missing.
void SayWhyNotOpened(const char* path, const std::string& refusal, int error) {
    if (!refusal.empty()) {
        PrintErrLine(refusal);
    } else if (*path != '\0') {
        PrintErrLine(ResourceRefusal(path, OpenFailureReason(path, error)));
    }
}

}  // namespace

FilePtr OpenSegmenterFile(const char* path, uint64_t limit) {
    if (path == nullptr) return nullptr;
    std::string refusal;
    FilePtr file = OpenResourceFile(path, limit, &refusal);
    if (!file) SayWhyNotOpened(path, refusal, errno);
    return file;
}

std::optional<std::string> ReadSegmenterFile(const char* path, uint64_t limit) {
    if (path == nullptr) return std::nullopt;
    std::string refusal;
    std::optional<std::string> bytes = ReadResourceFile(path, limit, &refusal);
    if (!bytes) SayWhyNotOpened(path, refusal, errno);
    return bytes;
}

void RefuseContent(const char* path, uint64_t at, std::string_view what) {
    std::string why = "has bad content at byte " + std::to_string(at) + ": ";
    why += what;
    PrintErrLine(ResourceRefusal(path, why));
}

Gifstream::~Gifstream() { CloseCFileStream(); }

void Gifstream::Open(const char* path, uint64_t limit) {
    if (stream_ == nullptr) stream_ = std::make_unique<std::istringstream>();
    std::optional<std::string> bytes = ReadSegmenterFile(path, limit);
    if (!bytes) {
        stream_->setstate(std::ios_base::failbit);
        return;
    }
    stream_->str(std::move(*bytes));
    stream_->clear();
}

FILE* Gifstream::OpenCFileStream(const char* path, uint64_t limit) {
    CloseCFileStream();
    file_ = OpenSegmenterFile(path, limit).release();
    struct stat info;
    size_ = file_ != nullptr && fstat(fileno(file_), &info) == 0 ? long(info.st_size) : -1;
    offset_ = 0;
    return file_;
}

// The stream holds no file: closing drops what is left to read.
void Gifstream::Close() {
    if (stream_ != nullptr) stream_->str(std::string());
}

void Gifstream::CloseCFileStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::istringstream& Gifstream::Stream() {
    if (stream_ == nullptr) throw std::runtime_error("standard stream pointer is null");
    return *stream_;
}

bool Gifstream::Getline(std::string& line) {
    return static_cast<bool>(std::getline(Stream(), line));
}

bool Gifstream::Getline(char* buffer, std::streamsize size) {
    return static_cast<bool>(Stream().getline(buffer, size));
}

bool Gifstream::Read(char* buffer, std::streamsize count) {
    return static_cast<bool>(Stream().read(buffer, count));
}

void Gifstream::Seekg(std::streamoff offset, std::ios_base::seekdir direction) {
    Stream().seekg(offset, direction);
}

std::streampos Gifstream::Tellg() { return Stream().tellg(); }

void Gifstream::Clear() { Stream().clear(); }

bool Gifstream::operator!() const {
    if (stream_ != nullptr) return stream_->fail();
    return file_ == nullptr;
}

size_t Gifstream::FRead(void* buffer, size_t size, size_t count) {
    if (file_ == nullptr || size == 0 || count > SIZE_MAX / size) return 0;
    // Read as bytes, so that the offset also counts a part of an item at the end.
    const size_t read = std::fread(buffer, 1, size * count, file_);
    offset_ += static_cast<long>(read);
    return read / size;
}

namespace {

struct RecFile {
    int fd;
    void* addr;
    size_t length;
    int refCount;
};

using FileKey = std::pair<dev_t, ino_t>;

// Built at start-up and never destroyed: holders may still release their shares at exit.
std::mutex& CacheMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::map<FileKey, RecFile>& Cache() {
    static auto* cache = new std::map<FileKey, RecFile>;
    return *cache;
}

}  // namespace

const void* MMap::mapFile(const char* path, uint64_t limit) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    release();
    reset();
    // Checked even when the file is mapped already: the limit is the caller's.
    const FilePtr file = OpenSegmenterFile(path, limit);
    struct stat info;
    if (!file || fstat(fileno(file.get()), &info) != 0) return nullptr;
    const FileKey key{info.st_dev, info.st_ino};
    auto found = Cache().find(key);
    if (found != Cache().end()) {
        fd_ = found->second.fd;
        addr_ = found->second.addr;
        length_ = found->second.length;
        device_ = key.first;
        inode_ = key.second;
        holdsShare_ = true;
        ++found->second.refCount;
        return addr_;
    }
    // Nothing to map, and no reader of a mapped kind can work without bytes.
    if (info.st_size <= 0) {
        PrintErrLine(ResourceRefusal(path, "is empty"));
        return nullptr;
    }
    // The mapping holds the file by itself: no descriptor stays open for it.
    const size_t length = static_cast<size_t>(info.st_size);
    const int descriptor = fileno(file.get());
    void* addr = mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
    if (addr == MAP_FAILED) addr = mmap(nullptr, length, PROT_READ, MAP_SHARED, descriptor, 0);
    if (addr == MAP_FAILED) {
        const int error = errno;
        reset();
        PrintErrLine(
            ResourceRefusal(path, "cannot be mapped: " + std::generic_category().message(error)));
        return nullptr;
    }
    addr_ = addr;
    length_ = length;
    device_ = key.first;
    inode_ = key.second;
    holdsShare_ = true;
    Cache()[key] = RecFile{fd_, addr_, length_, 1};
    return addr_;
}

int MMap::reset() {
    int result = 0;
    if (addr_ != nullptr && length_ != 0) {
        result = munmap(addr_, length_);
        addr_ = nullptr;
        length_ = 0;
    }
    if (fd_ != -1) {
        result = close(fd_);
        fd_ = -1;
    }
    return result;
}

MMap::~MMap() {
    std::lock_guard<std::mutex> lock(CacheMutex());
    release();
}

void MMap::release() {
    if (!holdsShare_) {
        // A failed mapping holds no share, so it releases only its own descriptor.
        reset();
        return;
    }
    auto found = Cache().find(FileKey{device_, inode_});
    if (found == Cache().end()) {
        holdsShare_ = false;
        return;
    }
    if (found->second.refCount <= 1) {
        Cache().erase(found);
        reset();
    } else {
        --found->second.refCount;
        fd_ = -1;
        addr_ = nullptr;
        length_ = 0;
    }
    holdsShare_ = false;
}

}  // namespace ws
