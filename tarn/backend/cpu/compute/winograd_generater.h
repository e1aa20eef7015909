// The three matrices of a Winograd minimal-filtering convolution F(unit, kernelSize) built from
// the interpolation points 0, v, -v, 2v, -2v, ... and the point at infinity, and the transform of
// convolution weights into the block layout the Winograd executors multiply against.
#pragma once

#include <memory>

#include "tarn/core/tensor.h"

namespace Tarn {
namespace Math {

class WinogradGenerater {
  public:
    // alpha = unit + kernelSize - 1. With denominatorsInG the Lagrange denominators divide G's
    // rows instead of scaling B's columns.
    WinogradGenerater(int unit, int kernelSize, float step = 1.0f, bool denominatorsInG = true);

    // alpha x unit, alpha x kernelSize, alpha x alpha: y = A^T ((G g) . (B^T d)).
    std::shared_ptr<Tensor> A() const { return mA; }
    std::shared_ptr<Tensor> G() const { return mG; }
    std::shared_ptr<Tensor> B() const { return mB; }

    // [alpha^2, ceil(co / unitCo), ceil(ci / unitCi), unitCi, unitCo], float, with host memory when
    // `allocate`.
    std::shared_ptr<Tensor> allocTransformWeight(const Tensor* source, int unitCi = 4,
                                                 int unitCo = 4, bool allocate = true) const;
    // dest[q][o / unitCo][c / unitCi][inner] = (G g G^T)[q / alpha][q % alpha] for the k x k
    // kernel g of (o, c) in the [co][ci][k][k] source.
    void transformWeight(Tensor* dest, const Tensor* source, bool outputMajorBlocks = false) const;

  private:
    std::shared_ptr<Tensor> mA, mG, mB;
    int mUnit;
    int mKernelSize;
};

}  // namespace Math
}  // namespace Tarn
