// Where the tests find their sources and the resources made in the build tree. ctest passes both
// folders in the environment rather than as compile definitions, so that objects compiled in one
// checkout are reused from the compiler cache by a clone in another folder. A program run by hand
// finds them itself: its build tree is the nearest folder above it that holds a CMakeCache.txt,
// and the cache names the checkout it was configured from.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace kelpie_test {

// The build tree that holds this program, or "" when it is in none.
inline std::string BuildTreeOfThisProgram() {
    std::error_code error;
    std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return "";
    while (at.has_relative_path()) {
        at = at.parent_path();
        if (std::filesystem::is_regular_file(at / "CMakeCache.txt", error)) return at.string();
    }
    return "";
}

// The checkout that the build tree `build` was configured from, or "" when its cache says none.
inline std::string CheckoutOfBuildTree(const std::string& build) {
    std::ifstream cache(build + "/CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);) {
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    }
    return "";
}

// The folder that `name` gives in the environment, else `fallback`; neither ends the program.
inline std::string Folder(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
    if (fallback.empty()) {
        std::fprintf(stderr,
                     "%s is not set and the program is in no build tree: run the tests through "
                     "ctest\n",
                     name);
        std::fflush(stderr);
        std::abort();
    }
    return fallback;
}

// The build tree's top folder.
inline const std::string& BinaryDir() {
    static const std::string dir = Folder("KELPIE_BINARY_DIR", BuildTreeOfThisProgram());
    return dir;
}

// The checkout's top folder.
inline const std::string& SourceDir() {
    static const std::string dir = Folder("KELPIE_SOURCE_DIR", [] {
        const std::string build = BuildTreeOfThisProgram();
        return build.empty() ? build : CheckoutOfBuildTree(build);
    }());
    return dir;
}

}  // namespace kelpie_test
