// Float and int8 pooling against a naive window reference over a grid of kernels, strides, pad
// modes and count modes on odd planes and channel counts around the 4-channel block; the vector
// plane kernels against the plain ones bit for bit; 1 and 4 threads identical.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <type_traits>
#include <vector>

#include "tarn/backend/cpu/compute/pool_kernels.h"
#include "tests/tarn/image_op_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::CpuOpRunner;
using tarn_test::PackedIndex;

// One pooling parameter set as an op stores it, before anything is resolved. PoolOp copies it into
// the op unchanged, Resolve works out what the op should make of it, and OutSize sizes the output
// from it. The last three fields have defaults so that a table row can stop after padType.
struct PoolCase {
    const char* name;
    int kernelX, kernelY, strideX, strideY, padX, padY;
    int padType;  // 0 explicit, 1 valid, 2 same, others kept as stored
    bool global = false;
    bool explicitPads = false;
    // Selects the average divisor: 1 counts the padding, 0 counts it only for padType 0 without
    // explicitPads, and other values count just the positions inside the input.
    int countMode = 0;
};

// Nothing is resolved here: a global case keeps its zero kernel and a valid case its stored pads,
// so the op under test has to work these out itself. The casts let through numbers such as pad
// type 3 or count mode 3 for the same reason.
Tarn::OpT PoolOp(const PoolCase& c, bool average) {
    Tarn::PoolParamT p;
    p.kernelX = c.kernelX;
    p.kernelY = c.kernelY;
    p.strideX = c.strideX;
    p.strideY = c.strideY;
    p.padX = c.padX;
    p.padY = c.padY;
    p.padType = static_cast<Tarn::PoolPadType>(c.padType);
    p.isGlobal = c.global;
    p.type = average ? Tarn::PoolType_AvePool : Tarn::PoolType_MaxPool;
    if (c.explicitPads) p.pads = {7, 7, 7, 7};  // only the presence counts
    p.countType = static_cast<Tarn::AvgPoolCountType>(c.countMode);
    return tarn_test::MakeOp(Tarn::OpType_Pooling, std::move(p));
}

// The window rules written out independently of the kernels' region walk.
struct Resolved {
    // Kernel, stride and left/top pad that really apply, in input cells. `include` says whether
    // the average divisor counts padding.
    int kx, ky, sx, sy, px, py;
    bool include;
};

// The steps depend on their order. Global first swaps in the input size as kernel and stride with
// no pad, and the pad type is applied to those numbers afterwards. For "global same" the output is
// 1, so the needed pad is 0 * iw + iw - iw = 0 and the window still covers the input exactly.
Resolved Resolve(const PoolCase& c, int iw, int ih, int ow, int oh) {
    Resolved r{c.kernelX, c.kernelY, c.strideX, c.strideY, c.padX, c.padY, false};
    if (c.global) r = {iw, ih, iw, ih, 0, 0, false};
    if (c.padType == 1) r.px = r.py = 0;
    if (c.padType == 2) {
        // Half of what the windows need beyond the input goes in front, rounded down. Kernel 3,
        // stride 2 on width 5 gives 3 outputs and needs 2 * 2 + 3 - 5 = 2, so pad 1; on width 6 it
        // needs 1, so pad 0 and the last window hangs over the far edge. The lower bound of 0
        // covers strides wider than the kernel, where the need can be negative.
        r.px = std::max(((ow - 1) * r.sx + r.kx - iw) / 2, 0);
        r.py = std::max(((oh - 1) * r.sy + r.ky - ih) / 2, 0);
    }
    // Tests the stored pad type and the presence of the pad list, not the resolved pads. Pad type
    // 3 therefore excludes padding under count mode 0 although its stored pads are used.
    const bool explicitMode = c.padType == 0 && !c.explicitPads;
    r.include = c.countMode == 1 || (c.countMode == 0 && explicitMode);
    return r;
}

// The result for one output lane. The magnitude is the scale for the rounding allowance of
// averages; maxima carry 0 there, as they are compared exactly.
struct Expected {
    double value;
    double magnitude;  // sum of |terms| / divisor
};

// Max: the maximum over the window positions clamped into the input. Average: the double sum of
// the positions inside, over the count of the padded window cut at pad past the end (include)
// or of the positions inside (exclude).
template <typename T>
Expected WindowReference(const T* plane, int iw, int ih, const Resolved& r, int x, int y, int lane,
                         bool average) {
    // Input position of the window's first cell. It is negative inside the left or top padding: x
    // 0 with pad 3 starts at -3.
    const int ox = x * r.sx - r.px, oy = y * r.sy - r.py;
    if (!average) {
        // The search starts at -FLT_MAX for floats and at -127, not -128, for int8, so a window
        // holding only -128 yields -127.
        double m = std::is_same<T, float>::value ? -FLT_MAX : -127.0;
        for (int ky = 0; ky < r.ky; ++ky)
            for (int kx = 0; kx < r.kx; ++kx) {
                // Clamping repeats an edge cell, which cannot change the maximum when the window
                // already holds that cell. It matters for a window wholly in the padding: kernel 2
                // with pad 3 covers columns -3 and -2, and both read column 0.
                const int yy = std::min(std::max(oy + ky, 0), ih - 1);
                const int xx = std::min(std::max(ox + kx, 0), iw - 1);
                // A plane holds four interleaved channels, so cells are four values apart and the
                // lane picks one of them.
                m = std::max(m, double(plane[(yy * iw + xx) * 4 + lane]));
            }
        return {m, 0.0};
    }
    double sum = 0.0, magnitude = 0.0;
    int inside = 0;
    for (int ky = 0; ky < r.ky; ++ky)
        for (int kx = 0; kx < r.kx; ++kx) {
            const int yy = oy + ky, xx = ox + kx;
            // Padding adds nothing to an average; unlike the maximum, it does not repeat the edge
            // cell.
            if (yy < 0 || yy >= ih || xx < 0 || xx >= iw) continue;
            sum += plane[(yy * iw + xx) * 4 + lane];
            magnitude += std::fabs(double(plane[(yy * iw + xx) * 4 + lane]));
            ++inside;
        }
    int n = inside;
    // The window is cut at ih + py and iw + px, so a last window that runs past the far padding
    // divides by less than the kernel area. Kernel 3, stride 2, pad 1 on width 6 has its fourth
    // window at 5, and min(8, 7) - 5 = 2 columns count instead of 3.
    if (r.include)
        n = (std::min(oy + r.ky, ih + r.py) - oy) * (std::min(ox + r.kx, iw + r.px) - ox);
    // A window wholly in the padding has no inside cells in exclude mode. It gives 0 here instead
    // of dividing by 0.
    if (n <= 0) return {0.0, 0.0};
    return {sum / n, magnitude / n};
}

// Some rows hold values that must be ignored: "2x2 s2 valid" stores pads of 5, and the global rows
// have kernel and stride 0. "windows in the padding" has pads larger than its kernel, so its first
// windows touch no input at all.
const PoolCase kCases[] = {
    {"global", 0, 0, 0, 0, 0, 0, 0, true},
    {"global same", 0, 0, 0, 0, 0, 0, 2, true},
    {"3x3 s1 same", 3, 3, 1, 1, 0, 0, 2},
    {"3x3 s2 same", 3, 3, 2, 2, 0, 0, 2},
    {"2x2 s2 valid", 2, 2, 2, 2, 5, 5, 1},
    {"3x3 s2 pad 1", 3, 3, 2, 2, 1, 1, 0},
    {"3x2 s1x2 pad 1,0 include", 3, 2, 1, 2, 1, 0, 0, false, false, 1},
    {"3x3 s1 pad 1 exclude", 3, 3, 1, 1, 1, 1, 0, false, false, 2},
    {"count mode 3 excludes", 3, 3, 1, 1, 1, 1, 0, false, false, 3},
    {"explicit pads exclude", 3, 3, 2, 1, 1, 2, 0, false, true},
    {"stored pad type 3", 2, 3, 1, 2, 1, 1, 3},
    {"windows in the padding", 2, 2, 1, 1, 3, 3, 0},
    {"5x4 s3x2 pad 2,1", 5, 4, 3, 2, 2, 1, 0},
    {"1x1 s2", 1, 1, 2, 2, 0, 0, 0},
};

// Output sizes: ceil mode for explicit pads, so that the last windows are cut by the border.
int OutSize(int in, int k, int s, int p, int padType, bool global) {
    // Has to come before the divisions, because the global rows store stride 0.
    if (global) return 1;
    if (padType == 2) return (in + s - 1) / s;
    if (padType == 1) return std::max((in - k) / s + 1, 1);
    // Adding s - 1 rounds the division up. Width 6 with kernel 3, stride 2, pad 1 gives (6 + 2 - 3
    // + 1) / 2 + 1 = 4 outputs, where rounding down would give 3. The bound of 1 keeps an output
    // when the kernel is larger than the padded input.
    return std::max((in + 2 * p - k + s - 1) / s + 1, 1);
}

// Batch, channels, height and width of an input, in the order the tensor shapes use.
struct Geometry {
    int n, c, h, w;
};
// The batch of 2 checks the offset from one image to the next, and the 1x1 plane is smaller than a
// 3x3 kernel, so border handling does all the work there.
const Geometry kGeometries[] = {
    {1, 1, 7, 9}, {1, 3, 5, 5}, {2, 4, 9, 13}, {1, 5, 1, 1}, {1, 9, 11, 6}};

TEST(CpuPoolTest, FloatPoolingMatchesTheWindowReferenceOnOneAndFourThreads) {
    CpuOpRunner one(1), four(4);
    // A fixed start, raised by one for each input, gives every combination its own data and makes
    // a failure repeatable.
    uint32_t seed = 58;
    for (const bool average : {false, true}) {
        for (const PoolCase& c : kCases) {
            for (const Geometry& g : kGeometries) {
                const int ow = OutSize(g.w, c.kernelX, c.strideX, c.padX, c.padType, c.global);
                const int oh = OutSize(g.h, c.kernelY, c.strideY, c.padY, c.padType, c.global);
                auto in = tarn_test::RandomPacked({g.n, g.c, g.h, g.w}, ++seed);
                // The two outputs start from different values, so a place that neither run writes
                // fails the bit comparison below.
                auto out1 = tarn_test::Packed({g.n, g.c, oh, ow}, 99.0f);
                auto out4 = tarn_test::Packed({g.n, g.c, oh, ow}, -99.0f);
                const Tarn::OpT op = PoolOp(c, average);
                ASSERT_EQ(one.run(op, {in.get()}, {out1.get()}), Tarn::ERROR_NONE) << c.name;
                ASSERT_EQ(four.run(op, {in.get()}, {out4.get()}), Tarn::ERROR_NONE) << c.name;
                EXPECT_TRUE(tarn_test::SameBits(*out1, *out4)) << c.name;
                // Needs the output size as well, since the pad of mode 2 depends on it.
                const Resolved r = Resolve(c, g.w, g.h, ow, oh);
                // Blocks of four channels, rounded up: 9 channels take 3.
                const int quads = (g.c + 3) / 4;
                for (int b = 0; b < g.n; ++b)
                    for (int q = 0; q < quads; ++q) {
                        // Padding lanes are pooled like the others.
                        const float* plane =
                            in->host<float>() + PackedIndex(b, q * 4, 0, 0, g.c, g.h, g.w);
                        for (int y = 0; y < oh; ++y)
                            for (int x = 0; x < ow; ++x)
                                for (int lane = 0; lane < 4; ++lane) {
                                    const Expected e =
                                        WindowReference(plane, g.w, g.h, r, x, y, lane, average);
                                    // The channel number runs up to quads * 4 - 1, which is 7 for
                                    // 5 channels, so the rounded-up count is passed instead of
                                    // g.c.
                                    const float got = out1->host<float>()[PackedIndex(
                                        b, q * 4 + lane, y, x, quads * 4, oh, ow)];
                                    if (average) {
                                        // n adds and one product by the reciprocal.
                                        const double ulps = (r.kx * r.ky + 2) / 2.0 + 1;
                                        // For a 3x3 kernel the allowance is (9 + 2) / 2 + 1 = 6.5
                                        // units in the last place. It is measured against the
                                        // magnitude because terms of opposite sign can cancel to a
                                        // tiny mean while their rounding errors remain.
                                        ASSERT_TRUE(
                                            tarn_test::WithinUlps(got, e.value, e.magnitude, ulps))
                                            << c.name << " avg " << g.c << "x" << g.h << "x" << g.w
                                            << " at " << y << "," << x;
                                    } else {
                                        // A maximum is a copy of one input value, with no
                                        // rounding, so equality is exact.
                                        ASSERT_EQ(got, float(e.value))
                                            << c.name << " max " << g.c << "x" << g.h << "x" << g.w
                                            << " at " << y << "," << x;
                                    }
                                }
                    }
            }
        }
    }
}

TEST(CpuPoolTest, Int8PoolingMatchesTheWindowReference) {
    CpuOpRunner runner(1);
    std::mt19937 rng(5858);
    // The full range includes -128, so windows can also meet the -127 starting value.
    std::uniform_int_distribution<int> value(-128, 127);
    for (const bool average : {false, true}) {
        for (const PoolCase& c : kCases) {
            const Geometry g{1, 5, 7, 9};
            const int ow = OutSize(g.w, c.kernelX, c.strideX, c.padX, c.padType, c.global);
            const int oh = OutSize(g.h, c.kernelY, c.strideY, c.padY, c.padType, c.global);
            std::unique_ptr<Tensor> in(
                Tensor::create<int8_t>({g.n, g.c, g.h, g.w}, nullptr, Tensor::CAFFE_C4));
            std::unique_ptr<Tensor> out(
                Tensor::create<int8_t>({g.n, g.c, oh, ow}, nullptr, Tensor::CAFFE_C4));
            // size() counts bytes, which for int8 equals the number of elements. The loop also
            // fills the unused lanes of the second block, and these are compared too.
            for (int i = 0; i < in->size(); ++i) in->host<int8_t>()[i] = int8_t(value(rng));
            ASSERT_EQ(runner.run(PoolOp(c, average), {in.get()}, {out.get()}), Tarn::ERROR_NONE);
            const Resolved r = Resolve(c, g.w, g.h, ow, oh);
            // Two blocks hold the 5 channels of the fixed geometry; a different channel count
            // there needs a different bound here.
            for (int q = 0; q < 2; ++q)
                for (int y = 0; y < oh; ++y)
                    for (int x = 0; x < ow; ++x)
                        for (int lane = 0; lane < 4; ++lane) {
                            // With a single batch, the block number alone gives the plane's
                            // offset.
                            const int8_t* plane = in->host<int8_t>() + q * g.h * g.w * 4;
                            const Expected e =
                                WindowReference(plane, g.w, g.h, r, x, y, lane, average);
                            // Means round to nearest, halves away from zero.
                            const double want = average ? std::round(e.value) : e.value;
                            ASSERT_EQ(out->host<int8_t>()[((q * oh + y) * ow + x) * 4 + lane],
                                      int(want))
                                << c.name << (average ? " avg" : " max") << " at " << y << "," << x;
                        }
        }
    }
}

// The four-output grouping of the inner region and its remainder, at vector-width edges.
TEST(CpuPoolTest, VectorPlaneKernelsEqualThePlainOnesBitForBit) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (int ow : {1, 7, 8, 9, 15, 16, 17, 31, 33}) {
        for (const PoolCase& c : kCases) {
            // Global rows hold stride 0, and OutSize is called below with global false, so it
            // would divide by it.
            if (c.global) continue;
            // Works back from the wanted output width to an input that gives it: 9 outputs with
            // kernel 3, stride 2, pad 1 need 8 * 2 + 3 - 2 = 17 columns. Large pads can push this
            // below 1, as for one output with kernel 2 and pad 3, hence the bound.
            const int iw = std::max((ow - 1) * c.strideX + c.kernelX - 2 * c.padX, 1);
            // Pad type 0 is passed whatever the case says, because the plane kernels below also
            // receive the stored pads as they are.
            const int ih = 5, oh = OutSize(ih, c.kernelY, c.strideY, c.padY, 0, false);
            std::vector<float> in(std::size_t(iw) * ih * 4);
            for (float& v : in) v = value(rng);
            std::vector<float> fast(std::size_t(ow) * oh * 4), plain(fast.size());
            Tarn::poolPlaneMax(in.data(), iw, ih, fast.data(), ow, oh, c.kernelX, c.kernelY,
                               c.strideX, c.strideY, c.padX, c.padY);
            Tarn::Scalar::poolPlaneMax(in.data(), iw, ih, plain.data(), ow, oh, c.kernelX,
                                       c.kernelY, c.strideX, c.strideY, c.padX, c.padY);
            // Comparing bytes is stricter than comparing floats: 0 and -0 count as different. The
            // factor 4 is the size of a float.
            EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), fast.size() * 4))
                << "max " << c.name << " ow " << ow;
            Tarn::poolPlaneAverage(in.data(), iw, ih, fast.data(), ow, oh, c.kernelX, c.kernelY,
                                   c.strideX, c.strideY, c.padX, c.padY, c.padType, c.countMode);
            Tarn::Scalar::poolPlaneAverage(in.data(), iw, ih, plain.data(), ow, oh, c.kernelX,
                                           c.kernelY, c.strideX, c.strideY, c.padX, c.padY,
                                           c.padType, c.countMode);
            EXPECT_EQ(0, std::memcmp(fast.data(), plain.data(), fast.size() * 4))
                << "average " << c.name << " ow " << ow;
        }
    }
}

// One-plane runs of the kernels on small inputs whose answers are known by hand.
struct PlaneRow {
    // The arguments of one direct kernel call and its answer. The pads are used as given, since no
    // op resolves them first.
    const char* name;
    std::vector<float> input;  // one channel; copied to all four lanes
    // padMode and countMode reach only the average kernel; rows for the maximum leave them 0.
    int iw, ih, ow, oh, kw, kh, sx, sy, px, py, padMode, countMode;
    bool average;
    // One value per output position, row by row, expected in all four lanes.
    std::vector<float> want;
};

TEST(CpuPoolTest, PlaneKernelEdgeRows) {
    // Row by row, four wide. The 3x3 window at the corner with pad 1 covers 1, 2, 5 and 6, which
    // is the sum of 14 behind the corner rows.
    const std::vector<float> grid4 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const float inf = std::numeric_limits<float>::infinity();
    // With stride 0 and pad 1 each window starts at -1 and reads column 0 twice, hence three ones.
    // The rows with kernel 1 << 30 only finish in reasonable time if the kernel limits its walk to
    // the cells the window shares with the input; excluding the padding, the average then divides
    // 14 by 3.
    const PlaneRow rows[] = {
        {"2x2 s2 on 4x4 has no border",
         grid4,
         4,
         4,
         2,
         2,
         2,
         2,
         2,
         2,
         0,
         0,
         0,
         0,
         false,
         {6, 8, 14, 16}},
        {"kernel 3 pad 1: first column is its overlap",
         {4, 9, 1, 7, 2},
         5,
         1,
         5,
         1,
         3,
         1,
         1,
         1,
         1,
         0,
         0,
         0,
         false,
         {9, 9, 9, 7, 7}},
        {"window wholly in the left padding reads column 0",
         {5, -3, 8},
         3,
         1,
         2,
         1,
         2,
         1,
         1,
         1,
         3,
         0,
         0,
         0,
         false,
         {5, 5}},
        {"kernel 0 gives the lowest float",
         {1, 2},
         2,
         1,
         2,
         1,
         0,
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         false,
         {-FLT_MAX, -FLT_MAX}},
        {"negative infinity gives the lowest float",
         {-inf, -inf},
         2,
         1,
         1,
         1,
         2,
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         false,
         {-FLT_MAX}},
        {"stride 0 with pad: every column a border column",
         {1, 5, 2},
         3,
         1,
         3,
         1,
         2,
         1,
         0,
         1,
         1,
         0,
         0,
         0,
         false,
         {1, 1, 1}},
        {"explicit, default count: corner divides by 9",
         grid4,
         4,
         4,
         1,
         1,
         3,
         3,
         1,
         1,
         1,
         1,
         0,
         0,
         true,
         {14.0f * (1.0f / 9.0f)}},
        {"exclude: corner divides by 4",
         grid4,
         4,
         4,
         1,
         1,
         3,
         3,
         1,
         1,
         1,
         1,
         0,
         2,
         true,
         {(1 + 2 + 5 + 6) / 4.0f}},
        {"same (resolved mode 2), default: corner divides by 4",
         grid4,
         4,
         4,
         1,
         1,
         3,
         3,
         1,
         1,
         1,
         1,
         2,
         0,
         true,
         {(1 + 2 + 5 + 6) / 4.0f}},
        {"include cut at pad past the end",
         {1, 2, 3, 4, 5},
         5,
         1,
         3,
         1,
         2,
         1,
         2,
         1,
         0,
         0,
         0,
         1,
         true,
         {1.5f, 3.5f, 5}},
        {"a window in the padding writes 0", {3, 3}, 2, 1, 1, 1, 2, 1, 1, 1, 3, 0, 0, 1, true, {0}},
        {"a huge kernel costs no more than the input",
         {4, 9, 1},
         3,
         1,
         1,
         1,
         1 << 30,
         1 << 30,
         1,
         1,
         0,
         0,
         0,
         0,
         false,
         {9}},
        {"a huge kernel averages the input it covers",
         {4, 9, 1},
         3,
         1,
         1,
         1,
         1 << 30,
         1 << 30,
         1,
         1,
         0,
         0,
         0,
         2,
         true,
         {14.0f * (1.0f / 3.0f)}},
        {"5 over 3 is the product with the reciprocal",
         {2, 3, 0},
         3,
         1,
         1,
         1,
         3,
         1,
         1,
         1,
         0,
         0,
         0,
         0,
         true,
         {5.0f * (1.0f / 3.0f)}},
    };
    for (const PlaneRow& row : rows) {
        // The output starts at 77, so the row expecting 0 proves that the kernel writes the zero
        // itself.
        std::vector<float> in(row.input.size() * 4), out(std::size_t(row.ow) * row.oh * 4, 77.0f);
        for (std::size_t i = 0; i < row.input.size(); ++i)
            std::fill(in.begin() + i * 4, in.begin() + i * 4 + 4, row.input[i]);
        if (row.average) {
            Tarn::poolPlaneAverage(in.data(), row.iw, row.ih, out.data(), row.ow, row.oh, row.kw,
                                   row.kh, row.sx, row.sy, row.px, row.py, row.padMode,
                                   row.countMode);
        } else {
            Tarn::poolPlaneMax(in.data(), row.iw, row.ih, out.data(), row.ow, row.oh, row.kw,
                               row.kh, row.sx, row.sy, row.px, row.py);
        }
        // The comparison is exact, so rows dividing by 3 or 9 state their answer as a product with
        // the reciprocal. A division by 4 needs no such care, because 1/4 is exact in binary.
        for (std::size_t i = 0; i < row.want.size(); ++i)
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ(out[i * 4 + lane], row.want[i]) << row.name << " output " << i;
    }
    // The product differs from the quotient in the last place.
    EXPECT_NE(5.0f * (1.0f / 3.0f), 5.0f / 3.0f);
}

TEST(CpuPoolTest, Int8MaximumStartsAtMinus127) {
    // Two columns of four lanes, both covered by the single 2x1 window below.
    const int8_t in[8] = {-128, -128, -128, -128, -128, -128, -128, -128};
    int8_t out[4] = {0, 0, 0, 0};
    Tarn::poolPlaneMax(in, 2, 1, out, 1, 1, 2, 1, 1, 1, 0, 0);
    for (int8_t v : out) EXPECT_EQ(v, -127);
}

// These cases go through the op instead of calling the plane kernels directly, so they check how
// stored parameters are resolved and when an execution is refused.
TEST(CpuPoolTest, ResolvedPadsAndCreatorChoices) {
    CpuOpRunner runner(1);
    // Same with input width 5, kernel 2, stride 2, output 3: needed 1, pad 0, so the last
    // window is column 4 alone (include divides by the column inside).
    auto in = tarn_test::Packed({1, 1, 1, 5});
    // Writes 1 to 5 into lane 0, the only real channel; the checks below read that lane alone.
    for (int x = 0; x < 5; ++x) in->host<float>()[x * 4] = float(x + 1);
    auto out = tarn_test::Packed({1, 1, 1, 3});
    // The stored pads of 9 must give way to the computed pad of 0.
    const PoolCase same{"same", 2, 1, 2, 1, 9, 9, 2, false, false, 1};
    ASSERT_EQ(runner.run(PoolOp(same, true), {in.get()}, {out.get()}), Tarn::ERROR_NONE);
    EXPECT_EQ(out->host<float>()[0], 1.5f);
    // Index 8 is lane 0 of the third output. Its window starts at column 4 and is cut at 5, so 5
    // is divided by 1.
    EXPECT_EQ(out->host<float>()[8], 5.0f);

    // Global pooling ignores stored kernel, stride and pad.
    auto global = tarn_test::Packed({1, 1, 1, 1});
    // If the stored numbers were used, the first window would lie at column -3, wholly in the
    // padding, and give 0 instead of the mean 15 / 5 = 3.
    const PoolCase g{"global", 1, 1, 1, 1, 3, 3, 0, true};
    ASSERT_EQ(runner.run(PoolOp(g, true), {in.get()}, {global.get()}), Tarn::ERROR_NONE);
    EXPECT_EQ(global->host<float>()[0], 3.0f);

    // Pool type 2 pools by maximum.
    Tarn::OpT maxOp = PoolOp({"k5", 5, 1, 1, 1, 0, 0, 1}, false);
    // Set after the op is built, because PoolOp only chooses between average and maximum. The
    // kernel of 5 spans the whole row, so the maximum is 5 where an average would give 3.
    maxOp.param.AsPoolParam()->type = static_cast<Tarn::PoolType>(2);
    ASSERT_EQ(runner.run(maxOp, {in.get()}, {global.get()}), Tarn::ERROR_NONE);
    EXPECT_EQ(global->host<float>()[0], 5.0f);

    // No parameter table: no execution.
    EXPECT_EQ(runner.run(tarn_test::MakeBareOp(Tarn::OpType_Pooling), {in.get()}, {out.get()}),
              Tarn::ERROR_NO_EXECUTION);
    // An output smaller than its shape's planes is refused, not written past.
    std::unique_ptr<Tensor> narrow(Tensor::create<float>({1, 1, 1, 3}, nullptr, Tensor::CAFFE));
    // In plain channel order this shape holds 3 floats, while a packed plane of the same shape
    // takes 3 * 4 = 12.
    EXPECT_EQ(runner.run(PoolOp(same, true), {in.get()}, {narrow.get()}), Tarn::ERROR_SHAPE);
    // Executing before any resize runs nothing.
    auto execution = runner.create(PoolOp(same, true), {in.get()}, {out.get()});
    // An assertion, not an expectation, so that the test stops before the pointer is used when
    // creation fails.
    ASSERT_NE(execution, nullptr);
    EXPECT_EQ(execution->onExecute({in.get()}, {out.get()}), Tarn::ERROR_NONE);
}

}  // namespace
