// The files the tools write are written beside their place and renamed into it once complete: an
// engine that maps the old file keeps reading it whole (rewriting a mapped file in place ends the
// process that maps it), and a tool that fails or is stopped leaves the last complete file.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

// Calls write(a new path beside `path`) and, when it returns true, renames that file into `path`;
// otherwise, or when the rename fails, removes it and returns false with `why`, when given, set to
// the system's reason ("No such file or directory", "No space left on device", ...).
inline bool WriteAside(const std::string& path,
                       const std::function<bool(const std::string&)>& write,
                       std::string* why = nullptr) {
    const std::string aside = path + ".new-" + std::to_string(getpid());
    errno = 0;
    bool written = write(aside);
    if (written && std::rename(aside.c_str(), path.c_str()) != 0) written = false;
    if (written) return true;
    // Taken before the removal, which sets errno of its own.
    const int failure = errno;
    std::remove(aside.c_str());
    if (why != nullptr) {
        *why = failure != 0 ? std::strerror(failure) : "the file could not be written";
    }
    return false;
}

// "TOOL: cannot write PATH: why" for a failed WriteAside.
inline std::string CannotWrite(const std::string& tool, const std::string& path,
                               const std::string& why) {
    return tool + ": cannot write " + path + ": " + why;
}
