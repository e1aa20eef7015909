// Shape rules of the convolution, pooling, matrix, recurrent, resize and detection ops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tarn/schema/model.h"
#include "tarn/shape/size_computer.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using namespace Tarn;
using tarn_test::ExpectCases;
using tarn_test::Infer;
using tarn_test::MakeBareOp;
using tarn_test::MakeOp;
using tarn_test::MakeTensor;
using tarn_test::PackedOp;
using tarn_test::TensorSpec;
using Shapes = std::vector<std::vector<int>>;

// Checks the shape rules by running small serialized ops through the size computer and comparing
// the result flag, output shapes and printed text with tables of expected rows. The tests share
// nothing but the rule registry, so they can run in any order once the suite setup has run. Shapes
// and messages are checked through tables; output types, layouts and operation counts need
// separate assertions after the tables. The last test compares the registry itself with a written
// list of op types.
class ComputeRulesTest : public testing::Test {
  protected:
    // GoogleTest calls this once before the first test of the fixture. The lookups of rules by op
    // type further down depend on it, so a test moved to another fixture needs the same call.
    static void SetUpTestSuite() { SizeComputerSuite::init(); }
};

// The defaults describe a 3 x 3 kernel with stride 1, no padding and 16 output channels, so a test
// sets just the values its case is about. An inputs value of 0 states no channel count: the
// default settings accept inputs of 3 channels as well as 16.
struct ConvSettings {
    int kernel = 3, stride = 1, pad = 0, dilate = 1, outputs = 16, inputs = 0, group = 1;
    PadMode mode = PadMode_Explicit;
    std::vector<int> pads;
    std::vector<int> outPads;
    bool modeWritten = true;
};

// Turns the flat settings into an op table. Kernel, stride, padding and dilation are written to
// both axes, so a case that needs height and width to differ must do it through pads, the input
// shape or a weight input.
OpT Conv(OpType type, const ConvSettings& s) {
    Convolution2DT conv;
    // The common settings sit behind a pointer that starts out null. Without this line the next
    // one would dereference null; the "no common table" row passes a bare Convolution2DT to get
    // exactly that state.
    conv.common = std::make_unique<Convolution2DCommonT>();
    auto& c = *conv.common;
    c.kernelX = c.kernelY = s.kernel;
    c.strideX = c.strideY = s.stride;
    c.padX = c.padY = s.pad;
    c.dilateX = c.dilateY = s.dilate;
    c.outputCount = s.outputs;
    c.inputCount = s.inputs;
    c.group = s.group;
    c.padMode = s.mode;
    c.pads = s.pads;
    c.outPads = s.outPads;
    // The move hands the common settings, held by a unique pointer, over to the op.
    return MakeOp(type, std::move(conv));
}

// Covers the three padding modes, the two ways to give explicit padding, dilation, both layouts,
// weights as an input, and the settings the rule must refuse. With 224 input, padding 1 and stride
// 2 the extent is (224 + 2 - 3) / 2 + 1 = 112, the division rounding down.
TEST_F(ComputeRulesTest, ConvolutionFamily) {
    ConvSettings base;
    base.stride = 2;
    base.pad = 1;
    ConvSettings same;
    // In this mode the kernel plays no part in the extent: 7 over stride 2 rounds up to 4.
    same.mode = PadMode_Same;
    same.stride = 2;
    ConvSettings valid;
    // Here the kernel must fit whole: 7 - 3 + 1 = 5 positions over stride 2 round up to 3.
    valid.mode = PadMode_Valid;
    valid.stride = 2;
    ConvSettings wide;
    // A 4-wide kernel on a 3-wide input gives 3 - 4 = -1. Integer division by stride 2 truncates
    // that to 0, and adding 1 yields extent 1, not 0. The row pins this result down, so switching
    // to a flooring division would break it.
    wide.kernel = 4;
    wide.stride = 2;
    ConvSettings widePads = wide;
    // Four zeros mean the same padding as none, yet a filled list is treated differently: the same
    // 3-wide input and 4-wide kernel now end at extent 0 instead of 1. The two rows together keep
    // these paths from being merged by accident.
    widePads.pads = {0, 0, 0, 0};
    ConvSettings dilated;
    // Dilation 2 stretches the 3-wide kernel to 2 * (3 - 1) + 1 = 5, so an extent of 10 gives 10 -
    // 5 + 1 = 6.
    dilated.dilate = 2;
    ConvSettings fromWeights;
    // With an output count of 0 the rule falls back to the second input. Weights of {8, 3, 5, 5}
    // supply 8 output channels and a 5 x 5 kernel, so 9 becomes 9 - 5 + 1 = 5; the kernel of 3 in
    // the settings would have given 7.
    fromWeights.outputs = 0;
    ConvSettings grouped;
    // The case input has 6 channels, which is no multiple of 4. An ordinary convolution refuses
    // it, while the depthwise row shows that the same mismatch is accepted there and the extent is
    // still worked out as 5 - 3 + 1 = 3.
    grouped.inputs = 4;
    ConvSettings zeroStride;
    // The extent is divided by the stride, so 0 has to be refused before the arithmetic starts.
    zeroStride.stride = 0;
    ConvSettings shortPads;
    // A pads list that is present but shorter than four entries must be refused rather than read
    // past its end.
    shortPads.pads = {1, 1};
    ConvSettings hugeKernel;
    hugeKernel.kernel = INT32_MAX;
    // INT32_MAX still fits in 32 bits by itself. Dilation 3 pushes the stretched kernel, 3 *
    // (INT32_MAX - 1) + 1, beyond them, so the rule has to notice the range instead of wrapping
    // around to a plausible extent.
    hugeKernel.dilate = 3;
    // A row holds a name, the op, the inputs, the number of outputs, the expected result, the
    // expected shapes and the expected printed text. An input is its dimensions, then optional
    // integer contents, then an optional layout. Failing rows leave the shapes empty. The messages
    // are spelled out in full, so rewording one in a rule means updating its row here.
    const std::vector<tarn_test::RuleCase> cases = {
        {"3 x 3, stride 2, padding 1",
         Conv(OpType_Convolution, base),
         {{{1, 3, 224, 224}}},
         1,
         true,
         {{1, 16, 112, 112}},
         ""},
        {"padding mode same",
         Conv(OpType_Convolution, same),
         {{{1, 3, 7, 7}}},
         1,
         true,
         {{1, 16, 4, 4}},
         ""},
        {"padding mode valid",
         Conv(OpType_Convolution, valid),
         {{{1, 3, 7, 7}}},
         1,
         true,
         {{1, 16, 3, 3}},
         ""},
        {"a kernel wider than the input truncates toward zero",
         Conv(OpType_Convolution, wide),
         {{{1, 3, 3, 3}}},
         1,
         true,
         {{1, 16, 1, 1}},
         ""},
        {"explicit pads give 0",
         Conv(OpType_Convolution, widePads),
         {{{1, 3, 3, 3}}},
         1,
         true,
         {{1, 16, 0, 0}},
         ""},
        {"dilation",
         Conv(OpType_Convolution, dilated),
         {{{1, 3, 10, 10}}},
         1,
         true,
         {{1, 16, 6, 6}},
         ""},
        {"NHWC",
         Conv(OpType_Convolution, base),
         {{{1, 224, 224, 3}, {}, TARN_DATA_FORMAT_NHWC}},
         1,
         true,
         {{1, 112, 112, 16}},
         ""},
        {"weights from the second input",
         Conv(OpType_Convolution, fromWeights),
         {{{1, 3, 9, 9}}, {{8, 3, 5, 5}}},
         1,
         true,
         {{1, 8, 5, 5}},
         ""},
        {"an input channel count that does not divide",
         Conv(OpType_Convolution, grouped),
         {{{1, 6, 5, 5}}},
         1,
         false,
         {},
         "Error for compute convolution shape, need channel = 4, input channel = 6\n"},
        {"the same for a depthwise convolution",
         Conv(OpType_ConvolutionDepthwise, grouped),
         {{{1, 6, 5, 5}}},
         1,
         true,
         {{1, 16, 3, 3}},
         ""},
        {"an input of one dimension", Conv(OpType_Convolution, base), {{{5}}}, 1, false, {}, ""},
        {"stride 0",
         Conv(OpType_Convolution, zeroStride),
         {{{1, 3, 5, 5}}},
         1,
         false,
         {},
         "Can't compute shape of Convolution: stride or dilation not positive\n"},
        {"two explicit pads",
         Conv(OpType_Convolution, shortPads),
         {{{1, 3, 5, 5}}},
         1,
         false,
         {},
         "Can't compute shape of Convolution: fewer than 4 pads\n"},
        {"a kernel that overflows 32 bits",
         Conv(OpType_Convolution, hugeKernel),
         {{{1, 3, 5, 5}}},
         1,
         false,
         {},
         "Can't compute shape of Convolution: output extent out of range\n"},
        {"no common table",
         MakeOp(OpType_Convolution, Convolution2DT()),
         {{{1, 3, 5, 5}}},
         1,
         false,
         {},
         "Can't compute shape of Convolution: no common settings, input or output\n"},
    };
    ExpectCases(cases);
}

TEST_F(ComputeRulesTest, ConvolutionFlopsCountMultiplyAddsInMillions) {
    ConvSettings settings;
    // Padding 1 around a 3 x 3 kernel keeps the 8 x 8 extent, 8 + 2 - 3 + 1 = 8, which keeps the
    // count below simple.
    settings.pad = 1;
    settings.outputs = 32;
    const tarn_test::Inference outcome =
        Infer(Conv(OpType_Convolution, settings), {{{1, 16, 8, 8}}}, 1);
    // ASSERT rather than EXPECT, because the next lines index the shapes and should not run after
    // a failed inference.
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.shapes[0], (std::vector<int>{1, 32, 8, 8}));
    // 16 input channels * 32 output channels * 9 kernel cells * 64 positions = 294912
    // multiply-adds. The unit here is 10^6, giving 0.294912, whereas the estimates for Interp and
    // Eltwise further down are in units of 2^20.
    EXPECT_NEAR(outcome.flops, 0.294912f, 1e-7f);
}

// Deconvolution runs the extent formula backwards: (4 - 1) * 2 + 3 - 2 * 1 = 7 for an input of 4,
// kernel 3, stride 2 and padding 1.
TEST_F(ComputeRulesTest, Deconvolution) {
    ConvSettings noMode;
    noMode.stride = 2;
    noMode.pad = 1;
    noMode.outputs = 4;
    // Explicit padding: the same whether or not the table reaches the padding-mode slot.
    const OpT withoutMode = Conv(OpType_Deconvolution, noMode);
    ConvSettings same = noMode;
    // In this mode the output is just input times stride, 4 * 2 = 8; the padding of 1 copied from
    // the settings above has no effect.
    same.mode = PadMode_Same;
    ConvSettings pads = noMode;
    pads.group = 2;  // keeps the table past the padding-mode slot
    // Four different values show which entry belongs to which side. Before padding, the extent is
    // (4 - 1) * 2 + 3 = 9, and the output pad adds 1. Height then loses the first and third
    // entries, 10 - 1 - 3 = 6, and width the second and fourth, 10 - 2 - 4 = 4.
    pads.pads = {1, 2, 3, 4};
    pads.outPads = {1, 1};
    const std::vector<tarn_test::RuleCase> cases = {
        {"explicit padding", withoutMode, {{{1, 3, 4, 4}}}, 1, true, {{1, 4, 7, 7}}, ""},
        {"padding mode same",
         Conv(OpType_Deconvolution, same),
         {{{1, 3, 4, 4}}},
         1,
         true,
         {{1, 4, 8, 8}},
         ""},
        {"explicit pads and output pads",
         Conv(OpType_Deconvolution, pads),
         {{{1, 3, 4, 4}}},
         1,
         true,
         {{1, 4, 6, 4}},
         ""},
    };
    ExpectCases(cases);
    // The output size from the last input.
    OpT sized = Conv(OpType_Deconvolution, noMode);
    // With this flag the size comes from the values of the last input instead of the formula,
    // which would give 7. The values {1, 9, 11, 4} are read in NHWC order, so height is 9 and
    // width 11, although the output itself is laid out as {1, 4, 9, 11}.
    sized.param.AsConvolution2D()->common->hasOutputShape = true;
    tarn_test::Inference outcome = Infer(sized, {{{1, 3, 4, 4}}, {{4}, {1, 9, 11, 4}}}, 1);
    ASSERT_TRUE(outcome.result);
    EXPECT_EQ(outcome.shapes[0], (std::vector<int>{1, 4, 9, 11}));
    // Two values cannot supply a height and a width at their NHWC positions, so the rule must fail
    // rather than read beyond them.
    outcome = Infer(sized, {{{1, 3, 4, 4}}, {{2}, {1, 9}}}, 1);
    EXPECT_FALSE(outcome.result);
}

// Builds a square pooling window without padding. Rounding up is the default here, so a case that
// wants the lower count has to say so.
PoolParamT Pool(int kernel, int stride, bool roundUp = true) {
    PoolParamT pool;
    pool.kernelX = pool.kernelY = kernel;
    pool.strideX = pool.strideY = stride;
    pool.roundUp = roundUp;
    return pool;
}

// Kernel 2 and stride 2 on an extent of 5 leave (5 - 2) / 2 = 1.5 steps. Rounded up and increased
// by 1 that is 3, rounded down 2. A kernel of 7 is first cut to the input's 5, which leaves a
// single position instead of a negative count.
TEST_F(ComputeRulesTest, Pooling) {
    PoolParamT global = Pool(3, 2);
    // Global pooling yields 1 x 1 whatever the window, so the kernel 3 and stride 2 given above
    // must be ignored, and the uneven 5 x 9 input must not show in the result.
    global.isGlobal = true;
    PoolParamT explicitPad = Pool(2, 2);
    // Valid mode means no padding, so a pad value next to it is a contradiction, and the rule
    // reports it instead of dropping one of the two.
    explicitPad.padType = PoolPadType_Valid;
    explicitPad.padX = 1;
    // Run as PoolInt8, yet the expected message says Pooling: the quantized op goes through the
    // same rule and the same checks.
    PoolParamT noStride = Pool(2, 0);
    PoolParamT fourPads = Pool(2, 1);
    // The first and third entries act on height, the second and fourth on width. Height becomes 5
    // + 1 + 1 - 2 + 1 = 6, while width stays at 5 - 2 + 1 = 4.
    fourPads.pads = {1, 0, 1, 0};
    const std::vector<tarn_test::RuleCase> cases = {
        {"rounding up",
         MakeOp(OpType_Pooling, Pool(2, 2)),
         {{{1, 3, 5, 5}}},
         1,
         true,
         {{1, 3, 3, 3}},
         ""},
        {"rounding down",
         MakeOp(OpType_Pooling, Pool(2, 2, false)),
         {{{1, 3, 5, 5}}},
         1,
         true,
         {{1, 3, 2, 2}},
         ""},
        {"a kernel clamped to the input",
         MakeOp(OpType_Pooling, Pool(7, 1)),
         {{{1, 3, 5, 5}}},
         1,
         true,
         {{1, 3, 1, 1}},
         ""},
        {"global", MakeOp(OpType_Pooling, global), {{{1, 3, 5, 9}}}, 1, true, {{1, 3, 1, 1}}, ""},
        {"explicit pads in valid mode",
         MakeOp(OpType_Pooling, explicitPad),
         {{{1, 3, 5, 5}}},
         1,
         false,
         {},
         "tensorflow mode pool should not have explict pad value\n"},
        {"no strides",
         MakeOp(OpType_PoolInt8, noStride),
         {{{1, 3, 5, 5}}},
         1,
         false,
         {},
         "Can't compute shape of Pooling: stride not positive\n"},
        {"padding that overflows 32 bits",
         MakeOp(OpType_Pooling,
                [] {
                    PoolParamT p = Pool(2, 1);
                    // Adding this padding to the input's 5 leaves the 32-bit range, so the rule
                    // must refuse it and not return a wrapped extent.
                    p.padX = INT32_MAX;
                    return p;
                }()),
         {{{1, 3, 5, 5}}},
         1,
         false,
         {},
         "Can't compute shape of Pooling: output extent out of range\n"},
        {"four pads grow height only here",
         MakeOp(OpType_Pooling, fourPads),
         {{{1, 3, 5, 5}}},
         1,
         true,
         {{1, 3, 6, 4}},
         ""},
    };
    ExpectCases(cases);
}

// Follows the inner and batch extents through both product ops. {2, 3, 4} times {4, 5} repeats the
// plain matrix for both batches and gives {2, 3, 5}; a batch of 1 stretches to the other side's 5,
// but batches 2 and 3 have no common size.
TEST_F(ComputeRulesTest, MatrixProducts) {
    MatMulParamT plain;
    MatMulParamT transposedA;
    // The first operand {4, 3} is read as 3 x 4, so its inner extent 4 meets the 4 of {4, 5} and
    // the product is {3, 5}.
    transposedA.transposeA = true;
    // Unlike MatMul, the batched op needs operands of the same rank: a {4} beside {2, 3, 4} is
    // refused and not broadcast.
    BatchMatMulParamT batch;
    const std::vector<tarn_test::RuleCase> cases = {
        {"broadcast of a matrix",
         MakeOp(OpType_MatMul, plain),
         {{{2, 3, 4}}, {{4, 5}}},
         1,
         true,
         {{2, 3, 5}},
         ""},
        {"broadcast of a batch of 1",
         MakeOp(OpType_MatMul, plain),
         {{{1, 3, 4}}, {{5, 4, 2}}},
         1,
         true,
         {{5, 3, 2}},
         ""},
        {"batches that do not broadcast",
         MakeOp(OpType_MatMul, plain),
         {{{2, 3, 4}}, {{3, 4, 5}}},
         1,
         false,
         {},
         "Don't support broadcast for MatMulOp, i0=2, i1=3\n"},
        {"equal batches",
         MakeOp(OpType_MatMul, plain),
         {{{2, 3, 4}}, {{2, 4, 5}}},
         1,
         true,
         {{2, 3, 5}},
         ""},
        {"a transposed first operand",
         MakeOp(OpType_MatMul, transposedA),
         {{{4, 3}}, {{4, 5}}},
         1,
         true,
         {{3, 5}},
         ""},
        {"unequal inner extents",
         MakeOp(OpType_MatMul, plain),
         {{{3, 4}}, {{5, 5}}},
         1,
         false,
         {},
         ""},
        {"batched",
         MakeOp(OpType_BatchMatMul, batch),
         {{{2, 3, 4}}, {{2, 4, 5}}},
         1,
         true,
         {{2, 3, 5}},
         ""},
        {"batched with unequal inner extents",
         MakeOp(OpType_BatchMatMul, batch),
         {{{2, 3, 4}}, {{2, 5, 6}}},
         1,
         false,
         {},
         ""},
        {"batched with too few dimensions",
         MakeOp(OpType_BatchMatMul, batch),
         {{{2, 3, 4}}, {{4}}},
         1,
         false,
         {},
         "Can't compute shape of BatchMatMul: operands of unequal or too few dimensions\n"},
    };
    ExpectCases(cases);
}

TEST_F(ComputeRulesTest, RecurrentResizeAndDetection) {
    LSTMParamT lstm;
    // The output count becomes the last extent in both LSTM rows. With three outputs, the leading
    // 2 of the state shapes comes from the extent of the second input, and the same 2 is inserted
    // after the 4 steps of the first output.
    lstm.outputCount = 8;
    RNNSequenceGRUParamT gru;
    gru.numUnits = 5;
    gru.isBidirectionalRNN = true;
    // Keeping all steps retains the leading 7, and running both ways adds an extent of 2. The
    // input's feature extent 3 is replaced by the 5 units, which gives {7, 2, 2, 5}.
    gru.keepAllOutputs = true;
    InterpParamT interp;
    // Different scales per axis catch a swap of the two: height is 20 * 0.5 = 10 and width 10 *
    // 2.5 = 25. When the size comes from a second input instead, its two values are height first,
    // then width.
    interp.widthScale = 2.5f;
    interp.heightScale = 0.5f;
    interp.resizeType = 2;
    InterpParamT noScale;
    PriorBoxParamT prior;
    prior.minSizes = {30.0f};
    prior.maxSizes = {60.0f};
    // Ratio 1 and the repeated 2 add no boxes. One minimum size, one maximum size, ratio 2 and its
    // flipped counterpart make 4 priors per cell, and 19 * 19 cells * 4 priors * 4 coordinates =
    // 5776.
    prior.aspectRatios = {2.0f, 1.0f, 2.0f};
    prior.flip = true;
    DetectionOutputParamT detection;
    detection.keepTopK = 100;
    DetectionPostProcessParamT post;
    post.maxDetections = 10;
    // The extent is the product 10 * 2 = 20 detections. That row also gives two inputs where the
    // check wants three: the message is printed, but inference goes on and succeeds, so the row
    // expects both the text and the shapes.
    post.maxClassesPerDetection = 2;
    ProposalParamT proposal;
    // The limit applies per batch entry: two entries give 2 * 300 = 600 rows in both outputs.
    proposal.afterNmsTopN = 300;
    ROIPoolingParamT roi;
    roi.pooledWidth = 7;
    // Width and height differ so that a swap shows. The output {5, 16, 6, 7} has height before
    // width, takes 5 from the region input and keeps the image's 16 channels.
    roi.pooledHeight = 6;
    // In the NonMaxSuppressionV2 row the third input allows 100 results, but there are just 50
    // boxes, so the smaller number becomes the extent. CropAndResize takes its count from the
    // boxes, its size from the values of the fourth input and its channels from the NHWC image.
    const std::vector<tarn_test::RuleCase> cases = {
        {"LSTM with one output",
         MakeOp(OpType_LSTM, lstm),
         {{{4, 9, 3}}},
         1,
         true,
         {{4, 9, 1, 8}},
         ""},
        {"LSTM with three outputs",
         MakeOp(OpType_LSTM, lstm),
         {{{4, 9}}, {{2}}},
         3,
         true,
         {{4, 2, 9, 8}, {2, 9, 8}, {2, 9, 8}},
         ""},
        {"GRU keeping every step in both directions",
         MakeOp(OpType_RNNSequenceGRU, gru),
         {{{7, 2, 3}}},
         1,
         true,
         {{7, 2, 2, 5}},
         ""},
        {"Interp by scales",
         MakeOp(OpType_Interp, interp),
         {{{1, 3, 20, 10}}},
         1,
         true,
         {{1, 3, 10, 25}},
         ""},
        {"Interp without scales",
         MakeOp(OpType_Interp, noScale),
         {{{1, 3, 20, 10}}},
         1,
         false,
         {},
         ""},
        {"Interp with a size input of three values",
         MakeBareOp(OpType_Interp),
         {{{1, 3, 20, 10}}, {{3}, {1, 2, 3}}},
         1,
         false,
         {},
         "Tensorflow's interp's shape should be length two\n"},
        {"Interp with a size input",
         MakeBareOp(OpType_Interp),
         {{{1, 3, 20, 10}}, {{2}, {8, 6}}},
         1,
         true,
         {{1, 3, 8, 6}},
         ""},
        {"PriorBox",
         MakeOp(OpType_PriorBox, prior),
         {{{1, 8, 19, 19}}, {{1, 3, 300, 300}}},
         1,
         true,
         {{1, 2, 5776, 1}},
         ""},
        {"DetectionOutput",
         MakeOp(OpType_DetectionOutput, detection),
         {{{1, 8}}},
         1,
         true,
         {{1, 1, 100, 6}},
         ""},
        {"DetectionPostProcess with two inputs",
         MakeOp(OpType_DetectionPostProcess, post),
         {{{3, 8, 4}}, {{3, 8, 2}}},
         4,
         true,
         {{3, 20, 4}, {3, 20}, {3, 20}, {1}},
         "Check failed: inputs.size() == 3 ==> \"DetectionPostProcess should have 3 inputs!\"\n"},
        {"Proposal",
         MakeOp(OpType_Proposal, proposal),
         {{{2, 18, 4, 4}}},
         2,
         true,
         {{600, 5, 1, 1}, {600, 1, 1, 1}},
         ""},
        {"ROIPooling",
         MakeOp(OpType_ROIPooling, roi),
         {{{1, 16, 9, 9}}, {{5, 5}}},
         1,
         true,
         {{5, 16, 6, 7}},
         ""},
        {"NonMaxSuppressionV2",
         MakeBareOp(OpType_NonMaxSuppressionV2),
         {{{50, 4}}, {{50}}, {{1}, {100}}},
         1,
         true,
         {{50}},
         ""},
        {"CropAndResize",
         MakeBareOp(OpType_CropAndResize),
         {{{1, 9, 9, 3}, {}, TARN_DATA_FORMAT_NHWC}, {{5, 4}}, {{5}}, {{2}, {7, 8}}},
         1,
         true,
         {{5, 7, 8, 3}},
         ""},
        {"GridSample",
         MakeOp(OpType_GridSample, GridSampleParamT()),
         {{{2, 3, 9, 9}}, {{2, 5, 6, 2}}},
         1,
         true,
         {{2, 3, 5, 6}},
         ""},
    };
    ExpectCases(cases);
    // Interp's estimate: 4 per element for bilinear.
    const tarn_test::Inference resized =
        Infer(MakeOp(OpType_Interp, interp), {{{1, 4, 512, 256}}}, 1);
    // The output is 4 channels of 256 x 640, that is 655360 elements; times 4 and divided by 2^20
    // this is 2.5. The value is exact in binary floating point, so EXPECT_EQ is enough here.
    EXPECT_EQ(resized.flops, 1.0f * 4 * 256 * 640 * 4 / 1048576.0f);
    const tarn_test::Inference nms =
        Infer(MakeBareOp(OpType_NonMaxSuppressionV2), {{{50, 4}}, {{50}}, {{1}, {100}}}, 1);
    // The result holds indexes of boxes, so it is int32 even though the boxes are float.
    EXPECT_EQ(nms.outputs[0]->getType(), halide_type_of<int32_t>());
}

TEST_F(ComputeRulesTest, ThreeDimensionalOps) {
    Pooling3DParamT pool;
    pool.strides = {2, 2, 2};
    pool.kernels = {3, 3, 3};
    pool.pads = {0, 0, 0};
    // As in two dimensions, an extent of 7 over stride 2 rounds up to 4. Valid mode counts whole
    // windows instead: 7 - 3 + 1 = 5 positions over 2 round up to 3.
    pool.padType = PoolPadType_Same;
    Pooling3DParamT valid = pool;
    valid.padType = PoolPadType_Valid;
    Pooling3DParamT unknown = pool;
    // A model file can carry a number that no enumerator has. The cast reproduces this, and the
    // rule must name the value and fail rather than fall into one of the known modes.
    unknown.padType = static_cast<PoolPadType>(7);
    const std::vector<tarn_test::RuleCase> cases = {
        {"Pooling3D same",
         MakeOp(OpType_Pooling3D, pool),
         {{{1, 2, 7, 7, 7}}},
         1,
         true,
         {{1, 2, 4, 4, 4}},
         ""},
        {"Pooling3D valid",
         MakeOp(OpType_Pooling3D, valid),
         {{{1, 2, 7, 7, 7}}},
         1,
         true,
         {{1, 2, 3, 3, 3}},
         ""},
        {"Pooling3D of an unknown mode",
         MakeOp(OpType_Pooling3D, unknown),
         {{{1, 2, 7, 7, 7}}},
         1,
         false,
         {},
         "PoolPadType 7 not support\n"},
    };
    ExpectCases(cases);
}

// Float inputs holding values, for Range.
TEST_F(ComputeRulesTest, RangeCountsItsSteps) {
    // A count is the distance divided by the step, rounded up: (1 - 0) / 0.25 = 4. The count of 0
    // in the failing rows is a filler that the loop does not compare.
    struct RangeCase {
        float start, limit, delta;
        bool result;
        int count;
        std::string printed;
    };
    // The refused rows cover a step pointing away from the limit, an empty range, a step of 0, a
    // count around 3 * 10^15 that no int can hold, and an infinite limit. The last two must be
    // caught before the float is converted to an integer.
    const std::vector<RangeCase> cases = {
        {0, 1, 0.25f, true, 4, ""},
        {10, 0, 3, false, 0, ""},
        {0, 0, 1, false, 0, ""},
        {0, 1, 0, false, 0, ""},
        {0, 3e9f, 1e-6f, false, 0, "Can't compute shape of Range: count not finite or too large\n"},
        {0, INFINITY, 1, false, 0, "Can't compute shape of Range: count not finite or too large\n"},
    };
    for (const RangeCase& c : cases) {
        // The rule takes raw pointers, so this vector owns the tensors and has to outlive the call
        // below. The tensors are built by hand because an input spec with contents makes integer
        // tensors.
        std::vector<std::unique_ptr<Tensor>> owned;
        std::vector<Tensor*> inputs;
        for (float value : {c.start, c.limit, c.delta}) {
            owned.emplace_back(Tensor::create<float>({1}));
            owned.back()->host<float>()[0] = value;
            inputs.push_back(owned.back().get());
        }
        Tensor output(1);
        PackedOp op(MakeBareOp(OpType_Range));
        // GoogleTest allows one stdout capture at a time. It must start before the rule runs and
        // be ended by GetCapturedStdout in the same round, so leaving the loop body between the
        // two would upset the next case.
        testing::internal::CaptureStdout();
        EXPECT_EQ(SizeComputer::computeOutputSize(op.get(), inputs, {&output}), c.result)
            << c.start << " " << c.limit << " " << c.delta;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(output.getType(), halide_type_of<float>());
        if (c.result) {
            // The braces matter: they make a vector with the one element c.count, while
            // parentheses would make a vector of that many zeros.
            EXPECT_EQ(output.shape(), std::vector<int>{c.count});
        }
    }
    const tarn_test::Inference integers =
        Infer(MakeBareOp(OpType_Range), {{{1}, {0}}, {{1}, {10}}, {{1}, {3}}}, 1);
    EXPECT_TRUE(integers.result);
    // 10 / 3 rounds up to 4, for the values 0, 3, 6 and 9. Integer inputs also make the output
    // int32, as the next line checks.
    EXPECT_EQ(integers.shapes[0], std::vector<int>{4});
    EXPECT_EQ(integers.outputs[0]->getType(), halide_type_of<int32_t>());
}

// One large table for ops whose shapes follow from an axis, a list of dimensions or the contents
// of an input. Several settings are deliberately left at their defaults, so a changed default in
// the schema shows up here as a failed row.
TEST_F(ComputeRulesTest, TypeElementWiseReductionIndexAndLayoutOps) {
    ArgMaxParamT axis1;
    axis1.axis = 1;
    ArgMaxParamT axisLast;
    axisLast.axis = -1;
    ArgMaxParamT packedTop;
    packedTop.topK = 3;
    // With values wanted as well as indexes, the extent doubles: 3 * 2 = 6. On the packed layout
    // the channel extent 8 is the one replaced, although no axis is set.
    packedTop.withValues = 1;
    BinaryOpParamT equal;
    equal.opType = BinaryOpKind_Equal;
    CastParamT toInt;
    toInt.dstType = DataType_Int32;
    AxisParamT concatAxis;
    // A negative axis counts from the end, so {2, 3} and {2, 5} join to {2, 8}. Empty inputs are
    // passed over when the reference shape is chosen: {2, 0} with {2, 5} gives {2, 5}, but if all
    // inputs are empty there is no reference and the rule fails.
    concatAxis.axis = -1;
    BlobT constant;
    constant.dims = {2, 3};
    BlobT half;
    half.dims = {4};
    half.dataType = DataType_HalfAsFloat;
    BlockSizeParamT block2;
    // Each block takes 2 * 2 = 4 channels, so NHWC {1, 2, 2, 8} becomes {1, 4, 4, 2}. The row with
    // a default BlockSizeParamT shows that a size that was never set is refused.
    block2.blockSize = 2;
    ExpandDimsParamT expand0;
    ExpandDimsParamT expand2;
    // Axis 2 on a tensor of rank 2 is the position just behind the last dimension and is still
    // valid, giving {2, 3, 1}. Axis 5 lies beyond it, and there the shape passes through unchanged
    // with a successful result.
    expand2.axis = 2;
    ExpandDimsParamT expand5;
    expand5.axis = 5;
    AxisParamT gatherAxis;
    gatherAxis.axis = 1;
    MomentsParamT moments;
    // The reduced dimensions stay as extent 1, so {2, 3, 4, 5} gives {2, 3, 1, 1} for both
    // outputs.
    moments.dims = {2, 3};
    OneHotParamT oneHotLast;
    OneHotParamT oneHotFirst;
    // The depth of 4, read from the second input, goes in front here: {4, 3}. The default settings
    // append it instead: {3, 4}.
    oneHotFirst.axis = 0;
    PackParamT pack0;
    PackParamT packLast;
    // A packed result has one dimension more than its inputs, and -1 counts in that larger rank:
    // three {2, 5} tensors give {2, 5, 3}, not {2, 3, 5}.
    packLast.axis = -1;
    ReductionParamT reduce1;
    reduce1.axes = {1};
    ReductionParamT reduce1Keep = reduce1;
    reduce1Keep.keepDims = true;
    ReductionParamT reduceLast;
    // On rank 3 this is axis 2, leaving {2, 3}. Without axes in the settings or an input the whole
    // tensor is reduced to a scalar; axes {0, -1} from the second input leave just the middle
    // extent 3.
    reduceLast.axes = {-1};
    ReduceJoinParamT join;
    PermuteParamT permute;
    // Output dimension i takes the input dimension named by entry i, so {2, 3, 4} becomes {4, 2,
    // 3}. The inverse reading would give {3, 4, 2}, which is why the order is not a simple swap.
    permute.dims = {2, 0, 1};
    PermuteParamT badPermute;
    badPermute.dims = {0, 9};
    CropParamT crop;
    const auto NHWC = TARN_DATA_FORMAT_NHWC;
    const auto NC4HW4 = TARN_DATA_FORMAT_NC4HW4;
    // The op is named because the message for unequal extents quotes the name.
    OpT concat = MakeOp(OpType_Concat, concatAxis, "joined");
    // Two more rows rest on arithmetic. Padding values come in before and after pairs per
    // dimension: {1, 1, 2, 0} turns {2, 3} into {2 + 1 + 1, 3 + 2 + 0} = {4, 5}. GatherND replaces
    // as many leading dimensions as the last index extent says: indices {2, 3, 2} into {4, 5, 6}
    // leave {2, 3} followed by {6}. A scalar is written as an empty shape inside the list.
    const std::vector<tarn_test::RuleCase> cases = {
        {"ArgMax along axis 1", MakeOp(OpType_ArgMax, axis1), {{{2, 3, 4}}}, 1, true, {{2, 4}}, ""},
        {"ArgMin along the last axis",
         MakeOp(OpType_ArgMin, axisLast),
         {{{2, 3, 4}}},
         1,
         true,
         {{2, 3}},
         ""},
        {"ArgMax on a packed tensor with values",
         MakeOp(OpType_ArgMax, packedTop),
         {{{1, 8, 1, 1}, {}, NC4HW4}},
         1,
         true,
         {{1, 6, 1, 1}},
         ""},
        {"ArgMax at an axis out of range",
         MakeOp(OpType_ArgMax,
                [] {
                    ArgMaxParamT p;
                    p.axis = 7;
                    return p;
                }()),
         {{{2, 3}}},
         1,
         false,
         {},
         "Can't compute shape of ArgMax: axis out of range\n"},
        {"BinaryOp broadcasts",
         MakeOp(OpType_BinaryOp, equal),
         {{{2, 3}}, {{3}}},
         1,
         true,
         {{2, 3}},
         ""},
        {"BinaryOp of float and int32",
         MakeOp(OpType_BinaryOp, equal),
         {{{2, 3}}, {{1}, {1}}},
         1,
         false,
         {},
         "Error for binary op: input0's type != input1's type\n"},
        {"BroadcastTo",
         MakeBareOp(OpType_BroadcastTo),
         {{{3, 1}}, {{3}, {2, 1, 4}}},
         1,
         true,
         {{2, 3, 4}},
         ""},
        {"BroadcastTo a smaller shape",
         MakeBareOp(OpType_BroadcastTo),
         {{{5}}, {{1}, {1}}},
         1,
         true,
         {{5}},
         ""},
        {"BroadcastTo beyond six dimensions",
         MakeBareOp(OpType_BroadcastTo),
         {{{2}}, {{7}, {1, 1, 1, 1, 1, 1, 2}}},
         1,
         false,
         {},
         "Can't compute shape of BroadcastTo: more than 6 dimensions\n"},
        {"Cast", MakeOp(OpType_Cast, toInt), {{{2, 3}}}, 1, true, {{2, 3}}, ""},
        {"Concat along the last axis", concat, {{{2, 3}}, {{2, 5}}}, 1, true, {{2, 8}}, ""},
        {"Concat of unequal extents",
         concat,
         {{{2, 3}}, {{3, 5}}},
         1,
         false,
         {},
         "Error for concat size of op [ joined ], the 1 input not match output\n"},
        {"Concat of empty inputs", concat, {{{0, 3}}, {{2, 0}}}, 1, false, {}, ""},
        {"Concat with a reference after an empty input",
         concat,
         {{{2, 0}}, {{2, 5}}},
         1,
         true,
         {{2, 5}},
         ""},
        {"Const", MakeOp(OpType_Const, constant), {}, 1, true, {{2, 3}}, ""},
        {"Const of HalfAsFloat", MakeOp(OpType_Const, half), {}, 1, true, {{4}}, ""},
        {"Const without dims is a scalar",
         MakeOp(OpType_TrainableParam, BlobT()),
         {},
         1,
         true,
         {{}},
         ""},
        {"CosineSimilarity",
         MakeBareOp(OpType_CosineSimilarity),
         {{{2, 3, 4}}, {{2, 3, 4}}, {{1}, {1}}},
         1,
         true,
         {{2, 4}},
         ""},
        {"CosineSimilarity at an axis out of range",
         MakeBareOp(OpType_CosineSimilarity),
         {{{2, 3}}, {{2, 3}}, {{1}, {5}}},
         1,
         false,
         {},
         "Can't compute shape of CosineSimilarity: axis out of range\n"},
        {"Crop from axis 2",
         MakeOp(OpType_Crop, crop),
         {{{1, 3, 9, 9}}, {{5, 5, 4, 4}}},
         1,
         true,
         {{1, 3, 4, 4}},
         ""},
        {"DepthToSpace",
         MakeOp(OpType_DepthToSpace, block2),
         {{{1, 2, 2, 8}, {}, NHWC}},
         1,
         true,
         {{1, 4, 4, 2}},
         ""},
        {"DepthToSpace without a block size",
         MakeOp(OpType_DepthToSpace, BlockSizeParamT()),
         {{{1, 8, 2, 2}}},
         1,
         false,
         {},
         "Can't compute shape of DepthToSpace: block size not positive\n"},
        {"BatchToSpaceND",
         MakeBareOp(OpType_BatchToSpaceND),
         {{{4, 2, 2, 1}, {}, NHWC}, {{2}, {2, 2}}, {{2, 2}, {0, 0, 0, 0}}},
         1,
         true,
         {{1, 4, 4, 1}},
         ""},
        {"ExpandDims at 0",
         MakeOp(OpType_ExpandDims, expand0),
         {{{2, 3}}},
         1,
         true,
         {{1, 2, 3}},
         ""},
        {"ExpandDims at 2",
         MakeOp(OpType_ExpandDims, expand2),
         {{{2, 3}}},
         1,
         true,
         {{2, 3, 1}},
         ""},
        {"ExpandDims at -1 from an input",
         MakeBareOp(OpType_ExpandDims),
         {{{2, 3}}, {{1}, {-1}}},
         1,
         true,
         {{2, 3, 1}},
         ""},
        {"ExpandDims beyond the rank leaves the shape",
         MakeOp(OpType_ExpandDims, expand5),
         {{{2, 3}}},
         1,
         true,
         {{2, 3}},
         ""},
        {"Fill", MakeBareOp(OpType_Fill), {{{2}, {3, 4}}, {{}}}, 1, true, {{3, 4}}, ""},
        {"Gather along axis 1",
         MakeOp(OpType_Gather, gatherAxis),
         {{{5, 4, 3}}, {{2, 6}, {}}},
         1,
         false,
         {},
         ""},
        {"GatherV2 with integer indices",
         MakeBareOp(OpType_GatherV2),
         {{{5, 4, 3}}, {{2, 3}, {0, 1, 2, 3, 0, 1}}, {{1}, {1}}},
         1,
         true,
         {{5, 2, 3, 3}},
         ""},
        {"GatherND",
         MakeBareOp(OpType_GatherND),
         {{{4, 5, 6}}, {{2, 3, 2}, std::vector<int>(12, 0)}},
         1,
         true,
         {{2, 3, 6}},
         ""},
        {"GatherND too deep",
         MakeBareOp(OpType_GatherND),
         {{{4, 5, 6}}, {{2, 4}, std::vector<int>(8, 0)}},
         1,
         false,
         {},
         "indiceNd >  params->dimensions()\n"},
        {"GatherND with float indices",
         MakeBareOp(OpType_GatherND),
         {{{4, 5, 6}}, {{2, 2}}},
         1,
         false,
         {},
         "Don't support not int indices\n"},
        {"LinSpace", MakeBareOp(OpType_LinSpace), {{{1}}, {{1}}, {{1}, {7}}}, 1, true, {{7}}, ""},
        {"Moments keeping dimensions",
         MakeOp(OpType_Moments, moments),
         {{{2, 3, 4, 5}}},
         2,
         true,
         {{2, 3, 1, 1}, {2, 3, 1, 1}},
         ""},
        {"OneHot last",
         MakeOp(OpType_OneHot, oneHotLast),
         {{{3}, {0, 1, 2}}, {{1}, {4}}, {{}}, {{}}},
         1,
         true,
         {{3, 4}},
         ""},
        {"OneHot first",
         MakeOp(OpType_OneHot, oneHotFirst),
         {{{3}, {0, 1, 2}}, {{1}, {4}}, {{}}, {{}}},
         1,
         true,
         {{4, 3}},
         ""},
        {"OneHot with a negative depth",
         MakeOp(OpType_OneHot, oneHotLast),
         {{{3}, {0, 1, 2}}, {{1}, {-4}}, {{}}, {{}}},
         1,
         false,
         {},
         ""},
        {"Pack at 0",
         MakeOp(OpType_Pack, pack0),
         {{{2, 5}}, {{2, 5}}, {{2, 5}}},
         1,
         true,
         {{3, 2, 5}},
         ""},
        {"Pack at -1",
         MakeOp(OpType_Pack, packLast),
         {{{2, 5}}, {{2, 5}}, {{2, 5}}},
         1,
         true,
         {{2, 5, 3}},
         ""},
        {"Padding",
         MakeBareOp(OpType_Padding),
         {{{2, 3}}, {{4}, {1, 1, 2, 0}}},
         1,
         true,
         {{4, 5}},
         ""},
        {"Padding with three pad values",
         MakeBareOp(OpType_Padding),
         {{{2, 3}}, {{3}, {1, 1, 2}}},
         1,
         false,
         {},
         "Padding blob size not match output's dimension\n"},
        {"Padding with one input",
         MakeBareOp(OpType_Padding),
         {{{2, 3}}},
         1,
         false,
         {},
         "Padding inputs or outputs number error: 1 -> 1\n"},
        {"Permute", MakeOp(OpType_Permute, permute), {{{2, 3, 4}}}, 1, true, {{4, 2, 3}}, ""},
        {"Permute out of range",
         MakeOp(OpType_Permute, badPermute),
         {{{2, 3}}},
         1,
         false,
         {},
         "Can't compute shape of Permute: order value out of range\n"},
        {"Plugin",
         MakeBareOp(OpType_Plugin),
         {},
         0,
         false,
         {},
         "Check failed: inputs.size() > 0 || outputs.size() > 0 ==> \"Plugin op should has "
         "inputs or outputs, or both of them.\"\nPlugin is not supported. Please recompile with "
         "`TARN_WITH_PLUGIN` enabled.\n"},
        {"RandomUniform",
         MakeOp(OpType_RandomUniform, RandomUniformParamT()),
         {{{2}, {3, 4}}},
         1,
         true,
         {{3, 4}},
         ""},
        {"Rank", MakeBareOp(OpType_Rank), {{{2, 3}}}, 1, true, {{}}, ""},
        {"ReduceJoin", MakeOp(OpType_ReduceJoin, join), {{{2, 3}}, {{1}, {1}}}, 1, true, {{2}}, ""},
        {"Reduction over axis 1",
         MakeOp(OpType_Reduction, reduce1),
         {{{2, 3, 4}}},
         1,
         true,
         {{2, 4}},
         ""},
        {"Reduction keeping dimensions",
         MakeOp(OpType_Reduction, reduce1Keep),
         {{{2, 3, 4}}},
         1,
         true,
         {{2, 1, 4}},
         ""},
        {"Reduction over the last axis",
         MakeOp(OpType_Reduction, reduceLast),
         {{{2, 3, 4}}},
         1,
         true,
         {{2, 3}},
         ""},
        {"Reduction without axes",
         MakeOp(OpType_Reduction, ReductionParamT()),
         {{{2, 3, 4}}},
         1,
         true,
         {{}},
         ""},
        {"Reduction with axes from an input",
         MakeOp(OpType_Reduction, ReductionParamT()),
         {{{2, 3, 4}}, {{2}, {0, -1}}},
         1,
         true,
         {{3}},
         ""},
    };
    ExpectCases(cases);

    // Types and layouts of the rules that set them.
    EXPECT_EQ(Infer(MakeOp(OpType_ArgMax, axis1), {{{2, 3, 4}}}, 1).outputs[0]->getType(),
              halide_type_of<int32_t>());
    // The comparison takes float operands but yields int32, so this rule may not simply copy the
    // input type.
    EXPECT_EQ(Infer(MakeOp(OpType_BinaryOp, equal), {{{2, 3}}, {{3}}}, 1).outputs[0]->getType(),
              halide_type_of<int32_t>());
    EXPECT_EQ(Infer(MakeBareOp(OpType_FloatToInt8), {{{2}}}, 1).outputs[0]->getType(),
              halide_type_of<int8_t>());
    // The half-precision storage type is a matter of the stored constant; users of the output see
    // ordinary float.
    EXPECT_EQ(Infer(MakeOp(OpType_Const, half), {}, 1).outputs[0]->getType(),
              halide_type_of<float>());
    const tarn_test::Inference momentsOut =
        Infer(MakeOp(OpType_Moments, moments), {{{2, 3, 4, 5}}}, 2);
    EXPECT_EQ(momentsOut.outputs[1]->describe()->layout, TARN_DATA_FORMAT_NC4HW4);
    const tarn_test::Inference joined =
        Infer(MakeOp(OpType_ReduceJoin, join), {{{2, 3}}, {{1}, {1}}}, 1);
    EXPECT_EQ(joined.outputs[0]->getHandleDataType(), 1);
    EXPECT_EQ(joined.outputs[0]->describe()->layout, TARN_DATA_FORMAT_NHWC);
    // Three inputs and 2^20 output elements: two operations each.
    std::unique_ptr<Tensor> big(Tensor::createDevice({1024, 1024}, halide_type_of<float>()));
    PackedOp eltwise(MakeOp(OpType_Eltwise, EltwiseParamT()));
    // The output has 1024 * 1024 = 2^20 elements, and the estimate counts in units of 2^20, so two
    // operations per element come to exactly 2. One tensor can stand in for all inputs and the
    // output because the estimate needs their shapes, not their values.
    EXPECT_EQ(
        SizeComputer::computeFlops(eltwise.get(), {big.get(), big.get(), big.get()}, {big.get()}),
        2.0f);
}

// The registry holds exactly the op types of the format's rule list, each with its content inputs.
TEST_F(ComputeRulesTest, RegistryMatchesTheListOfRules) {
    // The numbers beside a type are the positions of inputs whose values, not just shapes, the
    // rule reads; Range, for example, needs all three. The order of the rows is free because they
    // are sorted before the comparison, but the positions within a row are compared in order.
    const std::vector<std::pair<OpType, std::vector<int>>> expected = {
        {OpType_ArgMax, {}},
        {OpType_AsString, {}},
        {OpType_BatchToSpaceND, {1, 2}},
        {OpType_BinaryOp, {}},
        {OpType_Cast, {}},
        {OpType_Concat, {}},
        {OpType_Const, {}},
        {OpType_Convolution, {}},
        {OpType_ConvolutionDepthwise, {}},
        {OpType_Crop, {}},
        {OpType_CropAndResize, {3}},
        {OpType_Deconvolution, {}},
        {OpType_DeconvolutionDepthwise, {}},
        {OpType_Dequantize, {}},
        {OpType_DetectionOutput, {}},
        {OpType_Eltwise, {}},
        {OpType_ExpandDims, {1}},
        {OpType_Fill, {0}},
        {OpType_Flatten, {}},
        {OpType_Gather, {}},
        {OpType_GatherV2, {2}},
        {OpType_InnerProduct, {}},
        {OpType_Interp, {1}},
        {OpType_LSTM, {}},
        {OpType_MatMul, {}},
        {OpType_NonMaxSuppressionV2, {2, 3}},
        {OpType_Pack, {}},
        {OpType_Padding, {1}},
        {OpType_Permute, {}},
        {OpType_Pooling, {}},
        {OpType_PriorBox, {}},
        {OpType_Proposal, {}},
        {OpType_QuantizedAvgPool, {}},
        {OpType_QuantizedConcat, {}},
        {OpType_QuantizedDepthwiseConv2D, {}},
        {OpType_QuantizedMaxPool, {}},
        {OpType_QuantizedReshape, {1}},
        {OpType_Range, {0, 1, 2}},
        {OpType_Rank, {}},
        {OpType_ReduceJoin, {1}},
        {OpType_Reduction, {1}},
        {OpType_Reshape, {1}},
        {OpType_Resize, {}},
        {OpType_ROIPooling, {}},
        {OpType_Shape, {}},
        {OpType_Size, {}},
        {OpType_Slice, {}},
        {OpType_SliceTf, {1, 2}},
        {OpType_SpaceToBatchND, {1, 2}},
        {OpType_SpatialProduct, {}},
        {OpType_Squeeze, {}},
        {OpType_StridedSlice, {1, 2, 3}},
        {OpType_TfQuantizedConv2D, {}},
        {OpType_Tile, {1}},
        {OpType_TopKV2, {1}},
        {OpType_Transpose, {1}},
        {OpType_Unpack, {}},
        {OpType_Where, {}},
        {OpType_Moments, {}},
        {OpType_RNNSequenceGRU, {}},
        {OpType_BatchMatMul, {}},
        {OpType_Unsqueeze, {}},
        {OpType_CosineSimilarity, {2}},
        {OpType_DepthToSpace, {}},
        {OpType_SpaceToDepth, {}},
        {OpType_Pooling3D, {}},
        {OpType_Convolution3D, {}},
        {OpType_GatherND, {}},
        {OpType_DetectionPostProcess, {}},
        {OpType_UnravelIndex, {}},
        {OpType_ScatterNd, {2}},
        {OpType_OneHot, {1}},
        {OpType_BroadcastTo, {1}},
        {OpType_Dilation2D, {}},
        {OpType_ConvertTensor, {}},
        {OpType_ArgMin, {}},
        {OpType_LinSpace, {2}},
        {OpType_RandomUniform, {0}},
        {OpType_TensorArray, {0}},
        {OpType_TensorArraySize, {}},
        {OpType_TensorArrayRead, {1}},
        {OpType_TensorArrayWrite, {1}},
        {OpType_TensorArrayGather, {1}},
        {OpType_TensorArrayScatter, {1}},
        {OpType_TensorArraySplit, {2}},
        {OpType_TensorArrayConcat, {}},
        {OpType_LSTMBlockCell, {}},
        {OpType_Plugin, {}},
        {OpType_Select, {}},
        {OpType_Conv2DBackPropFilter, {}},
        {OpType_TrainableParam, {}},
        {OpType_ConvInt8, {}},
        {OpType_Int8ToFloat, {}},
        {OpType_DepthwiseConvInt8, {}},
        {OpType_PoolInt8, {}},
        {OpType_FloatToInt8, {}},
        {OpType_GridSample, {}},
    };
    // A guard against rows lost or added by accident while editing. A new rule needs a row above
    // and a new count here.
    ASSERT_EQ(expected.size(), 97u);
    const SizeComputerSuite* suite = SizeComputerSuite::get();
    std::vector<OpType> listed;
    for (const auto& [type, contents] : expected) {
        listed.push_back(type);
        const SizeComputer* computer = suite->search(type);
        // This has to be an ASSERT, since the next line reads through the pointer. The streamed
        // name tells which type has no rule.
        ASSERT_NE(computer, nullptr) << EnumNameOpType(type);
        EXPECT_EQ(computer->contentInputIndexes, contents) << EnumNameOpType(type);
    }
    // The registry's own list is expected in ascending order of the enum values, so the
    // hand-written order has to be brought into the same form first.
    std::sort(listed.begin(), listed.end());
    // The loop proved that the listed types are registered; this proves the reverse. A row entered
    // twice would fail here as well, because the lists would differ in length.
    EXPECT_EQ(suite->types(), listed) << "nothing registered beyond the list";
    // One class under several types: GatherV2 reads its axis input, Gather nothing.
    EXPECT_EQ(SizeComputer::needInputContent(PackedOp(MakeBareOp(OpType_GatherV2)).get(), 3),
              std::vector<int>{2});
    // The temporary PackedOp lives until the end of the full expression, so the pointer from get()
    // stays valid for the call. Storing that pointer in a variable first would leave it dangling.
    EXPECT_EQ(SizeComputer::needInputContent(PackedOp(MakeBareOp(OpType_Gather)).get(), 2),
              std::vector<int>{});
}

}  // namespace
