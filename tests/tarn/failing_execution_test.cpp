// An execution that fails at run time, after a resize that went well: the session, with and
// without callbacks, and the interpreter above it give back the execution's own code, and the
// commands after it do not run. One that fails its resize fails the session's resize, and the
// session refuses to run until a resize succeeds. A copy that fails, the wrapper's between
// backend kinds or one inside a CPU execution, fails the run or the resize the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "tarn/core/interpreter.h"
#include "tarn/core/schedule.h"
#include "tarn/core/session.h"
#include "tarn/core/tensor.h"
#include "tests/tarn/session_fixtures.h"
#include "tests/tarn/test_runtime.h"

namespace {

using Tarn::Interpreter;
using Tarn::ScheduleConfig;
using Tarn::Session;
using Tarn::Tensor;

// x {1, 4} -> r = relu(x) -> out = r + r, every op on the test kind.
std::unique_ptr<Tarn::NetT> ReluThenAdd() {
    auto net = tarn_test::ReLUNet();
    net->tensorName.push_back("out");
    net->oplists.push_back(tarn_test::BinaryOpOf("out", Tarn::BinaryOpKind_Add, 1, 1, 2));
    net->outputName = {"out"};
    return net;
}

ScheduleConfig TestKind() {
    ScheduleConfig config;
    config.forwardType = tarn_test::kTestKind;
    return config;
}

// Leaves the test kind's executions working whatever the test did.
class FailingExecutionTest : public testing::Test {
  protected:
    void SetUp() override { tarn_test::RegisterTestKind(); }
    void TearDown() override {
        tarn_test::TestState().failExecute = 0;
        tarn_test::TestState().failResize = 0;
        tarn_test::TestState().failCopy = 0;
    }
};

constexpr Tarn::ErrorCode kFailure = Tarn::ERROR_BAD_FORMAT;
const float kX[4] = {-1.0f, 2.0f, -3.0f, 4.0f};
const std::vector<float> kOut = {0.0f, 4.0f, 0.0f, 8.0f};

TEST_F(FailingExecutionTest, SessionRunsReturnTheExecutionsCode) {
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*ReluThenAdd());
    const auto* net = flatbuffers::GetRoot<Tarn::Net>(bytes.data());
    for (auto mode : {Interpreter::MODE_CALLBACKS, Interpreter::MODE_NO_CALLBACKS}) {
        Session session(Tarn::Schedule::schedule(net, {TestKind()}), mode,
                        Interpreter::MODE_INPUT_OWNED, Interpreter::createRuntime({TestKind()}));
        ASSERT_TRUE(session.valid());
        ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
        std::copy(kX, kX + 4, session.getInput("x")->host<float>());

        tarn_test::TestState().failExecute = kFailure;
        const int executes = tarn_test::TestState().executes;
        int afterCalls = 0;
        auto go = [](const std::vector<Tensor*>&, const Tarn::OperatorInfo*) { return true; };
        auto count = [&afterCalls](const std::vector<Tensor*>&, const Tarn::OperatorInfo*) {
            ++afterCalls;
            return true;
        };
        EXPECT_EQ(session.run(), kFailure) << mode;
        EXPECT_EQ(session.runWithCallBack(go, count), kFailure) << mode;
        // The add after the failed ReLU ran in neither, and no command was reported done.
        EXPECT_EQ(tarn_test::TestState().executes, executes) << mode;
        EXPECT_EQ(afterCalls, 0) << mode;

        // The failure is the execution's, not the session's: once it works, so do the runs.
        tarn_test::TestState().failExecute = 0;
        ASSERT_EQ(session.run(), Tarn::ERROR_NONE);
        EXPECT_EQ(tarn_test::HostFloats(session.getOutput("out")), kOut);
        ASSERT_EQ(session.runWithCallBack(go, count), Tarn::ERROR_NONE);
        EXPECT_EQ(afterCalls, mode == Interpreter::MODE_CALLBACKS ? 2 : 0);
    }
}

TEST_F(FailingExecutionTest, AFailedResizeIsReturnedAndBlocksTheRun) {
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*ReluThenAdd());
    const auto* net = flatbuffers::GetRoot<Tarn::Net>(bytes.data());
    Session session(Tarn::Schedule::schedule(net, {TestKind()}), Interpreter::MODE_CALLBACKS,
                    Interpreter::MODE_INPUT_OWNED, Interpreter::createRuntime({TestKind()}));
    ASSERT_TRUE(session.valid());
    tarn_test::TestState().failResize = kFailure;
    EXPECT_EQ(session.resize(), kFailure);
    testing::internal::CaptureStdout();
    EXPECT_EQ(session.run(), Tarn::ERROR_SHAPE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Can't run session because not resized\n");
    tarn_test::TestState().failResize = 0;
    ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
    std::copy(kX, kX + 4, session.getInput("x")->host<float>());
    ASSERT_EQ(session.run(), Tarn::ERROR_NONE);
    EXPECT_EQ(tarn_test::HostFloats(session.getOutput("out")), kOut);
}

TEST_F(FailingExecutionTest, InterpreterRunsReturnTheExecutionsCode) {
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*ReluThenAdd());
    std::unique_ptr<Interpreter> interpreter(
        Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(interpreter, nullptr);
    Session* session = interpreter->createSession(TestKind());
    ASSERT_NE(session, nullptr);
    std::copy(kX, kX + 4, interpreter->getSessionInput(session, "x")->host<float>());
    tarn_test::TestState().failExecute = kFailure;
    EXPECT_EQ(interpreter->runSession(session), kFailure);
    auto go = [](const std::vector<Tensor*>&, const std::string&) { return true; };
    EXPECT_EQ(interpreter->runSessionWithCallBack(session, go, go), kFailure);
    tarn_test::TestState().failExecute = 0;
    ASSERT_EQ(interpreter->runSession(session), Tarn::ERROR_NONE);
    EXPECT_EQ(tarn_test::HostFloats(interpreter->getSessionOutput(session, "out")), kOut);
}

// The bias add runs on the test kind and reads the MatMul's output from the CPU through the
// wrapper, which copies it before every run and the constant bias at every resize.
TEST_F(FailingExecutionTest, AFailedCopyOfTheWrapperFailsTheRunOrTheResize) {
    const tarn_test::BreakNet model(5, 3);
    const std::vector<uint8_t> bytes = model.Pack();
    const auto* net = flatbuffers::GetRoot<Tarn::Net>(bytes.data());
    Session session(Tarn::Schedule::schedule(net, {TestKind()}), Interpreter::MODE_CALLBACKS,
                    Interpreter::MODE_INPUT_OWNED, Interpreter::createRuntime({TestKind()}));
    ASSERT_TRUE(session.valid());
    const int n = 3;
    Tensor* input = session.getInput("tensor");
    input->buffer().dimensions = 3;
    input->setLength(0, 1);
    input->setLength(1, n);
    input->setLength(2, model.width);
    ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
    const std::vector<float> x = tarn_test::RandomValues(n * model.width, 31);
    std::copy(x.begin(), x.end(), session.getInput("tensor")->host<float>());
    const Tensor* output = session.getOutput("seqtagger/generator/dense/BiasAdd");

    tarn_test::TestState().failCopy = kFailure;
    const int executes = tarn_test::TestState().executes;
    EXPECT_EQ(session.run(), kFailure);
    auto go = [](const std::vector<Tensor*>&, const Tarn::OperatorInfo*) { return true; };
    EXPECT_EQ(session.runWithCallBack(go, go), kFailure);
    // The add never ran on what the copy did not bring.
    EXPECT_EQ(tarn_test::TestState().executes, executes);
    session.setNeedResize();
    EXPECT_EQ(session.resize(), kFailure);

    tarn_test::TestState().failCopy = 0;
    ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
    std::copy(x.begin(), x.end(), session.getInput("tensor")->host<float>());
    ASSERT_EQ(session.run(), Tarn::ERROR_NONE);
    tarn_test::ExpectClose(tarn_test::HostFloats(output), model.Naive(x, n));
}

// ArgMax over a packed int32 input on the CPU reads it through a float copy that the cast
// cannot make: the session's and the interpreter's runs return the cast's code.
TEST_F(FailingExecutionTest, RunsReturnTheCodeOfACopyTheCpuCannotMake) {
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"x", "arg"};
    net->oplists.push_back(tarn_test::InputOpOf("x", 0, {1, 3, 2, 1}, Tarn::DataType_Int32,
                                                Tarn::TARN_DATA_FORMAT_NC4HW4));
    auto arg = tarn_test::MakeOp(Tarn::OpType_ArgMax, "arg", {0}, {1});
    Tarn::ArgMaxParamT param;
    param.axis = 1;
    param.topK = 1;
    arg->param.Set(param);
    net->oplists.push_back(std::move(arg));
    net->outputName = {"arg"};
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*net);
    std::unique_ptr<Interpreter> interpreter(
        Interpreter::createFromBuffer(bytes.data(), bytes.size()));
    ASSERT_NE(interpreter, nullptr);
    Session* session = interpreter->createSession(ScheduleConfig());
    ASSERT_NE(session, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(session->run(), Tarn::ERROR_BAD_FORMAT);
    EXPECT_EQ(interpreter->runSession(session), Tarn::ERROR_BAD_FORMAT);
    const std::string line = "No quant info for Cast\nError in CPUBackend::onCopyBuffer:cast\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + line);
}

}  // namespace
