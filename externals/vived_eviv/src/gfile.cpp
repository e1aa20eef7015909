#include "externals/vived_eviv/src/gfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace ws {

Gifstream::~Gifstream() {
    if (stream_ != nullptr) stream_->close();
    CloseCFileStream();
}

void Gifstream::Open(const char* path, std::ios_base::openmode mode) {
    if (stream_ == nullptr) stream_ = std::make_unique<std::ifstream>();
    stream_->open(path, mode | std::ios_base::in);
}

FILE* Gifstream::OpenCFileStream(const char* path, const char* mode) {
    CloseCFileStream();
    file_ = std::fopen(path, mode);
    return file_;
}

void Gifstream::Close() {
    if (stream_ != nullptr && stream_->is_open()) stream_->close();
}

void Gifstream::CloseCFileStream() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::ifstream& Gifstream::Stream() {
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

long Gifstream::TellgCFile() const { return file_ == nullptr ? -1 : std::ftell(file_); }

size_t Gifstream::FRead(void* buffer, size_t size, size_t count) {
    return file_ == nullptr ? 0 : std::fread(buffer, size, count, file_);
}

long Gifstream::GetCFileSize() const {
    struct stat info;
    if (file_ == nullptr || fstat(fileno(file_), &info) != 0) return -1;
    return static_cast<long>(info.st_size);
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

const void* MMap::mapFile(const char* path) {
    std::lock_guard<std::mutex> lock(CacheMutex());
    release();
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0) {
        reset();
        return nullptr;
    }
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
    reset();
    fd_ = open(path, O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        fd_ = -1;
        return nullptr;
    }
    struct stat opened;
    if (fstat(fd_, &opened) != 0 || opened.st_size <= 0) {
        reset();
        return nullptr;
    }
    const size_t length = static_cast<size_t>(opened.st_size);
    void* addr = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0);
    if (addr == MAP_FAILED) addr = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd_, 0);
    if (addr == MAP_FAILED) {
        reset();
        return nullptr;
    }
    addr_ = addr;
    length_ = length;
    // The file's identity as opened: a path replaced between stat and open keys its new file.
    device_ = opened.st_dev;
    inode_ = opened.st_ino;
    holdsShare_ = true;
    Cache()[FileKey{device_, inode_}] = RecFile{fd_, addr_, length_, 1};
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
