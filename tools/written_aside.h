// The files the tools write are written beside their place and renamed into it once complete: an
// engine that maps the old file keeps reading it whole (rewriting a mapped file in place ends the
// process that maps it), and a tool that fails or is stopped leaves the last complete file.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

// Calls write(a new path beside `path`) and, when it returns true, renames that file into `path`;
// otherwise, or when the rename fails, removes it and returns false.
inline bool WriteAside(const std::string& path,
                       const std::function<bool(const std::string&)>& write) {
    const std::string aside = path + ".new-" + std::to_string(getpid());
    if (write(aside) && std::rename(aside.c_str(), path.c_str()) == 0) return true;
    std::remove(aside.c_str());
    return false;
}
