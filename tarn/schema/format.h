// Entry points of the model format that need no generated code: verification of a buffer from
// outside and the printable names of op types and layouts. Readers that walk the tables include
// tarn/schema/model.h instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarn {

// Limits of the verifier: the nesting of tables (attribute trees are recursive) and the number of
// tables visited, which bounds the time spent on hostile buffers that share sub-tables.
constexpr unsigned kVerifyMaxDepth = 64;
constexpr unsigned kVerifyMaxTables = 1000000;

// True when `size` bytes at `data` hold a well-formed model buffer with root table Net: every
// table, vector and string reachable from the root lies inside the buffer, scalars are aligned
// relative to the buffer start, and every op's parameter has a known union type. Buffers of fewer
// than 12 bytes and buffers of 2 GiB or more are refused.
bool verifyNetBuffer(const void* data, std::size_t size);

// The printable name of an op type: the empty string for values without a name and for any value
// outside 0 .. 604.
const char* opTypeName(int32_t type);

// "NCHW", "NHWC", "NC4HW4", "NHWC4" or "UNKNOWN"; the empty string outside 0 .. 4.
const char* dataFormatName(int32_t format);

}  // namespace Tarn
