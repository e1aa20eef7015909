#include "common/resource_directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "common/resource_file.h"

namespace {

constexpr std::string_view kProcFd = "/proc/self/fd/";

using FileKey = std::pair<dev_t, ino_t>;

// A file held by one or more directories: one descriptor, let go with its last holder.
struct HeldFile {
    int descriptor = -1;
    int holders = 0;
};

}  // namespace

struct ResourceDirectory::Entry {
    int descriptor = -1;
    // What paths through the directory begin with: "/proc/self/fd/N", or its absolute path.
    std::string prefix;
    bool through_proc = false;
    std::string shown;
    // The files held, by their path below the directory (see HeldFiles()).
    std::map<std::string, FileKey> held;

    ~Entry();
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

// Every file held in the process, once, under the registry's lock.
std::map<FileKey, HeldFile>& HeldFiles() {
    static auto* files = new std::map<FileKey, HeldFile>;
    return *files;
}

// Lets go of one holder's share of each of `keys`, under the registry's lock.
template <typename Keys>
void LetGo(const Keys& keys) {
    for (const FileKey& key : keys) {
        const auto file = HeldFiles().find(key);
        if (file == HeldFiles().end()) continue;
        if (--file->second.holders <= 0) {
            ::close(file->second.descriptor);
            HeldFiles().erase(file);
        }
    }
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

// The descriptor of the file that `entry` holds at `below`, under the registry's lock; -1 when
// none.
int HeldDescriptorOf(const Entry& entry, const std::string& below) {
    const auto name = entry.held.find(below);
    if (name == entry.held.end()) return -1;
    const auto file = HeldFiles().find(name->second);
    return file == HeldFiles().end() ? -1 : file->second.descriptor;
}

// The held file of `path`, under the registry's lock; -1 when there is none.
int HeldDescriptor(const std::string& path) {
    for (auto entry = Registry().rbegin(); entry != Registry().rend(); ++entry) {
        const std::optional<std::string> below = Below(**entry, path);
        if (!below) continue;
        if (const int held = HeldDescriptorOf(**entry, *below); held >= 0) return held;
    }
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string WithoutTrailingSlashes(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    return name;
}

std::string ErrorText(int error) { return std::generic_category().message(error); }

// A descriptor of its own of the held `descriptor`, for a reader with an offset of its own: the
// file opened anew through /proc, or, without /proc, a copy of the descriptor (which shares the
// offset, set to the start); -1 with errno.
int Reopen(int descriptor, int flags) {
    int opened = ::open((std::string(kProcFd) + std::to_string(descriptor)).c_str(), flags);
    if (opened < 0) opened = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (opened >= 0) ::lseek(opened, 0, SEEK_SET);
    return opened;
}

// The whole of the file open at `descriptor`, read at its offsets without moving the one it may
// share, checked as the checked open checks a file; nothing, with why in `why` as the words after
// the file's name, when it cannot be used. Named by the caller: this may run under the registry's
// lock, which naming a file takes.
std::optional<std::string> ReadDescriptor(int descriptor, uint64_t limit, std::string* why) {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        *why = "cannot be read: " + ErrorText(errno);
        return std::nullopt;
    }
    const std::string too_large = "is larger than " + std::to_string(limit) + " bytes";
    if (!S_ISREG(info.st_mode)) {
        *why = "is not a regular file";
        return std::nullopt;
    }
    if (static_cast<uint64_t>(info.st_size) > limit) {
        *why = too_large;
        return std::nullopt;
    }
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t read =
            ::pread(descriptor, buffer, sizeof buffer, static_cast<off_t>(bytes.size()));
        if (read < 0 && errno == EINTR) continue;
        if (read < 0) {
            *why = "cannot be read: " + ErrorText(errno);
            return std::nullopt;
        }
        if (read == 0) break;
        if (static_cast<uint64_t>(read) > limit - bytes.size()) {
            *why = too_large;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(read));
    }
    return bytes;
}

}  // namespace

ResourceDirectory::Entry::~Entry() {
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        std::vector<FileKey> keys;
        for (const auto& [name, key] : held) keys.push_back(key);
        LetGo(keys);
    }
    if (descriptor >= 0) ::close(descriptor);
}

namespace {

// The soft limit of descriptors, or nothing when there is none.
std::optional<std::size_t> DescriptorLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

std::size_t HeldFileCap() {
    const std::optional<std::size_t> limit = DescriptorLimit();
    return limit ? std::min(kMaxHeldFiles, *limit / 4 * 3) : kMaxHeldFiles;
}

std::size_t HeldFileCount() {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    return HeldFiles().size();
}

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

bool ResourceDirectory::through_descriptor() const { return entry_->through_proc; }

namespace {

// A regular file found below a folder that is to be held.
struct Found {
    std::string below;
    FileKey key;
};

// The lines that refuse a folder or a file, by its name in messages.
std::string FolderRefusal(const std::string& shown, std::string_view why) {
    std::string line = "resource folder " + shown + " ";
    line += why;
    return line;
}

std::string FileRefusal(const std::string& shown, std::string_view why) {
    std::string line = "resource file " + shown + " ";
    line += why;
    return line;
}

// Why the cap is what it is, as the words after it.
std::string CapReason() {
    const std::optional<std::size_t> limit = DescriptorLimit();
    if (!limit || *limit / 4 * 3 >= kMaxHeldFiles) return std::string();
    return ", three quarters of its limit of " + std::to_string(*limit) +
           " descriptors (RLIMIT_NOFILE)";
}

}  // namespace

std::optional<std::string> ResourceDirectory::HoldFiles(std::string_view relative, int depth) {
    std::string top = WithoutTrailingSlashes(std::string(relative));
    if (top == "." || top == "/") top.clear();
    // Named without the registry's lock, which the refusals below are made under.
    const auto path_of = [this](const std::string& below) {
        return below.empty() ? entry_->shown : Shown(below);
    };
    // First the files are found, without opening any: a folder of more than the process may hold
    // is refused before it takes a descriptor.
    std::vector<Found> found;
    std::set<FileKey> seen_folders;
    std::set<FileKey> seen_files;
    std::vector<std::pair<std::string, int>> folders = {{top, depth}};
    while (!folders.empty()) {
        const auto [below, levels] = folders.back();
        folders.pop_back();
        const int folder = ::openat(entry_->descriptor, below.empty() ? "." : below.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0) {
            // A folder that is not there holds nothing; one that cannot be read is refused.
            if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) continue;
            return FolderRefusal(path_of(below), "cannot be read: " + ErrorText(errno));
        }
        struct stat info {};
        // A folder reached twice through links (or a loop of them) is read once.
        if (::fstat(folder, &info) != 0 || !seen_folders.emplace(info.st_dev, info.st_ino).second) {
            ::close(folder);
            continue;
        }
        DIR* listing = ::fdopendir(folder);
        if (listing == nullptr) {
            const int error = errno;
            ::close(folder);
            return FolderRefusal(path_of(below), "cannot be read: " + ErrorText(error));
        }
        while (const dirent* item = ::readdir(listing)) {
            const std::string name = item->d_name;
            if (name == "." || name == "..") continue;
            const std::string file = below.empty() ? name : below + "/" + name;
            // Links are followed; a dangling link or a loop of links holds no file.
            if (::fstatat(::dirfd(listing), name.c_str(), &info, 0) != 0) continue;
            if (S_ISREG(info.st_mode)) {
                found.push_back({file, {info.st_dev, info.st_ino}});
                seen_files.emplace(info.st_dev, info.st_ino);
            } else if (S_ISDIR(info.st_mode) && levels > 1) {
                folders.emplace_back(file, levels - 1);
            }
        }
        ::closedir(listing);
    }

    std::lock_guard<std::mutex> lock(RegistryMutex());
    std::size_t new_files = 0;
    for (const FileKey& key : seen_files) new_files += HeldFiles().count(key) == 0 ? 1 : 0;
    const std::size_t cap = HeldFileCap();
    if (HeldFiles().size() + new_files > cap) {
        const std::size_t held = HeldFiles().size();
        return FolderRefusal(
            path_of(top), "holds " + std::to_string(seen_files.size()) + " files" +
                              (depth > 1 ? " in it and its folders" : "") +
                              ", more than the process may hold open: the engine holds at most " +
                              std::to_string(cap) + " files" + CapReason() + ", " +
                              std::to_string(held) + " of them held already");
    }
    // Then each is opened; one that cannot be gives back what this call took.
    std::vector<std::pair<std::string, FileKey>> taken;
    const auto give_back = [&taken]() {
        std::vector<FileKey> keys;
        for (const auto& [below, key] : taken) keys.push_back(key);
        LetGo(keys);
    };
    for (const Found& file : found) {
        const int descriptor =
            ::openat(entry_->descriptor, file.below.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            // Gone since it was found: there is nothing to hold.
            if (error == ENOENT || error == ENOTDIR || error == ELOOP) continue;
            give_back();
            return FileRefusal(path_of(file.below), "cannot be read: " + ErrorText(error));
        }
        struct stat info {};
        if (::fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(descriptor);
            continue;
        }
        const FileKey key{info.st_dev, info.st_ino};
        HeldFile& held = HeldFiles()[key];
        if (held.holders == 0) {
            held.descriptor = descriptor;
        } else {
            ::close(descriptor);
        }
        ++held.holders;
        taken.emplace_back(file.below, key);
    }
    for (const auto& [below, key] : taken) {
        const auto [place, added] = entry_->held.emplace(below, key);
        // Held under this name already (a second call for the same folder): one share is enough.
        if (!added) LetGo(std::vector<FileKey>{key});
    }
    return std::nullopt;
}

std::optional<std::string> ResourceDirectory::ReadFile(std::string_view relative, uint64_t limit,
                                                       std::string* refusal) const {
    const std::string below(relative);
    const std::string path = Path(relative);
    constexpr int kFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;
    std::string why;
    const int descriptor = ::openat(entry_->descriptor, below.c_str(), kFlags);
    if (descriptor >= 0) {
        std::optional<std::string> bytes = ReadDescriptor(descriptor, limit, &why);
        ::close(descriptor);
        if (!bytes) *refusal = ResourceRefusal(path, why);
        return bytes;
    }
    const int error = errno;
    {
        std::optional<std::string> bytes;
        {
            std::lock_guard<std::mutex> lock(RegistryMutex());
            const int held = HeldDescriptorOf(*entry_, below);
            if (held >= 0) bytes = ReadDescriptor(held, limit, &why);
        }
        if (bytes) return bytes;
        if (!why.empty()) {
            *refusal = ResourceRefusal(path, why);
            return std::nullopt;
        }
    }
    // Why, as the open says: a dangling link is told from a name that is not there.
    why = "cannot be read: " + ErrorText(error);
    if (error == ELOOP) {
        why = "is a link loop";
    } else if (error == ENOENT || error == ENOTDIR) {
        struct stat info {};
        why = ::fstatat(entry_->descriptor, below.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISLNK(info.st_mode)
                  ? "is a dangling link"
                  : "is missing";
    }
    *refusal = ResourceRefusal(path, why);
    return std::nullopt;
}

int ResourceDirectory::StatFile(std::string_view relative, struct stat* info) const {
    const std::string below(relative);
    if (::fstatat(entry_->descriptor, below.c_str(), info, 0) == 0) return 0;
    const int error = errno;
    std::lock_guard<std::mutex> lock(RegistryMutex());
    const int held = HeldDescriptorOf(*entry_, below);
    if (held >= 0 && ::fstat(held, info) == 0) return 0;
    errno = error;
    return -1;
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
    const int descriptor = Reopen(held, flags);
    if (descriptor < 0) errno = error;
    return descriptor;
}

std::optional<std::string> ReadHeldFirst(const std::string& path, uint64_t limit,
                                         std::string* refusal) {
    std::string why;
    std::optional<std::string> bytes;
    bool held = false;
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        if (const int descriptor = HeldDescriptor(path); descriptor >= 0) {
            held = true;
            bytes = ReadDescriptor(descriptor, limit, &why);
        }
    }
    if (!held) return ReadResourceFile(path, limit, refusal);
    if (!bytes && refusal != nullptr) *refusal = ResourceRefusal(path, why);
    return bytes;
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
    {
        std::lock_guard<std::mutex> lock(RegistryMutex());
        const int held = HeldDescriptor(path);
        if (held >= 0 && ::fstat(held, info) == 0) return 0;
    }
    return ::stat(path.c_str(), info);
}
