// Shapes, element types and raster regions of tensors, with region fusion checked against a naive
// applier of the two copies it replaces.
#include "tarn/core/tensor_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tarn/core/tensor.h"
#include "tests/tarn/region_fixtures.h"

namespace {

using Tarn::Tensor;
using Tarn::TensorUtils;
using Region = Tensor::InsideDescribe::Region;
using tarn_test::MakeRegion;

// Gives regions a printable form, so that two can be compared as text and a failure shows both in
// full. It includes the source tensor's address but not auxTensor, so equal dumps say nothing
// about the latter.
std::string Dump(const Region& r) {
    char text[256];
    std::snprintf(text, sizeof text, "size(%d,%d,%d) src %d+(%d,%d,%d) dst %d+(%d,%d,%d) from %p",
                  r.size[0], r.size[1], r.size[2], r.srcView.offset, r.srcView.stride[0],
                  r.srcView.stride[1], r.srcView.stride[2], r.dstView.offset, r.dstView.stride[0],
                  r.dstView.stride[1], r.dstView.stride[2], static_cast<void*>(r.sourceTensor));
    return text;
}

// The copy a region describes, element by element.
void Apply(const Region& r, const std::vector<float>& from, std::vector<float>& to) {
    for (int i = 0; i < r.size[0]; ++i) {
        for (int j = 0; j < r.size[1]; ++j) {
            for (int k = 0; k < r.size[2]; ++k) {
                // Widened to 64 bits before multiplying, so a wrong region gives a wrong index for
                // the checks below to catch instead of an int overflow, which is undefined.
                const int64_t src = r.srcView.offset + int64_t{i} * r.srcView.stride[0] +
                                    int64_t{j} * r.srcView.stride[1] +
                                    int64_t{k} * r.srcView.stride[2];
                const int64_t dst = r.dstView.offset + int64_t{i} * r.dstView.stride[0] +
                                    int64_t{j} * r.dstView.stride[1] +
                                    int64_t{k} * r.dstView.stride[2];
                // gtest's ASSERT macros return from the enclosing function without a value, which
                // is why Apply returns void and delivers its result through a reference.
                ASSERT_GE(src, 0);
                ASSERT_LT(src, static_cast<int64_t>(from.size()));
                ASSERT_GE(dst, 0);
                ASSERT_LT(dst, static_cast<int64_t>(to.size()));
                to[dst] = from[src];
            }
        }
    }
}

// These serve as identities: regions point at them to say which tensor they read, and the tests
// compare those pointers. The element values live in separate vectors.
Tensor origin(1), intermediate(1);

// A plain translation fuses whenever the second copy reads only what it writes (reading past it
// or into a hole it leaves is a refusal below: those elements are not the origin's).
TEST(RegionFusionTest, PlainTranslationFusesWithinWhatItWrites) {
    // Copies origin elements 10 to 15 to intermediate positions 4 to 9. The second copy then reads
    // positions 5 to 9, all of them written by the first.
    Region s = MakeRegion({1, 2, 3}, 10, {0, 3, 1}, 4, {0, 3, 1}, &origin);
    Region d = MakeRegion({1, 1, 5}, 5, {0, 5, 1}, 0, {0, 5, 1}, &intermediate);
    ASSERT_TRUE(TensorUtils::fuseRegion(s, d));
    EXPECT_EQ(d.sourceTensor, &origin);
    // Intermediate position 5 is the second one written, so it came from origin element 10 + (5 -
    // 4) = 11.
    EXPECT_EQ(d.srcView.offset, 11);
    EXPECT_EQ(Dump(d), Dump(MakeRegion({1, 1, 5}, 11, {0, 5, 1}, 0, {0, 5, 1}, &origin)));
}

TEST(RegionFusionTest, FirstCopyWritingInnerAxesFirstIsRefused) {
    // The first copy's destination strides grow from the outer axis to the inner one, so the
    // intermediate position cannot be read digit by digit in axis order.
    const Region s = MakeRegion({2, 2, 2}, 2, {2, 4, 2}, 0, {1, 2, 4}, &origin);
    // Reads positions 4, 5, 6 and 7, which the first copy does write. Missing elements are
    // therefore not the reason for the refusal; the order of the first copy's axes is.
    Region d = MakeRegion({2, 2, 1}, 4, {2, 1, 4}, 2, {2, 1, 1}, &intermediate);
    // fuseRegion edits its second argument in place, so a copy is kept to prove that a refusal
    // changes nothing.
    const Region before = d;
    EXPECT_FALSE(TensorUtils::fuseRegion(s, d));
    EXPECT_EQ(Dump(d), Dump(before));
}

TEST(RegionFusionTest, TransposeReadWholeBecomesTheTranspose) {
    // Position 3 * j + k receives origin element j + 2 * k, so the intermediate holds origin
    // elements 0, 2, 4, 1, 3, 5 in that order.
    const Region s = MakeRegion({1, 2, 3}, 0, {0, 1, 2}, 0, {0, 3, 1}, &origin);
    Region d = MakeRegion({1, 1, 6}, 0, {0, 6, 1}, 5, {0, 6, 1}, &intermediate);
    ASSERT_TRUE(TensorUtils::fuseRegion(s, d));
    // One run of 6 cannot express the transpose, so the result takes the first copy's sizes and
    // source strides. It keeps the second copy's destination: offset 5, with the run split into 2
    // rows of 3.
    EXPECT_EQ(Dump(d), Dump(MakeRegion({1, 2, 3}, 0, {0, 1, 2}, 5, {0, 3, 1}, &origin)));
}

TEST(RegionFusionTest, Refusals) {
    struct Case {
        const char* name;
        Region s;
        Region d;
    };
    Tensor aux(1);
    // Apart from the aux tensor this is a plain copy of four elements, which leaves the aux tensor
    // as the only ground for refusing it.
    Region withAux = MakeRegion({1, 1, 4}, 0, {0, 4, 1}, 0, {0, 4, 1}, &origin);
    withAux.auxTensor = &aux;
    // Each pair breaks one condition for fusing. For example, the padded blocks write positions 0
    // to 2 and 4 to 6, so reading 1 to 6 crosses the unwritten 3. The strided copy writes 0, 3, 6
    // and 9, so reading 0 to 3 meets the gaps at 1 and 2.
    const std::vector<Case> cases = {
        {"the first copy has an aux tensor", withAux,
         MakeRegion({1, 1, 4}, 0, {0, 4, 1}, 0, {0, 4, 1}, &intermediate)},
        {"the second copy reads before the first writes",
         MakeRegion({1, 1, 4}, 0, {0, 4, 1}, 8, {0, 4, 1}, &origin),
         MakeRegion({1, 1, 4}, 4, {0, 4, 1}, 0, {0, 4, 1}, &intermediate)},
        {"the second copy reads past what the first writes",
         MakeRegion({1, 1, 24}, 0, {0, 24, 1}, 0, {0, 24, 1}, &origin),
         MakeRegion({1, 1, 24}, 24, {0, 24, 1}, 0, {0, 24, 1}, &intermediate)},
        {"the second copy moves more elements",
         MakeRegion({1, 2, 2}, 0, {0, 1, 2}, 0, {0, 2, 1}, &origin),
         MakeRegion({1, 1, 6}, 0, {0, 6, 1}, 0, {0, 6, 1}, &intermediate)},
        {"a non-positive stride on an active axis",
         MakeRegion({1, 2, 3}, 0, {0, 1, -2}, 0, {0, 3, 1}, &origin),
         MakeRegion({1, 1, 6}, 0, {0, 6, 1}, 0, {0, 6, 1}, &intermediate)},
        // Holes the first copy leaves (blocks of 3 padded to 4; every third element) hold
        // zeros, not elements of its source.
        {"the second copy reads across a hole the first leaves",
         MakeRegion({2, 1, 3}, 0, {4, 3, 1}, 0, {4, 3, 1}, &origin),
         MakeRegion({1, 1, 6}, 1, {0, 6, 1}, 0, {0, 6, 1}, &intermediate)},
        {"the second copy reads only a hole",
         MakeRegion({2, 1, 3}, 0, {4, 3, 1}, 0, {4, 3, 1}, &origin),
         MakeRegion({1, 1, 1}, 3, {0, 1, 1}, 0, {0, 1, 1}, &intermediate)},
        {"the second copy reads between strided writes",
         MakeRegion({1, 1, 4}, 2, {0, 4, 3}, 0, {0, 4, 3}, &origin),
         MakeRegion({1, 1, 4}, 0, {0, 4, 1}, 0, {0, 4, 1}, &intermediate)},
        {"a transposition with a hole read whole",
         MakeRegion({2, 1, 3}, 0, {1, 3, 2}, 0, {4, 3, 1}, &origin),
         MakeRegion({1, 1, 6}, 0, {0, 6, 1}, 0, {0, 6, 1}, &intermediate)},
        {"two strides of the first copy absent from the second",
         MakeRegion({2, 2, 2}, 0, {1, 2, 4}, 0, {4, 2, 1}, &origin),
         MakeRegion({1, 2, 2}, 0, {0, 16, 32}, 0, {0, 2, 1}, &intermediate)},
    };
    for (const Case& c : cases) {
        // The table is const and fuseRegion modifies the region it is given, so each case works on
        // its own copy and the original remains for the comparison.
        Region d = c.d;
        // Converted to std::string because comparing two char pointers would compare addresses,
        // not text. In this case the second region must carry no aux tensor, so that the refusal
        // can be put down to the first.
        if (c.name == std::string("the first copy has an aux tensor")) {
            d.auxTensor = nullptr;
        }
        EXPECT_FALSE(TensorUtils::fuseRegion(c.s, d)) << c.name;
        EXPECT_EQ(Dump(d), Dump(c.d)) << c.name;
    }
    // The mirror of the first case: now the second copy has the aux tensor and the first has none.
    Region d = MakeRegion({1, 1, 4}, 0, {0, 4, 1}, 0, {0, 4, 1}, &intermediate);
    d.auxTensor = &aux;
    EXPECT_FALSE(
        TensorUtils::fuseRegion(MakeRegion({1, 1, 4}, 0, {0, 4, 1}, 0, {0, 4, 1}, &origin), d));
}

// Random pairs: the first copy writes a whole intermediate tensor (a permutation of its axes from
// the origin), the second reads a block of it (possibly every other element) into the output.
// Some rounds pad the intermediate's rows and planes, so the first copy writes with holes the
// second may read. Whenever fusion succeeds the fused copy must give the same output (an element
// the first copy leaves unwritten reads as NaN, which never compares equal); when it refuses, the
// second copy is unchanged.
TEST(RegionFusionTest, FusedCopyEqualsTheTwoCopies) {
    // A fixed seed makes the sequence repeatable, so the round number in a failure message is
    // enough to find the same pair again with the same standard library.
    std::mt19937 random(20261213);
    std::mt19937 padRandom(20261214);  // apart, so the unpadded rounds draw as they always did
    // Both ends are included: pick(1, 4) is 1 + random() % 4. The caller must keep high at or
    // above low, since high == low - 1 would divide by zero.
    auto pick = [&](int low, int high) {
        return low + static_cast<int>(random() % (high - low + 1));
    };
    int fused = 0;
    int reordered = 0;  // fusions where the first copy is not a translation
    const int rounds = 4000;
    for (int round = 0; round < rounds; ++round) {
        // The extents of the block the first copy writes, small enough that extents of 1 and equal
        // extents turn up often.
        const int t[3] = {pick(1, 4), pick(1, 4), pick(1, 5)};
        // About a third of the rounds have padding.
        const bool holes = padRandom() % 3 == 0;
        // The intermediate's extents: what the first copy writes, plus padding when holes.
        const int e[3] = {t[0], t[1] + (holes ? int(padRandom() % 2) : 0),
                          t[2] + (holes ? 1 + int(padRandom() % 2) : 0)};
        // Row-major strides over the padded extents. If t is {2, 3, 4} and e is {2, 4, 5}, the
        // strides are {20, 5, 1} and the buffer has 40 elements, of which the first copy writes
        // 24.
        const int tStride[3] = {e[1] * e[2], e[2], 1};
        const int tCount = e[0] * e[1] * e[2];
        int p[3] = {0, 1, 2};
        // Shuffles which intermediate axis each loop of the first copy walks, so its destination
        // strides come in any order, including the ascending one that the fusion refuses.
        std::shuffle(p, p + 3, random);
        Region s;
        s.sourceTensor = &origin;
        s.srcView.offset = pick(0, 3);
        // Grows into one more than the highest index read. With offset 2, sizes 2, 3, 4 and
        // strides 1, 5, 2 it becomes 3 + 1 + 10 + 6 = 20, for a last index of 19.
        int64_t originSize = s.srcView.offset + 1;
        for (int k = 0; k < 3; ++k) {
            s.size[k] = t[p[k]];
            s.dstView.stride[k] = tStride[p[k]];
            // Source strides are drawn freely, so several positions may read the same origin
            // element. That is harmless for a source, whereas the destination strides have to keep
            // the writes apart.
            s.srcView.stride[k] = pick(1, 7);
            originSize += int64_t{s.size[k] - 1} * s.srcView.stride[k];
        }
        s.dstView.offset = 0;
        const bool plain = random() % 4 == 0;
        if (plain) {
            // A plain copy of the whole intermediate tensor.
            for (int k = 0; k < 3; ++k) s.srcView.stride[k] = s.dstView.stride[k];
            // The source now has the same strides as the destination, gaps included, so the
            // highest index is below the offset plus the whole padded size. The sum built in the
            // loop above no longer applies.
            originSize = s.srcView.offset + tCount;
        }

        int q[3] = {0, 1, 2};
        // A separate shuffle, so the second copy walks the intermediate in an order unrelated to
        // the first.
        std::shuffle(q, q + 3, random);
        Region d;
        d.sourceTensor = &intermediate;
        int outCount = 1;
        d.srcView.offset = 0;
        for (int k = 0; k < 3; ++k) {
            // Uses the padded extent, so the block may reach into positions the first copy left
            // unwritten.
            const int extent = e[q[k]];
            const int step = (random() % 5 == 0) ? 2 : 1;
            // The most elements that fit at this step, rounded up: an extent of 5 read with step 2
            // allows 3, at 0, 2 and 4.
            const int most = (extent + step - 1) / step;
            d.size[k] = pick(1, most);
            // The span covered is (size - 1) * step + 1, which the limit above keeps within the
            // extent, so the upper bound is at least 0. For extent 4, step 2 and size 2 the span
            // is 3 and the start may be 0 or 1.
            const int start = pick(0, extent - ((d.size[k] - 1) * step + 1));
            d.srcView.offset += start * tStride[q[k]];
            d.srcView.stride[k] = tStride[q[k]] * step;
            outCount *= d.size[k];
        }
        d.dstView.offset = pick(0, 2);
        // The output is dense and in loop order, so each element lands in a place of its own and
        // none overwrites another.
        d.dstView.stride[0] = d.size[1] * d.size[2];
        d.dstView.stride[1] = d.size[2];
        d.dstView.stride[2] = 1;

        std::vector<float> originValues(originSize);
        // Each origin element gets a distinct value, so reading the wrong one shows up. The added
        // half also keeps the values apart from the -1 that marks untouched output.
        for (std::size_t i = 0; i < originValues.size(); ++i) originValues[i] = float(i) + 0.5f;
        std::vector<float> mid(tCount, NAN);
        // The fill stays in the positions before the destination offset, where a fused copy that
        // writes too early would be noticed.
        std::vector<float> expected(d.dstView.offset + outCount, -1.0f);
        // The order matters: the second copy reads what the first has put in mid.
        Apply(s, originValues, mid);
        Apply(d, mid, expected);

        // Fusing works on a copy because d is needed afterwards, either for the failure message or
        // to check that a refusal left it unchanged.
        Region candidate = d;
        if (TensorUtils::fuseRegion(s, candidate)) {
            ++fused;
            reordered += plain ? 0 : 1;
            ASSERT_EQ(candidate.sourceTensor, &origin);
            std::vector<float> actual(expected.size(), -1.0f);
            // The fused region reads straight from the origin and skips the intermediate. Apply's
            // bounds checks also apply here, so a fused region that leaves either buffer fails
            // even if the values would agree.
            Apply(candidate, originValues, actual);
            ASSERT_EQ(actual, expected) << "round " << round << "\nfirst  " << Dump(s)
                                        << "\nsecond " << Dump(d) << "\nfused  " << Dump(candidate);
        } else {
            ASSERT_EQ(Dump(candidate), Dump(d)) << "round " << round;
        }
    }
    // Enough pairs fuse for the comparison to mean something.
    EXPECT_GT(fused, rounds / 10);
    // With 4000 rounds the limits are more than 400 fusions overall and more than 200 from rounds
    // that are not plain. Without them, a fuseRegion that refused everything, or accepted only
    // translations, would pass the loop above.
    EXPECT_GT(reordered, rounds / 20);
}

TEST(TensorUtilsTest, ReshapeSlice) {
    Region r = MakeRegion({1, 1, 24}, 0, {24, 24, 1}, 0, {24, 24, 1});
    // The second argument becomes the innermost size and the third the middle one, so (2, 3, 4)
    // gives sizes {2, 4, 3}. Strides follow from the inside: 1, then 3, then 4 * 3 = 12.
    EXPECT_TRUE(TensorUtils::reshapeSlice(r, 2, 3, 4));
    EXPECT_EQ(Dump(r), Dump(MakeRegion({2, 4, 3}, 0, {12, 3, 1}, 0, {12, 3, 1})));
    // Already of that size: true and unchanged; otherwise false and unchanged.
    EXPECT_TRUE(TensorUtils::reshapeSlice(r, 2, 3, 4));
    // 2 * 2 * 6 is 24 as well, so the count is not what rules it out: the region is no longer a
    // single run, and its present sizes are not the ones asked for.
    EXPECT_FALSE(TensorUtils::reshapeSlice(r, 2, 2, 6));
    EXPECT_EQ(Dump(r), Dump(MakeRegion({2, 4, 3}, 0, {12, 3, 1}, 0, {12, 3, 1})));
    Region strided = MakeRegion({1, 1, 6}, 5, {0, 0, 2}, 1, {0, 0, 7});
    EXPECT_TRUE(TensorUtils::reshapeSlice(strided, 3, 2, 1));
    EXPECT_EQ(Dump(strided), Dump(MakeRegion({3, 1, 2}, 5, {4, 4, 2}, 1, {2, 2, 7})));
    Region wrong = MakeRegion({1, 1, 24}, 0, {24, 24, 1}, 0, {24, 24, 1});
    // 5 * 1 * 5 is 25, not the 24 elements of the run, so the region has to stay as it was.
    EXPECT_FALSE(TensorUtils::reshapeSlice(wrong, 5, 1, 5));
    EXPECT_EQ(wrong.size[2], 24);
}

TEST(TensorUtilsTest, RegionIsFull) {
    std::unique_ptr<Tensor> plain(Tensor::createDevice({2, 3}, halide_type_of<float>()));
    // A tensor that is not virtual counts as full without having any regions.
    EXPECT_TRUE(TensorUtils::regionIsFull(plain.get()));
    auto* describe = plain->describe();
    describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    // A virtual tensor gets its contents from its regions, and with none listed its 6 elements are
    // not covered.
    EXPECT_FALSE(TensorUtils::regionIsFull(plain.get()));
    describe->regions.push_back(MakeRegion({1, 2, 2}, 0, {0, 2, 1}, 0, {0, 2, 1}));
    // The first region writes positions 0 to 3 and this one 4 and 5, which together make up the 2
    // * 3 elements.
    describe->regions.push_back(MakeRegion({1, 1, 2}, 0, {0, 2, 1}, 4, {0, 2, 1}));
    EXPECT_TRUE(TensorUtils::regionIsFull(plain.get()));
    // Writes position 0 a second time, so the regions now move 7 elements into a tensor of 6 and
    // it no longer counts as full.
    describe->regions.push_back(MakeRegion({1, 1, 1}, 0, {0, 1, 1}, 0, {0, 1, 1}));
    EXPECT_FALSE(TensorUtils::regionIsFull(plain.get()));
    // Removing the overlapping region restores the full state, so the aux tensor set next is the
    // only reason left for a false answer.
    describe->regions.pop_back();
    describe->regions.back().auxTensor = plain.get();
    EXPECT_FALSE(TensorUtils::regionIsFull(plain.get()));
}

TEST(TensorUtilsTest, MakeFullSlice) {
    std::unique_ptr<Tensor> tensor(Tensor::createDevice({2, 3, 4}, halide_type_of<float>()));
    const Region r = TensorUtils::makeFullSlice(tensor.get());
    // The whole tensor is described as one run of 2 * 3 * 4 = 24 elements that reads from the
    // tensor itself, the single-run form that reshapeSlice can split.
    EXPECT_EQ(Dump(r), Dump(MakeRegion({1, 1, 24}, 0, {24, 24, 1}, 0, {24, 24, 1}, tensor.get())));
    Tensor scalar(0);
    // With no dimensions the product of the extents is 1, so a scalar gives a run of one element
    // rather than an empty one.
    EXPECT_EQ(TensorUtils::makeFullSlice(&scalar).size[2], 1);
}

TEST(TensorUtilsTest, SetupTensorInfoMovesTheChannel) {
    struct Case {
        std::vector<int> shape;
        Tensor::DimensionType from;
        Tarn::TARN_DATA_FORMAT to;
        // The number of dimensions the destination is constructed with; it matches the source in
        // each case.
        int destinationDims;
        std::vector<int> expectedShape;
        std::vector<int> expectedStrides;
    };
    // Converting {1, 4, 5, 3} to NCHW moves the 3 to index 1. In the NC4HW4 case the shape keeps 3
    // channels, but the outer stride counts 4, giving 4 * 20 = 80 instead of 60. The
    // two-dimensional case has no channel to move, and its 6 is not rounded up to 8.
    const std::vector<Case> cases = {
        {{1, 4, 5, 3},
         Tensor::TENSORFLOW,
         Tarn::TARN_DATA_FORMAT_NCHW,
         4,
         {1, 3, 4, 5},
         {60, 20, 5, 1}},
        {{1, 3, 4, 5}, Tensor::CAFFE, Tarn::TARN_DATA_FORMAT_NHWC, 4, {1, 4, 5, 3}, {60, 15, 3, 1}},
        {{1, 3, 4, 5},
         Tensor::CAFFE,
         Tarn::TARN_DATA_FORMAT_NC4HW4,
         4,
         {1, 3, 4, 5},
         {80, 20, 5, 1}},
        {{2, 6}, Tensor::TENSORFLOW, Tarn::TARN_DATA_FORMAT_NHWC4, 2, {2, 6}, {6, 1}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Tensor> source(
            Tensor::createDevice(c.shape, halide_type_of<int8_t>(), c.from));
        // The destination starts as float, so the int8 check at the end of the loop shows that the
        // element type is carried over from the source.
        Tensor destination(c.destinationDims);
        TensorUtils::setupTensorInfo(source.get(), &destination, c.to);
        EXPECT_EQ(destination.shape(), c.expectedShape);
        std::vector<int> strides;
        for (int i = 0; i < destination.dimensions(); ++i) strides.push_back(destination.stride(i));
        EXPECT_EQ(strides, c.expectedStrides);
        EXPECT_EQ(destination.describe()->layout, c.to);
        EXPECT_EQ(destination.getType(), halide_type_of<int8_t>());
    }
}

TEST(TensorUtilsTest, DataTypesAndElementTypes) {
    struct Case {
        Tarn::DataType dataType;
        halide_type_t type;
        // The way back is not an inverse. Int64 and Bool are both stored as int32 and come back as
        // Int32, and Float64 is stored as a 32-bit float and comes back as Float32.
        Tarn::DataType back;
    };
    const std::vector<Case> cases = {
        {Tarn::DataType_Float32, halide_type_of<float>(), Tarn::DataType_Float32},
        {Tarn::DataType_Float64, halide_type_of<float>(), Tarn::DataType_Float32},
        {Tarn::DataType_Int64, halide_type_of<int32_t>(), Tarn::DataType_Int32},
        {Tarn::DataType_Bool, halide_type_of<int32_t>(), Tarn::DataType_Int32},
        {Tarn::DataType_UInt8B, halide_type_of<uint8_t>(), Tarn::DataType_UInt8},
        {Tarn::DataType_Int16B, halide_type_of<int16_t>(), Tarn::DataType_Int16},
        {Tarn::DataType_Int8B, halide_type_of<int8_t>(), Tarn::DataType_Int8},
        {Tarn::DataType_Float16, {halide_type_float, 16}, Tarn::DataType_Float16},
        {Tarn::DataType_UInt16B, halide_type_of<uint16_t>(), Tarn::DataType_UInt16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TensorUtils::DataTypeToHalideType(c.dataType), c.type) << c.dataType;
        EXPECT_EQ(TensorUtils::HaildeTypeToDataType(c.type), c.back) << c.dataType;
    }
    // The opposite direction does recognise 64-bit integers and doubles, although the table above
    // maps Int64 and Float64 to 32-bit types.
    EXPECT_EQ(TensorUtils::HaildeTypeToDataType(halide_type_of<int64_t>()), Tarn::DataType_Int64);
    EXPECT_EQ(TensorUtils::HaildeTypeToDataType(halide_type_of<double>()), Tarn::DataType_Float64);
    for (auto unsupported :
         {Tarn::DataType_Invalid, Tarn::DataType_String, Tarn::DataType_HalfAsFloat}) {
        // Captured afresh for each type, so each unsupported one has to print the message exactly
        // once. The caller still receives a usable type, float.
        testing::internal::CaptureStdout();
        EXPECT_EQ(TensorUtils::DataTypeToHalideType(unsupported), halide_type_of<float>());
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Unsupported data type!\n");
    }
    testing::internal::CaptureStdout();
    EXPECT_EQ(TensorUtils::HaildeTypeToDataType({halide_type_handle, 64}), Tarn::DataType_Invalid);
    // A vector type of 4 lanes is rejected even though its element, a 32-bit float, is supported.
    // Both calls share one capture, hence the message twice.
    EXPECT_EQ(TensorUtils::HaildeTypeToDataType({halide_type_float, 32, 4}),
              Tarn::DataType_Invalid);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Unsupported data type!\nUnsupported data type!\n");
}

TEST(TensorUtilsTest, ShapeHelpers) {
    Tensor tensor(2);
    // setShape may raise the number of dimensions, here from 2 to 3, and recomputes the strides: 3
    // * 4 = 12 for the outermost.
    ASSERT_TRUE(TensorUtils::setShape(&tensor, {2, 3, 4}));
    EXPECT_EQ(tensor.shape(), (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(tensor.stride(0), 12);
    TensorUtils::adjustTensorForCompability(&tensor);
    // The fourth extent is set to 1 for code that reads four, while the tensor still reports 3
    // dimensions.
    EXPECT_EQ(tensor.buffer().dim[3].extent, 1);
    EXPECT_EQ(tensor.dimensions(), 3);

    // Starts with a different number of dimensions and the other layout, so the checks below can
    // pass only if both are replaced. The true passed to copyShape asks for the layout to be
    // copied too.
    Tensor copy(1, Tensor::TENSORFLOW);
    TensorUtils::copyShape(&tensor, &copy, true);
    EXPECT_EQ(copy.shape(), tensor.shape());
    EXPECT_EQ(copy.stride(1), 4);
    EXPECT_EQ(copy.describe()->layout, Tarn::TARN_DATA_FORMAT_NCHW);
    EXPECT_EQ(TensorUtils::getDimType(&copy), Tensor::CAFFE);
    // getDimType follows the layout field and not the order given at construction, so changing the
    // field is enough to change the answer.
    copy.describe()->layout = Tarn::TARN_DATA_FORMAT_NHWC4;
    EXPECT_EQ(TensorUtils::getDimType(&copy), Tensor::TENSORFLOW);

    // Without quantisation parameters the scale reads as 0, so a caller can ask for it without
    // first checking quantInfo.
    EXPECT_EQ(TensorUtils::getScale(&tensor), 0.0f);
    tensor.describe()->quantInfo = std::make_shared<Tarn::TensorQuantParams>();
    tensor.describe()->quantInfo->scale = 0.25f;
    EXPECT_EQ(TensorUtils::getScale(&tensor), 0.25f);
}

}  // namespace
