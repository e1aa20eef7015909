// The one inner product under the CPU matrix products: a tile of up to 16 rows of a packed left
// matrix times every column block of a packed right matrix, with bias and clamp fused into the
// store; its packing kernels, the Strassen merge and the one-row matrix-vector kernel.
//
// Packed A tile: element (row x, depth z) at z * 16 + x, always 16 floats a depth row.
// Packed B: ceil(h / 4) blocks of l rows of 4 columns, blocks 4 * l + parameter[5] / 4 floats
// apart. C: ceil(h / 4) blocks of rows of 4 columns, blocks parameter[3] / 4 floats apart.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Tarn {

// The record of the one-row kernel. e and aTranspose are not read; the kernel takes its bias as
// an argument, so `bias` stays unused.
struct MatMulRowParam {
    int32_t e = 1;
    int32_t l = 0;
    int32_t h = 0;
    int32_t numberThread = 1;
    bool aTranspose = false;
    bool bTranspose = false;
    const float* bias = nullptr;
};

}  // namespace Tarn

// info: {number of sources, eReal, eDest (unused: tiles are 16 wide), offset}; el: four int32
// {e, l, eOffset, lOffset} for each source. Source value (row y, depth x) lies at
// 4 * (eReal * (x / 4) + offset * y) + x % 4.
void TarnPackMatMulA(float* destination, float** sourceGroup, const int32_t* info,
                     const int32_t* el);
// Source: l rows of h, or h rows of l with `transpose`.
void TarnPackMatMulB(float* destination, const float* source, std::size_t h, std::size_t l,
                     bool transpose);
// parameter: {unused, l, h, cStride bytes, 0, bExtraStride bytes}; postParameters null or
// {alpha, beta, minimum, maximum}; bias null or 4 * ceil(h / 4) floats.
void TarnPackedMatMul(float* C, const float* A, const float* B, const std::size_t* parameter,
                      const float* postParameters, const float* bias);
// The same for the first eSize (1 to 16) rows of a tile.
void TarnPackedMatMulRemain(float* C, const float* A, const float* B, std::size_t eSize,
                            const std::size_t* parameter, const float* postParameters,
                            const float* bias);
// Per element, with t = x + c12: c21 = t + c21, c22 = c22 + (t + c21), c12 = (c22 + c11) + t, all
// from the old values; c11 and x stay. hSub rows of eSub C4 units; x rows are 4 * eSub apart.
void TarnStrassenMergeC4(float* c11, float* c12, float* c21, float* c22, float* x,
                         std::size_t cStride, std::size_t eSub, std::size_t hSub);
// The product of few rows, without packing A or unpacking C. B in the wide layout: ceil(h / 16)
// blocks of l rows of 16 columns, element (z, n) at (n / 16) * 16 * l + z * 16 + n % 16, lanes
// past h zero; one block streams as one run of memory. A's element (row x, depth z) lies at
// A[x * aRowStride + z * aDepthStride] and C's (x, n) at C[x * cRowStride + n]. Only the blocks
// [firstBlock, endBlock) are written, so that threads can share the work. Each output is the
// same fused sum over the depth as in TarnPackedMatMul, plus bias (zeros when null), clamped to
// [minimum, maximum] in the same order: both give the same bits.
void TarnPackMatMulBWide(float* destination, const float* source, std::size_t h, std::size_t l,
                         bool transpose);
void TarnFewRowsMatMul(float* C, std::size_t cRowStride, const float* A, std::size_t aRowStride,
                       std::size_t aDepthStride, const float* B, std::size_t e, std::size_t l,
                       std::size_t h, std::size_t firstBlock, std::size_t endBlock,
                       const float* bias, float minimum, float maximum);
// One row A (l floats) times B (l x h, or h x l with bTranspose) into C (h floats), plus bias when
// given. Thread tId of param.numberThread writes its own share of C.
void TarnMatMulRowKernel(const float* A, const float* B, float* C, const float* bias,
                         const Tarn::MatMulRowParam& param, int32_t tId);
