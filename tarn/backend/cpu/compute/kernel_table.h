// The one record through which the CPU backend and its executions reach the kernels whose form
// depends on the storage precision and the channel block size. This build has a single kernel
// set: float32 storage (4 bytes) with channels packed in blocks of 4. Sizes and strides are
// counted in elements unless a kernel says bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarn {

// One row or column of a Winograd transform for one channel quad: input vector i is the C4 vector
// at src + i * srcStep floats, output vector j is written at dst + j * dstStep floats.
using WinogradTransform = void (*)(const float* src, float* dst, std::size_t srcStep,
                                   std::size_t dstStep);

// Converts `depth` planes of `area` values between the planar or channel-last order and the
// 4-channel packed one.
using PackKernel = void (*)(float* dst, const float* src, std::size_t area, std::size_t depth);
// C = A op B over `height` rows of widthC4 channel quads.
using MatrixKernel = void (*)(float* C, const float* A, const float* B, std::size_t widthC4,
                              std::size_t cStride, std::size_t aStride, std::size_t bStride,
                              std::size_t height);
// Copies or adds `count` C4 vectors between two strides.
using StridedC4Kernel = void (*)(const float* source, float* dest, std::size_t srcStride,
                                 std::size_t dstStride, std::size_t count);

struct KernelTable {
    // eP, lP, hP: rows of a packed tile, its depth unit and the columns of a packed weight block.
    void (*matmulTileSizes)(int32_t* eP, int32_t* lP, int32_t* hP) = nullptr;
    void (*packMatMulA)(float* destination, float** sourceGroup, const int32_t* info,
                        const int32_t* el) = nullptr;
    void (*packMatMulB)(float* destination, const float* source, std::size_t h, std::size_t l,
                        bool transpose) = nullptr;
    // parameter: six sizes; postParameters: {alpha, beta, minimum, maximum} or null; bias or null.
    void (*packedMatMul)(float* C, const float* A, const float* B, const std::size_t* parameter,
                         const float* postParameters, const float* bias) = nullptr;
    void (*packedMatMulRemain)(float* C, const float* A, const float* B, std::size_t eSize,
                               const std::size_t* parameter, const float* postParameters,
                               const float* bias) = nullptr;
    // Conversions to and from a narrower storage type; null while `bytes` is 4, and no caller
    // touches them then.
    void (*floatToLowp)(const float* source, int16_t* destination, std::size_t count) = nullptr;
    void (*lowpToFloat)(const int16_t* source, float* destination, std::size_t count) = nullptr;
    // Bytes of one stored element.
    int32_t bytes = 4;
    // Channels in one channel block.
    int32_t pack = 4;
    PackKernel packC4 = nullptr;
    PackKernel unpackC4 = nullptr;
    PackKernel packC4FromNHWC = nullptr;
    PackKernel unpackC4ToNHWC = nullptr;
    void (*depthwiseUnit)(float* dst, const float* src, const float* weight, std::size_t fw,
                          std::size_t fh, std::size_t weightYStep, std::size_t dilateXStep,
                          std::size_t dilateYStep) = nullptr;
    void (*depthwiseLine)(float* dst, const float* src, const float* weight, std::size_t width,
                          std::size_t srcWStep, std::size_t fw, std::size_t fh,
                          std::size_t dilateXStep, std::size_t dilateYStep, std::size_t height,
                          std::size_t srcHStep, std::size_t dstHStep) = nullptr;
    void (*addScaledBiasClamp)(float* C, const float* A, const float* bias, std::size_t width,
                               std::size_t cStride, std::size_t aStride, std::size_t height,
                               const float* postParameters) = nullptr;
    void (*depthwiseF23MulTransform)(const float* const* lines, const float* weight, float* dst,
                                     int32_t lineCount, int32_t ow) = nullptr;
    void (*depthwiseF23SourceTransform)(const float* source, float* dest, int32_t unit, int32_t iw,
                                        int32_t pad, int32_t su, int32_t eu) = nullptr;
    void (*multiplyDestTransform)(const float* const* lines, const float* weight, float* dst,
                                  std::size_t width) = nullptr;
    MatrixKernel matrixAdd = nullptr;
    MatrixKernel matrixSub = nullptr;
    void (*strassenMergeC)(float* c11, float* c12, float* c21, float* c22, float* x,
                           std::size_t cStride, std::size_t eSub, std::size_t hSub) = nullptr;
    void (*scaleAddBias)(float* dst, const float* src, const float* bias, const float* alpha,
                         std::size_t planeNumber, std::size_t biasNumber) = nullptr;
    // The weight of one split level's extra element-wise work in the Strassen planner.
    float strassenPenalty = 1.5f;
    StridedC4Kernel copyC4WithStride = nullptr;
    StridedC4Kernel addC4WithStride = nullptr;
    WinogradTransform (*chooseWinogradSourceTransform)(int32_t alpha, int32_t alpha2) = nullptr;
    WinogradTransform (*chooseWinogradDestTransform)(int32_t alpha, int32_t unit) = nullptr;
    void (*deconvDepthwiseUnit)(const float* src, float* dst, const float* weight, std::size_t fw,
                                std::size_t fh, std::size_t weightYStep, std::size_t dilateXStep,
                                std::size_t dilateYStep) = nullptr;
    void (*deconvDepthwiseLine)(const float* src, float* dst, const float* weight,
                                std::size_t width, std::size_t dstWStep, std::size_t fw,
                                std::size_t fh, std::size_t dilateXStep,
                                std::size_t dilateYStep) = nullptr;
};

}  // namespace Tarn

// Fills the process-wide table with this build's kernel set. Called once, by the CPU set-up of the
// engine's one-time registration.
void TarnInitKernelTable();
// The process-wide table; null before TarnInitKernelTable ran.
Tarn::KernelTable* TarnGetKernelTable();

// The packed tile sizes of this kernel set: eP 16, lP 1, hP 4.
void TarnMatMulTileSizes(int32_t* eP, int32_t* lP, int32_t* hP);
