// Conversions of one image between the plain layouts (NCHW planes, NHWC pixels) and the
// channel-packed NC4HW4 layout, where channel c of pixel p lies at (c/4)*area*4 + p*4 + c%4 and
// the lanes of the last block past the channel count hold zero. Float, 16-bit and 8-bit forms
// move raw element bits. Also the strided copy and sum of 4-element units and the 32-bit
// two-dimensional transpose. Sizes and strides count elements.
#pragma once

#include <cstddef>
#include <cstdint>

void TarnPackC4(float* dst, const float* src, std::size_t area, std::size_t depth);
void TarnUnpackC4(float* dst, const float* src, std::size_t area, std::size_t depth);
void TarnPackC4FromNHWC(float* dst, const float* src, std::size_t area, std::size_t depth);
void TarnUnpackC4ToNHWC(float* dst, const float* src, std::size_t area, std::size_t depth);

void TarnPackC4Int16(int16_t* dst, const int16_t* src, std::size_t area, std::size_t depth);
void TarnUnpackC4Int16(int16_t* dst, const int16_t* src, std::size_t area, std::size_t depth);
void TarnPackC4FromNHWCInt16(int16_t* dst, const int16_t* src, std::size_t area, std::size_t depth);
void TarnUnpackC4ToNHWCInt16(int16_t* dst, const int16_t* src, std::size_t area, std::size_t depth);

void TarnPackC4Int8(int8_t* dst, const int8_t* src, std::size_t area, std::size_t depth);
void TarnUnpackC4Int8(int8_t* dst, const int8_t* src, std::size_t area, std::size_t depth);
void TarnPackC4FromNHWCInt8(int8_t* dst, const int8_t* src, std::size_t area, std::size_t depth);
void TarnUnpackC4ToNHWCInt8(int8_t* dst, const int8_t* src, std::size_t area, std::size_t depth);

// dest[i*dstStride + k] = source[i*srcStride + k] for i < count, k < 4.
void TarnCopyC4Strided(const float* source, float* dest, std::size_t srcStride,
                       std::size_t dstStride, std::size_t count);
// dest[i*dstStride + k] += source[i*srcStride + k] for i < count, k < 4.
void TarnAddC4Strided(const float* source, float* dest, std::size_t srcStride,
                      std::size_t dstStride, std::size_t count);
void TarnCopyC4StridedInt16(const int16_t* source, int16_t* dest, std::size_t srcStride,
                            std::size_t dstStride, std::size_t count);

// dims = {rows, columns, srcStride, dstStride}: dst[j*dstStride + i] = src[i*srcStride + j] for
// i < rows, j < columns. Nothing when rows or columns is not positive.
void TarnTranspose32Bit(int32_t* dst, const int32_t* src, const int32_t* dims);
