// Every compute kernel beside its plain version on the same inputs (bit for bit), and both beside
// a naive double-precision loop (within a stated tolerance).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tts/engine/embedded/source/vyr/am/vyr_kernels.h"
#include "tts/engine/embedded/source/vyr/am/vyr_kernels_common.h"

namespace {

using kavu::vyrFloat16RuntimeMatrix;
using kavu::vyrFloat8RuntimeMatrix;
using kavu::vyrFloatRuntimeMatrix;
using kavu::vyrKernelSet;

// Two tables of the same operations, so a test can run one lambda against either. Calls through
// `kavu::` and `kavu::scalar::` directly are used only where a test is about one particular
// function.
const vyrKernelSet& kVector = kavu::VectorKernels();
const vyrKernelSet& kScalar = kavu::ScalarKernels();

// A float matrix of values in [lo, hi]; the unused rows of each column stride hold not-a-number,
// so a kernel that reads them shows it in its output.
vyrFloatRuntimeMatrix Random(size_t rows, size_t cols, uint32_t seed, float lo = -1.0f,
                             float hi = 1.0f) {
    // The same seed gives the same matrix again, and the tests use different seeds for operands
    // that must not be equal.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    vyrFloatRuntimeMatrix m(rows, cols);
    for (size_t c = 0; c < cols; ++c) {
        // A number is drawn only for real rows, so the values do not depend on how much padding
        // the stride adds.
        for (size_t r = 0; r < m.stride_; ++r) m.At(r, c) = r < rows ? dist(rng) : NAN;
    }
    return m;
}

// Codes with padding rows set to `pad`, which a correct kernel never lets into a result.
template <class M>
void PoisonPadding(M& m, decltype(m.At(0, 0) + 0) pad) {
    if (m.rows_ < 2) return;
    // `pad` has the promoted integer type of an element and is narrowed on storing, so 0xFF fills
    // a uint8 row with 255 and 0x7FFF an int16 row with 32767, the largest codes.
    for (size_t c = 0; c < m.cols_; ++c)
        for (size_t r = m.rows_; r < m.stride_; ++r) m.At(r, c) = pad;
}

::testing::AssertionResult BitEqual(const vyrFloatRuntimeMatrix& a,
                                    const vyrFloatRuntimeMatrix& b) {
    // Shapes come first, since the loops below index both matrices by the size of `a`.
    if (a.rows_ != b.rows_ || a.cols_ != b.cols_) {
        return ::testing::AssertionFailure()
               << "shapes " << a.rows_ << "x" << a.cols_ << " and " << b.rows_ << "x" << b.cols_;
    }
    for (size_t c = 0; c < a.cols_; ++c) {
        for (size_t r = 0; r < a.rows_; ++r) {
            // Comparing bytes is stricter than == for zeros, as -0 and +0 differ, and looser for
            // not-a-number, where equal bit patterns pass. Padding rows are not compared.
            if (std::memcmp(&a.At(r, c), &b.At(r, c), sizeof(float)) != 0) {
                return ::testing::AssertionFailure()
                       << "(" << r << ", " << c << "): " << a.At(r, c) << " vs " << b.At(r, c);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Runs `kernel` once with each kernel set on copies of `out` and requires bit-equal results;
// returns the vector result.
template <class Kernel>
vyrFloatRuntimeMatrix RunBoth(const vyrFloatRuntimeMatrix& out, Kernel kernel,
                              const std::string& what) {
    // Most kernels add to what the output already holds, so both runs need the same starting
    // contents and must not see each other's result.
    vyrFloatRuntimeMatrix vector_out(out);
    vyrFloatRuntimeMatrix scalar_out(out);
    kernel(kVector, vector_out);
    kernel(kScalar, scalar_out);
    // An expectation is used because an assertion needs a function that returns nothing, and this
    // one hands the result back for further checks.
    EXPECT_TRUE(BitEqual(vector_out, scalar_out)) << what;
    return vector_out;
}

// ---- products ----

struct ProductShape {
    // The summed length, the number of weight columns and the number of input columns: W is k by
    // n, X is k by t and the output n by t.
    size_t k, n, t;
};

std::vector<ProductShape> ProductShapes() {
    std::vector<ProductShape> shapes;
    // The lengths sit just below, on and just above 8, 32 and 512, where a kernel may change from
    // whole groups to leftovers. 1100 is two blocks of 512 with 76 over, and 76 is two groups of
    // 32 with 12 over.
    for (size_t k : {0, 1, 7, 8, 9, 31, 32, 33, 511, 512, 513, 1100}) {
        for (size_t n : {1, 5, 100, 130}) {
            for (size_t t : {1, 3, 17}) shapes.push_back({k, n, t});
        }
    }
    return shapes;
}

std::string Name(const ProductShape& s) {
    return "K " + std::to_string(s.k) + " N " + std::to_string(s.n) + " T " + std::to_string(s.t);
}

// out0 + W^T X in double.
std::vector<double> DoubleProduct(const vyrFloatRuntimeMatrix& out0, const vyrFloatRuntimeMatrix& w,
                                  const vyrFloatRuntimeMatrix& x) {
    // Stored output column by column, so element (n, t) is at t * w.cols_ + n. Callers index it
    // with the same formula.
    std::vector<double> ref(w.cols_ * x.cols_);
    for (size_t t = 0; t < x.cols_; ++t) {
        for (size_t n = 0; n < w.cols_; ++n) {
            double sum = out0.At(n, t);
            // The cast comes before the multiplication, so the product itself is formed in double
            // and not rounded to float first.
            for (size_t k = 0; k < x.rows_; ++k) sum += double(w.At(k, n)) * x.At(k, t);
            ref[t * w.cols_ + n] = sum;
        }
    }
    return ref;
}

// Sum over k of |W| |X| for one output element, the scale of its rounding errors.
double AbsProduct(const vyrFloatRuntimeMatrix& w, const vyrFloatRuntimeMatrix& x, size_t n,
                  size_t t) {
    double sum = 0;
    // When positive and negative products cancel, the result may be near zero while the rounding
    // errors are not. Tolerances built on this sum stay meaningful in that case.
    for (size_t k = 0; k < x.rows_; ++k) sum += std::fabs(double(w.At(k, n)) * x.At(k, t));
    return sum;
}

TEST(FloatProduct, MatchesThePlainKernelAndTheDoubleLoop) {
    for (const ProductShape& s : ProductShapes()) {
        vyrFloatRuntimeMatrix w = Random(s.k, s.n, 1), x = Random(s.k, s.t, 2);
        vyrFloatRuntimeMatrix out0 = Random(s.n, s.t, 3);
        vyrFloatRuntimeMatrix out = RunBoth(
            out0, [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.AddMatMul(o, w, x); },
            "AddMatMul " + Name(s));
        if (s.k == 0) continue;  // the zero-sized X has no rows to compare against
        std::vector<double> ref = DoubleProduct(out0, w, x);
        for (size_t t = 0; t < s.t; ++t) {
            // The 1.0 added to the absolute sum below allows for the old output value, which
            // `Random` keeps between -1 and 1.
            for (size_t n = 0; n < s.n; ++n) {
                // Float sums of K terms: within K ulps of the absolute sum.
                double tol = (s.k + 2) * FLT_EPSILON * (AbsProduct(w, x, n, t) + 1.0);
                ASSERT_NEAR(out.At(n, t), ref[t * s.n + n], tol) << Name(s);
            }
        }
    }
}

TEST(FloatProduct, ScaleAddFusesOnlyWholeGroupsOf32RowsPerBlock) {
    for (const ProductShape& s : ProductShapes()) {
        // Lengths up to 513 already reach into a second block, so the longest shape would only
        // cost time.
        if (s.k > 600) continue;
        vyrFloatRuntimeMatrix w = Random(s.k, s.n, 4), x = Random(s.k, s.t, 5);
        vyrFloatRuntimeMatrix out0 = Random(s.n, s.t, 6);
        // 0.75 shows the scaling of the old output, and 0 is included because a kernel might be
        // tempted to treat it as a plain overwrite.
        for (float beta : {0.0f, 0.75f}) {
            RunBoth(
                out0,
                [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) {
                    ks.ScaleAddMatMul(o, w, x, beta);
                },
                "ScaleAddMatMul " + Name(s));
        }
    }
    // beta 0 over not-a-number stays not-a-number in the fused rows and in the others.
    vyrFloatRuntimeMatrix w = Random(4, 100, 7), x = Random(4, 1, 8);
    // With groups of 32, 100 rows make three groups (rows 0 to 95) and four rows over. Rows 0 and
    // 99, checked at the end, stand for the two kinds.
    vyrFloatRuntimeMatrix out(100, 1);
    for (size_t n = 0; n < 100; ++n) out.At(n, 0) = NAN;
    out = RunBoth(
        out,
        [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.ScaleAddMatMul(o, w, x, 0.0f); },
        "beta 0");
    // Zero times not-a-number is not-a-number, so beta 0 multiplies the old value and does not
    // clear it. A caller who wants a fresh result must zero the output first.
    EXPECT_TRUE(std::isnan(out.At(0, 0)));
    EXPECT_TRUE(std::isnan(out.At(99, 0)));
}

TEST(FloatProduct, BlocksOf512AddTheirPartialSumsInOrder) {
    // K = 1024: c2 = ((c1 + a0') + a1') + (a2' + a3') after c1 from the first block.
    vyrFloatRuntimeMatrix w = Random(1024, 1, 9), x = Random(1024, 1, 10);
    auto block = [&](size_t k0) {
        float a[4] = {0, 0, 0, 0};
        // Product k goes to partial sum k mod 4 with a single rounding for multiply and add. Float
        // addition depends on order, so the exact comparison below holds only for this split.
        for (size_t k = 0; k < 512; ++k)
            a[k % 4] = std::fmaf(w.At(k0 + k, 0), x.At(k0 + k, 0), a[k % 4]);
        return std::vector<float>(a, a + 4);
    };
    std::vector<float> a = block(0), b = block(512);
    float c1 = ((0.0f + a[0]) + a[1]) + (a[2] + a[3]);
    // The second block starts from the finished sum of the first and not from zero; joining the
    // blocks at the end instead would change the last bits.
    float c2 = ((c1 + b[0]) + b[1]) + (b[2] + b[3]);
    vyrFloatRuntimeMatrix out(1, 1);
    out = RunBoth(
        out, [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.AddMatMul(o, w, x); },
        "K 1024");
    // The old output, here 0, is added once after both blocks.
    EXPECT_EQ(out.At(0, 0), 0.0f + c2);
    // The last K mod 32 products go to the first partial sum, each rounded.
    vyrFloatRuntimeMatrix w2 = Random(35, 1, 11), x2 = Random(35, 1, 12);
    float p[4] = {0, 0, 0, 0};
    // 35 rows are one group of 32 and three over. The group is spread over the four partial sums
    // by fused steps; rows 32 to 34 all go to the first, with the product and the sum rounded
    // separately.
    for (size_t k = 0; k < 32; ++k) p[k % 4] = std::fmaf(w2.At(k, 0), x2.At(k, 0), p[k % 4]);
    for (size_t k = 32; k < 35; ++k) p[0] = p[0] + w2.At(k, 0) * x2.At(k, 0);
    vyrFloatRuntimeMatrix out2(1, 1);
    out2 = RunBoth(
        out2, [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.AddMatMul(o, w2, x2); },
        "K 35");
    EXPECT_EQ(out2.At(0, 0), 0.0f + (((0.0f + p[0]) + p[1]) + (p[2] + p[3])));
}

TEST(FloatProduct, EmptyOperandsLeaveTheOutputAlone) {
    vyrFloatRuntimeMatrix out = Random(3, 2, 13);
    // First a weight matrix without columns, then an input without columns. In both cases there is
    // no cell to compute, and the output must keep every bit even though its own shape is 3 by 2.
    for (auto [wn, xt] : {std::pair<size_t, size_t>{0, 2}, {3, 0}}) {
        vyrFloatRuntimeMatrix w = Random(4, wn, 14), x = Random(4, xt, 15);
        vyrFloatRuntimeMatrix result = RunBoth(
            out, [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.AddMatMul(o, w, x); },
            "empty");
        EXPECT_TRUE(BitEqual(result, out));
    }
}

TEST(FloatProduct, DotColumns4IsOneBlockOfFourCells) {
    for (size_t len : {0, 3, 32, 45, 512}) {
        vyrFloatRuntimeMatrix w = Random(len, 1, 16), x = Random(len, 4, 17);
        // Both arrays start from the same non-zero values, so a kernel set that treats the old
        // contents differently is caught, also at length 0.
        float v[4] = {1, 2, 3, 4}, s[4] = {1, 2, 3, 4};
        // The four input columns are reached by stepping `stride_` and not the row count; with the
        // row count, padding would be read as data.
        kVector.DotColumns4(w.Col(0), x.Col(0), x.stride_, v, len);
        kScalar.DotColumns4(w.Col(0), x.Col(0), x.stride_, s, len);
        EXPECT_EQ(std::memcmp(v, s, sizeof v), 0) << len;
    }
}

// Codes of a random matrix with headroom e.
vyrFloat16RuntimeMatrix Float16Of(const vyrFloatRuntimeMatrix& m, int e) {
    vyrFloat16RuntimeMatrix q;
    q.QuantizeFrom(m, e);
    // Done after the coding, so the largest code in the padding cannot influence the scale; it can
    // only show up if a product reads too far.
    PoisonPadding(q, 0x7FFF);
    return q;
}

double MaxAbs(const vyrFloatRuntimeMatrix& m) {
    double v = 0;
    // Real rows only: the padding holds not-a-number or the largest codes and would spoil the
    // bound.
    for (size_t c = 0; c < m.cols_; ++c)
        for (size_t r = 0; r < m.rows_; ++r) v = std::max(v, std::fabs(double(m.At(r, c))));
    return v;
}

// Compares a quantised product with the double loop over the unquantised operands. Each code is
// within half a step of its value, so each product is within |w| ex + |x| ew + ew ex; `rounding`
// gives the float rounding allowed for output element (n, t).
template <class Rounding>
void ExpectNearDoubleLoop(const vyrFloatRuntimeMatrix& out, const vyrFloatRuntimeMatrix& out0,
                          const vyrFloatRuntimeMatrix& w, const vyrFloatRuntimeMatrix& x,
                          float w_scale, float x_scale, Rounding rounding,
                          const std::string& what) {
    // With errors dw and dx in the operands, (w + dw)(x + dx) - wx = w dx + x dw + dw dx. The
    // bound puts the largest values and half a step in each place.
    const double ew = w_scale / 2, ex = x_scale / 2;
    const double per_term = MaxAbs(w) * ex + MaxAbs(x) * ew + ew * ex;
    std::vector<double> ref = DoubleProduct(out0, w, x);
    for (size_t t = 0; t < x.cols_; ++t) {
        for (size_t n = 0; n < w.cols_; ++n) {
            // The coding error may add up over all K terms, so it grows with the row count, while
            // the float rounding is supplied by the caller for each element.
            double tol = x.rows_ * per_term + rounding(n, t);
            ASSERT_NEAR(out.At(n, t), ref[t * w.cols_ + n], tol) << what;
        }
    }
}

TEST(Float16Product, MatchesThePlainKernelAndTheDoubleLoop) {
    for (const ProductShape& s : ProductShapes()) {
        vyrFloatRuntimeMatrix w = Random(s.k, s.n, 21), x = Random(s.k, s.t, 22);
        // The headroom the loader and the evaluator use, so that sums of K products fit in 32 bits.
        vyrFloat16RuntimeMatrix qw = Float16Of(w, 4), qx = Float16Of(x, 3);
        vyrFloatRuntimeMatrix out0 = Random(s.n, s.t, 23);
        vyrFloatRuntimeMatrix out = RunBoth(
            out0,
            [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) {
                ks.AddMatMulFloat16(o, qw, qx);
            },
            "AddMatMulFloat16 " + Name(s));
        if (s.k == 0) continue;
        // The allowed rounding does not grow with K as it does for the float product, because the
        // products are added as integers and only the finished sum becomes a float.
        ExpectNearDoubleLoop(
            out, out0, w, x, qw.scale_, qx.scale_,
            [&](size_t n, size_t t) { return 4 * FLT_EPSILON * (AbsProduct(w, x, n, t) + 1.0); },
            Name(s));
    }
}

TEST(Float16Product, IntegerSumsWrapModulo2To32) {
    vyrFloat16RuntimeMatrix w, x;
    w.Resize(3, 1);
    x.Resize(3, 1);
    // 32767 is the largest int16. Three such products sum to 3221028867, more than the 2147483647
    // an int32 can hold.
    for (size_t k = 0; k < 3; ++k) w.At(k, 0) = x.At(k, 0) = 32767;
    w.scale_ = 0.5f;
    x.scale_ = 0.25f;
    const int64_t exact = 3LL * 32767 * 32767;
    // Taking away 2^32 = 4294967296 leaves -1073938429, the value a 32-bit sum wraps to. Both
    // kernel sets must wrap alike, so neither may saturate or widen.
    const int32_t wrapped = static_cast<int32_t>(exact - (1LL << 32));
    ASSERT_LT(wrapped, 0);
    vyrFloatRuntimeMatrix out(1, 1);
    out = RunBoth(
        out,
        [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.AddMatMulFloat16(o, w, x); },
        "wrap");
    // The two scales are powers of two and multiply exactly to 0.125, so the only rounding is that
    // of the wrapped sum.
    EXPECT_EQ(out.At(0, 0), std::fmaf(static_cast<float>(wrapped), 0.5f * 0.25f, 0.0f));
}

vyrFloat8RuntimeMatrix Float8Of(const vyrFloatRuntimeMatrix& m) {
    vyrFloat8RuntimeMatrix q;
    kavu::QuantizeFrom(q, m);
    // Filled in after `QuantizeFrom`, so `col_sums_` already hold the sums of the real rows; a
    // kernel that ran into the padding would no longer agree with them.
    PoisonPadding(q, 0xFF);
    return q;
}

TEST(Float8Product, MatchesThePlainKernelAndTheDoubleLoop) {
    for (const ProductShape& s : ProductShapes()) {
        // The input range is off centre, so its minimum and its column sums both matter and an
        // error in either zero-point term cannot cancel out.
        vyrFloatRuntimeMatrix w = Random(s.k, s.n, 31), x = Random(s.k, s.t, 32, -0.5f, 2.0f);
        vyrFloat8RuntimeMatrix qw = Float8Of(w), qx = Float8Of(x);
        vyrFloatRuntimeMatrix out0 = Random(s.n, s.t, 33);
        vyrFloatRuntimeMatrix out = RunBoth(
            out0,
            [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) {
                ks.AddMatMulFloat8(o, qw, qx);
            },
            "AddMatMulFloat8 " + Name(s));
        if (s.k == 0) continue;
        // The zero-point terms cancel large partial sums: allow float rounding of those.
        auto rounding = [&](size_t n, size_t) {
            // The first factor bounds the absolute sum of one weight column and the second the
            // largest input value: 255 is the highest code. Their product is as large as the
            // partial sums can get before they cancel.
            double big = (double(qw.col_sums_[n]) * qw.scale_ + s.k * std::fabs(qw.min_)) *
                         (255 * qx.scale_ + std::fabs(qx.min_));
            return 8 * FLT_EPSILON * (big + 1.0);
        };
        ExpectNearDoubleLoop(out, out0, w, x, qw.scale_, qx.scale_, rounding, Name(s));
    }
}

TEST(Float8Product, ConstantInputReducesToTheZeroPointTerms) {
    vyrFloatRuntimeMatrix w = Random(20, 3, 34);
    vyrFloatRuntimeMatrix x(20, 2);
    for (size_t c = 0; c < 2; ++c)
        for (size_t r = 0; r < 20; ++r) x.At(r, c) = 0.75f;
    vyrFloat8RuntimeMatrix qw = Float8Of(w), qx = Float8Of(x);
    // A matrix with one repeated value has no range, so the step is 0, every code is 0 and the
    // value is kept entirely in `min_`.
    EXPECT_EQ(qx.scale_, 0.0f);
    EXPECT_EQ(qx.min_, 0.75f);
    EXPECT_EQ(qx.col_sums_[1], 0u);
    for (size_t r = 0; r < 20; ++r) EXPECT_EQ(qx.At(r, 1), 0);
    vyrFloatRuntimeMatrix out(3, 2);
    out = RunBoth(
        out,
        [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.AddMatMulFloat8(o, qw, qx); },
        "constant");
    // With w = cw * sw + mw and x = cx * sx + mx, the sum of w * x has four parts. As cx and sx
    // are 0, only mx * sw * sum(cw) and K * mx * mw remain. The comparison is exact, so the order
    // and the fused steps written here must change together with the kernel.
    for (size_t n = 0; n < 3; ++n) {
        // Only the zero-point terms are left, in the kernel's order.
        float c = std::fmaf(float(qw.col_sums_[n]), qx.min_ * qw.scale_,
                            float(0u) * (qw.min_ * qx.scale_));
        float expected =
            (c + (20.0f * qx.min_) * qw.min_) + std::fmaf(0.0f, qw.scale_ * qx.scale_, 0.0f);
        EXPECT_EQ(out.At(n, 1), expected);
    }
}

TEST(Float8Product, RefusesOperandsWithoutColumnSums) {
    vyrFloat8RuntimeMatrix w, x;
    // `Resize` sets the shape but supplies no column sums. The zero-point terms cannot be computed
    // without them, so the product must throw and not return a wrong number.
    w.Resize(4, 2);
    x.Resize(4, 1);
    vyrFloatRuntimeMatrix out(2, 1);
    // The refusals also print a report; capturing keeps it out of the test output, and the last
    // line of the test ends the capture.
    testing::internal::CaptureStderr();
    EXPECT_THROW(kavu::AddMatMulFloat8(out, w, x), std::runtime_error);
    EXPECT_THROW(kavu::scalar::AddMatMulFloat8(out, w, x), std::runtime_error);
    testing::internal::GetCapturedStderr();
}

TEST(IntRows, DotUint8AndAddScaledIntRow) {
    std::mt19937 rng(41);
    // The lengths lie around one and two groups of 16; 0 must leave the starting value as it is.
    for (size_t n : {0, 1, 7, 15, 16, 17, 33, 100}) {
        std::vector<uint8_t> a(n), b(n);
        for (size_t i = 0; i < n; ++i) a[i] = rng() & 0xFF, b[i] = rng() & 0xFF;
        // Starting from 5 shows that the dot product adds to the old value. At most 100 * 255 *
        // 255 + 5 = 6502505 is reached, so the 32-bit result can be compared with the exact one.
        int32_t v = 5, s = 5;
        int64_t exact = 5;
        for (size_t i = 0; i < n; ++i) exact += a[i] * b[i];
        kVector.DotUint8(a.data(), b.data(), &v, n);
        kScalar.DotUint8(a.data(), b.data(), &s, n);
        EXPECT_EQ(v, s);
        EXPECT_EQ(v, exact);
        std::vector<int32_t> ints(n);
        // Integers from the whole int32 range; times 1e-9 they move the 1.5 by at most about 2.1,
        // so both terms count in the rounding.
        for (auto& i : ints) i = static_cast<int32_t>(rng());
        std::vector<float> yv(n, 1.5f), ys(n, 1.5f);
        kVector.AddScaledIntRow(yv.data(), ints.data(), n, 1e-9f);
        kScalar.AddScaledIntRow(ys.data(), ints.data(), n, 1e-9f);
        EXPECT_EQ(yv, ys);
    }
}

// ---- float8 coding ----

TEST(Float8Coding, GroupsAndTailOfFourToSevenMatchThePlainCoder) {
    // Groups of four are coded while at least four rows remain for the tail: 11 rows are one group
    // and a tail of seven, 12 rows are two groups and a tail of four.
    for (size_t rows : {1, 3, 7, 8, 9, 11, 12, 15, 16, 17, 33, 40}) {
        for (size_t cols : {1, 3}) {
            vyrFloatRuntimeMatrix x =
                Random(rows, cols, static_cast<uint32_t>(50 + rows), -3.0f, 5.0f);
            if (rows > 2) x.At(2, 0) = NAN;
            vyrFloat8RuntimeMatrix v, s;
            kVector.QuantizeFrom(v, x);
            kScalar.QuantizeFrom(s, x);
            ASSERT_EQ(v.rows_, rows);
            // Not-a-number never equals itself, so these checks also show that the one placed in
            // row 2 was left out of the minimum and maximum.
            EXPECT_EQ(v.max_, s.max_);
            EXPECT_EQ(v.min_, s.min_);
            EXPECT_EQ(v.scale_, s.scale_);
            for (size_t c = 0; c < cols; ++c) {
                uint32_t sum = 0;
                for (size_t r = 0; r < rows; ++r) {
                    ASSERT_EQ(v.At(r, c), s.At(r, c)) << rows << " " << r;
                    sum += v.At(r, c);
                    if (std::isnan(x.At(r, c))) {
                        EXPECT_EQ(v.At(r, c), 0);
                        continue;
                    }
                    // Each code is within half a step (plus the tie) of its value.
                    double value = v.At(r, c) * double(v.scale_) + v.min_;
                    // For a single element the step is 0 and so is the tolerance: the value must
                    // come back exactly from `min_`.
                    EXPECT_NEAR(value, x.At(r, c), v.scale_ * 0.5001);
                }
                // The stored sum covers the real rows only, with a not-a-number counting as 0. The
                // float8 product depends on it for its zero-point terms.
                EXPECT_EQ(v.col_sums_[c], sum);
                EXPECT_EQ(s.col_sums_[c], sum);
            }
        }
    }
}

TEST(Float8Coding, TiesGoToEvenInGroupsAndAwayFromZeroInTheTail) {
    // min 0, max 255: scale 1, every value is its own scaled value. Rows 8: 0-3 grouped, 4-7 tail.
    vyrFloatRuntimeMatrix x(8, 1);
    const float values[8] = {0.0f, 2.5f, 3.5f, 255.0f, 2.5f, 3.5f, 0.5f, 254.5f};
    for (size_t r = 0; r < 8; ++r) x.At(r, 0) = values[r];
    for (const vyrKernelSet* ks : {&kVector, &kScalar}) {
        vyrFloat8RuntimeMatrix q;
        ks->QuantizeFrom(q, x);
        // The rest of the test needs this: with any other step, 2.5 and 3.5 would not fall exactly
        // between two codes.
        ASSERT_EQ(q.scale_, 1.0f);
        // 2.5 becomes 2 in the group but 3 in the tail, and 3.5 becomes 4 in both. In the tail 0.5
        // goes up to 1 and 254.5 to 255. Changing where the tail begins therefore changes codes.
        const int expected[8] = {0, 2, 4, 255, 3, 4, 1, 255};
        for (size_t r = 0; r < 8; ++r) EXPECT_EQ(q.At(r, 0), expected[r]) << r;
    }
}

TEST(Float8Coding, EmptyInputGivesAnEmptyMatrix) {
    vyrFloatRuntimeMatrix x;
    for (const vyrKernelSet* ks : {&kVector, &kScalar}) {
        vyrFloat8RuntimeMatrix q;
        // The old shape must give way to 0 by 0 and not survive the call with stale contents.
        q.Resize(4, 4);
        ks->QuantizeFrom(q, x);
        EXPECT_EQ(q.rows_, 0u);
        EXPECT_EQ(q.cols_, 0u);
    }
}

TEST(Float16Coding, RowCoderMatchesThePlainOne) {
    std::mt19937 rng(61);
    std::uniform_real_distribution<float> dist(-40000.0f, 40000.0f);
    for (size_t n : {1, 3, 4, 5, 7, 8, 9, 33}) {
        std::vector<float> in(n);
        // The range goes beyond that of int16, so clamping at both ends is met, and about half of
        // the values end in .5, where the two coders could break ties differently.
        for (auto& v : in) v = std::round(dist(rng)) + ((rng() & 1) ? 0.5f : 0.25f);
        if (n > 2) in[1] = NAN;
        std::vector<int16_t> v(n), s(n);
        kVector.QuantizeRowFloat16(v.data(), in.data(), n, 32767, 1.0f);
        kScalar.QuantizeRowFloat16(s.data(), in.data(), n, 32767, 1.0f);
        EXPECT_EQ(v, s) << n;
    }
}

// ---- dequantisation and elementwise ----

const size_t kEdgeSizes[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33};

TEST(Elementwise, DequantisationMatchesThePlainKernel) {
    for (size_t rows : kEdgeSizes) {
        vyrFloatRuntimeMatrix x = Random(rows, 3, 70);
        // No headroom is needed, as single codes are converted back and nothing is summed.
        vyrFloat16RuntimeMatrix h = Float16Of(x, 0);
        vyrFloat8RuntimeMatrix e = Float8Of(x);
        // The output starts without a shape, so the kernel has to size it from the coded matrix.
        vyrFloatRuntimeMatrix empty;
        vyrFloatRuntimeMatrix out = RunBoth(
            empty,
            [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.DequantizeFloat16(o, h); },
            "DequantizeFloat16");
        // The last row of the last column is what the leftover loop produces. A full step is
        // allowed, twice the half step that coding can cost.
        EXPECT_NEAR(out.At(rows - 1, 2), x.At(rows - 1, 2), h.scale_);
        out = RunBoth(
            empty,
            [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.DequantizeFloat8(o, e); },
            "DequantizeFloat8");
        EXPECT_NEAR(out.At(rows - 1, 2), x.At(rows - 1, 2), e.scale_);
    }
}

TEST(Elementwise, ProductsMatchThePlainKernelAndTheDoubleLoop) {
    for (size_t rows : {1, 7, 8, 9, 31, 32, 33, 64, 70}) {
        vyrFloatRuntimeMatrix a = Random(rows, 2, 80), b = Random(rows, 2, 81);
        vyrFloatRuntimeMatrix y = Random(rows, 2, 82);
        // The same old output goes to both kernels: `MulElements` must replace it, so the result
        // is the bare product, while `AddMulElements` must add to it.
        vyrFloatRuntimeMatrix mul = RunBoth(
            y, [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.MulElements(o, a, b); },
            "MulElements");
        vyrFloatRuntimeMatrix add = RunBoth(
            y,
            [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.AddMulElements(o, a, b); },
            "AddMulElements");
        for (size_t r = 0; r < rows; ++r) {
            double p = double(a.At(r, 1)) * b.At(r, 1);
            EXPECT_NEAR(mul.At(r, 1), p, 1e-7);
            EXPECT_NEAR(add.At(r, 1), y.At(r, 1) + p, 1e-6);
        }
        vyrFloat16RuntimeMatrix ha = Float16Of(a, 0), hb = Float16Of(b, 0);
        vyrFloatRuntimeMatrix h = RunBoth(
            y,
            [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) {
                ks.AddMulElementsFloat16(o, ha, hb);
            },
            "AddMulElementsFloat16");
        vyrFloat8RuntimeMatrix ea = Float8Of(a), eb = Float8Of(b);
        vyrFloatRuntimeMatrix e = RunBoth(
            y,
            [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) {
                ks.AddMulElementsFloat8(o, ea, eb);
            },
            "AddMulElementsFloat8");
        for (size_t r = 0; r < rows; ++r) {
            double p = double(a.At(r, 0)) * b.At(r, 0);
            // Values stay within 1 in size and each code is off by at most half a step, so the
            // error is about (a step + b step) / 2. The bound leaves a factor of four.
            EXPECT_NEAR(h.At(r, 0), y.At(r, 0) + p, 2 * (ha.scale_ + hb.scale_) + 1e-6);
            EXPECT_NEAR(e.At(r, 0), y.At(r, 0) + p, 2 * (ea.scale_ + eb.scale_) + 1e-6);
        }
    }
}

TEST(Elementwise, MulElementsWithBetaZeroTurnsNotANumberOldValuesIntoNotANumber) {
    for (size_t n : {5, 40}) {
        // Infinity times 0 is not-a-number, which shows that beta 0 still multiplies the old
        // value. Lengths 5 and 40 cover a row too short for a group of 8 and one with several.
        std::vector<float> y(n, INFINITY), a(n, 1.0f), b(n, 2.0f);
        kVector.MulElementsRow(y.data(), a.data(), b.data(), n, 0.0f);
        for (float v : y) EXPECT_TRUE(std::isnan(v));
    }
}

TEST(Elementwise, BiasReluAndRingCopyMatchThePlainKernels) {
    for (size_t rows : kEdgeSizes) {
        vyrFloatRuntimeMatrix bias = Random(rows, 1, 90);
        vyrFloatRuntimeMatrix y = Random(rows, 3, 91);
        // The special values sit in columns 0 and 1, so column 2 stays ordinary for the check of
        // `AddBias`, and they do not collide even when there is a single row.
        y.At(0, 0) = -0.0f;
        y.At(rows - 1, 1) = NAN;
        vyrFloatRuntimeMatrix out = RunBoth(
            y, [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.AddBias(o, bias); },
            "AddBias");
        // The bias has one column, which is added to every column of the output.
        EXPECT_EQ(out.At(rows - 1, 2), y.At(rows - 1, 2) + bias.At(rows - 1, 0));
        out = RunBoth(
            y, [&](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.ApplyReLU(o); },
            "ApplyReLU");
        EXPECT_FALSE(std::signbit(out.At(0, 0)));
        // A comparison with not-a-number is false, so ReLU falls through to zero; an invalid value
        // does not travel further.
        EXPECT_EQ(out.At(rows - 1, 1), 0.0f);
    }
}

TEST(RingCopy, CopiesFromTheHeadInOrderAndAtMostTheCount) {
    vyrFloatRuntimeMatrix ring;
    ring.Reserve(3, 4);
    for (int i = 0; i < 6; ++i) {  // frames 0..5 with the two oldest dropped: ring holds 2..5
        float frame[3] = {float(i), float(i) + 0.25f, float(i) + 0.5f};
        if (ring.count_ == ring.cols_) {
            // Room is made before the push: the head steps to the next oldest frame, modulo 4, and
            // the count goes down. With the head starting at 0 it ends at 2, so reading all four
            // frames passes the end of the storage and continues at column 0.
            ring.head_ = (ring.head_ + 1) % ring.cols_;
            --ring.count_;
        }
        ASSERT_TRUE(ring.PushColumn(frame, 3));
    }
    // Nothing, part, exactly all and more than the ring holds; a request for 9 gives the 4 frames
    // that exist.
    for (size_t n : {0, 2, 4, 9}) {
        for (const vyrKernelSet* ks : {&kVector, &kScalar}) {
            vyrFloatRuntimeMatrix out;
            size_t m = ks->CopyRingToMatrix(ring, n, out);
            EXPECT_EQ(m, std::min<size_t>(n, 4));
            EXPECT_EQ(out.cols_, m);
            for (size_t i = 0; i < m; ++i) {
                // Output column 0 is the oldest frame kept, number 2, and later columns follow in
                // time whatever their place in the ring.
                EXPECT_EQ(out.At(0, i), 2.0f + i);
                EXPECT_EQ(out.At(2, i), 2.5f + i);
            }
        }
    }
}

// ---- activations ----

// Inputs around the clamps and the special values, then random ones.
vyrFloatRuntimeMatrix ActivationInputs(size_t rows) {
    vyrFloatRuntimeMatrix m = Random(rows, 2, 100, -12.0f, 12.0f);
    const float special[] = {-100.0f, 100.0f, NAN, -44.4f, -44.3f, 0.0f, -0.0f, -88.8f, 1e-30f};
    // Column 1 takes as many special values as it has rows, so all nine are met from 9 rows
    // upwards, while column 0 stays random.
    for (size_t i = 0; i < rows && i < std::size(special); ++i) m.At(i, 1) = special[i];
    return m;
}

TEST(Activations, TanhAndSigmoidMatchThePlainKernelsAndTheClamps) {
    // The sigmoid never falls below this value, because its exponent is limited. It is computed
    // here with the same `expf` instead of being written as a constant, so the exact comparison
    // holds on every library.
    const float tiny = 1.0f / (expf(kavu::kExpArgumentLimit) + 1.0f);  // this libm's value
    for (size_t rows : {1, 7, 8, 9, 16, 17, 33}) {
        vyrFloatRuntimeMatrix x = ActivationInputs(rows);
        vyrFloatRuntimeMatrix th = RunBoth(
            x, [](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.ApplyTanh(o); },
            "ApplyTanh");
        vyrFloatRuntimeMatrix sg = RunBoth(
            x, [](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.ApplySigmoid(o); },
            "ApplySigmoid");
        for (size_t c = 0; c < 2; ++c) {
            for (size_t r = 0; r < rows; ++r) {
                float v = x.At(r, c);
                if (std::isnan(v)) {
                    // Not-a-number ends up at the lower clamp: -1 for tanh and the smallest value
                    // for the sigmoid. Neither function passes it on.
                    EXPECT_EQ(th.At(r, c), -1.0f);
                    EXPECT_EQ(sg.At(r, c), tiny);
                    continue;
                }
                EXPECT_NEAR(th.At(r, c), std::tanh(double(v)), 1e-6) << v;
                EXPECT_NEAR(sg.At(r, c), 1.0 / (1.0 + std::exp(-double(v))), 1e-6) << v;
                // The bound is half of the sigmoid's 88.722, since tanh depends on e^(-2v). The
                // input -44.4 is beyond it and must give exactly -1; -44.3 is not, and is held
                // only to the tolerance.
                if (v < -44.361f) {
                    EXPECT_EQ(th.At(r, c), -1.0f) << v;
                }
                if (v < -88.72201f) {
                    EXPECT_EQ(sg.At(r, c), tiny) << v;
                }
                // Holds even at -100, since the clamp keeps the denominator finite.
                EXPECT_GT(sg.At(r, c), 0.0f);
            }
        }
    }
}

TEST(Activations, SoftmaxMatchesThePlainKernelAndTheDoubleLoop) {
    for (size_t rows : {1, 7, 8, 9, 16, 17, 33, 100}) {
        vyrFloatRuntimeMatrix x = Random(rows, 3, 110, -20.0f, 20.0f);
        vyrFloatRuntimeMatrix out = RunBoth(
            x, [](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.ApplySoftmax(o); },
            "ApplySoftmax " + std::to_string(rows));
        for (size_t c = 0; c < 3; ++c) {
            double m = -INFINITY, total = 0, sum = 0;
            // Subtracting the largest value makes every exponent 0 or less, so each term is at
            // most 1 and the total cannot overflow.
            for (size_t r = 0; r < rows; ++r) m = std::max(m, double(x.At(r, c)));
            for (size_t r = 0; r < rows; ++r) total += std::exp(x.At(r, c) - m);
            for (size_t r = 0; r < rows; ++r) {
                EXPECT_NEAR(out.At(r, c), std::exp(x.At(r, c) - m) / total, 2e-6);
                sum += out.At(r, c);
            }
            EXPECT_NEAR(sum, 1.0, 1e-5);
        }
    }
}

TEST(Activations, SoftmaxUsesTheLibraryBelowEightRowsAndForTheRest) {
    // 7 rows: all by expf; 9 rows: eight by the polynomial, the ninth by expf.
    for (size_t rows : {1, 7, 9}) {
        vyrFloatRuntimeMatrix x = Random(rows, 1, 120, -3.0f, 3.0f);
        vyrFloatRuntimeMatrix out(x);
        kavu::ApplySoftmax(out);
        float m = x.At(0, 0);
        // Same form as the kernel's scan: a value replaces the maximum only if it compares
        // greater.
        for (size_t r = 1; r < rows; ++r) m = x.At(r, 0) > m ? x.At(r, 0) : m;
        if (rows == 1) {
            // A lone row is its own maximum, so the result is e^0 / e^0 = 1 exactly.
            EXPECT_EQ(out.At(0, 0), 1.0f);
            continue;
        }
        const size_t first_library = rows >= 8 ? 8 : 0;
        float total = 0.0f;
        std::vector<float> e(rows);
        float s[8] = {};
        for (size_t r = 0; r < first_library; ++r) {
            e[r] = kavu::kernel_detail::Exp8Lane(x.At(r, 0) - m);
            s[r] = s[r] + e[r];
        }
        if (first_library > 0) {
            // The eight lane sums are folded in this fixed pairing: lane i with lane i + 4 first,
            // then the pairs. Another order may change the last bit, and the final comparison
            // allows no difference.
            total = (((s[0] + s[4]) + (s[1] + s[5])) + ((s[2] + s[6]) + (s[3] + s[7]))) + 0.0f;
        }
        // The remaining rows are added one at a time onto the folded total. For 7 rows the total
        // is still 0 here and all rows take this path.
        for (size_t r = first_library; r < rows; ++r) {
            e[r] = expf(x.At(r, 0) - m);
            total = total + e[r];
        }
        for (size_t r = 0; r < rows; ++r) EXPECT_EQ(out.At(r, 0), e[r] / total) << r;
    }
}

TEST(Activations, SoftmaxMaximumSkipsNotANumberUnlessFirst) {
    vyrFloatRuntimeMatrix x(9, 2);
    for (size_t r = 0; r < 9; ++r) x.At(r, 0) = x.At(r, 1) = float(r) * 0.1f;
    // A comparison with not-a-number is false, so the scan keeps the maximum it has. Row 4 is
    // among the first eight, and the polynomial's result for it leaves the total usable, as the
    // check on row 0 shows.
    x.At(4, 0) = NAN;  // passed over by the scan
    x.At(0, 1) = NAN;  // the maximum itself
    vyrFloatRuntimeMatrix out = RunBoth(
        x, [](const vyrKernelSet& ks, vyrFloatRuntimeMatrix& o) { ks.ApplySoftmax(o); },
        "not-a-number");
    EXPECT_FALSE(std::isnan(out.At(0, 0)));
    // The scan starts from row 0, and nothing compares greater than not-a-number, so it remains
    // the maximum. Every difference is then not-a-number; the ninth row passes it through `expf`
    // into the total, and dividing by that total spreads it to all rows.
    for (size_t r = 0; r < 9; ++r) EXPECT_TRUE(std::isnan(out.At(r, 1)));
}

}  // namespace
