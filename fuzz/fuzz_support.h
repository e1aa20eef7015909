// What the fuzz targets share: the input as a C stream for the readers that take one, and the
// folder beside the program where the build leaves the targets' resources.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file_ptr.h"

namespace kelpie_fuzz {

// A read-only stream over the input bytes, which must outlive it.
FilePtr MemoryFile(const uint8_t* data, size_t size);

// The folder that holds the running program; the build writes "resources/" there.
std::string ProgramDir();

// Leak detection is off while one is alive: for what a library that the target reaches never
// frees (Festival frees neither what an error jumps past nor what it makes again).
class LeaksIgnored {
  public:
    LeaksIgnored();
    ~LeaksIgnored();
    LeaksIgnored(const LeaksIgnored&) = delete;
    LeaksIgnored& operator=(const LeaksIgnored&) = delete;
};

}  // namespace kelpie_fuzz
