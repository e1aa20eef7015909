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

}  // namespace kelpie_fuzz
