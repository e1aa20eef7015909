// A resource directory as an engine holds it from the moment it is given one. The directory is
// held by a descriptor, and every file is opened through it: a name relative to the working
// directory keeps naming the directory it named when it was given, whatever the working directory
// becomes, and a directory renamed away, exchanged for another build or deleted afterwards stays
// the one read. Libraries that take only paths are given "/proc/self/fd/N/..." paths, which the
// kernel resolves through the descriptor; messages name the files by the name the directory was
// given (ShownPath). Where /proc is not mounted, such paths are the directory's absolute path when
// it was opened, which name whatever stands there later: what is read after the start is then
// read only through the descriptor and the files held (ReadFile, ReadHeldFirst).
//
// The files that are read after the start (the tokenizer's at each language selection, Festival's
// when a text first needs them) are held open too: a directory deleted under a running engine
// lets go of its names, not of the files held. A file held by several directories (engines on one
// build) is held once, and the process holds a bounded number of files (HeldFileCap): a folder
// holding more is refused before any of its files is opened.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// The most files that the process holds open through HoldFiles at once: three quarters of its
// soft limit of descriptors (RLIMIT_NOFILE), so that the host and the engine's own opens keep the
// rest, and no more than kMaxHeldFiles.
inline constexpr std::size_t kMaxHeldFiles = 4096;
std::size_t HeldFileCap();
// The files held now, each counted once however many directories hold it.
std::size_t HeldFileCount();

class ResourceDirectory {
  public:
    // The directory at `path` (links followed), named `shown` in messages (`path` when empty).
    // Null when it cannot be opened, with errno saying why.
    static std::unique_ptr<ResourceDirectory> Open(const std::string& path,
                                                   const std::string& shown = {});
    ~ResourceDirectory();
    ResourceDirectory(const ResourceDirectory&) = delete;
    ResourceDirectory& operator=(const ResourceDirectory&) = delete;

    // The directory's name in messages, and a file's below it: "NAME/RELATIVE", whatever NAME
    // ends with.
    const std::string& shown() const;
    std::string Shown(std::string_view relative) const;
    // The path through which a file below the directory is opened: "/proc/self/fd/N/RELATIVE",
    // or, where /proc is not mounted, the directory's absolute path when it was opened.
    std::string Path(std::string_view relative) const;
    // Whether Path names files through the descriptor (/proc is mounted).
    bool through_descriptor() const;

    // Holds open every regular file (links followed) in the folder `relative` ("" for the
    // directory itself) and, while `depth` is above 1, in its folders, `depth` - 1 levels down.
    // Nothing when each is held (a folder that is not there holds none); otherwise the one line
    // that refuses the folder or a file, naming it and why, and nothing of this call stays held.
    // The folder is counted before any file is opened: one holding more files than the process
    // may still hold (HeldFileCap) is refused whole; a file or folder that cannot be opened
    // (descriptors used up, no permission) is refused by name.
    std::optional<std::string> HoldFiles(std::string_view relative, int depth);

    // The file at `relative` below the directory, read whole through the directory's descriptor
    // as the checked open reads a file (common/resource_file.h): a regular file within `limit`.
    // A file that the name no longer gives (gone, unreadable, descriptors used up) is read as it
    // was held, when it was. Nothing, with the line that refuses it in `refusal`, otherwise.
    std::optional<std::string> ReadFile(std::string_view relative, uint64_t limit,
                                        std::string* refusal) const;
    // stat(2) of that file, or of the file held for it; -1 with errno when there is neither.
    int StatFile(std::string_view relative, struct stat* info) const;

    struct Entry;

  private:
    explicit ResourceDirectory(std::shared_ptr<Entry> entry);
    std::shared_ptr<Entry> entry_;
};

// `path` as messages name it: a path through a held directory's descriptor by the directory's
// shown name in place of "/proc/self/fd/N" ("/proc/self/fd/N/ws/x" as "NAME/ws/x"); any other
// path as it is.
std::string ShownPath(std::string_view path);

// `text` with every path through a held directory's descriptor named as ShownPath names it.
std::string WithShownPaths(std::string_view text);

// A descriptor of the file held for `path` (see HoldFiles), opened anew for reading, or -1 (errno
// kept) when no file is held for it.
int OpenHeldFile(const std::string& path, int flags);

// The whole of the file held for `path`, read through the descriptor held (as it is now, whatever
// its name or permissions have become), when one is held; else of the file at `path`, through the
// checked open. Nothing, with the refusal in `refusal` (or, for a file that cannot be opened,
// empty and errno saying why), as ReadResourceFile.
std::optional<std::string> ReadHeldFirst(const std::string& path, uint64_t limit,
                                         std::string* refusal);

// Whether a file is held for `path`, or for a path below it (a folder of held files).
bool IsHeldPath(const std::string& path);

// stat(2) of the file held for `path`, or of `path` when none is.
int StatResourcePath(const std::string& path, struct stat* info);
