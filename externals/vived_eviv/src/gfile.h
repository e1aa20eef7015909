// File access of the segmenter: a reader with a text stream and a C stream side by side, and
// read-only mappings of whole files that the process shares through one cache. Every file is
// opened through the checked open of common/resource_file.h, with the limit of its kind below: a
// FIFO would block the caller for ever and a device would never end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <ios>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "common/file_ptr.h"

namespace ws {

// The largest file of each kind that the segmenter opens, in bytes.
inline constexpr uint64_t kMaxConfigBytes = uint64_t{1} << 20;      // configuration, includes
inline constexpr uint64_t kMaxDictionaryBytes = uint64_t{1} << 30;  // dictionaries, trie images
inline constexpr uint64_t kMaxWordListBytes = uint64_t{64} << 20;   // user word lists
inline constexpr uint64_t kMaxDfaBytes = uint64_t{64} << 20;        // DFA files
inline constexpr uint64_t kMaxRuleFileBytes = uint64_t{16} << 20;   // DFA rule sources
inline constexpr uint64_t kMaxPosModelBytes = uint64_t{64} << 20;   // part-of-speech models
inline constexpr uint64_t kMaxCrfModelBytes = uint64_t{1} << 30;    // CRF models
inline constexpr uint64_t kMaxCrfSourceBytes = uint64_t{1} << 30;   // CRF builder's text inputs

// The checked open for reading: null when the file cannot be opened (missing, a dangling link, a
// link loop, no permission), is not a regular file or is larger than `limit`; each is said in one
// line on standard error with the file's name, except for an empty path, which names no file.
FilePtr OpenSegmenterFile(const char* path, uint64_t limit);
// The whole of such a file, or nothing as above (a failed read is said too).
std::optional<std::string> ReadSegmenterFile(const char* path, uint64_t limit);

// Says on standard error that the file's content is refused: "resource file PATH has bad content
// at byte AT: WHAT", WHAT telling what was found there or what was missing.
void RefuseContent(const char* path, uint64_t at, std::string_view what);

class Gifstream {
  public:
    Gifstream() = default;
    Gifstream(const Gifstream&) = delete;
    Gifstream& operator=(const Gifstream&) = delete;
    ~Gifstream();

    // The stream side holds the whole file, read through the checked open; a file that cannot be
    // read sets the fail flag.
    void Open(const char* path, uint64_t limit);
    // Opens the C side for binary reading through the checked open; null on failure.
    FILE* OpenCFileStream(const char* path, uint64_t limit);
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
    // Whether the stream side holds no byte at all (a file opened empty, or none opened).
    bool Empty() const { return stream_ == nullptr || stream_->rdbuf()->in_avail() <= 0; }
    bool operator!() const;

    // The C side's offset, or -1 when it is not open.
    long TellgCFile() const { return file_ == nullptr ? -1 : offset_; }
    size_t FRead(void* buffer, size_t size, size_t count);
    // The size of the whole file as it was opened, or -1.
    long GetCFileSize() const { return file_ == nullptr ? -1 : size_; }

  private:
    std::istringstream& Stream();

    std::unique_ptr<std::istringstream> stream_;
    FILE* file_ = nullptr;
    // Learnt at open and kept by FRead, the C side's only mover: loaders check every count
    // against what is left, and asking the system each time cost more than the reads.
    long size_ = -1;
    long offset_ = 0;
};

// One read-only mapping of a whole file. Mappings are cached per file (device and inode) for the
// whole process: mapping a file that is already mapped shares that mapping, and the last holder to
// go unmaps it. A mapping keeps no descriptor open.
class MMap {
  public:
    MMap() = default;
    MMap(const MMap&) = delete;
    MMap& operator=(const MMap&) = delete;
    ~MMap();

    // The mapped address, or null (no path, no such file, empty file, failed mapping, and a file
    // that is not a regular one or is larger than `limit`); all but a null path are said on
    // standard error with the file's name.
    const void* mapFile(const char* path, uint64_t limit);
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
    const void* MapFile(const char* path, uint64_t limit) { return map_.mapFile(path, limit); }
    int Reset() { return map_.reset(); }
    size_t Length() const { return map_.length(); }
    const void* GetPtr() const { return map_.addr(); }

  private:
    MMap map_;
};

}  // namespace ws
