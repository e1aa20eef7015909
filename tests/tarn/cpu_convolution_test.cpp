// The float convolution executors (1x1, tiled, grouped) chosen by the factory, against a naive
// direct convolution in double; the factory's choices; the padding helpers; the context cache of
// a streaming input.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/compute/conv_1x1.h"
#include "tarn/backend/cpu/compute/conv_depthwise_3x3.h"
#include "tarn/backend/cpu/compute/conv_grouped.h"
#include "tarn/backend/cpu/compute/conv_int8_weight.h"
#include "tarn/backend/cpu/compute/conv_tiled.h"
#include "tarn/backend/cpu/compute/conv_winograd.h"
#include "tarn/backend/cpu/compute/convolution_common.h"
#include "tarn/backend/cpu/compute/convolution_factory.h"
#include "tarn/backend/cpu/compute/deconv_stride.h"
#include "tarn/backend/cpu/compute/depthwise_kernels.h"
#include "tarn/backend/cpu/cpu_deconvolution.h"
#include "tarn/backend/cpu/cpu_depthwise.h"
#include "tests/tarn/conv_lowering_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::TensorPtr;

// One convolution case, filled by position in the tests, so the field order is part of every spec:
// sizes run height before width and the output channels come after the input size. {"1x1 stride 2
// relu6", 1, 5, 7, 6, 8, 1, 1, 2, 2} is batch 1, 5 channels of 7 x 6, 8 output channels, a 1 x 1
// kernel and stride 2 both ways. A field inserted in the middle would shift the later values
// without a compile error where the types convert.
struct ConvSpec {
    const char* name;
    int batch, ic, ih, iw, oc, kh, kw;
    int strideY = 1, strideX = 1, dilateY = 1, dilateX = 1;
    Tarn::PadMode padMode = Tarn::PadMode_Explicit;
    // Stored in the op for explicit mode alone; for Same and Valid the reference replaces them
    // with its own values.
    int padTop = 0, padLeft = 0, padBottom = 0, padRight = 0;
    int group = 1;
    // With both set, relu6 decides, here in Activate and in the executors' clamp range.
    bool relu = false, relu6 = false;
};

// Builds the op with random weights, then random biases, in [-1, 1). Both come from the caller's
// generator, so the order of draws fixes the data: a draw added here changes the values of all
// later ones in the test.
Tarn::OpT SpecConvOp(const ConvSpec& s, std::mt19937& rng) {
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    auto& c = *conv.common;
    c.kernelX = s.kw;
    c.kernelY = s.kh;
    c.strideX = s.strideX;
    c.strideY = s.strideY;
    c.dilateX = s.dilateX;
    c.dilateY = s.dilateY;
    c.padMode = s.padMode;
    // The list is ordered top, left, bottom, right. In the other modes it stays empty, so the pads
    // have to be derived from the sizes.
    if (s.padMode == Tarn::PadMode_Explicit)
        c.pads = {s.padTop, s.padLeft, s.padBottom, s.padRight};
    c.group = s.group;
    c.inputCount = s.ic;
    c.outputCount = s.oc;
    c.relu = s.relu;
    c.relu6 = s.relu6;
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    // Layout [oc][ic / group][kh][kw], the one NaiveConvReference indexes. Two groups from 6 to 4
    // channels with a 3 x 3 kernel need 4 * 3 * 9 = 108 weights.
    conv.weight.resize(size_t(s.oc) * (s.ic / s.group) * s.kh * s.kw);
    for (float& w : conv.weight) w = uniform(rng);
    conv.bias.resize(s.oc);
    for (float& b : conv.bias) b = uniform(rng);
    return tarn_test::MakeOp(Tarn::OpType_Convolution, std::move(conv), "conv");
}

// A packed tensor with memory of the backend's, released by the holder.
struct PackedConv {
    // createDevice gives the tensor its shape without host memory; the memory comes from the
    // backend here, and the destructor has to return it with the same storage type. A failed
    // acquire is reported but does not stop the constructor.
    PackedConv(Tarn::Backend* owner, const std::vector<int>& shape) : backend(owner) {
        tensor.reset(Tensor::createDevice(shape, halide_type_of<float>(), Tensor::CAFFE_C4));
        EXPECT_TRUE(backend->onAcquireBuffer(tensor.get(), Tarn::Backend::STATIC));
    }
    // Runs before the tensor member is destroyed, so the backend still gets a live tensor; the
    // backend itself must outlive the holder. The unique_ptr member rules out copies, so the
    // buffer is released once.
    ~PackedConv() { backend->onReleaseBuffer(tensor.get(), Tarn::Backend::STATIC); }
    // Planar [batch][channels][plane] in or out.
    void write(const std::vector<float>& planar) {
        const int b = tensor->length(0), c = tensor->length(1);
        const int area = tensor->length(2) * tensor->length(3);
        for (int n = 0; n < b; ++n) {
            // Images lie a whole number of 4-channel units apart in packed memory but c planes
            // apart in the planar vector. With 5 channels of 5 x 7 the packed step is 8 * 35 = 280
            // floats and the planar one 5 * 35 = 175.
            TarnPackC4(tensor->host<float>() + size_t(n) * ((c + 3) / 4) * 4 * area,
                       planar.data() + size_t(n) * c * area, area, c);
        }
    }
    // The inverse of write: the lanes that fill up the last unit are dropped, so the result can be
    // compared value by value with a reference in [batch][channels][height][width] order.
    std::vector<float> read() const {
        const int b = tensor->length(0), c = tensor->length(1);
        const int area = tensor->length(2) * tensor->length(3);
        std::vector<float> planar(size_t(b) * c * area);
        for (int n = 0; n < b; ++n) {
            TarnUnpackC4(planar.data() + size_t(n) * c * area,
                         tensor->host<float>() + size_t(n) * ((c + 3) / 4) * 4 * area, area, c);
        }
        return planar;
    }
    // Every float of the packed memory, padding lanes included.
    std::vector<float> raw() const {
        // Taken before and after a run to prove that the input was left alone. The padding lanes
        // are included because a stray write there would not show in read().
        const int b = tensor->length(0), c = tensor->length(1);
        const size_t n = size_t(b) * ((c + 3) / 4) * 4 * tensor->length(2) * tensor->length(3);
        return std::vector<float>(tensor->host<float>(), tensor->host<float>() + n);
    }
    Tarn::Backend* backend;
    std::unique_ptr<Tensor> tensor;
};

// What an executor is held to. The allowed error grows with `scale` and not with `value`, because
// terms of opposite sign can cancel to nearly 0 while the rounding error of the float sum still
// follows the size of the terms.
struct ConvReference {
    std::vector<double> value;
    std::vector<double> scale;  // sum of |w x| over the window, plus |bias|
};

// The op's fused ReLU or ReLU6.
double Activate(const ConvSpec& s, double v) {
    // Tested first, so a spec with both flags is clamped to [0, 6] and not left open at the top.
    if (s.relu6) return std::min(std::max(v, 0.0), 6.0);
    return s.relu ? std::max(v, 0.0) : v;
}

// Adds each channel's bias to the scattered sums of planes of `plane` values, then activates.
void AddBiasAndActivate(const ConvSpec& s, const std::vector<float>& bias, int channels,
                        size_t plane, ConvReference& r) {
    // The channel comes from the flat index in [batch][channels][plane] order. With planes of 6
    // values and 4 channels, i = 31 gives 31 / 6 = 5 and 5 % 4 = 1: channel 1 of the second image.
    for (size_t i = 0; i < r.value.size(); ++i) {
        const int c = int(i / plane % channels);
        // The scattered sums must be complete by now: a clamp applied to a partial sum, or a bias
        // added with each contribution, would give another result. The scale is left unclamped, as
        // the rounding happens before the activation.
        r.value[i] = Activate(s, r.value[i] + bias[c]);
        r.scale[i] += std::fabs(bias[c]);
    }
}

// Gathers each output value from its window, straight from the definition. The output size is the
// caller's, so a test can use the size the library computed or one from its own formula. Values
// are appended by image, channel, row and column, the order PackedConv::read returns.
ConvReference NaiveConvReference(const ConvSpec& s, const Tarn::Convolution2DT& conv,
                                 const std::vector<float>& x, int oh, int ow) {
    int padX = s.padLeft, padY = s.padTop;
    if (s.padMode == Tarn::PadMode_Same) {
        // Same padding is the extent the windows cover minus the input, halved and rounded down,
        // so an odd remainder falls on the right. Input width 7, kernel 3, stride 2 and output
        // width 4 give (3 * 2 + 2 + 1 - 7) / 2 = 1. Bottom and right pads are not needed here:
        // they show up through the output size.
        padX = ((ow - 1) * s.strideX + (s.kw - 1) * s.dilateX + 1 - s.iw) / 2;
        padY = ((oh - 1) * s.strideY + (s.kh - 1) * s.dilateY + 1 - s.ih) / 2;
    } else if (s.padMode == Tarn::PadMode_Valid) {
        padX = padY = 0;
    }
    // Channels per group. With 9 inputs and 6 outputs in three groups these are 3 and 2, so output
    // 3 belongs to group 3 / 2 = 1 and reads input channels 3 to 5.
    const int icg = s.ic / s.group, ocg = s.oc / s.group;
    ConvReference r;
    for (int n = 0; n < s.batch; ++n)
        for (int o = 0; o < s.oc; ++o)
            for (int oy = 0; oy < oh; ++oy)
                for (int ox = 0; ox < ow; ++ox) {
                    double sum = conv.bias[o], magnitude = std::fabs(conv.bias[o]);
                    const int g = o / ocg;
                    for (int c = 0; c < icg; ++c)
                        for (int ky = 0; ky < s.kh; ++ky)
                            for (int kx = 0; kx < s.kw; ++kx) {
                                const int iy = oy * s.strideY + ky * s.dilateY - padY;
                                const int ix = ox * s.strideX + kx * s.dilateX - padX;
                                // A tap outside the input is skipped, which is what a zero in the
                                // padding would contribute.
                                if (iy < 0 || iy >= s.ih || ix < 0 || ix >= s.iw) continue;
                                // The weight is widened before the multiplication. A product of
                                // two floats fits a double exactly, so only the additions round.
                                const double p =
                                    double{conv.weight[((size_t(o) * icg + c) * s.kh + ky) * s.kw +
                                                       kx]} *
                                    x[((size_t(n) * s.ic + g * icg + c) * s.ih + iy) * s.iw + ix];
                                sum += p;
                                magnitude += std::fabs(p);
                            }
                    r.value.push_back(Activate(s, sum));
                    r.scale.push_back(magnitude);
                }
    return r;
}

// Holds the shared path for comparing an executor with the reference: CheckSpec builds op and
// data, Run sends them through a backend, and the result is measured against NaiveConvReference.
// The one-thread and four-thread backends and the generator come from the base fixture.
class CpuConvolutionTest : public tarn_test::LoweringRunTest {
  protected:
    // Runs the op through the backend's creator; the output in planar order.
    std::vector<float> Run(Tarn::Backend* backend, const Tarn::OpT& opT,
                           const std::vector<float>& x, const ConvSpec& s,
                           std::vector<int>* outShape, std::string* kind = nullptr) {
        // The order matters: the output size is computed from the op and the input's shape, the
        // output is allocated to that size, and only then is the execution created, resized and
        // run. The execution is declared last, so it is destroyed before the tensors and the op it
        // was made from.
        tarn_test::PackedOp op(opT);
        PackedConv input(backend, {s.batch, s.ic, s.ih, s.iw});
        input.write(x);
        // Receives just the computed shape; the tensor with memory is made from it below.
        Tensor shaped(4, Tensor::CAFFE_C4);
        EXPECT_TRUE(
            Tarn::SizeComputer::computeOutputSize(op.get(), {input.tensor.get()}, {&shaped}));
        *outShape = tarn_test::ShapeOf(&shaped);
        PackedConv output(backend, *outShape);
        std::unique_ptr<Tarn::Execution> execution(
            backend->onCreate({input.tensor.get()}, {output.tensor.get()}, op.get()));
        EXPECT_NE(execution, nullptr);
        // The expectation above records the failure but does not leave the function, and ASSERT
        // macros do not work in a function that returns a value. Without this return the calls
        // below would go through a null pointer.
        if (execution == nullptr) return {};
        if (kind != nullptr) *kind = KindOf(execution.get());
        // Taken before onResize, so a write during preparation is caught as well as one during
        // execution.
        const std::vector<float> before = input.raw();
        EXPECT_EQ(execution->onResize({input.tensor.get()}, {output.tensor.get()}),
                  Tarn::ERROR_NONE);
        backend->onExecuteBegin();
        EXPECT_EQ(execution->onExecute({input.tensor.get()}, {output.tensor.get()}),
                  Tarn::ERROR_NONE);
        backend->onExecuteEnd();
        EXPECT_EQ(input.raw(), before) << "the input was written";
        return output.read();
    }

    // Names the executor by its dynamic type, which lets the tests check the choice as well as the
    // numbers. A cast also succeeds for derived classes, so if one of these classes came to derive
    // from another, the derived one would have to be tested first.
    static std::string KindOf(Tarn::Execution* execution) {
        if (dynamic_cast<Tarn::Conv1x1Execution*>(execution)) return "1x1";
        if (dynamic_cast<Tarn::TiledConvolutionExecution*>(execution)) return "tiled";
        if (dynamic_cast<Tarn::GroupedConvolutionExecution*>(execution)) return "grouped";
        if (dynamic_cast<Tarn::WinogradConvolution*>(execution)) return "winograd";
        if (dynamic_cast<Tarn::ConvInt8WeightExecution*>(execution)) return "int8 weights";
        return "other";
    }

    // Values in [-1, 1) from the shared generator, meant for PackedConv::write, so `n` has to be
    // batch * channels * height * width.
    std::vector<float> RandomPlanar(size_t n) {
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> v(n);
        for (float& f : v) f = uniform(rng);
        return v;
    }

    // Checks three things for one spec: the executor chosen, bitwise equality of the one-thread
    // and four-thread results, and closeness to the reference. The same op and input serve both
    // runs, so a difference can only come from how the work is divided.
    void CheckSpec(const ConvSpec& s, const std::string& expectedKind) {
        SCOPED_TRACE(s.name);
        const Tarn::OpT op = SpecConvOp(s, rng);
        const std::vector<float> x = RandomPlanar(size_t(s.batch) * s.ic * s.ih * s.iw);
        std::vector<int> shape;
        std::string kind;
        const std::vector<float> one = Run(single.backend.get(), op, x, s, &shape, &kind);
        EXPECT_EQ(kind, expectedKind);
        std::vector<int> shape4;
        const std::vector<float> four = Run(quad.backend.get(), op, x, s, &shape4);
        EXPECT_EQ(one, four) << "one and four threads differ";
        const ConvReference ref =
            NaiveConvReference(s, *op.param.AsConvolution2D(), x, shape[2], shape[3]);
        // Guards the indexing below. A failed ASSERT leaves CheckSpec alone, so the calling test
        // goes on with its next spec.
        ASSERT_EQ(one.size(), ref.value.size());
        for (size_t i = 0; i < one.size(); ++i) {
            // The bound is relative to the summed magnitudes with a small floor for tiny windows:
            // a scale of 20 allows 1e-5 * 20 + 1e-6 = 2.01e-4.
            ASSERT_LE(std::fabs(one[i] - ref.value[i]), 1e-5 * ref.scale[i] + 1e-6)
                << "element " << i << ": " << one[i] << " vs " << ref.value[i];
        }
    }
};

TEST_F(CpuConvolutionTest, OneByOneMatchesADirectConvolution) {
    std::vector<ConvSpec> specs;
    // Counts on both sides of multiples of 4, so that full units, a partly filled last unit and a
    // single channel all occur. The output counts vary independently.
    for (int ic : {1, 3, 4, 5, 7, 8, 9, 16, 17}) {
        for (int oc : {1, 4, 5, 17}) {
            ConvSpec s{"1x1", 1, ic, 5, 7, oc, 1, 1};
            specs.push_back(s);
        }
    }
    ConvSpec batch{"1x1 batch 2", 2, 9, 4, 3, 7, 1, 1};
    ConvSpec strided{"1x1 stride 2 relu6", 1, 5, 7, 6, 8, 1, 1, 2, 2};
    strided.relu6 = true;
    ConvSpec padded{"1x1 padded relu", 2, 3, 4, 5, 9, 1, 1};
    // With a 1 x 1 kernel the padding makes border outputs whose one tap lies off the input. The 4
    // x 5 plane becomes 6 x 9, and each border value is the activated bias.
    padded.padTop = padded.padBottom = 1;
    padded.padLeft = padded.padRight = 2;
    padded.relu = true;
    ConvSpec stridedPadded{"1x1 stride 3 padded", 1, 16, 9, 8, 16, 1, 1, 3, 2};
    // The bottom and right pads stay 0. The first output row reads input row 0 * 3 - 1 = -1, so it
    // holds the bias alone, and the second reads row 2. The output is (9 + 1 - 1) / 3 + 1 = 4 rows
    // by (8 + 1 - 1) / 2 + 1 = 5 columns.
    stridedPadded.padTop = stridedPadded.padLeft = 1;
    // A plane larger than eP x threads x 8 splits by positions.
    ConvSpec large{"1x1 plane split", 1, 8, 24, 24, 12, 1, 1};
    for (const ConvSpec& s : {batch, strided, padded, stridedPadded, large}) specs.push_back(s);
    for (const ConvSpec& s : specs) CheckSpec(s, "1x1");
}

TEST_F(CpuConvolutionTest, TiledMatchesADirectConvolution) {
    std::vector<ConvSpec> specs;
    for (int ic : {1, 3, 4, 5, 7, 8, 9, 16, 17}) {
        // Planes this small do not pay for Winograd.
        ConvSpec s{"3x3 padded", 1, ic, 5, 5, ic % 2 == 0 ? 8 : 4, 3, 3};
        // One pixel on each side keeps the 5 x 5 plane at 5 x 5, with border windows that lose a
        // row, a column or both.
        s.padTop = s.padLeft = s.padBottom = s.padRight = 1;
        specs.push_back(s);
    }
    ConvSpec strided{"3x3 stride 2 same relu", 2, 5, 9, 7, 17, 3, 3, 2, 2};
    // The explicit pads stay 0 in the spec; both sides have to derive them from the sizes, the
    // reference through its Same branch.
    strided.padMode = Tarn::PadMode_Same;
    strided.relu = true;
    ConvSpec dilated{"dilated 3x2 valid relu6", 1, 8, 11, 9, 7, 3, 2, 1, 2, 2, 3};
    // Without padding the dilated kernel covers 2 * 2 + 1 = 5 rows and 1 * 3 + 1 = 4 columns, so
    // the 11 x 9 input gives 7 rows and (9 - 4) / 2 + 1 = 3 columns.
    dilated.padMode = Tarn::PadMode_Valid;
    dilated.relu6 = true;
    ConvSpec wide{"1x3 stride 2", 2, 3, 6, 13, 5, 1, 3, 1, 2};
    wide.padLeft = wide.padRight = 1;
    // Three channels: too few for the streaming context, so a plain convolution along the height.
    ConvSpec column{"5x1 along the height", 1, 3, 20, 1, 4, 5, 1};
    // 19 rows less a kernel of 3 leave 17 output positions, an odd count that no even tile size
    // divides.
    ConvSpec seventeen{"output plane of 17", 1, 3, 19, 1, 2, 3, 1};
    ConvSpec asymmetric{"asymmetric pads", 1, 7, 6, 8, 3, 4, 3, 2, 1, 1, 1};
    // Four different pads, so any two mixed up would show. The output has (6 + 3 + 1 - 4) / 2 + 1
    // = 4 rows and 8 + 0 + 2 - 3 + 1 = 8 columns, and the first row's taps sit at input rows -3 to
    // 0, of which only row 0 exists.
    asymmetric.padTop = 3;
    asymmetric.padLeft = 0;
    asymmetric.padBottom = 1;
    asymmetric.padRight = 2;
    for (const ConvSpec& s : {strided, dilated, wide, column, seventeen, asymmetric}) {
        specs.push_back(s);
    }
    for (const ConvSpec& s : specs) CheckSpec(s, "tiled");
}

TEST_F(CpuConvolutionTest, GroupedMatchesADirectConvolution) {
    // 3 input and 2 output channels per group: the second group starts in the middle of a 4-lane
    // unit on both sides, so its channels cannot be handed over as whole units.
    ConvSpec two{"two groups 3x3", 2, 6, 5, 4, 4, 3, 3};
    two.group = 2;
    two.padTop = two.padLeft = two.padBottom = two.padRight = 1;
    ConvSpec three{"three groups 1x1 relu", 1, 9, 3, 5, 6, 1, 1};
    // 9 to 6 channels, again 3 in and 2 out per group. The spec also shows that grouping takes
    // precedence over the 1 x 1 executor.
    three.group = 3;
    three.relu = true;
    CheckSpec(two, "grouped");
    CheckSpec(three, "grouped");
}

TEST_F(CpuConvolutionTest, FactoryChoicesAndRefusals) {
    tarn_test::PackedOp oneByOne(SpecConvOp(ConvSpec{"", 1, 4, 6, 6, 4, 1, 1, 2, 2}, rng));
    tarn_test::PackedOp oneByThree(SpecConvOp(ConvSpec{"", 1, 4, 6, 6, 4, 1, 3, 2, 2}, rng));
    Tarn::Backend* backend = single.backend.get();
    // Calls the factory directly on tensors that have a shape but no memory, so the choice must
    // rest on the op and the shapes. Nothing is resized or run; a refusal is reported as "null".
    const auto kindOf = [&](const Tarn::Op* op, const std::vector<int>& in,
                            const std::vector<int>& out) {
        TensorPtr input(Tensor::createDevice(in, halide_type_of<float>(), Tensor::CAFFE_C4));
        TensorPtr output(Tensor::createDevice(out, halide_type_of<float>(), Tensor::CAFFE_C4));
        std::unique_ptr<Tarn::Execution> e(
            Tarn::ConvolutionFactory::create({input.get()}, {output.get()}, op, backend));
        return e == nullptr ? std::string("null") : KindOf(e.get());
    };
    EXPECT_EQ(kindOf(oneByOne.get(), {1, 4, 6, 6}, {1, 4, 3, 3}), "1x1");
    EXPECT_EQ(kindOf(oneByThree.get(), {1, 4, 6, 6}, {1, 4, 6, 2}), "tiled");
    // 8 input channels where the settings say 4 and one group: two groups.
    ConvSpec mismatch{"", 1, 4, 5, 5, 4, 3, 3};
    Tarn::OpT mismatchOp = SpecConvOp(mismatch, rng);
    // 4 * 4 * 9 * 2 = 288 weights, the 144 random ones followed by zeros. The values do not
    // matter, since only the type of the execution is looked at.
    mismatchOp.param.AsConvolution2D()->weight.resize(4 * 4 * 9 * 2);
    tarn_test::PackedOp eightChannels(mismatchOp);
    // The input's 8 channels over the stored count of 4 give the two groups, although the op's own
    // group field says 1.
    EXPECT_EQ(kindOf(eightChannels.get(), {1, 8, 5, 5}, {1, 4, 3, 3}), "grouped");
    // No inputs: shape-only stand-ins.
    ConvSpec dilated{"", 1, 4, 6, 6, 4, 3, 3, 1, 1, 2, 2};
    tarn_test::PackedOp dilatedOp(SpecConvOp(dilated, rng));
    // Both tensor lists are empty, so the factory must not read a first input or output here and
    // has to fall back to what the op says.
    std::unique_ptr<Tarn::Execution> bare(
        Tarn::ConvolutionFactory::create({}, {}, dilatedOp.get(), backend));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(KindOf(bare.get()), "tiled");

    // A broken op with the text its refusal must print. The ops are copied into the table, so
    // edits to the locals have to be made before it is built.
    struct Row {
        const char* name;
        Tarn::OpT op;
        const char* message;
    };
    Tarn::OpT noWeights = SpecConvOp(ConvSpec{"", 1, 4, 6, 6, 4, 3, 3}, rng);
    noWeights.param.AsConvolution2D()->weight.clear();
    noWeights.param.AsConvolution2D()->bias.clear();
    Tarn::OpT keepsInt8 = SpecConvOp(ConvSpec{"", 1, 4, 6, 6, 4, 1, 1}, rng);
    {
        auto* quant = new Tarn::VORNQuanT;
        quant->encoding = 4;
        // 16 codes for 4 outputs by 4 inputs of a 1 x 1 kernel, with one scale per output channel.
        quant->buffer.assign(16, 3);
        quant->channelScales = {0.5f, 0.5f, 0.5f, 0.5f};
        quant->keepInt8 = true;
        // The op takes ownership of the raw pointer, so it is not deleted here.
        keepsInt8.param.AsConvolution2D()->quantizedWeights.reset(quant);
    }
    Tarn::OpT badPayload = SpecConvOp(ConvSpec{"", 1, 4, 6, 6, 4, 1, 1}, rng);
    {
        auto* quant = new Tarn::VORNQuanT;
        quant->encoding = 1;
        quant->buffer = {9};  // five dimensions
        quant->channelScales = {1.0f};
        badPayload.param.AsConvolution2D()->quantizedWeights.reset(quant);
    }
    Tarn::OpT zeroGroups = SpecConvOp(ConvSpec{"", 1, 4, 6, 6, 4, 1, 1}, rng);
    // The tensor passed below has 4 channels, and 4 / 8 is 0 in integer division: the group count
    // the message reports.
    zeroGroups.param.AsConvolution2D()->common->inputCount = 8;
    // One weight short of four outputs over four input channels of 3 x 3, and two biases for
    // four output channels: the units would read past both.
    Tarn::OpT shortWeights = SpecConvOp(ConvSpec{"", 1, 4, 6, 6, 4, 3, 3}, rng);
    shortWeights.param.AsConvolution2D()->weight.resize(4 * 4 * 9 - 1);
    Tarn::OpT shortBias = SpecConvOp(ConvSpec{"", 1, 4, 6, 6, 4, 3, 3}, rng);
    shortBias.param.AsConvolution2D()->bias.resize(2);
    Row rows[] = {
        {"no weights", noWeights, "has no weight or bias"},
        {"bad payload", badPayload, "can't extract VORN Convolution"},
        {"group count 0", zeroGroups, "group count 0"},
        {"weights short of the input", shortWeights,
         "143 weights and 4 biases do not fit 4 input and 4 output channels"},
        {"biases short of the output", shortBias,
         "144 weights and 2 biases do not fit 4 input and 4 output channels"},
    };
    {
        // Kept int8 weights run as int8 codes; without an input code range, not silently.
        tarn_test::PackedOp op(keepsInt8);
        // GoogleTest allows one stdout capture at a time, so each capture must be closed by
        // GetCapturedStdout before the next begins.
        testing::internal::CaptureStdout();
        EXPECT_EQ(kindOf(op.get(), {1, 4, 6, 6}, {1, 4, 6, 6}), "int8 weights");
        // Compared as a whole, so any further output from the factory would fail the test. The
        // refusals below only look for their message within the output.
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Int8-weight convolution without an input code range or scale: every input "
                  "code is 0\n");
    }
    for (Row& row : rows) {
        SCOPED_TRACE(row.name);
        tarn_test::PackedOp op(row.op);
        testing::internal::CaptureStdout();
        // A refusal has two parts: a null execution and the printed reason. Checking the reason
        // keeps a row from passing because an earlier, unrelated check turned the op down.
        EXPECT_EQ(kindOf(op.get(), {1, 4, 6, 6}, {1, 4, 6, 6}), "null");
        EXPECT_NE(testing::internal::GetCapturedStdout().find(row.message), std::string::npos);
    }
}

TEST(ConvolutionPadding, HelpersFollowTheirExamples) {
    Tarn::Convolution2DCommonT common;
    common.padMode = Tarn::PadMode_Same;
    common.kernelX = 3;
    common.strideX = 2;
    // The packed object is read in place, so the builder has to stay alive as long as the pointer
    // taken from it is used.
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::Convolution2DCommon::Pack(builder, &common));
    const auto* packed =
        flatbuffers::GetRoot<Tarn::Convolution2DCommon>(builder.GetBufferPointer());
    TensorPtr in5(Tensor::createDevice({1, 1, 1, 5}, halide_type_of<float>(), Tensor::CAFFE));
    TensorPtr in4(Tensor::createDevice({1, 1, 1, 4}, halide_type_of<float>(), Tensor::CAFFE));
    TensorPtr out3(Tensor::createDevice({1, 1, 1, 3}, halide_type_of<float>(), Tensor::CAFFE));
    // Three outputs at stride 2 with kernel 3 cover 2 * 2 + 3 = 7 columns. An input of 5 lacks 2,
    // which gives 1 on the left; an input of 4 lacks 3, and 3 / 2 rounds down to 1 as well.
    EXPECT_EQ(Tarn::ConvolutionCommon::convolutionPad(in5.get(), out3.get(), packed).first, 1);
    EXPECT_EQ(Tarn::ConvolutionCommon::convolutionPad(in4.get(), out3.get(), packed).first, 1);
    // The full form also gives the far sides. The 2 missing columns split evenly into 1 and 1, and
    // the height, with one row in and one out, has nothing to pad.
    EXPECT_EQ(
        std::get<2>(Tarn::ConvolutionCommon::convolutionPadFull(in5.get(), out3.get(), packed)), 1);
    // Explicit pads: the list wins over the fields, top then left.
    Tarn::Convolution2DCommonT listed;
    listed.padX = 7;
    listed.padY = 7;
    listed.pads = {2, 3, 0, 0};
    flatbuffers::FlatBufferBuilder second;
    second.Finish(Tarn::Convolution2DCommon::Pack(second, &listed));
    const auto* explicitPads =
        flatbuffers::GetRoot<Tarn::Convolution2DCommon>(second.GetBufferPointer());
    // The pair is (x, y) while the list starts with top, so {2, 3, 0, 0} comes back as (3, 2). A 7
    // in the result would mean that the single fields had been read.
    EXPECT_EQ(Tarn::ConvolutionCommon::convolutionPad(in5.get(), out3.get(), explicitPads),
              std::make_pair(3, 2));
}

// A [1, 8, 20, 1] input streamed through a 3-tap convolution along the height with dilation 2:
// each run sees the previous run's last 4 positions in place of its own first 4.
TEST_F(CpuConvolutionTest, StreamingContextCarriesOverRunsOnAPrivateCopy) {
    // C is the context length, (3 - 1) * 2 = 4 positions for a 3-tap kernel with dilation 2. The
    // output has H - C = 16 positions, as for an unpadded convolution, so the context replaces
    // input positions and adds none.
    const int C = 4, H = 20, channels = 8, oc = 3;
    ConvSpec s{"stream", 1, channels, H, 1, oc, 3, 1, 1, 1, 2, 1};
    const Tarn::OpT opT = SpecConvOp(s, rng);
    tarn_test::PackedOp op(opT);
    Tarn::Backend* backend = single.backend.get();
    PackedConv input(backend, {1, channels, H, 1});
    PackedConv output(backend, {1, oc, H - C, 1});
    std::unique_ptr<Tarn::Execution> execution(
        backend->onCreate({input.tensor.get()}, {output.tensor.get()}, op.get()));
    ASSERT_NE(execution, nullptr);
    // Has to stop the test on failure: the static_cast below is valid only for a tiled execution.
    ASSERT_EQ(KindOf(execution.get()), "tiled");
    // Done once for both runs. The context is kept by the execution between calls of onExecute, so
    // creating or resizing it inside the loop would no longer test the carry-over.
    ASSERT_EQ(execution->onResize({input.tensor.get()}, {output.tensor.get()}), Tarn::ERROR_NONE);
    EXPECT_TRUE(static_cast<Tarn::TiledConvolutionExecution*>(execution.get())->core().streaming());
    std::vector<float> previous(size_t(channels) * H, 0.0f);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const std::vector<float> chunk = RandomPlanar(size_t(channels) * H);
        input.write(chunk);
        // The context has to be put in front of the data somewhere. Comparing the raw memory shows
        // that this happens on the execution's own copy and not in the caller's tensor.
        const std::vector<float> before = input.raw();
        ASSERT_EQ(execution->onExecute({input.tensor.get()}, {output.tensor.get()}),
                  Tarn::ERROR_NONE);
        EXPECT_EQ(input.raw(), before) << "the caller's input was written";
        // What the convolution must have seen: the chunk with the context in front.
        std::vector<float> seen = chunk;
        for (int c = 0; c < channels; ++c) {
            for (int k = 0; k < C; ++k) {
                // Positions 16 to 19 of the previous run take the places 0 to 3 of this one;
                // before the first run the context is zero. The chunk's own first 4 positions
                // therefore have no effect on the output.
                seen[size_t(c) * H + k] = run == 0 ? 0.0f : previous[size_t(c) * H + H - C + k];
            }
        }
        const ConvReference ref =
            NaiveConvReference(s, *opT.param.AsConvolution2D(), seen, H - C, 1);
        const std::vector<float> got = output.read();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_LE(std::fabs(got[i] - ref.value[i]), 1e-5 * ref.scale[i] + 1e-6) << i;
        }
        // Storing `seen` or `chunk` gives the same context: they differ in positions 0 to 3, and
        // only 16 to 19 are carried on.
        previous = seen;
    }
}

TEST_F(CpuConvolutionTest, AnImageInputIsConvolvedPlainlyOnEveryRun) {
    // The streaming spec with a width of 5 in place of 1. All 20 rows must be read as they are: a
    // zero context in place of the first 4 would disagree with the plain reference.
    ConvSpec s{"image", 1, 8, 20, 5, 3, 3, 1, 1, 1, 2, 1};
    const Tarn::OpT op = SpecConvOp(s, rng);
    const std::vector<float> x = RandomPlanar(size_t(8) * 20 * 5);
    std::vector<int> shape;
    const std::vector<float> first = Run(single.backend.get(), op, x, s, &shape);
    const ConvReference ref =
        NaiveConvReference(s, *op.param.AsConvolution2D(), x, shape[2], shape[3]);
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_LE(std::fabs(first[i] - ref.value[i]), 1e-5 * ref.scale[i] + 1e-6) << i;
    }
}

}  // namespace

namespace {

TEST_F(CpuConvolutionTest, BiasPaddingPostParametersAndInt8Tiles) {
    // Five biases fill eight entries, the last three zero.
    Tarn::ConvolutionResource resource(single.backend.get());
    const float bias[5] = {1, 2, 3, 4, 5};
    // The bias is stored in whole units of 4, so 5 values round up to 8. The three extra lanes are
    // read back below and must be zero, not whatever the memory held.
    ASSERT_TRUE(resource.copyBias(bias, 5));
    const float* padded = resource.bias->host<float>();
    EXPECT_EQ(std::vector<float>(padded, padded + 8), (std::vector<float>{1, 2, 3, 4, 5, 0, 0, 0}));
    // Both flags or relu6 alone give [0, 6]; relu alone opens the top.
    for (auto flags : {std::make_pair(true, true), std::make_pair(false, true),
                       std::make_pair(true, false), std::make_pair(false, false)}) {
        Tarn::Convolution2DCommonT common;
        common.relu = flags.first;
        common.relu6 = flags.second;
        flatbuffers::FlatBufferBuilder builder;
        builder.Finish(Tarn::Convolution2DCommon::Pack(builder, &common));
        const auto post = Tarn::CPUConvolutionBase::makePostParameters(
            flatbuffers::GetRoot<Tarn::Convolution2DCommon>(builder.GetBufferPointer()));
        // The lower bound without activation is -FLT_MAX, the lowest finite float. FLT_MIN would
        // be the smallest positive normal value and would cut off negative results.
        const float low = flags.first || flags.second ? 0.0f : -FLT_MAX;
        const float high = flags.second ? 6.0f : FLT_MAX;
        EXPECT_EQ(post, (std::vector<float>{1, 1, low, high}));
    }
    // O = 5, D = 3 into tiles of uD 8 x uO 4: two output tiles, one depth tile, K = 2.
    const int O = 5, D = 3, K = 2, uD = 8, uO = 4;
    std::vector<int8_t> src(O * D * K);
    // Codes 1 to 30, distinct and nonzero, so a misplaced value cannot pass for another one or for
    // the zero padding.
    for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int8_t>(i + 1);
    // Filled with 99, a value that occurs neither in the source nor as padding, so an entry the
    // reordering leaves unwritten is noticed.
    std::vector<int8_t> dst(2 * 1 * K * uD * uO, 99);
    Tarn::CPUConvolutionBase::reorderWeightInt8(dst.data(), src.data(), D, O, K, uD, uO, true);
    for (int tile = 0; tile < 2; ++tile)
        for (int k = 0; k < K; ++k)
            for (int d = 0; d < uD; ++d)
                for (int o = 0; o < uO; ++o) {
                    // Output channel, tile and lane combined. For tile 1, o 0, d 2, k 1 this is 4,
                    // the source code is src[(4 * 3 + 2) * 2 + 1] = src[29] = 30, and it belongs
                    // at dst[(2 + 1) * 32 + 2] = dst[98]. Outputs 5 to 7 and depths 3 to 7 do not
                    // exist and must be 0.
                    const int oo = tile * uO + o;
                    const int8_t expected = oo < O && d < D ? src[(oo * D + d) * K + k] : 0;
                    EXPECT_EQ(dst[(tile * K + k) * uD * uO + d + uD * o], expected);
                }
}

}  // namespace

namespace {

// Runs a Winograd execution of the given unit directly; the output in planar order.
std::vector<float> RunWinograd(Tarn::Backend* backend, const Tarn::OpT& opT, const ConvSpec& s,
                               const std::vector<float>& x, int unit, std::vector<int>* shape) {
    // Skips the backend's creator, which would choose the executor and unit itself; here the
    // caller forces the unit, even one that would not pay off. The weight and bias pointers given
    // to the execution point into this op's buffer, and the op is declared first so that it
    // outlives the execution.
    tarn_test::PackedOp op(opT);
    const Tarn::Convolution2D* conv = op.get()->param_as_Convolution2D();
    PackedConv input(backend, {s.batch, s.ic, s.ih, s.iw});
    input.write(x);
    Tensor shaped(4, Tensor::CAFFE_C4);
    EXPECT_TRUE(Tarn::SizeComputer::computeOutputSize(op.get(), {input.tensor.get()}, {&shaped}));
    *shape = tarn_test::ShapeOf(&shaped);
    PackedConv output(backend, *shape);
    Tarn::WinogradConvolution execution(conv->common(), input.tensor.get(), output.tensor.get(),
                                        backend, conv->weight()->data(), conv->weight()->size(),
                                        conv->bias()->data(), conv->bias()->size(), unit);
    // Checked before onResize, because a constructor cannot return a failure of its setup.
    EXPECT_TRUE(execution.valid());
    EXPECT_EQ(execution.onResize({input.tensor.get()}, {output.tensor.get()}), Tarn::ERROR_NONE);
    backend->onExecuteBegin();
    EXPECT_EQ(execution.onExecute({input.tensor.get()}, {output.tensor.get()}), Tarn::ERROR_NONE);
    backend->onExecuteEnd();
    return output.read();
}

// Every (unit, kernel) with alpha 4, 6 and 8 against a naive convolution in double: odd sizes,
// pads, channel counts 1 to 17, tile counts leaving 1 and 15 for the remainder product, batch 2.
TEST_F(CpuConvolutionTest, WinogradMatchesADirectConvolutionForEveryUnit) {
    // Both lists are walked with index % 6, giving pairs such as 1 to 3 and 16 to 17 channels, the
    // last one going back to 1. The 12 cases pass through each pair twice.
    const int inputs[6] = {1, 3, 4, 5, 16, 17}, outputs[6] = {3, 4, 5, 16, 17, 1};
    int index = 0;
    std::string report;
    for (int alpha : {4, 6, 8}) {
        for (int unit = 2; unit < alpha; ++unit, ++index) {
            // A tile of alpha input points yields `unit` outputs for a kernel of k, with alpha =
            // unit + k - 1. Alpha 6 with unit 3 therefore means k = 4.
            const int k = alpha - unit + 1;
            // The bound loosens with alpha, as larger transforms lose more float precision. Alpha
            // 8 with k = 2, which is unit 7, gets the widest one.
            const double limit = alpha == 4 ? 1e-5 : alpha == 6 ? 2e-4 : k >= 3 ? 5e-3 : 4e-2;
            const int pad = index % 2 == 1 ? (k - 1) / 2 : 0;
            const int wUnit = index % 2 == 0 ? 17 : 5, hUnit = index % 2 == 0 ? 1 : 3;
            // Every third case is one column short of whole tiles and another third one row short,
            // so the last tile's output has to be cut off. Index 0 has 17 tiles of unit 2 and a
            // width of 33, not 34.
            const int ow = wUnit * unit - (index % 3 == 0 ? 1 : 0);
            const int oh = hUnit * unit - (index % 3 == 2 && hUnit * unit > 1 ? 1 : 0);
            // The input size is worked back from the wanted output. Index 3 is unit 3, k 4, pad 1
            // with a 9 x 14 output, so the input is 9 + 3 - 2 = 10 by 14 + 3 - 2 = 15. The
            // computed shape is held to these numbers below.
            ConvSpec s{"winograd",
                       index % 3 == 1 ? 2 : 1,
                       inputs[index % 6],
                       oh + k - 1 - 2 * pad,
                       ow + k - 1 - 2 * pad,
                       outputs[index % 6],
                       k,
                       k};
            s.padTop = s.padLeft = s.padBottom = s.padRight = pad;
            s.relu = index % 4 == 3;
            const std::string name =
                "unit " + std::to_string(unit) + " kernel " + std::to_string(k);
            SCOPED_TRACE(name);
            const Tarn::OpT op = SpecConvOp(s, rng);
            const std::vector<float> x = RandomPlanar(size_t(s.batch) * s.ic * s.ih * s.iw);
            std::vector<int> shape;
            const std::vector<float> one =
                RunWinograd(single.backend.get(), op, s, x, unit, &shape);
            const std::vector<float> four = RunWinograd(quad.backend.get(), op, s, x, unit, &shape);
            EXPECT_EQ(one, four) << "one and four threads differ";
            ASSERT_EQ(shape[2], oh);
            ASSERT_EQ(shape[3], ow);
            const ConvReference ref = NaiveConvReference(s, *op.param.AsConvolution2D(), x, oh, ow);
            ASSERT_EQ(one.size(), ref.value.size());
            double worst = 0;
            for (size_t i = 0; i < one.size(); ++i) {
                // Relative error by the window's magnitude, with no absolute floor as in
                // CheckSpec. The largest one is kept, so a case reports a single figure instead of
                // one failure per element.
                worst = std::max(worst, std::fabs(one[i] - ref.value[i]) / ref.scale[i]);
            }
            EXPECT_LE(worst, limit);
            char line[64];
            std::snprintf(line, sizeof line, ": %.2e\n", worst);
            report += name + line;
        }
    }
    // Puts the measured errors into the test's XML report, where a loss of accuracy can be seen
    // before it reaches a limit. It has no effect on whether the test passes.
    RecordProperty("largest_errors", report);
}

// With alpha 4 the transforms hold small integers exactly: the result is the direct sum.
TEST_F(CpuConvolutionTest, WinogradAlpha4IsExactOnSmallIntegers) {
    for (int unit : {2, 3}) {
        // Keeps alpha at 4: unit 2 with k = 3 and unit 3 with k = 2.
        const int k = 5 - unit;
        ConvSpec s{"integers", 1, 5, 9, 8, 6, k, k};
        s.padTop = s.padLeft = s.padBottom = s.padRight = 1;
        Tarn::OpT op = SpecConvOp(s, rng);
        std::uniform_int_distribution<int> small(-3, 3);
        // Replaces the random fractions SpecConvOp drew. With weights, biases and inputs in [-3,
        // 3] an output is at most 5 channels * 9 taps * 9 + 3 = 408 in size, far inside the range
        // where a float holds integers exactly.
        for (float& w : op.param.AsConvolution2D()->weight) w = float(small(rng));
        for (float& b : op.param.AsConvolution2D()->bias) b = float(small(rng));
        std::vector<float> x(size_t(s.ic) * s.ih * s.iw);
        for (float& v : x) v = float(small(rng));
        std::vector<int> shape;
        const std::vector<float> got = RunWinograd(single.backend.get(), op, s, x, unit, &shape);
        const ConvReference ref =
            NaiveConvReference(s, *op.param.AsConvolution2D(), x, shape[2], shape[3]);
        // Compared for equality, without a tolerance, so a wrong coefficient cannot hide in the
        // allowance that the random test needs.
        for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], float(ref.value[i])) << i;
    }
}

TEST_F(CpuConvolutionTest, WinogradApplicabilityAndUnitChoice) {
    // Starts from a 3 x 3 kernel, applies one edit and returns the serialized bytes by value. The
    // copy is needed because the builder and its buffer die with the call; a FlatBuffer holds
    // relative offsets, so it can be read from the copied bytes.
    const auto common = [](std::function<void(Tarn::Convolution2DCommonT&)> edit) {
        Tarn::Convolution2DCommonT c;
        c.kernelX = c.kernelY = 3;
        edit(c);
        flatbuffers::FlatBufferBuilder builder;
        builder.Finish(Tarn::Convolution2DCommon::Pack(builder, &c));
        return std::vector<uint8_t>(builder.GetBufferPointer(),
                                    builder.GetBufferPointer() + builder.GetSize());
    };
    const auto applicable = [](const std::vector<uint8_t>& bytes) {
        return Tarn::WinogradConvolution::isApplicable(
            flatbuffers::GetRoot<Tarn::Convolution2DCommon>(bytes.data()));
    };
    // The unedited 3 x 3 kernel is the accepted case, so each refusal below is due to its one
    // edit: a 1 x 1 kernel, a kernel that is not square, a stride or a dilation.
    EXPECT_TRUE(applicable(common([](auto&) {})));
    EXPECT_FALSE(applicable(common([](auto& c) { c.kernelX = c.kernelY = 1; })));
    EXPECT_FALSE(applicable(common([](auto& c) { c.kernelY = 5; })));
    EXPECT_FALSE(applicable(common([](auto& c) { c.strideX = 2; })));
    EXPECT_FALSE(applicable(common([](auto& c) { c.dilateY = 2; })));
    // kernelY equal to its default is not stored: refused whatever kernelX holds.
    EXPECT_FALSE(applicable(common([](auto& c) {
        c.kernelY = 1;
        c.kernelX = 1;
    })));

    // The unit chosen for a square image with equal channel counts and input and output of one
    // size. The tensors have no memory: the choice may use their shapes but not their data. 0
    // means that Winograd is declined.
    const auto choose = [&](int side, int channels, int k, int threads) {
        const std::vector<uint8_t> bytes = common([&](auto& c) { c.kernelX = c.kernelY = k; });
        TensorPtr in(Tensor::createDevice({1, channels, side, side}, halide_type_of<float>(),
                                          Tensor::CAFFE_C4));
        TensorPtr out(Tensor::createDevice({1, channels, side, side}, halide_type_of<float>(),
                                           Tensor::CAFFE_C4));
        return Tarn::WinogradConvolution::chooseUnit(
            flatbuffers::GetRoot<Tarn::Convolution2DCommon>(bytes.data()), in.get(), out.get(),
            threads, single.backend.get());
    };
    // The choice is the same for 1 and 4 threads here. Unit 6 with k = 3 is alpha 8 and unit 3
    // with k = 2 is alpha 4.
    EXPECT_EQ(choose(56, 64, 3, 1), 6);
    EXPECT_EQ(choose(56, 64, 3, 4), 6);
    EXPECT_EQ(choose(56, 64, 2, 1), 3);
    // Declined for two reasons: a small image with a single channel has too little work to repay
    // the transforms, and a kernel of 9 is more than any transform of up to 8 points can hold.
    EXPECT_EQ(choose(8, 1, 3, 1), 0);
    EXPECT_EQ(choose(56, 64, 9, 1), 0);
}

}  // namespace

namespace {

Tarn::OpT DepthwiseOp(Tarn::OpType type, const ConvSpec& s, std::mt19937& rng) {
    // The group count is set on a copy, so the caller's spec keeps group 1. With one input channel
    // per group SpecConvOp makes oc * kh * kw weights, which is right only for specs with oc equal
    // to ic.
    ConvSpec grouped = s;
    grouped.group = s.ic;
    Tarn::OpT op = SpecConvOp(grouped, rng);
    op.type = type;
    return op;
}

// Every input unit of channel c scattered through its kernel into the output.
ConvReference NaiveDepthwiseDeconv(const ConvSpec& s, const Tarn::Convolution2DT& conv,
                                   const std::vector<float>& x, int oh, int ow, int padX,
                                   int padY) {
    ConvReference r;
    // Both arrays have to start at zero because contributions are added in input order, and an
    // output that no tap reaches must end up as the activated bias.
    r.value.assign(size_t(s.batch) * s.ic * oh * ow, 0.0);
    r.scale.assign(r.value.size(), 0.0);
    for (int n = 0; n < s.batch; ++n)
        for (int c = 0; c < s.ic; ++c)
            for (int iy = 0; iy < s.ih; ++iy)
                for (int ix = 0; ix < s.iw; ++ix)
                    for (int ky = 0; ky < s.kh; ++ky)
                        for (int kx = 0; kx < s.kw; ++kx) {
                            const int oy = iy * s.strideY + ky * s.dilateY - padY;
                            const int ox = ix * s.strideX + kx * s.dilateX - padX;
                            // Dropping what falls outside the output is how the padding works
                            // here: it trims the scattered result, where in a forward convolution
                            // it widens the input.
                            if (oy < 0 || oy >= oh || ox < 0 || ox >= ow) continue;
                            const double p = double{conv.weight[(c * s.kh + ky) * s.kw + kx]} *
                                             x[((size_t(n) * s.ic + c) * s.ih + iy) * s.iw + ix];
                            const size_t at = ((size_t(n) * s.ic + c) * oh + oy) * ow + ox;
                            r.value[at] += p;
                            r.scale[at] += std::fabs(p);
                        }
    // Comes after all the scattering: the bias counts once per output value, however many input
    // units have reached it.
    AddBiasAndActivate(s, conv.bias, s.ic, size_t(oh) * ow, r);
    return r;
}

// Adds a runner that can also hand over weights and bias as input tensors, which selects another
// executor, and that returns a failed resize to the caller instead of reporting it.
class DepthwiseTest : public CpuConvolutionTest {
  protected:
    // Runs the op (with weights and bias as extra inputs when `weightInputs`) on `backend`.
    std::vector<float> RunOp(Tarn::Backend* backend, const Tarn::OpT& opT, const ConvSpec& s,
                             const std::vector<float>& x, const std::vector<int>& outShape,
                             bool weightInputs, std::string* kind,
                             Tarn::ErrorCode* code = nullptr) {
        tarn_test::PackedOp op(opT);
        PackedConv input(backend, {s.batch, s.ic, s.ih, s.iw});
        input.write(x);
        PackedConv output(backend, outShape);
        const auto* conv = opT.param.AsConvolution2D();
        TensorPtr weights(tarn_test::FloatsOf({s.ic, 1, s.kh, s.kw}, conv->weight));
        TensorPtr bias(tarn_test::FloatsOf({s.ic}, conv->bias));
        std::vector<Tensor*> inputs = {input.tensor.get()};
        // The op still carries its own weights in this case. Both sources hold the same values, so
        // one reference serves both ways.
        if (weightInputs) inputs = {input.tensor.get(), weights.get(), bias.get()};
        std::unique_ptr<Tarn::Execution> execution(
            backend->onCreate(inputs, {output.tensor.get()}, op.get()));
        // No expectation here, unlike in Run: a refused op gives an empty result that the caller
        // judges. The same holds for a failed resize below, whose code goes out through `code`.
        if (execution == nullptr) return {};
        if (kind != nullptr) {
            *kind =
                dynamic_cast<Tarn::DepthwiseConv3x3Execution*>(execution.get()) ? "3x3" : "runner";
        }
        const Tarn::ErrorCode resized = execution->onResize(inputs, {output.tensor.get()});
        if (code != nullptr) *code = resized;
        if (resized != Tarn::ERROR_NONE) return {};
        backend->onExecuteBegin();
        execution->onExecute(inputs, {output.tensor.get()});
        backend->onExecuteEnd();
        return output.read();
    }
};

TEST_F(DepthwiseTest, DepthwiseConvolutionMatchesTheDirectDefinition) {
    std::vector<ConvSpec> specs;
    const int channelCounts[] = {1, 3, 4, 5, 8, 9, 17};
    for (size_t i = 0; i < 7; ++i) {
        // The heights run from 5 to 11 and the batch alternates between 1 and 2, so odd and even
        // numbers of output rows both reach the 3 x 3 executor.
        ConvSpec three{
            "3x3 padded", 1 + int(i % 2), channelCounts[i], 5 + int(i), 7, channelCounts[i], 3, 3};
        three.padTop = three.padLeft = three.padBottom = three.padRight = 1;
        three.relu = i % 3 == 0;
        specs.push_back(three);
        ConvSpec strided{
            "5x3 stride 2 dilated", 1, channelCounts[i], 9, 11, channelCounts[i], 5, 3, 2, 2, 1, 2};
        // Pads on the top and left only. Channel count aside, each of these has (9 + 2 - 4 - 1) /
        // 2 + 1 = 4 rows and (11 + 1 - 4 - 1) / 2 + 1 = 4 columns, the last one with a remainder
        // dropped.
        strided.padTop = 2;
        strided.padLeft = 1;
        strided.relu6 = i % 2 == 1;
        specs.push_back(strided);
    }
    ConvSpec column{"one column", 1, 6, 12, 1, 6, 3, 1, 2, 1};
    column.padTop = 1;
    ConvSpec tall{"height 2 padded", 1, 6, 2, 6, 6, 3, 3};
    // Gives 2 output rows, the least height for which the 3 x 3 executor is expected below, and
    // both of them touch the padding.
    tall.padTop = tall.padLeft = tall.padBottom = tall.padRight = 1;
    ConvSpec wide{"kernel wider than the input", 1, 4, 5, 3, 4, 3, 5};
    // A kernel of 5 over 3 columns with 2 of padding on each side gives 3 outputs, each with taps
    // off the input. No window lies wholly inside, so code that treats the interior apart has none
    // to treat.
    wide.padLeft = wide.padRight = 2;
    specs.push_back(column);
    specs.push_back(tall);
    specs.push_back(wide);
    for (const ConvSpec& s : specs) {
        SCOPED_TRACE(std::string(s.name) + " " + std::to_string(s.ic));
        const Tarn::OpT op = DepthwiseOp(Tarn::OpType_ConvolutionDepthwise, s, rng);
        const std::vector<float> x = RandomPlanar(size_t(s.batch) * s.ic * s.ih * s.iw);
        ConvSpec g = s;
        // The reference needs the groups spelled out; with one channel per group, output o reads
        // input channel o alone.
        g.group = s.ic;
        const int oh = (s.ih + s.padTop + s.padBottom - (s.kh - 1) * s.dilateY - 1) / s.strideY + 1;
        const int ow = (s.iw + s.padLeft + s.padRight - (s.kw - 1) * s.dilateX - 1) / s.strideX + 1;
        const ConvReference ref = NaiveConvReference(g, *op.param.AsConvolution2D(), x, oh, ow);
        for (bool weightInputs : {false, true}) {
            std::string kind;
            const std::vector<float> one =
                RunOp(single.backend.get(), op, s, x, {s.batch, s.ic, oh, ow}, weightInputs, &kind);
            const std::vector<float> four =
                RunOp(quad.backend.get(), op, s, x, {s.batch, s.ic, oh, ow}, weightInputs, nullptr);
            EXPECT_EQ(one, four);
            // The 3 x 3 executor takes constant weights, stride and dilation 1 and an output of at
            // least 2 x 2. All else goes to the general runner, including the same 3 x 3 kernel
            // when its weights arrive as an input.
            const bool expect3x3 = !weightInputs && s.kh == 3 && s.kw == 3 && s.strideX == 1 &&
                                   s.strideY == 1 && s.dilateX == 1 && s.dilateY == 1 && ow >= 2 &&
                                   oh >= 2;
            EXPECT_EQ(kind, expect3x3 ? "3x3" : "runner");
            ASSERT_EQ(one.size(), ref.value.size());
            for (size_t i = 0; i < one.size(); ++i) {
                ASSERT_LE(std::fabs(one[i] - ref.value[i]), 1e-5 * ref.scale[i] + 1e-6)
                    << "element " << i << (weightInputs ? " with weight inputs" : "");
            }
        }
    }
}

TEST_F(DepthwiseTest, DepthwiseDeconvolutionMatchesTheScatterDefinition) {
    const int channelCounts[] = {1, 3, 4, 5, 8, 9, 17};
    for (size_t i = 0; i < 7; ++i) {
        ConvSpec s{"deconv",
                   1 + int(i % 2),
                   channelCounts[i],
                   4 + int(i % 3),
                   5,
                   channelCounts[i],
                   3,
                   3 + int(i % 2),
                   2,
                   1 + int(i % 2),
                   1,
                   1 + int(i % 3 == 2)};
        s.padTop = s.padLeft = s.padBottom = s.padRight = int(i % 2);
        s.relu = i % 3 == 1;
        SCOPED_TRACE("channels " + std::to_string(s.ic));
        const Tarn::OpT op = DepthwiseOp(Tarn::OpType_DeconvolutionDepthwise, s, rng);
        const std::vector<float> x = RandomPlanar(size_t(s.batch) * s.ic * s.ih * s.iw);
        // Inverts the forward size formula. For i = 1 the input is 5 x 5, the kernel 3 x 4, the
        // stride 2 and the pad 1: 4 * 2 + 2 + 1 - 2 = 9 rows and 4 * 2 + 3 + 1 - 2 = 10 columns.
        const int oh = (s.ih - 1) * s.strideY + (s.kh - 1) * s.dilateY + 1 - 2 * s.padTop;
        const int ow = (s.iw - 1) * s.strideX + (s.kw - 1) * s.dilateX + 1 - 2 * s.padLeft;
        const ConvReference ref =
            NaiveDepthwiseDeconv(s, *op.param.AsConvolution2D(), x, oh, ow, s.padLeft, s.padTop);
        for (bool weightInputs : {false, true}) {
            const std::vector<float> one = RunOp(single.backend.get(), op, s, x,
                                                 {s.batch, s.ic, oh, ow}, weightInputs, nullptr);
            const std::vector<float> four =
                RunOp(quad.backend.get(), op, s, x, {s.batch, s.ic, oh, ow}, weightInputs, nullptr);
            EXPECT_EQ(one, four);
            ASSERT_EQ(one.size(), ref.value.size());
            for (size_t k = 0; k < one.size(); ++k) {
                ASSERT_LE(std::fabs(one[k] - ref.value[k]), 1e-5 * ref.scale[k] + 1e-6) << k;
            }
        }
    }
}

TEST_F(DepthwiseTest, MismatchedWeightsAreRefused) {
    ConvSpec s{"mismatch", 1, 4, 5, 5, 4, 3, 3};
    Tarn::OpT op = DepthwiseOp(Tarn::OpType_ConvolutionDepthwise, s, rng);
    // Leaves 35 weights where 4 channels of 3 x 3 need 36.
    op.param.AsConvolution2D()->weight.pop_back();
    const std::vector<float> x = RandomPlanar(4 * 25);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(RunOp(single.backend.get(), op, s, x, {1, 4, 3, 3}, false, nullptr).empty());
    EXPECT_NE(testing::internal::GetCapturedStdout().find("do not fit"), std::string::npos);
    // Weight inputs of another channel count give the runners' size code.
    ConvSpec wrong = s;
    // Makes a 3-channel weight tensor for what stays a 4-channel input. Creation has to succeed
    // here, since the sizes of weight inputs are checked in onResize, which returns the code.
    wrong.ic = wrong.oc = 3;
    Tarn::OpT fewer = DepthwiseOp(Tarn::OpType_ConvolutionDepthwise, wrong, rng);
    Tarn::ErrorCode code = Tarn::ERROR_NONE;
    tarn_test::PackedOp packed(fewer);
    PackedConv input(single.backend.get(), {1, 4, 5, 5});
    PackedConv output(single.backend.get(), {1, 4, 3, 3});
    TensorPtr weights(tarn_test::FloatsOf({3, 1, 3, 3}, fewer.param.AsConvolution2D()->weight));
    std::unique_ptr<Tarn::Execution> execution(single.backend->onCreate(
        {input.tensor.get(), weights.get()}, {output.tensor.get()}, packed.get()));
    ASSERT_NE(execution, nullptr);
    code = execution->onResize({input.tensor.get(), weights.get()}, {output.tensor.get()});
    EXPECT_EQ(code, Tarn::ERROR_DEPTHWISE_SIZES);
}

TEST(DepthwiseKernels, UnitKernelsFollowTheirDefinitions) {
    // 1 x 1: one unit times one weight unit.
    const float src[4] = {1, 2, 3, 4}, weight[4] = {2, 3, 4, 5};
    // Filled with 9 to show that this kernel overwrites its output, while the deconvolution unit
    // below adds to it.
    float dst[4] = {9, 9, 9, 9};
    TarnDepthwiseUnit(dst, src, weight, 1, 1, 4, 4, 4);
    EXPECT_EQ(std::vector<float>(dst, dst + 4), (std::vector<float>{2, 6, 12, 20}));
    // The deconvolution unit accumulates.
    float window[8] = {0};
    const float taps[8] = {1, 1, 1, 1, 2, 2, 2, 2};
    TarnDeconvDepthwiseUnit(src, window, taps, 2, 1, 8, 4, 8);
    // The second, identical call doubles each value: the first lane gets 1 * 1 twice in the first
    // unit and 1 * 2 twice in the second, so 2 and 4.
    TarnDeconvDepthwiseUnit(src, window, taps, 2, 1, 8, 4, 8);
    EXPECT_EQ(std::vector<float>(window, window + 8),
              (std::vector<float>{2, 4, 6, 8, 4, 8, 12, 16}));
    // F(2,3) source transform, pad 1, width 4, two pairs both padded: {0, d0, d1, d2} and
    // {d1, d2, d3, 0}.
    float line[16];
    for (int i = 0; i < 16; ++i) line[i] = float(i / 4 + 1);  // d0..d3 = 1..4 in every lane
    float pairs[32];
    TarnDepthwiseF23SourceTransform(line, pairs, 2, 4, 1, 1, 1);
    // Four points a, b, c, d become a - c, b + c, c - b, d - b. The first pair holds 0, 1, 2, 3
    // and the second 2, 3, 4, 0: the windows overlap by two points because each yields two
    // outputs.
    const float expected[2][4] = {{0 - 2, 1 + 2, 2 - 1, 3 - 1}, {2 - 4, 3 + 4, 4 - 3, 0 - 3}};
    for (int u = 0; u < 2; ++u)
        for (int j = 0; j < 4; ++j) EXPECT_EQ(pairs[16 * u + 4 * j], expected[u][j]) << u << j;
    // Multiply and output transform with ow 3 and one line: three outputs from weight row 0.
    float w[48];
    // Three rows of four weight units, numbered 1 to 12. With a single line only row 0, the units
    // 1 to 4, takes part.
    for (int i = 0; i < 48; ++i) w[i] = float(i / 4 + 1);
    const float* lines[1] = {pairs};
    float out[12];
    TarnDepthwiseF23MulTransform(lines, w, out, 1, 3);
    // With the pairs above these are -2, 6, 3 and 8, so the first two outputs are 7 and 11. The
    // odd width takes just the first output of the second pair, -2 * 1 + 7 * 2 + 1 * 3 = 15.
    const float m0 = pairs[0] * 1, m1 = pairs[4] * 2, m2 = pairs[8] * 3, m3 = pairs[12] * 4;
    EXPECT_EQ(out[0], m0 + m1 + m2);
    EXPECT_EQ(out[4], m1 + m3 - m2);
    EXPECT_EQ(out[8], pairs[16] * 1 + pairs[20] * 2 + pairs[24] * 3);
    // Int8 units with alpha 1 give the integer sums.
    int8_t s8[4] = {1, -2, 3, -4}, w8[16];
    // Codes -8 to 7, so both factors take both signs. The weights are stored with four outputs per
    // input lane: output 0 is 1 * -8 + -2 * -4 + 3 * 0 + -4 * 4 = -16.
    for (int i = 0; i < 16; ++i) w8[i] = int8_t(i - 8);
    const float alpha[4] = {1, 1, 1, 1};
    float f[4];
    TarnConvInt8UnitToFloat(f, s8, w8, 1, 4, 1, 1, 16, 16, 4, 4, alpha);
    for (int j = 0; j < 4; ++j) {
        int sum = 0;
        for (int i = 0; i < 4; ++i) sum += s8[i] * w8[4 * i + j];
        EXPECT_EQ(f[j], float(sum));
    }
}

}  // namespace

namespace {

// Scatter definition of a transposed convolution with weights [ic][oc][kh][kw].
ConvReference NaiveDeconvReference(const ConvSpec& s, const Tarn::Convolution2DT& conv,
                                   const std::vector<float>& x, int oh, int ow, int padX,
                                   int padY) {
    ConvReference r;
    // Starts at zero and is accumulated as in the depthwise version, except that each input value
    // now reaches all output channels, so the loops run over both channel counts.
    r.value.assign(size_t(s.batch) * s.oc * oh * ow, 0.0);
    r.scale.assign(r.value.size(), 0.0);
    for (int n = 0; n < s.batch; ++n)
        for (int c = 0; c < s.ic; ++c)
            for (int iy = 0; iy < s.ih; ++iy)
                for (int ix = 0; ix < s.iw; ++ix)
                    for (int o = 0; o < s.oc; ++o)
                        for (int ky = 0; ky < s.kh; ++ky)
                            for (int kx = 0; kx < s.kw; ++kx) {
                                const int oy = iy * s.strideY + ky * s.dilateY - padY;
                                const int ox = ix * s.strideX + kx * s.dilateX - padX;
                                if (oy < 0 || oy >= oh || ox < 0 || ox >= ow) continue;
                                const double p =
                                    double{conv.weight[((size_t(c) * s.oc + o) * s.kh + ky) * s.kw +
                                                       kx]} *
                                    x[((size_t(n) * s.ic + c) * s.ih + iy) * s.iw + ix];
                                const size_t at = ((size_t(n) * s.oc + o) * oh + oy) * ow + ox;
                                r.value[at] += p;
                                r.scale[at] += std::fabs(p);
                            }
    AddBiasAndActivate(s, conv.bias, s.oc, size_t(oh) * ow, r);
    return r;
}

Tarn::OpT DeconvOp(const ConvSpec& s, std::mt19937& rng) {
    Tarn::OpT op = SpecConvOp(s, rng);
    op.type = Tarn::OpType_Deconvolution;
    auto& weight = op.param.AsConvolution2D()->weight;
    // With one group the size is the same as before, but the weights are now read as
    // [ic][oc][kh][kw], input channel first. Drawing them again moves the shared generator on, so
    // the inputs made afterwards depend on it too.
    weight.resize(size_t(s.ic) * s.oc * s.kh * s.kw);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (float& w : weight) w = uniform(rng);
    return op;
}

// Keeps one execution alive over several inputs, which brings out state that it carries from run
// to run; RunOp makes a new execution for each call.
class DeconvolutionTest : public DepthwiseTest {
  protected:
    // One execution run `runs` times over fresh inputs; the outputs of every run.
    // With `strided` the strided executor is made directly, whatever the creator would pick.
    std::vector<std::vector<float>> Runs(Tarn::Backend* backend, const Tarn::OpT& opT,
                                         const ConvSpec& s,
                                         const std::vector<std::vector<float>>& inputs,
                                         const std::vector<int>& outShape, bool strided = false) {
        tarn_test::PackedOp op(opT);
        PackedConv input(backend, {s.batch, s.ic, s.ih, s.iw});
        PackedConv output(backend, outShape);
        std::unique_ptr<Tarn::Execution> execution;
        if (strided) {
            const auto* conv = opT.param.AsConvolution2D();
            // Takes the weights from the caller's unpacked op and the settings from the packed
            // one; both outlive the execution.
            execution.reset(new Tarn::DeconvolutionWithStride(
                op.get()->param_as_Convolution2D()->common(), backend, conv->weight.data(),
                int(conv->weight.size()), conv->bias.data(), int(conv->bias.size())));
        } else {
            execution.reset(
                backend->onCreate({input.tensor.get()}, {output.tensor.get()}, op.get()));
        }
        EXPECT_NE(execution, nullptr);
        if (execution == nullptr) return {};
        // Once, ahead of all runs, since a resize between them could reset what the runs are meant
        // to carry over.
        EXPECT_EQ(execution->onResize({input.tensor.get()}, {output.tensor.get()}),
                  Tarn::ERROR_NONE);
        std::vector<std::vector<float>> results;
        for (const auto& x : inputs) {
            input.write(x);
            backend->onExecuteBegin();
            execution->onExecute({input.tensor.get()}, {output.tensor.get()});
            backend->onExecuteEnd();
            results.push_back(output.read());
        }
        return results;
    }
};

TEST_F(DeconvolutionTest, DeconvolutionMatchesTheScatterDefinition) {
    const int channelCounts[] = {1, 3, 4, 5, 8, 9, 17};
    for (size_t i = 0; i < 7; ++i) {
        ConvSpec s{"deconv",
                   1 + int(i % 2),
                   channelCounts[i],
                   4 + int(i % 3),
                   5,
                   channelCounts[(i + 3) % 7],
                   3,
                   2 + int(i % 2),
                   2,
                   1 + int(i % 2),
                   1,
                   1 + int(i % 3 == 2)};
        s.padTop = s.padLeft = s.padBottom = s.padRight = int(i % 2);
        s.relu6 = i % 3 == 1;
        SCOPED_TRACE("channels " + std::to_string(s.ic) + " -> " + std::to_string(s.oc));
        const Tarn::OpT op = DeconvOp(s, rng);
        const std::vector<float> x = RandomPlanar(size_t(s.batch) * s.ic * s.ih * s.iw);
        const int oh = (s.ih - 1) * s.strideY + (s.kh - 1) * s.dilateY + 1 - 2 * s.padTop;
        const int ow = (s.iw - 1) * s.strideX + (s.kw - 1) * s.dilateX + 1 - 2 * s.padLeft;
        const ConvReference ref =
            NaiveDeconvReference(s, *op.param.AsConvolution2D(), x, oh, ow, s.padLeft, s.padTop);
        const auto one = Runs(single.backend.get(), op, s, {x}, {s.batch, s.oc, oh, ow});
        const auto four = Runs(quad.backend.get(), op, s, {x}, {s.batch, s.oc, oh, ow});
        ASSERT_EQ(one.size(), 1u);
        // Equal bit for bit, although neighbouring input rows scatter into the same output rows
        // and the threads' work has to be combined.
        EXPECT_EQ(one, four);
        ASSERT_EQ(one[0].size(), ref.value.size());
        for (size_t k = 0; k < ref.value.size(); ++k) {
            ASSERT_LE(std::fabs(one[0][k] - ref.value[k]), 1e-5 * ref.scale[k] + 1e-6) << k;
        }
    }
}

// A one-pixel-wide output with kernelH 4 and strideH 2 over two runs of a batch of 2: every
// image's first 2 rows receive the previous image's last 2 rows, the bias counted once.
TEST_F(DeconvolutionTest, OverlapAddCarriesRowsAcrossImagesAndRuns) {
    // The input is as wide as the output, with a kernel width of 1. Width 1 triggers the
    // carry-over; width 2 is the control, where images and runs must stay independent.
    for (int ow : {1, 2}) {
        SCOPED_TRACE("output width " + std::to_string(ow));
        ConvSpec s{"stream", 2, 3, 5, ow, 4, 4, 1, 2, 1};
        const Tarn::OpT op = DeconvOp(s, rng);
        // 4 * 2 + 4 = 12 rows. Kernel height 4 less stride 2 leaves the 2 rows in which
        // consecutive pieces overlap.
        const int oh = (s.ih - 1) * 2 + 4;
        std::vector<std::vector<float>> inputs = {RandomPlanar(size_t(2) * 3 * 5 * ow),
                                                  RandomPlanar(size_t(2) * 3 * 5 * ow)};
        const auto runs = Runs(single.backend.get(), op, s, inputs, {2, 4, oh, ow});
        ASSERT_EQ(runs.size(), 2u);
        const size_t image = size_t(4) * oh * ow;
        std::vector<double> previous;  // the last image's output as written
        for (int run = 0; run < 2; ++run) {
            const ConvReference ref =
                NaiveDeconvReference(s, *op.param.AsConvolution2D(), inputs[run], oh, ow, 0, 0);
            for (int b = 0; b < 2; ++b) {
                std::vector<double> want(ref.value.begin() + b * image,
                                         ref.value.begin() + (b + 1) * image);
                // The very first image has no predecessor and must equal the plain reference.
                if (ow == 1 && !previous.empty()) {
                    for (int o = 0; o < 4; ++o)
                        for (int r = 0; r < 2; ++r) {
                            // Rows 10 and 11 of the previous image are added to rows 0 and 1. Both
                            // already contain the bias, so one is taken off again. The index
                            // leaves out the width, which is 1 in this branch.
                            want[size_t(o) * oh + r] += previous[size_t(o) * oh + oh - 2 + r] -
                                                        op.param.AsConvolution2D()->bias[o];
                        }
                }
                for (size_t k = 0; k < image; ++k) {
                    ASSERT_NEAR(runs[run][b * image + k], want[k], 1e-4)
                        << run << " " << b << " " << k;
                }
                // Not cleared between runs, so the last image of run 0 feeds the first image of
                // run 1.
                previous = want;
            }
        }
    }
}

}  // namespace

namespace {

// ConvolutionDepthwise and DeconvolutionDepthwise on channel-first and channel-last images run
// through the NC4HW4 wrapper's conversions and give the packed executions' values.
TEST_F(DepthwiseTest, PlanarAndChannelLastImagesRunThroughTheWrapper) {
    ConvSpec s{"wrapped", 1, 5, 6, 7, 5, 3, 3, 2, 1};
    s.padTop = s.padLeft = s.padBottom = s.padRight = 1;
    for (Tarn::OpType type :
         {Tarn::OpType_ConvolutionDepthwise, Tarn::OpType_DeconvolutionDepthwise}) {
        SCOPED_TRACE(Tarn::EnumNameOpType(type));
        const Tarn::OpT op = DepthwiseOp(type, s, rng);
        const std::vector<float> x = RandomPlanar(size_t(s.ic) * s.ih * s.iw);
        const bool deconv = type == Tarn::OpType_DeconvolutionDepthwise;
        // The stride is 2 along the height and 1 along the width. The 6 x 7 input gives 3 x 7 for
        // the convolution and 5 * 2 + 3 - 2 = 11 by 7 for the deconvolution.
        const int oh =
            deconv ? (s.ih - 1) * s.strideY + s.kh - 2 : (s.ih + 2 - s.kh) / s.strideY + 1;
        const int ow =
            deconv ? (s.iw - 1) * s.strideX + s.kw - 2 : (s.iw + 2 - s.kw) / s.strideX + 1;
        const std::vector<float> packed =
            RunOp(single.backend.get(), op, s, x, {1, s.ic, oh, ow}, false, nullptr);
        // An empty result would mean that the packed run was refused, and there would be nothing
        // to compare the wrapped runs with.
        ASSERT_FALSE(packed.empty());
        // Channel first.
        TensorPtr planar(tarn_test::FloatsOf({1, s.ic, s.ih, s.iw}, x));
        tarn_test::Lowered first =
            tarn_test::LowerAndRun(op, {planar.get()}, 1, single.backend.get());
        ASSERT_TRUE(first.ok) << first.printed;
        ASSERT_EQ(first.values[0].size(), packed.size());
        // Equality and not closeness: the layout conversions only move values, so the wrapped run
        // must reproduce the packed one exactly.
        for (size_t i = 0; i < packed.size(); ++i)
            EXPECT_EQ(float(first.values[0][i]), packed[i]) << i;
        // Channel last.
        std::vector<float> nhwc(x.size());
        // Moves channel c of position p from c * 42 + p to p * 5 + c; channel 2 at position 10
        // goes from 94 to 52.
        for (int c = 0; c < s.ic; ++c)
            for (int p = 0; p < s.ih * s.iw; ++p)
                nhwc[size_t(p) * s.ic + c] = x[size_t(c) * s.ih * s.iw + p];
        TensorPtr owned(Tensor::create<float>({1, s.ih, s.iw, s.ic}, nullptr, Tensor::TENSORFLOW));
        std::copy(nhwc.begin(), nhwc.end(), owned->host<float>());
        tarn_test::Lowered second =
            tarn_test::LowerAndRun(op, {owned.get()}, 1, single.backend.get());
        ASSERT_TRUE(second.ok) << second.printed;
        ASSERT_EQ(second.values[0].size(), packed.size());
        // The output is expected in the input's channel-last layout, so the index is turned around
        // before it is compared with the planar values.
        for (int c = 0; c < s.ic; ++c)
            for (int p = 0; p < oh * ow; ++p)
                EXPECT_EQ(float(second.values[0][size_t(p) * s.ic + c]),
                          packed[size_t(c) * oh * ow + p]);
    }
}

}  // namespace

namespace {

TEST_F(DeconvolutionTest, StridedExecutorMatchesTheScatterDefinition) {
    struct Row {
        int kh, kw, stride, pad, ic, oc, batch;
        bool relu6;
    } rows[] = {{5, 5, 2, 1, 3, 5, 1, false},
                {6, 6, 2, 2, 4, 4, 2, true},
                {7, 7, 2, 3, 5, 9, 1, false},
                {7, 1, 2, 0, 8, 3, 1, false},
                {7, 7, 3, 1, 17, 2, 1, true}};
    for (const Row& row : rows) {
        ConvSpec s{"strided", row.batch, row.ic, 7,          8,
                   row.oc,    row.kh,    row.kw, row.stride, row.stride};
        s.padTop = s.padLeft = s.padBottom = s.padRight = row.pad;
        s.relu6 = row.relu6;
        SCOPED_TRACE("kernel " + std::to_string(row.kh) + "x" + std::to_string(row.kw));
        const Tarn::OpT op = DeconvOp(s, rng);
        const std::vector<float> x = RandomPlanar(size_t(s.batch) * s.ic * s.ih * s.iw);
        // The first row gives 6 * 2 + 5 - 2 = 15 rows and 7 * 2 + 5 - 2 = 17 columns.
        const int oh = (s.ih - 1) * s.strideY + s.kh - 2 * s.padTop;
        const int ow = (s.iw - 1) * s.strideX + s.kw - 2 * s.padLeft;
        const ConvReference ref =
            NaiveDeconvReference(s, *op.param.AsConvolution2D(), x, oh, ow, s.padLeft, s.padTop);
        // The creator picks the strided executor when a kernel side is above twice its stride.
        tarn_test::PackedOp packed(op);
        PackedConv in(single.backend.get(), {s.batch, s.ic, s.ih, s.iw});
        PackedConv out(single.backend.get(), {s.batch, s.oc, oh, ow});
        std::unique_ptr<Tarn::Execution> made(
            single.backend->onCreate({in.tensor.get()}, {out.tensor.get()}, packed.get()));
        // The division drops the remainder: 5 / 2 is 2, so a 5 x 5 kernel with stride 2 is not
        // picked, while 6 / 2 = 3 is. One side is enough, as the 7 x 1 kernel shows.
        const bool picked = row.kh / row.stride > 2 || row.kw / row.stride > 2;
        EXPECT_EQ(dynamic_cast<Tarn::DeconvolutionWithStride*>(made.get()) != nullptr, picked);
        // Made directly through the flag, so the 5 x 5 kernel is tested in the strided executor
        // too, although the creator passes it by.
        const auto one = Runs(single.backend.get(), op, s, {x}, {s.batch, s.oc, oh, ow}, true);
        const auto four = Runs(quad.backend.get(), op, s, {x}, {s.batch, s.oc, oh, ow}, true);
        ASSERT_EQ(one.size(), 1u);
        ASSERT_EQ(one[0].size(), ref.value.size());
        for (size_t k = 0; k < ref.value.size(); ++k) {
            // Five times the allowance of the general executor, as part of the sub-kernels go
            // through Winograd transforms. The thread counts are each measured against the
            // reference, so here they need not agree bit for bit.
            ASSERT_LE(std::fabs(one[0][k] - ref.value[k]), 5e-5 * ref.scale[k] + 1e-6) << k;
            ASSERT_LE(std::fabs(four[0][k] - ref.value[k]), 5e-5 * ref.scale[k] + 1e-6) << k;
        }
    }
}

// Pins how a kernel is split: taps whose position has the same remainder by the stride form one
// sub-kernel. Of 7 taps with stride 2, offset 0 gets 0, 2, 4, 6 and offset 1 gets 1, 3, 5, hence
// the 4 x 4, 4 x 3, 3 x 4 and 3 x 3 pieces. The square ones use Winograd.
TEST_F(DeconvolutionTest, StridedSubKernelPlansAndTheCreatorsChoice) {
    const auto plan = [&](int kh, int kw, int stride) {
        ConvSpec s{"plan", 1, 2, 4, 4, 2, kh, kw, stride, stride};
        const Tarn::OpT op = DeconvOp(s, rng);
        const auto* conv = op.param.AsConvolution2D();
        tarn_test::PackedOp packed(op);
        Tarn::DeconvolutionWithStride execution(packed.get()->param_as_Convolution2D()->common(),
                                                single.backend.get(), conv->weight.data(),
                                                int(conv->weight.size()), conv->bias.data(),
                                                int(conv->bias.size()));
        std::string text;
        // The plan is complete after construction, so no tensors, resize or run are needed to read
        // it.
        for (const auto& sub : execution.subKernels()) {
            text += "(" + std::to_string(sub.offsetY) + "," + std::to_string(sub.offsetX) + ") " +
                    std::to_string(sub.kernelHeight) + "x" + std::to_string(sub.kernelWidth) +
                    (sub.useWinograd ? " n" + std::to_string(sub.transformSize) : " direct") + "; ";
        }
        return text;
    };
    EXPECT_EQ(plan(7, 7, 2), "(0,0) 4x4 n6; (0,1) 4x3 direct; (1,0) 3x4 direct; (1,1) 3x3 n5; ");
    EXPECT_EQ(plan(6, 6, 2), "(0,0) 3x3 n5; (0,1) 3x3 n5; (1,0) 3x3 n5; (1,1) 3x3 n5; ");
    EXPECT_EQ(plan(5, 5, 2), "(0,0) 3x3 n5; (0,1) 3x2 direct; (1,0) 2x3 direct; (1,1) 2x2 n4; ");
    // A width of 1 has no taps at column offset 1, so those sub-kernels are left out and two
    // remain instead of four.
    EXPECT_EQ(plan(7, 1, 2), "(0,0) 4x1 direct; (1,0) 3x1 direct; ");
    // A 4 x 4 kernel with stride 2 stays with the general deconvolution.
    ConvSpec s{"general", 1, 2, 4, 4, 2, 4, 4, 2, 2};
    tarn_test::PackedOp packed(DeconvOp(s, rng));
    PackedConv in(single.backend.get(), {1, 2, 4, 4});
    // (4 - 1) * 2 + 4 = 10 on each side. The kernel is exactly twice the stride, the largest ratio
    // that still goes to the general executor.
    PackedConv out(single.backend.get(), {1, 2, 10, 10});
    std::unique_ptr<Tarn::Execution> made(
        single.backend->onCreate({in.tensor.get()}, {out.tensor.get()}, packed.get()));
    EXPECT_NE(dynamic_cast<Tarn::CPUDeconvolution*>(made.get()), nullptr);
}

}  // namespace
