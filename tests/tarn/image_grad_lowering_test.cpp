// The image-shaped periphery lowerings against naive versions, run by the naive runners and the
// CPU executions: Pooling3D, Convolution3D, Dilation2D, the filter gradient of a convolution
// (held to the adjoint identity on both of its paths), the pooling gradient, and the packed-layout
// wrapper of Pooling, Interp and Resize over NCHW and NHWC inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/tarn/conv_lowering_fixture.h"
#include "tests/tarn/image_op_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::Coordinates;
using tarn_test::Flat;
using tarn_test::LowerAndRun;
using tarn_test::Lowered;
using tarn_test::Product;
using tarn_test::TensorPtr;

// Adds nothing to its base, which supplies the random generator and the backend used below; the
// class exists to group these tests under one name.
class ImageLoweringTest : public tarn_test::LoweringRunTest {};

// ---------------------------------------------------------------------------------------------
// Pooling3D

struct Pool3DCase {
    const char* name;
    std::vector<int> shape;  // N, C, D, H, W
    // The arrays run depth, height, width, the order of the last three entries of shape. For a
    // global case they are ignored and may be zero.
    int kernel[3], stride[3], pad[3];
    Tarn::PoolType type;
    bool global;
};

// Reads everything but the shape, so a case can be given another shape, even one of four
// dimensions, and still produce the same op.
Tarn::OpT Pool3DOp(const Pool3DCase& c) {
    Tarn::Pooling3DParamT param;
    param.kernels = {c.kernel[0], c.kernel[1], c.kernel[2]};
    param.strides = {c.stride[0], c.stride[1], c.stride[2]};
    param.pads = {c.pad[0], c.pad[1], c.pad[2]};
    param.type = c.type;
    param.isGlobal = c.global;
    return tarn_test::MakeOp(Tarn::OpType_Pooling3D, param);
}

// Height and width first, their average counting the padding as an explicit-pad pooling does;
// then depth, its average over the slices inside the input only.
std::vector<double> NaivePool3D(const Pool3DCase& c, const std::vector<double>& x,
                                const std::vector<int>& out) {
    const int N = c.shape[0], C = c.shape[1], D = c.shape[2], H = c.shape[3], W = c.shape[4];
    int k[3], s[3], p[3];
    for (int i = 0; i < 3; ++i) {
        // A global pooling is a window the size of the input, with stride 1 and no padding, which
        // leaves one output position.
        k[i] = c.global ? c.shape[2 + i] : c.kernel[i];
        s[i] = c.global ? 1 : c.stride[i];
        p[i] = c.global ? 0 : c.pad[i];
    }
    const bool max = c.type == Tarn::PoolType_MaxPool;
    std::vector<double> y;
    for (int n = 0; n < N; ++n)
        for (int ch = 0; ch < C; ++ch)
            for (int od = 0; od < out[2]; ++od)
                for (int oy = 0; oy < out[3]; ++oy)
                    for (int ox = 0; ox < out[4]; ++ox) {
                        // Minus infinity is the neutral start of a maximum; zero would win over
                        // inputs that are all negative.
                        double depthAcc = max ? -INFINITY : 0.0;
                        int slices = 0;
                        // Slices outside the input are skipped and not counted. In avgPadded,
                        // depth kernel 3 with pad 1 makes the first window cover slices -1, 0 and
                        // 1, so its depth average divides by 2. An average window must meet at
                        // least one slice, as the count is the divisor.
                        for (int d = od * s[0] - p[0]; d < od * s[0] - p[0] + k[0]; ++d) {
                            if (d < 0 || d >= D) continue;
                            const int y0 = oy * s[1] - p[1], x0 = ox * s[2] - p[2];
                            double acc = max ? -INFINITY : 0.0;
                            // Clamping both ends to the input means the padding is never read.
                            // Only the divisor of the average knows about it.
                            for (int a = std::max(y0, 0); a < std::min(y0 + k[1], H); ++a)
                                for (int b = std::max(x0, 0); b < std::min(x0 + k[2], W); ++b) {
                                    const double v = x[(((n * C + ch) * D + d) * H + a) * W + b];
                                    acc = max ? std::max(acc, v) : acc + v;
                                }
                            if (!max) {
                                // The divisor is the window cut at the padded border, not at the
                                // input. In avgPadded the first column window starts at -1 and
                                // ends before 2, a width of 3; with two rows the sum of 4 values
                                // is divided by 6.
                                acc /= (std::min(y0 + k[1], H + p[1]) - y0) *
                                       (std::min(x0 + k[2], W + p[2]) - x0);
                            }
                            depthAcc = max ? std::max(depthAcc, acc) : depthAcc + acc;
                            ++slices;
                        }
                        y.push_back(max ? depthAcc : depthAcc / slices);
                    }
    return y;
}

// The global case must stay at index 3, where the test on four dimensions picks it up. In
// maxDepthCopy the depth window is 1 with stride 1, so the depth pass merely copies, but two
// poolings are still expected.
const Pool3DCase kPool3D[] = {
    {"max2x2x2", {2, 3, 4, 4, 5}, {2, 2, 2}, {2, 2, 2}, {0, 0, 0}, Tarn::PoolType_MaxPool, false},
    {"avgPadded", {1, 5, 5, 4, 4}, {3, 2, 3}, {2, 1, 2}, {1, 0, 1}, Tarn::PoolType_AvePool, false},
    {"maxDepthCopy",
     {2, 2, 3, 5, 4},
     {1, 3, 2},
     {1, 2, 1},
     {0, 1, 0},
     Tarn::PoolType_MaxPool,
     false},
    {"globalAvg", {2, 3, 3, 2, 4}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, Tarn::PoolType_AvePool, true},
};

TEST_F(ImageLoweringTest, Pooling3DMatchesANaivePoolingOfBothPasses) {
    for (const Pool3DCase& c : kPool3D) {
        SCOPED_TRACE(c.name);
        TensorPtr x = Random(c.shape);
        const Tarn::OpT op = Pool3DOp(c);
        // This first run supplies the output shape, which the naive version needs before the
        // expected values can be worked out and checked.
        Lowered probe = LowerAndRun(op, {x.get()}, 1, nullptr);
        ASSERT_TRUE(probe.ok) << probe.printed;
        const std::vector<double> expected =
            NaivePool3D(c, tarn_test::Values(x.get()), probe.shapes[0]);
        Lowered lowered = Check(op, {x.get()}, 1, {expected}, 1e-5);
        EXPECT_EQ(lowered.commandTypes,
                  (std::vector<int>{Tarn::OpType_Pooling, Tarn::OpType_Pooling}));
        EXPECT_EQ(lowered.heldTensors, 4u);
    }
}

TEST_F(ImageLoweringTest, GlobalPooling3DOnFourDimensionsIsOneGlobalPooling) {
    // NaivePool3D reads five dimensions and cannot serve this shape, so the test looks at the
    // commands and not at values. Without a depth axis there is no second pass and nothing to hold
    // between passes.
    Pool3DCase c = kPool3D[3];
    c.shape = {1, 2, 3, 4};
    TensorPtr x = Random(c.shape);
    const std::vector<std::vector<int>> shapes = {{1, 2, 1, 1}};
    Lowered lowered = LowerAndRun(Pool3DOp(c), {x.get()}, 1, nullptr, &shapes);
    ASSERT_TRUE(lowered.ok);
    EXPECT_EQ(lowered.commandTypes, std::vector<int>{Tarn::OpType_Pooling});
    EXPECT_EQ(lowered.heldTensors, 0u);
}

// ---------------------------------------------------------------------------------------------
// Convolution3D

struct Conv3DCase {
    const char* name;
    int batch, ic, oc;
    // Each array runs depth, height, width. The two activation flags may both be set, in which
    // case the result is that of relu6.
    int in[3], kernel[3], stride[3], dilate[3], pad[3];
    bool relu, relu6;
};

// Index 0 also serves the test of refused weights, which relies on its 3 input channels, 4 output
// channels and unit kernel. In toOnePoint the kernel is as large as the input, so one position
// remains per output channel.
const Conv3DCase kConv3D[] = {
    {"pointwise", 2, 3, 4, {3, 4, 5}, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, false, false},
    {"padded", 1, 2, 3, {4, 5, 4}, {3, 3, 2}, {1, 2, 1}, {1, 1, 1}, {1, 1, 0}, true, false},
    {"dilatedRelu6", 2, 2, 2, {5, 4, 6}, {2, 2, 2}, {1, 1, 2}, {2, 1, 2}, {0, 1, 1}, true, true},
    {"toOnePoint", 2, 3, 5, {2, 2, 2}, {2, 2, 2}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, false, true},
};

Tarn::OpT Conv3DOp(const Conv3DCase& c, std::vector<float> weight, std::vector<float> bias) {
    Tarn::Convolution3DParamT param;
    param.common.reset(new Tarn::Convolution3DCommonT);
    auto& common = *param.common;
    common.kernels = {c.kernel[0], c.kernel[1], c.kernel[2]};
    common.strides = {c.stride[0], c.stride[1], c.stride[2]};
    common.dilates = {c.dilate[0], c.dilate[1], c.dilate[2]};
    common.pads = {c.pad[0], c.pad[1], c.pad[2]};
    common.outputCount = c.oc;
    common.relu = c.relu;
    common.relu6 = c.relu6;
    param.weight = std::move(weight);
    param.bias = std::move(bias);
    return tarn_test::MakeOp(Tarn::OpType_Convolution3D, param);
}

// Draws from the caller's generator and advances it, so changing a count or the order of calls
// changes the values drawn afterwards.
std::vector<float> RandomFloats(std::mt19937& rng, int n) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> values(n);
    for (float& v : values) v = uniform(rng);
    return values;
}

TEST_F(ImageLoweringTest, Convolution3DMatchesANaiveConvolution) {
    for (const Conv3DCase& c : kConv3D) {
        SCOPED_TRACE(c.name);
        // The number of weights behind one output channel. For the padded case it is 2 * 3 * 3 * 2
        // = 36, and with 3 output channels the op takes 108 weights.
        const int K = c.ic * c.kernel[0] * c.kernel[1] * c.kernel[2];
        const std::vector<float> w = RandomFloats(rng, c.oc * K);
        const std::vector<float> b = RandomFloats(rng, c.oc);
        TensorPtr x = Random({c.batch, c.ic, c.in[0], c.in[1], c.in[2]});
        const Tarn::OpT op = Conv3DOp(c, w, b);
        Lowered probe = LowerAndRun(op, {x.get()}, 1, nullptr);
        ASSERT_TRUE(probe.ok) << probe.printed;
        const std::vector<int> out = probe.shapes[0];
        const std::vector<double> xs = tarn_test::Values(x.get());
        std::vector<double> expected;
        for (int i = 0; i < Product(out); ++i) {
            const std::vector<int> o = Coordinates(out, i);
            // Dimension 1 of the output is the channel, and each channel has one bias.
            double sum = b[o[1]];
            for (int ci = 0; ci < c.ic; ++ci)
                for (int kd = 0; kd < c.kernel[0]; ++kd)
                    for (int ky = 0; ky < c.kernel[1]; ++ky)
                        for (int kx = 0; kx < c.kernel[2]; ++kx) {
                            // The input coordinate of one kernel tap: output position times
                            // stride, plus tap times dilation, minus the leading pad. In the
                            // padded case, output row 0 with tap 0 gives 0 + 0 - 1 = -1, which
                            // lies in the padding.
                            const int at[3] = {o[2] * c.stride[0] + kd * c.dilate[0] - c.pad[0],
                                               o[3] * c.stride[1] + ky * c.dilate[1] - c.pad[1],
                                               o[4] * c.stride[2] + kx * c.dilate[2] - c.pad[2]};
                            bool inside = true;
                            for (int a = 0; a < 3; ++a) inside &= at[a] >= 0 && at[a] < c.in[a];
                            // Padding counts as zero, so a tap that leaves the input on any axis
                            // adds nothing to the sum.
                            if (!inside) continue;
                            // Weights are ordered output channel, input channel, depth, row,
                            // column, with the column varying fastest. The op must be given its
                            // weights in this order for the sums to agree.
                            sum +=
                                xs[Flat({c.batch, c.ic, c.in[0], c.in[1], c.in[2]},
                                        {o[0], ci, at[0], at[1], at[2]})] *
                                double{
                                    w[(((o[1] * c.ic + ci) * c.kernel[0] + kd) * c.kernel[1] + ky) *
                                          c.kernel[2] +
                                      kx]};
                        }
            // Relu6 comes first: once the sum lies between 0 and 6, the relu below changes
            // nothing, so setting both flags equals relu6 alone.
            if (c.relu6) sum = std::min(std::max(sum, 0.0), 6.0);
            if (c.relu) sum = std::max(sum, 0.0);
            expected.push_back(sum);
        }
        Lowered lowered = Check(op, {x.get()}, 1, {expected}, 1e-5);
        // The convolution becomes one matrix product. Either flag adds a single command of type
        // ReLU6; with relu alone the expected values are still not cut at 6.
        std::vector<int> commands = {Tarn::OpType_MatMul};
        if (c.relu || c.relu6) commands.push_back(Tarn::OpType_ReLU6);
        EXPECT_EQ(lowered.commandTypes, commands);
    }
}

TEST_F(ImageLoweringTest, Convolution3DRefusesWeightsOrBiasOfTheWrongLength) {
    const Conv3DCase& c = kConv3D[0];
    TensorPtr x = Random({c.batch, c.ic, c.in[0], c.in[1], c.in[2]});
    // The output shape is handed over instead of being worked out, so the counts are judged by the
    // lowering itself. A unit kernel with unit stride keeps the input's extents.
    const std::vector<std::vector<int>> shapes = {{c.batch, c.oc, c.in[0], c.in[1], c.in[2]}};
    struct Case {
        int weights, biases;
        const char* message;
    };
    // The pointwise case needs 4 * 3 * 1 = 12 weights and 4 biases. The rows try one bias too
    // many, one too few, and one weight too many.
    const Case cases[] = {
        {12, 5, "Can't lower Convolution3D: bias count is not the output channel count\n"},
        {12, 3, "Can't lower Convolution3D: bias count is not the output channel count\n"},
        {13, 4, "Can't lower Convolution3D: weight count is not output channels times kernel\n"},
    };
    for (const Case& e : cases) {
        Lowered lowered = LowerAndRun(
            Conv3DOp(c, std::vector<float>(e.weights, 1.0f), std::vector<float>(e.biases, 0.0f)),
            {x.get()}, 1, nullptr, &shapes);
        EXPECT_FALSE(lowered.ok);
        EXPECT_EQ(lowered.printed, e.message);
    }
}

// ---------------------------------------------------------------------------------------------
// Dilation2D

// Convolution settings of a window; the pads (top, left, bottom, right) count in explicit mode.
Tarn::Convolution2DT WindowedConv(int kh, int kw, int strideY, int strideX, int dilateY,
                                  int dilateX, Tarn::PadMode padMode, std::vector<int> pads,
                                  int outputCount) {
    // The arguments put height before width, while the fields are X and Y; swapping them would go
    // unnoticed for square windows.
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    conv.common->kernelX = kw;
    conv.common->kernelY = kh;
    conv.common->strideX = strideX;
    conv.common->strideY = strideY;
    conv.common->dilateX = dilateX;
    conv.common->dilateY = dilateY;
    conv.common->padMode = padMode;
    conv.common->outputCount = outputCount;
    // In the other modes the pads argument is dropped and the op carries none, so the lowering has
    // to derive the padding itself.
    if (padMode == Tarn::PadMode_Explicit) conv.common->pads = std::move(pads);
    return conv;
}

struct DilationCase {
    const char* name;
    int batch, channels, ih, iw, kh, kw, strideY, strideX, dilateY, dilateX;
    Tarn::PadMode padMode;
    int padTop, padLeft, padBottom, padRight;
    // When set, the test shifts the input so that all its values are -2 or lower.
    bool negative;
};

// Of the modes, Explicit takes the four pads as given, and the zeros in the Same and Valid rows
// are not used.
const DilationCase kDilation[] = {
    {"pointwise", 1, 3, 4, 5, 1, 1, 1, 1, 1, 1, Tarn::PadMode_Explicit, 0, 0, 0, 0, false},
    {"sameBorders", 2, 2, 5, 5, 3, 3, 1, 1, 1, 1, Tarn::PadMode_Same, 0, 0, 0, 0, true},
    {"stridedDilated", 1, 3, 7, 6, 2, 3, 2, 1, 2, 2, Tarn::PadMode_Valid, 0, 0, 0, 0, true},
    // Kernel rows 0 and 2 of the top-left output reach only padding.
    {"tapsInPaddingOnly", 1, 2, 3, 3, 3, 3, 1, 1, 3, 3, Tarn::PadMode_Explicit, 3, 3, 3, 3, true},
};

TEST_F(ImageLoweringTest, Dilation2DMatchesANaiveMaximumAtBordersAndOnNegativeInputs) {
    for (const DilationCase& c : kDilation) {
        SCOPED_TRACE(c.name);
        TensorPtr x = Random({c.batch, c.channels, c.ih, c.iw});
        if (c.negative) {
            for (int i = 0; i < Product({c.batch, c.channels, c.ih, c.iw}); ++i) {
                // Inputs at or below -2 plus kernel values below 1 stay under -1. A padding tap
                // wrongly taken as zero, or a maximum started from zero, would then win and show
                // up in the result.
                x->host<float>()[i] = -std::fabs(x->host<float>()[i]) - 2.0f;
            }
        }
        // One kernel plane per channel, since a dilation never mixes channels.
        const std::vector<float> kernel = RandomFloats(rng, c.channels * c.kh * c.kw);
        Tarn::Convolution2DT conv =
            WindowedConv(c.kh, c.kw, c.strideY, c.strideX, c.dilateY, c.dilateX, c.padMode,
                         {c.padTop, c.padLeft, c.padBottom, c.padRight}, c.channels);
        conv.weight = kernel;
        const Tarn::OpT op = tarn_test::MakeOp(Tarn::OpType_Dilation2D, conv);
        Lowered probe = LowerAndRun(op, {x.get()}, 1, nullptr);
        ASSERT_TRUE(probe.ok) << probe.printed;
        const int oh = probe.shapes[0][2], ow = probe.shapes[0][3];
        int padY = c.padTop, padX = c.padLeft;
        // Same mode puts half of the total padding in front, rounded down. For sameBorders that is
        // ((5 - 1) * 1 + (3 - 1) * 1 + 1 - 5) / 2 = 1, so the window is centred.
        if (c.padMode == Tarn::PadMode_Same) {
            padY = ((oh - 1) * c.strideY + (c.kh - 1) * c.dilateY + 1 - c.ih) / 2;
            padX = ((ow - 1) * c.strideX + (c.kw - 1) * c.dilateX + 1 - c.iw) / 2;
        } else if (c.padMode == Tarn::PadMode_Valid) {
            padY = padX = 0;
        }
        const std::vector<double> xs = tarn_test::Values(x.get());
        std::vector<double> expected;
        for (int n = 0; n < c.batch; ++n)
            for (int ch = 0; ch < c.channels; ++ch)
                for (int oy = 0; oy < oh; ++oy)
                    for (int ox = 0; ox < ow; ++ox) {
                        double best = -INFINITY;
                        for (int ky = 0; ky < c.kh; ++ky)
                            for (int kx = 0; kx < c.kw; ++kx) {
                                const int iy = oy * c.strideY + ky * c.dilateY - padY;
                                const int ix = ox * c.strideX + kx * c.dilateX - padX;
                                // A tap outside the input is left out of the maximum altogether
                                // and does not take part as zero.
                                if (iy < 0 || iy >= c.ih || ix < 0 || ix >= c.iw) continue;
                                // The sum is formed in double and rounded to float before it is
                                // compared. That gives the same value as adding the two floats
                                // directly, which is what allows the check below a tolerance of
                                // zero.
                                best = std::max(
                                    best, static_cast<double>(static_cast<float>(
                                              xs[((n * c.channels + ch) * c.ih + iy) * c.iw + ix] +
                                              kernel[(ch * c.kh + ky) * c.kw + kx])));
                            }
                        expected.push_back(best);
                    }
        Lowered lowered = Check(op, {x.get()}, 1, {expected}, 0.0);
        // One addition of input and kernel followed by one reduction, whatever the number of taps.
        EXPECT_EQ(lowered.commandTypes,
                  (std::vector<int>{Tarn::OpType_BinaryOp, Tarn::OpType_Reduction}));
    }
}

// A stride, a dilation or a pad whose index arithmetic passes int32 is refused, even where the
// output is one position and every extent fits: the row step of a region, the input coordinate of
// any tap (one past the input included), a pad worked out from a stride. The lowering alone runs,
// on headers without memory.
TEST_F(ImageLoweringTest, WindowLoweringsRefuseStepsPastTheInt32Range) {
    // The value itself fits an int32, so the op can hold it. It is the products and sums formed
    // from it that pass the limit.
    constexpr int kHuge = 1 << 30;
    struct Case {
        const char* name;
        Tarn::OpT op;
        std::vector<std::vector<int>> inputs;
        std::vector<int> output;
        const char* message;
    };
    // A kernel one column wide on a single channel, so that only the row arithmetic can go out of
    // range. The weights match the kernel in number, or the op could be refused for another
    // reason.
    auto dilation = [](int kh, int strideY, int dilateY, std::vector<int> pads) {
        Tarn::Convolution2DT conv =
            WindowedConv(kh, 1, strideY, 1, dilateY, 1, Tarn::PadMode_Explicit, pads, 1);
        conv.weight.assign(kh, 0.5f);
        return tarn_test::MakeOp(Tarn::OpType_Dilation2D, conv);
    };
    // The op holds no weights; the rows that use it pass the kernel as the second input.
    auto deconvolution = [](int kh, int strideY, int dilateY) {
        return tarn_test::MakeOp(
            Tarn::OpType_Deconvolution,
            WindowedConv(kh, 1, strideY, 1, dilateY, 1, Tarn::PadMode_Explicit, {0, 0, 0, 0}, 1));
    };
    auto filter = [](int strideY) {
        Tarn::Convolution2DT conv =
            WindowedConv(1, 1, strideY, 1, 1, 1, Tarn::PadMode_Explicit, {0, 0, 0, 0}, 1);
        conv.common->group = 1;
        return tarn_test::MakeOp(Tarn::OpType_Conv2DBackPropFilter, conv);
    };
    // The kernel is one row high. The width and the two strides are free, so that one row can
    // target the row step and another the same-size pad.
    auto poolGrad = [](int kw, int strideY, int strideX, Tarn::PoolPadType padType) {
        Tarn::PoolParamT param;
        param.kernelX = kw;
        param.kernelY = 1;
        param.strideX = strideX;
        param.strideY = strideY;
        param.padType = padType;
        param.type = Tarn::PoolType_AvePool;
        return tarn_test::MakeOp(Tarn::OpType_PoolGrad, param);
    };
    // The unit window suits the last row, where 4 depth slices times a plane of 32768 * 32768 =
    // 2^30 make 2^32 elements.
    Pool3DCase flat = {"", {}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, Tarn::PoolType_MaxPool, false};
    // The stride is large along depth only. The plane holds 2 * 1024 positions, which multiply
    // that stride to 2^41.
    Conv3DCase deep = {"",        1,         1,     1,    {2, 2, 1024}, {1, 1, 1}, {kHuge, 1, 1},
                       {1, 1, 1}, {0, 0, 0}, false, false};
    const char* offsets = "offsets or strides past the int32 range";
    const Case cases[] = {
        // The row step stride * width: 2^30 * 1024.
        {"rowStep",
         dilation(1, kHuge, 1, {0, 0, 0, 0}),
         {{1, 1, 2, 1024}},
         {1, 1, 1, 1024},
         offsets},
        // The last tap (kernel - 1) * dilation = 2^31, past an input of two rows.
        {"tapReach", dilation(3, 1, kHuge, {0, 0, 0, 0}), {{1, 1, 2, 4}}, {1, 1, 1, 4}, offsets},
        // A negative pad after the tap offset: 2^30 + 2^30.
        {"padAndReach",
         dilation(2, 1, kHuge, {-kHuge, 0, -kHuge, 0}),
         {{1, 1, 2, 4}},
         {1, 1, 1, 4},
         offsets},
        // The plane step of a three-dimensional window: 2^30 * 2 * 1024.
        {"planeStep",
         Conv3DOp(deep, {1.0f}, {0.0f}),
         {{1, 1, 2, 2, 1024}},
         {1, 1, 1, 2, 1024},
         offsets},
        // The scatter's row step stride * output width: 2^30 * 4.
        {"deconvolutionRowStep",
         deconvolution(1, kHuge, 1),
         {{1, 1, 1, 4}, {1, 1, 1, 1}},
         {1, 1, 1, 4},
         offsets},
        // The output row of the last tap, (kernel - 1) * dilation = 2^31.
        {"deconvolutionTapReach",
         deconvolution(3, 1, kHuge),
         {{1, 1, 1, 4}, {1, 1, 3, 1}},
         {1, 1, 1, 4},
         offsets},
        // The row step of each tap's slice on the depthwise path, and of the columns on the
        // general one: 2^30 * 1024.
        {"filterDepthwiseRowStep",
         filter(kHuge),
         {{1, 1, 2, 1024}, {1, 1, 1, 1024}},
         {1, 1, 1, 1},
         offsets},
        {"filterGeneralRowStep",
         filter(kHuge),
         {{1, 2, 2, 1024}, {1, 3, 1, 1024}},
         {3, 2, 1, 1},
         offsets},
        // The row step strideH * width of a kernel position: 2^30 * 4.
        {"poolGradRowStep",
         poolGrad(1, kHuge, 1, Tarn::PoolPadType_Valid),
         {{1, 1, 2, 4}, {1, 1, 1, 4}, {1, 1, 1, 4}},
         {1, 1, 2, 4},
         offsets},
        // The same-size pad (ow - 1) * strideW / 2 = 2^31 - 1, and so the last window's
        // coordinate 2^31 + 2.
        {"poolGradSamePad",
         poolGrad(2, 1, kHuge, Tarn::PoolPadType_Same),
         {{1, 1, 1, 4}, {1, 1, 1, 5}, {1, 1, 1, 5}},
         {1, 1, 1, 4},
         offsets},
        // The depth pass holds the input's 4 slices beside a 32768 x 32768 output plane.
        {"pooling3DDepthBesidePlane",
         Pool3DOp(flat),
         {{1, 1, 4, 1, 1}},
         {1, 1, 1, 32768, 32768},
         "sizes past the int32 range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Owns the tensors for the whole iteration, while the vector beside it holds bare pointers
        // to them.
        std::vector<TensorPtr> held;
        std::vector<Tensor*> inputs;
        for (const std::vector<int>& shape : c.inputs) {
            held.emplace_back(Tensor::createDevice(shape, halide_type_of<float>(), Tensor::CAFFE));
            inputs.push_back(held.back().get());
        }
        const std::vector<std::vector<int>> shapes = {c.output};
        // The final argument keeps the commands from running. These tensors have no memory, so the
        // test must stop after the lowering.
        Lowered lowered = LowerAndRun(c.op, inputs, 1, nullptr, &shapes, nullptr, false);
        EXPECT_FALSE(lowered.ok);
        // The op's own name is put into the message, which lets rows of different ops share one
        // text.
        EXPECT_EQ(lowered.printed, std::string("Can't lower ") + Tarn::EnumNameOpType(c.op.type) +
                                       ": " + c.message + "\n");
    }
}

// A same-size pad worked out from a stride near the int32 limit: with ow = 3 and a stride of
// 3 * 2^29 the pad is 1610612735, so only the middle window sees the input, at columns 1 and 2.
TEST_F(ImageLoweringTest, PoolGradWorksOutTheSamePadOfALargeStrideWithoutOverflow) {
    Tarn::PoolParamT param;
    param.kernelX = 2;
    param.kernelY = 1;
    // Twice this stride is 3221225472, past the int32 range, although the halved pad fits again.
    // The intermediate product therefore needs a wider type.
    param.strideX = 3 << 29;
    param.strideY = 1;
    param.padType = Tarn::PoolPadType_Same;
    param.type = Tarn::PoolType_AvePool;
    TensorPtr x = Random({1, 1, 1, 4});
    // Windows 0 and 2 fall wholly outside the input, so 10 and 30 go nowhere. The middle one
    // starts at 1610612736 - 1610612735 = 1 and spreads 20 over its two columns, 10 each.
    TensorPtr dy = tarn_test::FloatsOf({1, 1, 1, 3}, {10.0f, 20.0f, 30.0f});
    const std::vector<std::vector<int>> shapes = {{1, 1, 1, 4}};
    // The slot of the pooled output is filled with the gradient as well: the expected average
    // gradient does not depend on the pooled values, and the shape is right.
    Check(tarn_test::MakeOp(Tarn::OpType_PoolGrad, param), {x.get(), dy.get(), dy.get()}, 1,
          {{0.0, 10.0, 10.0, 0.0}}, 0.0, &shapes);
}

// ---------------------------------------------------------------------------------------------
// Conv2DBackPropFilter

struct FilterCase {
    const char* name;
    // The depthwise path is meant where input channels, output channels and group are all equal.
    // That includes oneChannel, where all three are 1.
    int batch, ic, oc, ih, iw, kh, kw, strideY, strideX, dilateY, dilateX, group;
    Tarn::PadMode padMode;
    // The same amounts are used at the bottom and on the right, in the op as well as in the size
    // formula of the test.
    int padTop, padLeft;
};

// Index 3 is reused by the test on packed inputs, which relies on its stride 1 and pad 1 keeping
// the image size.
const FilterCase kFilter[] = {
    {"general1x1", 2, 3, 4, 4, 5, 1, 1, 1, 1, 1, 1, 1, Tarn::PadMode_Explicit, 0, 0},
    {"generalPadded", 1, 2, 3, 5, 6, 3, 2, 2, 1, 1, 2, 1, Tarn::PadMode_Explicit, 1, 1},
    {"generalSame", 2, 3, 2, 6, 5, 3, 3, 2, 2, 1, 1, 1, Tarn::PadMode_Same, 0, 0},
    {"depthwise3x3", 2, 3, 3, 5, 5, 3, 3, 1, 1, 1, 1, 3, Tarn::PadMode_Explicit, 1, 1},
    {"depthwiseStrided", 1, 5, 5, 7, 6, 2, 3, 2, 2, 2, 1, 5, Tarn::PadMode_Same, 0, 0},
    {"oneChannel", 2, 1, 1, 4, 4, 2, 2, 1, 1, 1, 1, 1, Tarn::PadMode_Explicit, 0, 0},
    // Column 0 and row 0 of the kernel never reach the input.
    {"depthwiseDeadTaps", 1, 2, 2, 3, 3, 3, 3, 1, 1, 2, 2, 2, Tarn::PadMode_Explicit, 4, 4},
};

Tarn::OpT FilterOp(const FilterCase& c) {
    Tarn::Convolution2DT conv =
        WindowedConv(c.kh, c.kw, c.strideY, c.strideX, c.dilateY, c.dilateX, c.padMode,
                     {c.padTop, c.padLeft, c.padTop, c.padLeft}, c.oc);
    conv.common->group = c.group;
    return tarn_test::MakeOp(Tarn::OpType_Conv2DBackPropFilter, conv);
}

// The forward convolution whose weight gradient the op computes, by its definition.
std::vector<double> NaiveForward(const FilterCase& c, const std::vector<double>& x,
                                 const std::vector<double>& w, int oh, int ow, int padY, int padX) {
    // Channels per group on each side. With 3 input channels, 3 output channels and 3 groups both
    // are 1, so output channel o reads input channel o alone; with one group it reads all of them.
    const int perGroup = c.ic / c.group, outPerGroup = c.oc / c.group;
    std::vector<double> y;
    for (int n = 0; n < c.batch; ++n)
        for (int o = 0; o < c.oc; ++o)
            for (int oy = 0; oy < oh; ++oy)
                for (int ox = 0; ox < ow; ++ox) {
                    double sum = 0.0;
                    const int g = o / outPerGroup;
                    for (int i = 0; i < perGroup; ++i)
                        for (int ky = 0; ky < c.kh; ++ky)
                            for (int kx = 0; kx < c.kw; ++kx) {
                                const int iy = oy * c.strideY + ky * c.dilateY - padY;
                                const int ix = ox * c.strideX + kx * c.dilateX - padX;
                                if (iy < 0 || iy >= c.ih || ix < 0 || ix >= c.iw) continue;
                                // The weight is laid out as output channel, input channel within
                                // the group, row, column. This has to agree with the gradient's
                                // shape in the test, since both are indexed flat.
                                sum += x[((n * c.ic + g * perGroup + i) * c.ih + iy) * c.iw + ix] *
                                       w[((o * perGroup + i) * c.kh + ky) * c.kw + kx];
                            }
                    y.push_back(sum);
                }
    return y;
}

TEST_F(ImageLoweringTest, FilterGradientSatisfiesTheAdjointIdentityOnBothPaths) {
    for (const FilterCase& c : kFilter) {
        SCOPED_TRACE(c.name);
        const Tarn::OpT op = FilterOp(c);
        int oh, ow;
        if (c.padMode == Tarn::PadMode_Same) {
            // Same mode rounds the division up: 6 rows at stride 2 give 3. The explicit branch
            // uses the reach of the dilated kernel: generalPadded has (5 + 2 - 2 - 1) / 2 + 1 = 3
            // rows.
            oh = (c.ih + c.strideY - 1) / c.strideY;
            ow = (c.iw + c.strideX - 1) / c.strideX;
        } else {
            oh = (c.ih + 2 * c.padTop - (c.kh - 1) * c.dilateY - 1) / c.strideY + 1;
            ow = (c.iw + 2 * c.padLeft - (c.kw - 1) * c.dilateX - 1) / c.strideX + 1;
        }
        int padY = c.padTop, padX = c.padLeft;
        if (c.padMode == Tarn::PadMode_Same) {
            // A stride larger than the kernel can make the total negative, and then there is no
            // padding at all. For generalSame the width gives (4 + 2 + 1 - 5) / 2 = 1.
            padY = std::max(0, ((oh - 1) * c.strideY + (c.kh - 1) * c.dilateY + 1 - c.ih) / 2);
            padX = std::max(0, ((ow - 1) * c.strideX + (c.kw - 1) * c.dilateX + 1 - c.iw) / 2);
        }
        TensorPtr x = Random({c.batch, c.ic, c.ih, c.iw});
        TensorPtr dy = Random({c.batch, c.oc, oh, ow});
        const bool depthwise = c.ic == c.oc && c.oc == c.group;
        // A depthwise kernel has one input channel per output channel; the general path here has
        // one group and so spans them all.
        const std::vector<int> wShape = {c.oc, depthwise ? 1 : c.ic, c.kh, c.kw};
        const std::vector<std::vector<int>> shapes = {wShape};
        const std::vector<double> xs = tarn_test::Values(x.get()),
                                  dys = tarn_test::Values(dy.get());
        // The gradient by its definition: each weight's sum of input times output gradient.
        std::vector<double> expected(Product(wShape), 0.0);
        for (int k = 0; k < Product(wShape); ++k) {
            std::vector<double> unit(Product(wShape), 0.0);
            // The convolution is linear in its weights, so its output for a kernel that is 1 at
            // position k and 0 elsewhere is the derivative by that weight. Multiplying it with the
            // output gradient and summing gives entry k.
            unit[k] = 1.0;
            const std::vector<double> y = NaiveForward(c, xs, unit, oh, ow, padY, padX);
            for (size_t i = 0; i < y.size(); ++i) expected[k] += y[i] * dys[i];
        }
        Lowered lowered = Check(op, {x.get(), dy.get()}, 1, {expected}, 1e-5, &shapes);
        // The lines below read the computed values, which a failed run does not provide. The
        // failure has been reported by then, so the loop goes on to the next case.
        if (!lowered.ok) continue;
        if (!depthwise) {
            EXPECT_EQ(lowered.commandTypes, std::vector<int>{Tarn::OpType_MatMul});
        } else {
            // Three commands are spent on each tap that sees the input. How many do depends on the
            // case, so the test fixes the multiple and not the total.
            EXPECT_EQ(lowered.commandTypes.size() % 3, 0u);
        }
        // sum(dW . W) = <conv(x, W), dy> for any W.
        std::vector<double> w(Product(wShape));
        for (double& v : w) v = std::uniform_real_distribution<double>(-1, 1)(rng);
        const std::vector<double> y = NaiveForward(c, xs, w, oh, ow, padY, padX);
        double left = 0.0, right = 0.0;
        for (size_t k = 0; k < w.size(); ++k) left += lowered.values[0][k] * w[k];
        for (size_t i = 0; i < y.size(); ++i) right += y[i] * dys[i];
        // The tolerance scales with the result once that exceeds 1 and stays absolute below, so a
        // sum that happens to be near zero does not demand impossible precision.
        EXPECT_NEAR(left, right, 1e-4 * std::max(1.0, std::fabs(right)));
    }
}

TEST_F(ImageLoweringTest, DepthwiseFilterGradientConvertsPackedInputsFirst) {
    const FilterCase& c = kFilter[3];
    TensorPtr x = Random({c.batch, c.ic, c.ih, c.iw});
    TensorPtr dy = Random({c.batch, c.oc, c.ih, c.iw});
    // This changes the layout tag alone and does not rearrange the memory, so the values would not
    // mean anything here. The test therefore looks at the commands and temporaries only.
    x->describe()->layout = Tarn::TARN_DATA_FORMAT_NC4HW4;
    dy->describe()->layout = Tarn::TARN_DATA_FORMAT_NC4HW4;
    const std::vector<std::vector<int>> shapes = {{c.oc, 1, c.kh, c.kw}};
    Lowered lowered = LowerAndRun(FilterOp(c), {x.get(), dy.get()}, 1, nullptr, &shapes);
    ASSERT_TRUE(lowered.ok) << lowered.printed;
    // Nine taps of three commands and six temporaries, after the two converted copies.
    EXPECT_EQ(lowered.commandTypes.size(), 27u);
    EXPECT_EQ(lowered.heldTensors, 2u + 9u * 6u);
    // The output is gathered from one region per tap of the 3 x 3 kernel.
    EXPECT_EQ(lowered.regions[0].size(), 9u);
}

// Every tap of every image is visited, and on the depthwise path each tap that sees the input
// gets commands of its own: kernels past those bounds are refused with a line.
TEST_F(ImageLoweringTest, FilterGradientRefusesKernelsOfTooManyPositions) {
    struct Case {
        FilterCase c;
        std::vector<int> dy;
        const char* message;
    };
    // In the depthwise row, tap 0 covers input rows -32 to 31 and tap 64 covers rows 32 to 95, so
    // even the outermost taps overlap rows 0 to 63. The general row counts 2 * 1024 * 513 =
    // 1,050,624 regions, slightly more than 2^20.
    const Case cases[] = {
        // All 65 x 65 taps of a depthwise kernel see a 64 x 64 input padded by 32.
        {{"depthwise", 1, 1, 1, 64, 64, 65, 65, 1, 1, 1, 1, 1, Tarn::PadMode_Explicit, 32, 32},
         {1, 1, 64, 64},
         "Can't lower Conv2DBackPropFilter: too many kernel positions\n"},
        // Two images of 1024 x 513 taps: more column regions than a tensor takes.
        {{"general", 2, 2, 3, 4, 4, 1024, 513, 1, 1, 1, 1, 1, Tarn::PadMode_Explicit, 0, 0},
         {2, 3, 1, 1},
         "Can't lower Conv2DBackPropFilter: too many regions\n"},
    };
    for (const Case& row : cases) {
        const FilterCase& c = row.c;
        SCOPED_TRACE(c.name);
        // Headers without memory are enough because the lowering refuses before anything runs, as
        // the last argument of the call below also demands.
        TensorPtr x(Tensor::createDevice({c.batch, c.ic, c.ih, c.iw}, halide_type_of<float>(),
                                         Tensor::CAFFE));
        TensorPtr dy(Tensor::createDevice(row.dy, halide_type_of<float>(), Tensor::CAFFE));
        const std::vector<std::vector<int>> shapes = {{c.oc, c.ic / c.group, c.kh, c.kw}};
        Lowered lowered =
            LowerAndRun(FilterOp(c), {x.get(), dy.get()}, 1, nullptr, &shapes, nullptr, false);
        EXPECT_FALSE(lowered.ok);
        EXPECT_EQ(lowered.printed, row.message);
    }
}

// ---------------------------------------------------------------------------------------------
// PoolGrad

struct PoolGradCase {
    const char* name;
    int batch, channels, ih, iw, kh, kw, strideY, strideX;
    Tarn::PoolPadType padType;
    bool global;
    // Rounds the input so that windows hold equal maxima, which decides how the gradient is handed
    // out among them.
    bool ties;
};

// The global row leaves kernel and stride at zero, and the test replaces them with the image size.
const PoolGradCase kPoolGrad[] = {
    {"valid2x2", 1, 2, 4, 4, 2, 2, 2, 2, Tarn::PoolPadType_Valid, false, false},
    {"validOverlapping", 2, 3, 5, 6, 3, 2, 1, 2, Tarn::PoolPadType_Valid, false, true},
    {"sameBorders", 1, 3, 5, 5, 3, 3, 2, 2, Tarn::PoolPadType_Same, false, true},
    {"sameWide", 2, 2, 4, 7, 2, 4, 1, 3, Tarn::PoolPadType_Same, false, false},
    {"global", 2, 3, 3, 4, 0, 0, 0, 0, Tarn::PoolPadType_Valid, true, true},
};

// The pooling type is a separate argument because each case is run once for the maximum and once
// for the average.
Tarn::OpT PoolGradOp(const PoolGradCase& c, Tarn::PoolType type) {
    Tarn::PoolParamT param;
    param.kernelX = c.kw;
    param.kernelY = c.kh;
    param.strideX = c.strideX;
    param.strideY = c.strideY;
    param.padType = c.padType;
    param.isGlobal = c.global;
    param.type = type;
    return tarn_test::MakeOp(Tarn::OpType_PoolGrad, param);
}

TEST_F(ImageLoweringTest, PoolGradMatchesANaiveGradientForMaxAndAverage) {
    for (const PoolGradCase& c : kPoolGrad) {
        for (Tarn::PoolType type : {Tarn::PoolType_MaxPool, Tarn::PoolType_AvePool}) {
            SCOPED_TRACE(testing::Message() << c.name << (type == 0 ? " max" : " average"));
            const int kh = c.global ? c.ih : c.kh, kw = c.global ? c.iw : c.kw;
            // With kernel and stride both equal to the image, the size formula below gives (ih -
            // ih) / ih + 1 = 1, one output per plane.
            const int sy = c.global ? c.ih : c.strideY, sx = c.global ? c.iw : c.strideX;
            int oh, ow, padY = 0, padX = 0;
            if (c.padType == Tarn::PoolPadType_Same) {
                oh = (c.ih + sy - 1) / sy;
                ow = (c.iw + sx - 1) / sx;
                // For sameWide the width is (7 + 3 - 1) / 3 = 3 windows, and the pad is ((3 - 1) *
                // 3 + 4 - 7) / 2 = 1.
                padY = std::max(0, ((oh - 1) * sy + kh - c.ih) / 2);
                padX = std::max(0, ((ow - 1) * sx + kw - c.iw) / 2);
            } else {
                oh = (c.ih - kh) / sy + 1;
                ow = (c.iw - kw) / sx + 1;
            }
            const std::vector<int> inShape = {c.batch, c.channels, c.ih, c.iw};
            const std::vector<int> outShape = {c.batch, c.channels, oh, ow};
            TensorPtr x = Random(inShape);
            // Values on a coarse grid make several elements of a window share its maximum.
            if (c.ties) {
                for (int i = 0; i < Product(inShape); ++i) {
                    // Rounds to steps of one half: 0.3 is doubled to 0.6, rounded to 1 and halved
                    // to 0.5.
                    x->host<float>()[i] = std::round(x->host<float>()[i] * 2.0f) / 2.0f;
                }
            }
            const std::vector<double> xs = tarn_test::Values(x.get());
            TensorPtr dy = Random(outShape);
            const std::vector<double> dys = tarn_test::Values(dy.get());
            // Filled in by the loop below with the maximum of each window. This has to be finished
            // before the op runs, because the gradient of a maximum finds its elements by
            // comparing the input with these values.
            TensorPtr y = tarn_test::FloatsOf(outShape, {});
            std::vector<double> expected(Product(inShape), 0.0);
            // Batch and channel are folded into one plane index, as pooling mixes neither.
            for (int plane = 0; plane < c.batch * c.channels; ++plane)
                for (int oy = 0; oy < oh; ++oy)
                    for (int ox = 0; ox < ow; ++ox) {
                        double best = -INFINITY;
                        // Calls the visitor with the flat input index of each window position that
                        // lies inside the input. It is used twice, and the order counts: the first
                        // pass has to settle the maximum before the second can tell which elements
                        // reach it.
                        auto each = [&](auto visit) {
                            for (int ky = 0; ky < kh; ++ky)
                                for (int kx = 0; kx < kw; ++kx) {
                                    const int iy = oy * sy + ky - padY, ix = ox * sx + kx - padX;
                                    if (iy < 0 || iy >= c.ih || ix < 0 || ix >= c.iw) continue;
                                    visit((plane * c.ih + iy) * c.iw + ix);
                                }
                        };
                        each([&](int i) { best = std::max(best, xs[i]); });
                        const int o = (plane * oh + oy) * ow + ox;
                        y->host<float>()[o] = static_cast<float>(best);
                        each([&](int i) {
                            if (type == Tarn::PoolType_AvePool) {
                                // The divisor is the whole kernel area, also at the border. In
                                // sameBorders the corner window sees 4 of its 9 positions, and
                                // each of them receives a ninth of the gradient, not a quarter.
                                expected[i] += dys[o] / (kh * kw);
                            } else if (xs[i] >= best) {
                                // Elements that tie for the maximum each receive the full
                                // gradient; it is not divided among them.
                                expected[i] += dys[o];
                            }
                        });
                    }
            const std::vector<std::vector<int>> shapes = {inShape};
            Lowered lowered = Check(PoolGradOp(c, type), {x.get(), y.get(), dy.get()}, 1,
                                    {expected}, 1e-5, &shapes);
            if (lowered.ok && type == Tarn::PoolType_AvePool) {
                // An average needs no comparison with the pooled output, so one reduction does the
                // work however large the kernel is.
                EXPECT_EQ(lowered.commandTypes, std::vector<int>{Tarn::OpType_Reduction});
            }
        }
    }
}

TEST_F(ImageLoweringTest, PoolGradRefusesWithItsMessages) {
    // Takes plain integers so that values the enums do not offer can be cast in, such as pooling
    // type 2 or pad type 3.
    auto op = [](int type, int padType, int kernel, int stride) {
        Tarn::PoolParamT param;
        param.type = static_cast<Tarn::PoolType>(type);
        param.padType = static_cast<Tarn::PoolPadType>(padType);
        param.kernelX = param.kernelY = kernel;
        param.strideX = param.strideY = stride;
        return tarn_test::MakeOp(Tarn::OpType_PoolGrad, param);
    };
    // x and the output take `x`, y and dy take `dy`; headers only, as the lowering alone runs.
    struct Case {
        Tarn::OpT op;
        const char* message;
        // The defaults fit together, a 2 x 2 window with stride 2 over 4 x 4 giving 2 x 2. Rows
        // that test only a setting therefore cannot fail on their shapes.
        std::vector<int> x = {1, 1, 4, 4};
        std::vector<int> dy = {1, 1, 2, 2};
    };
    // Pad type 0 appears with both pooling types because both have to refuse it. In the shape
    // rows, first the batch and then the channel count differs, while the image sizes agree.
    const Case cases[] = {
        {op(2, 1, 2, 2), "Pool type not supported!\n"},
        {op(0, 0, 2, 2), "Pool padtype not supported!\n"},
        {op(1, 0, 2, 2), "Pool padtype not supported!\n"},
        {op(0, 3, 2, 2), "Pool padtype not supported!\n"},
        {op(0, 1, 0, 2), "Can't lower PoolGrad: kernel or stride not positive\n"},
        {op(1, 2, 2, -1), "Can't lower PoolGrad: kernel or stride not positive\n"},
        // The regions read x and dy plane by plane: their planes must be the same.
        {op(1, 1, 2, 2),
         "Can't lower PoolGrad: x, y, dy and the output disagree in shape\n",
         {1, 1, 4, 4},
         {2, 1, 2, 2}},
        {op(0, 1, 2, 2),
         "Can't lower PoolGrad: x, y, dy and the output disagree in shape\n",
         {1, 2, 4, 4},
         {1, 1, 2, 2}},
        // Four dy-shaped temporaries per position of the maximum: 4 x 2^30 elements.
        {op(0, 1, 2, 1),
         "Can't lower PoolGrad: sizes past the int32 range\n",
         {1, 1, 2, 2},
         {1, 1, 1 << 15, 1 << 15}},
        // 1025 x 1025 kernel positions to visit.
        {op(1, 1, 1025, 1), "Can't lower PoolGrad: too many regions\n", {1, 1, 1, 1}, {1, 1, 1, 1}},
        // All 65 x 65 positions of a same-size window over 64 x 64 see the input.
        {op(0, 2, 65, 1),
         "Can't lower PoolGrad: too many kernel positions\n",
         {1, 1, 64, 64},
         {1, 1, 64, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TensorPtr x(Tensor::createDevice(c.x, halide_type_of<float>(), Tensor::CAFFE));
        TensorPtr dy(Tensor::createDevice(c.dy, halide_type_of<float>(), Tensor::CAFFE));
        const std::vector<std::vector<int>> shapes = {c.x};
        Lowered lowered =
            LowerAndRun(c.op, {x.get(), dy.get(), dy.get()}, 1, nullptr, &shapes, nullptr, false);
        EXPECT_FALSE(lowered.ok);
        EXPECT_EQ(lowered.printed, c.message);
    }
}

TEST_F(ImageLoweringTest, MaxPoolGradWithOneSeeingPositionIsAViewAndWithNoneIsZero) {
    // A 1 x 1 kernel: one position, no sum command.
    PoolGradCase one = {"one", 1, 2, 3, 3, 1, 1, 1, 1, Tarn::PoolPadType_Valid, false, false};
    // The input is also passed as the pooled output, since a 1 x 1 maximum returns its input
    // unchanged. All elements are then maxima, and the result must equal the output gradient
    // exactly.
    TensorPtr x = Random({1, 2, 3, 3});
    TensorPtr dy = Random({1, 2, 3, 3});
    const std::vector<std::vector<int>> shapes = {{1, 2, 3, 3}};
    Lowered lowered = Check(PoolGradOp(one, Tarn::PoolType_MaxPool), {x.get(), x.get(), dy.get()},
                            1, {tarn_test::Values(dy.get())}, 0.0, &shapes);
    // Three commands serve the single position. A closing Reduction would show that the sum over
    // positions was emitted for just one term.
    EXPECT_EQ(lowered.commandTypes,
              (std::vector<int>{Tarn::OpType_BinaryOp, Tarn::OpType_Cast, Tarn::OpType_BinaryOp}));
}

// ---------------------------------------------------------------------------------------------
// Pooling, Interp and Resize through the packed-layout wrapper

// The data of a channel-first (n, c, h, w) array laid out as `layout`, in a tensor of that layout
// (packed memory for NC4HW4).
TensorPtr LaidOutTensor(const std::vector<int>& nchw, const std::vector<double>& values,
                        Tarn::TARN_DATA_FORMAT layout) {
    const int N = nchw[0], C = nchw[1], H = nchw[2], W = nchw[3];
    TensorPtr t;
    if (layout == Tarn::TARN_DATA_FORMAT_NC4HW4) {
        t.reset(Tensor::create<float>(nchw, nullptr, Tensor::CAFFE_C4));
        // The loop below writes real channels only. Five channels packed in fours occupy two
        // blocks, and the three unused lanes of the second would otherwise hold whatever the
        // memory contained.
        std::fill(t->host<float>(), t->host<float>() + t->elementSize(), 0.0f);
    } else if (layout == Tarn::TARN_DATA_FORMAT_NHWC) {
        t.reset(Tensor::create<float>({N, H, W, C}, nullptr, Tensor::TENSORFLOW));
    } else {
        t.reset(Tensor::create<float>(nchw, nullptr, Tensor::CAFFE));
    }
    // The lowering goes by this tag, so it has to agree with the memory order chosen above.
    t->describe()->layout = layout;
    for (int n = 0; n < N; ++n)
        for (int c = 0; c < C; ++c)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    const double v = values[((n * C + c) * H + y) * W + x];
                    int64_t at = ((n * C + c) * H + y) * W + x;
                    if (layout == Tarn::TARN_DATA_FORMAT_NC4HW4) {
                        at = tarn_test::PackedIndex(n, c, y, x, C, H, W);
                    } else if (layout == Tarn::TARN_DATA_FORMAT_NHWC) {
                        // Channels vary fastest here: with 5 channels, image 0, row 0, column 2,
                        // channel 1 lands at 2 * 5 + 1 = 11.
                        at = ((n * H + y) * W + x) * C + c;
                    }
                    t->host<float>()[at] = static_cast<float>(v);
                }
    return t;
}

// Channel-first values from a run's output in `layout`.
std::vector<double> ChannelFirst(const std::vector<double>& values, const std::vector<int>& nchw,
                                 Tarn::TARN_DATA_FORMAT layout) {
    // Only NHWC results are reordered. Those of a packed run are used as they come and so have to
    // arrive channel first already. The shape argument is channel first in all cases, also for
    // NHWC values.
    if (layout != Tarn::TARN_DATA_FORMAT_NHWC) return values;
    const int N = nchw[0], C = nchw[1], H = nchw[2], W = nchw[3];
    std::vector<double> out(values.size());
    for (int n = 0; n < N; ++n)
        for (int c = 0; c < C; ++c)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    out[((n * C + c) * H + y) * W + x] = values[((n * H + y) * W + x) * C + c];
    return out;
}

TEST_F(ImageLoweringTest, WrappedImageOpsGiveTheSameResultInEveryLayout) {
    std::vector<std::pair<std::string, Tarn::OpT>> ops;
    Tarn::PoolParamT maxPool;
    maxPool.kernelX = maxPool.kernelY = 3;
    maxPool.strideX = maxPool.strideY = 2;
    maxPool.padX = maxPool.padY = 1;
    ops.push_back({"maxPool", tarn_test::MakeOp(Tarn::OpType_Pooling, maxPool)});
    // Copies the kernel, stride and pads of the maximum, then changes the type and the pad mode.
    // Both give the same output size: (6 + 2 - 3) / 2 + 1 = 3 rows with explicit pads, and 6 / 2 =
    // 3 in same mode.
    Tarn::PoolParamT averagePool = maxPool;
    averagePool.type = Tarn::PoolType_AvePool;
    averagePool.padType = Tarn::PoolPadType_Same;
    ops.push_back({"averagePool", tarn_test::MakeOp(Tarn::OpType_Pooling, averagePool)});
    for (int mode = 0; mode <= 5; ++mode) {
        Tarn::InterpParamT interp;
        interp.coordMode = static_cast<Tarn::CoordinateTransformationMode>(mode);
        // The resize type alternates with the coordinate mode, 2 on even modes and 1 on odd ones,
        // so both types are covered without running all combinations.
        interp.resizeType = mode % 2 == 0 ? 2 : 1;
        ops.push_back(
            {"interpMode" + std::to_string(mode), tarn_test::MakeOp(Tarn::OpType_Interp, interp)});
    }
    ops.push_back({"resize", tarn_test::MakeOp(Tarn::OpType_Resize, Tarn::ResizeParamT())});
    // Five channels do not fill the second block of four, which brings the unused lanes of the
    // packed layout into play. Height and width differ, so swapped axes would show.
    const std::vector<int> inShape = {2, 5, 6, 7};
    TensorPtr source = Random(inShape);
    const std::vector<double> xs = tarn_test::Values(source.get());
    for (const auto& entry : ops) {
        SCOPED_TRACE(entry.first);
        const bool pooling = entry.second.type == Tarn::OpType_Pooling;
        // The resizing ops get their target size from here: height grows from 6 to 9 while width
        // shrinks from 7 to 5, which covers both directions in one run.
        const std::vector<int> outShape =
            pooling ? std::vector<int>{2, 5, 3, 4} : std::vector<int>{2, 5, 9, 5};
        std::vector<std::vector<double>> results;
        // The packed layout has to stay first, because the comparisons below take result 0 as the
        // reference.
        for (auto layout : {Tarn::TARN_DATA_FORMAT_NC4HW4, Tarn::TARN_DATA_FORMAT_NCHW,
                            Tarn::TARN_DATA_FORMAT_NHWC}) {
            TensorPtr x = LaidOutTensor(inShape, xs, layout);
            const std::vector<std::vector<int>> shapes = {
                layout == Tarn::TARN_DATA_FORMAT_NHWC
                    ? std::vector<int>{outShape[0], outShape[2], outShape[3], outShape[1]}
                    : outShape};
            // Runs on the fixture's backend, unlike the tests above that pass null in this place.
            Lowered lowered =
                LowerAndRun(entry.second, {x.get()}, 1, single.backend.get(), &shapes);
            ASSERT_TRUE(lowered.ok) << lowered.printed;
            results.push_back(ChannelFirst(lowered.values[0], outShape, layout));
        }
        // Compared without any tolerance: a layout may change where the values lie but not a
        // single bit of the arithmetic.
        EXPECT_EQ(results[1], results[0]) << "NCHW differs from NC4HW4";
        EXPECT_EQ(results[2], results[0]) << "NHWC differs from NC4HW4";
    }
}

}  // namespace
