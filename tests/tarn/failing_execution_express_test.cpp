// An execution that fails at run time, seen from the expression layer and from modules: a compute
// cache gives back the execution's code and its variables no content, a module gives no output,
// and both work again once the execution does.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tarn/express/executor.h"
#include "tarn/express/expr.h"
#include "tarn/express/module.h"
#include "tarn/schema/model.h"
#include "tests/tarn/session_fixtures.h"
#include "tests/tarn/test_kind_executor.h"
#include "tests/tarn/test_runtime.h"

namespace {

using namespace Tarn::Express;

constexpr int kFailure = Tarn::ERROR_BAD_FORMAT;

class FailingExecutionExpressTest : public tarn_test::TestKindExecutorTest {};

// What a caller gets from a variable: its values, or nothing.
std::optional<std::vector<float>> Content(VARP v) {
    if (v == nullptr) return std::nullopt;
    const Variable::Info* info = v->getInfo();
    const auto* data = static_cast<const float*>(v->readInternal());
    if (info == nullptr || data == nullptr) return std::nullopt;
    return std::vector<float>(data, data + info->elementCount);
}

VARP Constant(const std::vector<float>& values) {
    Variable::Info info;
    info.dims = {static_cast<int>(values.size())};
    info.layout = NHWC;
    return Variable::create(Expr::create(std::move(info), values.data(), VARP::CONSTANT));
}

VARP Unary(VARP a, Tarn::OpType type) {
    Tarn::OpT op;
    op.type = type;
    return Variable::create(Expr::create(&op, {a}));
}

VARP Add(VARP a, VARP b) {
    Tarn::OpT op;
    op.type = Tarn::OpType_BinaryOp;
    Tarn::BinaryOpParamT param;
    param.opType = Tarn::BinaryOpKind_Add;
    op.param.Set(param);
    return Variable::create(Expr::create(&op, {a, b}));
}

TEST_F(FailingExecutionExpressTest, ComputeCachesReturnTheExecutionsCode) {
    VARP relu = Unary(Constant({-1, 2}), Tarn::OpType_ReLU);
    VARP sum = Add(relu, relu);
    tarn_test::TestState().failExecute = kFailure;
    const int executes = tarn_test::TestState().executes;
    EXPECT_EQ(Content(sum), std::nullopt);
    EXPECT_EQ(Content(relu), std::nullopt);
    for (VARP v : {relu, sum}) {
        auto cache = v->expr().first->inside()->cache;
        ASSERT_NE(cache, nullptr);
        EXPECT_EQ(cache->compute(), kFailure);
    }
    // Nothing ran after the failed ReLU: the add did not see its stale output.
    EXPECT_EQ(tarn_test::TestState().executes, executes);
    tarn_test::TestState().failExecute = 0;
    EXPECT_EQ(Content(sum), (std::vector<float>{0, 4}));
    EXPECT_EQ(Content(relu), (std::vector<float>{0, 2}));
}

TEST_F(FailingExecutionExpressTest, AFailureInAnInputCacheReachesItsReaders) {
    // The ReLU read first has a cache of its own, which the add's cache then computes first.
    Variable::Info info;
    info.dims = {2};
    info.layout = NHWC;
    VARP x = Variable::create(Expr::create(std::move(info), nullptr, VARP::INPUT));
    auto write = [&x](float a, float b) {
        auto* data = static_cast<float*>(x->writeInternal());
        data[0] = a;
        data[1] = b;
    };
    write(-1, 2);
    VARP relu = Unary(x, Tarn::OpType_ReLU);
    EXPECT_EQ(Content(relu), (std::vector<float>{0, 2}));
    VARP sum = Add(relu, relu);
    EXPECT_EQ(Content(sum), (std::vector<float>{0, 4}));
    ASSERT_NE(sum->expr().first->inside()->cache, relu->expr().first->inside()->cache);
    write(-3, 5);
    tarn_test::TestState().failExecute = kFailure;
    // Not the add of the ReLU's old output.
    EXPECT_EQ(Content(sum), std::nullopt);
    EXPECT_EQ(sum->expr().first->inside()->cache->compute(), kFailure);
    tarn_test::TestState().failExecute = 0;
    EXPECT_EQ(Content(sum), (std::vector<float>{0, 10}));
}

TEST_F(FailingExecutionExpressTest, ModulesGiveNoOutput) {
    // x {1, 4} -> r = relu(x) -> out = r + r.
    auto net = tarn_test::ReLUNet();
    net->tensorName.push_back("out");
    net->oplists.push_back(tarn_test::BinaryOpOf("out", Tarn::BinaryOpKind_Add, 1, 1, 2));
    net->outputName = {"out"};
    const std::vector<uint8_t> bytes = tarn_test::PackNet(*net);
    const Module::BackendChoice testKind{tarn_test::kTestKind, nullptr};
    for (bool split : {false, true}) {
        for (const Module::BackendChoice* choice :
             {&testKind, (const Module::BackendChoice*)nullptr}) {
            SCOPED_TRACE(std::string(split ? "split" : "whole") +
                         (choice != nullptr ? ", own runtime" : ", the executor's runtime"));
            Module::Config config;
            config.forceSplit = split;
            config.backendInfo = choice;
            std::unique_ptr<Module> module(
                Module::load({"x"}, {"out"}, bytes.data(), bytes.size(), &config));
            ASSERT_NE(module, nullptr);
            auto forward = [&module] {
                VARP x = _Input({1, 4}, NHWC, halide_type_of<float>());
                const float values[4] = {-1, 2, -3, 4};
                std::copy(values, values + 4, static_cast<float*>(x->writeInternal(true)));
                std::vector<VARP> outputs = module->onForward({x});
                return outputs.empty() ? std::nullopt : Content(outputs[0]);
            };
            tarn_test::TestState().failExecute = kFailure;
            EXPECT_EQ(forward(), std::nullopt);
            tarn_test::TestState().failExecute = 0;
            EXPECT_EQ(forward(), (std::vector<float>{0, 4, 0, 8}));
        }
    }
}

}  // namespace
