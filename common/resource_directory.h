// A resource directory as an engine holds it from the moment it is given one. The directory is
// held by a descriptor, and every file is opened through it: a name relative to the working
// directory keeps naming the directory it named when it was given, whatever the working directory
// becomes, and a directory renamed away, exchanged for another build or deleted afterwards stays
// the one read. Libraries that take only paths are given "/proc/self/fd/N/..." paths, which the
// kernel resolves through the descriptor; messages name the files by the name the directory was
// given (ShownPath).
//
// The files that are read after the start (the tokenizer's at each language selection, Festival's
// when a text first needs them) are held open too: a directory deleted under a running engine
// lets go of its names, not of the files held, which the checked open still reads
// (common/resource_file.h).
#pragma once

#include <sys/stat.h>

#include <memory>
#include <string>
#include <string_view>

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

    // Holds open every regular file (links followed) in the folder `relative` ("" for the
    // directory itself) and, while `depth` is above 1, in its folders, `depth` - 1 levels down; a
    // bounded number of files in all. A later open of such a file's path that finds it gone reads
    // the file held.
    void HoldFiles(std::string_view relative, int depth);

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

// Whether a file is held for `path`, or for a path below it (a folder of held files).
bool IsHeldPath(const std::string& path);

// stat(2) of `path`, or of the file held for it when the name is gone.
int StatResourcePath(const std::string& path, struct stat* info);
