/*
 * Builds the three Winograd matrices in the constructor and uses them to carry convolution weights
 * into the transform domain. The points x feed everything: their powers give A and G, and the
 * Lagrange polynomials through them give B. With denominatorsInG, G is divided and B multiplied by
 * the same vector S, so a change to one scaling must be matched in the other. allocTransformWeight
 * sizes a destination from B and the block units, and transformWeight reads those units back from
 * the destination's shape. Both methods only read the matrices.
 */
#include "tarn/backend/cpu/compute/winograd_generater.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "tarn/core/matrix.h"
#include "tarn/core/tensor_utils.h"

namespace Tarn {
namespace Math {

namespace {

// Matrix::create takes the width first, so the arguments are swapped here and the callers can
// think in rows and columns.
std::shared_ptr<Tensor> matrix(int rows, int columns) {
    return std::shared_ptr<Tensor>(Matrix::create(columns, rows));
}

float& at(const std::shared_ptr<Tensor>& m, int r, int c) {
    return m->host<float>()[r * m->length(1) + c];
}

// n rows by alpha columns: x[i]^p, and the point at infinity in the last column.
std::shared_ptr<Tensor> vandermonde(const std::vector<float>& x, int n, int alpha) {
    std::shared_ptr<Tensor> v = matrix(n, alpha);
    for (int p = 0; p < n; ++p) {
        for (int i = 0; i < alpha - 1; ++i) at(v, p, i) = p == 0 ? 1.0f : std::pow(x[i], float(p));
        // Infinity sees only the highest power, so its column is zero except in the last row: for
        // n = 3 it reads 0, 0, 1.
        at(v, p, alpha - 1) = p == n - 1 ? 1.0f : 0.0f;
    }
    return v;
}

std::shared_ptr<Tensor> transposed(const std::shared_ptr<Tensor>& m) {
    std::shared_ptr<Tensor> t = matrix(m->length(1), m->length(0));
    Matrix::transpose(t.get(), m.get());
    return t;
}

}  // namespace

WinogradGenerater::WinogradGenerater(int unit, int kernelSize, float step, bool denominatorsInG)
    : mUnit(unit), mKernelSize(kernelSize) {
    const int alpha = unit + kernelSize - 1;
    std::vector<float> x(std::max(alpha - 1, 0), 0.0f);
    // x[0] stays 0. With step 1, j = 3 gives 4 / 2 = 2 and j = 4 gives -(5 / 2) = -2 in integer
    // division. The step must not be zero, or the points coincide and the denominators below
    // vanish.
    for (int j = 1; j < alpha - 1; ++j) {
        const int sign = j % 2 == 1 ? 1 : -1;
        x[j] = static_cast<float>(sign * ((j + 1) / 2)) * step;
    }
    mA = transposed(vandermonde(x, unit, alpha));

    std::shared_ptr<Tensor> S = matrix(1, alpha);
    float* s = S->host<float>();
    // For unit 2, kernel 3 and step 1 the points are 0, 1, -1 and the products come to -1, 2 and
    // 2.
    for (int i = 0; i < alpha - 1; ++i) {
        float product = 1.0f;
        for (int k = 0; k < alpha - 1; ++k) {
            if (k != i) product *= x[i] - x[k];
        }
        s[i] = product;
    }
    s[alpha - 1] = 1.0f;
    // D keeps the plain products for the Lagrange rows.
    std::vector<float> D(s, s + alpha);
    // Only the sign of the first denominator changes: it enters G and B alike.
    if (s[0] < 0.0f) s[0] = -s[0];

    mG = transposed(vandermonde(x, kernelSize, alpha));
    // In the same example S is now 1, 2, 2, 1, so G's rows become (1, 0, 0), (0.5, 0.5, 0.5),
    // (0.5, -0.5, 0.5) and (0, 0, 1).
    if (denominatorsInG) Matrix::divPerLine(mG.get(), mG.get(), S.get());

    const int n = alpha - 1;
    std::shared_ptr<Tensor> L = matrix(n, n);
    // Row i of L holds the coefficients, constant term first, of the polynomial that is 1 at x[i]
    // and 0 at the other finite points. Its n - 1 linear factors leave exactly n coefficients.
    for (int i = 0; i < n; ++i) {
        std::shared_ptr<Tensor> poly = matrix(1, 1);
        poly->host<float>()[0] = 1.0f;
        for (int k = 0; k < n; ++k) {
            if (k == i) continue;
            std::shared_ptr<Tensor> factor = matrix(1, 2);
            factor->host<float>()[0] = -x[k];
            factor->host<float>()[1] = 1.0f;
            poly = Matrix::polyMulti(poly, factor);
        }
        // The signed product from D is needed here; with the flipped sign in S the first
        // polynomial would be -1 at x[0].
        for (int c = 0; c < n; ++c) at(L, i, c) = poly->host<float>()[c] / D[i];
    }
    std::shared_ptr<Tensor> Y = transposed(L);
    std::shared_ptr<Tensor> Z = matrix(n, alpha);
    std::memset(Z->host<float>(), 0, sizeof(float) * n * alpha);
    for (int j = 0; j < n; ++j) {
        at(Z, j, j) = 1.0f;
        // Multiplied by Y, this column yields the lower coefficients of the monic polynomial that
        // vanishes at the finite points; its leading 1 is set after the product. For 0, 1, -1 that
        // is x^3 - x, so B's last column reads 0, -1, 0, 1.
        at(Z, j, alpha - 1) = -std::pow(x[j], float(alpha - 1));
    }
    // Y x Z with every product rounded before it is added: mirrored points then cancel exactly,
    // so the coefficients that are zero come out zero (a fused sum leaves residues near 1e-7).
    mB = matrix(alpha, alpha);
    std::memset(mB->host<float>(), 0, sizeof(float) * alpha * alpha);
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < alpha; ++c) {
            float sum = 0.0f;
            for (int j = 0; j < n; ++j) {
                const float product = at(Y, r, j) * at(Z, j, c);
                sum = sum + product;
            }
            at(mB, r, c) = sum;
        }
    }
    at(mB, alpha - 1, alpha - 1) = 1.0f;
    if (denominatorsInG) {
        // The scaling works on rows, so B is turned over to scale its columns and then turned
        // back. This cancels the division of G's rows.
        std::shared_ptr<Tensor> Bt = transposed(mB);
        Matrix::mulPerLine(Bt.get(), Bt.get(), S.get());
        mB = transposed(Bt);
    }
}

std::shared_ptr<Tensor> WinogradGenerater::allocTransformWeight(const Tensor* source, int unitCi,
                                                                int unitCo, bool allocate) const {
    const int ci = TensorUtils::getDimType(source) == Tensor::TENSORFLOW ? source->length(3)
                                                                         : source->length(1);
    const int co = source->length(0);
    const int alpha2 = mB->length(0) * mB->length(1);
    // Partial blocks round up: 10 outputs in units of 4 take (10 + 3) / 4 = 3 blocks.
    const std::vector<int> shape = {alpha2, (co + unitCo - 1) / unitCo, (ci + unitCi - 1) / unitCi,
                                    unitCi, unitCo};
    if (allocate) {
        return std::shared_ptr<Tensor>(
            Tensor::create(shape, halide_type_of<float>(), nullptr, Tensor::TENSORFLOW));
    }
    return std::shared_ptr<Tensor>(
        Tensor::createDevice(shape, halide_type_of<float>(), Tensor::TENSORFLOW));
}

void WinogradGenerater::transformWeight(Tensor* dest, const Tensor* source,
                                        bool outputMajorBlocks) const {
    const int co = source->length(0), ci = source->length(1), k = source->length(2);
    const int unitCi = dest->length(3), unitCo = dest->length(4);
    const int alpha = mB->length(0);
    float* out = dest->host<float>();
    // The loops below write only real channels, so the unused lanes of a partial last block must
    // be zeroed first.
    if (ci % unitCi != 0 || co % unitCo != 0) {
        size_t count = 1;
        for (int i = 0; i < dest->dimensions(); ++i) count *= size_t(dest->length(i));
        std::memset(out, 0, sizeof(float) * count);
    }
    const int s0 = dest->stride(0), s1 = dest->stride(1), s2 = dest->stride(2);
    std::unique_ptr<Tensor> kernel(Matrix::create(k, k));
    std::unique_ptr<Tensor> gk(Matrix::create(k, alpha));
    std::unique_ptr<Tensor> gt(Matrix::create(alpha, k));
    Matrix::transpose(gt.get(), mG.get());
    std::unique_ptr<Tensor> K(Matrix::create(alpha, alpha));
    const float* weights = source->host<float>();
    for (int oz = 0; oz < co; ++oz) {
        for (int sz = 0; sz < ci; ++sz) {
            // Kernels are read as square, with the side taken from dimension 2, which must equal
            // the kernel size G was built for.
            std::memcpy(kernel->host<float>(), weights + (size_t(oz) * ci + sz) * k * k,
                        sizeof(float) * k * k);
            Matrix::multi(gk.get(), mG.get(), kernel.get());
            Matrix::multi(K.get(), gk.get(), gt.get());
            // Either order fills the same unitCi * unitCo floats of a block. With units of 4, oz =
            // 5 and sz = 2 land in output block 1, at 1 * 4 + 2 = 6 when outputs are major and at
            // 2 * 4 + 1 = 9 otherwise.
            const int inner = outputMajorBlocks ? (oz % unitCo) * unitCi + (sz % unitCi)
                                                : (sz % unitCi) * unitCo + (oz % unitCo);
            for (int q = 0; q < alpha * alpha; ++q) {
                out[size_t(q) * s0 + size_t(oz / unitCo) * s1 + size_t(sz / unitCi) * s2 + inner] =
                    K->host<float>()[q];
            }
        }
    }
}

}  // namespace Math
}  // namespace Tarn
