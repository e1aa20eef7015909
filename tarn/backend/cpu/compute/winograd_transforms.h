// Winograd transforms on blocks of packed channels: the fixed input units for transform sizes
// 4, 6 and 8 and the output units for every unit they allow (step-1 points 0, 1, -1, 2, -2, 3, -3
// and infinity, denominators in G), their choosers, two general products of a scalar matrix with
// a grid of C4 blocks, and the F(2, 3) line kernel of the depthwise convolution. Every lane of a
// C4 vector is transformed independently with the same coefficients.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarn/backend/cpu/compute/kernel_table.h"

// The unit for (alpha, alpha) with alpha 4, 6 or 8; null otherwise.
Tarn::WinogradTransform TarnChooseWinogradSourceTransform(int32_t alpha, int32_t alpha2);
// The unit for alpha 4 with unit 2 or 3, alpha 6 with 2 to 5, alpha 8 with 2 to 7; null otherwise.
Tarn::WinogradTransform TarnChooseWinogradDestTransform(int32_t alpha, int32_t unit);
// dst = M^T x D: M rows x columns, D rows x count blocks of `quads` C4 vectors.
void TarnWinogradLeftProduct(const float* blocks, const float* matrix, float* dst,
                             std::size_t count, std::size_t columns, std::size_t rows,
                             std::size_t quads);
// dst = D x M: D height x count blocks, M read with row length height, dst height x width.
void TarnWinogradRightProduct(const float* blocks, const float* matrix, float* dst,
                              std::size_t width, std::size_t height, std::size_t count,
                              std::size_t quads);
// Three transformed lines times the transformed weights, then the F(2, 3) output transform.
void TarnMultiplyDestTransform(const float* const* lines, const float* weights, float* dst,
                               std::size_t width);
