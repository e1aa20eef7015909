// Executions that keep their scratch in the backend's dynamic pool share it through the session's
// memory plan: a strided deconvolution followed by a convolution on int8 weight codes, in one
// session, get overlapping scratch, and the session's output is bit for bit what the two ops give
// when each runs alone. Weights stay in the static pool, out of that plan: the deconvolution's,
// made after the convolution has reserved and given back its scratch, are not written by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tarn/backend/cpu/compute/conv_int8_weight.h"
#include "tarn/backend/cpu/compute/deconv_stride.h"
#include "tarn/core/interpreter.h"
#include "tarn/core/pipeline.h"
#include "tarn/core/schedule.h"
#include "tarn/core/session.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/image_op_fixture.h"
#include "tests/tarn/session_fixtures.h"

namespace {

using Tarn::Tensor;

constexpr int kChannels = 4, kSide = 6;
// A 7 x 7 kernel at stride 2, no padding.
constexpr int UpsampledSide(int side) { return (side - 1) * 2 + 7; }
constexpr int kUpSide = UpsampledSide(kSide);

Tarn::Convolution2DCommonT* Settings(Tarn::Convolution2DT& conv, int kernel, int stride, int pad) {
    conv.common.reset(new Tarn::Convolution2DCommonT);
    auto& c = *conv.common;
    c.kernelX = c.kernelY = kernel;
    c.strideX = c.strideY = stride;
    c.padMode = Tarn::PadMode_Explicit;
    c.pads = {pad, pad, pad, pad};
    c.inputCount = c.outputCount = kChannels;
    return &c;
}

// 7 x 7 at stride 2: the strided executor (a kernel side above twice the stride). The same
// values at every call.
Tarn::Convolution2DT Upsampling() {
    std::mt19937 rng(71);
    Tarn::Convolution2DT conv;
    Settings(conv, 7, 2, 0);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    conv.weight.resize(kChannels * kChannels * 49);
    for (float& w : conv.weight) w = value(rng);
    conv.bias.resize(kChannels);
    for (float& b : conv.bias) b = value(rng);
    return conv;
}

// 3 x 3, padding 1, weights kept as int8 codes with a scale per output channel.
Tarn::Convolution2DT Smoothing() {
    std::mt19937 rng(73);
    Tarn::Convolution2DT conv;
    Settings(conv, 3, 1, 1);
    auto* quant = new Tarn::VORNQuanT;
    quant->encoding = 4;
    quant->keepInt8 = true;
    quant->scaleHint = 20.0f;
    quant->intB = -127;
    quant->intA = 127;
    std::uniform_int_distribution<int> code(-100, 100);
    quant->buffer.resize(kChannels * kChannels * 9);
    for (int8_t& w : quant->buffer) w = static_cast<int8_t>(code(rng));
    quant->channelScales = {0.001f, 0.002f, 0.0015f, 0.0005f};
    conv.quantizedWeights.reset(quant);
    conv.bias = {0.5f, -0.25f, 0.0f, 0.125f};
    return conv;
}

// x -> up (the deconvolution) -> y (the convolution), or x -> y -> up, on an input of `side`.
std::unique_ptr<Tarn::NetT> Net(bool deconvolutionFirst, int side = kSide) {
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"x", "up", "y"};
    net->oplists.push_back(tarn_test::InputOpOf(
        "x", 0, {1, kChannels, side, side}, Tarn::DataType_Float32, Tarn::TARN_DATA_FORMAT_NC4HW4));
    auto deconv =
        tarn_test::MakeOp(Tarn::OpType_Deconvolution, "up", {deconvolutionFirst ? 0 : 2}, {1});
    deconv->param.Set(Upsampling());
    auto conv = tarn_test::MakeOp(Tarn::OpType_Convolution, "y", {deconvolutionFirst ? 1 : 0}, {2});
    conv->param.Set(Smoothing());
    if (deconvolutionFirst) {
        net->oplists.push_back(std::move(deconv));
        net->oplists.push_back(std::move(conv));
    } else {
        net->oplists.push_back(std::move(conv));
        net->oplists.push_back(std::move(deconv));
    }
    net->outputName = {deconvolutionFirst ? "y" : "up"};
    return net;
}

// The output of the two ops in the net's order, each run alone with memory of its own.
std::unique_ptr<Tensor> OpsAlone(const Tensor* x, bool deconvolutionFirst) {
    const int side = x->length(2);
    tarn_test::CpuOpRunner runner(1);
    Tarn::OpT upOp = tarn_test::MakeBareOp(Tarn::OpType_Deconvolution, "up");
    upOp.param.Set(Upsampling());
    Tarn::OpT downOp = tarn_test::MakeBareOp(Tarn::OpType_Convolution, "y");
    downOp.param.Set(Smoothing());
    auto middle = tarn_test::Packed({1, kChannels, deconvolutionFirst ? UpsampledSide(side) : side,
                                     deconvolutionFirst ? UpsampledSide(side) : side});
    auto out = tarn_test::Packed({1, kChannels, UpsampledSide(side), UpsampledSide(side)});
    const Tarn::OpT& first = deconvolutionFirst ? upOp : downOp;
    const Tarn::OpT& second = deconvolutionFirst ? downOp : upOp;
    EXPECT_EQ(runner.run(first, {const_cast<Tensor*>(x)}, {middle.get()}), Tarn::ERROR_NONE);
    EXPECT_EQ(runner.run(second, {middle.get()}, {out.get()}), Tarn::ERROR_NONE);
    return out;
}

bool ScratchOverlap(const Tarn::ScratchBuffer* a, const Tarn::ScratchBuffer* b) {
    return a->bytes() > 0 && b->bytes() > 0 && a->begin() < b->begin() + b->bytes() &&
           b->begin() < a->begin() + a->bytes();
}

TEST(ScratchReuseSessionTest, TwoExecutionsShareDynamicScratchAndKeepTheirResults) {
    const auto net = Net(true);
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*net);
    std::unique_ptr<Tarn::Interpreter> interpreter(
        Tarn::Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(interpreter, nullptr);
    Tarn::ScheduleConfig config;
    config.threadCount = 1;
    Tarn::Session* session = interpreter->createSession(config);
    ASSERT_NE(session, nullptr);

    const Tarn::DeconvolutionWithStride* deconv = nullptr;
    const Tarn::ConvInt8WeightExecution* conv = nullptr;
    for (const auto& pipeline : session->pipelines()) {
        for (const auto& execution : pipeline->executions()) {
            if (auto* d = dynamic_cast<const Tarn::DeconvolutionWithStride*>(execution.get())) {
                deconv = d;
            }
            if (auto* c = dynamic_cast<const Tarn::ConvInt8WeightExecution*>(execution.get())) {
                conv = c;
            }
        }
    }
    ASSERT_NE(deconv, nullptr);
    ASSERT_NE(conv, nullptr);
    bool shared = false;
    for (const Tarn::ScratchBuffer* a : deconv->scratch()) {
        for (const Tarn::ScratchBuffer* b : conv->scratch())
            shared = shared || ScratchOverlap(a, b);
    }
    EXPECT_TRUE(shared) << "the convolution's scratch lies apart from the deconvolution's";

    auto x = tarn_test::RandomPacked({1, kChannels, kSide, kSide}, 72, 2.0f);
    Tensor* input = interpreter->getSessionInput(session, "x");
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->size(), x->size());
    std::memcpy(input->host<void>(), x->host<void>(), x->size());
    ASSERT_EQ(interpreter->runSession(session), Tarn::ERROR_NONE);
    const Tensor* output = interpreter->getSessionOutput(session, "y");
    ASSERT_EQ(output->shape(), (std::vector<int>{1, kChannels, kUpSide, kUpSide}));

    const auto alone = OpsAlone(x.get(), true);
    ASSERT_EQ(output->size(), alone->size());
    EXPECT_EQ(0, std::memcmp(output->host<void>(), alone->host<void>(), alone->size()));
}

// The convolution first, on an input whose scratch is larger than the deconvolution's weights:
// those weights, made after that scratch went back to the dynamic pool, must not lie in it, or
// the convolution would write over them on every run.
TEST(ScratchReuseSessionTest, WeightsMadeAfterAnotherExecutionsScratchAreNotWrittenByIt) {
    const int side = 24;
    const auto net = Net(false, side);
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*net);
    std::unique_ptr<Tarn::Interpreter> interpreter(
        Tarn::Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(interpreter, nullptr);
    Tarn::ScheduleConfig config;
    config.threadCount = 1;
    Tarn::Session* session = interpreter->createSession(config);
    ASSERT_NE(session, nullptr);
    auto x = tarn_test::RandomPacked({1, kChannels, side, side}, 74, 2.0f);
    Tensor* input = interpreter->getSessionInput(session, "x");
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(input->size(), x->size());
    const auto alone = OpsAlone(x.get(), false);
    // The second run reads weights that the first run's scratch would have overwritten. The
    // plan may give the input's memory to later tensors: it is written before every run.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::memcpy(input->host<void>(), x->host<void>(), x->size());
        ASSERT_EQ(interpreter->runSession(session), Tarn::ERROR_NONE);
        const Tensor* output = interpreter->getSessionOutput(session, "up");
        ASSERT_EQ(output->size(), alone->size());
        EXPECT_EQ(0, std::memcmp(output->host<void>(), alone->host<void>(), alone->size()));
    }
}

}  // namespace
