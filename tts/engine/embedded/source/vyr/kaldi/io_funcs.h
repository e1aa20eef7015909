// Value readers of the Kaldi binary convention: each value is preceded by its size byte. They
// report failures in the Kaldi form ("ERROR (ReadBasicType():kaldi/io_funcs.cpp:61) ...") on
// standard error and throw std::runtime_error.
#pragma once

#include <cstdint>
#include <istream>
#include <vector>

namespace kavu {

// The byte 4, then a little-endian int32.
void ReadBasicType(std::istream& is, int32_t* out);

// The byte 4 and a float32, or the byte 8 and a float64 narrowed to float32.
void ReadBasicType(std::istream& is, float* out);

// Binary: the byte 4, an int32 count, then count int32 values. Text: "[", integers separated by
// whitespace, "]".
void ReadIntegerVector(std::istream& is, bool binary, std::vector<int32_t>* out);

}  // namespace kavu
