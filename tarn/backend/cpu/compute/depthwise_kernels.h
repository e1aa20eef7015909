// The unit kernels of depthwise convolution and deconvolution on C4 units (one lane per channel
// of a block), the F(2,3) line transforms of the depthwise 3x3 convolution, and two int8
// convolution kernels with float results. Steps are in floats (bytes for the int8 kernels).
#pragma once

#include <cstddef>
#include <cstdint>

// dst (one unit) = sum over the fh x fw window of src x weight, stored.
void TarnDepthwiseUnit(float* dst, const float* src, const float* weight, std::size_t fw,
                       std::size_t fh, std::size_t weightYStep, std::size_t dilateXStep,
                       std::size_t dilateYStep);
// height rows of width units, the taps contiguous row by row.
void TarnDepthwiseLine(float* dst, const float* src, const float* weight, std::size_t width,
                       std::size_t srcWStep, std::size_t fw, std::size_t fh,
                       std::size_t dilateXStep, std::size_t dilateYStep, std::size_t height,
                       std::size_t srcHStep, std::size_t dstHStep);
// Scatters one input unit times the window's weights into dst, accumulating.
void TarnDeconvDepthwiseUnit(const float* src, float* dst, const float* weight, std::size_t fw,
                             std::size_t fh, std::size_t weightYStep, std::size_t dilateXStep,
                             std::size_t dilateYStep);
// The same for width consecutive input units, windows dstWStep floats apart.
void TarnDeconvDepthwiseLine(const float* src, float* dst, const float* weight, std::size_t width,
                             std::size_t dstWStep, std::size_t fw, std::size_t fh,
                             std::size_t dilateXStep, std::size_t dilateYStep);
// One line of iw units into `unit` transformed pairs (16 floats each); pairs [su, eu) read their
// windows directly, the others through zero padding.
void TarnDepthwiseF23SourceTransform(const float* source, float* dest, int32_t unit, int32_t iw,
                                     int32_t pad, int32_t su, int32_t eu);
void TarnDepthwiseF23SourceUnit(const float* source, float* dest, std::size_t count);
// lineCount (1 to 3) transformed lines times the transformed weight rows, then the output
// transform into ow units.
void TarnDepthwiseF23MulTransform(const float* const* lines, const float* weight, float* dst,
                                  int32_t lineCount, int32_t ow);
void TarnConvInt8UnitToFloat(float* dst, const int8_t* src, const int8_t* weight,
                             std::size_t srcDepthQuad, std::size_t srcDepthStep, std::size_t fw,
                             std::size_t fh, std::size_t weightYStep, std::size_t weightZStep,
                             std::size_t dilateXStep, std::size_t dilateYStep, const float* alpha);
void TarnConvInt8LineToFloat(float* dst, const int8_t* src, const int8_t* weight, std::size_t width,
                             std::size_t srcWStep, std::size_t srcDepthQuad,
                             std::size_t srcDepthStep, std::size_t fw, std::size_t fh,
                             std::size_t dilateXStep, std::size_t dilateYStep, const float* alpha);
