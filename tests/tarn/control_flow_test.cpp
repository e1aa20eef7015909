// The While and If modules over sub-graphs built as pipelines from expressions, against
// hand-computed results, and their refusals of ops they cannot run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarn/express/control_flow_module.h"
#include "tarn/express/ops.h"
#include "tarn/schema/model.h"
#include "tests/tarn/express_helpers.h"

namespace {

using namespace Tarn::Express;
using tarn_test::FloatConst;
using tarn_test::ReadFloats;
using tarn_test::StringList;

// Builds small sub-graphs and packed ops in memory, hands both to WhileModule::create or
// IfModule::create and compares what onForward returns with values worked out by hand. The link
// between op and graphs is by name: the op gives the map keys of its sub-graphs, and its alias
// lists tie module inputs and outputs to the names inside them. AsOp only views the bytes from
// PackOp, so each test keeps those bytes in a variable while the op is used. The last tests check
// how a condition is read and what is printed when creation is refused.
VARP Int(int value) { return _Scalar(&value, halide_type_of<int32_t>()); }

// The packed op, kept alive by the returned buffer.
std::vector<uint8_t> PackOp(const Tarn::OpT& op) {
    // 1024 is only the starting size; the builder grows when an op needs more.
    flatbuffers::FlatBufferBuilder builder(1024);
    builder.Finish(Tarn::Op::Pack(builder, &op));
    // Copied out because the builder frees its buffer on return.
    return std::vector<uint8_t>(builder.GetBufferPointer(),
                                builder.GetBufferPointer() + builder.GetSize());
}

// The result points into `bytes`, which must stay alive and unchanged as long as the op is read.
const Tarn::Op* AsOp(const std::vector<uint8_t>& bytes) {
    return flatbuffers::GetRoot<Tarn::Op>(bytes.data());
}

// Names and expressions are matched by position, so both lists of a pair need the same order.
SubGraph Graph(std::vector<std::string> inputNames, std::vector<std::string> outputNames,
               std::vector<VARP> inputs, std::vector<VARP> outputs) {
    return {std::move(inputNames), std::move(outputNames),
            std::make_shared<PipelineModule>(inputs, outputs)};
}

// i counts to 3 while acc doubles: cond(i) = i < 3; body(i, acc) = (i + 1, acc * 2).
std::map<std::string, SubGraph> CounterGraphs() {
    std::map<std::string, SubGraph> graphs;
    VARP ci = _Input({1}, NHWC);
    graphs["cond"] = Graph({"i"}, {"keep"}, {ci}, {_Less(ci, FloatConst({1}, {3}))});
    VARP bi = _Input({1}, NHWC), acc = _Input({1}, NHWC);
    // The body's results have names of their own; the op's update pairs say which input each one
    // becomes in the next round.
    graphs["body"] = Graph({"i", "acc"}, {"i_next", "acc_next"}, {bi, acc},
                           {bi + FloatConst({1}, {1}), acc * FloatConst({1}, {2})});
    return graphs;
}

std::vector<uint8_t> CounterOp() {
    Tarn::OpT op;
    op.type = Tarn::OpType_While;
    op.name = "loop";
    Tarn::WhileParamT param;
    param.condGraph = "cond";
    param.bodyGraph = "body";
    // Entry n lists the names that module input n feeds: the first input goes to i, the second to
    // acc.
    param.inputAliases.push_back(StringList({"i"}));
    param.inputAliases.push_back(StringList({"acc"}));
    // One output is named after a body input and the other after a body output. This matters when
    // the body never runs: acc still has its starting value, i_next has none.
    param.outputAliases = {"acc", "i_next"};
    // Each pair gives the produced name first, then the input that receives it.
    param.updateAliases.push_back(StringList({"i_next", "i"}));
    param.updateAliases.push_back(StringList({"acc_next", "acc"}));
    op.param.Set(std::move(param));
    return PackOp(op);
}

TEST(WhileModuleTest, CounterCarriesValuesAcrossIterations) {
    const auto graphs = CounterGraphs();
    const std::vector<uint8_t> op = CounterOp();
    std::unique_ptr<WhileModule> loop(WhileModule::create(AsOp(op), graphs));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->type(), "WhileModule");
    EXPECT_EQ(loop->name(), "loop");
    // (i, acc) goes (0, 1), (1, 2), (2, 4), (3, 8); the condition 3 < 3 then ends the loop.
    std::vector<VARP> out = loop->onForward({FloatConst({1}, {0}), FloatConst({1}, {1})});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(ReadFloats(out[0]), (std::vector<float>{8}));
    EXPECT_EQ(ReadFloats(out[1]), (std::vector<float>{3}));
    // Carried values are fresh inputs, not the last iteration's graph.
    EXPECT_EQ(out[1]->expr().first->get(), nullptr);

    // A condition false at the first test: the body never runs.
    out = loop->onForward({FloatConst({1}, {5}), FloatConst({1}, {1})});
    EXPECT_EQ(ReadFloats(out[0]), (std::vector<float>{1}));
    // No body run has produced i_next, so its handle is empty, while acc above returns its input.
    EXPECT_EQ(out[1], nullptr);

    std::unique_ptr<Module> copy(Module::clone(loop.get()));
    ASSERT_NE(copy, nullptr);
    // Compares addresses: the clone shares the tables with the original and does not copy them.
    EXPECT_EQ(&static_cast<WhileModule*>(copy.get())->tables(), &loop->tables());
    // Two rounds from i = 1: acc goes 3, 6, 12.
    out = copy->onForward({FloatConst({1}, {1}), FloatConst({1}, {3})});
    EXPECT_EQ(ReadFloats(out[0]), (std::vector<float>{12}));
    EXPECT_EQ(ReadFloats(out[1]), (std::vector<float>{3}));
}

TEST(WhileModuleTest, AbsentAliasesReadAsEmpty) {
    const auto graphs = CounterGraphs();
    Tarn::OpT op;
    op.type = Tarn::OpType_While;
    Tarn::WhileParamT param;
    param.condGraph = "cond";
    param.bodyGraph = "body";
    op.param.Set(std::move(param));
    const std::vector<uint8_t> bytes = PackOp(op);
    std::unique_ptr<WhileModule> loop(WhileModule::create(AsOp(bytes), graphs));
    ASSERT_NE(loop, nullptr);
    EXPECT_EQ(loop->tables().outputCount, 0);
    // The condition gets no input, cannot be read, and so ends the loop at once.
    EXPECT_TRUE(loop->onForward({FloatConst({1}, {0})}).empty());
}

std::map<std::string, SubGraph> BranchGraphs() {
    std::map<std::string, SubGraph> graphs;
    VARP tx = _Input({2}, NHWC);
    graphs["then"] = Graph({"x"}, {"y"}, {tx}, {tx + FloatConst({2}, {10, 10})});
    VARP ex = _Input({2}, NHWC);
    // The branches name their results differently, y and z, so an output alias can tell which one
    // ran.
    graphs["else"] = Graph({"x"}, {"z"}, {ex}, {_Negative(ex)});
    return graphs;
}

std::vector<uint8_t> BranchOp(const std::string& elseOutput) {
    Tarn::OpT op;
    op.type = Tarn::OpType_If;
    Tarn::IfParamT param;
    param.thenGraph = "then";
    param.elseGraph = "else";
    // Input 0 is the condition. Its alias list is empty because neither branch reads it.
    param.inputAliases.push_back(StringList({}));
    param.inputAliases.push_back(StringList({"x"}));
    // A single module output with one candidate name for each branch; the branch that ran supplies
    // it.
    param.outputAliases.push_back(StringList({"y", elseOutput}));
    op.param.Set(std::move(param));
    return PackOp(op);
}

TEST(IfModuleTest, RunsOnlyTheChosenBranch) {
    const auto graphs = BranchGraphs();
    const std::vector<uint8_t> op = BranchOp("z");
    std::unique_ptr<IfModule> branch(IfModule::create(AsOp(op), graphs));
    ASSERT_NE(branch, nullptr);
    EXPECT_EQ(branch->type(), "IfModule");
    VARP x = FloatConst({2}, {1, -2});
    EXPECT_EQ(ReadFloats(branch->onForward({Int(1), x})[0]), (std::vector<float>{11, 8}));
    EXPECT_EQ(ReadFloats(branch->onForward({Int(0), x})[0]), (std::vector<float>{-1, 2}));
    // -1 takes the else branch: the condition has to be greater than zero, not merely nonzero.
    EXPECT_EQ(ReadFloats(branch->onForward({Int(-1), x})[0]), (std::vector<float>{-1, 2}));
    std::unique_ptr<Module> copy(Module::clone(branch.get()));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ReadFloats(copy->onForward({Int(2), x})[0]), (std::vector<float>{11, 8}));

    // An alias naming no output of the branch that runs gives an empty handle.
    const std::vector<uint8_t> missing = BranchOp("nothing");
    std::unique_ptr<IfModule> partial(IfModule::create(AsOp(missing), graphs));
    ASSERT_NE(partial, nullptr);
    std::vector<VARP> out = partial->onForward({Int(0), x});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], nullptr);
}

TEST(ControlFlowTest, ConditionsAreReadByTheirElementType) {
    const float f = 0.5f, g = -0.5f;
    const uint8_t u = 1;
    const int8_t s = -1;
    const int16_t h = 1;
    // 0.5 holds, so a float is compared as a float; cut to an integer first it would be 0.
    EXPECT_TRUE(conditionHolds(_Scalar(&f, halide_type_of<float>())));
    EXPECT_FALSE(conditionHolds(_Scalar(&g, halide_type_of<float>())));
    EXPECT_TRUE(conditionHolds(_Scalar(&u, halide_type_of<uint8_t>())));
    EXPECT_FALSE(conditionHolds(_Scalar(&s, halide_type_of<int8_t>())));
    EXPECT_TRUE(conditionHolds(Int(3)));
    // The value is 1, yet the answer is false: int16 is not among the types that are read, and a
    // condition that cannot be read does not hold.
    EXPECT_FALSE(conditionHolds(_Scalar(&h, halide_type_of<int16_t>())));
    EXPECT_FALSE(conditionHolds(nullptr));
    EXPECT_FALSE(conditionHolds(_Input({1}, NHWC, halide_type_of<int32_t>())));  // unwritten
}

TEST(ControlFlowTest, CreateRefusesOpsItCannotRun) {
    const auto graphs = BranchGraphs();
    Tarn::OpT bare;
    bare.type = Tarn::OpType_If;
    bare.name = "bare";
    const std::vector<uint8_t> bareBytes = PackOp(bare);
    // This op has its parameter table, but BranchGraphs has only "then" and "else", so the lookup
    // of its graphs fails.
    Tarn::OpT unknown;
    unknown.type = Tarn::OpType_While;
    unknown.name = "w";
    Tarn::WhileParamT param;
    param.condGraph = "cond";
    param.bodyGraph = "body";
    unknown.param.Set(std::move(param));
    const std::vector<uint8_t> unknownBytes = PackOp(unknown);
    // Capture starts before the first create, because the refusals are reported on stdout.
    testing::internal::CaptureStdout();
    EXPECT_EQ(IfModule::create(AsOp(bareBytes), graphs), nullptr);
    // The same If op goes to the other class, whose message names the kind it expected and not the
    // op's own type.
    EXPECT_EQ(WhileModule::create(AsOp(bareBytes), graphs), nullptr);
    EXPECT_EQ(WhileModule::create(AsOp(unknownBytes), graphs), nullptr);
    // The text must match in full and in call order. Both graphs of the last op are absent, but
    // only the condition graph is reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "If op bare has no If parameter table\n"
              "While op bare has no While parameter table\n"
              "While op w names the sub-graph \"cond\", which the model does not have\n");
}

}  // namespace
