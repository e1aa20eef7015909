// The channel-packed layout kernels against index formulas written here, at sizes around the
// vector widths, and the int8 quantisation kernels against a scalar replica of their rule.
#include "tarn/backend/cpu/compute/channel_pack.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/int8_convert.h"

namespace {

// Checks the layout and quantisation kernels by computing each expected buffer from a plain index
// formula or scalar rule and comparing it with what the kernel wrote. CheckKernels does this for
// one element type, taking the four functions as a Kernels table, so float, int16 and int8 share
// one body. Output buffers are filled with a known value beforehand and run kGuard elements past
// the end in most tests, so a skipped element or an overrun shows as a difference. The sizes lie
// on and beside multiples of 4, 8, 16 and 32, plus zero.
const std::size_t kPackSizes[] = {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33};
// Elements after each buffer that no kernel may touch.
constexpr std::size_t kGuard = 8;

// Rounds a channel count up to a multiple of 4: 5 gives (5 + 3) / 4 * 4 = 8, while 0 and 4 stay as
// they are.
std::size_t Padded(std::size_t depth) { return (depth + 3) / 4 * 4; }
// Channels lie in blocks of four; a block holds all positions in turn, four lanes each. Channel 5
// at position 2 with area 3 is in block 1, lane 1: ((1 * 3) + 2) * 4 + 1 = 21.
std::size_t PackedIndex(std::size_t c, std::size_t p, std::size_t area) {
    return ((c / 4) * area + p) * 4 + c % 4;
}

// Random bit patterns (NaNs included for floats: the kernels move bits, not values).
template <typename T>
std::vector<T> RandomElements(std::size_t count, std::mt19937& rng) {
    std::vector<T> values(count);
    for (T& value : values) {
        const uint32_t bits = rng();
        // Copies the first sizeof(T) bytes of one 32-bit draw, so T may be at most four bytes
        // wide.
        std::memcpy(&value, &bits, sizeof(T));
    }
    return values;
}

// Compares bytes, because a NaN is unequal to itself and random floats contain some. Empty vectors
// are answered first, as their data() may be null and memcmp must not be given that.
template <typename T>
bool SameBits(const std::vector<T>& a, const std::vector<T>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0);
}

// All four take destination, source, area, depth, in that order.
template <typename T>
struct Kernels {
    void (*pack)(T*, const T*, std::size_t, std::size_t);
    void (*unpack)(T*, const T*, std::size_t, std::size_t);
    void (*packNHWC)(T*, const T*, std::size_t, std::size_t);
    void (*unpackNHWC)(T*, const T*, std::size_t, std::size_t);
};

template <typename T>
void CheckKernels(const Kernels<T>& k) {
    std::mt19937 rng(42);
    // Fills the outputs before each call, both the part to be written and the guard behind it.
    const T sentinel = RandomElements<T>(1, rng)[0];
    for (std::size_t depth : kPackSizes) {
        for (std::size_t area : kPackSizes) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth << " area " << area);
            const std::size_t plainCount = depth * area;
            // Packing pads the depth, so with depth 5 and area 3 the packed side has 24 elements
            // against 15 plain ones.
            const std::size_t packedCount = Padded(depth) * area;
            const std::vector<T> plain = RandomElements<T>(plainCount, rng);
            // Packed input with random padding lanes, which unpacking must not read.
            const std::vector<T> packed = RandomElements<T>(packedCount, rng);

            std::vector<T> fromNCHW(packedCount + kGuard, sentinel);
            std::vector<T> fromNHWC(packedCount + kGuard, sentinel);
            std::vector<T> expectNCHW(packedCount + kGuard, sentinel);
            std::vector<T> expectNHWC(packedCount + kGuard, sentinel);
            // Runs over the padded depth, so the lanes after the last channel are checked too:
            // with depth 5, lanes 1 to 3 of the second block must be written as zero.
            for (std::size_t c = 0; c < Padded(depth); ++c) {
                for (std::size_t p = 0; p < area; ++p) {
                    const std::size_t at = PackedIndex(c, p, area);
                    expectNCHW[at] = c < depth ? plain[c * area + p] : T(0);
                    expectNHWC[at] = c < depth ? plain[p * depth + c] : T(0);
                }
            }
            k.pack(fromNCHW.data(), plain.data(), area, depth);
            k.packNHWC(fromNHWC.data(), plain.data(), area, depth);
            EXPECT_TRUE(SameBits(fromNCHW, expectNCHW)) << "pack from NCHW";
            EXPECT_TRUE(SameBits(fromNHWC, expectNHWC)) << "pack from NHWC";

            std::vector<T> toNCHW(plainCount + kGuard, sentinel);
            std::vector<T> toNHWC(plainCount + kGuard, sentinel);
            std::vector<T> expectToNCHW(plainCount + kGuard, sentinel);
            std::vector<T> expectToNHWC(plainCount + kGuard, sentinel);
            // Stops at the real depth. The random padding lanes of the input have no place in the
            // plain output, so a kernel that copied one would differ.
            for (std::size_t c = 0; c < depth; ++c) {
                for (std::size_t p = 0; p < area; ++p) {
                    expectToNCHW[c * area + p] = packed[PackedIndex(c, p, area)];
                    expectToNHWC[p * depth + c] = packed[PackedIndex(c, p, area)];
                }
            }
            k.unpack(toNCHW.data(), packed.data(), area, depth);
            k.unpackNHWC(toNHWC.data(), packed.data(), area, depth);
            EXPECT_TRUE(SameBits(toNCHW, expectToNCHW)) << "unpack to NCHW";
            EXPECT_TRUE(SameBits(toNHWC, expectToNHWC)) << "unpack to NHWC";

            // Round trips give the plain input back.
            std::vector<T> back(plainCount + kGuard, sentinel);
            k.unpack(back.data(), fromNCHW.data(), area, depth);
            // The guard was compared above, so only the plain elements are looked at here; with
            // depth or area 0 there are none.
            EXPECT_TRUE(plainCount == 0 ||
                        std::memcmp(back.data(), plain.data(), plainCount * sizeof(T)) == 0);
            k.unpackNHWC(back.data(), fromNHWC.data(), area, depth);
            EXPECT_TRUE(plainCount == 0 ||
                        std::memcmp(back.data(), plain.data(), plainCount * sizeof(T)) == 0);
        }
    }
}

// Depth 4 (one block: NHWC and NC4HW4 coincide) and area 1 take single copies inside the
// kernels; the sizes above include both, so the formulas check those paths as well.
TEST(ChannelPackTest, FloatKernelsFollowTheIndexFormulas) {
    // The order must follow the fields of Kernels: pack, unpack, then the two NHWC functions. All
    // have the same type, so the compiler would not notice a swap.
    CheckKernels<float>({TarnPackC4, TarnUnpackC4, TarnPackC4FromNHWC, TarnUnpackC4ToNHWC});
}

TEST(ChannelPackTest, SixteenBitKernelsFollowTheIndexFormulas) {
    CheckKernels<int16_t>(
        {TarnPackC4Int16, TarnUnpackC4Int16, TarnPackC4FromNHWCInt16, TarnUnpackC4ToNHWCInt16});
}

TEST(ChannelPackTest, Int8KernelsFollowTheIndexFormulas) {
    CheckKernels<int8_t>(
        {TarnPackC4Int8, TarnUnpackC4Int8, TarnPackC4FromNHWCInt8, TarnUnpackC4ToNHWCInt8});
}

TEST(ChannelPackTest, ThreeChannelsPackWithAZeroLane) {
    const float plain[6] = {1, 2, 3, 4, 5, 6};  // a0 a1 b0 b1 c0 c1
    float packed[8];
    TarnPackC4(packed, plain, 2, 3);
    // Each position gathers its three channels and a zero: a0 b0 c0 0, then a1 b1 c1 0.
    const float expected[8] = {1, 3, 5, 0, 2, 4, 6, 0};
    EXPECT_EQ(std::memcmp(packed, expected, sizeof(expected)), 0);
}

TEST(ChannelPackTest, TransposeMovesEveryElementOnce) {
    struct Case {
        int rows, columns, srcStride, dstStride;
    };
    std::mt19937 rng(7);
    // Strides wider than the matrix, as in 5x9 with 11 and 7, leave gaps that must survive in the
    // destination. Zero and negative sizes must write nothing.
    for (const Case& c :
         {Case{2, 3, 3, 2}, Case{1, 1, 1, 1}, Case{4, 4, 4, 4}, Case{5, 9, 11, 7}, Case{8, 8, 8, 8},
          Case{17, 33, 40, 17}, Case{33, 4, 4, 33}, Case{3, 31, 31, 3}, Case{0, 5, 5, 1},
          Case{5, 0, 1, 5}, Case{-1, 4, 4, 4}}) {
        SCOPED_TRACE(::testing::Message() << c.rows << "x" << c.columns);
        // Clamped for the reference loops and buffer sizes only; the kernel gets the raw values,
        // -1 included.
        const int rows = std::max(c.rows, 0), columns = std::max(c.columns, 0);
        const std::vector<int32_t> src =
            RandomElements<int32_t>(std::size_t(std::max(rows, 1)) * c.srcStride + 1, rng);
        // At least one row is allocated even when there are no columns, so the empty cases still
        // have elements in which a stray write would show.
        const std::size_t dstCount = std::size_t(std::max(columns, 1)) * c.dstStride + kGuard;
        std::vector<int32_t> dst(dstCount, 0x5a5a5a5a);
        std::vector<int32_t> expected = dst;
        for (int i = 0; i < rows; ++i) {
            for (int j = 0; j < columns; ++j) {
                // The destination has one row for each source column, so dstStride must be at
                // least the number of rows.
                expected[j * c.dstStride + i] = src[i * c.srcStride + j];
            }
        }
        const int32_t dims[4] = {c.rows, c.columns, c.srcStride, c.dstStride};
        TarnTranspose32Bit(dst.data(), src.data(), dims);
        EXPECT_EQ(dst, expected);
    }
    const int32_t matrix[6] = {1, 2, 3, 4, 5, 6};
    int32_t out[6];
    const int32_t dims[4] = {2, 3, 3, 2};
    TarnTranspose32Bit(out, matrix, dims);
    EXPECT_EQ(std::vector<int32_t>(out, out + 6), (std::vector<int32_t>{1, 4, 2, 5, 3, 6}));
}

TEST(ChannelPackTest, StridedUnitsAreCopiedAndAdded) {
    std::mt19937 rng(3);
    for (std::size_t count : kPackSizes) {
        // Strides count floats, not units: between units of four lie 8 unused floats in the source
        // and 4 in the destination.
        const std::size_t srcStride = 12, dstStride = 8;
        std::vector<float> src(count * srcStride + 4), dst(count * dstStride + 4);
        // Multiples of 1/8 below 125 are exact in float, and so are their sums, which is why the
        // results can be compared with ==.
        for (float& v : src) v = float(rng() % 1000) / 8.0f;
        for (float& v : dst) v = float(rng() % 1000) / 8.0f;
        // Each result starts as a copy of dst, so the comparison also proves that the gaps between
        // units were left alone.
        std::vector<float> copied = dst, summed = dst, expectCopy = dst, expectSum = dst;
        for (std::size_t i = 0; i < count; ++i) {
            for (int k = 0; k < 4; ++k) {
                expectCopy[i * dstStride + k] = src[i * srcStride + k];
                expectSum[i * dstStride + k] += src[i * srcStride + k];
            }
        }
        TarnCopyC4Strided(src.data(), copied.data(), srcStride, dstStride, count);
        TarnAddC4Strided(src.data(), summed.data(), srcStride, dstStride, count);
        EXPECT_EQ(copied, expectCopy) << count;
        EXPECT_EQ(summed, expectSum) << count;

        std::vector<int16_t> src16 = RandomElements<int16_t>(count * srcStride + 4, rng);
        std::vector<int16_t> dst16(count * dstStride + 4, 77), expect16 = dst16;
        for (std::size_t i = 0; i < count; ++i) {
            for (int k = 0; k < 4; ++k) expect16[i * dstStride + k] = src16[i * srcStride + k];
        }
        TarnCopyC4StridedInt16(src16.data(), dst16.data(), srcStride, dstStride, count);
        EXPECT_EQ(dst16, expect16) << count;
    }
}

// The quantisation rule, one value at a time, with the saturation of values that no 32-bit
// integer holds.
int8_t ReferenceQuantise(float x, float scale, int64_t lower, int64_t upper, int32_t zero) {
    const float p = x * scale;
    // Adds slightly less than a half, with the sign of p, and truncates later. For 0.5 the float
    // sum rounds to 1.0 and gives 1; for 0.49999997 it is 0.99999994 and gives 0. Adding 0.5 would
    // round the latter up to 1.
    const float r = p + (std::signbit(p) ? -0.49999997f : 0.49999997f);
    int64_t v;
    // NaN and values below the range become the smallest int32, and so end at the lower bound.
    if (std::isnan(r) || r < -2147483648.0f) {
        v = std::numeric_limits<int32_t>::min();
    } else if (r >= 2147483648.0f) {
        v = std::numeric_limits<int32_t>::max();
    } else {
        v = static_cast<int64_t>(std::trunc(double(r)));
    }
    // Held in 64 bits, so adding the zero point to a saturated value cannot overflow. Clamping
    // comes after it, since the bounds apply to the shifted result.
    v += zero;
    v = std::min(v, upper);
    v = std::max(v, lower);
    return static_cast<int8_t>(static_cast<uint8_t>(v & 0xff));
}

TEST(Int8ConvertTest, FloatToInt8RoundsHalvesAwayFromZero) {
    struct Case {
        float x;
        int32_t zero;
        int expected;
    };
    const float ones[4] = {1, 1, 1, 1};
    // The lower bound is -127 here, so NaN and large negative inputs give -127, not -128. With
    // zero point 3, 0.5 rounds to 1 and gives 4. 2147483520 is the largest float below 2^31, the
    // last one that converts without saturation.
    for (const Case& c :
         {Case{0.5f, 0, 1}, Case{-0.5f, 0, -1}, Case{1.5f, 0, 2}, Case{2.5f, 0, 3},
          Case{-2.5f, 0, -3}, Case{0.49999997f, 0, 0}, Case{-1.5f, 0, -2}, Case{0.5f, 3, 4},
          Case{200.0f, 0, 127}, Case{-200.0f, 0, -127}, Case{NAN, 0, -127}, Case{INFINITY, 0, 127},
          Case{3e9f, 0, 127}, Case{-3e9f, 0, -127}, Case{2147483520.0f, 5, 127}}) {
        const float in[4] = {c.x, c.x, c.x, c.x};
        int8_t out[4];
        // The count is in groups of four floats, so 1 covers the whole input.
        TarnFloatToInt8(in, out, 1, ones, -127, 127, c.zero);
        EXPECT_EQ(out[0], c.expected) << c.x << " zero " << c.zero;
    }
}

TEST(Int8ConvertTest, FloatToInt8VectorAndQuadPathsAgree) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> wide(-400.0f, 400.0f);
    const float specials[] = {NAN, INFINITY, -INFINITY, 3e9f, -3e9f, 2.5f, -2.5f, 0.5f, -0.0f};
    std::vector<float> source(400);
    for (std::size_t i = 0; i < source.size(); ++i) {
        // 13 leaves 1 when divided by 4, so each special value falls one lane after the previous
        // one and all four scales meet some.
        source[i] = i % 13 == 0 ? specials[(i / 13) % 9] : wide(rng);
    }
    // One scale for each lane; the negative one flips the sign before rounding.
    const float scales[4] = {1.0f, 0.37f, 2.0f, -0.8f};
    for (std::size_t quads : {0, 1, 2, 3, 7, 8, 9, 31, 32, 33, 100}) {
        std::vector<int8_t> out(quads * 4 + kGuard, 99);
        std::vector<int8_t> expected(quads * 4 + kGuard, 99);
        for (std::size_t i = 0; i < quads * 4; ++i) {
            expected[i] = ReferenceQuantise(source[i], scales[i % 4], -128, 127, 3);
        }
        TarnFloatToInt8(source.data(), out.data(), quads, scales, -128, 127, 3);
        EXPECT_EQ(out, expected) << quads;
    }
}

TEST(Int8ConvertTest, Int8ToFloatSubtractsTheZeroPoint) {
    const int8_t source[4] = {-128, 0, 127, 5};
    const float ones[4] = {1, 1, 1, 1};
    float out[4];
    TarnInt8ToFloat(out, source, ones, 1, 127);
    // -128 - 127 = -255 does not fit in an int8, so the subtraction has to be done in a wider
    // type.
    EXPECT_EQ(out[0], -255.0f);

    std::mt19937 rng(5);
    const std::vector<int8_t> values = RandomElements<int8_t>(40 * 4, rng);
    const float scales[4] = {0.5f, 0.1f, 3.0f, -1.25f};
    // 2^40 needs the full 64-bit zero point: cut to 32 bits it would be 0.
    for (int64_t zero : {int64_t{0}, int64_t{-7}, int64_t{1} << 40}) {
        for (std::size_t quads : {0, 1, 2, 3, 8, 9, 33, 40}) {
            std::vector<float> result(quads * 4 + kGuard, 9.0f), expected = result;
            for (std::size_t i = 0; i < quads * 4; ++i) {
                // Subtracts as integers, converts once and then scales. The comparison is exact,
                // so the kernel has to round at the same points.
                expected[i] = static_cast<float>(int64_t{values[i]} - zero) * scales[i % 4];
            }
            TarnInt8ToFloat(result.data(), values.data(), scales, quads, zero);
            EXPECT_EQ(result, expected) << quads << " zero " << zero;
        }
    }
}

}  // namespace
