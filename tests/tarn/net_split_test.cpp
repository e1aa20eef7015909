// Loading nets that are split into units: the units, their slots and inputs, runs against the
// unsplit model and hand-computed loops, and malformed sub-graphs.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tarn/express/control_flow_module.h"
#include "tarn/express/executor.h"
#include "tarn/express/ops.h"
#include "tarn/schema/model.h"
#include "tests/tarn/express_helpers.h"
#include "tests/tarn/session_fixtures.h"

namespace {

using namespace Tarn::Express;
using tarn_test::ReadFloats;
using tarn_test::StringList;

// The net loaded with "in" as input and "out" as output, and default options.
std::unique_ptr<Module> LoadInOut(const Tarn::NetT& net) {
    // The buffer is gone once this returns, while the module is still run and cloned by the tests,
    // so a load must not leave the module pointing into it.
    const std::vector<uint8_t> bytes = tarn_test::PackNet(net);
    return std::unique_ptr<Module>(
        Module::load({"in"}, {"out"}, bytes.data(), bytes.size(), nullptr));
}

TEST(NetSplitTest, ForcedSplitOfTheBreakModelComputesAsTheStaticModule) {
    const tarn_test::BreakNet model(4, 3);
    const std::vector<uint8_t> bytes = model.Pack();
    Module::Config config;
    // The break model has no control flow op; this option is what asks for a pipeline, and the
    // whole net then forms a single unit.
    config.forceSplit = true;
    std::unique_ptr<Module> loaded(Module::load({"tensor", "length"},
                                                {"seqtagger/generator/dense/BiasAdd"}, bytes.data(),
                                                bytes.size(), &config));
    ASSERT_NE(loaded, nullptr);
    // The cast gives null for any other kind of module, so it checks the form of the load as well
    // as giving access to the units and slots.
    auto* pipeline = dynamic_cast<PipelineModule*>(loaded.get());
    ASSERT_NE(pipeline, nullptr);
    ASSERT_EQ(pipeline->entries().size(), 1u);
    EXPECT_EQ(pipeline->entries()[0].module->type(), "StaticModule");
    // The requested inputs take the first slots.
    EXPECT_EQ(pipeline->inputSlots(), (std::vector<int>{0, 1}));
    const int n = 5;
    const std::vector<float> x = tarn_test::RandomValues(n * 4, n);
    VARP tensor = _Input({1, n, 4}, NHWC);
    VARP length = _Input({1}, NHWC, halide_type_of<int32_t>());
    std::copy(x.begin(), x.end(), static_cast<float*>(tensor->writeInternal(true)));
    *static_cast<int32_t*>(length->writeInternal(true)) = n;
    std::vector<VARP> out = loaded->onForward({tensor, length});
    ASSERT_EQ(out.size(), 1u);
    const std::vector<float> got = ReadFloats(out[0]), expected = model.Naive(x, n);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        // The tolerance has an absolute part for values near zero and a relative part for large
        // ones: an expected 3 allows a difference of 4e-5.
        EXPECT_NEAR(got[i], expected[i], 1e-5f * (1.0f + std::fabs(expected[i]))) << i;
    }
}

// Indexes are positions in the tensor list of the net or sub-graph that the op is added to. The
// name matters where a refusal quotes it, as with the While op below.
std::unique_ptr<Tarn::OpT> MakeOp(Tarn::OpType type, std::vector<int> in, std::vector<int> out,
                                  std::string name = "") {
    auto op = std::make_unique<Tarn::OpT>();
    op->type = type;
    op->inputIndexes = std::move(in);
    op->outputIndexes = std::move(out);
    op->name = std::move(name);
    return op;
}

// Serves both the main net and the sub-graphs, so each of them declares its input as two values.
std::unique_ptr<Tarn::OpT> InputOp(int tensor) {
    auto op = MakeOp(Tarn::OpType_Input, {}, {tensor});
    Tarn::InputParamT param;
    param.dims = {2};
    param.dataFormat = Tarn::TARN_DATA_FORMAT_NHWC;
    op->param.Set(std::move(param));
    return op;
}

// Operand order counts for a kind such as Less: inputs {0, 1} ask whether tensor 0 is below tensor
// 1.
std::unique_ptr<Tarn::OpT> BinaryOp(Tarn::BinaryOpKind kind, std::vector<int> in, int out) {
    auto op = MakeOp(Tarn::OpType_BinaryOp, std::move(in), {out});
    Tarn::BinaryOpParamT param;
    param.opType = kind;
    op->param.Set(std::move(param));
    return op;
}

// in -> A (ReLU) -> a -> B (ReLU) -> b -> While (doubles while b[0] < 10) -> loop;
// out = loop + a. The worked split: {A, B}, {While}, {C}.
Tarn::NetT LoopNet() {
    Tarn::NetT net;
    // These positions are not the slots of the loaded pipeline: a is tensor 1 and b tensor 2, but
    // the test below finds b in slot 1 and a in slot 2.
    net.tensorName = {"in", "a", "b", "loop", "out"};
    net.oplists.push_back(InputOp(0));
    net.oplists.push_back(MakeOp(Tarn::OpType_ReLU, {0}, {1}, "A"));
    net.oplists.push_back(MakeOp(Tarn::OpType_ReLU, {1}, {2}, "B"));
    auto loop = MakeOp(Tarn::OpType_While, {2}, {3}, "loop");
    Tarn::WhileParamT param;
    // The sub-graphs are found by name, so these must match the names given to them further down.
    param.condGraph = "cond";
    param.bodyGraph = "body";
    // Aliases tie the op to tensor names inside the sub-graphs: b enters as x, the body's y
    // becomes x for the next round, and the op's output is the last x.
    param.inputAliases.push_back(StringList({"x"}));
    param.outputAliases = {"x"};
    param.updateAliases.push_back(StringList({"y", "x"}));
    loop->param.Set(std::move(param));
    net.oplists.push_back(std::move(loop));
    // Reading a again after the loop is what makes the first unit hand out two tensors rather than
    // b alone.
    net.oplists.push_back(BinaryOp(Tarn::BinaryOpKind_Add, {3, 1}, 4));

    auto cond = std::make_unique<Tarn::NetSubGraphT>();
    cond->name = "cond";
    cond->tensors = {"x", "ten", "c"};
    cond->inputs = {0};
    cond->outputs = {2};
    cond->nodes.push_back(InputOp(0));
    auto ten = MakeOp(Tarn::OpType_Const, {}, {1});
    Tarn::BlobT blob;
    blob.dims = {1};
    blob.float32s = {10};
    ten->param.Set(std::move(blob));
    cond->nodes.push_back(std::move(ten));
    // Compares both elements with the single 10, but the first decides. At x = {16, 0} the loop
    // ends, although 0 is still below 10.
    cond->nodes.push_back(BinaryOp(Tarn::BinaryOpKind_Less, {0, 1}, 2));
    net.subgraphs.push_back(std::move(cond));

    auto body = std::make_unique<Tarn::NetSubGraphT>();
    body->name = "body";
    body->tensors = {"x", "y"};
    body->inputs = {0};
    body->outputs = {1};
    body->nodes.push_back(InputOp(0));
    // Adding x to itself doubles it, so a first element of 1 goes through 2, 4 and 8 to 16, in
    // four rounds.
    body->nodes.push_back(BinaryOp(Tarn::BinaryOpKind_Add, {0, 0}, 1));
    net.subgraphs.push_back(std::move(body));
    return net;
}

TEST(NetSplitTest, WorkedSplitUnitsSlotsAndLoop) {
    std::unique_ptr<Module> loaded = LoadInOut(LoopNet());
    ASSERT_NE(loaded, nullptr);
    auto* pipeline = dynamic_cast<PipelineModule*>(loaded.get());
    ASSERT_NE(pipeline, nullptr);
    ASSERT_EQ(pipeline->entries().size(), 3u);
    const auto& entries = pipeline->entries();
    // Slots: in 0, b 1, a 2, loop 3, out 4; {A, B} gives b, then a (needed by C).
    EXPECT_EQ(entries[0].inputSlots, (std::vector<int>{0}));
    EXPECT_EQ(entries[0].outputSlots, (std::vector<int>{1, 2}));
    EXPECT_EQ(entries[1].module->type(), "WhileModule");
    EXPECT_EQ(entries[1].inputSlots, (std::vector<int>{1}));
    EXPECT_EQ(entries[1].outputSlots, (std::vector<int>{3}));
    // The inputs follow the op's own order, loop and then a, not the order of the slot numbers.
    EXPECT_EQ(entries[2].inputSlots, (std::vector<int>{3, 2}));
    EXPECT_EQ(entries[2].outputSlots, (std::vector<int>{4}));
    // One slot for each of the five tensors that pass between units or in and out of the module.
    EXPECT_EQ(pipeline->stackSize(), 5);
    EXPECT_EQ(pipeline->inputSlots(), (std::vector<int>{0}));
    EXPECT_EQ(pipeline->outputSlots(), (std::vector<int>{4}));

    const float in[2] = {1, -3};
    VARP x = _Const(in, {2}, NHWC);
    std::vector<VARP> out = loaded->onForward({x});
    ASSERT_EQ(out.size(), 1u);
    // b = {1, 0}; doubled while b[0] < 10: {16, 0}; plus a = {1, 0}.
    EXPECT_EQ(ReadFloats(out[0]), (std::vector<float>{17, 0}));
    // Cloned after the original has run, so the clone must start its loop afresh and not from what
    // that run left behind.
    std::unique_ptr<Module> copy(Module::clone(loaded.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ReadFloats(copy->onForward({x})[0]), (std::vector<float>{17, 0}));
}

TEST(NetSplitTest, MalformedSubGraphsAndMissingInputs) {
    struct Case {
        std::function<void(Tarn::NetT&)> spoil;
        std::string message;
    };
    const std::string malformed =
        "Invalid net, sub-graph 0 lacks a name, index lists or ops, or refers to a tensor "
        "outside its list\n";
    // Sub-graph 0 is cond, with tensors 0 to 2, so index 7 and output 3, the first one past the
    // end, are both outside. The last case leaves every sub-graph well formed, and the load fails
    // only when the While op looks for its body.
    const std::vector<Case> cases = {
        {[](Tarn::NetT& n) { n.subgraphs[0]->name.clear(); }, malformed},
        {[](Tarn::NetT& n) { n.subgraphs[0]->inputs.clear(); }, malformed},
        {[](Tarn::NetT& n) { n.subgraphs[0]->nodes.clear(); }, malformed},
        {[](Tarn::NetT& n) { n.subgraphs[0]->nodes[2]->inputIndexes[1] = 7; }, malformed},
        {[](Tarn::NetT& n) { n.subgraphs[0]->outputs = {3}; }, malformed},
        {[](Tarn::NetT& n) { n.subgraphs[1]->name = "other"; },
         "While op loop names the sub-graph \"body\", which the model does not have\n"},
    };
    for (const Case& c : cases) {
        // Each case spoils a net of its own, so no damage carries over to the next.
        Tarn::NetT net = LoopNet();
        c.spoil(net);
        testing::internal::CaptureStdout();
        EXPECT_EQ(LoadInOut(net), nullptr);
        // The whole output is compared, so an extra line from a later step would fail the case
        // too.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
    }
    // An input of the first unit that nothing provides is reported; the load goes on.
    const std::vector<uint8_t> bytes = tarn_test::PackNet(LoopNet());
    testing::internal::CaptureStdout();
    std::unique_ptr<Module> loaded(
        Module::load({"elsewhere"}, {"out"}, bytes.data(), bytes.size(), nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0 tensor [ in ] is input but not found\n");
    EXPECT_NE(loaded, nullptr);
}

TEST(NetSplitTest, IfBetweenOrdinaryOpsAndALoneWhere) {
    Tarn::NetT net = LoopNet();
    // Drops B, the While op and the Add but keeps both sub-graphs, which serve as the two branches
    // below.
    net.oplists.resize(2);  // Input and A
    auto branch = MakeOp(Tarn::OpType_If, {1}, {2}, "branch");
    Tarn::IfParamT param;
    param.thenGraph = "body";
    param.elseGraph = "cond";
    param.inputAliases.push_back(StringList({"x"}));
    // One list for each output of the op, with the then branch's name first: y comes from body, c
    // from cond.
    param.outputAliases.push_back(StringList({"y", "c"}));
    branch->param.Set(std::move(param));
    net.oplists.push_back(std::move(branch));
    net.oplists.push_back(MakeOp(Tarn::OpType_ReLU, {2}, {3}, "B"));
    // The list is replaced because the indexes have new meanings: 2 is now the branch's result and
    // 3 the net's output.
    net.tensorName = {"in", "a", "b", "out"};
    std::unique_ptr<Module> loaded = LoadInOut(net);
    ASSERT_NE(loaded, nullptr);
    auto* pipeline = dynamic_cast<PipelineModule*>(loaded.get());
    ASSERT_NE(pipeline, nullptr);
    // The If op stands as a unit of its own, which parts A before it from B after it.
    ASSERT_EQ(pipeline->entries().size(), 3u);
    EXPECT_EQ(pipeline->entries()[0].module->type(), "StaticModule");
    EXPECT_EQ(pipeline->entries()[1].module->type(), "IfModule");
    EXPECT_EQ(pipeline->entries()[2].module->type(), "StaticModule");
    const float in[2] = {1, -3};
    // a = {1, 0}; a[0] > 0 runs the then branch, y = a + a; then ReLU.
    EXPECT_EQ(ReadFloats(loaded->onForward({_Const(in, {2}, NHWC)})[0]),
              (std::vector<float>{2, 0}));

    Tarn::NetT where;
    where.tensorName = {"in", "out"};
    where.oplists.push_back(InputOp(0));
    where.oplists.push_back(MakeOp(Tarn::OpType_Where, {0}, {1}));
    // Loaded with default options and not run: the point is that a net whose one op besides its
    // input is a Where still becomes a pipeline, with a single static unit.
    std::unique_ptr<Module> lone = LoadInOut(where);
    ASSERT_NE(lone, nullptr);
    auto* wherePipeline = dynamic_cast<PipelineModule*>(lone.get());
    ASSERT_NE(wherePipeline, nullptr);
    ASSERT_EQ(wherePipeline->entries().size(), 1u);
    EXPECT_EQ(wherePipeline->entries()[0].module->type(), "StaticModule");
}

}  // namespace
