// Packed matrix kernels, the Strassen planner and the MatMul executions against a
// double-precision triple loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/compute/packed_matmul.h"
#include "tarn/backend/cpu/compute/strassen_matmul.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_matmul.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tests/tarn/cpu_op_runner.h"
#include "tests/tarn/shape_fixtures.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using TensorPtr = std::unique_ptr<Tensor>;
using tarn_test::UniformFloats;

// The sizes sit on and beside multiples of 8 and 16, so a run meets exact fits as well as
// remainders of one and of three against the 4-lane blocks: 15 leaves 3, 16 leaves 0, 17 leaves 1.
const int kSizes[] = {1, 7, 8, 9, 15, 16, 17, 31, 32, 33};

// Row-major e x l times l x h in double, with the sum of |a b| of every output for the
// tolerance.
struct MatMulReference {
    // Both vectors are row-major e x h, so one index, i * h + j, finds an output's exact value and
    // its error scale.
    std::vector<double> value;
    std::vector<double> magnitude;
};

// The inputs are plain row-major matrices, not packed ones. The bias is indexed by output column
// and must hold at least h values; null means no bias, and with l of 0 the result is the bias
// itself.
MatMulReference Multiply(const std::vector<float>& a, const std::vector<float>& b, int e, int l,
                         int h, const float* bias = nullptr) {
    MatMulReference r{std::vector<double>(std::size_t(e) * h),
                      std::vector<double>(std::size_t(e) * h)};
    for (int i = 0; i < e; ++i) {
        for (int j = 0; j < h; ++j) {
            double sum = bias ? bias[j] : 0.0, mag = bias ? std::fabs(bias[j]) : 0.0;
            for (int k = 0; k < l; ++k) {
                // Widening one factor before the multiplication makes the product double. Two
                // 24-bit float significands need at most 48 bits, which fit in a double's 53, so
                // barring extreme exponents the rounding left is that of the sum.
                const double p = double(a[std::size_t(i) * l + k]) * b[std::size_t(k) * h + j];
                sum += p;
                mag += std::fabs(p);
            }
            r.value[std::size_t(i) * h + j] = sum;
            r.magnitude[std::size_t(i) * h + j] = mag;
        }
    }
    return r;
}

void ExpectNear(float got, const MatMulReference& ref, std::size_t index, const char* what) {
    // Scaling by the sum of absolute products rather than by the result keeps the bound meaningful
    // when large terms cancel to nearly zero. The added 1 keeps it above zero for tiny operands. A
    // magnitude of 9 allows 40 * FLT_EPSILON, about 4.8e-6.
    const double tolerance = 4.0 * FLT_EPSILON * (ref.magnitude[index] + 1.0);
    EXPECT_NEAR(got, ref.value[index], tolerance) << what << " at " << index;
}

// A row-major e x l matrix in the planner's A layout [ceil(l/4)][e][4], zero lanes past l.
std::vector<float> PackRows(const std::vector<float>& a, int e, int l) {
    const int blocks = (l + 3) / 4;
    std::vector<float> packed(std::size_t(blocks) * e * 4, 0.0f);
    for (int i = 0; i < e; ++i) {
        for (int k = 0; k < l; ++k) {
            // The block k / 4 is the outermost index, then the row, then the lane. With e = 2 and
            // l = 5, row 1, column 4 lands at (1 * 2 + 1) * 4 + 0 = 12, and positions 13 to 15
            // keep the zero they were filled with.
            packed[(std::size_t(k / 4) * e + i) * 4 + k % 4] = a[std::size_t(i) * l + k];
        }
    }
    return packed;
}

// Takes the shape of the matrix as given and returns it as cols x rows. Callers build the stored
// form of a transposed operand with it while the reference keeps using the plain form.
std::vector<float> Transpose(const std::vector<float>& m, int rows, int cols) {
    std::vector<float> t(m.size());
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < cols; ++j) t[std::size_t(j) * rows + i] = m[std::size_t(i) * cols + j];
    }
    return t;
}

float Clamp(double v, float minimum, float maximum) {
    // The upper bound is applied first and the lower one last, so the minimum wins when the bounds
    // cross: 2.5 with minimum 3 and maximum 1 becomes 1, then 3. A kernel test below depends on
    // this order.
    return std::max(std::min(float(v), maximum), minimum);
}

TEST(PackedMatMul, TilesMatchDoubleForEverySizeWithAndWithoutTransposedB) {
    uint32_t seed = 1;
    for (int l : kSizes) {
        for (int h : kSizes) {
            const int hC4 = (h + 3) / 4;
            const std::vector<float> b = UniformFloats(std::size_t(l) * h, seed++);
            // The two destinations start from different markers. An element that neither packing
            // wrote would compare 123 with -7, so the equality below also demands that the padding
            // columns of the last block are filled.
            std::vector<float> packedB(std::size_t(hC4) * 4 * l, 123.0f);
            std::vector<float> packedBt(packedB.size(), -7.0f);
            TarnPackMatMulB(packedB.data(), b.data(), h, l, false);
            TarnPackMatMulB(packedBt.data(), Transpose(b, l, h).data(), h, l, true);
            ASSERT_EQ(packedB, packedBt) << "l " << l << " h " << h;
            // The bias is rounded up to whole blocks of four because the lanes past h also receive
            // it; h = 9 needs 12 values. Those extra values are compared further down.
            std::vector<float> bias = UniformFloats(std::size_t(hC4) * 4, seed++);
            for (int e : {1, 7, 15, 16}) {
                const std::vector<float> a = UniformFloats(std::size_t(e) * l, seed++);
                const std::vector<float> source = PackRows(a, e, l);
                std::vector<float> tile(16 * std::size_t(l) + 1, 0.0f);
                float* group[1] = {const_cast<float*>(source.data())};
                const int32_t info[4] = {1, e, 16, 1};
                // The four numbers are the rows and the depth to copy, then the row and depth
                // offsets inside the tile. Here a single source starts at the tile's origin.
                const int32_t el[4] = {e, l, 0, 0};
                TarnPackMatMulA(tile.data(), group, info, el);
                // One row of blocks takes e * 4 floats; the extra 4 leave a gap in which a write
                // past the last row shows up.
                const std::size_t cStride = std::size_t(e) * 4 + 4;
                std::vector<float> c(cStride * hC4, 99.0f);
                // The stride is handed over in bytes, hence cStride * 4, while l and h are counts
                // of elements.
                const std::size_t parameter[6] = {0, std::size_t(l), std::size_t(h), cStride * 4, 0,
                                                  0};
                const float post[4] = {1.0f, 1.0f, -0.5f, 0.75f};
                // The full kernel has no row count argument, so it serves just the 16-row tile;
                // the other row counts go through the variant that takes e.
                if (e == 16) {
                    TarnPackedMatMul(c.data(), tile.data(), packedB.data(), parameter, post,
                                     bias.data());
                } else {
                    TarnPackedMatMulRemain(c.data(), tile.data(), packedB.data(), e, parameter,
                                           post, bias.data());
                }
                const MatMulReference ref = Multiply(a, b, e, l, h, bias.data());
                for (int i = 0; i < e; ++i) {
                    for (int j = 0; j < h; ++j) {
                        // Output block j / 4, then row, then lane. With e = 7 the stride is 32, so
                        // row 2, column 5 is at 1 * 32 + 2 * 4 + 1 = 41.
                        const std::size_t at = (j / 4) * cStride + std::size_t(i) * 4 + j % 4;
                        const std::size_t r = std::size_t(i) * h + j;
                        // Clamping never moves two values further apart, so the tolerance of the
                        // unclamped sum still holds for the clamped one.
                        const float expect = Clamp(ref.value[r], -0.5f, 0.75f);
                        EXPECT_NEAR(c[at], expect, 4.0 * FLT_EPSILON * (ref.magnitude[r] + 1))
                            << "e " << e << " l " << l << " h " << h;
                    }
                    // Lanes past h hold the bias alone, clamped.
                    for (int j = h; j < hC4 * 4; ++j) {
                        const std::size_t at = (j / 4) * cStride + std::size_t(i) * 4 + j % 4;
                        // The comparison is exact because these lanes gain nothing from the
                        // products: the bias passes through with no rounding before the clamp.
                        EXPECT_EQ(c[at], Clamp(bias[j], -0.5f, 0.75f));
                    }
                }
                // Rows past e and the gap after each block are not written.
                for (int y = 0; y < hC4; ++y) {
                    for (std::size_t k = std::size_t(e) * 4; k < cStride; ++k) {
                        // The gap still holds its fill of 99, which the clamp to [-0.5, 0.75]
                        // could not have produced, so a stray write cannot pass for it.
                        EXPECT_EQ(c[y * cStride + k], 99.0f);
                    }
                }
            }
        }
    }
}

TEST(PackedMatMul, RemainOfSixteenEqualsFullTileAndEmptyDepthGivesClampedBias) {
    const int l = 9, h = 6;
    const std::vector<float> tile = UniformFloats(16 * l, 5);
    // Six columns round up to two blocks of four, which gives 8 packed columns at each of the l
    // depths.
    std::vector<float> b(8 * l, 0.0f);
    TarnPackMatMulB(b.data(), UniformFloats(std::size_t(l) * h, 6).data(), h, l, false);
    // The stride in bytes is that of 16 rows of 4 floats with no gap, so two blocks fill the 128
    // floats of each output exactly.
    const std::size_t parameter[6] = {0, std::size_t(l), std::size_t(h), 64 * 4, 0, 0};
    std::vector<float> full(128), remain(128);
    TarnPackedMatMul(full.data(), tile.data(), b.data(), parameter, nullptr, nullptr);
    TarnPackedMatMulRemain(remain.data(), tile.data(), b.data(), 16, parameter, nullptr, nullptr);
    // Both kernels take the same operands with neither bias nor clamp. The equality is exact, so
    // the remainder path may not add its terms in an order that rounds differently.
    EXPECT_EQ(full, remain);

    struct Case {
        float post[4];
        float expect;
    };
    const float bias[4] = {2.5f, 2.5f, 2.5f, 2.5f};
    // The bias of 2.5 lies inside [0, 6] and stays, is cut to the maximum of 1, and with the
    // crossed bounds 3 and 1 ends at 3 because the minimum is applied last.
    for (const Case& k :
         {Case{{1, 1, 0, 6}, 2.5f}, Case{{1, 1, 0, 1}, 1.0f}, Case{{1, 1, 3, 1}, 3.0f}}) {
        // A depth of 0 leaves no products to add, so the output must come from the bias and the
        // bounds alone. The operand pointers stay valid, though nothing in them may influence the
        // result.
        const std::size_t empty[6] = {0, 0, 4, 64 * 4, 0, 0};
        std::vector<float> c(64, -1.0f);
        TarnPackedMatMul(c.data(), tile.data(), b.data(), empty, k.post, bias);
        for (float v : c) EXPECT_EQ(v, k.expect);
    }
}

// The few-rows product against the packed tile on the same operands: every row count below a
// tile, column counts around the 4- and 16-column blocks, plain and transposed A and B (the
// wide layout packed from either), bias or none, clamped or not, with infinities and NaN among
// the values: the same bits.
TEST(PackedMatMul, FewRowsGiveTheBitsOfThePackedTile) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float clamp[4] = {1.0f, 1.0f, -0.5f, 0.75f};
    uint32_t seed = 700;
    // Sixteen rows are left out because they make a full tile; the reference here is the remainder
    // kernel, which takes the row count.
    for (int e = 1; e < 16; ++e) {
        for (int l : {1, 7, 8, 9, 33}) {
            for (int h : {1, 4, 7, 16, 17, 31, 40, 44}) {
                SCOPED_TRACE(::testing::Message() << "e " << e << " l " << l << " h " << h);
                // The seed grows by three for each case, so its parity flips from one column count
                // to the next and B is packed plain and transposed in turn.
                const bool transpose = seed % 2 == 1;
                std::vector<float> a = UniformFloats(std::size_t(e) * l, seed++);
                std::vector<float> b = UniformFloats(std::size_t(l) * h, seed++);
                // About one case in five carries the special values. The infinity enters row 0 of
                // the output and the NaN its last column, so both spread through sums that
                // otherwise hold finite terms.
                if (seed % 5 == 0) {
                    a[0] = inf;
                    b.back() = nan;
                }
                const std::vector<float> bias = UniformFloats(std::size_t((h + 3) / 4 * 4), seed++);
                const int hC4 = (h + 3) / 4;
                std::vector<float> packedB(std::size_t(hC4) * 4 * l);
                TarnPackMatMulB(packedB.data(), b.data(), h, l, false);
                // The wide layout rounds the columns up to 16, not 4: 17 columns take 32 per
                // depth. The fill of 5 is not zero, so padding that the packing leaves alone would
                // not look like padding by chance.
                std::vector<float> wide(std::size_t((h + 15) / 16) * 16 * l, 5.0f);
                TarnPackMatMulBWide(wide.data(), transpose ? Transpose(b, l, h).data() : b.data(),
                                    h, l, transpose);
                const std::vector<float> source = PackRows(a, e, l);
                std::vector<float> tile(16 * std::size_t(l));
                float* group[1] = {const_cast<float*>(source.data())};
                const int32_t info[4] = {1, e, 16, 1};
                const int32_t el[4] = {e, l, 0, 0};
                TarnPackMatMulA(tile.data(), group, info, el);
                const std::vector<float> at = Transpose(a, e, l);
                for (const float* post : {static_cast<const float*>(nullptr), clamp}) {
                    for (const float* withBias :
                         {static_cast<const float*>(nullptr), bias.data()}) {
                        std::vector<float> packedC(std::size_t(hC4) * e * 4);
                        // The output blocks follow each other without a gap: e rows of 4 floats
                        // are e * 16 bytes.
                        const std::size_t parameter[6] = {
                            0, std::size_t(l), std::size_t(h), std::size_t(e) * 16, 0, 0};
                        TarnPackedMatMulRemain(packedC.data(), tile.data(), packedB.data(), e,
                                               parameter, post, withBias);
                        std::vector<float> expect(std::size_t(e) * h);
                        for (int i = 0; i < e; ++i) {
                            for (int j = 0; j < h; ++j) {
                                // Brings the blocked output into row-major order for comparison.
                                // Just the first h columns are copied, so whatever the padding
                                // lanes hold, such as infinity times zero, does not count.
                                expect[std::size_t(i) * h + j] =
                                    packedC[(std::size_t(j / 4) * e + i) * 4 + j % 4];
                            }
                        }
                        // The few-rows kernel takes its bounds as plain arguments and has no null
                        // form for them, so an absent clamp is expressed as the whole finite float
                        // range.
                        const float minimum = post ? post[2] : -FLT_MAX;
                        const float maximum = post ? post[3] : FLT_MAX;
                        std::vector<float> c(std::size_t(e) * h, 9.0f);
                        const bool aT = seed % 3 == 0;
                        TarnFewRowsMatMul(c.data(), h, aT ? at.data() : a.data(), aT ? 1 : l,
                                          aT ? e : 1, wide.data(), e, l, h, 0, (h + 15) / 16,
                                          withBias, minimum, maximum);
                        // Compares bytes, since a NaN is unequal to itself and an element-wise
                        // comparison would fail on matching results. It also tells 0 from -0.
                        ASSERT_EQ(std::memcmp(c.data(), expect.data(), c.size() * 4), 0);
                    }
                }
            }
        }
    }
}

TEST(PackedMatMul, PackAFillsTheRangesOfSeveralSources) {
    // Two sources of 3 rows each fill rows 0-2 and 5-7 at depths 0-4 and 2-6 of one tile.
    const int l = 5;
    std::vector<float> s0 = PackRows(UniformFloats(3 * l, 11), 3, l);
    std::vector<float> s1 = PackRows(UniformFloats(3 * l, 12), 3, l);
    float* group[2] = {s0.data(), s1.data()};
    const int32_t info[4] = {2, 3, 16, 1};
    // Each source has four entries: rows, depth, first row and first depth in the tile. The second
    // source therefore starts at depth 2 and row 5, which is tile position 2 * 16 + 5 = 37.
    const int32_t el[8] = {3, l, 0, 0, 3, l, 5, 2};
    // Seven depths hold the second source's range of 2 to 6. The marker fills both tile and
    // expectation, so rows 3, 4 and 8 to 15 must come out untouched.
    std::vector<float> tile(16 * 7, -3.0f);
    TarnPackMatMulA(tile.data(), group, info, el);
    std::vector<float> expect(16 * 7, -3.0f);
    for (int n = 0; n < 2; ++n) {
        const std::vector<float>& s = n == 0 ? s0 : s1;
        for (int x = 0; x < l; ++x) {
            for (int y = 0; y < 3; ++y) {
                // The left side is the tile's layout, 16 rows per depth; the right side is the
                // source's, blocks of 3 rows by 4 lanes. At x = 4, y = 2 the source index is 4 *
                // (3 * 1 + 2) + 0 = 20.
                expect[(el[4 * n + 3] + x) * 16 + el[4 * n + 2] + y] =
                    s[4 * (3 * (x / 4) + y) + x % 4];
            }
        }
    }
    EXPECT_EQ(tile, expect);
}

TEST(PackedMatMul, StrassenMergeOfOneUnit) {
    std::vector<float> c11(4, 1), c12(4, 2), c21(4, 3), c22(4, 4), x(4, 10);
    // The merge works in place on the four quarters and only reads x. Here t = x + c12 = 12, so
    // c12 becomes 4 + 1 + 12 = 17, c21 becomes 12 + 3 = 15, c22 becomes 4 + 15 = 19, and c11 stays
    // 1.
    TarnStrassenMergeC4(c11.data(), c12.data(), c21.data(), c22.data(), x.data(), 4, 1, 1);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(c11[k], 1);
        EXPECT_EQ(x[k], 10);
        EXPECT_EQ(c12[k], 17);
        EXPECT_EQ(c21[k], 15);
        EXPECT_EQ(c22[k], 19);
    }
    // Rows of a wider merge, vector body and tail, against the formula in double.
    const std::size_t eSub = 5, hSub = 3, cStride = 4 * eSub + 4;
    std::vector<float> m[5];
    for (int i = 0; i < 5; ++i) m[i] = UniformFloats(cStride * hSub, 20 + i);
    std::vector<float> o[5];
    // The kernel overwrites three of the quarters, and the formula needs their values from before
    // the call, so copies are kept.
    for (int i = 0; i < 5; ++i) o[i] = m[i];
    TarnStrassenMergeC4(m[0].data(), m[1].data(), m[2].data(), m[3].data(), m[4].data(), cStride,
                        eSub, hSub);
    for (std::size_t y = 0; y < hSub; ++y) {
        for (std::size_t i = 0; i < 4 * eSub; ++i) {
            const std::size_t at = y * cStride + i;
            // x is dense, with a row pitch of 4 * eSub = 20, while the quarters use cStride = 24.
            // For y = 1 and i = 3, x is read at 23 and the quarters at 27.
            const float t = o[4][y * 4 * eSub + i] + o[1][at];
            // Float addition rounds at each step, so the exact comparison holds only while the
            // kernel groups its additions as these parentheses do.
            EXPECT_EQ(m[1][at], (o[3][at] + o[0][at]) + t);
            EXPECT_EQ(m[3][at], o[3][at] + (t + o[2][at]));
            EXPECT_EQ(m[2][at], t + o[2][at]);
            EXPECT_EQ(m[0][at], o[0][at]);
        }
    }
}

TEST(PackedMatMul, RowKernelSplitsOutputsOverThreadsAndAddsBias) {
    for (bool transposed : {false, true}) {
        for (int l : kSizes) {
            for (int h : {1, 5, 10, 33}) {
                const std::vector<float> a = UniformFloats(l, 30 + l);
                const std::vector<float> b = UniformFloats(std::size_t(l) * h, 31 + h);
                const std::vector<float> bias = UniformFloats(h, 32);
                // The kernel must be told the storage order: l x h as it stands, or h x l when
                // bTranspose is set. The reference always multiplies the plain b.
                const std::vector<float> stored = transposed ? Transpose(b, l, h) : b;
                const MatMulReference ref = Multiply(a, b, 1, l, h, bias.data());
                Tarn::MatMulRowParam param;
                param.l = l;
                param.h = h;
                param.numberThread = 3;
                param.bTranspose = transposed;
                // No thread share clears the output first, so an element that no share writes
                // keeps 1e30 and fails the comparison.
                std::vector<float> c(h, 1e30f);
                // The shares run one after another on the calling thread. That is enough to show
                // that their union covers the row, and it needs no thread pool.
                for (int t = 0; t < 3; ++t) {
                    TarnMatMulRowKernel(a.data(), stored.data(), c.data(), bias.data(), param, t);
                }
                for (int j = 0; j < h; ++j) ExpectNear(c[j], ref, j, "row kernel");
            }
        }
    }
    // h = 10 on three threads: thread 0 writes block 0 and element 8, thread 1 block 1 and
    // element 9, thread 2 nothing.
    const std::vector<float> a(4, 1.0f), b(40, 1.0f);
    Tarn::MatMulRowParam param;
    param.l = 4;
    param.h = 10;
    param.numberThread = 3;
    // The flags mark which outputs a share may write. Whole blocks of four are dealt out first and
    // the leftover columns after them, one at a time, so no column has two owners.
    const bool owned[3][10] = {{1, 1, 1, 1, 0, 0, 0, 0, 1, 0},
                               {0, 0, 0, 0, 1, 1, 1, 1, 0, 1},
                               {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (int t = 0; t < 3; ++t) {
        std::vector<float> c(10, -1.0f);
        TarnMatMulRowKernel(a.data(), b.data(), c.data(), nullptr, param, t);
        // An owned output is the sum of four products of 1, which is 4. The marker of -1 must
        // survive elsewhere, since a write outside the share would race with another thread.
        for (int j = 0; j < 10; ++j) EXPECT_EQ(c[j], owned[t][j] ? 4.0f : -1.0f) << t << " " << j;
    }
}

// The planner's saving estimate, restated: split when the multiplications saved outweigh the
// extra additions times the penalty.
bool RestatedSplit(long e, long l, long h) {
    // Halves are counted in whole units, 16 rows or 4 columns, and rounded down: 361 rows are 22
    // tiles, half is 11, so eSub is 176 and 9 rows remain beside the split.
    const long eSub = e / 16 / 2 * 16, hSub = h / 4 / 2 * 4, lSub = l / 4 / 2 * 4;
    // Rows and columns may leave a remainder, but the depth may not: it must halve into whole
    // blocks of four, so l = 12 never splits.
    if (eSub == 0 || hSub == 0 || l % 8 != 0) return false;
    // The extra work is four additions over quarters of A, four over quarters of B and seven over
    // quarters of C, the counts of Winograd's form of Strassen's method.
    const double extra = 4.0 * lSub * (eSub + hSub) + 7.0 * eSub * hSub;
    // For 320 cubed the halves are 160: save = 20 * (25600 + 2560 + 2560) = 614400 against 1.5 *
    // 384000 = 576000, so it splits. For 256 cubed it is 327680 against 368640, so it does not.
    const double save = double(e / 16) * (lSub * hSub + 16 * hSub + 16 * lSub);
    return save - 1.5 * extra > 0;
}

TEST(StrassenPlan, SplitDecisionsFollowTheSavingEstimate) {
    EXPECT_FALSE(Tarn::StrassenMatMul::shouldSplit(256, 256, 256, 1.5f));
    EXPECT_TRUE(Tarn::StrassenMatMul::shouldSplit(320, 320, 320, 1.5f));
    EXPECT_FALSE(Tarn::StrassenMatMul::shouldSplit(160, 160, 160, 1.5f));
    // 1024 splits twice: 1024 and 512 split, 256 does not.
    EXPECT_TRUE(Tarn::StrassenMatMul::shouldSplit(1024, 1024, 1024, 1.5f));
    EXPECT_TRUE(Tarn::StrassenMatMul::shouldSplit(512, 512, 512, 1.5f));
    // The lists include sizes that fail one condition alone, such as e = 16 with no half tile
    // pair, l = 12 and h = 4, and sizes with remainders such as 361 and 356.
    for (int e : {16, 32, 100, 256, 320, 361, 512, 1024, 4096}) {
        for (int l : {8, 12, 256, 320, 352, 1024, 4096}) {
            for (int h : {4, 8, 256, 356, 1024, 4096}) {
                EXPECT_EQ(Tarn::StrassenMatMul::shouldSplit(e, l, h, 1.5f), RestatedSplit(e, l, h))
                    << e << " " << l << " " << h;
            }
        }
    }
}

// A runtime of some threads and a backend on it.
using Engine = tarn_test::CpuEngine;

// The planner over packed operands, with a penalty of 0 so that every level that can split does.
std::vector<float> RunStrassen(Engine& engine, int maxDepth, int e, int l, int h,
                               const std::vector<float>& a, const std::vector<float>& b,
                               std::vector<float>* bias, std::size_t* units) {
    const int lC4 = (l + 3) / 4, hC4 = (h + 3) / 4;
    std::vector<float> packedA = PackRows(a, e, l);
    std::vector<float> packedB(std::size_t(hC4) * 4 * l, 0.0f);
    TarnPackMatMulB(packedB.data(), b.data(), h, l, false);
    // The output starts from a large marker, so a region that no planned unit covers stands out in
    // the comparison.
    std::vector<float> c(std::size_t(hC4) * e * 4, 1e30f);
    // The tensors are laid over the vectors' memory, which is why the result is read back from c
    // below. The vectors are declared first and so outlive the tensors.
    TensorPtr ta(Tensor::create<float>({lC4, e, 4}, packedA.data()));
    TensorPtr tb(Tensor::create<float>({hC4, l, 4}, packedB.data()));
    TensorPtr tc(Tensor::create<float>({hC4, e, 4}, c.data()));
    TensorPtr tbias;
    std::vector<Tensor*> inputs = {ta.get(), tb.get()};
    std::vector<float> post;
    if (bias != nullptr) {
        tbias.reset(Tensor::create<float>({int(bias->size())}, bias->data()));
        inputs.push_back(tbias.get());
        // The bias comes with post parameters whose bounds are the finite float range, so that
        // finite results pass the clamp unchanged.
        post = {1.0f, 1.0f, -FLT_MAX, FLT_MAX};
    }
    Tarn::KernelTable* table = TarnGetKernelTable();
    // The kernel table is shared by the whole process. The penalty is put back right after
    // planning, because a zero left behind would change how later tests split their products.
    const float penalty = table->strassenPenalty;
    table->strassenPenalty = 0.0f;
    Tarn::StrassenMatMul planner(engine.backend(), true, maxDepth);
    // A non-fatal check: the function returns a value, which the ASSERT macros do not allow, and
    // the penalty still has to be restored after a failure.
    EXPECT_EQ(planner.onEncode(inputs, {tc.get()}, post), Tarn::ERROR_NONE);
    table->strassenPenalty = penalty;
    *units = planner.unitCount();
    engine.backend()->onExecuteBegin();
    planner.onExecute();
    engine.backend()->onExecuteEnd();
    std::vector<float> out(std::size_t(e) * h);
    for (int i = 0; i < e; ++i) {
        for (int j = 0; j < h; ++j) {
            // Undoes the blocked layout and drops the padding lanes of the last block, so callers
            // compare with the reference index for index.
            out[std::size_t(i) * h + j] = c[(std::size_t(j / 4) * e + i) * 4 + j % 4];
        }
    }
    return out;
}

TEST(StrassenPlan, DepthsZeroToTwoWithBothRemaindersMatchDoubleOnOneAndFourThreads) {
    // The first level halves to 176 in each dimension and leaves 361 - 352 = 9 rows and 356 - 352
    // = 4 columns. The depth divides exactly, as a split requires.
    const int e = 361, l = 352, h = 356;
    const std::vector<float> a = UniformFloats(std::size_t(e) * l, 40);
    const std::vector<float> b = UniformFloats(std::size_t(l) * h, 41);
    std::vector<float> bias = UniformFloats(std::size_t((h + 3) / 4 * 4), 42);
    const MatMulReference ref = Multiply(a, b, e, l, h, bias.data());
    Engine one(1), four(4);
    std::size_t previousUnits = 0;
    for (int depth = 0; depth <= 2; ++depth) {
        std::size_t units1 = 0, units4 = 0;
        const std::vector<float> c1 = RunStrassen(one, depth, e, l, h, a, b, &bias, &units1);
        const std::vector<float> c4 = RunStrassen(four, depth, e, l, h, a, b, &bias, &units4);
        // With the penalty at 0, each further level allowed must yield more units. Without this
        // check a planner that ignored maxDepth would still pass the numeric comparison.
        EXPECT_GT(units1, previousUnits) << "depth " << depth << " planned no deeper";
        previousUnits = units1;
        // Equality is exact, so the division among threads may change who computes a part but not
        // the order in which its terms are added.
        EXPECT_EQ(c1, c4) << "depth " << depth;
        for (std::size_t i = 0; i < c1.size(); ++i) {
            // Each level adds and subtracts submatrices, which brings rounding that the direct sum
            // does not have. The allowance therefore grows from 8 to 16 to 24 epsilons over the
            // depths 0, 1 and 2.
            const double tolerance = (8.0 + 8 * depth) * FLT_EPSILON * (ref.magnitude[i] + 1.0);
            ASSERT_NEAR(c1[i], ref.value[i], tolerance) << "depth " << depth << " at " << i;
        }
    }
}

TEST(StrassenPlan, SmallProductsArePlannedAsOneDirectUnit) {
    Engine engine(1);
    for (const auto& [e, l, h] :
         {std::tuple{31, 64, 64}, std::tuple{64, 64, 4}, std::tuple{64, 12, 64}}) {
        const std::vector<float> a = UniformFloats(std::size_t(e) * l, 50);
        const std::vector<float> b = UniformFloats(std::size_t(l) * h, 51);
        std::size_t units = 0;
        const std::vector<float> c = RunStrassen(engine, 5, e, l, h, a, b, nullptr, &units);
        EXPECT_EQ(units, 1u) << e << " " << l << " " << h;
        const MatMulReference ref = Multiply(a, b, e, l, h);
        for (std::size_t i = 0; i < c.size(); ++i) ExpectNear(c[i], ref, i, "direct");
    }
}

// A direct product walks each part's tiles in panels and B in stretches of column blocks: more
// tiles than a panel holds, a partial last tile, and rows long enough for several stretches.
TEST(StrassenPlan, DirectProductsOverPanelsAndStretchesMatchDouble) {
    Engine one(1), four(4);
    for (const auto& [e, l, h] :
         {std::tuple{150, 2048, 44}, std::tuple{17, 3000, 300}, std::tuple{273, 1024, 9}}) {
        const std::vector<float> a = UniformFloats(std::size_t(e) * l, 60);
        const std::vector<float> b = UniformFloats(std::size_t(l) * h, 61);
        std::vector<float> bias = UniformFloats(std::size_t((h + 3) / 4 * 4), 62);
        std::size_t units = 0;
        // A maximum depth of 0 forbids any split, which keeps the zero penalty set by the helper
        // from turning this into a Strassen product.
        const std::vector<float> c1 = RunStrassen(one, 0, e, l, h, a, b, &bias, &units);
        const std::vector<float> c4 = RunStrassen(four, 0, e, l, h, a, b, &bias, &units);
        EXPECT_EQ(c1, c4) << e << " " << l << " " << h;
        const MatMulReference ref = Multiply(a, b, e, l, h, bias.data());
        for (std::size_t i = 0; i < c1.size(); ++i) ExpectNear(c1[i], ref, i, "direct");
    }
}

// One MatMul or BatchMatMul op through the backend: creation, resize and one run, with the
// output's memory filled with a marker first.
struct OpRun {
    // Members are destroyed in reverse order, so the execution goes away before the output tensor
    // it was created with.
    TensorPtr output;
    std::unique_ptr<Tarn::Execution> execution;
};

// With resizes above 1 the same execution is planned again before it runs, which shows that a
// repeated resize leaves nothing stale. A refused op comes back as a null execution, so callers
// that expect one can check for it.
OpRun RunMatMul(Engine& engine, bool batch, bool transposeA, bool transposeB,
                const std::vector<Tensor*>& inputs, const std::vector<int>& outputShape,
                int resizes = 1) {
    OpRun run;
    // The packed op is released when this function returns. A caller that resizes or runs the
    // returned execution again therefore relies on it needing nothing from the op after creation.
    std::unique_ptr<tarn_test::PackedOp> op;
    if (batch) {
        Tarn::BatchMatMulParamT param;
        param.transposeA = transposeA;
        param.transposeB = transposeB;
        op = std::make_unique<tarn_test::PackedOp>(
            tarn_test::MakeOp(Tarn::OpType_BatchMatMul, param));
    } else {
        Tarn::MatMulParamT param;
        param.transposeA = transposeA;
        param.transposeB = transposeB;
        op = std::make_unique<tarn_test::PackedOp>(tarn_test::MakeOp(Tarn::OpType_MatMul, param));
    }
    run.output.reset(Tensor::create<float>(outputShape, nullptr, Tensor::CAFFE));
    // Bytes of 0x7f make each float about 3.4e38, a finite value far from any expected product, so
    // an element the run leaves unwritten is noticed. Empty outputs have no memory to fill.
    if (run.output->size() > 0) std::memset(run.output->host<void>(), 0x7f, run.output->size());
    std::vector<Tensor*> outputs = {run.output.get()};
    run.execution.reset(engine.backend()->onCreate(inputs, outputs, op->get()));
    if (run.execution == nullptr) return run;
    for (int i = 0; i < resizes; ++i) {
        EXPECT_EQ(run.execution->onResize(inputs, outputs), Tarn::ERROR_NONE);
    }
    engine.backend()->onExecuteBegin();
    EXPECT_EQ(run.execution->onExecute(inputs, outputs), Tarn::ERROR_NONE);
    engine.backend()->onExecuteEnd();
    return run;
}

TensorPtr MakeFloats(const std::vector<int>& shape, const std::vector<float>& values) {
    TensorPtr t(Tensor::create<float>(shape, nullptr, Tensor::CAFFE));
    // The number of bytes comes from the values, not from the shape, so the two must agree. An
    // empty vector copies nothing, which serves tensors without elements and outputs that are
    // written later.
    if (!values.empty()) std::memcpy(t->host<float>(), values.data(), values.size() * 4);
    return t;
}

TEST(MatMulExecution, EverySizeAndTransposeMatchesDoubleAndThreadCountsAgree) {
    Engine one(1), four(4);
    uint32_t seed = 100;
    for (int e : kSizes) {
        for (int l : kSizes) {
            for (int h : kSizes) {
                const int variant = int(seed % 4);
                // Bit 0 of the variant transposes A and bit 1 transposes B, so the four values of
                // seed % 4 are the four combinations.
                const bool ta = variant & 1, tb = variant & 2;
                const std::vector<float> a = UniformFloats(std::size_t(e) * l, seed++);
                const std::vector<float> b = UniformFloats(std::size_t(l) * h, seed++);
                // Biases of h values on every third case; h of 5 pads, h of 8 does not.
                std::vector<float> bias;
                if (seed % 3 == 0 || h == 5 || h == 8) bias = UniformFloats(h, seed++);
                TensorPtr ta_ = MakeFloats(ta ? std::vector<int>{l, e} : std::vector<int>{e, l},
                                           ta ? Transpose(a, e, l) : a);
                TensorPtr tb_ = MakeFloats(tb ? std::vector<int>{h, l} : std::vector<int>{l, h},
                                           tb ? Transpose(b, l, h) : b);
                TensorPtr tbias = MakeFloats({h}, bias);
                std::vector<Tensor*> inputs = {ta_.get(), tb_.get()};
                if (!bias.empty()) inputs.push_back(tbias.get());
                const OpRun r1 = RunMatMul(one, false, ta, tb, inputs, {e, h});
                // Four threads and a second resize are combined here, so the exact comparison with
                // r1 below covers the thread split and the replanning together.
                const OpRun r4 = RunMatMul(four, false, ta, tb, inputs, {e, h}, 2);
                ASSERT_NE(r1.execution, nullptr);
                const MatMulReference ref = Multiply(a, b, e, l, h);
                for (int i = 0; i < e * h; ++i) {
                    // The one-column shortcut adds only the first bias value.
                    const float add = bias.empty() ? 0.0f : bias[h == 1 ? 0 : i % h];
                    const float got = r1.output->host<float>()[i];
                    // The reference holds the product alone, so the bias is taken off the result.
                    // Its size is part of the tolerance because it took part in the rounding.
                    EXPECT_NEAR(got - add, ref.value[i],
                                8 * FLT_EPSILON * (ref.magnitude[i] + std::fabs(add) + 1))
                        << "e " << e << " l " << l << " h " << h << " ta " << ta << " tb " << tb;
                    EXPECT_EQ(got, r4.output->host<float>()[i]) << e << " " << l << " " << h;
                }
            }
        }
    }
}

TEST(MatMulExecution, OneColumnTakesOnlyTheFirstBiasValue) {
    Engine engine(2);
    TensorPtr a = MakeFloats({3, 2}, {1, 2, 3, 4, 5, 6});
    TensorPtr b = MakeFloats({2, 1}, {1, 1});
    TensorPtr bias = MakeFloats({3}, {10, 20, 30});
    // The row sums are 3, 7 and 11, and each gets the bias value 10. The 20 and 30 must not
    // appear, although the bias has as many values as there are rows.
    const OpRun r = RunMatMul(engine, false, false, false, {a.get(), b.get(), bias.get()}, {3, 1});
    EXPECT_EQ(std::vector<float>(r.output->host<float>(), r.output->host<float>() + 3),
              (std::vector<float>{13, 17, 21}));
    TensorPtr one = MakeFloats({1, 1}, {2});
    TensorPtr other = MakeFloats({1, 1}, {3});
    const OpRun s = RunMatMul(engine, false, false, false, {one.get(), other.get()}, {1, 1});
    EXPECT_EQ(s.output->host<float>()[0], 6.0f);
}

// A bias shorter than the output's columns is refused at resize, whatever path the rows take;
// one column reads only the first bias value, so any non-empty bias serves it.
TEST(MatMulExecution, BiasShorterThanTheColumnsIsRefused) {
    Engine engine(1);
    Tarn::MatMulParamT param;
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_MatMul, param));
    // The row counts 1, 5 and 40 fall below and above the 16-row tile, and 9 columns need padding.
    // The last pair has a single column, where one bias value is enough.
    for (const auto& [e, h] : {std::pair{1, 12}, std::pair{5, 12}, std::pair{40, 12},
                               std::pair{40, 9}, std::pair{3, 1}}) {
        SCOPED_TRACE(::testing::Message() << "e " << e << " h " << h);
        const int l = 8;
        TensorPtr a = MakeFloats({e, l}, UniformFloats(std::size_t(e) * l, 970));
        TensorPtr b = MakeFloats({l, h}, UniformFloats(std::size_t(l) * h, 971));
        // One value short of the columns is the closest invalid length: 11 for 12 columns.
        const int count = h == 1 ? 1 : h - 1;
        TensorPtr bias = MakeFloats({count}, UniformFloats(std::size_t(count), 972));
        TensorPtr c = MakeFloats({e, h}, {});
        std::vector<Tensor*> inputs = {a.get(), b.get(), bias.get()}, outputs = {c.get()};
        std::unique_ptr<Tarn::Execution> exe(engine.backend()->onCreate(inputs, outputs, op.get()));
        // The refusal has to come from the resize, where the shapes are known, and no execution
        // follows it.
        EXPECT_EQ(exe->onResize(inputs, outputs), h == 1 ? Tarn::ERROR_NONE : Tarn::ERROR_SHAPE);
    }
}

TEST(MatMulExecution, EmptyOperandGivesZerosAndDropsAnEarlierPlan) {
    Engine engine(1);
    TensorPtr a = MakeFloats({40, 8}, UniformFloats(320, 60));
    TensorPtr b = MakeFloats({8, 12}, UniformFloats(96, 61));
    TensorPtr bias = MakeFloats({12}, UniformFloats(12, 62));
    TensorPtr emptyA = MakeFloats({40, 0}, {});
    TensorPtr emptyB = MakeFloats({0, 12}, {});
    Tarn::MatMulParamT param;
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_MatMul, param));
    TensorPtr c = MakeFloats({40, 12}, {});
    std::vector<Tensor*> inputs = {a.get(), b.get(), bias.get()}, outputs = {c.get()};
    std::unique_ptr<Tarn::Execution> exe(engine.backend()->onCreate(inputs, outputs, op.get()));
    // The first resize plans a real 40 x 8 by 8 x 12 product, so the execution has a plan to drop
    // when the operands become empty.
    ASSERT_EQ(exe->onResize(inputs, outputs), Tarn::ERROR_NONE);
    // The depth is now 0 while the output shape stays 40 x 12. The bias is still passed, yet the
    // expected result is plain zeros.
    inputs = {emptyA.get(), emptyB.get(), bias.get()};
    // The marker is written after the first resize and before the second, so the zeros must come
    // from the later calls and not from memory that happened to be clear.
    std::memset(c->host<void>(), 0x7f, c->size());
    ASSERT_EQ(exe->onResize(inputs, outputs), Tarn::ERROR_NONE);
    ASSERT_EQ(exe->onExecute(inputs, outputs), Tarn::ERROR_NONE);
    for (int i = 0; i < 480; ++i) ASSERT_EQ(c->host<float>()[i], 0.0f);
}

// B as the engine holds a weight: its memory given from outside (not the tensor's own) and marked
// constant, so that the execution packs it once at resize.
TensorPtr MakeConstant(const std::vector<int>& shape, std::vector<float>& values) {
    TensorPtr t(Tensor::create<float>(shape, values.data(), Tensor::CAFFE));
    Tarn::TensorUtils::getDescribe(t.get())->usage = Tensor::InsideDescribe::CONSTANT;
    return t;
}

// Comparing the raw 32-bit patterns is stricter than comparing floats: 0 and -0 differ, and equal
// NaN patterns match.
std::vector<uint32_t> TensorBits(const Tensor* t) {
    std::vector<uint32_t> bits(std::size_t(t->elementSize()));
    std::memcpy(bits.data(), t->host<void>(), bits.size() * 4);
    return bits;
}

// Products at the vector-width edges and products that split (the penalty set to 0 for those, as
// for the planner's own tests, so that small sizes split and keep both remainders), each with B
// packed per run and with B a constant packed at resize give the same bits, on one and on four
// threads; a constant given new values before a resize is packed anew there.
TEST(MatMulExecution, ConstantRightMatrixPackedAtResizeGivesTheBitsOfPackingPerRun) {
    struct Case {
        int e, l, h;
        // Marks the cases that run with a penalty of 0; the others keep the table's own penalty.
        bool split;
    };
    std::vector<Case> cases;
    for (int e : {1, 8, 17, 33}) {
        for (int l : kSizes) {
            for (int h : kSizes) cases.push_back({e, l, h, false});
        }
    }
    // Sixteen-block patches of the B packing, and levels that split with both remainders.
    for (const Case c : {Case{20, 9, 68, false}, Case{5, 17, 132, false}, Case{41, 24, 44, true},
                         Case{97, 64, 76, true}, Case{64, 32, 40, true}}) {
        cases.push_back(c);
    }
    Engine one(1), four(4);
    Tarn::KernelTable* table = TarnGetKernelTable();
    const float penalty = table->strassenPenalty;
    uint32_t seed = 900;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "e " << c.e << " l " << c.l << " h " << c.h);
        const bool tb = seed % 2 == 1;
        const std::vector<float> a = UniformFloats(std::size_t(c.e) * c.l, seed++);
        std::vector<float> b = UniformFloats(std::size_t(c.l) * c.h, seed++);
        // From here on b holds the stored order, so the per-run tensor, the constant and the
        // renewed values share one layout.
        if (tb) b = Transpose(b, c.l, c.h);
        const std::vector<int> bShape =
            tb ? std::vector<int>{c.h, c.l} : std::vector<int>{c.l, c.h};
        std::vector<float> bias = UniformFloats(std::size_t(c.h), seed++);
        TensorPtr ta = MakeFloats({c.e, c.l}, a);
        TensorPtr perRun = MakeFloats(bShape, b);
        std::vector<float> constantValues = b;
        TensorPtr constant = MakeConstant(bShape, constantValues);
        TensorPtr tbias = MakeFloats({c.h}, bias);
        // The penalty has to stay at 0 through the whole engine loop, since the executions are
        // created and resized inside it, one of them again after its first run.
        if (c.split) table->strassenPenalty = 0.0f;
        for (Engine* engine : {&one, &four}) {
            for (bool withBias : {false, true}) {
                std::vector<Tensor*> run = {ta.get(), perRun.get()};
                std::vector<Tensor*> fixed = {ta.get(), constant.get()};
                if (withBias) {
                    run.push_back(tbias.get());
                    fixed.push_back(tbias.get());
                }
                // The previous round left renewed values in this vector, which the constant tensor
                // looks into. The original values must be back before the new execution packs
                // them.
                constantValues = b;
                const OpRun expected = RunMatMul(*engine, false, false, tb, run, {c.e, c.h});
                // This execution is kept, because the second half of the round resizes and runs it
                // again with other weights.
                OpRun got = RunMatMul(*engine, false, false, tb, fixed, {c.e, c.h});
                ASSERT_EQ(TensorBits(got.output.get()), TensorBits(expected.output.get()));
                const std::vector<float> renewed = UniformFloats(constantValues.size(), seed++);
                // The values are copied into the existing buffer, since the constant tensor keeps
                // pointing there.
                std::copy(renewed.begin(), renewed.end(), constantValues.begin());
                std::vector<Tensor*> outputs = {got.output.get()};
                // The per-run tensor borrows the renewed values just long enough to compute the
                // expected result in a new execution, then gets b back for the next round.
                std::memcpy(perRun->host<float>(), constantValues.data(), b.size() * 4);
                const OpRun next = RunMatMul(*engine, false, false, tb, run, {c.e, c.h});
                std::memcpy(perRun->host<float>(), b.data(), b.size() * 4);
                // The same execution sees the same tensors and shapes, so the contents are the one
                // thing that changed. Had the resize kept its earlier packing, the output would
                // repeat the old product.
                ASSERT_EQ(got.execution->onResize(fixed, outputs), Tarn::ERROR_NONE);
                ASSERT_EQ(got.execution->onExecute(fixed, outputs), Tarn::ERROR_NONE);
                ASSERT_EQ(TensorBits(got.output.get()), TensorBits(next.output.get()));
            }
        }
        table->strassenPenalty = penalty;
    }
}

// A net's own constant is packed once and kept while the rows change from resize to resize,
// across the few-rows and the packed paths, a Strassen split and a single row: every resize gives
// the bits of packing B on the run.
TEST(MatMulExecution, NetConstantKeepsItsPackingAcrossResizes) {
    Engine engine(1);
    const int l = 64, h = 40;
    std::vector<float> b = UniformFloats(std::size_t(l) * h, 960);
    TensorPtr perRun = MakeFloats({l, h}, b);
    std::vector<float> weights = b;
    TensorPtr constant = MakeConstant({l, h}, weights);
    // In addition to the constant usage set by the helper, this mark tells that the contents will
    // not change, so here the weights are never rewritten.
    Tarn::TensorUtils::getDescribe(constant.get())->fixedContent = true;
    Tarn::MatMulParamT param;
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_MatMul, param));
    std::unique_ptr<Tarn::Execution> exe;
    // Splits wherever a level can, as in the planner's own tests.
    Tarn::KernelTable* table = TarnGetKernelTable();
    const float penalty = table->strassenPenalty;
    table->strassenPenalty = 0.0f;
    uint32_t seed = 961;
    // The order moves between few rows, many rows and one row, and returns to 10 after 70, so a
    // packing made for one path is followed by another path's needs. With a penalty of 0, 70 rows
    // halve to 32 and leave 6.
    for (int e : {10, 3, 70, 1, 10, 33, 2}) {
        SCOPED_TRACE(::testing::Message() << "e " << e);
        TensorPtr a = MakeFloats({e, l}, UniformFloats(std::size_t(e) * l, seed++));
        // The expected bits come from a new execution for each row count, which shares no packed
        // state with the one under test.
        const OpRun expected =
            RunMatMul(engine, false, false, false, {a.get(), perRun.get()}, {e, h});
        TensorPtr c = MakeFloats({e, h}, {});
        std::vector<Tensor*> inputs = {a.get(), constant.get()}, outputs = {c.get()};
        // The execution is created once, for the first row count, and then resized with a new A
        // and output each time; the constant is the same tensor throughout.
        if (exe == nullptr) exe.reset(engine.backend()->onCreate(inputs, outputs, op.get()));
        ASSERT_EQ(exe->onResize(inputs, outputs), Tarn::ERROR_NONE);
        ASSERT_EQ(exe->onExecute(inputs, outputs), Tarn::ERROR_NONE);
        EXPECT_EQ(TensorBits(c.get()), TensorBits(expected.output.get()));
    }
    table->strassenPenalty = penalty;
}

// A constant of the express layer holds memory of its own and may be rewritten between runs
// without a resize: it is packed on every run.
TEST(MatMulExecution, ConstantInItsOwnMemoryIsReadOnEveryRun) {
    Engine engine(1);
    const int e = 24, l = 16, h = 12;
    TensorPtr a = MakeFloats({e, l}, UniformFloats(std::size_t(e) * l, 950));
    TensorPtr b = MakeFloats({l, h}, UniformFloats(std::size_t(l) * h, 951));
    // The tensor is marked constant but was created without outside memory, and that difference is
    // what this test is about.
    Tarn::TensorUtils::getDescribe(b.get())->usage = Tensor::InsideDescribe::CONSTANT;
    OpRun r = RunMatMul(engine, false, false, false, {a.get(), b.get()}, {e, h});
    const std::vector<float> second = UniformFloats(std::size_t(l) * h, 952);
    // The weights change after the first run and no resize follows, so a packing kept from the
    // first run would give the product of the old values.
    std::memcpy(b->host<float>(), second.data(), second.size() * 4);
    std::vector<Tensor*> inputs = {a.get(), b.get()}, outputs = {r.output.get()};
    ASSERT_EQ(r.execution->onExecute(inputs, outputs), Tarn::ERROR_NONE);
    const std::vector<float> av(a->host<float>(), a->host<float>() + e * l);
    const MatMulReference ref = Multiply(av, second, e, l, h);
    for (int i = 0; i < e * h; ++i) ExpectNear(r.output->host<float>()[i], ref, i, "rewritten");
}

// Batched products against one double product per output batch, with the batch's own A and B.
void ExpectBatches(const Tensor* out, const std::vector<std::vector<float>>& as,
                   const std::vector<std::vector<float>>& bs, const std::vector<int>& aOf,
                   const std::vector<int>& bOf, int e, int l, int h, const float* bias) {
    for (std::size_t q = 0; q < aOf.size(); ++q) {
        const MatMulReference ref = Multiply(as[aOf[q]], bs[bOf[q]], e, l, h, bias);
        for (int i = 0; i < e * h; ++i) {
            EXPECT_NEAR(out->host<float>()[q * e * h + i], ref.value[i],
                        8 * FLT_EPSILON * (ref.magnitude[i] + 1))
                << "batch " << q << " at " << i;
        }
    }
}

// Lays the matrices end to end in batch order, the contiguous form that a batched tensor expects.
std::vector<float> Concat(const std::vector<std::vector<float>>& parts) {
    std::vector<float> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(MatMulExecution, RankThreeAndFourBroadcastTheBatchesAndApplyTheBias) {
    Engine engine(4);
    const int e = 33, l = 16, h = 9;
    std::vector<std::vector<float>> as, bs;
    for (int i = 0; i < 3; ++i) as.push_back(UniformFloats(e * l, 70 + i));
    for (int i = 0; i < 6; ++i) bs.push_back(UniformFloats(l * h, 80 + i));
    const std::vector<float> biasValues = UniformFloats(h, 90);
    TensorPtr bias = MakeFloats({h}, biasValues);
    // A {1, e, l} with B {4, l, h}: A's single batch serves all four.
    TensorPtr a1 = MakeFloats({1, e, l}, as[0]);
    TensorPtr b4 = MakeFloats({4, l, h}, Concat({bs[0], bs[1], bs[2], bs[3]}));
    OpRun r = RunMatMul(engine, false, false, false, {a1.get(), b4.get(), bias.get()}, {4, e, h});
    ExpectBatches(r.output.get(), as, bs, {0, 0, 0, 0}, {0, 1, 2, 3}, e, l, h, biasValues.data());
    // C {2, 3, e, h} with A {3, e, l}: A follows C's second batch dimension only.
    TensorPtr a3 = MakeFloats({3, e, l}, Concat(as));
    TensorPtr b6 = MakeFloats({2, 3, l, h}, Concat(bs));
    r = RunMatMul(engine, false, false, false, {a3.get(), b6.get()}, {2, 3, e, h});
    // Output batch q = 3 * c0 + c1 reads A at c1 and B at q: batch 4 is (1, 1), so it multiplies
    // A's matrix 1 by B's matrix 4.
    ExpectBatches(r.output.get(), as, bs, {0, 1, 2, 0, 1, 2}, {0, 1, 2, 3, 4, 5}, e, l, h, nullptr);
}

// Batches of A over one constant B, of rank 2 or with a batch of 1, give the bits of the same B
// copied per batch, before and after a resize to other rows.
TEST(MatMulExecution, BatchesOverOneConstantRightMatrix) {
    Engine engine(2);
    const int l = 16, h = 20;
    std::vector<float> b = UniformFloats(std::size_t(l) * h, 980);
    for (const std::vector<int>& bShape : {std::vector<int>{l, h}, std::vector<int>{1, l, h}}) {
        TensorPtr perRun = MakeFloats(bShape, b);
        std::vector<float> weights = b;
        TensorPtr constant = MakeConstant(bShape, weights);
        Tarn::MatMulParamT param;
        tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_MatMul, param));
        std::unique_ptr<Tarn::Execution> exe;
        // Five rows stay below one tile and 37 make two tiles and 5 rows. The execution made for
        // the first count is reused for the second, with the same constant.
        for (int e : {5, 37}) {
            SCOPED_TRACE(::testing::Message() << "rank " << bShape.size() << " e " << e);
            TensorPtr a = MakeFloats({3, e, l}, UniformFloats(std::size_t(3) * e * l, 981 + e));
            const OpRun expected =
                RunMatMul(engine, false, false, false, {a.get(), perRun.get()}, {3, e, h});
            TensorPtr c = MakeFloats({3, e, h}, {});
            std::vector<Tensor*> inputs = {a.get(), constant.get()}, outputs = {c.get()};
            if (exe == nullptr) exe.reset(engine.backend()->onCreate(inputs, outputs, op.get()));
            ASSERT_EQ(exe->onResize(inputs, outputs), Tarn::ERROR_NONE);
            engine.backend()->onExecuteBegin();
            ASSERT_EQ(exe->onExecute(inputs, outputs), Tarn::ERROR_NONE);
            engine.backend()->onExecuteEnd();
            EXPECT_EQ(TensorBits(c.get()), TensorBits(expected.output.get()));
        }
    }
}

// A weight of several batches, as a model holds one per head: each output batch multiplies by
// its own batch of B, whether A has the same batches, one batch, or fewer batch dimensions, at
// rank 3 and 4, for few rows and for packed tiles.
TEST(MatMulExecution, ConstantRightMatrixOfSeveralBatchesGivesEachBatchItsOwn) {
    Engine engine(2);
    const int l = 16, h = 20;
    struct Case {
        std::vector<int> aBatches, bBatches, cBatches;
        std::vector<int> aOf, bOf;  // the A and B batch that each output batch reads
    };
    // In the last case B has batches {2, 1} and A has {3}, so output (1, 2), batch 5, reads A's
    // matrix 2 and B's matrix 1.
    const Case cases[] = {
        {{2}, {2}, {2}, {0, 1}, {0, 1}},
        {{1}, {2}, {2}, {0, 0}, {0, 1}},
        {{2, 2}, {2, 2}, {2, 2}, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {{3}, {2, 1}, {2, 3}, {0, 1, 2, 0, 1, 2}, {0, 0, 0, 1, 1, 1}},
    };
    uint32_t seed = 990;
    for (const Case& c : cases) {
        for (int e : {5, 37}) {
            SCOPED_TRACE(::testing::Message() << "B batches " << c.bBatches.size() << " x "
                                              << c.bBatches[0] << ", e " << e);
            // Multiplies the batch dimensions into a number of matrices: {2, 2} gives 4.
            auto count = [](const std::vector<int>& batches) {
                int n = 1;
                for (int b : batches) n *= b;
                return n;
            };
            std::vector<std::vector<float>> as, bs;
            for (int i = 0; i < count(c.aBatches); ++i) {
                as.push_back(UniformFloats(std::size_t(e) * l, seed++));
            }
            for (int i = 0; i < count(c.bBatches); ++i) {
                bs.push_back(UniformFloats(std::size_t(l) * h, seed++));
            }
            // Takes the batch list by value, so appending the rows and columns does not alter the
            // case's own list.
            auto shape = [](std::vector<int> batches, int rows, int columns) {
                batches.push_back(rows);
                batches.push_back(columns);
                return batches;
            };
            TensorPtr a = MakeFloats(shape(c.aBatches, e, l), Concat(as));
            // The vector must outlive the run, because the constant tensor reads its memory
            // directly.
            std::vector<float> weights = Concat(bs);
            TensorPtr b = MakeConstant(shape(c.bBatches, l, h), weights);
            const OpRun r =
                RunMatMul(engine, false, false, false, {a.get(), b.get()}, shape(c.cBatches, e, h));
            ASSERT_NE(r.execution, nullptr);
            ExpectBatches(r.output.get(), as, bs, c.aOf, c.bOf, e, l, h, nullptr);
        }
    }
}

TEST(BatchMatMulExecution, BatchesSpreadOverThreadsWithTransposesAndSharedB) {
    for (int threads : {1, 2, 4}) {
        Engine engine(threads);
        // The batch counts meet the thread counts in different ways: 5 batches divide evenly over
        // neither 2 nor 4 threads, and a single batch of 40 rows is fewer batches than threads.
        for (const auto& [batch, e, l, h] :
             {std::tuple{2, 3, 4, 5}, std::tuple{5, 17, 9, 33}, std::tuple{1, 40, 16, 12}}) {
            std::vector<std::vector<float>> as, bs;
            for (int i = 0; i < batch; ++i) {
                as.push_back(UniformFloats(e * l, 200 + i));
                bs.push_back(UniformFloats(l * h, 300 + i));
            }
            // Output batch i reads matrix i of both operands, so the identity list serves A and B.
            std::vector<int> same(batch);
            for (int i = 0; i < batch; ++i) same[i] = i;
            for (bool ta : {false, true}) {
                std::vector<std::vector<float>> stored;
                for (const auto& m : as) stored.push_back(ta ? Transpose(m, e, l) : m);
                TensorPtr a =
                    MakeFloats(ta ? std::vector<int>{batch, l, e} : std::vector<int>{batch, e, l},
                               Concat(stored));
                TensorPtr b = MakeFloats({batch, l, h}, Concat(bs));
                OpRun r = RunMatMul(engine, true, ta, false, {a.get(), b.get()}, {batch, e, h});
                ASSERT_NE(r.execution, nullptr);
                ExpectBatches(r.output.get(), as, bs, same, same, e, l, h, nullptr);
            }
            // One B of rank 2 shared by every batch, transposed.
            TensorPtr a = MakeFloats({batch, e, l}, Concat(as));
            // The shared B is stored as h x l for transposeB and has no batch dimension. In the
            // check below, a list of zeros points each output batch at bs[0].
            TensorPtr shared = MakeFloats({h, l}, Transpose(bs[0], l, h));
            OpRun r = RunMatMul(engine, true, false, true, {a.get(), shared.get()}, {batch, e, h});
            ExpectBatches(r.output.get(), as, bs, same, std::vector<int>(batch, 0), e, l, h,
                          nullptr);
        }
    }
}

TEST(BatchMatMulExecution, EmptyInputsGiveZerosAndMissingParameterIsRefused) {
    Engine engine(2);
    TensorPtr a = MakeFloats({2, 3, 0}, {});
    TensorPtr b = MakeFloats({2, 0, 5}, {});
    OpRun r = RunMatMul(engine, true, false, false, {a.get(), b.get()}, {2, 3, 5});
    // The 2 * 3 * 5 outputs held the marker before the run, so the zeros have to be written even
    // though there is nothing to multiply.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(r.output->host<float>()[i], 0.0f);

    tarn_test::PackedOp bare(tarn_test::MakeBareOp(Tarn::OpType_BatchMatMul));
    TensorPtr c = MakeFloats({2, 3, 5}, {});
    std::vector<Tensor*> inputs = {a.get(), b.get()}, outputs = {c.get()};
    // The capture has to start before creation, since the message is printed there. Comparing the
    // full text ties the null result to this refusal and not to another one.
    testing::internal::CaptureStdout();
    std::unique_ptr<Tarn::Execution> exe(engine.backend()->onCreate(inputs, outputs, bare.get()));
    EXPECT_EQ(exe, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "CpuBatchMatMul: no BatchMatMul parameter or operands\n");
}

}  // namespace
