// The region-only and element-wise periphery lowerings (Reverse, ReverseSequence, the block
// rearrangements, CosineSimilarity, SpatialProduct, LRN, Normalize and the tensor arrays), each
// run by the naive runners and the CPU executions against a direct computation or an identity,
// and the registry's final census.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "tests/tarn/conv_lowering_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::Coordinates;
using tarn_test::Flat;
using tarn_test::LowerAndRun;
using tarn_test::Lowered;
using tarn_test::Product;
using tarn_test::TensorPtr;

// The values are narrowed to float and stored in the order given. The layout is a tag set
// afterwards and moves nothing, so shape and values must already be in that layout's order.
TensorPtr FromValues(const std::vector<int>& shape, const std::vector<double>& values,
                     Tarn::TARN_DATA_FORMAT layout = Tarn::TARN_DATA_FORMAT_NCHW) {
    TensorPtr tensor = tarn_test::FloatsOf(shape, std::vector<float>(values.begin(), values.end()));
    tensor->describe()->layout = layout;
    return tensor;
}

// Adds nothing to the shared fixture; it gives these tests their own suite name while Random,
// Check and the CPU backend holder come from the base class.
class PeripheryTest : public tarn_test::LoweringRunTest {};

// ---------------------------------------------------------------------------------------------
// Reverse and ReverseSequence

std::vector<double> NaiveReverse(const std::vector<int>& shape, const std::vector<double>& x,
                                 int axis) {
    std::vector<double> y(x.size());
    for (int i = 0; i < static_cast<int>(x.size()); ++i) {
        std::vector<int> c = Coordinates(shape, i);
        // Along the axis, coordinate c moves to extent - 1 - c, so with an extent of 4 the element
        // at 0 goes to 3. The axis indexes the vectors directly, so callers must turn a negative
        // axis into a non-negative one first.
        c[axis] = shape[axis] - 1 - c[axis];
        y[Flat(shape, c)] = x[i];
    }
    return y;
}

// Runs the op on random data for axes counted from either end, then feeds the result through the
// same op again. Reversal only moves elements, so both comparisons use a tolerance of zero.
TEST_F(PeripheryTest, ReverseMatchesItsDefinitionAndTwiceGivesTheInputBack) {
    const std::vector<int> shape = {2, 3, 4};
    for (int axis : {0, 1, 2, -1, -3}) {
        SCOPED_TRACE(axis);
        TensorPtr x = Random(shape);
        TensorPtr a = tarn_test::Vector({axis});
        const Tarn::OpT op = tarn_test::MakeBareOp(Tarn::OpType_Reverse);
        const std::vector<std::vector<int>> shapes = {shape};
        const std::vector<double> expected =
            NaiveReverse(shape, tarn_test::Values(x.get()), axis < 0 ? axis + 3 : axis);
        Lowered once = Check(op, {x.get(), a.get()}, 1, {expected}, 0.0, &shapes);
        // No command is recorded: the output is described entirely by regions over the input.
        EXPECT_TRUE(once.commandTypes.empty());
        TensorPtr y = FromValues(shape, once.values[0]);
        Check(op, {y.get(), a.get()}, 1, {tarn_test::Values(x.get())}, 0.0, &shapes);
    }
}

TEST_F(PeripheryTest, ReverseRegionsAndRefusedAxes) {
    TensorPtr x = tarn_test::Counting({2, 3});
    const Tarn::OpT op = tarn_test::MakeBareOp(Tarn::OpType_Reverse);
    const std::vector<std::vector<int>> shapes = {{2, 3}};
    TensorPtr axis1 = tarn_test::Vector({1});
    Lowered lowered = LowerAndRun(op, {x.get(), axis1.get()}, 1, nullptr, &shapes);
    ASSERT_TRUE(lowered.ok);
    // The 2 x 3 input gives one region per row, each read backwards with stride -1. Row 0 starts
    // at its last element, offset 2, and row 1 starts at offset 5 and writes from offset 3.
    ASSERT_EQ(lowered.regions[0].size(), 2u);
    EXPECT_EQ(lowered.regions[0][0].srcView.offset, 2);
    EXPECT_EQ(lowered.regions[0][0].srcView.stride[0], -1);
    EXPECT_EQ(lowered.regions[0][1].srcView.offset, 5);
    EXPECT_EQ(lowered.regions[0][1].dstView.offset, 3);
    // With two dimensions the valid axes run from -2 to 1, so these are the nearest values outside
    // on either side.
    for (int bad : {2, -3}) {
        TensorPtr axis = tarn_test::Vector({bad});
        Lowered refused = LowerAndRun(op, {x.get(), axis.get()}, 1, nullptr, &shapes);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.printed, "Can't lower Reverse: axis out of range\n");
    }
}

Tarn::OpT ReverseSequenceOp(int batchDim, int seqDim) {
    Tarn::ReverseSequenceParamT param;
    param.batchDim = batchDim;
    param.seqDim = seqDim;
    return tarn_test::MakeOp(Tarn::OpType_ReverseSequence, param);
}

// Compares the op with a direct computation that mirrors the first lengths[b] elements of entry b
// along the sequence axis and leaves the rest in place.
TEST_F(PeripheryTest, ReverseSequenceReversesEachEntrysPrefix) {
    struct Case {
        std::vector<int> shape;
        int batchDim, seqDim;
        std::vector<int> lengths;
    };
    // The batch axis comes both before and after the sequence axis, and one sequence axis is
    // negative. The number of lengths equals the extent of the batch axis, for example five for
    // axis 2 of (3, 2, 5).
    const Case cases[] = {
        {{2, 4, 3}, 0, 1, {2, 4}},
        {{3, 2, 5}, 2, 0, {1, 3, 2, 2, 3}},
        {{2, 3, 4, 2}, 1, -1, {2, 1, 2}},
        {{4, 2, 3}, 1, 0, {4, 3}},
    };
    for (const Case& c : cases) {
        TensorPtr x = Random(c.shape);
        TensorPtr lengths = tarn_test::Vector(c.lengths);
        const int dims = static_cast<int>(c.shape.size());
        const int seq = c.seqDim < 0 ? c.seqDim + dims : c.seqDim;
        const std::vector<double> xs = tarn_test::Values(x.get());
        std::vector<double> expected(xs.size());
        for (int i = 0; i < static_cast<int>(xs.size()); ++i) {
            std::vector<int> at = Coordinates(c.shape, i);
            const int length = c.lengths[at[c.batchDim]];
            // With length 2 on an extent of 4, coordinates 0 and 1 swap while 2 and 3 stay. The
            // length was read from the batch coordinate beforehand, which this line does not alter
            // because the two axes differ.
            if (at[seq] < length) at[seq] = length - 1 - at[seq];
            expected[Flat(c.shape, at)] = xs[i];
        }
        const std::vector<std::vector<int>> shapes = {c.shape};
        Check(ReverseSequenceOp(c.batchDim, c.seqDim), {x.get(), lengths.get()}, 1, {expected}, 0.0,
              &shapes);
    }
}

// Each row breaks one condition and is otherwise well formed, so the printed message shows which
// check refused it. The whole text is compared, including the line break.
TEST_F(PeripheryTest, ReverseSequenceRefusesWithItsMessages) {
    TensorPtr x = Random({2, 4, 3});
    TensorPtr bytes(Tensor::create<int8_t>({2, 4, 3}, nullptr, Tensor::CAFFE));
    const std::vector<std::vector<int>> shapes = {{2, 4, 3}};
    struct Case {
        Tarn::OpT op;
        Tensor* data;
        std::vector<int> lengths;
        const char* message;
    };
    // The last three rows share a message but differ in cause: three lengths for a batch of 2, a
    // length of 0, and a length of 5 on a sequence extent of 4.
    const Case cases[] = {
        {tarn_test::MakeBareOp(Tarn::OpType_ReverseSequence),
         x.get(),
         {2, 2},
         "Dont's has Parameters for OpType_ReverseSequence\n"},
        {ReverseSequenceOp(0, 0), x.get(), {2, 2}, "seq and batch dim can't be the same\n"},
        {ReverseSequenceOp(0, 1), bytes.get(), {2, 2}, "Don't support 8 bit's ReverseSequence\n"},
        {ReverseSequenceOp(0, 1), x.get(), {2, 2, 2}, "ReverseSequence info error\n"},
        {ReverseSequenceOp(0, 1), x.get(), {2, 0}, "ReverseSequence info error\n"},
        {ReverseSequenceOp(0, 1), x.get(), {5, 1}, "ReverseSequence info error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TensorPtr lengths = tarn_test::Vector(c.lengths);
        Lowered lowered = LowerAndRun(c.op, {c.data, lengths.get()}, 1, nullptr, &shapes);
        EXPECT_FALSE(lowered.ok);
        EXPECT_EQ(lowered.printed, c.message);
    }
}

// ---------------------------------------------------------------------------------------------
// SpaceToBatchND / BatchToSpaceND and DepthToSpace / SpaceToDepth

// NCHW or NHWC data of a channel-first shape: the element (n, c, y, x) at its layout's place.
std::vector<int> LaidOut(const std::vector<int>& nchw, bool nhwc) {
    return nhwc ? std::vector<int>{nchw[0], nchw[2], nchw[3], nchw[1]} : nchw;
}

// The shape is passed channel-first in either case, and only the returned flat index depends on
// the layout. For shape {2, 3, 4, 6}, the element n 0, c 1, y 0, x 2 sits at 26 in NCHW and at 7
// in NHWC.
int At(const std::vector<int>& nchw, bool nhwc, int n, int c, int y, int x) {
    const int C = nchw[1], H = nchw[2], W = nchw[3];
    return nhwc ? ((n * H + y) * W + x) * C + c : ((n * C + c) * H + y) * W + x;
}

Tarn::OpT SpaceBatchOp(Tarn::OpType type) { return tarn_test::MakeBareOp(type); }

// Builds the expected batches directly for both layouts, then runs BatchToSpaceND on the result
// with the same block and pads. The round trip has to give back the exact input, so padding must
// be both added and cropped at the right edges.
TEST_F(PeripheryTest, SpaceToBatchMatchesItsDefinitionAndBatchToSpaceUndoesIt) {
    struct Case {
        std::vector<int> space;  // N, C, H, W
        int blockH, blockW;
        std::vector<int> pads;  // top, bottom, left, right
    };
    const Case cases[] = {
        {{1, 1, 4, 4}, 2, 2, {0, 0, 0, 0}}, {{1, 1, 4, 4}, 2, 2, {1, 1, 1, 1}},
        {{1, 1, 2, 2}, 1, 2, {0, 0, 1, 1}}, {{2, 3, 4, 6}, 2, 3, {2, 0, 0, 3}},
        {{3, 2, 3, 5}, 3, 2, {1, 2, 1, 0}},
    };
    for (const Case& c : cases) {
        for (bool nhwc : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << c.space[0] << "x" << c.space[1] << " block " << c.blockH << "x"
                         << c.blockW << (nhwc ? " NHWC" : ""));
            const auto layout = nhwc ? Tarn::TARN_DATA_FORMAT_NHWC : Tarn::TARN_DATA_FORMAT_NCHW;
            const int N = c.space[0], C = c.space[1], H = c.space[2], W = c.space[3];
            // The padded extents must divide evenly by the block. For {2, 3, 4, 6} with block 2 x
            // 3 and pads {2, 0, 0, 3} they are 6 and 9, which gives 12 batches of 3 x 3 positions.
            const int Hp = H + c.pads[0] + c.pads[1], Wp = W + c.pads[2] + c.pads[3];
            const int bh = Hp / c.blockH, bw = Wp / c.blockW;
            const std::vector<int> batchShape = {N * c.blockH * c.blockW, C, bh, bw};
            TensorPtr x = Random(LaidOut(c.space, nhwc));
            x->describe()->layout = layout;
            TensorPtr block = tarn_test::Vector({c.blockH, c.blockW});
            TensorPtr pads = tarn_test::IntsOf({2, 2}, c.pads);
            const std::vector<double> xs = tarn_test::Values(x.get());
            std::vector<double> expected(Product(batchShape), 0.0);
            for (int b = 0; b < batchShape[0]; ++b) {
                // The output batch holds the image in its remainder and the place within the block
                // in its quotient. With N = 2 and a 2 x 3 block, batch 9 is image 1 at block place
                // 4, which is row 1, column 1.
                const int n = b % N, i = b / N, dy = i / c.blockW, dx = i % c.blockW;
                for (int ch = 0; ch < C; ++ch)
                    for (int y = 0; y < bh; ++y)
                        for (int xx = 0; xx < bw; ++xx) {
                            const int sy = y * c.blockH + dy - c.pads[0];
                            const int sx = xx * c.blockW + dx - c.pads[2];
                            // Positions that fall in the padding keep the zero they were
                            // initialised with. With a block height of 2, dy = 1 and a top pad of
                            // 2, output row 0 maps to source row -1 and is skipped, while row 1
                            // maps to source row 1.
                            if (sy < 0 || sy >= H || sx < 0 || sx >= W) continue;
                            expected[At(batchShape, nhwc, b, ch, y, xx)] =
                                xs[At(c.space, nhwc, n, ch, sy, sx)];
                        }
            }
            const std::vector<std::vector<int>> toBatch = {LaidOut(batchShape, nhwc)};
            Lowered batched =
                Check(SpaceBatchOp(Tarn::OpType_SpaceToBatchND), {x.get(), block.get(), pads.get()},
                      1, {expected}, 0.0, &toBatch);
            // The way back is built from the values of this first run, so there is nothing to
            // continue with when it failed.
            if (!batched.ok) continue;
            EXPECT_TRUE(batched.commandTypes.empty());
            // The expected layout has to be tagged again, since a tensor made from plain values
            // would otherwise count as NCHW.
            TensorPtr y = FromValues(LaidOut(batchShape, nhwc), batched.values[0], layout);
            const std::vector<std::vector<int>> toSpace = {LaidOut(c.space, nhwc)};
            // Cropping what the padding added gives the input back.
            Check(SpaceBatchOp(Tarn::OpType_BatchToSpaceND), {y.get(), block.get(), pads.get()}, 1,
                  {xs}, 0.0, &toSpace);
        }
    }
}

// Here the block and the pads come from the op's parameter and the data is the sole input, unlike
// the test above where they are the second and third inputs.
TEST_F(PeripheryTest, SpaceToBatchReadsItsParameterAndAZeroBlockGivesAnEmptyOutput) {
    auto op = [](std::vector<int> block, std::vector<int> pads) {
        Tarn::SpaceToBatchParamT param;
        param.blockShape.reset(new Tarn::BlobT);
        param.blockShape->dims = {static_cast<int>(block.size())};
        param.blockShape->int32s = block;
        param.padding.reset(new Tarn::BlobT);
        param.padding->int32s = pads;
        return tarn_test::MakeOp(Tarn::OpType_SpaceToBatchND, param);
    };
    TensorPtr x = tarn_test::Counting({1, 1, 4, 4});
    const std::vector<std::vector<int>> shapes = {{4, 1, 2, 2}};
    Lowered lowered = LowerAndRun(op({2, 2}, {0, 0, 0, 0}), {x.get()}, 1, nullptr, &shapes);
    ASSERT_TRUE(lowered.ok);
    ASSERT_EQ(lowered.regions[0].size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const auto& r = lowered.regions[0][i];
        // Block place i starts at row i / 2, column i % 2 of the 4 x 4 input, so the source
        // offsets are 0, 1, 4 and 5. Stepping one output row skips two input rows, a stride of 8,
        // and one output column skips two elements. Each batch writes its own run of 4.
        EXPECT_EQ(r.srcView.offset, 4 * (i / 2) + i % 2);
        EXPECT_EQ(r.dstView.offset, 4 * i);
        EXPECT_EQ(r.srcView.stride[1], 8);
        EXPECT_EQ(r.srcView.stride[2], 2);
    }
    // A one-entry block shape works on rows only.
    const std::vector<std::vector<int>> rows = {{2, 1, 2, 4}};
    Lowered oneAxis = LowerAndRun(op({2}, {0, 0}), {x.get()}, 1, nullptr, &rows);
    ASSERT_TRUE(oneAxis.ok);
    // Rows 0 and 2 form the first batch and rows 1 and 3 the second; columns keep their order
    // because the single block entry covers the height alone.
    EXPECT_EQ(oneAxis.values[0],
              (std::vector<double>{1, 2, 3, 4, 9, 10, 11, 12, 5, 6, 7, 8, 13, 14, 15, 16}));
    const std::vector<std::vector<int>> empty = {{0, 1, 4, 4}};
    // A block of 0 multiplies the batch count down to 0, so the lowering succeeds with no region.
    // The negative block after it is an error instead.
    Lowered zero = LowerAndRun(op({0, 2}, {0, 0, 0, 0}), {x.get()}, 1, nullptr, &empty);
    ASSERT_TRUE(zero.ok);
    EXPECT_TRUE(zero.regions[0].empty());
    Lowered negative = LowerAndRun(op({-1, 2}, {0, 0, 0, 0}), {x.get()}, 1, nullptr, &shapes);
    EXPECT_FALSE(negative.ok);
    EXPECT_EQ(negative.printed, "Can't lower SpaceToBatchND: negative block size\n");
}

// Shapes from a model whose offsets or strides pass 32 bits are refused, not wrapped around.
TEST_F(PeripheryTest, SpaceToBatchRefusesOffsetsPast32Bits) {
    struct Case {
        std::vector<int> space, batch;
        bool nhwc;
    };
    // In both rows one output batch takes 2^30 elements, 32768 x 32768 or 128 x 128 x 65536. Batch
    // 2 would then start at 2^31, one more than an int32 can hold. The two layouts reach that size
    // through different extents.
    const Case cases[] = {
        {{1, 1, 65536, 65536}, {4, 1, 32768, 32768}, false},
        {{1, 65536, 256, 256}, {4, 65536, 128, 128}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nhwc ? "NHWC" : "NCHW");
        // Header-only: the lowering reads shapes, never elements.
        Tarn::Tensor x(4, Tarn::Tensor::CAFFE);
        Tarn::TensorUtils::setShape(&x, LaidOut(c.space, c.nhwc));
        x.describe()->layout = c.nhwc ? Tarn::TARN_DATA_FORMAT_NHWC : Tarn::TARN_DATA_FORMAT_NCHW;
        TensorPtr block = tarn_test::Vector({2, 2});
        TensorPtr pads = tarn_test::IntsOf({2, 2}, {0, 0, 0, 0});
        const std::vector<std::vector<int>> shapes = {LaidOut(c.batch, c.nhwc)};
        Lowered lowered = LowerAndRun(SpaceBatchOp(Tarn::OpType_SpaceToBatchND),
                                      {&x, block.get(), pads.get()}, 1, nullptr, &shapes);
        EXPECT_FALSE(lowered.ok);
        EXPECT_EQ(lowered.printed,
                  "Can't lower SpaceToBatchND: offsets or strides past the int32 range\n");
    }
}

// The mode arrives as a plain number so that tests can loop over 0 and 1, and the cast turns it
// into the enum the parameter stores.
Tarn::OpT DepthSpaceOp(Tarn::OpType type, int blockSize, int mode) {
    Tarn::BlockSizeParamT param;
    param.blockSize = blockSize;
    param.mode = static_cast<Tarn::BlockOrder>(mode);
    return tarn_test::MakeOp(type, param);
}

// Spreads channels into blocks for both channel orders and both layouts, compares with a direct
// computation, then runs SpaceToDepth with the same settings and expects the exact input back.
TEST_F(PeripheryTest, DepthToSpaceMatchesItsDefinitionAndSpaceToDepthUndoesIt) {
    struct Case {
        std::vector<int> depth;  // N, C, H, W
        int bs;
    };
    // The first row leaves a single output channel, where both modes give the same result. The
    // others leave two or three output channels, so a mix-up of the modes shows.
    const Case cases[] = {
        {{1, 4, 1, 1}, 2}, {{1, 8, 1, 1}, 2}, {{3, 12, 2, 3}, 2}, {{2, 18, 2, 2}, 3}};
    for (const Case& c : cases) {
        for (int mode : {0, 1}) {
            for (bool nhwc : {false, true}) {
                SCOPED_TRACE(testing::Message() << "C " << c.depth[1] << " bs " << c.bs << " mode "
                                                << mode << (nhwc ? " NHWC" : ""));
                const auto layout =
                    nhwc ? Tarn::TARN_DATA_FORMAT_NHWC : Tarn::TARN_DATA_FORMAT_NCHW;
                const int N = c.depth[0], C = c.depth[1], H = c.depth[2], W = c.depth[3];
                const int cs = C / (c.bs * c.bs);
                const std::vector<int> space = {N, cs, H * c.bs, W * c.bs};
                TensorPtr x = Random(LaidOut(c.depth, nhwc));
                x->describe()->layout = layout;
                const std::vector<double> xs = tarn_test::Values(x.get());
                std::vector<double> expected(xs.size());
                for (int n = 0; n < N; ++n)
                    for (int ch = 0; ch < C; ++ch)
                        for (int y = 0; y < H; ++y)
                            for (int xx = 0; xx < W; ++xx) {
                                // pos is the place inside the block and the next line picks the
                                // output channel. With 8 channels and block 2, cs is 2: channel 5
                                // goes to place 2 of output channel 1 in mode 0, but to place 1 of
                                // output channel 1 in mode 1.
                                const int pos = mode == 0 ? ch / cs : ch % (c.bs * c.bs);
                                const int out = mode == 0 ? ch % cs : ch / (c.bs * c.bs);
                                // The place is split row first: with block 2, place 2 is one row
                                // down and zero columns across from the block's corner.
                                expected[At(space, nhwc, n, out, y * c.bs + pos / c.bs,
                                            xx * c.bs + pos % c.bs)] =
                                    xs[At(c.depth, nhwc, n, ch, y, xx)];
                            }
                const std::vector<std::vector<int>> toSpace = {LaidOut(space, nhwc)};
                Lowered spread = Check(DepthSpaceOp(Tarn::OpType_DepthToSpace, c.bs, mode),
                                       {x.get()}, 1, {expected}, 0.0, &toSpace);
                if (!spread.ok) continue;
                // One region is made per image and block place, so 3 images with block 2 give 12,
                // however many channels there are.
                EXPECT_EQ(spread.regions[0].size(), static_cast<size_t>(N * c.bs * c.bs));
                TensorPtr y = FromValues(LaidOut(space, nhwc), spread.values[0], layout);
                const std::vector<std::vector<int>> toDepth = {LaidOut(c.depth, nhwc)};
                Check(DepthSpaceOp(Tarn::OpType_SpaceToDepth, c.bs, mode), {y.get()}, 1, {xs}, 0.0,
                      &toDepth);
            }
        }
    }
}

// A block of 0 would make the divisor of the channel count zero, so it must be refused before any
// such division.
TEST_F(PeripheryTest, DepthToSpaceRefusesABlockBelowOne) {
    TensorPtr x = Random({1, 4, 1, 1});
    const std::vector<std::vector<int>> shapes = {{1, 4, 1, 1}};
    Lowered lowered =
        LowerAndRun(DepthSpaceOp(Tarn::OpType_DepthToSpace, 0, 0), {x.get()}, 1, nullptr, &shapes);
    EXPECT_FALSE(lowered.ok);
    EXPECT_EQ(lowered.printed, "Can't lower DepthToSpace: block size below 1 or unknown mode\n");
}

// Without elements there is nothing to move, however large the block: no region, and no walk
// over its 2^22 positions.
TEST_F(PeripheryTest, DepthToSpaceWithoutElementsMakesNoRegionWhateverTheBlock) {
    TensorPtr x(Tensor::createDevice({1, 0, 0, 1 << 14}, halide_type_of<float>(), Tensor::CAFFE));
    // The width grows from 2^14 to 2^14 x 2^11 = 2^25, which still fits an int32. The zero channel
    // count and height are what leave the tensor without elements.
    const std::vector<std::vector<int>> shapes = {{1, 0, 0, 1 << 25}};
    Lowered lowered = LowerAndRun(DepthSpaceOp(Tarn::OpType_DepthToSpace, 1 << 11, 0), {x.get()}, 1,
                                  nullptr, &shapes, nullptr, false);
    ASSERT_TRUE(lowered.ok) << lowered.printed;
    EXPECT_TRUE(lowered.regions[0].empty());
}

// ---------------------------------------------------------------------------------------------
// CosineSimilarity and SpatialProduct

TEST_F(PeripheryTest, CosineSimilarityOfKnownPairs) {
    // Along axis 1 of (2, 3, 2): columns of x1 against the same columns of x2.
    const std::vector<double> x1 = {1, 0, 2, 0, 3, 0, /**/ 1, 5, 0, 5, 0, 5};
    // The last dimension has two entries, so the numbers alternate between two columns. For the
    // first batch, column 0 is (1, 2, 3) in both inputs, and column 1 is (0, 0, 0) against (7, 7,
    // 7).
    const std::vector<double> x2 = {1, 7, 2, 7, 3, 7, /**/ 0, -5, 1, -5, 0, -5};
    // Column (0, 0): x with itself; (0, 1): a zero vector; (1, 0): orthogonal; (1, 1): x, -x.
    const std::vector<double> expected = {1, 0, 0, -1};
    TensorPtr a = FromValues({2, 3, 2}, x1);
    TensorPtr b = FromValues({2, 3, 2}, x2);
    const std::vector<std::vector<int>> shapes = {{2, 2}};
    // Axis -2 of three dimensions is axis 1, so both runs must give the same four values.
    for (int axis : {1, -2}) {
        TensorPtr axisTensor = tarn_test::Vector({axis});
        // The zero vector has to come out as 0 and not as a division of zero by zero. The
        // tolerance also absorbs the small constant that keeps the denominator positive.
        Lowered lowered = Check(tarn_test::MakeBareOp(Tarn::OpType_CosineSimilarity),
                                {a.get(), b.get(), axisTensor.get()}, 1, {expected}, 1e-6, &shapes);
        EXPECT_EQ(lowered.commandTypes.size(), 10u);
    }
    // The inputs have three dimensions, so 3 is the first axis past the end.
    TensorPtr bad = tarn_test::Vector({3});
    Lowered refused = LowerAndRun(tarn_test::MakeBareOp(Tarn::OpType_CosineSimilarity),
                                  {a.get(), b.get(), bad.get()}, 1, nullptr, &shapes);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.printed, "Can't lower CosineSimilarity: axis out of range\n");
}

// Accumulates the dot product and both squared norms by hand for random inputs, so that axes with
// different extents and different strides are checked against the same formula.
TEST_F(PeripheryTest, CosineSimilarityMatchesItsFormulaOnEveryAxis) {
    const std::vector<int> shape = {2, 3, 4};
    TensorPtr a = Random(shape);
    TensorPtr b = Random(shape);
    const std::vector<double> av = tarn_test::Values(a.get()), bv = tarn_test::Values(b.get());
    for (int axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        std::vector<int> reduced = shape;
        // The reduced axis stays in the shape with extent 1. Setting that coordinate to 0 then
        // lets Flat find the sum each element belongs to without changing the number of
        // dimensions.
        reduced[axis] = 1;
        std::vector<double> dot(Product(reduced)), na(dot.size()), nb(dot.size());
        for (int i = 0; i < Product(shape); ++i) {
            std::vector<int> c = Coordinates(shape, i);
            c[axis] = 0;
            const int k = Flat(reduced, c);
            dot[k] += av[i] * bv[i];
            na[k] += av[i] * av[i];
            nb[k] += bv[i] * bv[i];
        }
        std::vector<double> expected;
        for (size_t k = 0; k < dot.size(); ++k) {
            // The constant is added to the product of the squared norms inside the root, not to
            // each norm. Moving it would change the result for vectors close to zero.
            expected.push_back(dot[k] / std::sqrt(na[k] * nb[k] + 1e-8));
        }
        TensorPtr axisTensor = tarn_test::Vector({axis});
        Check(tarn_test::MakeBareOp(Tarn::OpType_CosineSimilarity),
              {a.get(), b.get(), axisTensor.get()}, 1, {expected}, 1e-5);
    }
}

// The map has one channel, and the test expects it to be broadcast over the three channels of the
// same image by a single element-wise command.
TEST_F(PeripheryTest, SpatialProductScalesEveryChannelByItsImagesMap) {
    const std::vector<int> shape = {2, 3, 2, 3};
    TensorPtr x = Random(shape);
    TensorPtr map = Random({2, 1, 2, 3});
    const std::vector<double> xs = tarn_test::Values(x.get()), ms = tarn_test::Values(map.get());
    std::vector<double> expected;
    for (int i = 0; i < Product(shape); ++i) {
        const std::vector<int> c = Coordinates(shape, i);
        // The map index leaves the channel out: image times 2 rows, plus the row, times 3 columns,
        // plus the column. A product of two floats is exact in double, so rounding it once to
        // float gives the same bits as a float multiplication, and the tolerance can be zero.
        expected.push_back(static_cast<float>(xs[i] * ms[(c[0] * 2 + c[2]) * 3 + c[3]]));
    }
    Lowered lowered = Check(tarn_test::MakeBareOp(Tarn::OpType_SpatialProduct),
                            {x.get(), map.get()}, 1, {expected}, 0.0);
    EXPECT_EQ(lowered.commandTypes, (std::vector<int>{Tarn::OpType_BinaryOp}));
    EXPECT_EQ(lowered.heldTensors, 3u);
}

// ---------------------------------------------------------------------------------------------
// LRN and Normalize

Tarn::OpT LRNOp(int regionType, int localSize, float alpha, float beta) {
    Tarn::LRNParamT param;
    param.regionType = regionType;
    param.localSize = localSize;
    param.alpha = alpha;
    param.beta = beta;
    return tarn_test::MakeOp(Tarn::OpType_LRN, param);
}

// x * (1 + alpha * mean of the squares in the window) ^ -beta, zeros beyond the edges; the
// window starts localSize / 2 before the element.
std::vector<double> NaiveLRN(const std::vector<int>& shape, const std::vector<double>& x,
                             bool across, int size, double alpha, double beta) {
    // For an even size the window is lopsided: size 4 gives h = 2, so it covers the two entries
    // before the element, the element itself and one after it.
    const int h = size / 2;
    std::vector<double> y;
    for (int i = 0; i < Product(shape); ++i) {
        const std::vector<int> c = Coordinates(shape, i);
        double sum = 0.0;
        if (across) {
            for (int k = c[1] - h; k < c[1] - h + size; ++k) {
                if (k < 0 || k >= shape[1]) continue;
                std::vector<int> at = c;
                at[1] = k;
                sum += x[Flat(shape, at)] * x[Flat(shape, at)];
            }
            // The sum is divided by the full window size even where the edge cut entries off,
            // which is the same as counting those entries as zeros. The square window below
            // divides by size x size in the same way.
            sum /= size;
        } else {
            for (int a = c[2] - h; a < c[2] - h + size; ++a)
                for (int b = c[3] - h; b < c[3] - h + size; ++b) {
                    if (a < 0 || a >= shape[2] || b < 0 || b >= shape[3]) continue;
                    const double v = x[Flat(shape, {c[0], c[1], a, b})];
                    sum += v * v;
                }
            sum /= size * size;
        }
        y.push_back(x[i] * std::pow(1.0 + alpha * sum, -beta));
    }
    return y;
}

// Compares both window kinds with the direct computation, for odd and even sizes, and once more
// with the input tagged as packed.
TEST_F(PeripheryTest, LRNMatchesANaiveWindowForOddAndEvenSizes) {
    struct Case {
        std::vector<int> shape;
        bool across;
        int size;
    };
    const Case cases[] = {
        {{1, 5, 2, 2}, true, 3},  {{2, 6, 3, 1}, true, 4},  {{1, 7, 1, 2}, true, 5},
        {{1, 2, 3, 3}, false, 3}, {{2, 3, 4, 5}, false, 2}, {{1, 1, 5, 4}, false, 5},
    };
    for (const Case& c : cases) {
        for (auto layout : {Tarn::TARN_DATA_FORMAT_NCHW, Tarn::TARN_DATA_FORMAT_NC4HW4}) {
            SCOPED_TRACE(testing::Message()
                         << (c.across ? "across " : "within ") << c.size
                         << (layout == Tarn::TARN_DATA_FORMAT_NCHW ? "" : " packed"));
            TensorPtr x = Random(c.shape);
            x->describe()->layout = layout;
            const std::vector<double> xs = tarn_test::Values(x.get());
            const std::vector<std::vector<int>> shapes = {c.shape};
            // Region type 0 selects the window across channels and 1 the window within a channel,
            // matching the across flag given to the naive version.
            const Tarn::OpT op = LRNOp(c.across ? 0 : 1, c.size, 0.7f, 0.75f);
            if (layout == Tarn::TARN_DATA_FORMAT_NC4HW4) {
                // The packed input is read by regions only, so the naive runners show the view.
                Lowered lowered = LowerAndRun(op, {x.get()}, 1, nullptr, &shapes);
                ASSERT_TRUE(lowered.ok) << lowered.printed;
                tarn_test::ExpectClose(lowered.values[0],
                                       NaiveLRN(c.shape, xs, c.across, c.size, 0.7, 0.75), 1e-5);
                EXPECT_EQ(lowered.heldTensors, 8u);
                continue;
            }
            Lowered lowered =
                Check(op, {x.get()}, 1, {NaiveLRN(c.shape, xs, c.across, c.size, 0.7, 0.75)}, 1e-5,
                      &shapes);
            // The formula needs one squaring, one windowed mean and four steps with two operands:
            // times alpha, plus 1, the power, and times the input. That agrees with the six
            // commands listed.
            EXPECT_EQ(lowered.commandTypes,
                      (std::vector<int>{Tarn::OpType_UnaryOp, Tarn::OpType_Pooling,
                                        Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp,
                                        Tarn::OpType_BinaryOp, Tarn::OpType_BinaryOp}));
            // Alpha 0 leaves every element as it is.
            Check(LRNOp(c.across ? 0 : 1, c.size, 0.0f, 0.75f), {x.get()}, 1, {xs}, 1e-6, &shapes);
        }
    }
}

// The model sets the window: padded views past 32 bits are refused, across and within channels.
TEST_F(PeripheryTest, LRNRefusesAWindowWhosePaddedViewOverflows) {
    TensorPtr x = Random({1, 5, 2, 2});
    const std::vector<std::vector<int>> shapes = {{1, 5, 2, 2}};
    for (int regionType : {0, 1}) {
        // Both sizes are valid int32 values, but the padding is not affordable. Giving 5 channels
        // a full window of 2^30 takes 2^30 + 4 channels, and over 2 x 2 positions that is more
        // than 2^32 elements.
        for (int localSize : {INT32_MAX, 1 << 30}) {
            SCOPED_TRACE(testing::Message() << regionType << " " << localSize);
            Lowered refused = LowerAndRun(LRNOp(regionType, localSize, 0.7f, 0.75f), {x.get()}, 1,
                                          nullptr, &shapes);
            EXPECT_FALSE(refused.ok);
            EXPECT_EQ(refused.printed, "Can't lower LRN: shape too large\n");
        }
    }
}

Tarn::OpT NormalizeOp(bool acrossSpatial, float eps, std::vector<float> scale) {
    Tarn::NormalizeParamT param;
    param.acrossSpatial = acrossSpatial ? 1 : 0;
    param.eps = eps;
    param.scale = std::move(scale);
    return tarn_test::MakeOp(Tarn::OpType_Normalize, param);
}

// Checks the result twice: against the formula, and by dividing the scale out again and measuring
// the norm of each group.
TEST_F(PeripheryTest, NormalizeGivesNormsEqualToTheScale) {
    const std::vector<int> shape = {2, 3, 2, 2};
    const std::vector<float> scale = {0.5f, 2.0f, 3.0f};
    TensorPtr x = Random(shape);
    const std::vector<std::vector<int>> shapes = {shape};
    for (bool across : {false, true}) {
        SCOPED_TRACE(across ? "across spatial" : "per position");
        const std::vector<double> xs = tarn_test::Values(x.get());
        // A group is the set of elements that share one norm. Across spatial there is one per
        // image, so 2; otherwise there is one per image and position, so 2 x 4 = 8. In both cases
        // the sum runs over the channels.
        std::vector<double> sums(across ? 2 : 8, 0.0), expected;
        auto group = [&](const std::vector<int>& c) {
            return across ? c[0] : c[0] * 4 + c[2] * 2 + c[3];
        };
        for (int i = 0; i < Product(shape); ++i)
            sums[group(Coordinates(shape, i))] += xs[i] * xs[i];
        for (int i = 0; i < Product(shape); ++i) {
            const std::vector<int> c = Coordinates(shape, i);
            // The lowering is called with eps 0, so the expected value has no extra term under the
            // root. The scale is chosen by channel, after the division by the norm.
            expected.push_back(xs[i] / std::sqrt(sums[group(c)]) * scale[c[1]]);
        }
        Lowered lowered =
            Check(NormalizeOp(across, 0.0f, scale), {x.get()}, 1, {expected}, 1e-5, &shapes);
        ASSERT_TRUE(lowered.ok);
        const std::vector<double>& y = lowered.values[0];
        // Divided by the scale, each normalised group has norm 1.
        std::vector<double> norms(across ? 2 : 8, 0.0);
        for (int i = 0; i < Product(shape); ++i) {
            const std::vector<int> c = Coordinates(shape, i);
            const double v = y[i] / scale[c[1]];
            norms[across ? c[0] : c[0] * 4 + c[2] * 2 + c[3]] += v * v;
        }
        for (double norm : norms) EXPECT_NEAR(norm, 1.0, 1e-5);
    }
    // Three channels need three scale values; with two, reading the scale for the last channel
    // would run past the list, so the lowering must refuse.
    Lowered shortScale =
        LowerAndRun(NormalizeOp(false, 0.0f, {1.0f, 1.0f}), {x.get()}, 1, nullptr, &shapes);
    EXPECT_FALSE(shortScale.ok);
    EXPECT_EQ(shortScale.printed, "Can't lower Normalize: fewer scale values than channels\n");
}

// Calls onCompute directly instead of going through the run helper, because the context has to
// outlive a lowering for its stored constants to be found again.
TEST_F(PeripheryTest, ConstantsAreMadeOnceAndFoundAgainOnTheNextLowering) {
    const Tarn::OpT ops[] = {LRNOp(0, 3, 0.5f, 0.75f), NormalizeOp(false, 1e-6f, {1, 2, 3}),
                             tarn_test::MakeBareOp(Tarn::OpType_CosineSimilarity)};
    // The number of constants each op should hold, in the order of the ops above.
    const size_t expected[] = {3, 2, 1};
    TensorPtr x = Random({1, 3, 2, 2});
    TensorPtr axis = tarn_test::Vector({1});
    const std::vector<std::vector<int>> shapes = {{1, 3, 2, 2}};
    const std::vector<std::vector<int>> reduced = {{1, 2, 2}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(Tarn::EnumNameOpType(ops[i].type));
        // One packed op serves both rounds. The context looks constants up by the op's pointer, so
        // packing it again for the second round would look like a different op.
        tarn_test::PackedOp op(ops[i]);
        Tarn::GeometryComputer::Context context(single.backend, true);
        std::vector<Tensor*> inputs = {x.get()};
        // Cosine similarity takes two data inputs and an axis; the same tensor stands for both,
        // and axis 1 drops out of the output shape.
        if (i == 2) inputs = {x.get(), x.get(), axis.get()};
        for (int round = 0; round < 2; ++round) {
            Tensor out(4, Tensor::CAFFE);
            Tarn::TensorUtils::setShape(&out, i == 2 ? reduced[0] : shapes[0]);
            out.buffer().type = halide_type_of<float>();
            Tarn::CommandBuffer buffer;
            ASSERT_TRUE(Tarn::GeometryComputer::search(ops[i].type)
                            ->onCompute(op.get(), inputs, {&out}, context, buffer));
            // Checked after each round: a count that grew in the second one would mean the
            // constants had been created again.
            EXPECT_EQ(context.searchConst(op.get()).size(), expected[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Tensor arrays

std::shared_ptr<Tarn::TensorArrayInfo> ArrayRecord(int length, std::vector<std::vector<int>> shapes,
                                                   bool sameShape = true, bool dynamic = false) {
    // The shapes are either a single one shared by all elements or, with sameShape false, one per
    // element. The tests below use both forms.
    auto info = std::make_shared<Tarn::TensorArrayInfo>();
    info->arrayLength = length;
    info->elementShapes = std::move(shapes);
    info->sameShape = sameShape;
    info->dynamicLength = dynamic;
    return info;
}

// An array tensor holding first, first + 1, ... with its record.
TensorPtr ArrayTensor(int elements, std::shared_ptr<Tarn::TensorArrayInfo> info,
                      float first = 100.0f) {
    // The array is one flat run of floats, so elements counts floats: four elements of shape (2,
    // 3) need 24. Starting at 100 keeps old content apart from written values, which start at 1.
    TensorPtr array = tarn_test::Counting({elements}, first);
    array->describe()->tensorArrayInfo = std::move(info);
    return array;
}

Tarn::OpT ArrayOp(Tarn::OpType type, std::vector<int> elementShape = {}, bool dynamic = false) {
    Tarn::TensorArrayParamT param;
    param.elementShape = std::move(elementShape);
    param.identicalElementShapes = true;
    param.dynamicSize = dynamic;
    return tarn_test::MakeOp(type, param);
}

std::vector<double> Range(double first, int n) {
    std::vector<double> values;
    for (int i = 0; i < n; ++i) values.push_back(first + i);
    return values;
}

std::vector<double> Join(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Creates an array of length 0 and one of length 4, then asks for the size of a recorded one.
TEST_F(PeripheryTest, TensorArrayMakesZerosAndReportsItsSize) {
    TensorPtr handleless = tarn_test::Vector({0});
    Lowered empty =
        LowerAndRun(ArrayOp(Tarn::OpType_TensorArray, {2, 3}), {handleless.get()}, 2, nullptr);
    ASSERT_TRUE(empty.ok);
    EXPECT_TRUE(empty.regions[1].empty());
    TensorPtr length = tarn_test::Vector({4});
    // Four elements of shape (2, 3) make 24 zeros, and both outputs are expected to hold them.
    Lowered made = Check(ArrayOp(Tarn::OpType_TensorArray, {2, 3}), {length.get()}, 2,
                         {std::vector<double>(24, 0.0), std::vector<double>(24, 0.0)}, 0.0);
    ASSERT_EQ(made.regions[1].size(), 1u);
    // A source stride of 0 means one stored zero is read for every position of the array, so no
    // zero-filled block of the full size has to be kept as a source.
    EXPECT_EQ(made.regions[1][0].srcView.stride[0], 0);

    TensorPtr array = ArrayTensor(24, ArrayRecord(4, {{2, 3}}));
    Lowered size = LowerAndRun(tarn_test::MakeBareOp(Tarn::OpType_TensorArraySize),
                               {length.get(), array.get()}, 1, single.backend.get());
    ASSERT_TRUE(size.ok);
    // Size counts array elements, not floats: the tensor holds 24 floats and the answer is 4.
    EXPECT_EQ(size.values[0], std::vector<double>{4});
}

// The three reading ops copy slices out of the flat array. With content counting up from 100, the
// expected numbers show directly which offset was read.
TEST_F(PeripheryTest, TensorArrayReadGatherAndConcatCopyElements) {
    TensorPtr handle = tarn_test::Vector({0});
    TensorPtr same = ArrayTensor(24, ArrayRecord(4, {{2, 3}}));
    TensorPtr two = tarn_test::Vector({2});
    // Element 2 starts at 2 x 6 = 12, so the read returns 112 to 117.
    Check(ArrayOp(Tarn::OpType_TensorArrayRead), {handle.get(), two.get(), same.get()}, 1,
          {Range(112, 6)}, 0.0);
    TensorPtr ragged = ArrayTensor(6, ArrayRecord(3, {{2}, {3}, {1}}, false));
    Lowered last = Check(ArrayOp(Tarn::OpType_TensorArrayRead),
                         {handle.get(), two.get(), ragged.get()}, 1, {{105}}, 0.0);
    // With differing shapes the offset is the sum of the earlier element sizes, 2 + 3 = 5, and not
    // the index times one size.
    EXPECT_EQ(last.regions[0][0].srcView.offset, 5);
    // The indices are out of order on purpose: the output must follow the list, element 2 first
    // and then element 0.
    TensorPtr indices = tarn_test::Vector({2, 0});
    Check(ArrayOp(Tarn::OpType_TensorArrayGather), {handle.get(), indices.get(), same.get()}, 1,
          {Join({Range(112, 6), Range(100, 6)})}, 0.0);
    TensorPtr none(Tensor::create<int32_t>({0}, nullptr, Tensor::CAFFE));
    // An empty index list is valid and simply copies nothing.
    Lowered gathered = LowerAndRun(ArrayOp(Tarn::OpType_TensorArrayGather),
                                   {handle.get(), none.get(), same.get()}, 1, nullptr);
    ASSERT_TRUE(gathered.ok);
    EXPECT_TRUE(gathered.regions[0].empty());
    Check(ArrayOp(Tarn::OpType_TensorArrayConcat), {handle.get(), same.get()}, 1, {Range(100, 24)},
          0.0);
    // An index the array does not hold is refused, never read past the array.
    for (int bad : {4, -1}) {
        TensorPtr index = tarn_test::Vector({bad});
        Lowered refused = LowerAndRun(ArrayOp(Tarn::OpType_TensorArrayRead),
                                      {handle.get(), index.get(), same.get()}, 1, nullptr);
        EXPECT_FALSE(refused.ok);
    }
    // A record whose element passes int32 is refused, not wrapped to an empty copy.
    TensorPtr wide = ArrayTensor(24, ArrayRecord(4, {{1 << 16, 1 << 16}}));
    // Index 1 lies within the recorded length of 4, so the refusal can only be due to the element
    // size, 2^16 x 2^16 = 2^32.
    TensorPtr one = tarn_test::Vector({1});
    const std::vector<std::vector<int>> element = {{1}};
    Lowered past = LowerAndRun(ArrayOp(Tarn::OpType_TensorArrayRead),
                               {handle.get(), one.get(), wide.get()}, 1, nullptr, &element);
    EXPECT_FALSE(past.ok);
    EXPECT_EQ(past.printed,
              "Can't lower TensorArrayRead: offsets or strides past the int32 range\n");
    // The first index is valid and the second is not; one bad entry refuses the whole gather.
    TensorPtr outside = tarn_test::Vector({0, 5});
    const std::vector<std::vector<int>> shapes = {{2, 2, 3}};
    Lowered refused = LowerAndRun(ArrayOp(Tarn::OpType_TensorArrayGather),
                                  {handle.get(), outside.get(), same.get()}, 1, nullptr, &shapes);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.printed, "Can't lower TensorArrayGather: index out of range\n");
}

// Writes one element of six floats at different places and checks both the content and the number
// of regions. Elements that are not written keep their old content when the record knows the
// element shape.
TEST_F(PeripheryTest, TensorArrayWriteKeepsOrZeroesTheOtherElements) {
    TensorPtr handle = tarn_test::Vector({0});
    TensorPtr value = tarn_test::Counting({2, 3}, 1.0f);
    struct Case {
        int index;
        std::vector<std::vector<int>> recorded;
        size_t regions;
        std::vector<double> expected;
    };
    const std::vector<double> v = Range(1, 6);
    // Writing at either end leaves one untouched run, so two regions are enough: the value and the
    // run. A write in the middle splits the rest into a run before and a run after, which makes
    // three.
    const Case cases[] = {
        {0, {{2, 3}}, 2, Join({v, Range(106, 18)})},
        {3, {{2, 3}}, 2, Join({Range(100, 18), v})},
        {1, {{2, 3}}, 3, Join({Range(100, 6), v, Range(112, 12)})},
        // Without a known element shape the untouched elements read zero.
        {1, {{-1, 3}}, 3, Join({std::vector<double>(6, 0.0), v, std::vector<double>(12, 0.0)})},
        {2, {}, 3, Join({std::vector<double>(12, 0.0), v, std::vector<double>(6, 0.0)})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        TensorPtr array = ArrayTensor(24, ArrayRecord(4, c.recorded));
        TensorPtr index = tarn_test::Vector({c.index});
        Lowered written =
            Check(ArrayOp(Tarn::OpType_TensorArrayWrite),
                  {handle.get(), index.get(), value.get(), array.get()}, 1, {c.expected}, 0.0);
        if (written.ok) {
            EXPECT_EQ(written.regions[0].size(), c.regions);
        }
    }
    // A growing array written two past its end: the element between reads zero.
    TensorPtr growing = ArrayTensor(12, ArrayRecord(2, {{2, 3}}, true, true));
    TensorPtr far = tarn_test::Vector({3});
    // The array grows from 2 elements to 4. Floats 100 to 111 stay, element 2 was never written
    // and reads zero, and the value lands at element 3.
    Check(ArrayOp(Tarn::OpType_TensorArrayWrite, {}, true),
          {handle.get(), far.get(), value.get(), growing.get()}, 1,
          {Join({Range(100, 12), std::vector<double>(6, 0.0), v})}, 0.0);
    TensorPtr fixed = ArrayTensor(24, ArrayRecord(4, {{2, 3}}));
    // A fixed array of length 4 ends at index 3, so index 4 must be refused here, although a
    // growing array accepts an index past its end.
    TensorPtr past = tarn_test::Vector({4});
    const std::vector<std::vector<int>> shapes = {{24}};
    Lowered refused = LowerAndRun(ArrayOp(Tarn::OpType_TensorArrayWrite),
                                  {handle.get(), past.get(), value.get(), fixed.get()}, 1, nullptr,
                                  &shapes, fixed.get());
    EXPECT_FALSE(refused.ok);
}

// Scatter sends each slice of the values to the index listed for it, and split lays the slices
// down one after another.
TEST_F(PeripheryTest, TensorArrayScatterAndSplitPlaceTheirValues) {
    TensorPtr handle = tarn_test::Vector({0});
    TensorPtr values = tarn_test::Counting({2, 2, 3}, 1.0f);
    TensorPtr indices = tarn_test::Vector({3, 1});
    for (bool known : {true, false}) {
        SCOPED_TRACE(known ? "copy" : "zero");
        // A dimension of -1 makes the element shape unknown, and the elements not scattered to
        // then read zero instead of keeping 100 and up.
        TensorPtr array = ArrayTensor(24, ArrayRecord(4, {{known ? 2 : -1, 3}}));
        const std::vector<double> kept0 = known ? Range(100, 6) : std::vector<double>(6, 0.0);
        const std::vector<double> kept2 = known ? Range(112, 6) : std::vector<double>(6, 0.0);
        // Indices {3, 1} send the first slice, 1 to 6, to element 3 and the second, 7 to 12, to
        // element 1. The expected list is in array order: kept, second slice, kept, first slice.
        Lowered scattered = Check(ArrayOp(Tarn::OpType_TensorArrayScatter),
                                  {handle.get(), indices.get(), values.get(), array.get()}, 1,
                                  {Join({kept0, Range(7, 6), kept2, Range(1, 6)})}, 0.0);
        if (scattered.ok) {
            // One region per array element, whether it was written, kept or zeroed.
            EXPECT_EQ(scattered.regions[0].size(), 4u);
        }
    }
    // Split starts from an array with no elements and no recorded shape, so the result depends on
    // the values and lengths alone. Lengths {1, 1} cut the first dimension into two elements, and
    // laid back to back they give 1 to 12 unchanged.
    TensorPtr array = ArrayTensor(0, ArrayRecord(0, {}));
    TensorPtr lengths = tarn_test::Vector({1, 1});
    Check(ArrayOp(Tarn::OpType_TensorArraySplit),
          {handle.get(), values.get(), lengths.get(), array.get()}, 1, {Range(1, 12)}, 0.0);
}

// ---------------------------------------------------------------------------------------------
// The registry

TEST(GeometryRegistryCensus, HoldsFiftyComputersOverSeventyTwoOpTypes) {
    // Registration must have run before the registry is counted; this test uses no fixture that
    // would do it.
    Tarn::ensureEngineRegistered();
    EXPECT_EQ(Tarn::GeometryComputer::registeredCount(), 72);
    // An op type that does not exist returns the fallback computer. Its address is needed below to
    // leave out the op types that have no computer of their own.
    const Tarn::GeometryComputer* fallback = Tarn::GeometryComputer::search(-1);
    // A set of pointers, because one computer may serve several op types and must count once.
    // Registering another type for an existing computer changes the 72 alone, while a new computer
    // changes both numbers.
    std::set<const Tarn::GeometryComputer*> computers;
    for (Tarn::OpType type : Tarn::EnumValuesOpType()) {
        const Tarn::GeometryComputer* computer = Tarn::GeometryComputer::search(type);
        if (computer != fallback) computers.insert(computer);
    }
    EXPECT_EQ(computers.size(), 50u);
}

}  // namespace
