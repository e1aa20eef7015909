// A module loaded with prepareWeights: a convolution with its weights in the op gets its
// execution built once at load and its weights stripped from the module's net, and clones still
// compute it; a convolution with its weights as an input is not prepared.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tarn/express/executor.h"
#include "tarn/express/static_module.h"
#include "tests/tarn/express_helpers.h"
#include "tests/tarn/session_fixtures.h"

namespace {

using namespace Tarn::Express;
using tarn_test::Sentence;

// Runs a one-convolution net through StaticModule and compares it with a plain loop in double
// precision. ConvNet packs the net to bytes, the module loads them with the options from Prepared,
// and each test then clones the module, fills an input, runs the clone and checks it against
// NaiveConv. The tests also read the module's plan, so they cover the decision taken at load as
// well as the numbers. These sizes are shared by the net, the random data and the reference loop,
// which must agree on them.
constexpr int kC = 4, kH = 5, kW = 5, kOut = 3;

// x {1, 4, 5, 5} NCHW -> 3x3 convolution, pad 1, 3 outputs -> y; the weights in the op, or
// (weightInput) as a Const input.
std::vector<uint8_t> ConvNet(bool weightInput, const std::vector<float>& weights,
                             const std::vector<float>& bias) {
    Tarn::NetT net;
    // Ops refer to tensors by position in this list: x is 0, y is 1, w is 2. With the weights in
    // the op, no op writes w.
    net.tensorName = {"x", "y", "w"};
    net.oplists.push_back(tarn_test::InputOpOf("x", 0, {1, kC, kH, kW}, Tarn::DataType_Float32,
                                               Tarn::TARN_DATA_FORMAT_NCHW));
    if (weightInput) {
        auto w = tarn_test::ConstOpOf("w", 2, {kOut, kC, 3, 3}, weights);
        w->param.AsBlob()->dataFormat = Tarn::TARN_DATA_FORMAT_NCHW;
        net.oplists.push_back(std::move(w));
    }
    // The op's position depends on the form: it is op 1 right after the Input, or op 2 when the
    // Const for w comes between them.
    auto conv = tarn_test::MakeOp(Tarn::OpType_Convolution, "conv",
                                  weightInput ? std::vector<int>{0, 2} : std::vector<int>{0}, {1});
    Tarn::Convolution2DT param;
    param.common.reset(new Tarn::Convolution2DCommonT);
    param.common->kernelX = param.common->kernelY = 3;
    param.common->padX = param.common->padY = 1;
    param.common->inputCount = kC;
    // With a weight input the op carries no output count and no bias; the first dimension of w,
    // kOut, is what gives the 3 outputs.
    param.common->outputCount = weightInput ? 0 : kOut;
    if (!weightInput) {
        param.weight = weights;
        param.bias = bias;
    }
    conv->param.Set(param);
    net.oplists.push_back(std::move(conv));
    net.outputName = {"y"};
    return tarn_test::PackNet(net);
}

// Values come out by output channel, row and column, 75 in all, which is the order of an NCHW
// result. The kernel is not flipped, and a null bias adds nothing.
std::vector<double> NaiveConv(const std::vector<float>& x, const std::vector<float>& w,
                              const std::vector<float>* bias) {
    std::vector<double> y;
    for (int o = 0; o < kOut; ++o)
        for (int oy = 0; oy < kH; ++oy)
            for (int ox = 0; ox < kW; ++ox) {
                double sum = bias != nullptr ? (*bias)[o] : 0.0;
                for (int c = 0; c < kC; ++c)
                    for (int ky = 0; ky < 3; ++ky)
                        for (int kx = 0; kx < 3; ++kx) {
                            // The -1 is the padding. At oy = 0, ky = 0 gives row -1, which is
                            // skipped and so counts as zero.
                            const int iy = oy + ky - 1, ix = ox + kx - 1;
                            if (iy < 0 || iy >= kH || ix < 0 || ix >= kW) continue;
                            // Weights are laid out as {output, input, row, column}: o = 1, c = 2,
                            // ky = 0, kx = 1 is (6 * 3 + 0) * 3 + 1 = 55.
                            sum += double{w[((o * kC + c) * 3 + ky) * 3 + kx]} *
                                   x[(c * kH + iy) * kW + ix];
                        }
                y.push_back(sum);
            }
    return y;
}

Module::Config Prepared() {
    Module::Config config;
    config.mutableShapes = true;
    config.prepareWeights = true;
    return config;
}

TEST(ModuleConvTest, PreparedConvolutionsLoseTheirWeightsAndClonesStillCompute) {
    const std::vector<float> weights = tarn_test::RandomValues(kOut * kC * 9, 3),
                             bias = tarn_test::RandomValues(kOut, 4);
    const std::vector<uint8_t> bytes = ConvNet(false, weights, bias);
    // Declared before the module so that it is destroyed after it.
    Sentence load;
    StaticModule module(bytes.data(), bytes.size(), {"x"}, {"y"}, Prepared(), false);
    EXPECT_EQ(module.plan().preparedOps, std::vector<int>{1});
    // This is the plan's own net, not the packed bytes, which still hold the weights.
    const Tarn::Net* net = Tarn::GetNet(module.plan().net->buffer());
    const Tarn::Convolution2D* conv = net->oplists()->Get(1)->param_as_Convolution2D();
    ASSERT_NE(conv, nullptr);
    // A stripped field may be absent, which reads as null, or present with no values.
    EXPECT_TRUE(conv->weight() == nullptr || conv->weight()->size() == 0);
    EXPECT_TRUE(conv->bias() == nullptr || conv->bias()->size() == 0);

    const std::vector<float> x = tarn_test::RandomValues(kC * kH * kW, 5);
    const std::vector<double> expected = NaiveConv(x, weights, &bias);
    // The second pass shows that running and destroying one clone leaves the loaded module fit for
    // another.
    for (int sentence = 0; sentence < 2; ++sentence) {
        Sentence scope;
        std::unique_ptr<Module> clone(Module::clone(&module));
        ASSERT_NE(clone, nullptr);
        VARP input = _Input({1, kC, kH, kW}, NCHW, halide_type_of<float>());
        std::copy(x.begin(), x.end(), static_cast<float*>(input->writeInternal(true)));
        std::vector<VARP> outputs = clone->onForward({input});
        ASSERT_EQ(outputs.size(), 1u);
        const auto* y = static_cast<const float*>(outputs[0]->readInternal());
        ASSERT_NE(y, nullptr);
        // The loop below reads through a raw pointer, so a short output has to stop the test here.
        ASSERT_EQ(outputs[0]->getInfo()->elementCount, static_cast<int>(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(y[i], expected[i], 1e-4 * (1.0 + std::fabs(expected[i]))) << i;
        }
    }
}

TEST(ModuleConvTest, AConvolutionWithAWeightInputIsNotPrepared) {
    const std::vector<float> weights = tarn_test::RandomValues(kOut * kC * 9, 6);
    const std::vector<uint8_t> bytes = ConvNet(true, weights, {});
    Sentence load;
    StaticModule module(bytes.data(), bytes.size(), {"x"}, {"y"}, Prepared(), false);
    // Preparation was asked for in the config, so the empty list is the module's own decision
    // about this op.
    EXPECT_TRUE(module.plan().preparedOps.empty());
    const std::vector<float> x = tarn_test::RandomValues(kC * kH * kW, 7);
    Sentence scope;
    std::unique_ptr<Module> clone(Module::clone(&module));
    ASSERT_NE(clone, nullptr);
    VARP input = _Input({1, kC, kH, kW}, NCHW, halide_type_of<float>());
    std::copy(x.begin(), x.end(), static_cast<float*>(input->writeInternal(true)));
    std::vector<VARP> outputs = clone->onForward({input});
    ASSERT_EQ(outputs.size(), 1u);
    const auto* y = static_cast<const float*>(outputs[0]->readInternal());
    ASSERT_NE(y, nullptr);
    const std::vector<double> expected = NaiveConv(x, weights, nullptr);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(y[i], expected[i], 1e-4 * (1.0 + std::fabs(expected[i]))) << i;
    }
}

}  // namespace
