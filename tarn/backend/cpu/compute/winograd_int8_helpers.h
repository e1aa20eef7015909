// The fixed transforms of the Winograd algorithm F(2, 3) (points 0, 1, -1 and infinity) for the
// int8 convolutions: int8 weight and input transforms that wrap like byte arithmetic, and float
// output transforms. Every member reads input i at src + i * srcStep and writes output j at
// dst + j * dstStep (elements), over `count` lane groups that lie side by side (4 floats, 8 bytes
// for the source transforms, 16 bytes for the weight transforms); the steps stay the same.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarn {
namespace WinogradHelper {

// Where the factors 1/2 of F(2, 3) sit: in G (the output transform is integer) or in A (the
// weight transform is integer, so int8 weights stay int8).
enum WinogradFractionEnum { FractionsInG = 0, FractionsInA = 1 };

struct L2K3 {
    // 4 -> 4 and 16 -> 16: B^T d and B^T d B, bytes wrapping; 8-byte groups.
    static void sourceTransform1D(const int8_t* src, int8_t* dst, std::size_t srcStep,
                                  std::size_t dstStep, std::size_t count);
    static void sourceTransform2D(const int8_t* src, int8_t* dst, std::size_t srcStep,
                                  std::size_t dstStep, std::size_t count);
    // 16 -> 16 on C4 vectors.
    static void sourceTransform2D(const float* src, float* dst, std::size_t srcStep,
                                  std::size_t dstStep, std::size_t count);
    // 3 -> 4 and 9 -> 16 with the integer G, bytes wrapping; 16-byte groups.
    static void weightTransform1D(const int8_t* src, int8_t* dst, std::size_t srcStep,
                                  std::size_t dstStep, std::size_t count);
    static void weightTransform2D(const int8_t* src, int8_t* dst, std::size_t srcStep,
                                  std::size_t dstStep, std::size_t count);
    // 9 -> 16 with the G holding 1/2, on C4 vectors.
    static void weightTransform2D(const float* src, float* dst, std::size_t srcStep,
                                  std::size_t dstStep, std::size_t count);
    // 16 -> 4 (A^T M A) and 4 -> 2 (A^T m) on C4 vectors, for either arrangement.
    template <WinogradFractionEnum kFraction>
    static void destTransform2D(const float* src, float* dst, std::size_t srcStep,
                                std::size_t dstStep, std::size_t count);
    template <WinogradFractionEnum kFraction>
    static void destTransform1D(const float* src, float* dst, std::size_t srcStep,
                                std::size_t dstStep, std::size_t count);
};

}  // namespace WinogradHelper
}  // namespace Tarn
