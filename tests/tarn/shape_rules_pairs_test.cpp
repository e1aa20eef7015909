// Shape rules that read settings in pairs or per axis (kernel, stride, dilation and padding of
// each side, begin and end pads, output pads, blocks and crops), each run with values that differ
// between the axes and between the two ends, and with inputs whose height and width differ, so
// that reading one for the other changes the answer. Each expected shape is worked out by hand
// from the rule's formula in the comment beside it.
#include <gtest/gtest.h>

#include <vector>

#include "tarn/schema/model.h"
#include "tarn/shape/size_computer.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using namespace Tarn;
using tarn_test::ExpectCases;
using tarn_test::MakeBareOp;
using tarn_test::MakeOp;
using tarn_test::RuleCase;

constexpr TARN_DATA_FORMAT NHWC = TARN_DATA_FORMAT_NHWC;

class PairedSettingsTest : public testing::Test {
  protected:
    static void SetUpTestSuite() { SizeComputerSuite::init(); }
};

// Kernel 3 wide and 5 high, stride 2 across and 1 down, dilation 1 across and 2 down (so the
// dilated kernel is 3 wide and 9 high), padding 1 on the sides and 0 on top and bottom.
Convolution2DT Uneven(int outputs) {
    Convolution2DT conv;
    conv.common = std::make_unique<Convolution2DCommonT>();
    auto& c = *conv.common;
    c.kernelX = 3;
    c.kernelY = 5;
    c.strideX = 2;
    c.strideY = 1;
    c.dilateX = 1;
    c.dilateY = 2;
    c.padX = 1;
    c.padY = 0;
    c.outputCount = outputs;
    return conv;
}

OpT UnevenConv(OpType type, int outputs, void (*change)(Convolution2DCommonT&) = nullptr) {
    Convolution2DT conv = Uneven(outputs);
    if (change != nullptr) change(*conv.common);
    return MakeOp(type, std::move(conv));
}

TEST_F(PairedSettingsTest, ConvolutionAndItsGradient) {
    // Input 11 high, 13 wide.
    const std::vector<RuleCase> cases = {
        // W (13 + 2 - 3) / 2 + 1 = 7, H (11 + 0 - 9) / 1 + 1 = 3.
        {"pads per side",
         UnevenConv(OpType_Convolution, 16),
         {{{1, 3, 11, 13}}},
         1,
         true,
         {{1, 16, 3, 7}},
         ""},
        {"the same in NHWC",
         UnevenConv(OpType_ConvolutionDepthwise, 16),
         {{{1, 11, 13, 3}, {}, NHWC}},
         1,
         true,
         {{1, 3, 7, 16}},
         ""},
        // Pads top 1, left 0, bottom 2, right 5: W (13 + 5 - 3) / 2 + 1 = 8,
        // H (11 + 3 - 9) / 1 + 1 = 6.
        {"four pads",
         UnevenConv(OpType_Convolution, 16,
                    [](Convolution2DCommonT& c) {
                        c.pads = {1, 0, 2, 5};
                    }),
         {{{1, 3, 11, 13}}},
         1,
         true,
         {{1, 16, 6, 8}},
         ""},
        // W ceil(13 / 2) = 7, H ceil(11 / 1) = 11.
        {"padding mode same",
         UnevenConv(OpType_Convolution, 16,
                    [](Convolution2DCommonT& c) { c.padMode = PadMode_Same; }),
         {{{1, 3, 11, 13}}},
         1,
         true,
         {{1, 16, 11, 7}},
         ""},
        // W ceil((13 - 3 + 1) / 2) = 6, H ceil((11 - 9 + 1) / 1) = 3.
        {"padding mode valid",
         UnevenConv(OpType_Convolution, 16,
                    [](Convolution2DCommonT& c) { c.padMode = PadMode_Valid; }),
         {{{1, 3, 11, 13}}},
         1,
         true,
         {{1, 16, 3, 6}},
         ""},
        // The kernel from weights 8 x 3 x 5 x 3 (height 5, width 3): as the first row.
        {"kernel from the weights",
         UnevenConv(OpType_Convolution, 0,
                    [](Convolution2DCommonT& c) { c.kernelX = c.kernelY = 1; }),
         {{{1, 3, 11, 13}}, {{8, 3, 5, 3}}},
         1,
         true,
         {{1, 8, 3, 7}},
         ""},
        // Weights: output channels of the second input, input channels over the group, kernel
        // height, kernel width.
        {"filter gradient",
         UnevenConv(OpType_Conv2DBackPropFilter, 0, [](Convolution2DCommonT& c) { c.group = 2; }),
         {{{1, 6, 11, 13}}, {{1, 4, 3, 7}}},
         1,
         true,
         {{4, 3, 5, 3}},
         ""},
    };
    ExpectCases(cases);
}

TEST_F(PairedSettingsTest, Deconvolution) {
    // Input 4 high, 6 wide. Before padding: W (6 - 1) 2 + 1 + (3 - 1) 1 = 13,
    // H (4 - 1) 1 + 1 + (5 - 1) 2 = 12.
    const std::vector<RuleCase> cases = {
        // W 13 - 2 = 11, H 12 - 0 = 12.
        {"pads per side",
         UnevenConv(OpType_Deconvolution, 4),
         {{{1, 3, 4, 6}}},
         1,
         true,
         {{1, 4, 12, 11}},
         ""},
        // Pads top 1, left 0, bottom 3, right 5, output pads 0 below and 1 to the right:
        // W 13 - 5 + 1 = 9, H 12 - 4 + 0 = 8.
        {"four pads and uneven output pads",
         UnevenConv(OpType_DeconvolutionDepthwise, 4,
                    [](Convolution2DCommonT& c) {
                        c.pads = {1, 0, 3, 5};
                        c.outPads = {0, 1};
                    }),
         {{{1, 3, 4, 6}}},
         1,
         true,
         {{1, 4, 8, 9}},
         ""},
        // A table that ends before the padding mode (no output count either) takes the pads
        // per side as the first row.
        {"a table without padding mode",
         UnevenConv(OpType_Deconvolution, 0),
         {{{1, 3, 4, 6}}},
         1,
         true,
         {{1, 0, 12, 11}},
         ""},
        // W 6 x 2 = 12, H 4 x 1 = 4.
        {"padding mode same",
         UnevenConv(OpType_Deconvolution, 4,
                    [](Convolution2DCommonT& c) { c.padMode = PadMode_Same; }),
         {{{1, 3, 4, 6}}},
         1,
         true,
         {{1, 4, 4, 12}},
         ""},
        {"NHWC",
         UnevenConv(OpType_Deconvolution, 4),
         {{{1, 4, 6, 3}, {}, NHWC}},
         1,
         true,
         {{1, 12, 11, 4}},
         ""},
    };
    ExpectCases(cases);
}

PoolParamT UnevenPool(void (*change)(PoolParamT&) = nullptr) {
    // Kernel 4 wide and 2 high, stride 2 across and 1 down, padding 1 on the sides.
    PoolParamT pool;
    pool.kernelX = 4;
    pool.kernelY = 2;
    pool.strideX = 2;
    pool.strideY = 1;
    pool.padX = 1;
    pool.padY = 0;
    if (change != nullptr) change(pool);
    return pool;
}

TEST_F(PairedSettingsTest, Pooling) {
    // Input 9 high, 11 wide; padded 13 wide.
    const std::vector<RuleCase> cases = {
        // W (13 - 4 + 1) / 2 + 1 = 6, H (9 - 2 + 0) / 1 + 1 = 8.
        {"rounding up",
         MakeOp(OpType_Pooling, UnevenPool()),
         {{{1, 3, 9, 11}}},
         1,
         true,
         {{1, 3, 8, 6}},
         ""},
        {"the same in NHWC",
         MakeOp(OpType_PoolInt8, UnevenPool()),
         {{{1, 9, 11, 3}, {}, NHWC}},
         1,
         true,
         {{1, 8, 6, 3}},
         ""},
        // W (13 - 4) / 2 + 1 = 5.
        {"rounding down",
         MakeOp(OpType_Pooling, UnevenPool([](PoolParamT& p) { p.roundUp = false; })),
         {{{1, 3, 9, 11}}},
         1,
         true,
         {{1, 3, 8, 5}},
         ""},
        // No padding: W ceil(11 / 2) = 6, H ceil(9 / 1) = 9.
        {"padding mode same",
         MakeOp(OpType_Pooling, UnevenPool([](PoolParamT& p) {
                    p.padType = PoolPadType_Same;
                    p.padX = 0;
                })),
         {{{1, 3, 9, 11}}},
         1,
         true,
         {{1, 3, 9, 6}},
         ""},
        // W ceil((11 - 4 + 1) / 2) = 4, H ceil((9 - 2 + 1) / 1) = 8.
        {"padding mode valid",
         MakeOp(OpType_Pooling, UnevenPool([](PoolParamT& p) {
                    p.padType = PoolPadType_Valid;
                    p.padX = 0;
                })),
         {{{1, 3, 9, 11}}},
         1,
         true,
         {{1, 3, 8, 4}},
         ""},
        // Pads top 1, left 0, bottom 2, right 5: W 16, H 12; W (16 - 4 + 1) / 2 + 1 = 7,
        // H (12 - 2) / 1 + 1 = 11.
        {"four pads",
         MakeOp(OpType_Pooling, UnevenPool([](PoolParamT& p) {
                    p.pads = {1, 0, 2, 5};
                })),
         {{{1, 3, 9, 11}}},
         1,
         true,
         {{1, 3, 11, 7}},
         ""},
        // Two pads grow the height only: H 9 + 1 + 3 = 13, W 11: W (11 - 4 + 1) / 2 + 1 = 5,
        // H (13 - 2) / 1 + 1 = 12.
        {"two pads",
         MakeOp(OpType_Pooling, UnevenPool([](PoolParamT& p) {
                    p.pads = {1, 3};
                })),
         {{{1, 3, 9, 11}}},
         1,
         true,
         {{1, 3, 12, 5}},
         ""},
        // A kernel 14 wide is held to the padded width 13: W (13 - 13 + 1) / 2 + 1 = 1.
        {"a kernel held to the width",
         MakeOp(OpType_Pooling, UnevenPool([](PoolParamT& p) { p.kernelX = 14; })),
         {{{1, 3, 9, 11}}},
         1,
         true,
         {{1, 3, 8, 1}},
         ""},
        // A kernel 12 high is held to the height 9: H (9 - 9) / 1 + 1 = 1; W as above, 6.
        {"a kernel held to the height",
         MakeOp(OpType_Pooling, UnevenPool([](PoolParamT& p) { p.kernelY = 12; })),
         {{{1, 3, 9, 11}}},
         1,
         true,
         {{1, 3, 1, 6}},
         ""},
    };
    ExpectCases(cases);
}

template <typename Param>
Param QuantizedPool(PoolPadType mode) {
    Param pool;
    pool.kernelX = 4;
    pool.kernelY = 2;
    pool.strideX = 2;
    pool.strideY = 1;
    pool.padType = mode;
    return pool;
}

TEST_F(PairedSettingsTest, QuantizedPooling) {
    // NHWC input 9 high, 11 wide. Same: W ceil(11 / 2) = 6, H 9; valid: W ceil(8 / 2) = 4,
    // H ceil(8 / 1) = 8.
    const std::vector<RuleCase> cases = {
        {"max, same",
         MakeOp(OpType_QuantizedMaxPool, QuantizedPool<QuantizedMaxPoolParamT>(PoolPadType_Same)),
         {{{1, 9, 11, 3}, {}, NHWC}},
         1,
         true,
         {{1, 9, 6, 3}},
         ""},
        {"max, valid",
         MakeOp(OpType_QuantizedMaxPool, QuantizedPool<QuantizedMaxPoolParamT>(PoolPadType_Valid)),
         {{{1, 9, 11, 3}, {}, NHWC}},
         1,
         true,
         {{1, 8, 4, 3}},
         ""},
        {"average, same",
         MakeOp(OpType_QuantizedAvgPool, QuantizedPool<QuantizedAvgPoolParamT>(PoolPadType_Same)),
         {{{1, 9, 11, 3}, {}, NHWC}},
         1,
         true,
         {{1, 9, 6, 3}},
         ""},
        {"average, valid, NCHW",
         MakeOp(OpType_QuantizedAvgPool, QuantizedPool<QuantizedAvgPoolParamT>(PoolPadType_Valid)),
         {{{1, 3, 9, 11}}},
         1,
         true,
         {{1, 3, 8, 4}},
         ""},
    };
    ExpectCases(cases);
}

TEST_F(PairedSettingsTest, ThreeDimensionalOps) {
    // Input depth 8, height 10, width 10; strides 1, 2, 3; kernels 3, 2, 1; pads 0, 1, 1.
    Convolution3DParamT conv;
    conv.common = std::make_unique<Convolution3DCommonT>();
    conv.common->strides = {1, 2, 3};
    conv.common->kernels = {3, 2, 1};
    conv.common->dilates = {1, 2, 1};
    conv.common->pads = {0, 1, 1};
    conv.common->outputCount = 4;
    Convolution3DParamT same;
    same.common = std::make_unique<Convolution3DCommonT>(*conv.common);
    same.common->padMode = PadMode_Same;
    Pooling3DParamT pool;
    pool.strides = {1, 2, 3};
    pool.kernels = {3, 2, 1};
    pool.pads = {0, 1, 1};
    Pooling3DParamT valid = pool;
    valid.padType = PoolPadType_Valid;
    const std::vector<RuleCase> cases = {
        // Dilated kernels 3, 3, 1: (8 + 0 - 3) / 1 + 1 = 6, (10 + 2 - 3) / 2 + 1 = 5,
        // (10 + 2 - 1) / 3 + 1 = 4.
        {"Convolution3D",
         MakeOp(OpType_Convolution3D, std::move(conv)),
         {{{1, 3, 8, 10, 10}}},
         1,
         true,
         {{1, 4, 6, 5, 4}},
         ""},
        // ceil(8 / 1), ceil(10 / 2), ceil(10 / 3).
        {"Convolution3D same",
         MakeOp(OpType_Convolution3D, std::move(same)),
         {{{1, 3, 8, 10, 10}}},
         1,
         true,
         {{1, 4, 8, 5, 4}},
         ""},
        // (8 + 0 - 3) / 1 + 1 = 6, (10 + 2 - 2) / 2 + 1 = 6, (10 + 2 - 1) / 3 + 1 = 4.
        {"Pooling3D explicit",
         MakeOp(OpType_Pooling3D, pool),
         {{{1, 2, 8, 10, 10}}},
         1,
         true,
         {{1, 2, 6, 6, 4}},
         ""},
        // (8 - 3) / 1 + 1 = 6, (10 - 2) / 2 + 1 = 5, (10 - 1) / 3 + 1 = 4.
        {"Pooling3D valid",
         MakeOp(OpType_Pooling3D, valid),
         {{{1, 2, 8, 10, 10}}},
         1,
         true,
         {{1, 2, 6, 5, 4}},
         ""},
    };
    ExpectCases(cases);
}

TEST_F(PairedSettingsTest, ResizingAndBlockRearrangements) {
    InterpParamT sized;
    sized.outputWidth = 7;
    sized.outputHeight = 5;
    BlockSizeParamT block2;
    block2.blockSize = 2;
    const std::vector<RuleCase> cases = {
        {"Interp to a stated width and height",
         MakeOp(OpType_Interp, sized),
         {{{1, 3, 20, 10}}},
         1,
         true,
         {{1, 3, 5, 7}},
         ""},
        // Blocks 2 down and 3 across; crops 1 above, 0 below, 2 left, 1 right: batch 12 / 6,
        // H 4 x 2 - 1 = 7, W 5 x 3 - 3 = 12.
        {"BatchToSpaceND",
         MakeBareOp(OpType_BatchToSpaceND),
         {{{12, 3, 4, 5}}, {{2}, {2, 3}}, {{2, 2}, {1, 0, 2, 1}}},
         1,
         true,
         {{2, 3, 7, 12}},
         ""},
        {"BatchToSpaceND in NHWC",
         MakeBareOp(OpType_BatchToSpaceND),
         {{{12, 4, 5, 3}, {}, NHWC}, {{2}, {2, 3}}, {{2, 2}, {1, 0, 2, 1}}},
         1,
         true,
         {{2, 7, 12, 3}},
         ""},
        // Blocks 2 down and 3 across; pads 1 above, 0 below, 2 left, 1 right: batch 6,
        // H (9 + 1) / 2 = 5, W (9 + 3) / 3 = 4.
        {"SpaceToBatchND in NHWC",
         MakeBareOp(OpType_SpaceToBatchND),
         {{{1, 9, 9, 3}, {}, NHWC}, {{2}, {2, 3}}, {{2, 2}, {1, 0, 2, 1}}},
         1,
         true,
         {{6, 5, 4, 3}},
         ""},
        {"DepthToSpace",
         MakeOp(OpType_DepthToSpace, block2),
         {{{1, 8, 2, 3}}},
         1,
         true,
         {{1, 2, 4, 6}},
         ""},
        {"DepthToSpace in NHWC",
         MakeOp(OpType_DepthToSpace, block2),
         {{{1, 2, 3, 8}, {}, NHWC}},
         1,
         true,
         {{1, 4, 6, 2}},
         ""},
        {"SpaceToDepth in NHWC",
         MakeOp(OpType_SpaceToDepth, block2),
         {{{1, 4, 6, 3}, {}, NHWC}},
         1,
         true,
         {{1, 2, 3, 12}},
         ""},
    };
    ExpectCases(cases);
}

}  // namespace
