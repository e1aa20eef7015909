// Model bytes from outside, copied to an aligned block and verified before anything reads them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarn/core/file_loader.h"

namespace Tarn {
namespace Express {

// True when `length` bytes at `buffer` hold a verified net: more than 4 bytes, a root offset
// inside them, and every table in bounds. `aligned` then holds the copy to read.
bool copyVerifiedNet(const uint8_t* buffer, std::size_t length, AutoStorage& aligned);

}  // namespace Express
}  // namespace Tarn
