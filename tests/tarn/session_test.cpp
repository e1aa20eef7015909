// Sessions and pipelines end to end on the CPU backend: the break model in miniature against a
// naive x W + b, resizes that do nothing, memory reuse between commands, run callbacks, execution
// caches and clones, and a pipeline whose commands straddle the CPU and a second backend kind.
#include "tarn/core/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tarn/core/interpreter.h"
#include "tarn/core/schedule.h"
#include "tarn/core/tensor.h"
#include "tarn/core/wrap_execution.h"
#include "tests/tarn/session_fixtures.h"
#include "tests/tarn/test_runtime.h"

namespace {

using Tarn::Interpreter;
using Tarn::Schedule;
using Tarn::ScheduleConfig;
using Tarn::Session;
using Tarn::Tensor;

// A packed net with one session on it; the bytes outlive the session.
struct Loaded {
    // Must stay declared before `session`: it is then filled before the constructor body schedules
    // from it, and, as members are destroyed in reverse order, freed only after the session is
    // gone.
    std::vector<uint8_t> bytes;
    std::unique_ptr<Session> session;

    // The two modes come in the opposite order to Session's constructor, which takes the callback
    // mode first. Both have the same enum type, so a swap compiles without a word. Nothing is
    // resized here: a test has to call resize() before it runs the session.
    Loaded(const Tarn::NetT& net, Interpreter::SessionMode inputMode,
           Interpreter::SessionMode callbackMode = Interpreter::MODE_CALLBACKS,
           ScheduleConfig config = ScheduleConfig())
        : bytes(tarn_test::PackNet(net)) {
        // The schedule and the runtime set are made from the same config, so the backend kind the
        // schedule asks for has its runtime in the set. A kind without one makes the session
        // invalid.
        auto info = Schedule::schedule(flatbuffers::GetRoot<Tarn::Net>(bytes.data()), {config});
        Tarn::RuntimeSet runtime = Interpreter::createRuntime({config});
        session =
            std::make_unique<Session>(std::move(info), callbackMode, inputMode, std::move(runtime));
    }
};

// Writes the dimensions straight into the tensor: no memory is allocated and the session is not
// told. Before the first resize that is enough, as a resize is still pending; later the caller
// must also call setNeedResize(), or resize() keeps the old plan.
void SetShape(Tensor* tensor, const std::vector<int>& shape) {
    tensor->buffer().dimensions = static_cast<int>(shape.size());
    for (size_t i = 0; i < shape.size(); ++i) tensor->setLength(static_cast<int>(i), shape[i]);
}

using tarn_test::ExpectClose;

// Has to match the output name that BreakNet gives its net, character for character, since
// getOutput() finds tensors by name.
const char* const kOutput = "seqtagger/generator/dense/BiasAdd";

// The parameter is the input mode: in one the session allocates the input's memory, in the other
// the test supplies the pointer.
class BreakModelTest : public testing::TestWithParam<Interpreter::SessionMode> {};

// One session goes through all the lengths, so executions and memory made for one shape have to
// give way to the next. The input grows from 6 to 30 to 102 floats, then shrinks back to 30.
TEST_P(BreakModelTest, EqualsNaiveAffineAtSeveralLengths) {
    const tarn_test::BreakNet model(6, 4);
    Loaded loaded(*model.net, GetParam());
    Session& session = *loaded.session;
    ASSERT_TRUE(session.valid());
    // "length" is read by no op, so it is no input of the session.
    EXPECT_EQ(session.getInputAll().size(), 1u);
    for (int n : {1, 5, 17, 5}) {
        SCOPED_TRACE(n);
        // Seeded by the length, so both passes at n = 5 feed the same 30 values and must match the
        // same expected result, before and after the larger shape.
        const std::vector<float> x = tarn_test::RandomValues(n * model.width, 100 + n);
        // Lives for one pass only, so every pass has to set its own pointer before the session
        // uses the input again.
        std::vector<float> external = x;
        Tensor* input = session.getInput("tensor");
        ASSERT_NE(input, nullptr);
        // The net declares the middle dimension as -1, so a real length must be in place before
        // the resize. For n = 5 the shape is {1, 5, 6}.
        SetShape(input, {1, n, model.width});
        if (GetParam() == Interpreter::MODE_INPUT_EXTERNAL) {
            input->buffer().host = reinterpret_cast<uint8_t*>(external.data());
        }
        // SetShape() changed the dimensions behind the session's back; without this mark, resize()
        // would do nothing from the second pass on.
        session.setNeedResize();
        ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
        // Owned memory exists only once resize() has planned it, and a new plan may move it, so
        // the values are copied in after the resize and the host pointer is read afresh.
        if (GetParam() == Interpreter::MODE_INPUT_OWNED) {
            ASSERT_NE(input->host<float>(), nullptr);
            std::copy(x.begin(), x.end(), input->host<float>());
        }
        ASSERT_EQ(session.run(), Tarn::ERROR_NONE);
        const Tensor* output = session.getOutput(kOutput);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(output->shape(), (std::vector<int>{1, n, model.classes}));
        ExpectClose(tarn_test::HostFloats(output), model.Naive(x, n));
    }
    if (GetParam() == Interpreter::MODE_INPUT_EXTERNAL) {
        // The user's memory must not outlive this test inside the session.
        session.getInput("tensor")->buffer().host = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(InputModes, BreakModelTest,
                         testing::Values(Interpreter::MODE_INPUT_OWNED,
                                         Interpreter::MODE_INPUT_EXTERNAL));

// Covers both pending flags: with neither set, resize() leaves executions and memory alone; with
// only the allocation pending, it still keeps the executions.
TEST(SessionTest, SecondResizeWithTheSameShapeDoesNothing) {
    const tarn_test::BreakNet model(3, 2);
    Loaded loaded(*model.net, Interpreter::MODE_INPUT_OWNED);
    Session& session = *loaded.session;
    SetShape(session.getInput("tensor"), {1, 4, 3});
    ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
    EXPECT_FALSE(session.getNeedResize());
    EXPECT_FALSE(session.getNeedMalloc());
    // A copy, not a reference: a reference would be compared with itself below. The copied
    // pointers also keep the executions alive, so a newly made one could not turn up at the same
    // address and pass for the old.
    const auto executions = session.pipelines()[0]->executions();
    const uint8_t* outputMemory = session.getOutput(kOutput)->buffer().host;
    ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
    EXPECT_EQ(session.pipelines()[0]->executions(), executions);
    EXPECT_EQ(session.getOutput(kOutput)->buffer().host, outputMemory);
    // Only the allocation pending: executions are kept, memory is planned again.
    session.setNeedMalloc();
    ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
    // The output's address is not compared this time, because a new plan is free to place it
    // elsewhere.
    EXPECT_EQ(session.pipelines()[0]->executions(), executions);
}

TEST(SessionTest, RunBeforeResizeIsRefusedWithItsMessage) {
    const tarn_test::BreakNet model(3, 2);
    Loaded loaded(*model.net, Interpreter::MODE_INPUT_OWNED);
    testing::internal::CaptureStdout();
    // Both ways of running are refused and each prints the line once, hence the message twice in
    // the captured text.
    EXPECT_EQ(loaded.session->run(), Tarn::ERROR_SHAPE);
    EXPECT_EQ(loaded.session->runWithCallBack(nullptr, nullptr), Tarn::ERROR_SHAPE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Can't run session because not resized\nCan't run session because not resized\n");
}

TEST(SessionTest, NamesLookupsAndInfo) {
    const tarn_test::BreakNet model(3, 2);
    Loaded loaded(*model.net, Interpreter::MODE_INPUT_OWNED);
    Session& session = *loaded.session;
    // A null name selects the default input, here the only one the session has. None of the
    // lookups in this test needs a resize first.
    EXPECT_EQ(session.getInput(nullptr), session.getInput("tensor"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(session.getInput("nothing"), nullptr);
    EXPECT_EQ(session.getOutput("nothing"), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error: can't find input: nothing\nError: can't find output: nothing\n");
    // Starts below zero, so the check that it is at least 0 also shows that getInfo() wrote a
    // value.
    float memory = -1.0f;
    EXPECT_TRUE(session.getInfo(Interpreter::INFO_MEMORY, &memory));
    EXPECT_GE(memory, 0.0f);
    EXPECT_FALSE(session.getInfo(static_cast<Interpreter::SessionInfoCode>(1), &memory));
    EXPECT_FALSE(session.loadCache("x", 1));
    EXPECT_EQ(session.getCache().first, nullptr);
}

TEST(SessionTest, UnusableRuntimeSetsMakeTheSessionInvalid) {
    const tarn_test::BreakNet model(3, 2);
    // Kept in a local for the whole test: `net` points into these bytes, and each session below is
    // scheduled from it.
    const std::vector<uint8_t> bytes = model.Pack();
    const auto* net = flatbuffers::GetRoot<Tarn::Net>(bytes.data());
    {
        // No request: no pipeline.
        Session session(Schedule::schedule(net, {}), Interpreter::MODE_CALLBACKS,
                        Interpreter::MODE_INPUT_OWNED, Interpreter::createRuntime({}));
        EXPECT_FALSE(session.valid());
    }
    {
        // A request whose kind has no runtime in the set.
        Session session(Schedule::schedule(net, {ScheduleConfig()}), Interpreter::MODE_CALLBACKS,
                        Interpreter::MODE_INPUT_OWNED, Tarn::RuntimeSet());
        EXPECT_FALSE(session.valid());
    }
    {
        // A foreign kind without the CPU runtime that makes its backup backend.
        tarn_test::RegisterTestKind();
        // The kind is registered just before this, since createRuntime() has to find it in order
        // to make its runtime.
        ScheduleConfig config;
        config.forwardType = tarn_test::kTestKind;
        Tarn::RuntimeSet runtime = Interpreter::createRuntime({config});
        // Drops only the CPU runtime; the test kind's own runtime stays in the set, so the missing
        // backup alone makes the session invalid.
        runtime.second = nullptr;
        Session session(Schedule::schedule(net, {config}), Interpreter::MODE_CALLBACKS,
                        Interpreter::MODE_INPUT_OWNED, std::move(runtime));
        EXPECT_FALSE(session.valid());
        float memory = -1.0f;
        // An invalid session still answers the query, with exactly 0, which replaces the -1.
        EXPECT_TRUE(session.getInfo(Interpreter::INFO_MEMORY, &memory));
        EXPECT_EQ(memory, 0.0f);
    }
}

// x -> r1 = relu(x) -> r2 = relu(r1); out = r1 + r2; r4 = relu(out).
std::unique_ptr<Tarn::NetT> ReuseNet(int count) {
    auto net = std::make_unique<Tarn::NetT>();
    net->tensorName = {"x", "r1", "r2", "out", "r4"};
    net->oplists.push_back(tarn_test::InputOpOf("x", 0, {1, count}, Tarn::DataType_Float32,
                                                Tarn::TARN_DATA_FORMAT_NHWC));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "r1", {0}, {1}));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "r2", {1}, {2}));
    net->oplists.push_back(tarn_test::BinaryOpOf("out", Tarn::BinaryOpKind_Add, 1, 2, 3));
    net->oplists.push_back(tarn_test::MakeOp(Tarn::OpType_ReLU, "r4", {3}, {4}));
    // Only r4 is an output. The tensors before it need their memory just until their last reader
    // has run, which leaves the planner free to reuse it.
    net->outputName = {"r4"};
    return net;
}

// Compares half-open byte ranges, so buffers that merely touch do not overlap: with 256 bytes at
// offset 0 and 256 at offset 256, the second test is 256 < 256, which is false. Both tensors must
// already have memory, so call it only after a resize.
bool Overlap(const Tensor* a, const Tensor* b) {
    const uint8_t* x = a->buffer().host;
    const uint8_t* y = b->buffer().host;
    return x < y + b->size() && y < x + a->size();
}

// r1 is read by the second ReLU and again by the add. If its memory were released after the first
// of these readers, r2 or the sum could be placed on top of it while the add still needs it.
TEST(PipelineTest, TensorReadTwiceKeepsItsMemoryUntilTheSecondReader) {
    const int count = 64;
    auto net = ReuseNet(count);
    Loaded loaded(*net, Interpreter::MODE_INPUT_OWNED);
    Session& session = *loaded.session;
    ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
    const auto& commands = session.pipelines()[0]->commands();
    // Five ops but four commands: the Input op yields none. Index 0 is therefore r1, and the
    // others follow in the net's order.
    ASSERT_EQ(commands.size(), 4u);
    Tensor* r1 = commands[0].outputs[0];
    Tensor* r2 = commands[1].outputs[0];
    Tensor* out = commands[2].outputs[0];
    Tensor* r4 = commands[3].outputs[0];
    EXPECT_FALSE(Overlap(r1, r2));
    EXPECT_FALSE(Overlap(r1, out));
    EXPECT_FALSE(Overlap(r2, out));
    EXPECT_FALSE(Overlap(out, r4));
    // r1 and r2 are dead once out is made: r4 reuses their memory.
    EXPECT_TRUE(Overlap(r4, r1) || Overlap(r4, r2));

    const std::vector<float> x = tarn_test::RandomValues(count, 3);
    std::copy(x.begin(), x.end(), session.getInput("x")->host<float>());
    ASSERT_EQ(session.run(), Tarn::ERROR_NONE);
    const std::vector<float> result = tarn_test::HostFloats(session.getOutput("r4"));
    // Exact equality is right here: both operands of the add are max(x, 0), doubling a float of
    // this size is exact, and the last ReLU leaves a value that is not negative as it is. So x =
    // 1.5 gives 3, and x = -1.5 gives 0.
    for (int i = 0; i < count; ++i) EXPECT_EQ(result[i], 2.0f * std::max(x[i], 0.0f)) << i;
}

TEST(PipelineTest, CallbacksSkipStopAndNameCommands) {
    auto net = ReuseNet(8);
    const std::vector<float> x = tarn_test::RandomValues(8, 5);
    for (auto mode : {Interpreter::MODE_CALLBACKS, Interpreter::MODE_NO_CALLBACKS}) {
        Loaded loaded(*net, Interpreter::MODE_INPUT_OWNED, mode);
        Session& session = *loaded.session;
        ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
        std::copy(x.begin(), x.end(), session.getInput("x")->host<float>());
        std::vector<std::string> before, after;
        // Makes a callback that appends "name:type" to the given vector and returns true, so
        // nothing is skipped or stopped. The vector is held by reference and has to outlive the
        // run.
        auto record = [](std::vector<std::string>& names) {
            return [&names](const std::vector<Tensor*>&, const Tarn::OperatorInfo* info) {
                names.push_back(info->name() + ":" + info->type());
                return true;
            };
        };
        ASSERT_EQ(session.runWithCallBack(record(before), record(after)), Tarn::ERROR_NONE);
        // In this mode the run still succeeds, but neither callback is called. The skip and stop
        // cases below depend on callbacks, so they are left out.
        if (mode == Interpreter::MODE_NO_CALLBACKS) {
            EXPECT_TRUE(before.empty());
            EXPECT_TRUE(after.empty());
            continue;
        }
        const std::vector<std::string> expected = {"r1:ReLU", "r2:ReLU", "out:BinaryOp", "r4:ReLU"};
        EXPECT_EQ(before, expected);
        EXPECT_EQ(after, expected);

        // A false before-callback skips the add; its after-callback still comes, and r4 reads
        // what the add's output held.
        float* out = session.pipelines()[0]->commands()[2].outputs[0]->host<float>();
        // A negative filler makes the outcome predictable: the last ReLU turns each -7 into 0,
        // which is the result checked below.
        std::fill(out, out + 8, -7.0f);
        int afterCalls = 0;
        auto skipLast = [](const std::vector<Tensor*>&, const Tarn::OperatorInfo* info) {
            return info->name() != "out";
        };
        auto count = [&afterCalls](const std::vector<Tensor*>&, const Tarn::OperatorInfo*) {
            ++afterCalls;
            return true;
        };
        ASSERT_EQ(session.runWithCallBack(skipLast, count), Tarn::ERROR_NONE);
        // One call for each of the four commands, the skipped add included.
        EXPECT_EQ(afterCalls, 4);
        EXPECT_EQ(tarn_test::HostFloats(session.getOutput("r4")), std::vector<float>(8, 0.0f));

        // A false after-callback stops the run.
        auto stop = [](const std::vector<Tensor*>&, const Tarn::OperatorInfo*) { return false; };
        auto go = [](const std::vector<Tensor*>&, const Tarn::OperatorInfo*) { return true; };
        // The before-callback lets the command run, so the error can come only from the
        // after-callback's false.
        EXPECT_EQ(session.runWithCallBack(go, stop), Tarn::ERROR_CALLBACK_STOP);
    }
}

// The op is built with a type and no name. `command.op` points into the builder's buffer, so the
// builder has to live as long as the command is used.
TEST(PipelineTest, CommandInfoNamesUnnamedCommandsByTypeAndIndex) {
    flatbuffers::FlatBufferBuilder builder;
    Tarn::OpBuilder op(builder);
    op.add_type(Tarn::OpType_Raster);
    builder.Finish(op.Finish());
    Tarn::Command command;
    command.op = flatbuffers::GetRoot<Tarn::Op>(builder.GetBufferPointer());
    Tarn::Pipeline::CommandInfo info;
    info.fill(command, 3);
    EXPECT_EQ(info.name(), "Raster3");
    EXPECT_EQ(info.type(), "Raster");
    command.name = "own";
    // The same command and index as before; a name of its own takes precedence over the type and
    // index.
    info.fill(command, 3);
    EXPECT_EQ(info.name(), "own");
}

// The bias add runs on the test kind, whose inputs live on the CPU: the wrapper copies the MatMul
// output before every run and the constant bias once per resize.
TEST(PipelineTest, WrapExecutionCopiesInputsOfAnotherBackendKind) {
    tarn_test::RegisterTestKind();
    const tarn_test::BreakNet model(5, 3);
    ScheduleConfig config;
    config.forwardType = tarn_test::kTestKind;
    Loaded loaded(*model.net, Interpreter::MODE_INPUT_OWNED, Interpreter::MODE_CALLBACKS, config);
    Session& session = *loaded.session;
    ASSERT_TRUE(session.valid());
    const int n = 4;
    SetShape(session.getInput("tensor"), {1, n, model.width});
    ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
    const auto& executions = session.pipelines()[0]->executions();
    // One execution each for the MatMul and the add; inputs and constants have none. The MatMul
    // falls to the CPU backup, so its output lies on the other side from the add.
    ASSERT_EQ(executions.size(), 2u);
    EXPECT_EQ(executions[0]->backend()->type(), FORWARD_CPU);
    auto* wrap = dynamic_cast<Tarn::WrapExecution*>(executions[1].get());
    ASSERT_NE(wrap, nullptr);
    EXPECT_EQ(wrap->backend()->type(), tarn_test::kTestKind);
    // Both inputs of the add need a copy: the MatMul output and the constant bias.
    EXPECT_EQ(wrap->copyCount(), 2);

    const std::vector<float> x = tarn_test::RandomValues(n * model.width, 9);
    std::copy(x.begin(), x.end(), session.getInput("tensor")->host<float>());
    // Taken after the resize, so the bias copy made there is already counted and what follows
    // belongs to the runs alone. Working with a difference also keeps earlier tests' copies out of
    // it.
    const int copiesAfterResize = tarn_test::TestState().copies;
    for (int run = 1; run <= 2; ++run) {
        ASSERT_EQ(session.run(), Tarn::ERROR_NONE);
        // One copy per run, the MatMul output: the count is 1 above the start after the first run
        // and 2 after the second. A bias copied on every run would show up here as 2 and 4.
        EXPECT_EQ(tarn_test::TestState().copies, copiesAfterResize + run);
        ExpectClose(tarn_test::HostFloats(session.getOutput(kOutput)), model.Naive(x, n));
    }
}

TEST(PipelineTest, ClonedExecutionsServeTheNextAllocation) {
    tarn_test::RegisterTestKind();
    auto net = tarn_test::ReLUNet();
    ScheduleConfig config;
    config.forwardType = tarn_test::kTestKind;
    Loaded first(*net, Interpreter::MODE_INPUT_OWNED, Interpreter::MODE_CALLBACKS, config);
    ASSERT_EQ(first.session->resize(), Tarn::ERROR_NONE);
    // A reference into the first session, which must therefore stay alive while the second one
    // clones from it. The argument is the pipeline's index: there is a single pipeline, so index 1
    // gives an empty map.
    const auto& cache = first.session->getExecution(0);
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_TRUE(first.session->getExecution(1).empty());

    // A second session on the same buffer takes clones of the first one's executions.
    auto info = Schedule::schedule(flatbuffers::GetRoot<Tarn::Net>(first.bytes.data()), {config});
    Session second(std::move(info), Interpreter::MODE_CALLBACKS, Interpreter::MODE_INPUT_OWNED,
                   Interpreter::createRuntime({config}));
    const int clones = tarn_test::TestState().clones;
    // Has to come before the second session's resize: that is when executions are put in place,
    // and the clones are taken up instead of new ones.
    second.cloneExecution(cache, 0);
    EXPECT_EQ(tarn_test::TestState().clones, clones + 1);
    const auto& cloned = second.getExecution(0);
    ASSERT_EQ(cloned.size(), 1u);
    // A clone is an object of its own; the two sessions do not share one execution.
    EXPECT_NE(cloned.begin()->second, cache.begin()->second);
    ASSERT_EQ(second.resize(), Tarn::ERROR_NONE);
    // Shows that the resize used the clone itself and did not make another execution in its place.
    EXPECT_EQ(second.pipelines()[0]->executions()[0], cloned.begin()->second);

    const float x[4] = {-1.0f, 2.0f, -3.0f, 4.0f};
    std::copy(x, x + 4, second.getInput("x")->host<float>());
    ASSERT_EQ(second.run(), Tarn::ERROR_NONE);
    EXPECT_EQ(tarn_test::HostFloats(second.getOutput("y")),
              (std::vector<float>{0.0f, 2.0f, 0.0f, 4.0f}));
}

TEST(SessionTest, UpdateToModelWritesConstantsBack) {
    tarn_test::BreakNet model(3, 2);
    Loaded loaded(*model.net, Interpreter::MODE_INPUT_OWNED);
    Session& session = *loaded.session;
    // GetRoot() returns a pointer to const, but the bytes under it belong to a vector that is not
    // const, so writing through the cast pointer is allowed.
    auto* net = const_cast<Tarn::Net*>(flatbuffers::GetRoot<Tarn::Net>(loaded.bytes.data()));
    // Before the first resize the update is refused; the same call succeeds once the session has
    // been resized.
    EXPECT_EQ(session.updateToModel(net), Tarn::ERROR_UNSUPPORTED);
    SetShape(session.getInput("tensor"), {1, 2, 3});
    ASSERT_EQ(session.resize(), Tarn::ERROR_NONE);
    EXPECT_EQ(session.updateToModel(net), Tarn::ERROR_NONE);
    // Op 2 is the Const "W": BreakNet pushes its two Input ops first. A change to that order has
    // to be followed here.
    const auto* weights = net->oplists()->Get(2)->param_as_Blob()->float32s();
    EXPECT_EQ(std::vector<float>(weights->begin(), weights->end()), model.weights);
}

TEST(SessionTest, ConstantWhoseBlobDoesNotFillItsOutputFailsTheResize) {
    tarn_test::BreakNet model(3, 2);
    model.net->tensorName.push_back("short");
    // The dimensions ask for four floats and the blob holds two. Output index 6 is the name pushed
    // just above, after BreakNet's six names, 0 to 5.
    model.net->oplists.push_back(tarn_test::ConstOpOf("short", 6, {4}, {1.0f, 2.0f}));
    model.net->outputName.push_back("short");
    for (auto mode : {Interpreter::MODE_INPUT_OWNED, Interpreter::MODE_INPUT_EXTERNAL}) {
        // Capture begins before the session is built, so the text compared covers construction and
        // resize together: the message must appear exactly once over both.
        testing::internal::CaptureStdout();
        Loaded loaded(*model.net, mode);
        SetShape(loaded.session->getInput("tensor"), {1, 2, 3});
        EXPECT_EQ(loaded.session->resize(), Tarn::ERROR_UNSUPPORTED);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Invalid Const data for short\n");
    }
}

// A backup backend that gives no memory: the Const outputs cannot be placed.
class NoMemoryBackend : public Tarn::Backend {
  public:
    // Reports the CPU kind, so the pipeline takes it for an ordinary CPU backend until it asks for
    // memory.
    NoMemoryBackend() : Backend(FORWARD_CPU) {}
    Tarn::Execution* onCreate(const std::vector<Tensor*>&, const std::vector<Tensor*>&,
                              const Tarn::Op*) override {
        return nullptr;
    }
    // The refusal the test is about. Releasing and clearing report success, so acquiring memory is
    // the only memory call that fails.
    bool onAcquireBuffer(Tensor*, StorageType) override { return false; }
    bool onReleaseBuffer(Tensor*, StorageType) override { return true; }
    bool onClearBuffer() override { return true; }
    // Copies nothing, so says so.
    Tarn::ErrorCode onCopyBuffer(const Tensor*, const Tensor*) const override {
        return Tarn::ERROR_UNSUPPORTED;
    }
};

TEST(PipelineTest, EncodeFailsWhenAConstantGetsNoMemoryAndStaticEncodesDoNotPileUp) {
    const tarn_test::BreakNet model(3, 2);
    const std::vector<uint8_t> bytes = model.Pack();
    const auto* net = flatbuffers::GetRoot<Tarn::Net>(bytes.data());
    {
        auto info = Schedule::schedule(net, {ScheduleConfig()});
        auto backend = std::make_shared<NoMemoryBackend>();
        testing::internal::CaptureStdout();
        // The constants are allocated in the constructor, which has no error code to return: it
        // prints the message, and the failure comes back from encode() as ERROR_NO_MEMORY. The
        // same backend serves as main and backup, so there is no other to fall back on.
        Tarn::Pipeline pipeline(std::move(info.pipelines[0].second), backend, backend, true, true);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error for alloc const in pipeline\n");
        EXPECT_EQ(pipeline.encode(false, false), Tarn::ERROR_NO_MEMORY);
    }
    {
        auto info = Schedule::schedule(net, {ScheduleConfig()});
        // Read before the vector is moved into the pipeline, after which its size no longer tells
        // anything.
        const size_t ops = info.pipelines[0].second.size();
        Tarn::RuntimeSet runtime = Interpreter::createRuntime({ScheduleConfig()});
        // The shared pointer takes ownership of the backend that onCreate() returns. It is
        // declared after the runtime and before the pipeline, so it is released before the first
        // and outlives the second.
        std::shared_ptr<Tarn::Backend> cpu(runtime.second->onCreate());
        Tarn::Pipeline pipeline(std::move(info.pipelines[0].second), cpu, cpu, false, true);
        ASSERT_EQ(pipeline.encode(true, true), Tarn::ERROR_NONE);
        ASSERT_EQ(pipeline.encode(true, true), Tarn::ERROR_NONE);
        // One command per op after two encodes: if the second had added to the first one's list,
        // there would be twice as many.
        EXPECT_EQ(pipeline.commands().size(), ops);
    }
}

}  // namespace
