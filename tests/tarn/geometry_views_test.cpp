// The lowerings that only move data (reshapes, concat and pack, slices, strided slice, tile,
// broadcast, layout conversion, crop, padding, fill): regions checked against direct naive
// implementations on random shapes, through the naive runners and through the CPU raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tarn/core/runtime_registry.h"
#include "tests/tarn/lowering_harness.h"

namespace {

using Tarn::Tensor;
using tarn_test::Counting;
using tarn_test::CpuBackend;
using tarn_test::LowerAndRun;
using tarn_test::Lowered;
using tarn_test::TensorPtr;
using tarn_test::Vector;
using Region = Tensor::InsideDescribe::Region;

// Every float is exactly representable as a double, so the widened values can be compared with
// EXPECT_EQ and need no tolerance.
std::vector<double> Widen(const std::vector<float>& values) {
    return std::vector<double>(values.begin(), values.end());
}

// Shared fixture. A test builds its inputs, works out the expected values with plain loops, and
// hands both to Check, or calls LowerAndRun itself when a refusal or the exact regions are of
// interest.
class GeometryViewsTest : public testing::Test {
  protected:
    // Runs before each test body, because several tests call GeometryComputer::search directly and
    // need the registry filled by then.
    void SetUp() override { Tarn::ensureEngineRegistered(); }

    // Lowers through the naive runners and through the CPU backend; both must give `expected`
    // for every output.
    Lowered Check(const Tarn::OpT& op, const std::vector<Tensor*>& inputs, int outputs,
                  const std::vector<std::vector<double>>& expected,
                  const std::vector<std::vector<int>>* shapes = nullptr,
                  const Tensor* like = nullptr) {
        // A null backend selects the naive runners. This run carries the stricter checks: the
        // lowering has to succeed and leave no commands behind, so the outputs are described by
        // regions alone.
        Lowered naive = LowerAndRun(op, inputs, outputs, nullptr, shapes, like);
        EXPECT_TRUE(naive.ok) << naive.printed;
        EXPECT_TRUE(naive.commandTypes.empty());
        // Compares a vector per output, so a wrong number of outputs fails here as well as a wrong
        // element.
        EXPECT_EQ(naive.values, expected) << "naive";
        // The same op and inputs again, now on the CPU backend. Only the values are compared here,
        // against the same expectation, so a failure labelled "cpu" alone points at the raster and
        // not at the regions.
        Lowered real = LowerAndRun(op, inputs, outputs, cpu.get(), shapes, like);
        EXPECT_EQ(real.values, expected) << "cpu";
        // Callers inspect regions and shapes of the naive run; the CPU result is dropped after its
        // comparison.
        return naive;
    }

    // Both bounds of the rank are inclusive and extents run from 1 to maxExtent, so a random shape
    // has no zero extent. Tests that want empty tensors set a 0 themselves.
    std::vector<int> RandomShape(int minDims, int maxDims, int maxExtent) {
        const int dims = minDims + static_cast<int>(rng() % (maxDims - minDims + 1));
        std::vector<int> shape(dims);
        for (int& d : shape) d = 1 + static_cast<int>(rng() % maxExtent);
        return shape;
    }

    // Uniform enough pick from 0 to n - 1. n must be positive, since 0 would be a division by
    // zero; callers add 1 where the upper end should be included.
    int Below(int n) { return static_cast<int>(rng() % n); }

    CpuBackend cpu;
    // The seed is fixed and gtest builds a new fixture for each test, so every test replays the
    // same sequence and a failing trial can be reproduced. Adding or removing a draw shifts all
    // the later trials of that test.
    std::mt19937 rng{50};
};

// `dims` is to be read in the order given by `format`, which need not be the order in which the
// output tensor stores its extents.
Tarn::OpT Reshape(const std::vector<int>& dims, Tarn::TARN_DATA_FORMAT format) {
    Tarn::ReshapeParamT param;
    param.dims = dims;
    param.dimType = format;
    return tarn_test::MakeOp(Tarn::OpType_Reshape, param);
}

TEST_F(GeometryViewsTest, ReshapesKeepTheLinearOrder) {
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<int> shape = RandomShape(1, 5, 4);
        TensorPtr input = Counting(shape);
        // Another factorisation of the same count.
        std::vector<int> target = {tarn_test::Product(shape)};
        // A shape of 12 elements becomes {12} or {2, 6}. An odd count can't be halved and stays
        // one-dimensional.
        if (target[0] % 2 == 0 && Below(2) == 0) target = {2, target[0] / 2};
        SCOPED_TRACE(testing::PrintToString(shape) + " to " + testing::PrintToString(target));
        // A reshape leaves the row-major sequence alone, so the input's own contents are the
        // expected output whatever the target shape is.
        const std::vector<double> expected = Widen(tarn_test::Contents<float>(input.get()));
        Lowered lowered =
            Check(Reshape(target, Tarn::TARN_DATA_FORMAT_NCHW), {input.get()}, 1, {expected});
        // One region whose innermost loop covers the whole count: the copy is a single linear run,
        // not one run per row.
        ASSERT_EQ(lowered.regions[0].size(), 1u);
        EXPECT_EQ(lowered.regions[0][0].size[2], tarn_test::Product(shape));

        // Flattening keeps the same linear order, so the expectation of the reshape serves here
        // too.
        Tarn::FlattenParamT flatten;
        Check(tarn_test::MakeOp(Tarn::OpType_Flatten, flatten), {input.get()}, 1, {expected});
    }
}

// Chains two lowerings: a concat fills `joined` with regions, then a squeeze is lowered on top of
// it. The squeeze has to look through `joined` to the tensors that own the data.
TEST_F(GeometryViewsTest, AViewOfAVirtualTensorReadsItsSources) {
    TensorPtr a = Counting({2, 3}), b = Counting({2, 3}, 100);
    TensorPtr joined(Tensor::createDevice({4, 3}, halide_type_of<float>(), Tensor::CAFFE));
    Tarn::AxisParamT axis;
    tarn_test::PackedOp concat(tarn_test::MakeOp(Tarn::OpType_Concat, axis));
    Tarn::GeometryComputer::Context context(nullptr, true);
    Tarn::CommandBuffer buffer;
    // Called directly rather than through LowerAndRun, because `joined` has to survive as a tensor
    // with regions so that it can be the input of the next op.
    ASSERT_TRUE(Tarn::GeometryComputer::search(Tarn::OpType_Concat)
                    ->compute(concat.get(), {a.get(), b.get()}, {joined.get()}, context, buffer));
    ASSERT_EQ(joined->describe()->regions.size(), 2u);
    Lowered flat = LowerAndRun(tarn_test::MakeOp(Tarn::OpType_Squeeze, Tarn::SqueezeParamT()),
                               {joined.get()}, 1, nullptr);
    ASSERT_TRUE(flat.ok);
    ASSERT_EQ(flat.regions[0].size(), 2u);
    // The sources must be `a` and `b`, not `joined`. If the squeeze referred to `joined`, it would
    // depend on a tensor that was only ever described, not computed.
    EXPECT_EQ(flat.regions[0][0].sourceTensor, a.get());
    EXPECT_EQ(flat.regions[0][1].sourceTensor, b.get());
    EXPECT_EQ(flat.values[0], Widen(tarn_test::Contents<float>(joined.get())));
}

// NC4HW4 data packed the way the CPU keeps it, and back.
std::vector<float> PackC4(const std::vector<int>& nchw, const std::vector<float>& values) {
    // The channel count is rounded up to whole blocks of four: 3 or 4 channels take one block, 5
    // take two.
    const int n = nchw[0], c = nchw[1], area = nchw[2] * nchw[3], blocks = (c + 3) / 4;
    // Starts from zeros because the loops below write real channels only. With 3 channels, lane 3
    // of every group of four keeps its 0.
    std::vector<float> packed(static_cast<size_t>(n) * blocks * 4 * area, 0.0f);
    // Channel ch goes to block ch / 4 and lane ch % 4, with the four lanes of one pixel side by
    // side. For shape {1, 3, 2, 4}, channel 2 at pixel 5 moves from index 2 * 8 + 5 = 21 to (0 * 8
    // + 5) * 4 + 2 = 22.
    for (int b = 0; b < n; ++b)
        for (int ch = 0; ch < c; ++ch)
            for (int p = 0; p < area; ++p)
                packed[((b * blocks + ch / 4) * area + p) * 4 + ch % 4] =
                    values[(b * c + ch) * area + p];
    return packed;
}

// Inverse of PackC4: the same index formula with source and destination swapped, so the two must
// be changed together. Padding lanes are not visited, and the result has n * c * area values.
std::vector<double> UnpackC4(const std::vector<int>& nchw, const float* packed) {
    const int n = nchw[0], c = nchw[1], area = nchw[2] * nchw[3], blocks = (c + 3) / 4;
    std::vector<double> values(static_cast<size_t>(n) * c * area);
    for (int b = 0; b < n; ++b)
        for (int ch = 0; ch < c; ++ch)
            for (int p = 0; p < area; ++p)
                values[(b * c + ch) * area + p] =
                    packed[((b * blocks + ch / 4) * area + p) * 4 + ch % 4];
    return values;
}

// Runs the same reshape twice: with the naive runners, where the data is indexed as plain NCHW,
// and then on the CPU with hand-packed memory, where the lowering and raster steps are spelled out
// because the input has to be set up by hand.
TEST_F(GeometryViewsTest, NC4HW4ReshapeInNHWCOrderGoesThroughTwoConversions) {
    const std::vector<int> in = {1, 3, 2, 4}, out = {1, 4, 3, 2};
    TensorPtr input = Counting(in);
    input->describe()->layout = Tarn::TARN_DATA_FORMAT_NC4HW4;
    // The input read in NHWC order, seen as the output's NHWC shape, brought back to NCHW.
    const std::vector<float> values = tarn_test::Contents<float>(input.get());
    std::vector<float> nhwc;
    // Walks the 2 x 4 input with the channel innermost, which lists the elements in NHWC order.
    // `values` itself is indexed as NCHW with extents 3, 2, 4.
    for (int h = 0; h < 2; ++h)
        for (int w = 0; w < 4; ++w)
            for (int c = 0; c < 3; ++c) nhwc.push_back(values[(c * 2 + h) * 4 + w]);
    std::vector<double> expected(24);
    // The same list is now read as NHWC with height 3, width 2 and 4 channels, and stored as NCHW.
    // For c = 1, h = w = 0, expected[6] takes nhwc[1], which is values[8], the first element of
    // the input's second channel.
    for (int c = 0; c < 4; ++c)
        for (int h = 0; h < 3; ++h)
            for (int w = 0; w < 2; ++w) expected[(c * 3 + h) * 2 + w] = nhwc[(h * 2 + w) * 4 + c];
    // The op's dims {1, 3, 2, 4} are in NHWC order while the tensor stores {1, 4, 3, 2}, so the
    // stored shape is passed explicitly.
    const std::vector<std::vector<int>> shapes = {out};
    const Tarn::OpT op = Reshape({1, 3, 2, 4}, Tarn::TARN_DATA_FORMAT_NHWC);
    Lowered naive = LowerAndRun(op, {input.get()}, 1, nullptr, &shapes);
    ASSERT_TRUE(naive.ok) << naive.printed;
    // Two intermediate tensors are kept alive, one for each conversion: into NHWC order before the
    // reshape and back out of it afterwards.
    EXPECT_EQ(naive.heldTensors, 2u);
    EXPECT_TRUE(naive.commandTypes.empty());
    EXPECT_EQ(naive.values[0], expected);

    // On the CPU the NC4HW4 tensors hold packed memory.
    const std::vector<float> packed = PackC4(in, values);
    // Only the shape and layout are set here; the memory is attached below. The shape stays the
    // logical one with 3 channels, although the packed data has 4 lanes.
    TensorPtr packedInput(Tensor::createDevice(in, halide_type_of<float>(), Tensor::CAFFE));
    packedInput->describe()->layout = Tarn::TARN_DATA_FORMAT_NC4HW4;
    Tarn::TensorUtils::setLinearLayout(packedInput.get());
    // A flat tensor owns the packed floats, 1 * 1 * 4 * 8 = 32 of them, and packedInput merely
    // borrows its pointer. The owner therefore has to stay alive until the run is over.
    TensorPtr owner(Tensor::create<float>({static_cast<int>(packed.size())}, nullptr));
    std::copy(packed.begin(), packed.end(), owner->host<float>());
    packedInput->buffer().host = owner->buffer().host;
    tarn_test::PackedOp packedOp(op);
    TensorPtr output(new Tensor(4, Tensor::CAFFE));
    // Shape and layout come before setLinearLayout, in the same order as for the input, so that
    // what it derives from them matches the packed format.
    Tarn::TensorUtils::setShape(output.get(), out);
    output->describe()->layout = Tarn::TARN_DATA_FORMAT_NC4HW4;
    Tarn::TensorUtils::setLinearLayout(output.get());
    // Marked as an output so that the raster step has to produce real contents for it; its host
    // memory is read at the end.
    output->describe()->usage = Tensor::InsideDescribe::OUTPUT;
    Tarn::GeometryComputer::Context context(nullptr, true);
    // `raw` collects what the lowering emits and `final` what makeRaster turns it into. Only
    // `final` is run.
    Tarn::CommandBuffer raw, final;
    ASSERT_TRUE(Tarn::GeometryComputer::search(Tarn::OpType_Reshape)
                    ->compute(packedOp.get(), {packedInput.get()}, {output.get()}, context, raw));
    Tarn::GeometryComputerUtils::makeRaster(raw, final, context);
    tarn_test::BackendRunner runner(cpu.get());
    ASSERT_TRUE(runner.run(final));
    // The output's memory is packed as well, so it is unpacked before being compared with the NCHW
    // expectation. With 4 channels the block is full and has no padding lanes.
    EXPECT_EQ(UnpackC4(out, output->host<float>()), expected);
    // Gives the borrowed pointer back. The owner was declared later and so is destroyed first;
    // without this the input would be left with a pointer to freed memory.
    packedInput->buffer().host = nullptr;
}

// MakeBareOp builds an op without a parameter, so the lowering can't know in which order the dims
// are meant. It must report that and fail instead of assuming one.
TEST_F(GeometryViewsTest, ReshapeOfNC4HW4WithoutItsParameterIsRefused) {
    TensorPtr input = Counting({1, 4, 1, 1});
    input->describe()->layout = Tarn::TARN_DATA_FORMAT_NC4HW4;
    const std::vector<std::vector<int>> shapes = {{1, 4, 1, 1}};
    Lowered lowered = LowerAndRun(tarn_test::MakeBareOp(Tarn::OpType_Reshape), {input.get()}, 1,
                                  nullptr, &shapes);
    EXPECT_FALSE(lowered.ok);
    EXPECT_EQ(lowered.printed, "Can't lower Reshape: an NC4HW4 input needs its ReshapeParam\n");
}

// Concatenation along `axis` of row-major tensors.
std::vector<double> NaiveConcat(const std::vector<std::vector<int>>& shapes,
                                const std::vector<std::vector<float>>& values, int axis) {
    std::vector<double> out;
    // The number of outer positions, taken from the first shape because all inputs agree on the
    // dimensions before `axis`. The axis itself is left out, so an input that is empty along it
    // does not make this 0 and the division below stays valid.
    int outside = 1;
    for (int i = 0; i < axis; ++i) outside *= shapes[0][i];
    for (int o = 0; o < outside; ++o) {
        for (size_t k = 0; k < shapes.size(); ++k) {
            // Each input gives one contiguous block per outer position. {2, 3} and {2, 5} along
            // axis 1 give 2 outer positions with blocks of 3 and 5, hence rows of 8. An empty
            // input has block 0 and adds nothing.
            const int block = tarn_test::Product(shapes[k]) / outside;
            for (int i = 0; i < block; ++i) out.push_back(values[k][o * block + i]);
        }
    }
    return out;
}

// Concatenates random parts, then slices the result with the parts' own sizes and expects the
// parts back, so each op checks the other in addition to the naive expectation.
TEST_F(GeometryViewsTest, ConcatAndSliceAreRoundTrips) {
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<int> base = RandomShape(1, 4, 4);
        const int axis = Below(static_cast<int>(base.size()));
        const int parts = 1 + Below(3);
        std::vector<std::vector<int>> shapes;
        std::vector<TensorPtr> owned;
        std::vector<Tensor*> inputs;
        std::vector<std::vector<float>> values;
        for (int k = 0; k < parts; ++k) {
            shapes.push_back(base);
            shapes.back()[axis] = Below(4);  // 0 now and then: an empty input
            // A part has at most 4 * 4 * 4 * 3 = 192 elements, so starts 1000 apart keep the
            // values of different parts distinct and a mixed-up source shows.
            owned.push_back(Counting(shapes.back(), 1000.0f * k));
            inputs.push_back(owned.back().get());
            values.push_back(tarn_test::Contents<float>(owned.back().get()));
        }
        int total = 0;
        for (const auto& s : shapes) total += s[axis];
        // With every part empty there is nothing to compare or slice, so the trial is skipped.
        if (total == 0) continue;
        SCOPED_TRACE(testing::PrintToString(shapes) + " axis " + std::to_string(axis));
        Tarn::AxisParamT param;
        // Half the trials name the axis from the back: axis 1 of a rank 3 shape becomes -2. The
        // expectation is computed with the non-negative form, so both spellings must mean the
        // same.
        param.axis = Below(2) == 0 ? axis : axis - static_cast<int>(base.size());
        Lowered joined = Check(tarn_test::MakeOp(Tarn::OpType_Concat, param), inputs, 1,
                               {NaiveConcat(shapes, values, axis)});
        size_t nonEmpty = 0;
        for (const auto& s : shapes) nonEmpty += s[axis] > 0;
        // An empty input must not leave a region of size 0 behind; the others give exactly one
        // each.
        EXPECT_EQ(joined.regions[0].size(), nonEmpty);

        // Slice the joined tensor back into the non-empty parts.
        std::vector<float> joinedValues(joined.values[0].begin(), joined.values[0].end());
        // Uses the shape the concat reported, so a wrong inferred shape would carry over into the
        // slice.
        TensorPtr whole = tarn_test::FloatsOf(joined.shapes[0], joinedValues);
        Tarn::SliceParamT slice;
        slice.axis = axis;
        slice.sliceMode = Tarn::SliceMode_Sizes;
        std::vector<std::vector<double>> pieces;
        for (int k = 0; k < parts; ++k) {
            // Empty parts left no elements in the joined tensor, and leaving them out keeps
            // slicePoints and pieces in step with each other.
            if (shapes[k][axis] == 0) continue;
            slice.slicePoints.push_back(shapes[k][axis]);
            pieces.push_back(Widen(values[k]));
        }
        // One size alone would be read as a count of equal pieces.
        if (pieces.size() == 1) slice.slicePoints = {1};
        Check(tarn_test::MakeOp(Tarn::OpType_Slice, slice), {whole.get()},
              static_cast<int>(pieces.size()), pieces);
    }
}

TEST_F(GeometryViewsTest, PackAndUnpackAreRoundTrips) {
    for (int trial = 0; trial < 12; ++trial) {
        const std::vector<int> shape = RandomShape(1, 4, 3);
        const int count = 1 + Below(3);
        // The upper bound is one more than for concat, since the new dimension may also be placed
        // after the last one.
        const int axis = Below(static_cast<int>(shape.size()) + 1);
        std::vector<TensorPtr> owned;
        std::vector<Tensor*> inputs;
        std::vector<std::vector<int>> shapes;
        std::vector<std::vector<float>> values;
        std::vector<int> unit = shape;
        // Packing is a concat of the inputs after a dimension of 1 is inserted at the axis. Two
        // inputs of {2, 3} packed at axis 1 are seen as {2, 1, 3} and give {2, 2, 3}.
        unit.insert(unit.begin() + axis, 1);
        for (int k = 0; k < count; ++k) {
            // A shape here has at most 3 to the power 4, or 81, elements, so a spacing of 100
            // keeps the inputs' values apart.
            owned.push_back(Counting(shape, 100.0f * k));
            inputs.push_back(owned.back().get());
            values.push_back(tarn_test::Contents<float>(owned.back().get()));
            shapes.push_back(unit);
        }
        SCOPED_TRACE(testing::PrintToString(shape) + " axis " + std::to_string(axis));
        Tarn::PackParamT pack;
        pack.axis = axis;
        Lowered packed = Check(tarn_test::MakeOp(Tarn::OpType_Pack, pack), inputs, 1,
                               {NaiveConcat(shapes, values, axis)});
        std::vector<float> packedValues(packed.values[0].begin(), packed.values[0].end());
        TensorPtr whole = tarn_test::FloatsOf(packed.shapes[0], packedValues);
        Tarn::AxisParamT unpack;
        unpack.axis = axis;
        std::vector<std::vector<double>> expected;
        for (const auto& v : values) expected.push_back(Widen(v));
        // Unpacking along the same axis must give back every input in order, so the number of
        // outputs equals the number of inputs packed.
        Check(tarn_test::MakeOp(Tarn::OpType_Unpack, unpack), {whole.get()}, count, expected);
    }
}

TEST_F(GeometryViewsTest, RegionsOfTheConcatAndSliceExamples) {
    TensorPtr a = Counting({2, 3}), b = Counting({2, 5});
    Tarn::AxisParamT axis;
    axis.axis = 1;
    Lowered joined =
        LowerAndRun(tarn_test::MakeOp(Tarn::OpType_Concat, axis), {a.get(), b.get()}, 1, nullptr);
    ASSERT_EQ(joined.regions[0].size(), 2u);
    const Region& second = joined.regions[0][1];
    // The second input starts after the 3 columns of the first. Its 2 rows of 5 are written 8
    // apart, the width of the joined row, which is where the stride of 8 below comes from.
    EXPECT_EQ(second.dstView.offset, 3);
    EXPECT_EQ(std::vector<int>(second.size, second.size + 3), (std::vector<int>{2, 5, 1}));
    EXPECT_EQ(std::vector<int>(second.dstView.stride, second.dstView.stride + 3),
              (std::vector<int>{8, 1, 1}));

    TensorPtr input = Counting({1, 4, 5});
    TensorPtr begin = Vector({0, 1, 2}), size = Vector({1, 2, 3});
    Lowered box = LowerAndRun(tarn_test::MakeBareOp(Tarn::OpType_SliceTf),
                              {input.get(), begin.get(), size.get()}, 1, nullptr);
    ASSERT_TRUE(box.ok);
    ASSERT_EQ(box.regions[0].size(), 1u);
    const Region& r = box.regions[0][0];
    // Begin {0, 1, 2} in a {1, 4, 5} tensor is 0 * 20 + 1 * 5 + 2 = 7. Counting starts at 1, so
    // the element there is 8, and the next row begins 5 further on with 13.
    EXPECT_EQ(r.srcView.offset, 7);
    EXPECT_EQ(std::vector<int>(r.srcView.stride, r.srcView.stride + 3),
              (std::vector<int>{0, 5, 1}));
    EXPECT_EQ(box.values[0], (std::vector<double>{8, 9, 10, 13, 14, 15}));
}

TEST_F(GeometryViewsTest, SliceTfMatchesANaiveBoxAndChecksItsBegins) {
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<int> shape = RandomShape(1, 6, 3);
        std::vector<int> begin(shape.size()), size(shape.size());
        for (size_t j = 0; j < shape.size(); ++j) {
            // Begin lies in 0 to extent - 1 and the size in 1 to extent - begin, so the box is
            // never empty and stays inside. With extent 3 and begin 2 the size can only be 1.
            begin[j] = Below(shape[j]);
            size[j] = 1 + Below(shape[j] - begin[j]);
        }
        SCOPED_TRACE(testing::PrintToString(shape) + testing::PrintToString(begin) +
                     testing::PrintToString(size));
        TensorPtr input = Counting(shape);
        TensorPtr b = Vector(begin), s = Vector(size);
        const std::vector<float> values = tarn_test::Contents<float>(input.get());
        std::vector<double> expected;
        // Takes the output position apart into coordinates within the box, shifts them by the
        // begins, and flattens them again with the input's shape.
        for (int i = 0; i < tarn_test::Product(size); ++i) {
            std::vector<int> c = tarn_test::Coordinates(size, i);
            for (size_t j = 0; j < c.size(); ++j) c[j] += begin[j];
            expected.push_back(values[tarn_test::Flat(shape, c)]);
        }
        Check(tarn_test::MakeBareOp(Tarn::OpType_SliceTf), {input.get(), b.get(), s.get()}, 1,
              {expected});
    }
    // A begin past the extent, or a negative one, would read outside the input.
    for (const std::vector<int>& begin : {std::vector<int>{0, 3}, std::vector<int>{-1, 0}}) {
        TensorPtr input = Counting({2, 4});
        TensorPtr b = Vector(begin);
        // The output shape is given explicitly so that the run reaches the lowering's own check.
        // With begin 3 and two columns the box would cover columns 3 and 4, and the last one of
        // the input is 3.
        const std::vector<std::vector<int>> shapes = {{2, 2}};
        Lowered lowered = LowerAndRun(tarn_test::MakeBareOp(Tarn::OpType_SliceTf),
                                      {input.get(), b.get(), b.get()}, 1, nullptr, &shapes);
        EXPECT_FALSE(lowered.ok);
        EXPECT_EQ(lowered.printed, "Can't lower SliceTf: begin out of range\n");
    }
}

// A strided slice entry list with its masks.
struct SliceSpec {
    // One element per slice entry, not per input dimension: an ellipsis can stand for several
    // dimensions and a new axis for none, yet both still occupy a place in all three lists.
    std::vector<int> begin, end, stride;
    // Bit i of a mask belongs to entry i.
    int beginMask = 0, endMask = 0, ellipsisMask = 0, newAxisMask = 0, shrinkMask = 0;
};

// Python slicing written out: per input dimension the list of indices it takes, then every
// combination in row-major order.
std::vector<double> NaiveStridedSlice(const std::vector<int>& shape,
                                      const std::vector<float>& values, const SliceSpec& s,
                                      std::vector<int>* outShape) {
    const int n = static_cast<int>(s.begin.size());
    const int rank = static_cast<int>(shape.size());
    auto bit = [](int mask, int i) { return (mask >> i) & 1; };
    std::vector<int> list;  // entry index per position, -1 whole
    int ellipsis = -1;
    // The lists hold the position of the ellipsis, or -1 when there is none, which no entry index
    // can equal.
    for (int i = 0; i < n; ++i)
        if (bit(s.ellipsisMask, i)) ellipsis = i;
    int newAxes = 0;
    // A new-axis bit on the ellipsis entry itself is not counted, as the ellipsis takes
    // precedence.
    for (int i = 0; i < n; ++i) newAxes += i != ellipsis && bit(s.newAxisMask, i);
    for (int i = 0; i < n; ++i) {
        if (i == ellipsis) {
            // The ellipsis fills up whatever the ordinary entries leave. With rank 4 and three
            // entries, one the ellipsis and one a new axis, a single ordinary entry remains and
            // the ellipsis becomes 4 - 1 = 3 whole dimensions. It may also become none.
            for (int k = 0; k < rank - (n - 1 - newAxes); ++k) list.push_back(-1);
        } else {
            list.push_back(i);
        }
    }
    std::vector<std::vector<int>> indices;
    outShape->clear();
    int dim = 0;
    for (int e : list) {
        // A new axis adds an output extent of 1 but uses up no input dimension, so `dim` stays put
        // and `indices` gets no list. The test comes before the shrink bit, which has no effect on
        // such an entry.
        if (e >= 0 && bit(s.newAxisMask, e)) {
            outShape->push_back(1);
            continue;
        }
        const int extent = shape[dim++];
        std::vector<int> taken;
        if (e < 0) {
            for (int i = 0; i < extent; ++i) taken.push_back(i);
            outShape->push_back(extent);
        } else if (bit(s.shrinkMask, e)) {
            // A shrunk dimension takes one index and adds nothing to the output shape. End, stride
            // and the other masks are ignored, and the begin is not clamped, so it must lie in
            // -extent to extent - 1.
            taken.push_back(s.begin[e] < 0 ? s.begin[e] + extent : s.begin[e]);
        } else {
            const int step = s.stride[e];
            int b = s.begin[e], en = s.end[e];
            // Negative bounds are wrapped once, before the masks are applied. The order matters:
            // the end mask sets -1 for a negative step, meaning just before the first element, and
            // wrapping that would turn it into the last element.
            if (b < 0) b += extent;
            if (en < 0) en += extent;
            if (bit(s.beginMask, e)) b = step > 0 ? 0 : extent - 1;
            if (bit(s.endMask, e)) en = step > 0 ? extent : -1;
            // The bounds shift by one with the direction. Forwards they are 0 and extent,
            // backwards -1 and extent - 1, so that an exclusive end can still lie beyond the last
            // element taken.
            const int low = step > 0 ? 0 : -1, high = step > 0 ? extent : extent - 1;
            b = std::clamp(b, low, high);
            en = std::clamp(en, low, high);
            // With extent 5, begin 1, end 5 and step 2 this takes 1 and 3. When begin is already
            // at or past end in the direction of the step, the list stays empty and the output
            // extent is 0.
            for (int i = b; step > 0 ? i < en : i > en; i += step) taken.push_back(i);
            outShape->push_back(static_cast<int>(taken.size()));
        }
        indices.push_back(taken);
    }
    // Dimensions not reached by any entry are taken whole, as if an ellipsis stood at the end.
    for (; dim < rank; ++dim) {
        std::vector<int> taken;
        for (int i = 0; i < shape[dim]; ++i) taken.push_back(i);
        indices.push_back(taken);
        outShape->push_back(shape[dim]);
    }
    // Counts has one number per input dimension, including 1 for the shrunk ones, so it can differ
    // from outShape in rank. Their element counts are equal.
    std::vector<int> counts;
    for (const auto& t : indices) counts.push_back(static_cast<int>(t.size()));
    std::vector<double> out;
    // An empty list makes the product 0, and the result is empty without a special case.
    for (int i = 0; i < tarn_test::Product(counts); ++i) {
        std::vector<int> c = tarn_test::Coordinates(counts, i);
        // Replaces the position within a list by the input index it stands for; after this the
        // coordinates are valid for the input's own shape.
        for (size_t j = 0; j < c.size(); ++j) c[j] = indices[j][c[j]];
        out.push_back(values[tarn_test::Flat(shape, c)]);
    }
    return out;
}

// Only the masks travel in the parameter. Begin, end and stride are passed as input tensors, so a
// default SliceSpec is enough for a slice without masks.
Tarn::OpT StridedSlice(const SliceSpec& s) {
    Tarn::StridedSliceParamT param;
    param.beginMask = s.beginMask;
    param.endMask = s.endMask;
    param.ellipsisMask = s.ellipsisMask;
    param.newAxisMask = s.newAxisMask;
    param.shrinkAxisMask = s.shrinkMask;
    return tarn_test::MakeOp(Tarn::OpType_StridedSlice, param);
}

TEST_F(GeometryViewsTest, StridedSliceMatchesANaiveSlicer) {
    for (int trial = 0; trial < 300; ++trial) {
        const std::vector<int> shape = RandomShape(1, 6, 4);
        const int rank = static_cast<int>(shape.size());
        SliceSpec s;
        // Up to one entry more than there are dimensions, which leaves room for an ellipsis or a
        // new axis next to a full set of ordinary entries.
        const int n = 1 + Below(rank + 1);
        const int ellipsisAt = Below(4) == 0 ? Below(n) : -1;
        int newAxes = 0, ordinary = 0;
        for (int i = 0; i < n; ++i) {
            if (i == ellipsisAt) continue;
            // New axes are limited so that rank plus new axes is at most 6.
            if (Below(8) == 0 && rank + newAxes < 6) {
                s.newAxisMask |= 1 << i;
                ++newAxes;
            } else {
                ++ordinary;
            }
        }
        // More ordinary entries than dimensions is the shape rule's refusal.
        if (ordinary > rank) continue;
        if (ellipsisAt >= 0) s.ellipsisMask = 1 << ellipsisAt;
        // The dimension each entry slices: in order, the ellipsis standing for the rest.
        int dim = 0;
        for (int i = 0; i < n; ++i) {
            // New-axis and ellipsis entries have no extent of their own. The 1 merely gives the
            // draws below a valid range, since their begin and end are not used.
            int extent = 1;
            const bool sliced = i != ellipsisAt && ((s.newAxisMask >> i) & 1) == 0;
            // Skips the dimensions the ellipsis covers, the same number that NaiveStridedSlice
            // expands it to. Otherwise the extents used for the later entries would belong to the
            // wrong dimensions.
            if (i == ellipsisAt) dim += rank - ordinary;
            if (sliced) extent = shape[dim++];
            int step = 1 + Below(3);
            if (Below(3) == 0) step = -step;
            // Ranges from -extent - 1 to extent + 1, for extent 4 from -5 to 5. That is past the
            // valid positions at both ends, so wrapping, clamping and empty slices all come up.
            s.begin.push_back(Below(2 * extent + 3) - extent - 1);
            s.end.push_back(Below(2 * extent + 3) - extent - 1);
            s.stride.push_back(step);
            if (Below(4) == 0) s.beginMask |= 1 << i;
            if (Below(4) == 0) s.endMask |= 1 << i;
            if (sliced && Below(5) == 0) {
                s.shrinkMask |= 1 << i;
                // A shrunk entry takes exactly one index and can't be clamped to an empty slice,
                // so the begin just pushed is drawn again from the valid range, for extent 4 from
                // -4 to 3.
                s.begin.back() = Below(2 * extent) - extent;
            }
        }
        SCOPED_TRACE(testing::PrintToString(shape) + " begin " + testing::PrintToString(s.begin) +
                     " end " + testing::PrintToString(s.end) + " stride " +
                     testing::PrintToString(s.stride) + " masks " + std::to_string(s.beginMask) +
                     " " + std::to_string(s.endMask) + " " + std::to_string(s.ellipsisMask) + " " +
                     std::to_string(s.newAxisMask) + " " + std::to_string(s.shrinkMask));
        TensorPtr input = Counting(shape);
        std::vector<int> outShape;
        const std::vector<double> expected =
            NaiveStridedSlice(shape, tarn_test::Contents<float>(input.get()), s, &outShape);
        TensorPtr b = Vector(s.begin), e = Vector(s.end), st = Vector(s.stride);
        Lowered lowered =
            Check(StridedSlice(s), {input.get(), b.get(), e.get(), st.get()}, 1, {expected});
        // The shape is compared separately, because the values do not reveal a missing or extra
        // dimension of 1, nor which extents an empty result has.
        EXPECT_EQ(lowered.shapes[0], outShape);
    }
}

TEST_F(GeometryViewsTest, StridedSliceExamplesAndRefusals) {
    TensorPtr input = Counting({4, 6});
    TensorPtr b = Vector({1, 0}), e = Vector({3, 6}), s = Vector({1, 2});
    Lowered lowered =
        LowerAndRun(StridedSlice({}), {input.get(), b.get(), e.get(), s.get()}, 1, nullptr);
    ASSERT_EQ(lowered.regions[0].size(), 1u);
    const Region& r = lowered.regions[0][0];
    // Row 1 of 6 columns starts at element 6. Rows 1 and 2 with columns 0, 2 and 4 then give sizes
    // 2 and 3 with strides 6 and 2; the leading loop runs once.
    EXPECT_EQ(r.srcView.offset, 6);
    EXPECT_EQ(std::vector<int>(r.size, r.size + 3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(std::vector<int>(r.srcView.stride, r.srcView.stride + 3),
              (std::vector<int>{1, 6, 2}));

    // Reversal through end -6: the whole vector backwards.
    TensorPtr vector = Counting({5});
    // End -6 plus extent 5 is -1, the position just before the first element, so index 0 is still
    // taken. An end of -1 would wrap to 4 instead and give an empty slice.
    TensorPtr b1 = Vector({4}), e1 = Vector({-6}), s1 = Vector({-1});
    lowered =
        LowerAndRun(StridedSlice({}), {vector.get(), b1.get(), e1.get(), s1.get()}, 1, nullptr);
    EXPECT_EQ(lowered.values[0], (std::vector<double>{5, 4, 3, 2, 1}));

    // Begins beyond the extent and a begin equal to the end give an empty slice, not a read
    // outside the input.
    TensorPtr b2 = Vector({7}), e2 = Vector({9}), s2 = Vector({2});
    lowered =
        LowerAndRun(StridedSlice({}), {vector.get(), b2.get(), e2.get(), s2.get()}, 1, nullptr);
    EXPECT_TRUE(lowered.ok);
    EXPECT_EQ(lowered.shapes[0], (std::vector<int>{0}));

    // A step of 0 and two ellipsis bits are refused (shape inference refuses them first; the
    // lowering does not rely on it).
    TensorPtr zero = Vector({0});
    const std::vector<std::vector<int>> shapes = {{5}};
    lowered = LowerAndRun(StridedSlice({}), {vector.get(), b1.get(), e1.get(), zero.get()}, 1,
                          nullptr, &shapes);
    EXPECT_FALSE(lowered.ok);
    EXPECT_EQ(lowered.printed, "Can't lower StridedSlice: stride 0\n");
    SliceSpec two;
    // 5 has bits 0 and 2 set, so it names two ellipses even though only one entry is passed. The
    // check is on the mask itself.
    two.ellipsisMask = 5;
    lowered = LowerAndRun(StridedSlice(two), {vector.get(), b1.get(), e1.get(), s1.get()}, 1,
                          nullptr, &shapes);
    EXPECT_FALSE(lowered.ok);
    EXPECT_EQ(lowered.printed, "only one non-zero bit is allowed in ellipsisMask\n");
}

TEST_F(GeometryViewsTest, TileRepeatsByModulo) {
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<int> shape = RandomShape(1, 5, 3);
        std::vector<int> multiples(shape.size());
        for (int& m : multiples) m = 1 + Below(3);
        // The first trial has a multiple of 0, so the output has no elements.
        if (trial == 0) multiples[0] = 0;
        SCOPED_TRACE(testing::PrintToString(shape) + " x " + testing::PrintToString(multiples));
        TensorPtr input = Counting(shape);
        TensorPtr m = Vector(multiples);
        const std::vector<float> values = tarn_test::Contents<float>(input.get());
        std::vector<int> out(shape.size());
        for (size_t i = 0; i < shape.size(); ++i) out[i] = shape[i] * multiples[i];
        std::vector<double> expected;
        for (int i = 0; i < tarn_test::Product(out); ++i) {
            std::vector<int> c = tarn_test::Coordinates(out, i);
            // Going round within each extent repeats the input: with extent 3, output coordinate 4
            // reads input coordinate 1.
            for (size_t j = 0; j < c.size(); ++j) c[j] %= shape[j];
            expected.push_back(values[tarn_test::Flat(shape, c)]);
        }
        // The empty output is a success without regions, not a refusal, so it is checked apart
        // from the other trials.
        if (trial == 0) {
            Lowered empty = LowerAndRun(tarn_test::MakeBareOp(Tarn::OpType_Tile),
                                        {input.get(), m.get()}, 1, nullptr);
            EXPECT_TRUE(empty.ok);
            EXPECT_TRUE(empty.regions[0].empty());
            continue;
        }
        Check(tarn_test::MakeBareOp(Tarn::OpType_Tile), {input.get(), m.get()}, 1, {expected});
    }
    // One region per tile: two million tiles of one element are refused, not listed.
    TensorPtr one = Counting({1, 1});
    // 2048 * 1024 is 2097152 tiles. The input has one element, so the output itself would be
    // modest; the limit concerns the length of the region list.
    TensorPtr many = Vector({2048, 1024});
    Lowered refused =
        LowerAndRun(tarn_test::MakeBareOp(Tarn::OpType_Tile), {one.get(), many.get()}, 1, nullptr);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.printed, "Can't lower Tile: too many regions\n");
}

TEST_F(GeometryViewsTest, BroadcastToAndConvertTensor) {
    for (int trial = 0; trial < 20; ++trial) {
        const std::vector<int> out = RandomShape(1, 5, 3);
        // Drops some leading dimensions but keeps at least the last one, then turns some of the
        // rest into 1. From {2, 3, 2} the input may become {3, 2} and then {1, 2}. What is left
        // lines up with the output from the right.
        std::vector<int> in(out.begin() + Below(static_cast<int>(out.size())), out.end());
        for (int& d : in)
            if (Below(2) == 0) d = 1;
        SCOPED_TRACE(testing::PrintToString(in) + " to " + testing::PrintToString(out));
        TensorPtr input = Counting(in);
        TensorPtr shape = Vector(out);
        const std::vector<float> values = tarn_test::Contents<float>(input.get());
        std::vector<double> expected;
        for (int i = 0; i < tarn_test::Product(out); ++i) {
            expected.push_back(values[tarn_test::BroadcastIndex(in, out, i)]);
        }
        Check(tarn_test::MakeBareOp(Tarn::OpType_BroadcastTo), {input.get(), shape.get()}, 1,
              {expected});
    }
    // Two million regions of four elements are refused, not listed.
    {
        // Repeated and kept dimensions alternate, so neighbouring ones can't be merged into one
        // loop, and the outer ones have to be listed region by region.
        TensorPtr input = Counting({1, 2, 1, 2, 1, 2});
        TensorPtr shape = Vector({1024, 2, 1024, 2, 2, 2});
        const std::vector<std::vector<int>> shapes = {{1024, 2, 1024, 2, 2, 2}};
        Lowered refused = LowerAndRun(tarn_test::MakeBareOp(Tarn::OpType_BroadcastTo),
                                      {input.get(), shape.get()}, 1, nullptr, &shapes);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.printed,
                  "Can't lower BroadcastTo: input does not broadcast to the output\n");
    }
    // NCHW (1, 3, 2, 2) to NHWC is one transposing region.
    TensorPtr input = Counting({1, 3, 2, 2});
    const std::vector<std::vector<int>> shapes = {{1, 2, 2, 3}};
    Tarn::ConvertTensorParamT param;
    param.source = Tarn::TARN_DATA_FORMAT_NCHW;
    param.dest = Tarn::TARN_DATA_FORMAT_NHWC;
    tarn_test::PackedOp op(tarn_test::MakeOp(Tarn::OpType_ConvertTensor, param));
    TensorPtr output(Tensor::createDevice({1, 2, 2, 3}, halide_type_of<float>(), Tensor::CAFFE));
    // The output has to be tagged NHWC before the lowering runs, which is why the output tensor is
    // built here and compute is called directly.
    output->describe()->layout = Tarn::TARN_DATA_FORMAT_NHWC;
    Tarn::GeometryComputer::Context context(nullptr, true);
    Tarn::CommandBuffer buffer;
    ASSERT_TRUE(Tarn::GeometryComputer::search(Tarn::OpType_ConvertTensor)
                    ->compute(op.get(), {input.get()}, {output.get()}, context, buffer));
    EXPECT_EQ(output->describe()->regions.size(), 1u);
    // A channel has 4 values, so the first pixel collects 1, 5 and 9, and the next one 2, 6 and
    // 10.
    EXPECT_EQ(tarn_test::Contents<float>(output.get()),
              (std::vector<float>{1, 5, 9, 2, 6, 10, 3, 7, 11, 4, 8, 12}));
    (void)shapes;
}

// Crop of a (1, 3, 8, 8) input to (1, 3, 4, 4) with axis 2 and offsets (2, 1).
TEST_F(GeometryViewsTest, CropCutsItsBoxOut) {
    TensorPtr input = Counting({1, 3, 8, 8});
    TensorPtr reference = Counting({1, 3, 4, 4});
    Tarn::CropParamT param;
    param.axis = 2;
    param.offset = {2, 1};
    const std::vector<float> values = tarn_test::Contents<float>(input.get());
    std::vector<double> expected;
    // Axis 2 means the two offsets apply to height and width, so all three channels are kept. The
    // reference input only supplies the size of the box; its values play no part in the
    // expectation.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) expected.push_back(values[(c * 8 + y + 2) * 8 + x + 1]);
    Lowered lowered = Check(tarn_test::MakeOp(Tarn::OpType_Crop, param),
                            {input.get(), reference.get()}, 1, {expected});
    ASSERT_EQ(lowered.regions[0].size(), 1u);
    // Row 2 of width 8 plus column 1 is 2 * 8 + 1 = 17.
    EXPECT_EQ(lowered.regions[0][0].srcView.offset, 17);

    // An offset that puts the box past the input is refused.
    param.offset = {5, 1};
    Lowered outside = LowerAndRun(tarn_test::MakeOp(Tarn::OpType_Crop, param),
                                  {input.get(), reference.get()}, 1, nullptr);
    EXPECT_FALSE(outside.ok);
    EXPECT_EQ(outside.printed, "Can't lower Crop: crop box outside the input\n");
}

// Padding written out: mode 0 constant, 1 reflect (edge not repeated), 2 symmetric.
std::vector<double> NaivePad(const std::vector<int>& shape, const std::vector<float>& values,
                             const std::vector<int>& pads, int mode, float constant) {
    std::vector<int> out(shape.size());
    // Pads come in pairs, before and after, for each dimension in order.
    for (size_t i = 0; i < shape.size(); ++i) out[i] = shape[i] + pads[2 * i] + pads[2 * i + 1];
    std::vector<double> result;
    for (int i = 0; i < tarn_test::Product(out); ++i) {
        std::vector<int> c = tarn_test::Coordinates(out, i);
        bool inside = true;
        for (size_t j = 0; j < c.size(); ++j) {
            // The coordinate relative to the input: negative in the leading pad, at or beyond the
            // extent in the trailing one.
            int x = c[j] - pads[2 * j];
            if (x < 0 || x >= shape[j]) {
                inside = false;
                // With extent 3, reflect sends -2 to 2 and 4 to 6 - 2 - 4 = 0. Symmetric sends -1
                // to 0 and 3 to 6 - 1 - 3 = 2. The fold is done once, so a reflect pad may be at
                // most extent - 1 and a symmetric one at most extent.
                if (mode == 1) x = x < 0 ? -x : 2 * shape[j] - 2 - x;
                if (mode == 2) x = x < 0 ? -x - 1 : 2 * shape[j] - 1 - x;
            }
            c[j] = x;
        }
        // One coordinate in a pad is enough to make the element a pad element. In constant mode
        // the coordinates may then be out of range, and they are not used to index the values.
        result.push_back(inside || mode != 0 ? values[tarn_test::Flat(shape, c)] : constant);
    }
    return result;
}

// The integer is cast straight to the enum, so the numbering used by NaivePad has to agree with
// the order of PaddingMode.
Tarn::OpT Padding(int mode) {
    Tarn::PaddingParamT param;
    param.mode = static_cast<Tarn::PaddingMode>(mode);
    return tarn_test::MakeOp(Tarn::OpType_Padding, param);
}

TEST_F(GeometryViewsTest, PaddingMatchesANaivePadInEveryMode) {
    // The one-dimensional examples first.
    TensorPtr small = tarn_test::FloatsOf({3}, {1, 2, 3});
    TensorPtr two = Vector({2, 2});
    EXPECT_EQ(LowerAndRun(Padding(1), {small.get(), two.get()}, 1, nullptr).values[0],
              (std::vector<double>{3, 2, 1, 2, 3, 2, 1}));
    EXPECT_EQ(LowerAndRun(Padding(2), {small.get(), two.get()}, 1, nullptr).values[0],
              (std::vector<double>{2, 1, 1, 2, 3, 3, 2}));
    for (int trial = 0; trial < 60; ++trial) {
        // Up to six dimensions, so that pads also fall on outer (enumerated) dimensions.
        const std::vector<int> shape = RandomShape(1, 6, 3);
        // The mode goes round in threes and the constant alternates in twos, so constant mode
        // meets both 7 and 0.
        const int mode = trial % 3;
        std::vector<int> pads;
        for (int d : shape) {
            // Keeps the pads within what one fold can serve: extent - 1 for reflect, extent for
            // symmetric. An extent of 1 allows no reflect pad at all.
            const int limit = mode == 0 ? 3 : d - (mode == 1 ? 1 : 0);
            // The second factor is 0 half of the time, which leaves many sides unpadded and mixes
            // padded with untouched dimensions.
            pads.push_back(Below(limit + 1) * (Below(2)));
            pads.push_back(Below(limit + 1) * (Below(2)));
        }
        const float constant = trial % 2 == 0 ? 7.0f : 0.0f;
        SCOPED_TRACE(testing::PrintToString(shape) + " pads " + testing::PrintToString(pads) +
                     " mode " + std::to_string(mode));
        TensorPtr input = Counting(shape);
        TensorPtr p = Vector(pads);
        TensorPtr value = tarn_test::FloatsOf({1}, {constant});
        const std::vector<double> expected =
            NaivePad(shape, tarn_test::Contents<float>(input.get()), pads, mode, constant);
        std::vector<Tensor*> inputs = {input.get(), p.get()};
        // Only constant mode gets the third input; the mirror modes take everything from the data.
        if (mode == 0) inputs.push_back(value.get());
        Check(Padding(mode), inputs, 1, {expected});
    }
}

TEST_F(GeometryViewsTest, PaddingRefusesNegativeAndOverlongMirrorPads) {
    struct Case {
        std::vector<int> pads;
        int mode;
        const char* printed;
    };
    // The input is 3 x 3. A reflect pad of 3 exceeds its limit of 2, and a symmetric pad of 4
    // exceeds its limit of 3. The fourth pad belongs to the end of the columns, so the trailing
    // side is covered too.
    const std::vector<Case> cases = {
        {{-1, 2, 0, 0}, 0, "Can't lower Padding: negative pad\n"},
        {{3, 0, 0, 0}, 1, "Can't lower Padding: mirror pad beyond the input\n"},
        {{0, 0, 0, 4}, 2, "Can't lower Padding: mirror pad beyond the input\n"},
    };
    for (const Case& c : cases) {
        TensorPtr input = Counting({3, 3});
        TensorPtr pads = Vector(c.pads);
        Lowered lowered = LowerAndRun(Padding(c.mode), {input.get(), pads.get()}, 1, nullptr);
        EXPECT_FALSE(lowered.ok);
        EXPECT_EQ(lowered.printed, c.printed);
    }
    // Symmetric padding may repeat the whole extent; reflect one less.
    TensorPtr input = Counting({3, 3});
    // The leading 3 is the full extent, the largest pad symmetric mode accepts.
    TensorPtr pads = Vector({3, 0, 0, 2});
    EXPECT_TRUE(LowerAndRun(Padding(2), {input.get(), pads.get()}, 1, nullptr).ok);
}

TEST_F(GeometryViewsTest, FillRepeatsOneValueAndZerosLikeIsZero) {
    for (const std::vector<int>& shape : {std::vector<int>{2, 3}, std::vector<int>{}}) {
        // The dims vector needs something to hold in the 0-dimensional case, so it gets a 1. The
        // output's shape comes from `shapes` below, which stays empty.
        TensorPtr dims = Vector(shape.empty() ? std::vector<int>{1} : shape);
        TensorPtr value = tarn_test::FloatsOf({}, {2.5f});
        // The product over no extents is 1, which matches the single element of a 0-dimensional
        // tensor.
        const int count = tarn_test::Product(shape);
        // A 0-dimensional output gets its one element too.
        const std::vector<std::vector<int>> shapes = {shape};
        Lowered lowered = Check(tarn_test::MakeBareOp(Tarn::OpType_Fill), {dims.get(), value.get()},
                                1, {std::vector<double>(count, 2.5)}, &shapes, value.get());
        ASSERT_EQ(lowered.regions[0].size(), 1u);
        // An innermost stride of 0 rereads the one source element for every output element, so no
        // filled buffer is needed.
        EXPECT_EQ(lowered.regions[0][0].srcView.stride[2], 0);
    }
    // The input's values are not zero, so an output that copied them would fail.
    TensorPtr input = Counting({2, 2});
    Check(tarn_test::MakeBareOp(Tarn::OpType_ZerosLike), {input.get()}, 1,
          {std::vector<double>(4, 0.0)});
}

}  // namespace

namespace {

// A slice of the zero pad of a padded tensor reads zeros: the raster step must not fuse the
// slice through the padding's one data region into elements past the input.
TEST_F(GeometryViewsTest, ASliceOfThePadReadsZerosAfterFusion) {
    // Padding turns {1, 2, 3} into {1, 2, 3, 0, 0, 0} and the slice takes the last three. Carrying
    // the slice's offset of 3 straight through the data region would read elements 3 to 5 of a
    // tensor that has three.
    TensorPtr x = Counting({3});
    TensorPtr pads = Vector({0, 3});
    TensorPtr begin = Vector({3}), size = Vector({3});
    tarn_test::PackedOp padding(Padding(0));
    tarn_test::PackedOp slice(tarn_test::MakeBareOp(Tarn::OpType_SliceTf));
    // The null entry stands for the naive runner. Tensors, context and buffers are built anew in
    // each pass, because lowering writes regions into the tensors.
    for (Tarn::Backend* backend : {static_cast<Tarn::Backend*>(nullptr), cpu.get()}) {
        TensorPtr padded(Tensor::createDevice({6}, halide_type_of<float>(), Tensor::CAFFE));
        TensorPtr tail(Tensor::createDevice({3}, halide_type_of<float>(), Tensor::CAFFE));
        // Only the tail is an output. `padded` stays an intermediate tensor, which is what allows
        // the raster step to fuse the slice with it.
        tail->describe()->usage = Tensor::InsideDescribe::OUTPUT;
        Tarn::GeometryComputer::Context context(nullptr, true);
        Tarn::CommandBuffer raw, final;
        ASSERT_TRUE(
            Tarn::GeometryComputer::search(Tarn::OpType_Padding)
                ->compute(padding.get(), {x.get(), pads.get()}, {padded.get()}, context, raw));
        // The one region copies the data; the zeros are the part of `padded` that no region
        // covers. The fusion has to respect that gap.
        ASSERT_EQ(padded->describe()->regions.size(), 1u);
        // Goes into the same `raw` buffer and must follow the padding, whose regions on `padded`
        // describe what the slice reads.
        ASSERT_TRUE(Tarn::GeometryComputer::search(Tarn::OpType_SliceTf)
                        ->compute(slice.get(), {padded.get(), begin.get(), size.get()},
                                  {tail.get()}, context, raw));
        Tarn::GeometryComputerUtils::makeRaster(raw, final, context);
        if (backend == nullptr) {
            tarn_test::NaiveRunner runner;
            runner.run(final);
            EXPECT_EQ(runner.values(tail.get()), (std::vector<double>{0, 0, 0}));
            continue;
        }
        tarn_test::BackendRunner runner(backend);
        ASSERT_TRUE(runner.run(final));
        EXPECT_EQ(tarn_test::Values(tail.get()), (std::vector<double>{0, 0, 0}));
    }
}

}  // namespace
