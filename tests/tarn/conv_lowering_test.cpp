// Convolution and deconvolution with weights as inputs against a naive seven-loop convolution
// and a scatter-defined transposed convolution, the adjoint identity between the two,
// InnerProduct against a plain product, and the NC4HW4 wrapper's emitted commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "tarn/geometry/geometry_conv_utils.h"
#include "tests/tarn/conv_lowering_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::LowerAndRun;
using tarn_test::Lowered;
using tarn_test::TensorPtr;

// One geometry shared by the convolution, deconvolution and column tests. The four pads count only
// in Explicit mode; the Same and Valid rows leave them at 0. relu and relu6 may both be set, and
// relu6 then wins.
struct ConvCase {
    const char* name;
    int batch, ic, ih, iw, oc, kh, kw;
    int strideY, strideX, dilateY, dilateX;
    Tarn::PadMode padMode;
    int padTop, padLeft, padBottom, padRight;
    bool bias, relu, relu6;
};

// Includes strides, dilations, every pad mode, asymmetric explicit pads, both activations.
const ConvCase kCases[] = {
    {"plain1x1", 1, 3, 4, 5,     2,     1,    1, 1, 1, 1, 1, Tarn::PadMode_Explicit,
     0,          0, 0, 0, false, false, false},
    {"padded3x3Bias",        2, 3, 5, 5, 4,    3,     3,    1, 1, 1, 1,
     Tarn::PadMode_Explicit, 1, 1, 1, 1, true, false, false},
    {"stride2Same",      1, 2, 7, 6, 3,    3,    3,    2, 2, 1, 1,
     Tarn::PadMode_Same, 0, 0, 0, 0, true, true, false},
    {"dilatedValid",      2, 2, 8, 7, 3,     3,     2,   1, 1, 2, 3,
     Tarn::PadMode_Valid, 0, 0, 0, 0, false, false, true},
    {"asymmetricPads",       1, 3, 6, 5, 2,    2,    3,   2, 1, 1, 2,
     Tarn::PadMode_Explicit, 2, 0, 1, 3, true, true, true},
    {"toOnePixel",           3, 2, 3, 3, 5,    3,    3,    1, 1, 1, 1,
     Tarn::PadMode_Explicit, 0, 0, 0, 0, true, true, false},
};

// Builds a convolution or deconvolution whose weights and bias come as input tensors, so the op
// itself holds settings only. With weightExtents the output count is left at 0, and the lowering
// has to take it from the weight tensor's shape.
Tarn::OpT ConvOp(Tarn::OpType type, const ConvCase& c, bool weightExtents) {
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    auto& common = *conv.common;
    common.kernelX = c.kw;
    common.kernelY = c.kh;
    common.strideX = c.strideX;
    common.strideY = c.strideY;
    common.dilateX = c.dilateX;
    common.dilateY = c.dilateY;
    common.padMode = c.padMode;
    if (c.padMode == Tarn::PadMode_Explicit) {
        // The order is top, left, bottom, right. In the other modes the list stays empty, so the
        // pads must come from the mode.
        common.pads = {c.padTop, c.padLeft, c.padBottom, c.padRight};
    }
    common.outputCount = weightExtents ? 0 : c.oc;
    common.relu = c.relu;
    common.relu6 = c.relu6;
    return tarn_test::MakeOp(type, std::move(conv));
}

// relu6 is tested first because the asymmetricPads case sets both flags: a value of 7.0 must
// become 6.0 there, where relu alone would keep it.
double ClampToCase(const ConvCase& c, double v) {
    if (c.relu6) return std::min(std::max(v, 0.0), 6.0);
    if (c.relu) return std::max(v, 0.0);
    return v;
}

// (padX, padY) of a convolution by the definition of each pad mode.
std::pair<int, int> Pads(const ConvCase& c, int oh, int ow, bool transposed) {
    // Gives only the padding before the first column and row, x first. The padding after the image
    // matters just for the output extents, which the callers pass in.
    if (c.padMode == Tarn::PadMode_Same) {
        if (transposed) {
            // For a transposed convolution input and output change places: the input positions
            // step by the stride and the output is what gets cropped. There is no dilation term,
            // and the table's only Same case has dilation 1.
            return {((c.iw - 1) * c.strideX + c.kw - ow) / 2,
                    ((c.ih - 1) * c.strideY + c.kh - oh) / 2};
        }
        // The total padding is halved rounding down, so an odd one puts the extra pixel after the
        // image. With stride2Same and a 4 x 3 output, the height total is 3 * 2 + 3 - 7 = 2,
        // giving 1 above, and the width total is 2 * 2 + 3 - 6 = 1, giving 0 on the left.
        return {((ow - 1) * c.strideX + (c.kw - 1) * c.dilateX + 1 - c.iw) / 2,
                ((oh - 1) * c.strideY + (c.kh - 1) * c.dilateY + 1 - c.ih) / 2};
    }
    // Serves Valid as well, since the Valid row of the table has zero pads.
    return {c.padLeft, c.padTop};
}

// Reference convolution that gathers, for each output position, the inputs under the kernel. It
// sums in double and returns the values in batch, channel, y, x order. A null b means no bias.
std::vector<double> NaiveConv(const ConvCase& c, const float* x, const float* w, const float* b,
                              int oh, int ow) {
    const auto pads = Pads(c, oh, ow, false);
    std::vector<double> out;
    for (int n = 0; n < c.batch; ++n)
        for (int o = 0; o < c.oc; ++o)
            for (int oy = 0; oy < oh; ++oy)
                for (int ox = 0; ox < ow; ++ox) {
                    double sum = b != nullptr ? b[o] : 0.0;
                    for (int i = 0; i < c.ic; ++i)
                        for (int ky = 0; ky < c.kh; ++ky)
                            for (int kx = 0; kx < c.kw; ++kx) {
                                // Output position and tap give the input position, shifted back by
                                // the padding. In asymmetricPads, with stride 2 and top pad 2,
                                // output row 0 and tap 0 read row -2, which is skipped, while
                                // output row 1 and tap 1 read row 1.
                                const int iy = oy * c.strideY + ky * c.dilateY - pads.second;
                                const int ix = ox * c.strideX + kx * c.dilateX - pads.first;
                                if (iy < 0 || iy >= c.ih || ix < 0 || ix >= c.iw) continue;
                                // The input is widened before the multiplication, so the product
                                // is formed in double and the reference adds no float rounding.
                                // The weights are laid out [oc][ic][kh][kw].
                                sum += double{x[((n * c.ic + i) * c.ih + iy) * c.iw + ix]} *
                                       w[((o * c.ic + i) * c.kh + ky) * c.kw + kx];
                            }
                    out.push_back(ClampToCase(c, sum));
                }
    return out;
}

// Every input pixel scatters its kernel-weighted copy to the output positions it reaches.
std::vector<double> NaiveDeconv(const ConvCase& c, const float* x, const float* w, const float* b,
                                int oh, int ow) {
    const auto pads = Pads(c, oh, ow, true);
    // The zeros are needed: several input pixels add to the same output position, and positions
    // that none reaches must still read 0 before the bias.
    std::vector<double> out(static_cast<size_t>(c.batch) * c.oc * oh * ow, 0.0);
    for (int n = 0; n < c.batch; ++n)
        for (int i = 0; i < c.ic; ++i)
            for (int iy = 0; iy < c.ih; ++iy)
                for (int ix = 0; ix < c.iw; ++ix)
                    for (int o = 0; o < c.oc; ++o)
                        for (int ky = 0; ky < c.kh; ++ky)
                            for (int kx = 0; kx < c.kw; ++kx) {
                                // The same formula as in NaiveConv with input and output
                                // exchanged, which is what makes the two operations adjoint. Here
                                // it is the output position that may fall outside and be cropped.
                                const int oy = iy * c.strideY + ky * c.dilateY - pads.second;
                                const int ox = ix * c.strideX + kx * c.dilateX - pads.first;
                                if (oy < 0 || oy >= oh || ox < 0 || ox >= ow) continue;
                                // The weights are laid out [ic][oc][kh][kw], with the first two
                                // axes the other way round from the convolution's.
                                out[((n * c.oc + o) * oh + oy) * ow + ox] +=
                                    double{x[((n * c.ic + i) * c.ih + iy) * c.iw + ix]} *
                                    w[((i * c.oc + o) * c.kh + ky) * c.kw + kx];
                            }
    // Bias and clamp wait until all scattering is done. Clamping partial sums would give another
    // result, since a later negative term could still bring a value down.
    for (size_t k = 0; k < out.size(); ++k) {
        // Recovers the channel from the flat index. With 5 x 5 planes and 4 channels, k = 130 is
        // plane 5, which is channel 1 of the second batch entry.
        const int o = static_cast<int>(k / (oh * ow) % c.oc);
        out[k] = ClampToCase(c, out[k] + (b != nullptr ? b[o] : 0.0));
    }
    return out;
}

class ConvLoweringTest : public tarn_test::LoweringRunTest,
                         public testing::WithParamInterface<ConvCase> {};

// Each case runs twice, with the output count taken from the settings and from the weight tensor.
// Both must give the same values and the same commands.
TEST_P(ConvLoweringTest, ConvolutionMatchesSevenLoops) {
    const ConvCase& c = GetParam();
    TensorPtr x = Random({c.batch, c.ic, c.ih, c.iw});
    TensorPtr w = Random({c.oc, c.ic, c.kh, c.kw});
    TensorPtr b = Random({c.oc});
    // The list only borrows the tensors, so x, w and b must outlive every run that uses it.
    std::vector<Tensor*> inputs = {x.get(), w.get()};
    if (c.bias) inputs.push_back(b.get());
    for (bool weightExtents : {false, true}) {
        SCOPED_TRACE(weightExtents ? "kernel from the weight" : "kernel from the settings");
        const Tarn::OpT op = ConvOp(Tarn::OpType_Convolution, c, weightExtents);
        // This first run is there for its output shape, which the reference and its Same padding
        // need before the real comparison can start.
        Lowered probe = LowerAndRun(op, inputs, 1, nullptr);
        ASSERT_TRUE(probe.ok) << probe.printed;
        const int oh = probe.shapes[0][2], ow = probe.shapes[0][3];
        const std::vector<double> expected = NaiveConv(c, x->host<float>(), w->host<float>(),
                                                       c.bias ? b->host<float>() : nullptr, oh, ow);
        Lowered lowered = Check(op, inputs, 1, {expected}, 1e-5);
        const bool clamp = c.relu || c.relu6;
        // The bias adds no command of its own here, so a case with bias still expects a single
        // MatMul. Either activation, plain relu included, ends as one ReLU6 command.
        std::vector<int> commands = {Tarn::OpType_MatMul};
        if (clamp) commands.push_back(Tarn::OpType_ReLU6);
        EXPECT_EQ(lowered.commandTypes, commands);
        // A 1 x 1 output is a plain slice of the product; any other one transposes.
        ASSERT_EQ(lowered.regions[0].size(), 1u);
        // toOnePixel has 3 batches of 5 channels and so copies 15 elements in one run; plain1x1
        // has a 4 x 5 output and walks 20 positions.
        EXPECT_EQ(lowered.regions[0][0].size[2], oh * ow == 1 ? c.batch * c.oc : oh * ow);
    }
}

TEST_P(ConvLoweringTest, DeconvolutionMatchesScatter) {
    const ConvCase& c = GetParam();
    TensorPtr x = Random({c.batch, c.ic, c.ih, c.iw});
    // A deconvolution's weights start with the input channels, so the first two extents are
    // swapped against the convolution test.
    TensorPtr w = Random({c.ic, c.oc, c.kh, c.kw});
    TensorPtr b = Random({c.oc});
    std::vector<Tensor*> inputs = {x.get(), w.get()};
    if (c.bias) inputs.push_back(b.get());
    const Tarn::OpT op = ConvOp(Tarn::OpType_Deconvolution, c, false);
    Lowered probe = LowerAndRun(op, inputs, 1, nullptr);
    ASSERT_TRUE(probe.ok) << probe.printed;
    const int oh = probe.shapes[0][2], ow = probe.shapes[0][3];
    const std::vector<double> expected = NaiveDeconv(c, x->host<float>(), w->host<float>(),
                                                     c.bias ? b->host<float>() : nullptr, oh, ow);
    Lowered lowered = Check(op, inputs, 1, {expected}, 1e-5);
    // Unlike in the convolution, the bias is a separate command here. It comes after the reduction
    // and before the clamp, the same order as in NaiveDeconv.
    std::vector<int> commands = {Tarn::OpType_MatMul, Tarn::OpType_Reduction};
    if (c.bias) commands.push_back(Tarn::OpType_BinaryOp);
    if (c.relu || c.relu6) commands.push_back(Tarn::OpType_ReLU6);
    EXPECT_EQ(lowered.commandTypes, commands);
}

// <conv(x), y> = <x, deconv(y)> when the deconvolution uses the convolution's weights, strides,
// dilations and pads and maps back onto x's shape.
TEST_P(ConvLoweringTest, DeconvolutionIsTheAdjointOfConvolution) {
    // A copy, because the activations and the bias have to go: the identity holds for linear maps
    // only.
    ConvCase c = GetParam();
    if (c.padMode == Tarn::PadMode_Same) return;  // the two pad rules differ by design
    c.relu = c.relu6 = c.bias = false;
    TensorPtr x = Random({c.batch, c.ic, c.ih, c.iw});
    TensorPtr w = Random({c.oc, c.ic, c.kh, c.kw});
    Lowered conv =
        LowerAndRun(ConvOp(Tarn::OpType_Convolution, c, false), {x.get(), w.get()}, 1, nullptr);
    ASSERT_TRUE(conv.ok) << conv.printed;
    const std::vector<int> yShape = conv.shapes[0];
    TensorPtr y = Random(yShape);
    ConvCase t = c;
    // Exchanging the channel counts is all the weights need. The convolution's [oc][ic] layout is
    // read by the deconvolution as its own [ic][oc], so w is passed unchanged.
    std::swap(t.ic, t.oc);
    t.ih = yShape[2];
    t.iw = yShape[3];
    // The output shape has to be given, because a strided convolution can map several input sizes
    // to one output size. In asymmetricPads, 5 rows and 6 rows both give 4, so the 4 rows alone
    // don't tell which size to return to.
    const std::vector<std::vector<int>> back = {{c.batch, c.ic, c.ih, c.iw}};
    Lowered deconv = LowerAndRun(ConvOp(Tarn::OpType_Deconvolution, t, false), {y.get(), w.get()},
                                 1, nullptr, &back);
    ASSERT_TRUE(deconv.ok) << deconv.printed;
    double left = 0.0, right = 0.0;
    // The first product runs over the convolution's output shape and the second over x's shape.
    // The two sums have different numbers of terms and agree only if every weight is applied at
    // matching positions.
    for (size_t i = 0; i < conv.values[0].size(); ++i)
        left += conv.values[0][i] * y->host<float>()[i];
    for (size_t i = 0; i < deconv.values[0].size(); ++i) {
        right += deconv.values[0][i] * x->host<float>()[i];
    }
    // The tolerance grows with the product but never falls below 1e-4, since random signs can
    // bring the product itself close to 0.
    EXPECT_NEAR(left, right, 1e-4 * std::max(1.0, std::fabs(left)));
}

// The expansion over the cases takes place when the tests are registered, so the TEST_P further
// down that uses this fixture is covered too.
INSTANTIATE_TEST_SUITE_P(Cases, ConvLoweringTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ConvCase>& info) {
                             // gtest accepts only letters, digits and underscores in these names
                             // and wants each one unique, which binds the name field of every row
                             // in kCases.
                             return std::string(info.param.name);
                         });

// The column tensor read through its regions equals an image-to-column copy made directly,
// with padding read as zero or as the pad tensor's value (a tap that never reaches the image
// included).
TEST_P(ConvLoweringTest, ColumnRegionsEqualADirectImageToColumnCopy) {
    // Checks the first stage of the lowering alone: the regions are built directly and read back,
    // with no matrix product after them.
    const ConvCase& c = GetParam();
    TensorPtr x = Random({c.batch, c.ic, c.ih, c.iw});
    TensorPtr w = Random({c.oc, c.ic, c.kh, c.kw});
    Lowered probe =
        LowerAndRun(ConvOp(Tarn::OpType_Convolution, c, false), {x.get(), w.get()}, 1, nullptr);
    ASSERT_TRUE(probe.ok);
    const int oh = probe.shapes[0][2], ow = probe.shapes[0][3];
    const float* image = x->host<float>();
    // Wide pads make whole taps fall outside the image.
    for (int extra : {0, 4}) {
        auto pads = Pads(c, oh, ow, false);
        // Only the pads grow, while oh and ow stay as they were. In toOnePixel the tap rows then
        // read image rows -4 to -2, so no tap reaches the image and the whole column is padding.
        pads.first += extra;
        pads.second += extra;
        // The value lies outside the [-1, 1) range of the image, so a padded element can't pass
        // for an image element or for a zero.
        TensorPtr padValue = tarn_test::FloatsOf({1}, {-3.5f});
        for (Tensor* pad : {static_cast<Tensor*>(nullptr), padValue.get()}) {
            Tensor column(4, Tensor::CAFFE);
            Tarn::Lowering::IndexCheck check;
            Tarn::ConvLoweringUtils::buildColumnRegions2D(
                &column, x.get(), c.ic, c.kh, c.kw, c.batch, oh, ow, c.ih, c.iw, c.strideY,
                c.strideX, c.dilateY, c.dilateX, pads, 0, pad, check);
            // The checker collects the outcome while the regions are built, so it is asked
            // afterwards. The contents are worth reading only if all extents fitted.
            ASSERT_TRUE(check.fits());
            // The column matrix has one row per kernel tap of each input channel and one column
            // per output position of each batch entry. For padded3x3Bias that is 3 * 3 * 3 = 27
            // rows and 2 * 5 * 5 = 50 columns.
            const int columns = c.batch * oh * ow;
            std::vector<float> expected(static_cast<size_t>(c.ic) * c.kh * c.kw * columns);
            for (int i = 0; i < c.ic; ++i)
                for (int ky = 0; ky < c.kh; ++ky)
                    for (int kx = 0; kx < c.kw; ++kx)
                        for (int n = 0; n < c.batch; ++n)
                            for (int oy = 0; oy < oh; ++oy)
                                for (int ox = 0; ox < ow; ++ox) {
                                    const int iy = oy * c.strideY + ky * c.dilateY - pads.second;
                                    const int ix = ox * c.strideX + kx * c.dilateX - pads.first;
                                    const bool inside =
                                        iy >= 0 && iy < c.ih && ix >= 0 && ix < c.iw;
                                    const int row = (i * c.kh + ky) * c.kw + kx;
                                    // For a tap outside the image this index is meaningless and
                                    // may be negative, so it is used only when inside holds.
                                    const int at = ((n * c.ic + i) * c.ih + iy) * c.iw + ix;
                                    // Row times row length plus column. In padded3x3Bias, channel
                                    // 1 with tap (2, 0) is row 15, and batch 1 with position (0,
                                    // 3) is column 28, so the element is 15 * 50 + 28 = 778.
                                    expected[row * columns + (n * oh + oy) * ow + ox] =
                                        inside ? image[at] : (pad != nullptr ? -3.5f : 0.0f);
                                }
            EXPECT_EQ(tarn_test::Contents<float>(&column), expected)
                << (pad != nullptr ? "with pad value" : "zero padding") << ", extra pad " << extra;
        }
    }
}

// The input extents 4, 5, 3 and the pads 1, 2, 0 differ on every axis, so passing depth, height
// and width in the wrong order would show in the contents.
TEST(ColumnRegions3D, EqualADirectImageToColumnCopy) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    const int batch = 2, ic = 2, id = 4, ih = 5, iw = 3, kd = 2, kh = 3, kw = 2;
    const int sd = 2, sh = 1, sw = 2, dd = 1, dh = 2, dw = 1, pd = 1, ph = 2, pw = 0;
    // A dilated kernel covers (k - 1) * d + 1 elements. The outputs come to (6 - 2) / 2 + 1 = 3
    // deep, (9 - 5) / 1 + 1 = 5 high and (3 - 2) / 2 + 1 = 1 wide.
    const int od = (id + 2 * pd - ((kd - 1) * dd + 1)) / sd + 1;
    const int oh = (ih + 2 * ph - ((kh - 1) * dh + 1)) / sh + 1;
    const int ow = (iw + 2 * pw - ((kw - 1) * dw + 1)) / sw + 1;
    TensorPtr x(Tensor::create<float>({batch, ic, id, ih, iw}, nullptr, Tensor::CAFFE));
    for (int i = 0; i < tarn_test::ElementCount(x.get()); ++i) x->host<float>()[i] = uniform(rng);
    Tensor column(4, Tensor::CAFFE);
    Tarn::Lowering::IndexCheck check;
    Tarn::ConvLoweringUtils::buildColumnRegions3D(&column, x.get(), ic, kd, kh, kw, batch, od, oh,
                                                  ow, id, ih, iw, sd, sh, sw, dd, dh, dw, pd, ph,
                                                  pw, check);
    ASSERT_TRUE(check.fits());
    const int columns = batch * od * oh * ow;
    // Starts at zero, so the taps skipped below already hold the value expected for padding.
    std::vector<float> expected(static_cast<size_t>(ic) * kd * kh * kw * columns, 0.0f);
    for (int c = 0; c < ic; ++c)
        for (int kz = 0; kz < kd; ++kz)
            for (int ky = 0; ky < kh; ++ky)
                for (int kx = 0; kx < kw; ++kx)
                    for (int n = 0; n < batch; ++n)
                        for (int oz = 0; oz < od; ++oz)
                            for (int oy = 0; oy < oh; ++oy)
                                for (int ox = 0; ox < ow; ++ox) {
                                    const int iz = oz * sd + kz * dd - pd;
                                    const int iy = oy * sh + ky * dh - ph;
                                    const int ix = ox * sw + kx * dw - pw;
                                    if (iz < 0 || iz >= id || iy < 0 || iy >= ih || ix < 0 ||
                                        ix >= iw) {
                                        continue;
                                    }
                                    // The same row and column scheme as in the 2D test with depth
                                    // as the outermost spatial axis, for the kernel taps as well
                                    // as for the output positions.
                                    const int row = ((c * kd + kz) * kh + ky) * kw + kx;
                                    const int col = ((n * od + oz) * oh + oy) * ow + ox;
                                    const int at = (((n * ic + c) * id + iz) * ih + iy) * iw + ix;
                                    expected[row * columns + col] = x->host<float>()[at];
                                }
    EXPECT_EQ(tarn_test::Contents<float>(&column), expected);
}

class ConvRefusalTest : public tarn_test::LoweringRunTest {};

// Every row has one thing wrong and must be turned down with a printed line. The output shape is
// given rather than inferred, so the refusal comes from the lowering and not from a shape that
// could not be worked out.
TEST_F(ConvRefusalTest, GroupsChannelLastAndShortOperandsAreRefusedWithALine) {
    const ConvCase c = kCases[1];
    TensorPtr x = Random({1, 3, 5, 5});
    TensorPtr w = Random({4, 3, 3, 3});
    // Holds 72 values where the op needs 4 * 3 * 3 * 3 = 108. The deconvolution row needs the same
    // number, so this tensor is too short for both.
    TensorPtr shortWeights = Random({4, 3, 3, 2});
    // One value fewer than the 4 output channels.
    TensorPtr shortBias = Random({3});
    TensorPtr nhwc = Random({1, 5, 5, 3});
    // Only the layout tag changes; the extents were already given in batch, height, width, channel
    // order.
    nhwc->describe()->layout = Tarn::TARN_DATA_FORMAT_NHWC;
    Tarn::OpT grouped = ConvOp(Tarn::OpType_Convolution, c, false);
    grouped.param.AsConvolution2D()->common->group = 2;
    const std::vector<std::vector<int>> out = {{1, 4, 5, 5}};
    struct Row {
        const char* name;
        Tarn::OpT op;
        std::vector<Tensor*> inputs;
    } rows[] = {
        {"grouped", grouped, {x.get(), w.get()}},
        {"channel last", ConvOp(Tarn::OpType_Convolution, c, false), {nhwc.get(), w.get()}},
        {"short weights",
         ConvOp(Tarn::OpType_Convolution, c, false),
         {x.get(), shortWeights.get()}},
        {"short bias",
         ConvOp(Tarn::OpType_Convolution, c, false),
         {x.get(), w.get(), shortBias.get()}},
        {"deconvolution short weights",
         ConvOp(Tarn::OpType_Deconvolution, c, false),
         {x.get(), shortWeights.get()}},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        Lowered lowered = LowerAndRun(row.op, row.inputs, 1, nullptr, &out, x.get());
        EXPECT_FALSE(lowered.ok);
        EXPECT_NE(lowered.printed.find("Can't lower"), std::string::npos) << lowered.printed;
    }
    // 256 channels x 9 taps x 1024 x 1024 positions: extents only, no memory.
    TensorPtr huge(
        Tensor::createDevice({1, 256, 1024, 1024}, halide_type_of<float>(), Tensor::CAFFE));
    TensorPtr wideWeights = Random({4, 256, 3, 3});
    const std::vector<std::vector<int>> hugeOut = {{1, 4, 1024, 1024}};
    // The column matrix would need 256 * 9 * 1024 * 1024 = 2415919104 elements, above the int32
    // limit of 2147483647. The refusal has to come before any data is touched, since the input has
    // none.
    Lowered lowered = LowerAndRun(ConvOp(Tarn::OpType_Convolution, c, false),
                                  {huge.get(), wideWeights.get()}, 1, nullptr, &hugeOut);
    EXPECT_FALSE(lowered.ok);
    EXPECT_NE(lowered.printed.find("int32"), std::string::npos) << lowered.printed;
}

// ---------------------------------------------------------------------------------------------

Tarn::OpT InnerProduct(int oc, const std::vector<float>& weights, const std::vector<float>& bias) {
    // Here weights and bias sit inside the op instead of arriving as inputs. The weights are laid
    // out [oc][inner], one full row per output.
    Tarn::InnerProductParamT param;
    param.outputCount = oc;
    param.weight = weights;
    param.bias = bias;
    return tarn_test::MakeOp(Tarn::OpType_InnerProduct, std::move(param));
}

std::vector<float> RandomVector(std::mt19937& rng, int n) {
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& f : v) f = uniform(rng);
    return v;
}

class InnerProductTest : public tarn_test::LoweringRunTest {};

// The first extent is the batch and the others are flattened into one row. The shape {2, 3, 4, 5}
// becomes 2 rows of 60, which with 8 outputs takes 480 weights.
TEST_F(InnerProductTest, MatchesAPlainProductForEveryBatchRow) {
    struct Shape {
        std::vector<int> input;
        int oc;
    } shapes[] = {{{1, 10}, 4}, {{3, 7}, 9}, {{2, 3, 4, 5}, 8}};
    for (const Shape& s : shapes) {
        const int batch = s.input[0];
        const int inner = tarn_test::Product(s.input) / batch;
        const std::vector<float> weights = RandomVector(rng, s.oc * inner);
        const std::vector<float> bias = RandomVector(rng, s.oc);
        TensorPtr x = Random(s.input);
        std::vector<double> expected;
        for (int b = 0; b < batch; ++b)
            for (int j = 0; j < s.oc; ++j) {
                double sum = bias[j];
                for (int k = 0; k < inner; ++k) {
                    sum += double{x->host<float>()[b * inner + k]} * weights[j * inner + k];
                }
                expected.push_back(sum);
            }
        // Shape inference keeps the input's rank; the lowering writes (batch, oc) either way.
        const std::vector<std::vector<int>> out = {{batch, s.oc}};
        Lowered lowered =
            Check(InnerProduct(s.oc, weights, bias), {x.get()}, 1, {expected}, 1e-5, &out);
        // The bias is its own command after the product, whereas the convolution with weight
        // inputs expects one MatMul for both.
        EXPECT_EQ(lowered.commandTypes,
                  (std::vector<int>{Tarn::OpType_MatMul, Tarn::OpType_BinaryOp}));
    }
}

// The input has 12 values per row, so 4 outputs need 48 weights and 4 biases. Each row departs
// from that in one place.
TEST_F(InnerProductTest, BadParametersAreRefused) {
    TensorPtr x = Random({2, 12});
    struct Row {
        const char* name;
        Tarn::OpT op;
        // Whether the refusal also prints a line. The first row has 40 weights, a clean multiple
        // of 4 that gives rows of 10 instead of 12, and it is refused silently.
        bool message;
    } rows[] = {
        {"inner size differs", InnerProduct(4, std::vector<float>(40), std::vector<float>(4)),
         false},
        {"output count 0", InnerProduct(0, std::vector<float>(48), std::vector<float>(4)), true},
        {"short bias", InnerProduct(4, std::vector<float>(48), std::vector<float>(3)), true},
        {"weights not a multiple", InnerProduct(5, std::vector<float>(62), std::vector<float>(5)),
         true},
    };
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::vector<std::vector<int>> out = {{2, 4}};
        Lowered lowered = LowerAndRun(row.op, {x.get()}, 1, nullptr, &out);
        EXPECT_FALSE(lowered.ok);
        // Compares emptiness with the expected flag, so an unexpected message fails the test just
        // as a missing one does.
        EXPECT_EQ(lowered.printed.empty(), !row.message) << lowered.printed;
    }
}

// A resize lowers the op again in the same context: the constants are found, not remade, and a
// larger batch reads the one bias row broadcast.
TEST_F(InnerProductTest, ALaterLargerBatchReusesTheConstants) {
    const std::vector<float> weights = RandomVector(rng, 3 * 5), bias = RandomVector(rng, 3);
    tarn_test::PackedOp op(InnerProduct(3, weights, bias));
    // One context and one packed op serve both passes. The constants are looked up by the op's
    // address, so a fresh op or context in the loop would leave nothing to reuse.
    Tarn::GeometryComputer::Context context(single.backend, true);
    const Tarn::GeometryComputer* computer =
        Tarn::GeometryComputer::search(Tarn::OpType_InnerProduct);
    // The order matters: the constants are made while the batch is 1, and the batch of 4 then has
    // to work with them.
    for (int batch : {1, 4}) {
        TensorPtr x = Random({batch, 5});
        Tensor output(2, Tensor::CAFFE);
        Tarn::TensorUtils::setShape(&output, {batch, 3});
        output.buffer().type = halide_type_of<float>();
        Tarn::CommandBuffer raw, final;
        ASSERT_TRUE(computer->compute(op.get(), {x.get()}, {&output}, context, raw));
        // The count is 2 after the first pass and must still be 2 after the second. Constants made
        // again for the new batch would raise it.
        EXPECT_EQ(context.searchConst(op.get()).size(), 2u);
        // The lowering writes to raw, and makeRaster turns that into the command list that is
        // actually run.
        Tarn::GeometryComputerUtils::makeRaster(raw, final, context);
        tarn_test::NaiveRunner runner;
        runner.run(final);
        const std::vector<double> got = runner.values(&output);
        for (int b = 0; b < batch; ++b)
            for (int j = 0; j < 3; ++j) {
                double sum = bias[j];
                for (int k = 0; k < 5; ++k)
                    sum += double{x->host<float>()[b * 5 + k]} * weights[j * 5 + k];
                // All rows of a batch add the same three bias values, so a bias that reached only
                // the first row would fail from b = 1 on.
                EXPECT_NEAR(got[b * 3 + j], sum, 1e-5);
            }
    }
}

// ---------------------------------------------------------------------------------------------

// The lowering alone, for ops that the naive runners cannot run.
struct LoweredOnly {
    bool ok = false;
    std::string printed;
    // Commands and output regions point at tensors held in here, so the result must stay alive
    // while they are inspected.
    Tarn::CommandBuffer buffer;
};

// Takes the op in both forms: opT only selects the computer, while the packed op is what gets
// lowered. The caller owns the packed op because a command may point straight at it, and comparing
// those pointers is part of the tests.
LoweredOnly LowerOnly(const Tarn::OpT& opT, const tarn_test::PackedOp& op,
                      const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                      Tarn::GeometryComputer::Context& context) {
    LoweredOnly result;
    // The capture is kept tight around the lowering, since gtest allows one stdout capture at a
    // time and each must be ended before the next begins.
    testing::internal::CaptureStdout();
    result.ok = Tarn::GeometryComputer::search(opT.type)->compute(op.get(), inputs, outputs,
                                                                  context, result.buffer);
    result.printed = testing::internal::GetCapturedStdout();
    return result;
}

// Makes a tensor with a shape and a layout tag but no data, enough for lowering without running.
// The tag is set afterwards and moves no extents, so the shape must be written in the order that
// the layout implies.
TensorPtr Device(const std::vector<int>& shape, Tarn::TARN_DATA_FORMAT layout) {
    TensorPtr tensor(Tensor::createDevice(shape, halide_type_of<float>(), Tensor::CAFFE));
    tensor->describe()->layout = layout;
    return tensor;
}

class PackedCommandTest : public tarn_test::LoweringRunTest {
  protected:
    // single belongs to the base class and is therefore built before this member. The context is
    // shared by all lowerings within one test.
    Tarn::GeometryComputer::Context context{single.backend, true};
};

// Two different op types go through the same wrapper and are held to the same commands. They are
// lowered but not run, so the 4 output channels of kCases[1] need not agree with the 3 of y.
TEST_F(PackedCommandTest, PackedInputRunsTheOpItselfAndOthersConvertAroundIt) {
    Tarn::PoolParamT pool;
    const Tarn::OpT ops[] = {ConvOp(Tarn::OpType_Convolution, kCases[1], false),
                             tarn_test::MakeOp(Tarn::OpType_Pooling, pool)};
    for (const Tarn::OpT& opT : ops) {
        SCOPED_TRACE(Tarn::EnumNameOpType(opT.type));
        tarn_test::PackedOp op(opT);
        for (auto layout : {Tarn::TARN_DATA_FORMAT_NC4HW4, Tarn::TARN_DATA_FORMAT_NCHW}) {
            TensorPtr x = Device({1, 3, 4, 4}, layout);
            TensorPtr y = Device({1, 3, 4, 4}, layout);
            LoweredOnly lowered = LowerOnly(opT, op, {x.get()}, {y.get()}, context);
            ASSERT_TRUE(lowered.ok);
            ASSERT_EQ(lowered.buffer.commands.size(), 1u);
            const Tarn::Command& command = lowered.buffer.commands[0];
            // The command holds the very op that was passed in, not a rebuilt copy, in both
            // layouts.
            EXPECT_EQ(command.op, op.get());
            if (layout == Tarn::TARN_DATA_FORMAT_NC4HW4) {
                // A packed input needs no conversion: the op reads x and writes y directly, with
                // no temporaries and no regions.
                EXPECT_TRUE(lowered.buffer.heldTensors.empty());
                EXPECT_EQ(command.inputs[0], x.get());
                EXPECT_EQ(command.outputs[0], y.get());
                EXPECT_TRUE(y->describe()->regions.empty());
                continue;
            }
            // Input temporary, then output temporary, both packed; the output reads the latter.
            ASSERT_EQ(lowered.buffer.heldTensors.size(), 2u);
            Tensor* packedIn = lowered.buffer.heldTensors[0].get();
            Tensor* packedOut = lowered.buffer.heldTensors[1].get();
            EXPECT_EQ(packedIn->describe()->layout, Tarn::TARN_DATA_FORMAT_NC4HW4);
            EXPECT_EQ(packedOut->describe()->layout, Tarn::TARN_DATA_FORMAT_NC4HW4);
            EXPECT_EQ(command.inputs[0], packedIn);
            EXPECT_EQ(command.outputs[0], packedOut);
            // Checks the chain from end to end: x is copied into the packed input, the op runs
            // between the two temporaries, and y takes its data from the packed output.
            ASSERT_EQ(packedIn->describe()->regions.size(), 1u);
            EXPECT_EQ(packedIn->describe()->regions[0].sourceTensor, x.get());
            ASSERT_EQ(y->describe()->regions.size(), 1u);
            EXPECT_EQ(y->describe()->regions[0].sourceTensor, packedOut);
            // y has no storage of its own in this case; it is a view made of its regions, so a
            // reader has to go through them.
            EXPECT_EQ(y->describe()->memoryType, Tensor::InsideDescribe::MEMORY_VIRTUAL);
        }
    }
}

TEST_F(PackedCommandTest, ChannelLastInputGetsAPackedCopyInChannelFirstOrder) {
    // The op has no parameters at all, so the conversion around it has to work from the tensors
    // alone.
    const Tarn::OpT opT = tarn_test::MakeBareOp(Tarn::OpType_ConvInt8);
    tarn_test::PackedOp op(opT);
    TensorPtr x = Device({1, 4, 5, 3}, Tarn::TARN_DATA_FORMAT_NHWC);
    TensorPtr y = Device({1, 4, 5, 2}, Tarn::TARN_DATA_FORMAT_NHWC);
    LoweredOnly lowered = LowerOnly(opT, op, {x.get()}, {y.get()}, context);
    ASSERT_TRUE(lowered.ok);
    Tensor* packedIn = lowered.buffer.heldTensors.at(0).get();
    // The channel-last extents 1, 4, 5, 3 are rearranged to batch, channel, height, width.
    EXPECT_EQ(tarn_test::ShapeOf(packedIn), (std::vector<int>{1, 3, 4, 5}));
    // Element (c, y, x) of the packed copy reads x's (y, x, c): a transposing region.
    ASSERT_EQ(packedIn->describe()->regions.size(), 1u);
    const auto& region = packedIn->describe()->regions[0];
    EXPECT_EQ(region.sourceTensor, x.get());
    // In x the element (y, x, c) sits at (y * 5 + x) * 3 + c. The next channel is therefore 1
    // element away and the next pixel 3, also across row ends, so one step of 3 walks the whole 4
    // x 5 plane.
    EXPECT_EQ(region.srcView.stride[1], 1);
    EXPECT_EQ(region.srcView.stride[2], 3);
}

// A coordinate mode with input and output sizes, followed by the scales and offsets the lowered op
// must carry. The two flags are set only in rows whose mode is NotSet, where they stand in for the
// mode.
struct InterpCase {
    const char* name;
    Tarn::CoordinateTransformationMode mode;
    bool alignCorners, halfPixel;
    int resizeType;
    int inH, inW, outH, outW;
    float heightScale, widthScale, heightOffset, widthOffset;
};

// Aligned corners give (4 - 1) / (7 - 1) = 0.5, and an output of 1 gives scale 0, where the
// formula would divide by 0. Half pixels give 4 / 8 = 0.5 with offset 0.5 * 0.5 - 0.5 = -0.25, and
// 6 / 3 = 2 with offset 0.5. The tensorflowHalf row keeps just 0.5 * 0.5 = 0.25. Two NotSet rows
// with resizeType 1 expect offset 0 despite the half-pixel flag, and an unknown mode expects zeros
// throughout.
const InterpCase kInterp[] = {
    {"alignCorners", Tarn::CoordinateTransformationMode_AlignCorners, false, false, 2, 4, 4, 7, 1,
     0.5f, 0.0f, 0, 0},
    {"halfPixels", Tarn::CoordinateTransformationMode_HalfPixels, false, false, 2, 4, 6, 8, 3, 0.5f,
     2.0f, -0.25f, 0.5f},
    {"pytorchHalfToHeightOne", Tarn::CoordinateTransformationMode_PytorchHalfPixels, false, false,
     2, 4, 6, 1, 12, 0.0f, 0.5f, 0.0f, -0.25f},
    {"asymmetric", Tarn::CoordinateTransformationMode_Asymmetric, false, false, 1, 4, 4, 2, 8, 2.0f,
     0.5f, 0, 0},
    {"tensorflowHalf", Tarn::CoordinateTransformationMode_TensorflowHalfPixels, false, false, 2, 4,
     4, 8, 8, 0.5f, 0.5f, 0.25f, 0.25f},
    {"notSetHalfPixel", Tarn::CoordinateTransformationMode_NotSet, false, true, 2, 4, 4, 8, 8, 0.5f,
     0.5f, -0.25f, -0.25f},
    {"notSetHalfPixelNearestAligned", Tarn::CoordinateTransformationMode_NotSet, true, true, 1, 5,
     5, 3, 3, 2.0f, 2.0f, 0, 0},
    {"notSetHalfPixelNearest", Tarn::CoordinateTransformationMode_NotSet, false, true, 1, 4, 4, 8,
     8, 0.5f, 0.5f, 0, 0},
    {"cropAndResize", Tarn::CoordinateTransformationMode_TensorflowCropAndResize, false, false, 2,
     4, 4, 8, 8, 0, 0, 0, 0},
    {"unknownMode", static_cast<Tarn::CoordinateTransformationMode>(9), false, false, 2, 4, 4, 8, 8,
     0, 0, 0, 0},
};

TEST_F(PackedCommandTest, InterpScalesFollowTheCoordinateMode) {
    for (const InterpCase& c : kInterp) {
        SCOPED_TRACE(c.name);
        Tarn::InterpParamT param;
        param.coordMode = c.mode;
        param.alignCorners = c.alignCorners;
        param.halfPixelCenters = c.halfPixel;
        param.resizeType = c.resizeType;
        const Tarn::OpT opT = tarn_test::MakeOp(Tarn::OpType_Interp, param, "interp");
        tarn_test::PackedOp op(opT);
        TensorPtr x = Device({1, 2, c.inH, c.inW}, Tarn::TARN_DATA_FORMAT_NC4HW4);
        TensorPtr y = Device({1, 2, c.outH, c.outW}, Tarn::TARN_DATA_FORMAT_NC4HW4);
        LoweredOnly lowered = LowerOnly(opT, op, {x.get()}, {y.get()}, context);
        if (c.mode == Tarn::CoordinateTransformationMode_TensorflowCropAndResize) {
            // No scales to lower to: refused after the message.
            EXPECT_FALSE(lowered.ok);
            EXPECT_EQ(lowered.printed,
                      "Don't support CoordinateTransformationMode_TensorflowCropAndResize "
                      "currently\n");
            continue;
        }
        ASSERT_TRUE(lowered.ok);
        EXPECT_EQ(lowered.printed, "");
        ASSERT_EQ(lowered.buffer.commands.size(), 1u);
        // This op is built by the lowering with the computed scales, so it is read from the
        // command and not from the op passed in.
        const Tarn::Op* built = lowered.buffer.commands[0].op;
        ASSERT_EQ(built->type(), Tarn::OpType_Interp);
        const Tarn::InterpParam* p = built->param_as_InterpParam();
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->heightScale(), c.heightScale);
        EXPECT_FLOAT_EQ(p->widthScale(), c.widthScale);
        EXPECT_FLOAT_EQ(p->heightOffset(), c.heightOffset);
        EXPECT_FLOAT_EQ(p->widthOffset(), c.widthOffset);
        EXPECT_EQ(p->resizeType(), c.resizeType);
        // The name is optional in the serialized op, so it is checked before its characters are
        // read. A rebuilt op would lose it unless the lowering copied it.
        ASSERT_NE(built->name(), nullptr);
        EXPECT_STREQ(built->name()->c_str(), "interp");
    }
}

// The scales come from the shapes, input over output: 4 / 8 and 6 / 12, both 0.5. The resize
// parameters are left at their defaults.
TEST_F(PackedCommandTest, ResizeBecomesABilinearInterpCarryingItsName) {
    Tarn::ResizeParamT param;
    const Tarn::OpT opT = tarn_test::MakeOp(Tarn::OpType_Resize, param, "upscale");
    tarn_test::PackedOp op(opT);
    TensorPtr x = Device({1, 3, 4, 6}, Tarn::TARN_DATA_FORMAT_NCHW);
    TensorPtr y = Device({1, 3, 8, 12}, Tarn::TARN_DATA_FORMAT_NCHW);
    LoweredOnly lowered = LowerOnly(opT, op, {x.get()}, {y.get()}, context);
    ASSERT_TRUE(lowered.ok);
    ASSERT_EQ(lowered.buffer.commands.size(), 1u);
    const Tarn::Command& command = lowered.buffer.commands[0];
    // The typed accessor returns null if the command still carried the original Resize op, so the
    // check below also proves the change of type.
    const Tarn::InterpParam* p = command.op->param_as_InterpParam();
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(p->heightScale(), 0.5f);
    EXPECT_FLOAT_EQ(p->widthScale(), 0.5f);
    EXPECT_EQ(p->resizeType(), 2);
    EXPECT_EQ(p->heightOffset(), 0.0f);
    EXPECT_EQ(p->widthOffset(), 0.0f);
    EXPECT_STREQ(command.op->name()->c_str(), "upscale");
    // The channel-first tensors get the same packed temporaries as any other wrapped op, so the
    // type change and the layout conversion have to work together.
    EXPECT_EQ(command.inputs[0], lowered.buffer.heldTensors.at(0).get());
    EXPECT_EQ(y->describe()->regions.at(0).sourceTensor, lowered.buffer.heldTensors.at(1).get());
}

}  // namespace
