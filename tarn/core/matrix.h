// Two-dimensional float32 tensors treated as small dense matrices (rows in dimension 0, columns
// in dimension 1 with stride 1). No shapes are checked: the caller supplies operands and results
// of fitting shapes with memory.
#pragma once

#include <memory>

#include "tarn/core/tensor.h"

namespace Tarn {
namespace Math {

class Matrix {
  public:
    // Widths come before heights. A header over `data`, which the caller keeps.
    static Tensor* createShape(int width, int height, void* data);
    // A matrix with its own (uninitialised) memory.
    static Tensor* create(int width, int height);

    // R = A x B, accumulated with fused multiply-adds. R must not share memory with A or B.
    static void multi(Tensor* R, const Tensor* A, const Tensor* B);
    // R = A + B; a B of another dimension count is one row added to every row of A.
    static void add(Tensor* R, const Tensor* A, const Tensor* B);
    // R = A * B element by element.
    static void dot(Tensor* R, const Tensor* A, const Tensor* B);
    // D = inverse of the square matrix S (Gauss-Jordan with partial pivoting). At a zero pivot it
    // prints "This matrix have no inverse!", leaves D partly transformed and returns false.
    static bool invert(Tensor* D, const Tensor* S);
    static void transpose(Tensor* D, const Tensor* S);
    static void print(const Tensor* T, const char* title);
    // R[r][c] = A[r][c] * L[r], and / L[r].
    static void mulPerLine(Tensor* R, const Tensor* A, const Tensor* L);
    static void divPerLine(Tensor* R, const Tensor* A, const Tensor* L);
    // The product of two polynomials given as one-row coefficient lists, lowest degree first.
    static std::shared_ptr<Tensor> polyMulti(std::shared_ptr<Tensor> A, std::shared_ptr<Tensor> B);
    // Sum of wrapped diagonal products minus that of the anti-diagonals: the determinant for
    // 2 x 2 and 3 x 3, 0 for 1 x 1.
    static float matDet(const Tensor* M);
};

}  // namespace Math
}  // namespace Tarn
