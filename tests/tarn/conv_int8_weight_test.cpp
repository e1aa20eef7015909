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
#include "tests/tarn/image_op_fixture.h"

namespace {

using Tarn::Tensor;
using tarn_test::PackedIndex;

int32_t RoundR(float v) {
    return static_cast<int32_t>(v + (v >= 0.0f ? 0.49999997f : -0.49999997f));
}

struct Case {
    const char* name;
    int batch, ic, ih, iw, oc, kh, kw, pad, stride, group;
    bool relu6;
};

struct Record {
    std::vector<int8_t> codes;  // [oc][ic / group][kh][kw]
    std::vector<float> scales, bias;
    float codeScale = 25.0f;
    int codeMin = -100, codeMax = 90;
};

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
    auto* quant = new Tarn::VORNQuanT;
    quant->encoding = 4;
    quant->buffer = r.codes;
    quant->channelScales = r.scales;
    quant->keepInt8 = true;
    quant->scaleHint = r.codeScale;
    quant->intB = r.codeMin;
    quant->intA = r.codeMax;
    conv.quantizedWeights.reset(quant);
    return tarn_test::MakeOp(Tarn::OpType_Convolution, std::move(conv), "conv");
}

std::unique_ptr<Tensor> FloatPacked(const std::vector<int>& shape) {
    std::unique_ptr<Tensor> t(Tensor::create<float>(shape, nullptr, Tensor::CAFFE_C4));
    std::memset(t->host<void>(), 0, t->size());
    return t;
}

// Runs the Convolution op through the CPU backend's creator.
void RunConvolution(const Tarn::OpT& opT, Tensor* in, Tensor* out, int threads, std::string* kind) {
    tarn_test::CpuOpRunner runner(threads);
    tarn_test::PackedOp op(opT);
    std::unique_ptr<Tarn::Execution> e(runner.backend()->onCreate({in}, {out}, op.get()));
    ASSERT_NE(e, nullptr);
    *kind = dynamic_cast<Tarn::ConvInt8WeightExecution*>(e.get())       ? "int8 weights"
            : dynamic_cast<Tarn::GroupedConvolutionExecution*>(e.get()) ? "grouped"
                                                                        : "other";
    ASSERT_EQ(runner.resizeAndExecute(e.get(), {in}, {out}), Tarn::ERROR_NONE);
}

TEST(ConvInt8WeightTest, InputCodesFollowRuleRWithTheRecordsScaleAndRange) {
    // A 1x1 identity: every output is its input's code.
    const Case c = {"identity", 2, 8, 3, 5, 8, 1, 1, 0, 1, 1, false};
    Record r;
    r.codes.assign(64, 0);
    for (int i = 0; i < 8; ++i) r.codes[i * 8 + i] = 1;
    r.scales.assign(8, 1.0f);
    r.bias.assign(8, 0.0f);
    r.codeScale = 31.5f;
    std::vector<float> values = {0.0f,          1.0f / 63, -1.0f / 63, 3.0f,  -3.0f, 2.5f / 31.5f,
                                 -2.5f / 31.5f, 100.0f,    -100.0f,    0.49f, NAN};
    auto in = FloatPacked({c.batch, c.ic, c.ih, c.iw});
    std::mt19937 rng(64);
    std::uniform_real_distribution<float> any(-4.0f, 4.0f);
    std::vector<float> x(c.batch * c.ic * c.ih * c.iw);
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
                    const int32_t code =
                        std::isnan(v)
                            ? r.codeMin
                            : std::min(r.codeMax, std::max(r.codeMin, RoundR(v * r.codeScale)));
                    EXPECT_EQ(out->host<float>()[PackedIndex(n, ch, y, xx, c.oc, c.ih, c.iw)],
                              static_cast<float>(code))
                        << v;
                }
}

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
        const int oh = (c.ih + 2 * c.pad - c.kh) / c.stride + 1;
        const int ow = (c.iw + 2 * c.pad - c.kw) / c.stride + 1;
        const int icg = c.ic / c.group, ocg = c.oc / c.group;
        Record r;
        std::uniform_int_distribution<int> code(-128, 127);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), positive(0.0005f, 0.002f);
        r.codes.resize(static_cast<size_t>(c.oc) * icg * c.kh * c.kw);
        for (int8_t& v : r.codes) v = static_cast<int8_t>(code(rng));
        for (int o = 0; o < c.oc; ++o) {
            r.scales.push_back(positive(rng));
            r.bias.push_back(unit(rng) * (c.relu6 ? 8.0f : 1.0f));
        }
        std::vector<float> x(static_cast<size_t>(c.batch) * c.ic * c.ih * c.iw);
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
            EXPECT_EQ(kind, c.group == 1 ? "int8 weights" : "grouped");
            outs.push_back(std::move(out));
        }
        EXPECT_EQ(0, std::memcmp(outs[0]->host<void>(), outs[1]->host<void>(), outs[0]->size()));
        for (int n = 0; n < c.batch; ++n)
            for (int o = 0; o < c.oc; ++o)
                for (int y = 0; y < oh; ++y)
                    for (int xx = 0; xx < ow; ++xx) {
                        const int g = o / ocg;
                        int64_t sum = 0;
                        for (int i = 0; i < icg; ++i)
                            for (int fy = 0; fy < c.kh; ++fy)
                                for (int fx = 0; fx < c.kw; ++fx) {
                                    const int iy = y * c.stride + fy - c.pad;
                                    const int ix = xx * c.stride + fx - c.pad;
                                    if (iy < 0 || iy >= c.ih || ix < 0 || ix >= c.iw) continue;
                                    const float v =
                                        x[((n * c.ic + g * icg + i) * c.ih + iy) * c.iw + ix];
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
                        const double tolerance = 1e-6 * (std::fabs(scaled) + std::fabs(r.bias[o]));
                        EXPECT_NEAR(outs[0]->host<float>()[PackedIndex(n, o, y, xx, c.oc, oh, ow)],
                                    expected, tolerance)
                            << n << "," << o << "," << y << "," << xx;
                    }
    }
}

}  // namespace
