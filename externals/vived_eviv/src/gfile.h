// File access of the segmenter: a reader with a text stream and a C stream side by side, and
// read-only mappings of whole files that the process shares through one cache.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <ios>
#include <memory>
#include <string>

namespace ws {

class Gifstream {
  public:
    Gifstream() = default;
    Gifstream(const Gifstream&) = delete;
    Gifstream& operator=(const Gifstream&) = delete;
    ~Gifstream();

    void Open(const char* path, std::ios_base::openmode mode = std::ios_base::in);
    FILE* OpenCFileStream(const char* path, const char* mode);
    void Close();
    void CloseCFileStream();

    // The stream-side operations throw std::runtime_error when Open was never called.
    bool Getline(std::string& line);
    bool Getline(char* buffer, std::streamsize size);
    bool Read(char* buffer, std::streamsize count);
    void Seekg(std::streamoff offset, std::ios_base::seekdir direction);
    std::streampos Tellg();
    void Clear();
    // Whether the last read reached the end of the file.
    bool Eof() { return Stream().eof(); }
    bool operator!() const;

    long TellgCFile() const;
    size_t FRead(void* buffer, size_t size, size_t count);
    // The size of the whole file, or -1.
    long GetCFileSize() const;
    FILE* CFile() const { return file_; }

  private:
    std::ifstream& Stream();

    std::unique_ptr<std::ifstream> stream_;
    FILE* file_ = nullptr;
};

// One read-only mapping of a whole file. Mappings are cached per file (device and inode) for the
// whole process: mapping a file that is already mapped shares that mapping, and the last holder to
// go unmaps it.
class MMap {
  public:
    MMap() = default;
    MMap(const MMap&) = delete;
    MMap& operator=(const MMap&) = delete;
    ~MMap();

    // The mapped address, or null (no path, no such file, empty file, failed mapping).
    const void* mapFile(const char* path);
    // Unmaps and closes what the object itself holds, without consulting the cache.
    int reset();

    const void* addr() const { return addr_; }
    size_t length() const { return length_; }

  private:
    // Gives back this object's share (called with the cache locked).
    void release();

    int fd_ = -1;
    void* addr_ = nullptr;
    size_t length_ = 0;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    bool holdsShare_ = false;  // only a holder of a cached share may release one
};

class GMMap {
  public:
    const void* MapFile(const char* path) { return map_.mapFile(path); }
    int Reset() { return map_.reset(); }
    size_t Length() const { return map_.length(); }
    const void* GetPtr() const { return map_.addr(); }

  private:
    MMap map_;
};

}  // namespace ws
