// Interp in its four modes, the resize line kernels, CropAndResize and GridSample against
// per-element references in double; the vector line kernels against the plain ones bit for bit;
// 1 and 4 threads identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/resize_kernels.h"
#include "tests/tarn/image_op_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::CpuOpRunner;
using tarn_test::PackedIndex;

// The mapping these parameters set up, as TapsFor reads it, is source = scale * output index +
// offset, separately for each axis. Mode 0 is passed by InterpModesAndResizes as a mode that no
// kernel serves.
Tarn::OpT InterpOp(int mode, float scaleX, float scaleY, float offsetX, float offsetY) {
    Tarn::InterpParamT p;
    p.resizeType = mode;
    p.widthScale = scaleX;
    p.heightScale = scaleY;
    p.widthOffset = offsetX;
    p.heightOffset = offsetY;
    return tarn_test::MakeOp(Tarn::OpType_Interp, std::move(p));
}

// The bounding happens in double, before the conversion to int, so a coordinate far outside the
// image cannot overflow the int. With size 4, 9.0 gives 3 and -1.0 gives 0. size must be at least
// 1: for 0 the result would be -1.
int Clamp(double v, int size) { return int(std::min(std::max(v, 0.0), double(size - 1))); }

// The cubic convolution kernel in its two pieces, as a function of the distance between a tap and
// the coordinate. The pieces meet at 0 for d = 1 and the outer one reaches 0 at d = 2, while
// Cubic(0) is 1. Between 1 and 2 the value is negative, for example Cubic(1.25) = -0.10546875.
double Cubic(double d) {
    const double a = -0.75;
    d = std::fabs(d);
    if (d <= 1) return (a + 2) * d * d * d - (a + 3) * d * d + 1;
    if (d <= 2) return a * d * d * d - 5 * a * d * d + 8 * a * d - 4 * a;
    return 0;
}

// The source taps of one output coordinate and their weights: one tap for the nearest modes,
// two for bilinear, four for cubic.
struct Taps {
    int index[4];
    double weight[4];
    int count;
};

// Works on one axis at a time; the Interp test calls it for rows and for columns and multiplies
// the weights. The taps are bounded after the fraction is taken, so s = -0.25 keeps f = 0.75 with
// both bilinear taps on pixel 0.
Taps TapsFor(int mode, int i, float scale, float offset, int size) {
    // The coordinate is a float rounded once, by the fused multiply-add. A coordinate in double
    // could fall on the other side of a whole number and choose another tap.
    const float s = std::fma(scale, float(i), offset);
    // From here on the arithmetic is in double, so the floor and the fraction of the float
    // coordinate add no error worth counting. For negative s the floor goes down: -0.25 has base
    // -1.
    const double base = std::floor(s), f = double(s) - base;
    switch (mode) {
        case 1:
            return {{Clamp(base, size)}, {1}, 1};
        case 4: {
            // Halves go away from zero: 0.5 gives 1 and -0.5 gives -1, which Clamp brings to 0.
            // The half is added in double because in float 0.49999997 + 0.5 would round up to 1
            // and select the wrong pixel.
            const double r = s >= 0 ? std::floor(double(s) + 0.5) : std::ceil(double(s) - 0.5);
            return {{Clamp(r, size)}, {1}, 1};
        }
        case 2:
            return {{Clamp(base, size), Clamp(base + 1, size)}, {1 - f, f}, 2};
        default: {
            // The kernel's own float weights (held to the double kernel by
            // CubicWeightsFollowTheKernel); taps, clamping, caching and sums are checked here.
            int32_t unused[4];
            float w[4];
            // A one-column table with scale 0 and offset s evaluates the weights at s itself. The
            // taps it writes are dropped, since the reference derives its own with Clamp below.
            TarnCubicTable(unused, w, 1, size, 0.0f, s);
            return {{Clamp(base - 1, size), Clamp(base, size), Clamp(base + 1, size),
                     Clamp(base + 2, size)},
                    {w[0], w[1], w[2], w[3]},
                    4};
        }
    }
}

// One resampling setup: the mapping of both axes and the output size, oh rows by ow columns. The
// input size comes from kShapes, which is 5 x 7 throughout.
struct InterpCase {
    const char* name;
    int mode;
    float scaleX, scaleY, offsetX, offsetY;
    int oh, ow;
};

// The offsets and sizes are chosen to leave the source on both sides. In "bilinear past the end" x
// runs from 3.5 to 9.5 with 6 as the last column, and y from -2.5 to 1.5. A half-pixel x2 mapping
// is (i + 0.5) * 0.5 - 0.5, which is 0.5 * i - 0.25.
const InterpCase kInterpCases[] = {
    {"nearest x2", 1, 0.5f, 0.5f, 0.0f, 0.0f, 10, 14},
    {"nearest down, beyond the end", 1, 1.7f, 2.3f, 0.6f, -0.7f, 4, 5},
    {"rounded half pixel", 4, 0.5f, 0.5f, -0.25f, -0.25f, 9, 13},
    {"rounded odd", 4, 0.73f, 1.31f, -0.6f, 0.5f, 7, 11},
    {"bilinear x2 half pixel", 2, 0.5f, 0.5f, -0.25f, -0.25f, 10, 14},
    {"bilinear down", 2, 2.1f, 1.6f, 0.55f, 0.3f, 3, 4},
    {"bilinear past the end", 2, 1.0f, 1.0f, 3.5f, -2.5f, 5, 7},
    {"cubic x2 half pixel", 3, 0.5f, 0.5f, -0.25f, -0.25f, 10, 14},
    {"cubic odd", 3, 0.61f, 1.37f, -0.9f, 0.2f, 8, 9},
    {"cubic identity", 3, 1.0f, 1.0f, 0.0f, 0.0f, 5, 7},
};

struct Shape {
    int n, c, h, w;
};
// The channel counts fall below, on and above a multiple of four, the width of a packed group: 1
// and 3 leave padding, 4 fills one group, 5 and 9 spill into another. The second shape adds a
// batch.
const Shape kShapes[] = {{1, 1, 5, 7}, {2, 3, 5, 7}, {1, 4, 5, 7}, {1, 5, 5, 7}, {1, 9, 5, 7}};

// Runs each case on both runners and compares their outputs with each other first; the reference
// then needs to be checked against the single-threaded output alone.
TEST(CpuResizeTest, InterpMatchesTheTapReferenceOnOneAndFourThreads) {
    CpuOpRunner one(1), four(4);
    uint32_t seed = 580;
    for (const InterpCase& c : kInterpCases) {
        for (const Shape& s : kShapes) {
            // The seed moves on for each combination, so every case and shape has its own input,
            // and a failing one can be reproduced from its position in the loops.
            auto in = tarn_test::RandomPacked({s.n, s.c, s.h, s.w}, ++seed);
            // The two outputs start from different fills. An element that neither run writes
            // therefore differs between them and fails the SameBits check, instead of passing as
            // equal leftovers.
            auto out1 = tarn_test::Packed({s.n, s.c, c.oh, c.ow}, 55.0f);
            auto out4 = tarn_test::Packed({s.n, s.c, c.oh, c.ow}, -55.0f);
            const Tarn::OpT op = InterpOp(c.mode, c.scaleX, c.scaleY, c.offsetX, c.offsetY);
            ASSERT_EQ(one.run(op, {in.get()}, {out1.get()}), Tarn::ERROR_NONE) << c.name;
            ASSERT_EQ(four.run(op, {in.get()}, {out4.get()}), Tarn::ERROR_NONE) << c.name;
            EXPECT_TRUE(tarn_test::SameBits(*out1, *out4)) << c.name;
            // Channels rounded up to whole groups of four: 5 channels give (5 + 3) / 4 * 4 = 8
            // lanes.
            const int lanes = (s.c + 3) / 4 * 4;  // padding lanes are resampled too
            for (int b = 0; b < s.n; ++b)
                for (int ch = 0; ch < lanes; ++ch)
                    for (int y = 0; y < c.oh; ++y) {
                        const Taps ty = TapsFor(c.mode, y, c.scaleY, c.offsetY, s.h);
                        for (int x = 0; x < c.ow; ++x) {
                            const Taps tx = TapsFor(c.mode, x, c.scaleX, c.offsetX, s.w);
                            // The magnitude sums the absolute terms of the blend and scales the
                            // tolerance below. Cubic weights can be negative, so the terms may
                            // cancel to a result near zero, where a tolerance relative to the
                            // result itself would be too tight.
                            double want = 0, magnitude = 0;
                            for (int i = 0; i < ty.count; ++i)
                                for (int j = 0; j < tx.count; ++j) {
                                    const double v = in->host<float>()[PackedIndex(
                                        b, ch, ty.index[i], tx.index[j], lanes, s.h, s.w)];
                                    want += ty.weight[i] * tx.weight[j] * v;
                                    magnitude += std::fabs(ty.weight[i] * tx.weight[j] * v);
                                }
                            const float got =
                                out1->host<float>()[PackedIndex(b, ch, y, x, lanes, c.oh, c.ow)];
                            // The nearest modes have one tap of weight 1, so the reference is an
                            // input value unchanged and the match must be exact. The blending
                            // modes are allowed rounding in proportion to the magnitude.
                            if (c.mode == 1 || c.mode == 4) {
                                ASSERT_EQ(got, float(want)) << c.name << " at " << y << "," << x;
                            } else {
                                ASSERT_TRUE(tarn_test::WithinUlps(got, want, magnitude, 8))
                                    << c.name << " channel " << ch << " at " << y << "," << x;
                            }
                        }
                    }
        }
    }
}

// With scale 1 and offset 0 every coordinate is whole, so the fraction is 0: bilinear weights
// become 1 and 0, cubic ones 0, 1, 0, 0. Interpolation must then return the input to the bit.
TEST(CpuResizeTest, IdentityScalesCopyTheInputInEveryMode) {
    CpuOpRunner runner(1);
    auto in = tarn_test::RandomPacked({1, 6, 5, 9}, 3);
    for (int mode = 1; mode <= 4; ++mode) {
        auto out = tarn_test::Packed({1, 6, 5, 9});
        ASSERT_EQ(runner.run(InterpOp(mode, 1, 1, 0, 0), {in.get()}, {out.get()}),
                  Tarn::ERROR_NONE);
        EXPECT_TRUE(tarn_test::SameBits(*in, *out)) << "mode " << mode;
    }
}

TEST(CpuResizeTest, ColumnTablesAtTheEdges) {
    // One single-column query of the nearest table: rounded selects rounding instead of the floor,
    // and want is the column after bounding to 0 .. 3.
    struct Row {
        const char* name;
        float offset;
        bool rounded;
        int want;
    };
    // Scale 0 puts every output column at the offset; the input is 4 columns wide.
    const Row rows[] = {
        {"floor of -0.7 clamps to 0", -0.7f, false, 0},
        {"floor of 1.99 is 1", 1.99f, false, 1},
        {"beyond the last column", 9.5f, false, 3},
        {"0.5 rounds up", 0.5f, true, 1},
        {"1.5 rounds to 2", 1.5f, true, 2},
        {"1.4999999 rounds to 1", 1.4999999f, true, 1},
        {"the float below one half rounds to 0", 0.49999997f, true, 0},
        {"-0.4 rounds to 0", -0.4f, true, 0},
        {"-0.6 rounds to -1, bounded to 0", -0.6f, true, 0},
    };
    for (const Row& row : rows) {
        // The start value is none of the expected columns, so a call that writes nothing fails.
        int32_t column = -5;
        // One output column, an input width of 4 and scale 0, so the coordinate is exactly
        // row.offset.
        TarnNearestColumns(&column, 1, 4, 0.0f, row.offset, row.rounded);
        EXPECT_EQ(column, row.want) << row.name;
    }
    // Bilinear at -0.25: both taps 0, the second weighing 0.75.
    int32_t pairs[2];
    float weight;
    // The table holds two taps per column but one weight, that of the second tap; the first takes
    // the remainder. Here floor(-0.25) is -1, so the taps -1 and 0 are both bounded to column 0.
    TarnBilinearTable(pairs, &weight, 1, 4, 0.0f, -0.25f);
    EXPECT_EQ(pairs[0], 0);
    EXPECT_EQ(pairs[1], 0);
    // 0.75 has an exact float representation, and so does -0.25 - (-1), so no tolerance is needed.
    EXPECT_EQ(weight, 0.75f);
    // Cubic at -0.25: taps -2 .. 1 bounded to 0, 0, 0, 1; fraction 0.75; weights summing to 1.
    int32_t taps[4];
    float weights[4];
    TarnCubicTable(taps, weights, 1, 4, 0.0f, -0.25f);
    EXPECT_EQ(std::vector<int32_t>(taps, taps + 4), (std::vector<int32_t>{0, 0, 0, 1}));
    // The outer weights are the kernel at the distance from -0.25 to the unbounded taps: 1.75 to
    // tap -2 and 1.25 to tap 1. Bounding a tap changes which pixel it reads, not its weight.
    EXPECT_NEAR(weights[0], Cubic(1.75), 1e-7);
    EXPECT_NEAR(weights[3], Cubic(1.25), 1e-7);
    EXPECT_NEAR(weights[0] + weights[1] + weights[2] + weights[3], 1.0, 1e-6);
    // At a whole coordinate the weights are 0, 1, 0, 0 exactly.
    TarnCubicTable(taps, weights, 1, 4, 0.0f, 2.0f);
    // Comparing as float vectors treats minus zero as equal to zero, so the sign of a zero weight
    // does not matter here.
    EXPECT_EQ(std::vector<float>(weights, weights + 4), (std::vector<float>{0, 1, 0, 0}));
}

TEST(CpuResizeTest, CubicWeightsFollowTheKernel) {
    // Fractions across [0, 1): each weight within a few units of float epsilon of the double
    // kernel with a = -0.75, and the four summing to 1.
    for (int k = 0; k < 256; ++k) {
        // 3 + k / 256 is exact in a float, so the fraction taken from it below is exact too and
        // the tolerance covers the weight arithmetic alone.
        const float s = 3.0f + k / 256.0f;
        int32_t taps[4];
        float w[4];
        TarnCubicTable(taps, w, 1, 8, 0.0f, s);
        const double f = s - 3.0;
        // The distances from s to the taps 2, 3, 4 and 5. For k = 64, s is 3.25 and they are 1.25,
        // 0.25, 0.75 and 1.75.
        const double want[4] = {Cubic(1 + f), Cubic(f), Cubic(1 - f), Cubic(2 - f)};
        for (int t = 0; t < 4; ++t) EXPECT_NEAR(w[t], want[t], 8 * FLT_EPSILON) << s;
        EXPECT_NEAR(w[0] + w[1] + w[2] + w[3], 1.0, 16 * FLT_EPSILON) << s;
        // The width of 8 leaves taps 2 to 5 inside the input, so this sees the taps without any
        // bounding.
        EXPECT_EQ(std::vector<int32_t>(taps, taps + 4), (std::vector<int32_t>{2, 3, 4, 5}));
    }
}

// The unqualified kernels are run beside their TarnScalar counterparts on the same tables and
// inputs, so any difference comes from the line arithmetic and not from the choice of taps.
TEST(CpuResizeTest, VectorLineKernelsEqualThePlainOnesBitForBit) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> value(-2.0f, 2.0f);
    const int inWidth = 40;
    // Sizes count floats, four lanes to a column. The row buffers hold 33 columns, the largest
    // width tried; a larger width in the list below needs larger buffers.
    std::vector<float> src(inWidth * 4), a(33 * 4), b(33 * 4), c(33 * 4), d(33 * 4);
    for (auto* v : {&src, &a, &b, &c, &d})
        for (float& x : *v) x = value(rng);
    // The widths sit on and beside multiples of 8 and 16, where a vector loop hands over to its
    // remainder, and include 1, where there may be no full vector at all.
    for (int width : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
        std::vector<int32_t> pairs(width * 2), taps(width * 4);
        std::vector<float> weights(width), cubic(width * 4);
        // The last of 33 columns lands at 1.13 * 32 - 0.4 = 35.76, so even its furthest cubic tap,
        // 37, lies inside the 40 input columns. The first column, at -0.4, exercises bounding at
        // the left edge.
        TarnBilinearTable(pairs.data(), weights.data(), width, inWidth, 1.13f, -0.4f);
        TarnCubicTable(taps.data(), cubic.data(), width, inWidth, 1.13f, -0.4f);
        std::vector<float> fast(width * 4), plain(width * 4);
        TarnBilinearRow(src.data(), fast.data(), pairs.data(), weights.data(), width);
        TarnScalar::TarnBilinearRow(src.data(), plain.data(), pairs.data(), weights.data(), width);
        EXPECT_EQ(fast, plain) << "bilinear row " << width;
        // The output buffers are reused from one kernel to the next. Each comparison has just
        // shown them equal, so stale contents could not tell the two forms apart; the kernels must
        // fill the whole line.
        TarnBilinearRowBlend(fast.data(), a.data(), b.data(), 0.3f, width);
        TarnScalar::TarnBilinearRowBlend(plain.data(), a.data(), b.data(), 0.3f, width);
        EXPECT_EQ(fast, plain) << "bilinear blend " << width;
        TarnCubicLine(src.data(), fast.data(), taps.data(), cubic.data(), width);
        TarnScalar::TarnCubicLine(src.data(), plain.data(), taps.data(), cubic.data(), width);
        EXPECT_EQ(fast, plain) << "cubic line " << width;
        // The cubic blend takes its four source rows as an array of pointers, in the order of
        // their weights.
        const float* rows[4] = {a.data(), b.data(), c.data(), d.data()};
        TarnCubicBlend(fast.data(), rows, cubic.data(), width);
        TarnScalar::TarnCubicBlend(plain.data(), rows, cubic.data(), width);
        EXPECT_EQ(fast, plain) << "cubic blend " << width;
    }
}

// fma(f, x, g y) as exact arithmetic gives it: the product f x kept whole, g y rounded to a
// float, and their sum rounded once. Both products and their sum fit a long double's 64 bits
// while the products lie within 2^16 of each other; `exact` says whether the sum did.
float OneRoundingBlend(float f, float x, float g, float y, bool* exact) {
    // Two 24-bit significands multiply to at most 48 bits, so the long double product is exact.
    // The next line multiplies in float on purpose, to take the one rounding that the unfused
    // product has.
    const long double kept = static_cast<long double>(f) * x;
    const long double rounded = g * y;
    const long double sum = kept + rounded;
    // The part of the rounded product that made it into the sum. The following line adds up what
    // was lost from both operands. With kept = 1 and rounded = 2^-70 the sum is 1, this part is 0,
    // and the loss of 2^-70 makes exact false.
    const long double roundedPart = sum - kept;
    *exact = (kept - (sum - roundedPart)) + (rounded - roundedPart) == 0.0L;
    // When exact is true this conversion is the sole rounding of the sum; otherwise the value
    // would have been rounded twice and cannot serve as a reference.
    return static_cast<float>(sum);
}

// The free bilinear passes fuse their step on the other side of the sum from the execution's
// row passes: the free line keeps the upper input's product exact and the free blend the lower
// row's, the row passes the other two. Each pass gives the one-rounding blend of its side, on
// weights where the two sides round apart; over the same tables the two kinds agree within two
// roundings of the larger product, exactly where both products are exact (weights 0, 1/2 and
// 1), and with a double reference; the vector forms equal the plain forms bit for bit.
TEST(CpuResizeTest, FreeBilinearPassesAgreeWithTheRowPasses) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    const int inWidth = 37;
    std::vector<float> src(inWidth * 4), a(33 * 4), b(33 * 4);
    for (auto* v : {&src, &a, &b})
        for (float& x : *v) x = value(rng);
    // p and q are the two inputs of the blend, unweighted, so the bound does not shrink with the
    // weights. For inputs 3 and 3 it is about 1.4e-6.
    auto closeTo = [](float x, float y, double p, double q) {
        return std::fabs(double(x) - double(y)) <= 2 * FLT_EPSILON * (std::fabs(p) + std::fabs(q));
    };
    // Each pass against the one-rounding blend of its fused side; `apart` records that the data
    // holds blends where the other side rounds to another float, so that a swap would show.
    bool apart = false;
    // Arguments come as the weight and input of the fused product, then those of the other one.
    // The captured apart accumulates over all calls in the test and is examined at the end.
    auto expectFusedSide = [&apart](float got, float fw, float fx, float ow, float ox,
                                    const char* pass) {
        bool exact = false, exactOther = false;
        const float want = OneRoundingBlend(fw, fx, ow, ox, &exact);
        const float other = OneRoundingBlend(ow, ox, fw, fx, &exactOther);
        // Without exact sums want would not be a valid reference. A failed ASSERT returns from
        // this lambda alone, so the loops around it go on with the next element.
        ASSERT_TRUE(exact && exactOther) << pass;
        EXPECT_EQ(got, want) << pass << ": weights " << fw << " on " << fx << ", " << ow << " on "
                             << ox;
        apart = apart || want != other;
    };
    for (int width : {1, 7, 8, 9, 15, 16, 17, 31, 32, 33}) {
        SCOPED_TRACE(width);
        std::vector<int32_t> pairs(width * 2);
        std::vector<float> weights(width);
        // The last column reaches 1.09 * 32 - 0.3 = 34.58, whose second tap, 35, is inside the 37
        // input columns. Replacing some weights afterwards leaves the taps as they are.
        TarnBilinearTable(pairs.data(), weights.data(), width, inWidth, 1.09f, -0.3f);
        // Whole and half-way weights among the fractions of the table.
        weights[0] = 0.0f;
        // The guards keep the writes inside the weight array, which has a single entry at width 1.
        if (width > 1) weights[1] = 0.5f;
        if (width > 2) weights[2] = 1.0f;
        std::vector<float> line(width * 4), plainLine(width * 4), row(width * 4);
        TarnBilinearLine(src.data(), line.data(), pairs.data(), weights.data(), width);
        TarnScalar::TarnBilinearLine(src.data(), plainLine.data(), pairs.data(), weights.data(),
                                     width);
        TarnBilinearRow(src.data(), row.data(), pairs.data(), weights.data(), width);
        EXPECT_EQ(line, plainLine);
        for (int i = 0; i < width; ++i) {
            const float w = weights[i];
            for (int k = 0; k < 4; ++k) {
                // pairs holds column numbers, two per output column, so they are multiplied by 4
                // to reach the lanes. x1 is the input that weights[i] belongs to, x0 the one that
                // gets the remainder.
                const float x0 = src[pairs[2 * i] * 4 + k], x1 = src[pairs[2 * i + 1] * 4 + k];
                const float got = line[i * 4 + k];
                // The two kinds of pass receive the same weights and inputs with the fused pair
                // exchanged: the free line fuses w * x1, the row pass (1 - w) * x0.
                expectFusedSide(got, w, x1, 1.0f - w, x0, "free line");
                expectFusedSide(row[i * 4 + k], 1.0f - w, x0, w, x1, "row");
                EXPECT_TRUE(closeTo(got, row[i * 4 + k], x0, x1)) << "column " << i;
                // The reference forms the remainder 1 - w in double and rounds to float once at
                // the end, so it need not equal either pass; the tolerance takes up the
                // difference.
                EXPECT_TRUE(closeTo(got, float((1 - double(w)) * x0 + double(w) * x1), x0, x1))
                    << "column " << i;
                // Multiplying by 0, 0.5 or 1 loses nothing for these inputs, which leaves one
                // rounding, that of the sum. It is then the same whichever product is fused.
                if (w == 0.0f || w == 0.5f || w == 1.0f) {
                    EXPECT_EQ(got, row[i * 4 + k]) << "column " << i;
                }
            }
        }
        // Three weights with exact products, for the equality check below, and two fractions whose
        // products round.
        for (float h : {0.0f, 0.5f, 1.0f, 0.3f, 0.8137f}) {
            std::vector<float> blend(width * 4), plainBlend(width * 4), rowBlend(width * 4);
            // The free blend takes the weight of the second row by address, the row blend by
            // value. Both weigh a by 1 - h and b by h.
            TarnBilinearBlend(blend.data(), a.data(), b.data(), &h, width);
            TarnScalar::TarnBilinearBlend(plainBlend.data(), a.data(), b.data(), &h, width);
            TarnBilinearRowBlend(rowBlend.data(), a.data(), b.data(), h, width);
            EXPECT_EQ(blend, plainBlend) << "h " << h;
            for (int i = 0; i < width * 4; ++i) {
                // Here the sides are the reverse of the line passes: the free blend fuses the
                // product of a, the row blend that of b.
                expectFusedSide(blend[i], 1.0f - h, a[i], h, b[i], "free blend");
                expectFusedSide(rowBlend[i], h, b[i], 1.0f - h, a[i], "row blend");
                EXPECT_TRUE(closeTo(blend[i], rowBlend[i], a[i], b[i])) << "h " << h << " " << i;
                EXPECT_TRUE(
                    closeTo(blend[i], float((1 - double(h)) * a[i] + double(h) * b[i]), a[i], b[i]))
                    << "h " << h << " " << i;
                if (h == 0.0f || h == 0.5f || h == 1.0f) {
                    EXPECT_EQ(blend[i], rowBlend[i]) << "h " << h;
                }
            }
        }
        // Blending a buffer with itself, as for equal upper and lower rows, gives it back.
        const float h = 0.37f;
        std::vector<float> self(width * 4);
        TarnBilinearBlend(self.data(), line.data(), line.data(), &h, width);
        // The final 3 is the bound on the inputs' absolute values, so the tolerance is two float
        // epsilons at the largest value, about 7.2e-7. Exact equality is not asked for, as h and 1
        // - h both round.
        for (int i = 0; i < width * 4; ++i) EXPECT_NEAR(self[i], line[i], 2 * FLT_EPSILON * 3);
    }
    EXPECT_TRUE(apart) << "no blend of these inputs tells the fused side";
}

TEST(CpuResizeTest, InterpModesAndResizes) {
    CpuOpRunner runner(1);
    auto in = tarn_test::RandomPacked({1, 2, 3, 4}, 9);
    auto out = tarn_test::Packed({1, 2, 6, 8});
    // An absent mode resizes but does not run.
    auto none = runner.create(InterpOp(0, 0.5f, 0.5f, 0, 0), {in.get()}, {out.get()});
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(runner.resizeAndExecute(none.get(), {in.get()}, {out.get()}),
              Tarn::ERROR_UNSUPPORTED);
    // Scale 0.5, offset 0, mode 1: output column x reads floor(x / 2).
    ASSERT_EQ(runner.run(InterpOp(1, 0.5f, 0.5f, 0, 0), {in.get()}, {out.get()}), Tarn::ERROR_NONE);
    // Row 5 of channel 1 is checked: 0.5 * 5 = 2.5 reads input row 2, and the last column, 7,
    // reads floor(3.5) = 3.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(out->host<float>()[PackedIndex(0, 1, 5, x, 2, 6, 8)],
                  in->host<float>()[PackedIndex(0, 1, 2, x / 2, 2, 3, 4)]);
    // One execution resized twice: the second tables follow the new sizes.
    auto execution = runner.create(InterpOp(2, 0.5f, 0.5f, 0, 0), {in.get()}, {out.get()});
    ASSERT_NE(execution, nullptr);
    ASSERT_EQ(runner.resizeAndExecute(execution.get(), {in.get()}, {out.get()}), Tarn::ERROR_NONE);
    auto bigger = tarn_test::RandomPacked({1, 2, 5, 6}, 10);
    auto bigOut = tarn_test::Packed({1, 2, 10, 12});
    ASSERT_EQ(runner.resizeAndExecute(execution.get(), {bigger.get()}, {bigOut.get()}),
              Tarn::ERROR_NONE);
    auto fresh = tarn_test::Packed({1, 2, 10, 12});
    ASSERT_EQ(runner.run(InterpOp(2, 0.5f, 0.5f, 0, 0), {bigger.get()}, {fresh.get()}),
              Tarn::ERROR_NONE);
    EXPECT_TRUE(tarn_test::SameBits(*bigOut, *fresh));
    // An empty input has nothing to sample; an output buffer short of its planes is refused.
    auto empty = tarn_test::Packed({1, 2, 0, 4});
    EXPECT_EQ(runner.run(InterpOp(3, 1, 1, 0, 0), {empty.get()}, {out.get()}), Tarn::ERROR_SHAPE);
    // A planar tensor of this shape holds 2 * 6 * 8 = 96 floats, while packed planes take four
    // lanes for the two channels, 4 * 6 * 8 = 192. Writing the packed result into it would run
    // past its end.
    std::unique_ptr<Tensor> planar(Tensor::create<float>({1, 2, 6, 8}, nullptr, Tensor::CAFFE));
    EXPECT_EQ(runner.run(InterpOp(3, 0.5f, 0.5f, 0, 0), {in.get()}, {planar.get()}),
              Tarn::ERROR_SHAPE);
    EXPECT_EQ(runner.run(tarn_test::MakeBareOp(Tarn::OpType_Interp), {in.get()}, {out.get()}),
              Tarn::ERROR_NO_EXECUTION);
}

// ---- CropAndResize -----------------------------------------------------------------------------

Tarn::OpT CropOp(int method, float fill) {
    Tarn::CropAndResizeParamT p;
    p.method = static_cast<Tarn::CropAndResizeMethod>(method);
    p.extrapolationValue = fill;
    return tarn_test::MakeOp(Tarn::OpType_CropAndResize, std::move(p));
}

// Owns the four inputs and the output of one run. The runner is handed raw pointers from it, so it
// must stay alive until the results have been read.
struct CropRun {
    std::unique_ptr<Tensor> images, boxes, indices, size, output;
};

// The number of boxes is taken from indices, and boxes must hold exactly four floats for each: a
// longer vector would be copied past the end of the tensor. The images are laid out with depth
// last, not packed.
CropRun MakeCrop(int batch, int h, int w, int depth, const std::vector<float>& boxes,
                 const std::vector<int>& indices, int cropH, int cropW, uint32_t seed) {
    CropRun r;
    r.images.reset(Tensor::create<float>({batch, h, w, depth}));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (int i = 0; i < r.images->elementSize(); ++i) r.images->host<float>()[i] = value(rng);
    const int n = int(indices.size());
    r.boxes.reset(Tensor::create<float>({n, 4}));
    std::copy(boxes.begin(), boxes.end(), r.boxes->host<float>());
    r.indices.reset(Tensor::create<int32_t>({n}));
    std::copy(indices.begin(), indices.end(), r.indices->host<int32_t>());
    r.size.reset(Tensor::create<int32_t>({2}));
    r.size->host<int32_t>()[0] = cropH;
    r.size->host<int32_t>()[1] = cropW;
    r.output.reset(Tensor::create<float>({n, cropH, cropW, depth}));
    // 42 is neither the fill value nor zero and lies outside the range of the image values, so an
    // output element left unwritten cannot match an expected result.
    std::fill(r.output->host<float>(), r.output->host<float>() + r.output->elementSize(), 42.0f);
    return r;
}

TEST(CpuResizeTest, CropAndResizeMatchesThePerElementReference) {
    CpuOpRunner runner(1);
    const int batch = 2, h = 6, w = 7, depth = 3;
    // Each box is y1, x1, y2, x2 in fractions of the image, where 1 stands for the last row or
    // column: 0.8 on 6 rows is 0.8 * 5 = 4.
    const std::vector<float> boxes = {
        0.1f,  0.2f,  0.8f, 0.9f,  // inside
        -0.3f, -0.2f, 1.2f, 1.4f,  // reaching outside: fill at the outer samples
        0.5f,  0.0f,  0.5f, 1.0f,  // a single row at a whole coordinate
        0.9f,  0.7f,  0.2f, 0.1f,  // flipped
        0.0f,  0.0f,  1.0f, 1.0f,  // index -1: zeros
        0.0f,  0.0f,  1.0f, 1.0f,  // index = batch: zeros
    };
    const std::vector<int> indices = {0, 1, 1, 0, -1, 2};
    for (const int method : {0, 1, 2}) {
        // Crops of size 1 along either axis are included because they use the centre of the box,
        // while larger ones step from one edge to the other.
        for (const auto& crop : {std::pair<int, int>{4, 5}, {1, 3}, {3, 1}, {1, 1}}) {
            const int cropH = crop.first, cropW = crop.second;
            CropRun r = MakeCrop(batch, h, w, depth, boxes, indices, cropH, cropW, 77);
            ASSERT_EQ(runner.run(CropOp(method, -9.5f),
                                 {r.images.get(), r.boxes.get(), r.indices.get(), r.size.get()},
                                 {r.output.get()}),
                      Tarn::ERROR_NONE);
            const float* image = r.images->host<float>();
            // Linear index for the depth-last layout, returned in double for the reference sums.
            // It does no bounds check; callers pass coordinates already known to be inside.
            auto at = [&](int n, int y, int x, int c) {
                return double(image[((n * h + y) * w + x) * depth + c]);
            };
            for (std::size_t b = 0; b < indices.size(); ++b) {
                const float* bx = &boxes[b * 4];
                const int n = indices[b];
                for (int y = 0; y < cropH; ++y)
                    for (int x = 0; x < cropW; ++x)
                        for (int c = 0; c < depth; ++c) {
                            const float got =
                                r.output->host<float>()[((b * cropH + y) * cropW + x) * depth + c];
                            // A box whose image index is out of range gives zeros, not the
                            // extrapolation value. Skipping the rest also keeps at() from reading
                            // outside the image data.
                            if (n < 0 || n >= batch) {
                                EXPECT_EQ(got, 0.0f);
                                continue;
                            }
                            // Coordinates in single precision, a size-1 crop at the centre in
                            // double.
                            const float inY =
                                cropH > 1 ? bx[0] * (h - 1) + y * ((bx[2] - bx[0]) *
                                                                   ((h - 1) * (1.0f / (cropH - 1))))
                                          : float((double(bx[0]) + bx[2]) * ((h - 1) * 0.5));
                            const float inX =
                                cropW > 1 ? bx[1] * (w - 1) + x * ((bx[3] - bx[1]) *
                                                                   ((w - 1) * (1.0f / (cropW - 1))))
                                          : float((double(bx[1]) + bx[3]) * ((w - 1) * 0.5));
                            // The borders count as inside, so a coordinate of exactly h - 1 is
                            // still sampled. Box 1 starts at row -0.3 * 5 = -1.5 and gets the fill
                            // there.
                            const bool rowOut = inY < 0 || inY > h - 1;
                            const bool out = rowOut || inX < 0 || inX > w - 1;
                            // The outside test comes before the method, so the fill value applies
                            // to all three, method 2 included.
                            if (out) {
                                EXPECT_EQ(got, -9.5f) << "box " << b << " at " << y << "," << x;
                            } else if (method == 1) {
                                // std::round sends halves away from zero, so 2.5 reads row 3. A
                                // coordinate within 0 .. h - 1 cannot round to a row outside the
                                // image.
                                EXPECT_EQ(got, float(at(n, int(std::round(inY)),
                                                        int(std::round(inX)), c)));
                            } else if (method == 2) {
                                EXPECT_EQ(got, 0.0f);
                            } else {
                                // Ceil rather than floor plus one: at a whole coordinate both taps
                                // coincide, so the last row, at inY = h - 1, does not reach for a
                                // row beyond it.
                                const int t = int(std::floor(inY)), bt = int(std::ceil(inY));
                                const int l = int(std::floor(inX)), rt = int(std::ceil(inX));
                                const double dy = inY - t, dx = inX - l;
                                const double want =
                                    (1 - dy) * ((1 - dx) * at(n, t, l, c) + dx * at(n, t, rt, c)) +
                                    dy * ((1 - dx) * at(n, bt, l, c) + dx * at(n, bt, rt, c));
                                // The four corners are summed without their weights, which gives a
                                // bound at least as wide as the weighted terms would.
                                const double magnitude =
                                    std::fabs(at(n, t, l, c)) + std::fabs(at(n, t, rt, c)) +
                                    std::fabs(at(n, bt, l, c)) + std::fabs(at(n, bt, rt, c));
                                EXPECT_TRUE(tarn_test::WithinUlps(got, want, magnitude, 8))
                                    << "box " << b << " at " << y << "," << x;
                            }
                        }
            }
        }
    }
}

TEST(CpuResizeTest, CropAndResizeRefusesShortInputs) {
    CpuOpRunner runner(1);
    CropRun r = MakeCrop(1, 3, 3, 2, {0, 0, 1, 1}, {0}, 2, 2, 1);
    // Three coordinates for the box instead of four, with the other inputs valid, so the boxes
    // alone cause the refusal.
    std::unique_ptr<Tensor> shortBoxes(Tensor::create<float>({1, 3}));
    EXPECT_EQ(
        runner.run(CropOp(0, 0), {r.images.get(), shortBoxes.get(), r.indices.get(), r.size.get()},
                   {r.output.get()}),
        Tarn::ERROR_SHAPE);
    EXPECT_EQ(runner.run(tarn_test::MakeBareOp(Tarn::OpType_CropAndResize),
                         {r.images.get(), r.boxes.get(), r.indices.get(), r.size.get()},
                         {r.output.get()}),
              Tarn::ERROR_NO_EXECUTION);
}

// ---- GridSample --------------------------------------------------------------------------------

Tarn::OpT GridOp(int kind, int border, bool aligned) {
    Tarn::GridSampleParamT p;
    p.mode = static_cast<Tarn::SampleMode>(kind);
    p.paddingMode = static_cast<int8_t>(border);
    p.alignCorners = aligned;
    return tarn_test::MakeOp(Tarn::OpType_GridSample, std::move(p));
}

TEST(CpuResizeTest, GridSampleMatchesThePerElementReferenceOnOneAndFourThreads) {
    CpuOpRunner one(1), four(4);
    const int n = 2, c = 5, ih = 5, iw = 6, oh = 4, ow = 7;
    auto image = tarn_test::RandomPacked({n, c, ih, iw}, 21);
    std::unique_ptr<Tensor> grid(Tensor::create<float>({n, oh, ow, 2}));
    std::mt19937 rng(22);
    // The range exceeds -1 .. 1, so some points fall outside the image and the border handling is
    // used.
    std::uniform_real_distribution<float> coordinate(-1.4f, 1.4f);
    for (int i = 0; i < grid->elementSize(); ++i) grid->host<float>()[i] = coordinate(rng);
    // Some whole-pixel and corner positions among the random ones.
    const float fixed[] = {-1, -1, 1, 1, 0, 0, -1, 1, 0.2f, -0.6f};
    std::copy(std::begin(fixed), std::end(fixed), grid->host<float>());
    // Five channels take two groups of four; the padding lanes are compared as well.
    const int lanes = 8;
    for (const int kind : {0, 1, 2}) {
        for (const int border : {0, 1, 3}) {
            for (const bool aligned : {false, true}) {
                auto out1 = tarn_test::Packed({n, c, oh, ow}, 5.0f);
                auto out4 = tarn_test::Packed({n, c, oh, ow}, 6.0f);
                const Tarn::OpT op = GridOp(kind, border, aligned);
                ASSERT_EQ(one.run(op, {image.get(), grid.get()}, {out1.get()}), Tarn::ERROR_NONE);
                ASSERT_EQ(four.run(op, {image.get(), grid.get()}, {out4.get()}), Tarn::ERROR_NONE);
                EXPECT_TRUE(tarn_test::SameBits(*out1, *out4));
                // Reads one source pixel under the current border rule. With border 0 an outside
                // tap contributes 0 to the blend, so a point near the edge fades out; otherwise
                // row and column are each bounded to the image.
                auto pixel = [&](int b, int ch, long r, long col) -> double {
                    if (r < 0 || r >= ih || col < 0 || col >= iw) {
                        if (border == 0) return 0.0;
                        r = std::min<long>(std::max<long>(r, 0), ih - 1);
                        col = std::min<long>(std::max<long>(col, 0), iw - 1);
                    }
                    return image
                        ->host<float>()[PackedIndex(b, ch, int(r), int(col), lanes, ih, iw)];
                };
                for (int b = 0; b < n; ++b)
                    for (int i = 0; i < oh; ++i)
                        for (int j = 0; j < ow; ++j) {
                            const float* g = grid->host<float>() + ((b * oh + i) * ow + j) * 2;
                            // Maps -1 .. 1 to pixel centres when aligned and to the outer pixel
                            // edges when not. The computation stays in float and in this order,
                            // since rounding decides the floor and with it the taps.
                            const float x = aligned ? ((g[0] + 1) * (iw - 1)) * 0.5f
                                                    : ((g[0] + 1) * iw - 1) * 0.5f;
                            const float y = aligned ? ((g[1] + 1) * (ih - 1)) * 0.5f
                                                    : ((g[1] + 1) * ih - 1) * 0.5f;
                            for (int ch = 0; ch < lanes; ++ch) {
                                double want, magnitude = 0;
                                if (kind == 1) {
                                    // Halves go up, so -0.5 gives pixel 0. This differs from the
                                    // rounded Interp mode, which sends -0.5 away from zero.
                                    want = pixel(b, ch, long(std::floor(y + 0.5f)),
                                                 long(std::floor(x + 0.5f)));
                                } else {
                                    // Floor, not truncation, keeps the fractions within 0 .. 1 for
                                    // negative coordinates: -0.25 gives r0 = -1 and fy = 0.75.
                                    const long r0 = long(std::floor(y)), c0 = long(std::floor(x));
                                    const double fy = y - r0, fx = x - c0;
                                    // At a whole coordinate the second tap is the first.
                                    const long r1 = fy > 0 ? r0 + 1 : r0, c1 = fx > 0 ? c0 + 1 : c0;
                                    const double v[4] = {pixel(b, ch, r0, c0), pixel(b, ch, r0, c1),
                                                         pixel(b, ch, r1, c0),
                                                         pixel(b, ch, r1, c1)};
                                    want = (1 - fy) * ((1 - fx) * v[0] + fx * v[1]) +
                                           fy * ((1 - fx) * v[2] + fx * v[3]);
                                    for (double e : v) magnitude += std::fabs(e);
                                }
                                const float got =
                                    out1->host<float>()[PackedIndex(b, ch, i, j, lanes, oh, ow)];
                                if (kind == 1) {
                                    ASSERT_EQ(got, float(want));
                                } else {
                                    ASSERT_TRUE(tarn_test::WithinUlps(got, want, magnitude, 8))
                                        << "kind " << kind << " border " << border << " at " << i
                                        << "," << j << " lane " << ch;
                                }
                            }
                        }
            }
        }
    }
}

TEST(CpuResizeTest, GridSampleCornersAndRounding) {
    CpuOpRunner runner(1);
    // One channel, a 1 x 4 image 10, 20, 30, 40.
    auto image = tarn_test::Packed({1, 1, 1, 4});
    // One channel still occupies a group of four lanes, so neighbouring pixels are four floats
    // apart. The outputs are read at 0, 4, 8 and 12 for the same reason.
    for (int x = 0; x < 4; ++x) image->host<float>()[x * 4] = 10.0f * (x + 1);
    std::unique_ptr<Tensor> grid(Tensor::create<float>({1, 1, 4, 2}));
    // x = -1 and 1, then pixel 1.5 and -0.5 (unaligned: gx = (2x + 1) / 4 - 1).
    const float g[8] = {-1, 0, 1, 0, 0, 0, -1, 0};
    std::copy(g, g + 8, grid->host<float>());
    auto out = tarn_test::Packed({1, 1, 1, 4});
    ASSERT_EQ(runner.run(GridOp(0, 0, true), {image.get(), grid.get()}, {out.get()}),
              Tarn::ERROR_NONE);
    EXPECT_EQ(out->host<float>()[0], 10.0f);  // the first pixel's centre
    EXPECT_EQ(out->host<float>()[4], 40.0f);  // the last one's
    ASSERT_EQ(runner.run(GridOp(1, 0, false), {image.get(), grid.get()}, {out.get()}),
              Tarn::ERROR_NONE);
    // Unaligned -1 is -0.5: floor(0) is column 0; 1 is 3.5: column 4 lies outside, so 0.
    EXPECT_EQ(out->host<float>()[0], 10.0f);
    EXPECT_EQ(out->host<float>()[4], 0.0f);
    // Nearest takes floor(1.5 + 0.5) = 2, the pixel holding 30. The fourth point repeats x = -1
    // and so gives 10 again.
    EXPECT_EQ(out->host<float>()[8], 30.0f);  // x = 1.5 takes column 2
    EXPECT_EQ(out->host<float>()[12], 10.0f);
    EXPECT_EQ(runner.run(tarn_test::MakeBareOp(Tarn::OpType_GridSample), {image.get(), grid.get()},
                         {out.get()}),
              Tarn::ERROR_NO_EXECUTION);
    // The grid has two points per row while the output is four columns wide, so it cannot supply a
    // position for each output pixel.
    std::unique_ptr<Tensor> shortGrid(Tensor::create<float>({1, 1, 2, 2}));
    EXPECT_EQ(runner.run(GridOp(0, 0, true), {image.get(), shortGrid.get()}, {out.get()}),
              Tarn::ERROR_SHAPE);
}

}  // namespace
