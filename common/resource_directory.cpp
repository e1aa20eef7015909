#include "common/resource_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

// Festival's data is some hundred files; a tree far larger than that is not held whole, so that a
// directory cannot take the process's descriptors.
constexpr int kMaxHeldFiles = 4096;

constexpr std::string_view kProcFd = "/proc/self/fd/";

}  // namespace

struct ResourceDirectory::Entry {
    int descriptor = -1;
    // What paths through the directory begin with: "/proc/self/fd/N", or its absolute path.
    std::string prefix;
    bool through_proc = false;
    std::string shown;
    // The files held, by their path below the directory, each a descriptor open for reading.
    std::map<std::string, int> held;

    ~Entry() {
        for (const auto& [name, descriptor] : held) ::close(descriptor);
        if (descriptor >= 0) ::close(descriptor);
    }
};

namespace {

using Entry = ResourceDirectory::Entry;

std::mutex& RegistryMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}

// The directories held in the process, newest last.
std::vector<Entry*>& Registry() {
    static auto* entries = new std::vector<Entry*>;
    return *entries;
}

// The path below the directory that `path` names, made plain ("a//b/./c" as "a/b/c", ".." taken
// back); nothing when `path` does not go through the entry's prefix or climbs out of it.
std::optional<std::string> Below(const Entry& entry, std::string_view path) {
    if (path.size() < entry.prefix.size() || path.substr(0, entry.prefix.size()) != entry.prefix) {
        return std::nullopt;
    }
    std::string_view rest = path.substr(entry.prefix.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string below;
    for (const std::string_view part : parts) {
        if (!below.empty()) below += '/';
        below += part;
    }
    return below;
}

// The held file of `path`, under the registry's lock; -1 when there is none.
int HeldDescriptor(const std::string& path) {
    for (auto entry = Registry().rbegin(); entry != Registry().rend(); ++entry) {
        const std::optional<std::string> below = Below(**entry, path);
        if (!below) continue;
        const auto held = (*entry)->held.find(*below);
        if (held != (*entry)->held.end()) return held->second;
    }
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string WithoutTrailingSlashes(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

}  // namespace

ResourceDirectory::ResourceDirectory(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().push_back(entry_.get());
}

ResourceDirectory::~ResourceDirectory() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    auto& registry = Registry();
    registry.erase(std::remove(registry.begin(), registry.end(), entry_.get()), registry.end());
}

std::unique_ptr<ResourceDirectory> ResourceDirectory::Open(const std::string& path,
                                                           const std::string& shown) {
    // O_PATH needs no right to list the directory, only to pass through it, as opening a file by
    // its path does.
    const int descriptor = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return nullptr;
    auto entry = std::make_shared<Entry>();
    entry->descriptor = descriptor;
    entry->shown = shown.empty() ? path : shown;
    const std::string proc = std::string(kProcFd) + std::to_string(descriptor);
    struct stat held {};
    struct stat through {};
    if (::fstat(descriptor, &held) == 0 && ::stat(proc.c_str(), &through) == 0 &&
        held.st_dev == through.st_dev && held.st_ino == through.st_ino) {
        entry->prefix = proc;
        entry->through_proc = true;
    } else {
        // Without /proc the directory is named by where it stands now: a later working
        // directory changes nothing, a rename does.
        char resolved[PATH_MAX];
        entry->prefix =
            WithoutTrailingSlashes(::realpath(path.c_str(), resolved) != nullptr ? resolved : path);
    }
    return std::unique_ptr<ResourceDirectory>(new ResourceDirectory(std::move(entry)));
}

const std::string& ResourceDirectory::shown() const { return entry_->shown; }

std::string ResourceDirectory::Shown(std::string_view relative) const {
    // As the name was given, a slash added: "DIR/" names "DIR//ws", the same folder.
    std::string name = entry_->shown;
    name += '/';
    name += relative;
    return name;
}

std::string ResourceDirectory::Path(std::string_view relative) const {
    std::string path = entry_->prefix;
    path += '/';
    path += relative;
    return path;
}

void ResourceDirectory::HoldFiles(std::string_view relative, int depth) {
    struct Folder {
        std::string below;
        int descriptor;
        int depth;
    };
    const int first =
        ::openat(entry_->descriptor, relative.empty() ? "." : std::string(relative).c_str(),
                 O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (first < 0) return;
    std::map<std::string, int> held;
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<Folder> folders = {{WithoutTrailingSlashes(std::string(relative)), first, depth}};
    if (folders.front().below == "." || folders.front().below == "/") folders.front().below.clear();
    while (!folders.empty()) {
        const Folder folder = folders.back();
        folders.pop_back();
        struct stat info {};
        // A folder reached twice through links (or a loop of them) is read once.
        if (::fstat(folder.descriptor, &info) != 0 ||
            !seen.emplace(info.st_dev, info.st_ino).second) {
            ::close(folder.descriptor);
            continue;
        }
        DIR* listing = ::fdopendir(folder.descriptor);
        if (listing == nullptr) {
            ::close(folder.descriptor);
            continue;
        }
        while (const dirent* item = ::readdir(listing)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            if (static_cast<int>(held.size()) >= kMaxHeldFiles) break;
            const int descriptor =
                ::openat(::dirfd(listing), name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (descriptor < 0) continue;
            const std::string below = folder.below.empty() ? name : folder.below + "/" + name;
            if (::fstat(descriptor, &info) == 0 && S_ISREG(info.st_mode)) {
                held.emplace(below, descriptor);
            } else if (S_ISDIR(info.st_mode) && folder.depth > 1) {
                folders.push_back({below, descriptor, folder.depth - 1});
            } else {
                ::close(descriptor);
            }
        }
        ::closedir(listing);
    }
    for (const Folder& folder : folders) ::close(folder.descriptor);
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (auto& [below, descriptor] : held) {
        const auto [place, added] = entry_->held.emplace(below, descriptor);
        if (!added) ::close(descriptor);
    }
}

std::string ShownPath(std::string_view path) {
    if (path.substr(0, kProcFd.size()) != kProcFd) return std::string(path);
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (auto entry = Registry().rbegin(); entry != Registry().rend(); ++entry) {
        const Entry& e = **entry;
        if (!e.through_proc || path.substr(0, e.prefix.size()) != e.prefix) continue;
        const std::string_view rest = path.substr(e.prefix.size());
        if (!rest.empty() && rest.front() != '/') continue;
        return e.shown + std::string(rest);
    }
    return std::string(path);
}

std::string WithShownPaths(std::string_view text) {
    if (text.find(kProcFd) == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::size_t at = 0;
    for (std::size_t found = text.find(kProcFd); found != std::string_view::npos;
         found = text.find(kProcFd, at)) {
        out.append(text, at, found - at);
        at = found;
        for (auto entry = Registry().rbegin(); entry != Registry().rend(); ++entry) {
            const Entry& e = **entry;
            const std::size_t end = found + e.prefix.size();
            if (!e.through_proc || text.compare(found, e.prefix.size(), e.prefix) != 0 ||
                (end < text.size() && IsDigit(text[end]))) {
                continue;
            }
            out += e.shown;
            at = end;
            break;
        }
        if (at == found) {
            out += kProcFd;
            at = found + kProcFd.size();
        }
    }
    out.append(text, at, std::string_view::npos);
    return out;
}

int OpenHeldFile(const std::string& path, int flags) {
    const int error = errno;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const int held = HeldDescriptor(path);
    if (held < 0) {
        errno = error;
        return -1;
    }
    // Opened anew, so that its reader has an offset of its own.
    int descriptor = ::open((std::string(kProcFd) + std::to_string(held)).c_str(), flags);
    if (descriptor < 0) descriptor = ::fcntl(held, F_DUPFD_CLOEXEC, 0);
    if (descriptor < 0) {
        errno = error;
        return -1;
    }
    ::lseek(descriptor, 0, SEEK_SET);
    return descriptor;
}

bool IsHeldPath(const std::string& path) {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    for (const Entry* entry : Registry()) {
        const std::optional<std::string> below = Below(*entry, path);
        if (!below) continue;
        if (below->empty() ? !entry->held.empty() : entry->held.count(*below) != 0) return true;
        // A folder: the first name after "folder/" in the map's order begins with it when any does.
        const std::string folder = *below + "/";
        const auto first = entry->held.lower_bound(folder);
        if (first != entry->held.end() && first->first.compare(0, folder.size(), folder) == 0) {
            return true;
        }
    }
    return false;
}

int StatResourcePath(const std::string& path, struct stat* info) {
    if (::stat(path.c_str(), info) == 0) return 0;
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    const int error = errno;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const int held = HeldDescriptor(path);
    if (held < 0 || ::fstat(held, info) != 0) {
        errno = error;
        return -1;
    }
    return 0;
}
