// The shape-inference framework and the rules of the reshaping, slicing, query, index and
// tensor-array ops.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"
#include "tarn/shape/size_computer.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using namespace Tarn;
using tarn_test::ExpectCases;
using tarn_test::Infer;
using tarn_test::Inference;
using tarn_test::MakeBareOp;
using tarn_test::MakeOp;
using tarn_test::MakeTensor;
using tarn_test::PackedOp;
using tarn_test::RuleCase;
using tarn_test::TensorSpec;
using Shapes = std::vector<std::vector<int>>;

// Test fixture that fills the registry of shape rules once, before the first test of the suite.
// Every test here reaches the rules through SizeComputer or SizeComputerSuite, so each new one has
// to use this fixture as well. Rules with a plain answer sit as rows in RuleCases; behaviour that
// a row cannot express, such as types, layouts, flops or ops chained to each other, gets a test of
// its own.
class ShapeInferenceTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { SizeComputerSuite::init(); }
};

// Extents for Reshape. With this table a 0 copies the input's extent at the same index and a -1 is
// worked out from the element count: {0, -1} on {2, 3, 4} gives 2 and then 24 / 2 = 12.
ReshapeParamT ReshapeTo(std::vector<int> dims) {
    ReshapeParamT param;
    param.dims = std::move(dims);
    return param;
}

// The mode decides how the points are read. As sizes they are lengths, with one -1 allowed for the
// rest: {2, -1} cuts 10 into 2 and 8, while a lone 2 with two outputs gives 5 and 5. As split
// points they are positions: {3, 7} cuts 10 into 3, 4 and 3.
SliceParamT SliceOf(int axis, std::vector<int> points, SliceMode mode) {
    SliceParamT param;
    param.axis = axis;
    param.slicePoints = std::move(points);
    param.sliceMode = mode;
    return param;
}

// Bit i of each mask speaks about entry i of the begin, end and stride inputs, not about dimension
// i of the data. Masks(0, 0, 2, 1, 0) makes entry 0 a new axis and entry 1 the ellipsis, so {2, 3}
// becomes {1, 2, 3}.
StridedSliceParamT Masks(int begin, int end, int ellipsis, int newAxis, int shrink) {
    StridedSliceParamT param;
    param.beginMask = begin;
    param.endMask = end;
    param.ellipsisMask = ellipsis;
    param.newAxisMask = newAxis;
    param.shrinkAxisMask = shrink;
    return param;
}

// Shared by Squeeze and Unsqueeze, which treat the list differently. An empty list makes Squeeze
// drop every extent of 1. A negative axis counts from the end of the result for Unsqueeze, so {0,
// -1} turns {3, 4} into {1, 3, 4, 1}, but it removes nothing in Squeeze.
SqueezeParamT Axes(std::vector<int> axes) {
    SqueezeParamT param;
    param.squeezeDims = std::move(axes);
    return param;
}

// The table of rule cases. A row holds the name, the op, its inputs, the output count, the
// expected result, the output shapes and the printed text. Inputs nest three deep: the list, one
// TensorSpec, its shape; so {{{}}} is one scalar input. Rows that fail leave the shapes empty
// because ExpectCases compares them only on success, while the printed text is compared either
// way, down to the newline.
std::vector<RuleCase> RuleCases() {
    const auto NHWC = TARN_DATA_FORMAT_NHWC;
    const auto NC4HW4 = TARN_DATA_FORMAT_NC4HW4;
    FlattenParamT axis2;
    axis2.axis = 2;
    FlattenParamT axisLast;
    axisLast.axis = -1;
    BlockSizeParamT block2;
    block2.blockSize = 2;
    // Keeps the table's default block size, which its row expects to be refused as not positive.
    BlockSizeParamT block0;
    AxisParamT unpackAxis;
    // The row using this has an input of rank 2, so valid axes end at 1 and this one must be
    // refused.
    unpackAxis.axis = 3;
    ConvertTensorParamT toNhwc;
    toNhwc.dest = NHWC;
    ResizeParamT resize;
    // xScale applies to the last extent and yScale to the one before it: {1, 3, 4, 6} becomes
    // height 4 * 0.5 = 2 and width 6 * 2.5 = 15.
    resize.xScale = 2.5f;
    resize.yScale = 0.5f;
    // Some rows in numbers. SpaceToBatchND with blocks {2, 3} and paddings {0, 0, 1, 2} turns {1,
    // 3, 4, 6} into batch 1 * 2 * 3 = 6, height 4 / 2 = 2 and width (6 + 1 + 2) / 3 = 3. SliceTf
    // from {1, 2} with sizes {2, -1} over {4, 6} keeps 2 rows and the remaining 6 - 2 = 4 columns.
    // The split point -2147483646 over extent 6 makes the second part 2147483652 long, beyond what
    // an int holds, so the difference needs a wider type.
    std::vector<RuleCase> cases = {
        {"Reshape with a copied extent and an inferred one",
         MakeOp(OpType_Reshape, ReshapeTo({0, -1})),
         {{{2, 3, 4}}},
         1,
         true,
         {{2, 12}},
         ""},
        {"Reshape from an NHWC shape input keeps zeros literal",
         MakeBareOp(OpType_Reshape),
         {{{2, 3, 4}}, {{2}, {0, -1}, NHWC}},
         1,
         true,
         {{0, 24}},
         ""},
        {"Reshape with two inferred entries fills the last",
         MakeOp(OpType_Reshape, ReshapeTo({4, -1, -1})),
         {{{2, 3, 4}}},
         1,
         true,
         {{4, 1, 6}},
         ""},
        {"Reshape whose counts differ",
         MakeOp(OpType_Reshape, ReshapeTo({5, -1})),
         {{{2, 3, 4}}},
         1,
         false,
         {},
         "Reshape error: 24 -> 20\n"},
        {"Reshape of a packed input reorders an NHWC shape",
         MakeBareOp(OpType_Reshape),
         {{{1, 3, 2, 2}, {}, NC4HW4}, {{4}, {1, 2, 2, 3}}},
         1,
         true,
         {{1, 3, 2, 2}},
         ""},
        {"QuantizedReshape takes its own table",
         [] {
             // A row is a single initializer expression, so a lambda called on the spot builds the
             // parameter inside it.
             QuantizedReshapeParamT param;
             param.dims = {6, 4};
             return MakeOp(OpType_QuantizedReshape, param);
         }(),
         {{{2, 3, 4}}},
         1,
         true,
         {{6, 4}},
         ""},
        {"Reshape to seven dimensions",
         MakeOp(OpType_Reshape, ReshapeTo({1, 1, 1, 1, 1, 2, 12})),
         {{{2, 3, 4}}},
         1,
         false,
         {},
         "Can't compute shape of Reshape: more than 6 dimensions\n"},
        {"Reshape without a target",
         MakeBareOp(OpType_Reshape),
         {{{2, 3}}},
         1,
         false,
         {},
         "Can't compute shape of Reshape: no target dimensions\n"},
        {"Reshape to the values of a shape input",
         MakeBareOp(OpType_Reshape),
         {{{2, 3}}, {{2}, {6, 1}}},
         1,
         true,
         {{6, 1}},
         ""},
        {"Reshape with a shape input without values",
         MakeBareOp(OpType_Reshape),
         {{{2, 3}}, {{2}}},
         1,
         false,
         {},
         "Can't compute shape of Reshape: the shape input has too few values\n"},
        {"Flatten at axis 2",
         MakeOp(OpType_Flatten, axis2),
         {{{2, 3, 4, 5}}},
         1,
         true,
         {{6, 20}},
         ""},
        {"Flatten at axis -1",
         MakeOp(OpType_Flatten, axisLast),
         {{{2, 3, 4, 5}}},
         1,
         true,
         {{24, 5}},
         ""},
        {"Flatten without its table", MakeBareOp(OpType_Flatten), {{{2, 3}}}, 1, false, {}, ""},
        {"Squeeze of every 1",
         MakeOp(OpType_Squeeze, Axes({})),
         {{{1, 3, 1, 5}}},
         1,
         true,
         {{3, 5}},
         ""},
        {"Squeeze of axis 0",
         MakeOp(OpType_Squeeze, Axes({0})),
         {{{1, 3, 1, 5}}},
         1,
         true,
         {{3, 1, 5}},
         ""},
        {"Squeeze with a negative axis removes nothing",
         MakeOp(OpType_Squeeze, Axes({-1})),
         {{{1, 3}}},
         1,
         true,
         {{1, 3}},
         ""},
        {"Unsqueeze at both ends",
         MakeOp(OpType_Unsqueeze, Axes({0, -1})),
         {{{3, 4}}},
         1,
         true,
         {{1, 3, 4, 1}},
         ""},
        {"Unsqueeze beyond six dimensions",
         MakeOp(OpType_Unsqueeze, Axes({0, 1, 2})),
         {{{1, 2, 3, 4}}},
         1,
         false,
         {},
         "Can't compute shape of Unsqueeze: more than 6 dimensions\n"},
        {"Unsqueeze at an axis out of range",
         MakeOp(OpType_Unsqueeze, Axes({5})),
         {{{3}}},
         1,
         false,
         {},
         "Can't compute shape of Unsqueeze: axis out of range or repeated\n"},
        {"Transpose",
         MakeBareOp(OpType_Transpose),
         {{{2, 3, 4}}, {{3}, {2, 0, 1}}},
         1,
         true,
         {{4, 2, 3}},
         ""},
        {"Transpose with a permutation value out of range",
         MakeBareOp(OpType_Transpose),
         {{{2, 3}}, {{2}, {0, 7}}},
         1,
         false,
         {},
         "Can't compute shape of Transpose: permutation value out of range\n"},
        {"Transpose with a permutation of the wrong length",
         MakeBareOp(OpType_Transpose),
         {{{2, 3}}, {{3}, {0, 1, 2}}},
         1,
         false,
         {},
         ""},
        {"ConvertTensor to NHWC moves the channel last",
         MakeOp(OpType_ConvertTensor, toNhwc),
         {{{1, 3, 4, 5}, {}, NC4HW4}},
         1,
         true,
         {{1, 4, 5, 3}},
         ""},
        {"SpaceToDepth",
         MakeOp(OpType_SpaceToDepth, block2),
         {{{1, 3, 4, 6}}},
         1,
         true,
         {{1, 12, 2, 3}},
         ""},
        {"SpaceToDepth with block 0",
         MakeOp(OpType_SpaceToDepth, block0),
         {{{1, 3, 4, 6}}},
         1,
         false,
         {},
         "Can't compute shape of SpaceToDepth: block size not positive\n"},
        {"SpaceToBatchND from inputs",
         MakeBareOp(OpType_SpaceToBatchND),
         {{{1, 3, 4, 6}}, {{2}, {2, 3}}, {{2, 2}, {0, 0, 1, 2}}},
         1,
         true,
         {{6, 3, 2, 3}},
         ""},
        {"SpaceToBatchND with a zero block",
         MakeBareOp(OpType_SpaceToBatchND),
         {{{1, 3, 4, 6}}, {{2}, {2, 0}}, {{2, 2}, {0, 0, 0, 0}}},
         1,
         false,
         {},
         "Can't compute shape of SpaceToBatchND: block size not positive\n"},
        {"SpaceToBatchND with blocks whose product passes even 64 bits",
         MakeBareOp(OpType_SpaceToBatchND),
         {{{1, 1, 1, 1, 1}},
          {{3}, {INT32_MAX, INT32_MAX, INT32_MAX}},
          {{3, 2}, {0, 0, 0, 0, 0, 0}}},
         1,
         false,
         {},
         "Can't compute shape of SpaceToBatchND: batch too large\n"},
        {"Slice by sizes with the rest",
         MakeOp(OpType_Slice, SliceOf(1, {2, -1}, SliceMode_Sizes)),
         {{{4, 10}}},
         2,
         true,
         {{4, 2}, {4, 8}},
         ""},
        {"Slice by split points",
         MakeOp(OpType_Slice, SliceOf(-1, {3, 7}, SliceMode_SplitPoints)),
         {{{10}}},
         3,
         true,
         {{3}, {4}, {3}},
         ""},
        {"Slice into equal parts",
         MakeOp(OpType_Slice, SliceOf(0, {2}, SliceMode_Sizes)),
         {{{10, 2}}},
         2,
         true,
         {{5, 2}, {5, 2}},
         ""},
        {"Slice at split points whose differences pass the int range",
         MakeOp(OpType_Slice, SliceOf(0, {-2147483646}, SliceMode_SplitPoints)),
         {{{6}}},
         2,
         false,
         {},
         "Can't compute shape of Slice: a part of negative size\n"},
        {"Slice with two rests",
         MakeOp(OpType_Slice, SliceOf(0, {-1, -1}, SliceMode_Sizes)),
         {{{10}}},
         2,
         false,
         {},
         ""},
        {"Slice at an axis out of range",
         MakeOp(OpType_Slice, SliceOf(2, {1}, SliceMode_Sizes)),
         {{{10}}},
         1,
         false,
         {},
         "Can't compute shape of Slice: axis out of range\n"},
        {"SliceTf",
         MakeBareOp(OpType_SliceTf),
         {{{4, 6}}, {{2}, {1, 2}}, {{2}, {2, -1}}},
         1,
         true,
         {{2, 4}},
         ""},
        {"SliceTf to the end from a begin far below 0",
         MakeBareOp(OpType_SliceTf),
         {{{4, 6}}, {{2}, {0, -2147483647 - 1}}, {{2}, {2, -1}}},
         1,
         false,
         {},
         "Can't compute shape of SliceTf: negative extent\n"},
        {"StridedSlice with a step of 2",
         MakeOp(OpType_StridedSlice, Masks(0, 0, 0, 0, 0)),
         {{{4, 6}}, {{2}, {1, 0}}, {{2}, {3, 6}}, {{2}, {1, 2}}},
         1,
         true,
         {{2, 3}},
         ""},
        {"StridedSlice shrinking the first axis",
         MakeOp(OpType_StridedSlice, Masks(0, 0, 0, 0, 1)),
         {{{4, 6}}, {{2}, {1, 0}}, {{2}, {3, 6}}, {{2}, {1, 2}}},
         1,
         true,
         {{3}},
         ""},
        {"StridedSlice backwards",
         MakeOp(OpType_StridedSlice, Masks(0, 0, 0, 0, 0)),
         {{{5}}, {{1}, {3}}, {{1}, {0}}, {{1}, {-1}}},
         1,
         true,
         {{3}},
         ""},
        {"StridedSlice reversed by masks",
         MakeOp(OpType_StridedSlice, Masks(1, 1, 0, 0, 0)),
         {{{5}}, {{1}, {0}}, {{1}, {0}}, {{1}, {-1}}},
         1,
         true,
         {{5}},
         ""},
        {"StridedSlice from a begin beyond the extent",
         MakeOp(OpType_StridedSlice, Masks(0, 0, 0, 0, 0)),
         {{{5}}, {{1}, {9}}, {{1}, {12}}, {{1}, {1}}},
         1,
         true,
         {{0}},
         ""},
        {"StridedSlice with two ellipsis bits",
         MakeOp(OpType_StridedSlice, Masks(0, 0, 3, 0, 0)),
         {{{5}}, {{1}, {0}}, {{1}, {1}}, {{1}, {1}}},
         1,
         false,
         {},
         "only one non-zero bit is allowed in ellipsisMask\n"},
        {"StridedSlice with stride 0",
         MakeOp(OpType_StridedSlice, Masks(0, 0, 0, 0, 0)),
         {{{5}}, {{1}, {0}}, {{1}, {1}}, {{1}, {0}}},
         1,
         false,
         {},
         "Can't compute shape of StridedSlice: stride 0\n"},
        {"StridedSlice with a new axis and an ellipsis",
         MakeOp(OpType_StridedSlice, Masks(0, 0, 2, 1, 0)),
         {{{2, 3}}, {{2}, {0, 0}}, {{2}, {1, 1}}, {{2}, {1, 1}}},
         1,
         true,
         {{1, 2, 3}},
         ""},
        {"Unpack along the last axis",
         MakeOp(OpType_Unpack,
                [] {
                    AxisParamT p;
                    // Counts from the end: on {2, 3} this is axis 1, whose extent of 3 calls for
                    // three outputs, each keeping the remaining {2}.
                    p.axis = -1;
                    return p;
                }()),
         {{{2, 3}}},
         3,
         true,
         {{2}, {2}, {2}},
         ""},
        {"Unpack at an axis out of range",
         MakeOp(OpType_Unpack, unpackAxis),
         {{{2, 3}}},
         2,
         false,
         {},
         "Can't compute shape of Unpack: axis out of range\n"},
        {"TopKV2",
         MakeBareOp(OpType_TopKV2),
         {{{2, 9}}, {{1}, {4}}},
         2,
         true,
         {{2, 4}, {2, 4}},
         ""},
        {"Tile", MakeBareOp(OpType_Tile), {{{2, 3}}, {{2}, {3, 2}}}, 1, true, {{6, 6}}, ""},
        {"Tile with too few multiples",
         MakeBareOp(OpType_Tile),
         {{{2, 3}}, {{1}, {3}}},
         1,
         false,
         {},
         "Can't compute shape of Tile: fewer multiples than dimensions\n"},
        {"Shape of a packed tensor under an NHWC op",
         MakeBareOp(OpType_Shape),
         {{{1, 3, 4}, {}, NC4HW4}},
         1,
         true,
         {{4}},
         ""},
        {"Shape of a scalar", MakeBareOp(OpType_Shape), {{{}}}, 1, false, {}, ""},
        {"Size", MakeBareOp(OpType_Size), {{{2, 3}}}, 1, true, {{}}, ""},
        {"Where counts positive values",
         MakeOp(OpType_Where, ExtraParamT()),
         {{{4}, {0, 2, -1, 5}}},
         1,
         true,
         {{2, 1}},
         ""},
        {"Where without positive values keeps the count",
         MakeOp(OpType_Where, ExtraParamT()),
         {{{2}, {0, 0}}},
         1,
         true,
         {{2, 1}},
         ""},
        {"UnravelIndex warns on a shape of rank 2",
         MakeBareOp(OpType_UnravelIndex),
         {{{5}}, {{1, 3}}},
         1,
         true,
         {{1, 5}},
         "Check failed: \"dims->dimensions() == 1\" ==> \"dims should be one dimension "
         "tensor!\"\n"},
        {"ScatterNd",
         MakeBareOp(OpType_ScatterNd),
         {{{2, 1}}, {{2, 4}}, {{2}, {3, 4}}},
         1,
         true,
         {{3, 4}},
         ""},
        {"ScatterNd to a shape of seven dimensions",
         MakeBareOp(OpType_ScatterNd),
         {{{2, 1}}, {{2, 4}}, {{7}, {1, 1, 1, 1, 1, 1, 1}}},
         1,
         false,
         {},
         "Check failed: \"updates->dimensions() == dimension\" ==> \"updates dimension should "
         "be equal to given shape\"\nCan't compute shape of ScatterNd: shape values missing or "
         "beyond 6 dimensions\n"},
        {"Select broadcasts",
         MakeBareOp(OpType_Select),
         {{{4, 1, 3}}, {{5, 1}}, {{1}}},
         1,
         true,
         {{4, 5, 3}},
         ""},
        {"Resize scales width and height",
         MakeOp(OpType_Resize, resize),
         {{{1, 3, 4, 6}}},
         1,
         true,
         {{1, 3, 2, 15}},
         ""},
    };
    return cases;
}

// ExpectCases uses non-fatal checks labelled with the row's name, so one failing row does not hide
// the rows after it.
TEST_F(ShapeInferenceTest, RulesOfReshapingSlicingAndQueries) { ExpectCases(RuleCases()); }

// ExpectCases looks at shapes and text only, so the element type and layout of the outputs are
// checked here.
TEST_F(ShapeInferenceTest, RulesSetTypesAndLayouts) {
    // Shape answers int32 in the op's default layout; Where int32 in its input's layout.
    OpT shape = MakeBareOp(OpType_Shape);
    // The layout decides the answer for a packed input: under NCHW the rank-3 input reports 3
    // extents, whereas the table's row with the op's default layout expects 4 for the same input.
    shape.defaultFormat = TARN_DATA_FORMAT_NCHW;
    Inference run = Infer(shape, {{{1, 3, 4}, {}, TARN_DATA_FORMAT_NC4HW4}}, 1);
    EXPECT_EQ(run.shapes, (Shapes{{3}}));
    EXPECT_EQ(run.outputs[0]->getType(), halide_type_of<int32_t>());
    EXPECT_EQ(run.outputs[0]->describe()->layout, TARN_DATA_FORMAT_NCHW);

    // Reshape hands on the type and layout of its data input. NHWC is given here because
    // MakeTensor's default is NCHW, which would not show that the layout was carried over.
    run = Infer(MakeOp(OpType_Reshape, ReshapeTo({6})), {{{2, 3}, {}, TARN_DATA_FORMAT_NHWC}}, 1);
    EXPECT_EQ(run.outputs[0]->getType(), halide_type_of<float>());
    EXPECT_EQ(run.outputs[0]->describe()->layout, TARN_DATA_FORMAT_NHWC);

    // The data input is NCHW and the count input NHWC, so the layout check below would fail if the
    // second output simply took its layout from input 0.
    run = Infer(MakeBareOp(OpType_TopKV2), {{{2, 9}}, {{1}, {4}, TARN_DATA_FORMAT_NHWC}}, 2);
    EXPECT_EQ(run.outputs[1]->getType(), halide_type_of<int32_t>());
    EXPECT_EQ(run.outputs[1]->describe()->layout, TARN_DATA_FORMAT_NHWC);
}

// ReLU has no computer in the registry, as the registry test confirms, so inference falls back to
// copying the description of the single input to the single output.
TEST_F(ShapeInferenceTest, FallbackCopiesTheOnlyInput) {
    // int8 rather than float, so that an output left at a float type would be noticed.
    std::unique_ptr<Tensor> input(Tensor::create<int8_t>({2, 3}, nullptr, Tensor::CAFFE));
    // Starts with another rank and another layout than the input, so the checks below pass only if
    // both are overwritten.
    Tensor output(4, Tensor::TENSORFLOW);
    PackedOp relu(MakeBareOp(OpType_ReLU, "relu"));
    ASSERT_TRUE(SizeComputer::computeOutputSize(relu.get(), {input.get()}, {&output}));
    EXPECT_EQ(output.shape(), (std::vector<int>{2, 3}));
    // Shape alone is not enough: the strides must be set too. For {2, 3} one step along dimension
    // 0 passes over 3 elements.
    EXPECT_EQ(output.stride(0), 3);
    EXPECT_EQ(output.getType(), halide_type_of<int8_t>());
    EXPECT_EQ(output.describe()->layout, TARN_DATA_FORMAT_NCHW);
    // No op at all takes the same path.
    Tensor other(1);
    EXPECT_TRUE(SizeComputer::computeOutputSize(nullptr, {input.get()}, {&other}));
    EXPECT_EQ(other.shape(), (std::vector<int>{2, 3}));
}

TEST_F(ShapeInferenceTest, OpsWithoutRuleOrWithSubGraphsFail) {
    // One input and two outputs do not fit the copying fallback, which leaves the op without an
    // answer. The message gives the type as a number, followed by the op's name.
    const Inference unary = Infer(MakeBareOp(OpType_UnaryOp, "u"), {{{2}}}, 2);
    EXPECT_FALSE(unary.result);
    EXPECT_EQ(unary.printed, "Can't compute size for 101, name=u\n");
    // These have one input and one output, the form the fallback would accept, yet they must fail,
    // and without printing anything.
    for (OpType type : {OpType_While, OpType_If}) {
        const Inference run = Infer(MakeBareOp(type), {{{2}}}, 1);
        EXPECT_FALSE(run.result);
        EXPECT_EQ(run.printed, "");
    }
    testing::internal::CaptureStdout();
    // A null op is accepted when there is an input to copy, as the fallback test shows. With no
    // inputs and no outputs it fails, and the message shows type 0 and an empty name.
    EXPECT_FALSE(SizeComputer::computeOutputSize(nullptr, {}, {}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't compute size for 0, name=\n");
}

// A shape a model derives is held to an element budget before anything is allocated for it.
TEST_F(ShapeInferenceTest, OutputsPastTheElementBudgetAreRefused) {
    struct Case {
        std::vector<int> shape;
        bool accepted;
    };
    // The budget is 2^13 * 2^13 = 2^26 = 67108864 elements and is itself still allowed. 2^16 *
    // 2^16 = 2^32 would wrap to 0 in 32 bits and look empty, so the count has to be kept wider. A
    // zero extent makes the whole count 0, however large its neighbours are.
    const Case cases[] = {
        {{1 << 13, 1 << 13}, true},         // exactly the budget
        {{1 << 13, (1 << 13) + 1}, false},  // one row more
        {{1 << 16, 1 << 16}, false},        // past 32 bits
        {{1 << 16, 0, 1 << 16}, true},      // no elements at all
    };
    for (const Case& c : cases) {
        // The second extent differs in all four cases, so it is enough to identify the one that
        // failed.
        SCOPED_TRACE(c.shape[1]);
        const int rank = static_cast<int>(c.shape.size());
        // Fill reads its output shape from the values of input 0. That input is a list of `rank`
        // integers, so a huge shape is requested with only a few bytes of real input. The second
        // input is a scalar holding 0.
        const Inference run =
            Infer(MakeBareOp(OpType_Fill, "fill"), {{{rank}, c.shape}, {{}, {0}}}, 1);
        EXPECT_EQ(run.result, c.accepted);
        EXPECT_EQ(run.printed,
                  c.accepted ? "" : "Can't compute size for fill: more than 67108864 elements\n");
    }
}

// needInputContent lists the inputs whose values, not just their shapes, are needed to infer the
// output shape. The answer depends on the op and on how many inputs it has.
TEST_F(ShapeInferenceTest, ContentInputs) {
    EXPECT_EQ(SizeComputer::needInputContent(nullptr, 3), std::vector<int>{});
    // The temporary PackedOp owns the buffer that get() points into. It lives until the end of the
    // full expression, which covers the call; storing the pointer in a variable first would leave
    // it dangling.
    EXPECT_EQ(SizeComputer::needInputContent(PackedOp(MakeBareOp(OpType_StridedSlice)).get(), 4),
              (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(SizeComputer::needInputContent(PackedOp(MakeBareOp(OpType_Reshape)).get(), 2),
              (std::vector<int>{1}));
    EXPECT_EQ(SizeComputer::needInputContent(PackedOp(MakeBareOp(OpType_ReLU)).get(), 1),
              std::vector<int>{});
    Convolution2DT conv;
    // Nested tables are held by pointer and start out null in the object form, so this one must be
    // created before its flag can be set.
    conv.common = std::make_unique<Convolution2DCommonT>();
    // With this flag the third input carries the output shape, so index 2 is the one whose values
    // are needed.
    conv.common->hasOutputShape = true;
    EXPECT_EQ(SizeComputer::needInputContent(
                  PackedOp(MakeOp(OpType_Deconvolution, std::move(conv))).get(), 3),
              (std::vector<int>{2}));
}

TEST_F(ShapeInferenceTest, BroadcastDims) {
    struct Case {
        std::vector<std::vector<int>> shapes;
        bool result;
        std::vector<int> expected;
        std::string printed;
    };
    // Shapes are aligned at their last dimension. For {4, 1, 3} and {5, 1}: 3 against 1 gives 3, 1
    // against 5 gives 5, and 4 stands alone, in either order of the inputs. A scalar changes
    // nothing, and more than two inputs are combined together. {2, 3} with {4} fails because 3 and
    // 4 differ and neither is 1.
    const std::vector<Case> cases = {
        {{{4, 1, 3}, {5, 1}}, true, {4, 5, 3}, ""},
        {{{5, 1}, {4, 1, 3}}, true, {4, 5, 3}, ""},
        {{{2, 3}, {4}}, false, {}, "Broad cast error, dim1 = 4, dim2 = 3\n"},
        {{{2, 3}, {}}, true, {2, 3}, ""},
        {{{1, 3}, {2, 1}, {2, 3}}, true, {2, 3}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Tensor>> owned;
        std::vector<Tensor*> inputs;
        for (const auto& shape : c.shapes) {
            owned.emplace_back(Tensor::createDevice(shape, halide_type_of<float>()));
            inputs.push_back(owned.back().get());
        }
        // Begins with rank 1, so the call has to set the rank as well as the extents.
        Tensor output(1);
        testing::internal::CaptureStdout();
        // The op is null on purpose: the broadcast is worked out from the inputs alone.
        EXPECT_EQ(SizeComputer::computeBroadCastDims(nullptr, inputs, {&output}), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        // Failing cases have no expected shape, so what the output holds after a failure is left
        // unchecked.
        if (c.result) {
            EXPECT_EQ(output.shape(), c.expected);
        }
    }
}

// The estimate is in units of 1024 * 1024 operations. The extents are chosen so that the results
// are exact in binary, which is why plain equality on floats is enough.
TEST_F(ShapeInferenceTest, FlopsDefaultsAndUnits) {
    std::unique_ptr<Tensor> big(Tensor::createDevice({1024, 1024}, halide_type_of<float>()));
    std::unique_ptr<Tensor> half(Tensor::createDevice({512, 1024}, halide_type_of<int8_t>()));
    PackedOp relu(MakeBareOp(OpType_ReLU));
    // An op without a computer counts one operation per element over all outputs: 1.0 for `big`
    // plus 0.5 for `half`. The input list is empty because it plays no part in this default.
    EXPECT_EQ(SizeComputer::computeFlops(relu.get(), {}, {big.get(), half.get()}), 1.5f);
    EXPECT_EQ(SizeComputer::computeFlops(relu.get(), {}, {}), 0.0f);
    // A rule with the default: output 0 only.
    PackedOp flatten(MakeOp(OpType_Flatten, FlattenParamT()));
    // The smaller tensor comes first, so 0.5 shows that `big`, as output 1, is not added.
    EXPECT_EQ(SizeComputer::computeFlops(flatten.get(), {}, {half.get(), big.get()}), 0.5f);
    // Resize counts four operations per output element.
    ResizeParamT resize;
    PackedOp resizeOp(MakeOp(OpType_Resize, resize));
    // 4 * 512 * 1024 operations are 2.0 units.
    EXPECT_EQ(SizeComputer::computeFlops(resizeOp.get(), {}, {half.get()}), 2.0f);
}

TEST_F(ShapeInferenceTest, RegistryKeepsTheFirstComputerOfAType) {
    SizeComputerSuite* suite = SizeComputerSuite::get();
    ASSERT_NE(suite, nullptr);
    SizeComputer* reshape = suite->search(OpType_Reshape);
    ASSERT_NE(reshape, nullptr);
    // Refuses everything, so it would be noticed if it ever took the place of the real rule.
    class Never : public SizeComputer {
        bool onComputeOutputSize(const Op*, const std::vector<Tensor*>&,
                                 const std::vector<Tensor*>&) const override {
            return false;
        }
    };
    // The registry is shared with the other tests of this process. If this insert replaced the
    // first computer, later Reshape inferences would fail too, not just the check below.
    suite->insert(new Never, OpType_Reshape);
    EXPECT_EQ(suite->search(OpType_Reshape), reshape);
    // The fallback and flops tests rely on this: registering a computer for ReLU would change what
    // they exercise.
    EXPECT_EQ(suite->search(OpType_ReLU), nullptr);
}

// Follows one array through create, write, read, gather and concat. Each step takes the flow
// tensor an earlier step produced, since the array's length and element shapes travel in that
// tensor's tensorArrayInfo, so the order of the calls matters.
TEST_F(ShapeInferenceTest, TensorArraysCarryTheirInfoAlongTheFlow) {
    TensorArrayParamT param;
    param.dynamicSize = true;
    param.elementShape = {2, 3};
    const OpT array = MakeOp(OpType_TensorArray, param);
    std::unique_ptr<Tensor> size = MakeTensor({{1}, {3}});
    Tensor handle(1), flow(1);
    ASSERT_TRUE(
        SizeComputer::computeOutputSize(PackedOp(array).get(), {size.get()}, {&handle, &flow}));
    ASSERT_NE(flow.describe()->tensorArrayInfo, nullptr);
    EXPECT_EQ(flow.describe()->tensorArrayInfo->arrayLength, 3);
    // The flow is one-dimensional and counts values: 3 elements of 2 * 3 make 18.
    EXPECT_EQ(flow.shape(), (std::vector<int>{18}));
    EXPECT_EQ(flow.describe()->layout, TARN_DATA_FORMAT_NHWC);

    // A write at index 5 grows the dynamic array to 6.
    std::unique_ptr<Tensor> index = MakeTensor({{1}, {5}});
    std::unique_ptr<Tensor> value = MakeTensor({{2, 3}});
    Tensor written(1);
    // The inputs go in the order handle, index, value, flow. `value` has no memory; its shape is
    // enough for the inference.
    ASSERT_TRUE(
        SizeComputer::computeOutputSize(PackedOp(MakeOp(OpType_TensorArrayWrite, param)).get(),
                                        {&handle, index.get(), value.get(), &flow}, {&written}));
    const auto& info = *written.describe()->tensorArrayInfo;
    EXPECT_EQ(info.arrayLength, 6);
    // One shape is recorded per element, so the list must grow together with the length.
    EXPECT_EQ(info.elementShapes.size(), 6u);
    EXPECT_EQ(written.shape(), (std::vector<int>{6 * 6 * 6}));

    // Reading element 5 gives its shape; the size query is one int32.
    Tensor read(1);
    // The index tensor still holds 5, which exists only in `written` with its 6 elements; `flow`
    // has a length of 3. Read takes handle, index and flow.
    ASSERT_TRUE(
        SizeComputer::computeOutputSize(PackedOp(MakeOp(OpType_TensorArrayRead, param)).get(),
                                        {&handle, index.get(), &written}, {&read}));
    EXPECT_EQ(read.shape(), (std::vector<int>{2, 3}));
    EXPECT_EQ(read.getType(), halide_type_of<float>());

    // Gather and concat stack the elements.
    Tensor gathered(1), concatenated(1);
    std::unique_ptr<Tensor> indices = MakeTensor({{4}, {0, 1, 2, 3}});
    // Names no element shape, so the {2, 3} that concat reports has to come from the info carried
    // by the flow.
    TensorArrayParamT plain;
    ASSERT_TRUE(
        SizeComputer::computeOutputSize(PackedOp(MakeOp(OpType_TensorArrayGather, param)).get(),
                                        {&handle, indices.get(), &written}, {&gathered}));
    // The leading extent is the number of indices, 4, not the array's length of 6.
    EXPECT_EQ(gathered.shape(), (std::vector<int>{4, 2, 3}));
    ASSERT_TRUE(
        SizeComputer::computeOutputSize(PackedOp(MakeOp(OpType_TensorArrayConcat, plain)).get(),
                                        {&handle, &written}, {&concatenated}));
    // Concat takes no indices and covers the whole array, hence 6 in front.
    EXPECT_EQ(concatenated.shape(), (std::vector<int>{6, 2, 3}));

    // A flow input without info, a negative index and a hostile one fail.
    Tensor bare(1), out(1);
    // One capture spans all the failing calls below, so their messages are compared as one text
    // and in call order.
    testing::internal::CaptureStdout();
    // A flow without info fails silently, which is why the four failing calls leave only three
    // lines of text.
    EXPECT_FALSE(
        SizeComputer::computeOutputSize(PackedOp(MakeOp(OpType_TensorArrayWrite, param)).get(),
                                        {&handle, index.get(), value.get(), &bare}, {&out}));
    // The array is dynamic, so a write past its end normally grows it. An index of 2^30 must be
    // refused instead of growing the array to that many elements.
    for (int hostile : {-1, 1 << 30}) {
        std::unique_ptr<Tensor> at = MakeTensor({{1}, {hostile}});
        EXPECT_FALSE(
            SizeComputer::computeOutputSize(PackedOp(MakeOp(OpType_TensorArrayWrite, param)).get(),
                                            {&handle, at.get(), value.get(), &flow}, {&out}));
    }
    // An element shape whose extents multiply past even 64 bits.
    TensorArrayParamT huge;
    // The product is close to 2^93, so even a 64-bit count would overflow if it were checked only
    // after multiplying.
    huge.elementShape = {INT32_MAX, INT32_MAX, INT32_MAX};
    Tensor hugeHandle(1), hugeFlow(1);
    EXPECT_FALSE(SizeComputer::computeOutputSize(PackedOp(MakeOp(OpType_TensorArray, huge)).get(),
                                                 {size.get()}, {&hugeHandle, &hugeFlow}));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't compute shape of TensorArrayWrite: index out of range\n"
              "Can't compute shape of TensorArrayWrite: index out of range\n"
              "Can't compute shape of TensorArray: flow size out of range\n");
}

// The usual slicing rule, one dimension at a time, by walking the positions.
int NaiveCount(int extent, int begin, int end, int stride, bool beginMasked, bool endMasked) {
    // Negative positions count from the end, once only: -9 with extent 7 becomes -2, still
    // negative, and is left to the clamp below.
    if (begin < 0) begin += extent;
    if (end < 0) end += extent;
    const bool forward = stride > 0;
    // Masks come after the shift and replace the value altogether, so a masked begin or end has no
    // influence whatever it was. The start is the first element in walking order, the end lies one
    // past the last.
    if (beginMasked) begin = forward ? 0 : extent - 1;
    if (endMasked) end = forward ? extent : -1;
    // Walking backwards, the end is exclusive and has to be able to stand at -1, or element 0
    // could never be taken. With extent 5, stride -1 and both ends masked the walk goes from 4
    // down to -1 and counts 5.
    const int low = forward ? 0 : -1, high = forward ? extent : extent - 1;
    // Clamping gives an empty range instead of an error: with extent 5, begin 9 and end 12 both
    // become 5 and the count is 0.
    begin = std::min(std::max(begin, low), high);
    end = std::min(std::max(end, low), high);
    int count = 0;
    // Counts by stepping, not by a division, so it does not share rounding mistakes with a closed
    // formula. The stride must not be 0, since the walk from a begin above its end would then
    // never finish.
    for (int i = begin; forward ? i < end : i > end; i += stride) ++count;
    return count;
}

TEST_F(ShapeInferenceTest, StridedSliceMatchesANaiveSlicer) {
    // The fixed seed repeats the same rounds on a rerun, so the round number in a failure message
    // can be found again.
    std::mt19937 random(1213);
    auto pick = [&](int low, int high) {
        // Both ends are included: pick(-9, 9) adds 0 to 18 to -9.
        return low + static_cast<int>(random() % (high - low + 1));
    };
    for (int round = 0; round < 3000; ++round) {
        const int rank = pick(1, 4);
        std::vector<int> shape(rank);
        for (int& extent : shape) extent = pick(1, 7);
        // May be below the rank, which leaves dimensions to an ellipsis or to the end of the
        // shape.
        const int n = pick(1, rank);
        std::vector<int> begin(n), end(n), stride(n);
        int beginMask = 0, endMask = 0, shrinkMask = 0;
        for (int i = 0; i < n; ++i) {
            // Extents stay at 7 or less, so this range also yields positions outside the tensor on
            // both sides.
            begin[i] = pick(-9, 9);
            end[i] = pick(-9, 9);
            // 1 to 3 in either direction and never 0, as NaiveCount requires.
            stride[i] = pick(1, 3) * (random() % 2 ? 1 : -1);
            beginMask |= (random() % 4 == 0) << i;
            endMask |= (random() % 4 == 0) << i;
            shrinkMask |= (random() % 6 == 0) << i;
        }
        // Drawn only when there are fewer entries than dimensions, so the ellipsis covers at least
        // two of them.
        const bool ellipsis = n < rank && random() % 3 == 0;
        // Without an ellipsis this is -1, which no entry index equals.
        const int ellipsisBit = ellipsis ? pick(0, n - 1) : -1;
        // Expected: the ellipsis spec covers the dimensions the others leave.
        std::vector<int> expected;
        bool valid = true;
        int dim = 0;
        for (int i = 0; i < n && valid; ++i) {
            if (i == ellipsisBit) {
                // The other n - 1 entries take one dimension each and the ellipsis takes the rest:
                // with rank 4 and n = 2 it covers 3.
                const int covered = rank - (n - 1);
                for (int k = 0; k < covered; ++k) expected.push_back(shape[dim++]);
                // The masks are drawn independently, so the shrink bit may be set for this entry
                // too. The ellipsis wins, and the entry's begin, end and stride are ignored.
                continue;
            }
            const int extent = shape[dim++];
            if (shrinkMask >> i & 1) {
                // A shrunk dimension picks one position and drops out of the shape. It is not
                // clamped: with extent 5 a begin of -9 becomes -4 and the whole op must fail. The
                // begin mask, end and stride are not consulted.
                const int at = begin[i] < 0 ? begin[i] + extent : begin[i];
                valid = at >= 0 && at < extent;
                continue;
            }
            expected.push_back(NaiveCount(extent, begin[i], end[i], stride[i], beginMask >> i & 1,
                                          endMask >> i & 1));
        }
        // Dimensions no entry reached are kept whole. After an ellipsis none are left, because the
        // entries then add up to the rank.
        for (; dim < rank; ++dim) expected.push_back(shape[dim]);

        std::unique_ptr<Tensor> input(Tensor::createDevice(shape, halide_type_of<float>()));
        // n is at least 1, so the value lists are never empty and MakeTensor creates int32 tensors
        // with memory; an empty list would produce a float tensor without any.
        std::unique_ptr<Tensor> b = MakeTensor({{n}, begin}), e = MakeTensor({{n}, end}),
                                s = MakeTensor({{n}, stride});
        Tensor output(1);
        PackedOp op(
            MakeOp(OpType_StridedSlice,
                   Masks(beginMask, endMask, ellipsis ? 1 << ellipsisBit : 0, 0, shrinkMask)));
        testing::internal::CaptureStdout();
        const bool result = SizeComputer::computeOutputSize(
            op.get(), {input.get(), b.get(), e.get(), s.get()}, {&output});
        // The text is dropped on purpose, but the capture still has to be closed: GoogleTest
        // allows only one capture of standard output at a time.
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, valid) << "round " << round;
        // On a refused round `expected` may be half built, so there is nothing to compare.
        if (!valid) continue;
        // When every dimension was shrunk away the result is a scalar: rank 0, with length(0)
        // still answering 1.
        if (expected.empty()) {
            EXPECT_EQ(output.dimensions(), 0) << "round " << round;
            EXPECT_EQ(output.length(0), 1);
        } else {
            ASSERT_EQ(output.shape(), expected) << "round " << round;
        }
    }
}

TEST_F(ShapeInferenceTest, MalformedOpsAreRefusedWithoutACrash) {
    // Every rule of this family with a parameter of another type, and with hostile contents.
    const std::vector<OpType> types = SizeComputerSuite::get()->types();
    // Wherever a rule reads shapes, axes, counts or indices from an input, this offers the largest
    // int and a negative number.
    std::unique_ptr<Tensor> big = MakeTensor({{2}, {INT32_MAX, -7}});
    std::unique_ptr<Tensor> empty(Tensor::createDevice({0}, halide_type_of<int32_t>()));
    std::unique_ptr<Tensor> plain(Tensor::createDevice({2, 3}, halide_type_of<float>()));
    std::unique_ptr<Tensor> scalar(Tensor::createDevice({}, halide_type_of<float>()));
    // From no inputs at all to four: too few, a scalar, values that are huge or negative, lists
    // with no elements, and float tensors without memory where a rule may want integers. With two
    // op variants and three output counts this makes 42 calls per type.
    std::vector<std::vector<Tensor*>> inputSets = {
        {},
        {scalar.get()},
        {plain.get()},
        {plain.get(), big.get()},
        {plain.get(), empty.get(), empty.get(), empty.get()},
        {plain.get(), big.get(), big.get(), big.get()},
        {big.get(), big.get(), plain.get(), plain.get()},
    };
    for (OpType type : types) {
        for (int variant = 0; variant < 2; ++variant) {
            // The second variant carries a table of another type. FlatBuffers accessors for a
            // union return null when the stored type does not match, so a rule has to check its
            // table even if the op has one.
            const OpT op = variant == 0 ? MakeBareOp(type) : MakeOp(type, BlobT());
            PackedOp packed(op);
            for (const auto& inputs : inputSets) {
                for (int outputCount : {0, 1, 3}) {
                    std::vector<std::unique_ptr<Tensor>> owned;
                    std::vector<Tensor*> outputs;
                    for (int i = 0; i < outputCount; ++i) {
                        // Fresh outputs for every call, so a shape left by one combination cannot
                        // affect the next.
                        owned.push_back(std::make_unique<Tensor>(4));
                        outputs.push_back(owned.back().get());
                    }
                    testing::internal::CaptureStdout();
                    // The result is ignored because some combinations may be acceptable to a rule.
                    // What counts is that the call returns and that no output ends up with more
                    // than 6 dimensions.
                    SizeComputer::computeOutputSize(packed.get(), inputs, outputs);
                    testing::internal::GetCapturedStdout();
                    for (const Tensor* output : outputs) {
                        // An untouched output passes as well, since it was created with rank 4.
                        ASSERT_LE(output->dimensions(), 6) << EnumNameOpType(type);
                    }
                }
            }
        }
    }
}

}  // namespace
