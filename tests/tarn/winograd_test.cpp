// The Winograd matrix generator against exact fractions, and the transform kernels against exact
// products on small integers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "tarn/backend/cpu/compute/winograd_generater.h"
#include "tarn/backend/cpu/compute/winograd_transforms.h"

namespace {

// An exact rational number.
struct Fraction {
    // Kept in lowest terms with a positive denominator, zero being 0/1, so that equal values have
    // equal parts and operator== can compare the fields directly.
    __int128 num = 0, den = 1;
    Fraction(int64_t n = 0, int64_t d = 1) : num(n), den(d) { normalise(); }
    void normalise() {
        if (den < 0) {
            num = -num;
            den = -den;
        }
        // Euclid's algorithm on the magnitudes leaves the greatest common divisor in a. For 6/-4
        // the sign has already moved to give -6/4, a runs 6, 4, 2, and the result is -3/2. A zero
        // numerator leaves a equal to den, which turns the fraction into 0/1.
        __int128 a = num < 0 ? -num : num, b = den;
        while (b != 0) {
            const __int128 t = a % b;
            a = b;
            b = t;
        }
        if (a > 1) {
            num /= a;
            den /= a;
        }
    }
    // Takes 128-bit parts, which the int64_t constructor would narrow, and stores them before
    // reducing. The four arithmetic operators return through here, so products shrink again after
    // each step of a long sum.
    static Fraction make(__int128 n, __int128 d) {
        Fraction f;
        f.num = n;
        f.den = d;
        f.normalise();
        return f;
    }
    Fraction operator+(const Fraction& o) const {
        return make(num * o.den + o.num * den, den * o.den);
    }
    Fraction operator-(const Fraction& o) const {
        return make(num * o.den - o.num * den, den * o.den);
    }
    Fraction operator*(const Fraction& o) const { return make(num * o.num, den * o.den); }
    // The divisor must not be zero. A negative one leaves the minus sign in the denominator, and
    // normalise moves it to the numerator.
    Fraction operator/(const Fraction& o) const { return make(num * o.den, den * o.num); }
    bool operator==(const Fraction& o) const { return num == o.num && den == o.den; }
    bool zero() const { return num == 0; }
    double value() const { return double(num) / double(den); }
};

using Matrix = std::vector<std::vector<Fraction>>;

Matrix Zeros(int rows, int columns) { return Matrix(rows, std::vector<Fraction>(columns)); }

// With p = 0 the loop does not run and the result is 1 even for x = 0. The row of the point 0
// depends on this: its powers are 1, 0, 0.
Fraction Power(Fraction x, int p) {
    Fraction r(1);
    for (int i = 0; i < p; ++i) r = r * x;
    return r;
}

// Coefficients, lowest power first, of the product of (x - roots[k]) over k != skip.
std::vector<Fraction> PolyOfRoots(const std::vector<Fraction>& roots, int skip) {
    // The empty product is 1. A skip of -1 matches no index and keeps all the roots.
    std::vector<Fraction> poly = {Fraction(1)};
    for (size_t k = 0; k < roots.size(); ++k) {
        if (static_cast<int>(k) == skip) continue;
        // Multiplying by (x - root) raises the degree by one: each coefficient moves up a place
        // and is also subtracted, times the root, in its own place. Roots 1 and -1 take {1} to
        // {-1, 1} and then to {-1, 0, 1}.
        std::vector<Fraction> next(poly.size() + 1);
        for (size_t i = 0; i < poly.size(); ++i) {
            next[i + 1] = next[i + 1] + poly[i];
            next[i] = next[i] - poly[i] * roots[k];
        }
        poly = next;
    }
    return poly;
}

// The generator's matrices in exact arithmetic, by their closed form.
struct Exact {
    // Each has one row per input position or evaluation point: A is alpha by unit, G alpha by k, B
    // alpha by alpha. A and B are stored untransposed, so A^T and B^T are applied by summing over
    // the first index.
    Matrix A, G, B;
    Exact(int unit, int k, Fraction step, bool denominatorsInG) {
        // Of the alpha evaluation points, n are finite; the last row of A and G and the last
        // column of B belong to the point at infinity.
        const int alpha = unit + k - 1, n = alpha - 1;
        std::vector<Fraction> x(n);
        // The points run 0, 1, -1, 2, -2 and so on, times step; x[0] keeps its default zero. With
        // step 1/2 and n = 4 they are 0, 1/2, -1/2, 1.
        for (int j = 1; j < n; ++j) x[j] = Fraction((j % 2 == 1 ? 1 : -1) * ((j + 1) / 2)) * step;
        std::vector<Fraction> S(alpha, Fraction(1)), D(alpha, Fraction(1));
        // D[i] is the product of the differences between point i and the other finite points, the
        // denominator of its Lagrange polynomial. For 0, 1, -1 it gives -1, 2, 2. The points are
        // distinct, so it is not zero.
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                if (j != i) D[i] = D[i] * (x[i] - x[j]);
            S[i] = D[i];
        }
        // The scale at the point 0 is made positive while D[0] keeps its sign, so a negative sign
        // passes into column 0 of B. For 0, 1, -1 that column is {-1, 0, 1} / -1 * 1 = {1, 0, -1}.
        if (S[0].num < 0) S[0] = Fraction(0) - S[0];
        A = Zeros(alpha, unit);
        G = Zeros(alpha, k);
        B = Zeros(alpha, alpha);
        for (int i = 0; i < n; ++i) {
            for (int p = 0; p < unit; ++p) A[i][p] = Power(x[i], p);
            // Dividing a row of G by S[i] is matched by multiplying column i of B by S[i] below.
            // The factors cancel in the elementwise product, so both placements give the same
            // convolution.
            for (int q = 0; q < k; ++q)
                G[i][q] = denominatorsInG ? Power(x[i], q) / S[i] : Power(x[i], q);
            const std::vector<Fraction> lagrange = PolyOfRoots(x, i);
            // Stops at n because a Lagrange polynomial over n points has n coefficients; the last
            // row of these columns stays zero.
            for (int r = 0; r < n; ++r) {
                B[r][i] = lagrange[r] / D[i];
                if (denominatorsInG) B[r][i] = B[r][i] * S[i];
            }
        }
        // At infinity a polynomial is represented by its leading coefficient, hence a single 1 in
        // the last place of each row.
        A[alpha - 1][unit - 1] = Fraction(1);
        G[alpha - 1][k - 1] = Fraction(1);
        // The matching column of B is the polynomial that vanishes at every finite point. For 0,
        // 1, -1 it is x^3 - x, or {0, -1, 0, 1}.
        const std::vector<Fraction> all = PolyOfRoots(x, -1);
        for (int r = 0; r < alpha; ++r) B[r][alpha - 1] = all[r];
    }
};

// Reads the tensor as a row-major matrix whose row length is length(1).
float Entry(const std::shared_ptr<Tarn::Tensor>& m, int r, int c) {
    return m->host<float>()[r * m->length(1) + c];
}

// Within `ulps` units in the last place of the exact value (exactly for `exact`).
void ExpectNear(float got, const Fraction& want, int ulps, bool exact, const std::string& where) {
    const double value = want.value();
    // A zero entry must be exactly zero whatever the tolerance, since one unit in the last place
    // of zero would be a denormal.
    if (want.zero() || exact) {
        EXPECT_EQ(got, static_cast<float>(value)) << where;
        return;
    }
    const float nearest = std::fabs(static_cast<float>(value));
    // The unit is the gap to the next larger float, taken from the magnitude so that negative
    // values work too. The difference is then formed in double to avoid rounding it away.
    const float ulp = std::nextafter(nearest, INFINITY) - nearest;
    EXPECT_LE(std::fabs(double(got) - value), ulps * double(ulp))
        << where << ": " << got << " vs " << value;
}

TEST(WinogradGenerator, MatricesMatchExactFractionsAndConvolveExactly) {
    std::mt19937 rng(12);
    std::uniform_int_distribution<int> small(-5, 5);
    for (int unit = 2; unit <= 7; ++unit) {
        // The bound keeps alpha from 3 to 8, so larger units are paired with fewer kernel sizes.
        for (int k = 2; unit + k - 1 <= 8; ++k) {
            for (const Fraction step : {Fraction(1), Fraction(1, 2)}) {
                for (bool inG : {true, false}) {
                    const int alpha = unit + k - 1;
                    const std::string name =
                        "unit " + std::to_string(unit) + " kernel " + std::to_string(k) +
                        (step == Fraction(1) ? " step 1" : " step 1/2") + (inG ? " in G" : " in B");
                    SCOPED_TRACE(name);
                    Tarn::Math::WinogradGenerater generator(unit, k, float(step.value()), inG);
                    const Exact exact(unit, k, step, inG);
                    // With alpha 4 the finite points are 0, step and -step, and for both steps the
                    // denominators are powers of two. Every entry is then a float without
                    // rounding, and equality is demanded.
                    const bool small4 = alpha == 4;
                    for (int r = 0; r < alpha; ++r) {
                        for (int c = 0; c < unit; ++c)
                            ExpectNear(Entry(generator.A(), r, c), exact.A[r][c], 2, small4, "A");
                        for (int c = 0; c < k; ++c)
                            ExpectNear(Entry(generator.G(), r, c), exact.G[r][c], 2, small4, "G");
                        for (int c = 0; c < alpha; ++c)
                            ExpectNear(Entry(generator.B(), r, c), exact.B[r][c], 2, small4, "B");
                    }
                    // A^T ((G g) . (B^T d)) is the correlation, exactly.
                    std::vector<Fraction> g(k), d(alpha);
                    for (auto& v : g) v = Fraction(small(rng));
                    for (auto& v : d) v = Fraction(small(rng));
                    // This part uses the exact matrices alone, so it vouches for the reference
                    // that the generator's floats were just compared with.
                    std::vector<Fraction> m(alpha);
                    for (int i = 0; i < alpha; ++i) {
                        Fraction gg, bd;
                        for (int q = 0; q < k; ++q) gg = gg + exact.G[i][q] * g[q];
                        for (int j = 0; j < alpha; ++j) bd = bd + exact.B[j][i] * d[j];
                        m[i] = gg * bd;
                    }
                    for (int p = 0; p < unit; ++p) {
                        Fraction y, direct;
                        for (int i = 0; i < alpha; ++i) y = y + exact.A[i][p] * m[i];
                        // The largest index, p + q = unit - 1 + k - 1, is alpha - 1, so the input
                        // of alpha values just covers all unit outputs.
                        for (int q = 0; q < k; ++q) direct = direct + g[q] * d[p + q];
                        EXPECT_TRUE(y == direct) << "output " << p;
                    }
                }
            }
        }
    }
}

TEST(WinogradGenerator, ExamplesOfTheDesign) {
    Tarn::Math::WinogradGenerater f23(2, 3, 1.0f, true);
    // The tables for A and B are written transposed, as the formulas use them, and so are indexed
    // [p][i] and [j][i] below.
    const std::vector<std::vector<float>> at = {{1, 1, 1, 0}, {0, 1, -1, 1}};
    const std::vector<std::vector<float>> g = {
        {1, 0, 0}, {0.5f, 0.5f, 0.5f}, {0.5f, -0.5f, 0.5f}, {0, 0, 1}};
    const std::vector<std::vector<float>> bt = {
        {1, 0, -1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        for (int p = 0; p < 2; ++p) EXPECT_EQ(Entry(f23.A(), i, p), at[p][i]);
        for (int q = 0; q < 3; ++q) EXPECT_EQ(Entry(f23.G(), i, q), g[i][q]);
        for (int j = 0; j < 4; ++j) EXPECT_EQ(Entry(f23.B(), i, j), bt[j][i]);
    }
    Tarn::Math::WinogradGenerater f27(2, 7, 1.0f, true);
    // Column 0 of B for the points 0, 1, -1, 2, -2, 3, -3. The product (x^2 - 1)(x^2 - 4)(x^2 - 9)
    // is x^6 - 14x^4 + 49x^2 - 36, and the sign at the point 0 flips it.
    const float first[8] = {36, 0, -49, 0, 14, 0, -1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(Entry(f27.B(), i, 0), first[i]) << i;
    // With the denominators in B, G holds plain powers: the point 1/2 gives 1, 1/2, 1/4.
    Tarn::Math::WinogradGenerater half(3, 3, 0.5f, false);
    const std::vector<std::vector<float>> halfG = {
        {1, 0, 0}, {1, 0.5f, 0.25f}, {1, -0.5f, 0.25f}, {1, 1, 1}, {0, 0, 1}};
    const std::vector<std::vector<float>> halfAt = {
        {1, 1, 1, 1, 0}, {0, 0.5f, -0.5f, 1, 0}, {0, 0.25f, 0.25f, 1, 1}};
    for (int i = 0; i < 5; ++i) {
        for (int q = 0; q < 3; ++q) EXPECT_EQ(Entry(half.G(), i, q), halfG[i][q]);
        for (int p = 0; p < 3; ++p) EXPECT_EQ(Entry(half.A(), i, p), halfAt[p][i]);
    }
}

TEST(WinogradGenerator, TransformedWeightsPadUnevenBlocksWithZeros) {
    Tarn::Math::WinogradGenerater generator(2, 3, 1.0f, true);
    // 5 output channels in blocks of 4: the three padding slots per position stay 0.
    std::unique_ptr<Tarn::Tensor> source(
        Tarn::Tensor::create({5, 2, 3, 3}, halide_type_of<float>(), nullptr, Tarn::Tensor::CAFFE));
    for (int i = 0; i < 5 * 2 * 9; ++i) source->host<float>()[i] = float(i % 7 - 3);
    auto dest = generator.allocTransformWeight(source.get(), 1, 4, true);
    // A value that the transform cannot be expected to produce fills the buffer, so a padding slot
    // left unwritten shows up as 99. The size is 16 positions by 2 output blocks by 2 input
    // channels by 4 lanes.
    std::fill(dest->host<float>(), dest->host<float>() + 16 * 2 * 2 * 4, 99.0f);
    generator.transformWeight(dest.get(), source.get(), true);
    for (int q = 0; q < 16; ++q)
        for (int c = 0; c < 2; ++c)
            for (int o = 5; o < 8; ++o)
                EXPECT_EQ(dest->host<float>()[q * 16 + (o / 4) * 8 + 4 * c + o % 4], 0.0f);
    // Position q of (o, c) is (G g G^T)[q / 4][q % 4], computed here in double.
    for (int o = 0; o < 5; ++o)
        for (int c = 0; c < 2; ++c)
            for (int q = 0; q < 16; ++q) {
                // Position 6, for example, combines row 1 of G on the height axis with row 2 on
                // the width axis.
                double sum = 0;
                for (int a = 0; a < 3; ++a)
                    for (int b = 0; b < 3; ++b)
                        sum += Entry(generator.G(), q / 4, a) *
                               source->host<float>()[((o * 2 + c) * 3 + a) * 3 + b] *
                               Entry(generator.G(), q % 4, b);
                EXPECT_NEAR(dest->host<float>()[q * 16 + (o / 4) * 8 + 4 * c + o % 4], sum, 1e-5);
            }
}

// Integer C4 inputs through the fixed units give exactly the exact matrices' products.
TEST(WinogradTransforms, FixedUnitsEqualTheExactProducts) {
    std::mt19937 rng(13);
    std::uniform_int_distribution<int> small(-9, 9);
    for (int alpha : {4, 6, 8}) {
        auto source = TarnChooseWinogradSourceTransform(alpha, alpha);
        ASSERT_NE(source, nullptr);
        const int srcStep = 8, dstStep = 12;  // strides wider than a vector
        std::vector<float> in(alpha * srcStep), out(alpha * dstStep);
        // Small integers keep the kernels' sums exact in float, so the results can be compared for
        // equality.
        for (float& v : in) v = float(small(rng));
        source(in.data(), out.data(), srcStep, dstStep);
        // B depends on alpha and not on how it splits into unit and kernel, so one kernel size
        // serves. With step 1 and the denominators in G its entries are integers.
        const Exact exact(alpha - 2, 3, Fraction(1), true);
        for (int j = 0; j < alpha; ++j)
            for (int lane = 0; lane < 4; ++lane) {
                Fraction want;
                for (int i = 0; i < alpha; ++i)
                    want = want + exact.B[i][j] * Fraction(int64_t(in[i * srcStep + lane]));
                EXPECT_EQ(out[j * dstStep + lane], float(want.value())) << alpha << " " << j;
            }
        for (int unit = 2; unit < alpha; ++unit) {
            auto dest = TarnChooseWinogradDestTransform(alpha, unit);
            ASSERT_NE(dest, nullptr);
            // A kernel of alpha - unit + 1 brings the reference back to the same alpha.
            const Exact e(unit, alpha - unit + 1, Fraction(1), true);
            std::vector<float> o(unit * dstStep);
            dest(in.data(), o.data(), srcStep, dstStep);
            for (int p = 0; p < unit; ++p)
                for (int lane = 0; lane < 4; ++lane) {
                    Fraction want;
                    for (int i = 0; i < alpha; ++i)
                        want = want + e.A[i][p] * Fraction(int64_t(in[i * srcStep + lane]));
                    EXPECT_EQ(o[p * dstStep + lane], float(want.value())) << alpha << " " << unit;
                }
        }
    }
    // Combinations without a kernel give null: a unit as large as alpha, a unit of 1, an alpha of
    // 5, or a source transform whose two sizes differ.
    EXPECT_EQ(TarnChooseWinogradDestTransform(8, 8), nullptr);
    EXPECT_EQ(TarnChooseWinogradDestTransform(6, 6), nullptr);
    EXPECT_EQ(TarnChooseWinogradDestTransform(4, 4), nullptr);
    EXPECT_EQ(TarnChooseWinogradDestTransform(5, 2), nullptr);
    EXPECT_EQ(TarnChooseWinogradDestTransform(4, 1), nullptr);
    EXPECT_EQ(TarnChooseWinogradSourceTransform(8, 6), nullptr);
    EXPECT_EQ(TarnChooseWinogradSourceTransform(5, 5), nullptr);
}

TEST(WinogradTransforms, LeftAndRightProductsAtVectorEdges) {
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> small(-7, 7);
    // The counts lie at and around multiples of 8, where a vector loop hands over to its
    // remainder.
    for (size_t count : {1, 7, 8, 9, 15, 16, 17}) {
        for (size_t quads : {1, 2, 3}) {
            SCOPED_TRACE("count " + std::to_string(count) + " quads " + std::to_string(quads));
            const size_t rows = 5, columns = 4, block = 4 * quads;
            std::vector<float> matrix(rows * columns);
            // About a third of the coefficients are forced to zero, so terms that add nothing
            // occur in most matrices.
            for (float& v : matrix) v = small(rng) % 3 == 0 ? 0.0f : float(small(rng));
            std::vector<float> blocks(rows * count * block);
            for (float& v : blocks) v = float(small(rng));
            // The prefilled 99 would show in the sums if the product added to its destination
            // instead of overwriting it.
            std::vector<float> left(columns * count * block, 99.0f);
            TarnWinogradLeftProduct(blocks.data(), matrix.data(), left.data(), count, columns, rows,
                                    quads);
            for (size_t s = 0; s < columns; ++s)
                for (size_t i = 0; i < count; ++i)
                    for (size_t f = 0; f < block; ++f) {
                        double want = 0;
                        // The matrix is stored rows by columns and output s takes column s, so
                        // this is the transposed matrix times the blocks.
                        for (size_t j = 0; j < rows; ++j)
                            want += matrix[j * columns + s] * blocks[(j * count + i) * block + f];
                        ASSERT_EQ(left[(s * count + i) * block + f], float(want));
                    }
            // Right: D height x count, M count x height read with row length height.
            const size_t height = 4;
            std::vector<float> m(count * height);
            for (float& v : m) v = small(rng) % 3 == 0 ? 0.0f : float(small(rng));
            std::vector<float> d(height * count * block);
            for (float& v : d) v = float(small(rng));
            std::vector<float> right(height * height * block, 99.0f);
            TarnWinogradRightProduct(d.data(), m.data(), right.data(), height, height, count,
                                     quads);
            for (size_t i = 0; i < height; ++i)
                for (size_t w = 0; w < height; ++w)
                    for (size_t f = 0; f < block; ++f) {
                        double want = 0;
                        for (size_t j = 0; j < count; ++j)
                            want += d[(i * count + j) * block + f] * m[j * height + w];
                        ASSERT_EQ(right[(i * height + w) * block + f], float(want));
                    }
        }
    }
    // Nothing to add still clears the destination.
    std::vector<float> out(8, 5.0f), none(4, 0.0f);
    // With zero rows there is no term to add, yet 2 * 1 * 4 = 8 floats must still be written.
    TarnWinogradLeftProduct(none.data(), none.data(), out.data(), 2, 1, 0, 1);
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
    std::fill(out.begin(), out.end(), 5.0f);
    TarnWinogradRightProduct(none.data(), none.data(), out.data(), 1, 2, 0, 1);
    EXPECT_EQ(out, std::vector<float>(8, 0.0f));
}

TEST(WinogradTransforms, MultiplyDestTransformAtLineWidths) {
    std::mt19937 rng(15);
    std::uniform_int_distribution<int> small(-6, 6);
    for (size_t width : {0, 1, 7, 8, 9, 16, 17}) {
        SCOPED_TRACE("width " + std::to_string(width));
        // One unit yields two pixels, so an odd width rounds up: width 7 needs 4 units, the last
        // giving one pixel.
        const size_t units = (width + 1) / 2;
        std::vector<float> lines[3];
        for (auto& line : lines) {
            // Width 0 still gets storage for one unit, so the line pointers refer to real memory.
            // A unit is 4 positions of 4 lanes.
            line.resize(std::max<size_t>(units, 1) * 16);
            for (float& v : line) v = float(small(rng));
        }
        std::vector<float> weights(48);
        for (float& v : weights) v = float(small(rng));
        // Four extra floats after the line act as a guard that must keep its 77.
        std::vector<float> dst(width * 4 + 4, 77.0f);
        const float* pointers[3] = {lines[0].data(), lines[1].data(), lines[2].data()};
        TarnMultiplyDestTransform(pointers, weights.data(), dst.data(), width);
        for (size_t t = 0; t < units; ++t)
            for (int lane = 0; lane < 4; ++lane) {
                double m[4];
                // Each position sums its products over the three lines first; the two outputs are
                // then m0 + m1 + m2 and m1 - m2 + m3, the columns of A for unit 2 and kernel 3.
                for (int j = 0; j < 4; ++j) {
                    m[j] = 0;
                    for (int r = 0; r < 3; ++r)
                        m[j] += double(lines[r][16 * t + 4 * j + lane]) *
                                weights[(4 * r + j) * 4 + lane];
                }
                EXPECT_EQ(dst[8 * t + lane], float(m[0] + m[1] + m[2]));
                // For width 7 the last unit is t = 3 and 2 * 3 + 1 = 7 is past the end, so its
                // second pixel must not be written.
                if (2 * t + 1 < width) {
                    EXPECT_EQ(dst[8 * t + 4 + lane], float(m[1] - m[2] + m[3]));
                }
            }
        // Nothing past the line.
        for (size_t i = width * 4; i < dst.size(); ++i) EXPECT_EQ(dst[i], 77.0f);
    }
}

}  // namespace
