// A float convolution whose weights are kept as int8 codes: the input codes follow rule R with the
// record's scale and code range, and the outputs are the exact integer sums times the channel
// scale plus the bias, clamped.
#include "tarn/backend/cpu/compute/conv_int8_weight.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/conv_grouped.h"
#include "tarn/backend/cpu/compute/convolution_factory.h"
#include "tests/tarn/image_op_fixture.h"
#include "tests/tarn/value_helpers.h"

namespace {

using Tarn::Tensor;
using tarn_test::PackedIndex;
using tarn_test::RoundR;

// One convolution geometry. The single pad goes on all four sides and the single stride on both
// axes. ic and oc count the whole op, so with groups each output channel has weights for only ic /
// group inputs.
struct Case {
    const char* name;
    int batch, ic, ih, iw, oc, kh, kw, pad, stride, group;
    bool relu6;
};

// Test-side copy of the quantized weights: one scale and one bias per output channel, and one
// scale and code range for the input. The default range is lopsided on purpose of use: with a
// scale of 25 it clips inputs below -4.0 and above 3.6, so mixing up the two limits changes
// results.
struct Record {
    std::vector<int8_t> codes;  // [oc][ic / group][kh][kw]
    std::vector<float> scales, bias;
    float codeScale = 25.0f;
    int codeMin = -100, codeMax = 90;
};

// Packs geometry and record into a Convolution op. The weights travel only in the quantized record
// and conv.weight stays empty, so a caller that wants a float op must drop the record and fill
// conv.weight itself.
Tarn::OpT Int8WeightOp(const Case& c, const Record& r) {
    Tarn::Convolution2DT conv;
    conv.common.reset(new Tarn::Convolution2DCommonT);
    auto& common = *conv.common;
    common.kernelX = c.kw;
    common.kernelY = c.kh;
    common.strideX = common.strideY = c.stride;
    common.pads = {c.pad, c.pad, c.pad, c.pad};
    common.group = c.group;
    common.inputCount = c.ic;
    common.outputCount = c.oc;
    common.relu6 = c.relu6;
    conv.bias = r.bias;
    // A plain pointer until the reset below hands it to conv, which then owns it.
    auto* quant = new Tarn::VORNQuanT;
    quant->encoding = 4;
    quant->buffer = r.codes;
    quant->channelScales = r.scales;
    quant->keepInt8 = true;
    quant->scaleHint = r.codeScale;
    // intB carries the lower limit and intA the upper one. Swapping them would turn the clamp
    // range inside out.
    quant->intB = r.codeMin;
    quant->intA = r.codeMax;
    conv.quantizedWeights.reset(quant);
    return tarn_test::MakeOp(Tarn::OpType_Convolution, std::move(conv), "conv");
}

// Makes a channel-packed tensor with all its bytes zeroed. Bytes that no channel uses then start
// out equal in every output, which the byte comparison between thread counts depends on.
std::unique_ptr<Tensor> FloatPacked(const std::vector<int>& shape) {
    std::unique_ptr<Tensor> t(Tensor::create<float>(shape, nullptr, Tensor::CAFFE_C4));
    std::memset(t->host<void>(), 0, t->size());
    return t;
}

// Runs the Convolution op through the CPU backend's creator.
void RunConvolution(const Tarn::OpT& opT, Tensor* in, Tensor* out, int threads, std::string* kind) {
    // The runner and the packed op are declared before the execution, so they are destroyed after
    // it and stay valid for as long as it may refer to them.
    tarn_test::CpuOpRunner runner(threads);
    tarn_test::PackedOp op(opT);
    std::unique_ptr<Tarn::Execution> e(runner.backend()->onCreate({in}, {out}, op.get()));
    // A failed ASSERT leaves only this helper, not the calling test. The caller's kind string is
    // then still empty, so its check on the kind fails as well.
    ASSERT_NE(e, nullptr);
    *kind = dynamic_cast<Tarn::ConvInt8WeightExecution*>(e.get())       ? "int8 weights"
            : dynamic_cast<Tarn::GroupedConvolutionExecution*>(e.get()) ? "grouped"
                                                                        : "other";
    ASSERT_EQ(runner.resizeAndExecute(e.get(), {in}, {out}), Tarn::ERROR_NONE);
}

TEST(ConvInt8WeightTest, InputCodesFollowRuleRWithTheRecordsScaleAndRange) {
    // A 1x1 identity: every output is its input's code.
    const Case c = {"identity", 2, 8, 3, 5, 8, 1, 1, 0, 1, 1, false};
    // With unit scales, zero bias and identity weights nothing is left between the input code and
    // the output, so each output shows the code directly.
    Record r;
    r.codes.assign(64, 0);
    // The codes are laid out [oc][ic] for a 1x1 kernel, so entry i * 8 + i joins output i to input
    // i.
    for (int i = 0; i < 8; ++i) r.codes[i * 8 + i] = 1;
    r.scales.assign(8, 1.0f);
    r.bias.assign(8, 0.0f);
    r.codeScale = 31.5f;
    // Values picked for the edges of the rule at scale 31.5. 1/63 lands at about 0.5 and 2.5/31.5
    // at about 2.5, both rounding ties, with their negatives beside them. 3.0 gives 94.5, above
    // the upper limit of 90, while -3.0 gives -94.5, still inside the lower limit of -100. The
    // values of 100 pass both limits by far, and NaN has no integer value at all.
    std::vector<float> values = {0.0f,          1.0f / 63, -1.0f / 63, 3.0f,  -3.0f, 2.5f / 31.5f,
                                 -2.5f / 31.5f, 100.0f,    -100.0f,    0.49f, NAN};
    auto in = FloatPacked({c.batch, c.ic, c.ih, c.iw});
    std::mt19937 rng(64);
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    std::vector<float> x(c.batch * c.ic * c.ih * c.iw);
    // x is kept in plain n, channel, y, x order and serves as the reference. A channel plane has
    // 15 elements, so the 11 picked values all fall in the first plane, and random ones fill the
    // other 229 places.
    for (size_t i = 0; i < x.size(); ++i) x[i] = i < values.size() ? values[i] : any(rng);
    for (int n = 0; n < c.batch; ++n)
        for (int ch = 0; ch < c.ic; ++ch)
            for (int y = 0; y < c.ih; ++y)
                for (int xx = 0; xx < c.iw; ++xx)
                    in->host<float>()[PackedIndex(n, ch, y, xx, c.ic, c.ih, c.iw)] =
                        x[((n * c.ic + ch) * c.ih + y) * c.iw + xx];
    auto out = FloatPacked({c.batch, c.oc, c.ih, c.iw});
    std::string kind;
    RunConvolution(Int8WeightOp(c, r), in.get(), out.get(), 1, &kind);
    EXPECT_EQ(kind, "int8 weights");
    for (int n = 0; n < c.batch; ++n)
        for (int ch = 0; ch < c.ic; ++ch)
            for (int y = 0; y < c.ih; ++y)
                for (int xx = 0; xx < c.iw; ++xx) {
                    const float v = x[((n * c.ic + ch) * c.ih + y) * c.iw + xx];
                    // NaN gets its own branch because it can't be rounded and clamped like a
                    // number: its code is the lower limit, not 0. For other values the clamp
                    // follows the rounding, so 100.0 becomes 3150 and then 90.
                    const int32_t code =
                        std::isnan(v)
                            ? r.codeMin
                            : std::min(r.codeMax, std::max(r.codeMin, RoundR(v * r.codeScale)));
                    // Exact equality holds here because small integer codes times 1 plus 0 have no
                    // rounding in float.
                    EXPECT_EQ(out->host<float>()[PackedIndex(n, ch, y, xx, c.oc, c.ih, c.iw)],
                              static_cast<float>(code))
                        << v;
                }
}

// Each case runs on one and on four threads, the two outputs must agree byte for byte, and the
// first is then checked against sums formed directly from the codes.
TEST(ConvInt8WeightTest, OutputsAreTheExactSumsScaledBiasedAndClamped) {
    const Case cases[] = {
        {"3x3 odd plane", 1, 6, 5, 7, 5, 3, 3, 1, 1, 1, false},
        {"strided, channels past a block", 2, 9, 6, 6, 7, 3, 2, 2, 2, 1, false},
        {"relu6", 1, 4, 4, 4, 4, 3, 3, 1, 1, 1, true},
        {"1x1 eight channels", 1, 8, 3, 3, 4, 1, 1, 0, 1, 1, false},
        {"two groups", 1, 8, 5, 5, 6, 3, 3, 1, 1, 2, false},
    };
    std::mt19937 rng(65);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The division rounds down, so trailing rows that don't fill a stride are dropped. The
        // strided case gives (6 + 4 - 3) / 2 + 1 = 4 rows and (6 + 4 - 2) / 2 + 1 = 5 columns.
        const int oh = (c.ih + 2 * c.pad - c.kh) / c.stride + 1;
        const int ow = (c.iw + 2 * c.pad - c.kw) / c.stride + 1;
        // The two-group case has 4 inputs and 3 outputs per group, so its second output group
        // starts in the middle of a packed block of four channels.
        const int icg = c.ic / c.group, ocg = c.oc / c.group;
        Record r;
        std::uniform_int_distribution<int> code(-128, 127);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), positive(0.0005f, 0.002f);
        r.codes.resize(static_cast<size_t>(c.oc) * icg * c.kh * c.kw);
        for (int8_t& v : r.codes) v = static_cast<int8_t>(code(rng));
        for (int o = 0; o < c.oc; ++o) {
            r.scales.push_back(positive(rng));
            // With relu6 the bias ranges over [-8, 8), so it can by itself push an output past
            // either end of [0, 6].
            r.bias.push_back(unit(rng) * (c.relu6 ? 8.0f : 1.0f));
        }
        std::vector<float> x(static_cast<size_t>(c.batch) * c.ic * c.ih * c.iw);
        // Inputs span [-5, 5), which at scale 25 is codes of about -125 to 125, so both limits of
        // [-100, 90] come into play.
        for (float& v : x) v = 5.0f * unit(rng);
        auto in = FloatPacked({c.batch, c.ic, c.ih, c.iw});
        for (int n = 0; n < c.batch; ++n)
            for (int ch = 0; ch < c.ic; ++ch)
                for (int y = 0; y < c.ih; ++y)
                    for (int xx = 0; xx < c.iw; ++xx)
                        in->host<float>()[PackedIndex(n, ch, y, xx, c.ic, c.ih, c.iw)] =
                            x[((n * c.ic + ch) * c.ih + y) * c.iw + xx];
        std::vector<std::unique_ptr<Tensor>> outs;
        for (int threads : {1, 4}) {
            auto out = FloatPacked({c.batch, c.oc, oh, ow});
            std::string kind;
            RunConvolution(Int8WeightOp(c, r), in.get(), out.get(), threads, &kind);
            // A grouped op gets a different execution, yet its values are held to the same integer
            // formula below.
            EXPECT_EQ(kind, c.group == 1 ? "int8 weights" : "grouped");
            outs.push_back(std::move(out));
        }
        // Thread count may not change a single bit. This also lets the loops below check only the
        // one-thread output.
        EXPECT_EQ(0, std::memcmp(outs[0]->host<void>(), outs[1]->host<void>(), outs[0]->size()));
        for (int n = 0; n < c.batch; ++n)
            for (int o = 0; o < c.oc; ++o)
                for (int y = 0; y < oh; ++y)
                    for (int xx = 0; xx < ow; ++xx) {
                        // Output o reads only its own group's inputs. With 3 outputs per group, o
                        // = 4 is in group 1 and reads input channels 4 to 7.
                        const int g = o / ocg;
                        int64_t sum = 0;
                        for (int i = 0; i < icg; ++i)
                            for (int fy = 0; fy < c.kh; ++fy)
                                for (int fx = 0; fx < c.kw; ++fx) {
                                    const int iy = y * c.stride + fy - c.pad;
                                    const int ix = xx * c.stride + fx - c.pad;
                                    // A tap in the padding adds nothing, just as an input code of
                                    // 0 would.
                                    if (iy < 0 || iy >= c.ih || ix < 0 || ix >= c.iw) continue;
                                    const float v =
                                        x[((n * c.ic + g * icg + i) * c.ih + iy) * c.iw + ix];
                                    // The input is turned into a code before the sum, so clipping
                                    // shows in the result: 4.0 * 25 = 100 is counted as 90.
                                    const int q = std::min(
                                        r.codeMax, std::max(r.codeMin, RoundR(v * r.codeScale)));
                                    sum +=
                                        int64_t{q} *
                                        r.codes[((static_cast<size_t>(o) * icg + i) * c.kh + fy) *
                                                    c.kw +
                                                fx];
                                }
                        const double scaled = static_cast<double>(sum) * r.scales[o];
                        double expected = scaled + r.bias[o];
                        if (c.relu6) expected = std::min(6.0, std::max(0.0, expected));
                        // The tolerance follows the sizes of the two addends, taken before the
                        // clamp. If a scaled sum of -0.9 meets a bias of 0.9, the result is near 0
                        // but the rounding error is still that of numbers near 1, and the
                        // allowance is 1.8e-6.
                        const double tolerance = 1e-6 * (std::fabs(scaled) + std::fabs(r.bias[o]));
                        EXPECT_NEAR(outs[0]->host<float>()[PackedIndex(n, o, y, xx, c.oc, oh, ow)],
                                    expected, tolerance)
                            << n << "," << o << "," << y << "," << xx;
                    }
    }
}

// The factory's int8-weight unit against the general float convolution of the same op with the
// weights as floats: code x channel scale x code scale, input values q / code scale. Everything is
// a small multiple of a power of two, so both sides form the same sums up to their orders.
TEST(ConvInt8WeightTest, FactoryUnitMatchesTheGeneralConvolution) {
    const Case cases[] = {
        {"1x1 eight channels", 1, 8, 3, 3, 4, 1, 1, 0, 1, 1, false},
        {"3x3 odd plane", 2, 6, 5, 7, 5, 3, 3, 1, 1, 1, false},
        {"3x2 stride 2, channels past a block", 1, 9, 6, 6, 7, 3, 2, 2, 2, 1, false},
        {"relu6", 1, 4, 4, 4, 4, 3, 3, 1, 1, 1, true},
    };
    std::mt19937 rng(66);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int oh = (c.ih + 2 * c.pad - c.kh) / c.stride + 1;
        const int ow = (c.iw + 2 * c.pad - c.kw) / c.stride + 1;
        Record r;
        // Inputs will be q / 16 with q in [-100, 100]. They are exact in float and map back to q
        // inside [-128, 127], so the int8 side neither rounds nor clips and the float side can be
        // compared with it.
        r.codeScale = 16.0f;
        r.codeMin = -128;
        r.codeMax = 127;
        std::uniform_int_distribution<int> code(-128, 127), step(1, 8), q(-100, 100);
        r.codes.resize(static_cast<size_t>(c.oc) * c.ic * c.kh * c.kw);
        for (int8_t& v : r.codes) v = static_cast<int8_t>(code(rng));
        for (int o = 0; o < c.oc; ++o) {
            // The scale times the code scale of 16 is step / 256, so every float weight is a code
            // times step / 256 and exact: at most 128 * 8 / 256 = 4 in size.
            r.scales.push_back(step(rng) / 4096.0f);
            r.bias.push_back(step(rng) * (o % 2 == 0 ? 0.25f : -0.25f));
        }
        Tarn::OpT floatOp = Int8WeightOp(c, r);
        auto& conv = *floatOp.param.AsConvolution2D();
        // Dropping the record leaves a plain float op, whose weights are filled in below.
        // Everything else, bias and clamp included, stays the same as in the int8 op.
        conv.quantizedWeights.reset();
        // Weights per output channel, so k / taps is the output channel that weight k belongs to.
        // With 6 inputs and a 3x3 kernel taps is 54, and weight 60 takes the scale of channel 1.
        const int taps = c.ic * c.kh * c.kw;
        for (size_t k = 0; k < r.codes.size(); ++k) {
            conv.weight.push_back(r.codes[k] * r.scales[k / taps] * r.codeScale);
        }
        auto in = FloatPacked({c.batch, c.ic, c.ih, c.iw});
        // A flat fill without PackedIndex is enough, because both sides read this same tensor and
        // no reference looks an input up by position.
        for (int i = 0; i < in->elementSize(); ++i) in->host<float>()[i] = q(rng) / r.codeScale;
        auto general = FloatPacked({c.batch, c.oc, oh, ow});
        auto unitOut = FloatPacked({c.batch, c.oc, oh, ow});

        tarn_test::CpuOpRunner runner(1);
        ASSERT_EQ(runner.run(floatOp, {in.get()}, {general.get()}), Tarn::ERROR_NONE);
        tarn_test::PackedOp op(Int8WeightOp(c, r));
        Tarn::ConvolutionCommon::Int8Common record;
        record.quantWeight = r.codes;
        record.scales = r.scales;
        // source points into the packed op's buffer, so op must stay alive while the record is in
        // use.
        record.source = op.get()->param_as_Convolution2D()->quantizedWeights();
        std::unique_ptr<Tarn::Execution> unit(Tarn::ConvolutionFactory::createInt8WeightUnit(
            op.get(), runner.backend(), record, r.bias.data(), c.oc));
        // dynamic_cast of a null pointer is null, so this also stops the test when the factory
        // returns nothing, before the unit is run.
        ASSERT_NE(dynamic_cast<Tarn::ConvInt8WeightExecution*>(unit.get()), nullptr);
        ASSERT_EQ(runner.resizeAndExecute(unit.get(), {in.get()}, {unitOut.get()}),
                  Tarn::ERROR_NONE);
        for (int n = 0; n < c.batch; ++n)
            for (int o = 0; o < c.oc; ++o)
                for (int y = 0; y < oh; ++y)
                    for (int x = 0; x < ow; ++x) {
                        const int64_t at = PackedIndex(n, o, y, x, c.oc, oh, ow);
                        // The general executors may transform the sums (Winograd): a few
                        // roundings of the largest possible term sum.
                        const double magnitude = 128.0 * 100.0 * taps * r.scales[o] + 2.0;
                        EXPECT_TRUE(tarn_test::WithinUlps(unitOut->host<float>()[at],
                                                          general->host<float>()[at], magnitude))
                            << n << "," << o << "," << y << "," << x;
                    }
    }
}

// Both ops below have the Convolution type but lack what the factory needs. It must answer with a
// null pointer rather than read through the gap.
TEST(ConvInt8WeightTest, FactoryUnitRefusesAnOpThatIsNoConvolution) {
    tarn_test::CpuOpRunner runner(1);
    Tarn::ConvolutionCommon::Int8Common record;
    const float bias[4] = {};
    tarn_test::PackedOp bare(tarn_test::MakeBareOp(Tarn::OpType_Convolution));
    EXPECT_EQ(Tarn::ConvolutionFactory::createInt8WeightUnit(bare.get(), runner.backend(), record,
                                                             bias, 4),
              nullptr);
    // Here the parameter table exists and only its common settings are absent, which a check for
    // the table alone would let through.
    Tarn::Convolution2DT withoutSettings;
    tarn_test::PackedOp noCommon(
        tarn_test::MakeOp(Tarn::OpType_Convolution, std::move(withoutSettings), "conv"));
    EXPECT_EQ(Tarn::ConvolutionFactory::createInt8WeightUnit(noCommon.get(), runner.backend(),
                                                             record, bias, 4),
              nullptr);
}

}  // namespace
