// Where the tests find their sources and the resources made in the build tree. ctest passes both
// folders in the environment rather than as compile definitions, so that objects compiled in one
// checkout are reused from the compiler cache by a clone in another folder.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kelpie_test {

inline std::string FolderFromEnvironment(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        std::fprintf(stderr, "%s is not set: run the tests through ctest\n", name);
        std::fflush(stderr);
        std::abort();
    }
    return value;
}

// The checkout's top folder.
inline const std::string& SourceDir() {
    static const std::string dir = FolderFromEnvironment("KELPIE_SOURCE_DIR");
    return dir;
}

// The build tree's top folder.
inline const std::string& BinaryDir() {
    static const std::string dir = FolderFromEnvironment("KELPIE_BINARY_DIR");
    return dir;
}

}  // namespace kelpie_test
