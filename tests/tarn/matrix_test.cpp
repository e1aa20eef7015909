// Small matrix arithmetic against double-precision references.
#include "tarn/core/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using Tarn::Tensor;
using Tarn::Math::Matrix;
using Owned = std::unique_ptr<Tensor>;

// Checks matrix routines against references computed in plain loops or against small results
// worked out by hand. Random inputs come from generators with fixed seeds, so a failure repeats
// with the same shapes and values. The sizes in this table lie on and beside 8, 16 and 32, plus 1,
// and two tests also pick a second dimension by using a size modulo the table length as an index.
// The tests share only this constant table and the two helpers.
const std::vector<int> kMatrixSizes = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33};

// The caller owns the result and passes the generator by reference, so successive calls continue
// one sequence and give different matrices. The flat fill relies on rows being stored without
// padding.
Owned RandomMatrix(int width, int height, std::mt19937& random) {
    Owned m(Matrix::create(width, height));
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int i = 0; i < width * height; ++i) m->host<float>()[i] = value(random);
    return m;
}

// Steps by the stride rather than the width: in a matrix with stride 3, row 1 and column 2 is
// element 1 * 3 + 2 = 5.
float At(const Tensor* m, int r, int c) { return m->host<float>()[r * m->stride(0) + c]; }

TEST(MatrixTest, CreateLaysOutRows) {
    // The width comes first in the call, but length(0) is the height, so 3 by 2 gives lengths 2
    // and 3.
    Owned m(Matrix::create(3, 2));
    EXPECT_EQ(m->length(0), 2);
    EXPECT_EQ(m->length(1), 3);
    EXPECT_EQ(m->stride(0), 3);
    EXPECT_EQ(m->describe()->memoryType, Tensor::InsideDescribe::MEMORY_HOST);
    float data[6] = {};
    // The tensor uses the caller's array instead of allocating, so the array must outlive it. Here
    // data is declared first and therefore destroyed last.
    Owned shape(Matrix::createShape(3, 2, data));
    EXPECT_EQ(shape->host<float>(), data);
    EXPECT_EQ(shape->stride(0), 3);
    EXPECT_EQ(shape->describe()->memoryType, Tensor::InsideDescribe::MEMORY_BACKEND);
}

TEST(MatrixTest, ProductMatchesDoubleReferenceAtVectorEdges) {
    std::mt19937 random(7);
    for (int n : kMatrixSizes) {
        // The inner dimension k is the width of A and the height of B. For n = 1 and n = 8 one k
        // repeats, with fresh random values.
        for (int k : {1, 8, n}) {
            // The result width varies with both loops: n = 9 and k = 8 give index 17 % 10 = 7, so
            // m is 31.
            const int m = kMatrixSizes[(n + k) % kMatrixSizes.size()];
            Owned a = RandomMatrix(k, n, random), b = RandomMatrix(m, k, random);
            Owned r(Matrix::create(m, n));
            Matrix::multi(r.get(), a.get(), b.get());
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < m; ++j) {
                    double expected = 0;
                    for (int x = 0; x < k; ++x)
                        expected += double(At(a.get(), i, x)) * At(b.get(), x, j);
                    // The tolerance grows with k because each element sums k rounded float
                    // products of magnitude at most 1; k = 8 allows 8e-5.
                    ASSERT_NEAR(At(r.get(), i, j), expected, 1e-5 * k) << n << "x" << k << "x" << m;
                }
            }
        }
    }
}

TEST(MatrixTest, ProductWithEmptyInnerDimensionIsZero) {
    Owned a(Matrix::create(0, 2)), b(Matrix::create(2, 0));
    // Filled with 5 so that a product that writes nothing for k = 0 fails the test. An empty sum
    // must still store 0.
    float out[4] = {5, 5, 5, 5};
    Owned r(Matrix::createShape(2, 2, out));
    Matrix::multi(r.get(), a.get(), b.get());
    for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(MatrixTest, ElementWiseOperationsMatchReferences) {
    std::mt19937 random(11);
    for (int n : kMatrixSizes) {
        // Gives a width that mostly differs from the height: n = 16 gives index 48 % 10 = 8, so w
        // is 32.
        const int w = kMatrixSizes[(n * 3) % kMatrixSizes.size()];
        Owned a = RandomMatrix(w, n, random), b = RandomMatrix(w, n, random),
              r(Matrix::create(w, n));
        Matrix::add(r.get(), a.get(), b.get());
        for (int i = 0; i < n * w; ++i) {
            // Equality is exact because a single float operation per element is rounded the same
            // way in the test and in the routine.
            ASSERT_EQ(r->host<float>()[i], a->host<float>()[i] + b->host<float>()[i]);
        }
        // This is the element by element product, not an inner product.
        Matrix::dot(r.get(), a.get(), b.get());
        for (int i = 0; i < n * w; ++i) {
            ASSERT_EQ(r->host<float>()[i], a->host<float>()[i] * b->host<float>()[i]);
        }
        // A one-dimensional B is added to every row.
        Owned row(Tensor::create<float>({w}));
        // Each column gets its own addend, so a value applied to the wrong column shows up.
        for (int c = 0; c < w; ++c) row->host<float>()[c] = float(c);
        Matrix::add(r.get(), a.get(), row.get());
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < w; ++c) ASSERT_EQ(At(r.get(), i, c), At(a.get(), i, c) + c);
        }
        Owned lines(Tensor::create<float>({n}));
        // The factors start at 2, so no row is multiplied by 0 or 1 and the division below never
        // meets a zero.
        for (int i = 0; i < n; ++i) lines->host<float>()[i] = float(i + 2);
        Matrix::mulPerLine(r.get(), a.get(), lines.get());
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < w; ++c) ASSERT_EQ(At(r.get(), i, c), At(a.get(), i, c) * (i + 2));
        }
        Matrix::divPerLine(r.get(), a.get(), lines.get());
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < w; ++c) ASSERT_EQ(At(r.get(), i, c), At(a.get(), i, c) / (i + 2));
        }
        // The dimensions are swapped: A is w wide and n high, so its transpose is n wide and w
        // high.
        Owned t(Matrix::create(n, w));
        Matrix::transpose(t.get(), a.get());
        for (int i = 0; i < n; ++i) {
            for (int c = 0; c < w; ++c) ASSERT_EQ(At(t.get(), c, i), At(a.get(), i, c));
        }
    }
}

TEST(MatrixTest, InverseTimesMatrixIsIdentity) {
    std::mt19937 random(13);
    for (int n : kMatrixSizes) {
        // Diagonally dominant, so well conditioned.
        Owned s = RandomMatrix(n, n, random);
        // The diagonal becomes at least n - 1, while the other n - 1 entries of a row have
        // magnitude at most 1 each.
        for (int i = 0; i < n; ++i) s->host<float>()[i * n + i] += float(n);
        Owned inverse(Matrix::create(n, n)), product(Matrix::create(n, n));
        ASSERT_TRUE(Matrix::invert(inverse.get(), s.get())) << n;
        // Uses s after the inversion, so this check also depends on invert leaving its source as
        // it was.
        Matrix::multi(product.get(), s.get(), inverse.get());
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                ASSERT_NEAR(At(product.get(), i, j), i == j ? 1.0 : 0.0, 1e-5) << n;
            }
        }
    }
}

TEST(MatrixTest, InverseSwapsRowsForAZeroDiagonal) {
    // The first pivot is 0, so elimination cannot start without exchanging the rows. This matrix
    // is its own inverse.
    float swap[4] = {0, 1, 1, 0};
    Owned s(Matrix::createShape(2, 2, swap));
    Owned d(Matrix::create(2, 2));
    EXPECT_TRUE(Matrix::invert(d.get(), s.get()));
    EXPECT_EQ(std::vector<float>(d->host<float>(), d->host<float>() + 4),
              (std::vector<float>{0, 1, 1, 0}));
    // The tensor wraps swap directly, so a row exchange done in place would leave 1 here.
    EXPECT_EQ(swap[0], 0.0f) << "the source is not changed";
}

TEST(MatrixTest, SingularMatrixPrintsAndReportsFailure) {
    // The second row is twice the first, so 1 * 4 - 2 * 2 = 0, with no rounding to hide it.
    float singular[4] = {1, 2, 2, 4};
    Owned s(Matrix::createShape(2, 2, singular));
    Owned d(Matrix::create(2, 2));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Matrix::invert(d.get(), s.get()));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "This matrix have no inverse!\n");
}

TEST(MatrixTest, PolynomialProduct) {
    std::shared_ptr<Tensor> a(Matrix::create(2, 1)), b(Matrix::create(2, 1));
    a->host<float>()[0] = 1;
    a->host<float>()[1] = 2;
    b->host<float>()[0] = 1;
    b->host<float>()[1] = 3;
    // The coefficients run from the constant term up: (1 + 2x)(1 + 3x) = 1 + 5x + 6x^2, which
    // needs 2 + 2 - 1 = 3 values.
    auto product = Matrix::polyMulti(a, b);
    ASSERT_EQ(product->length(1), 3);
    EXPECT_EQ(std::vector<float>(product->host<float>(), product->host<float>() + 3),
              (std::vector<float>{1, 5, 6}));
}

TEST(MatrixTest, DiagonalProductSum) {
    float one[1] = {5};
    Owned m1(Matrix::createShape(1, 1, one));
    EXPECT_EQ(Matrix::matDet(m1.get()), 0.0f);
    float two[4] = {3, 1, 4, 2};
    Owned m2(Matrix::createShape(2, 2, two));
    // 3 * 2 - 1 * 4 = 2.
    EXPECT_EQ(Matrix::matDet(m2.get()), 2.0f);
    float three[9] = {2, 0, 1, 1, 3, 2, 1, 1, 1};
    Owned m3(Matrix::createShape(3, 3, three));
    // The determinant: 2(3 - 2) - 0 + 1(1 - 3) = 0, and with the corner 2: 2(6 - 2) + (1 - 3) = 6.
    EXPECT_FLOAT_EQ(Matrix::matDet(m3.get()), 0.0f);
    // The tensor shares this array, so the change reaches m3 without rebuilding it.
    three[8] = 2;
    EXPECT_FLOAT_EQ(Matrix::matDet(m3.get()), 6.0f);
}

TEST(MatrixTest, PrintWritesSevenDecimalsAndTabs) {
    // These values are exact in binary, so the seven printed decimals carry no rounding.
    float data[4] = {1, -0.5f, 0.25f, 2};
    Owned m(Matrix::createShape(2, 2, data));
    testing::internal::CaptureStdout();
    Matrix::print(m.get(), "title");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "title\n1.0000000\t-0.5000000\t\n0.2500000\t2.0000000\t\n");
}

}  // namespace
