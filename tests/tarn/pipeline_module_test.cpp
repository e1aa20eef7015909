// Pipelines made from expression graphs: the stack layout, the sub-modules and their slots, runs
// on new inputs, clones and transform functions.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tarn/express/module.h"
#include "tarn/express/ops.h"
#include "tarn/express/single_expr_module.h"
#include "tests/tarn/express_helpers.h"

namespace {

using namespace Tarn::Express;
using tarn_test::FloatConst;
using tarn_test::ReadFloats;

TEST(PipelineModuleTest, ChainFromExpressions) {
    VARP x = _Input({3}, NHWC);
    VARP y = _Negative(_Relu(x));
    PipelineModule pipeline({x}, {y});
    EXPECT_EQ(pipeline.type(), "_pipeline_module__");
    EXPECT_EQ(pipeline.stackSize(), 3);
    EXPECT_EQ(pipeline.inputSlots(), (std::vector<int>{0}));
    EXPECT_EQ(pipeline.outputSlots(), (std::vector<int>{2}));
    ASSERT_EQ(pipeline.entries().size(), 2u);
    EXPECT_EQ(pipeline.entries()[0].inputSlots, (std::vector<int>{0}));
    EXPECT_EQ(pipeline.entries()[0].outputSlots, (std::vector<int>{1}));
    EXPECT_EQ(pipeline.entries()[1].inputSlots, (std::vector<int>{1}));
    EXPECT_EQ(pipeline.entries()[1].outputSlots, (std::vector<int>{2}));
    EXPECT_NE(dynamic_cast<SingleExprModule*>(pipeline.entries()[0].module.get()), nullptr);
    EXPECT_EQ(pipeline.getChildren().size(), 2u);

    // Runs on new inputs; surplus inputs are ignored.
    std::vector<VARP> out = pipeline.onForward({FloatConst({3}, {1, -2, 3}), FloatConst({1}, {9})});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(ReadFloats(out[0]), (std::vector<float>{-1, 0, -3}));
    // A missing input is an empty handle: the result has no info.
    out = pipeline.onForward({});
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0]->getInfo(), nullptr);

    std::unique_ptr<Module> copy(Module::clone(&pipeline));
    ASSERT_NE(copy, nullptr);
    auto* cloned = static_cast<PipelineModule*>(copy.get());
    EXPECT_EQ(cloned->stackSize(), 3);
    EXPECT_EQ(cloned->inputSlots(), pipeline.inputSlots());
    EXPECT_EQ(cloned->outputSlots(), pipeline.outputSlots());
    EXPECT_EQ(cloned->type(), "_pipeline_module__");
    EXPECT_EQ(cloned->getChildren().size(), 2u);
    EXPECT_EQ(ReadFloats(copy->forward(FloatConst({3}, {4, -5, 6}))),
              (std::vector<float>{-4, 0, -6}));

    std::unique_ptr<Module> extracted(Module::extract({x}, {y}, false));
    EXPECT_EQ(ReadFloats(extracted->forward(FloatConst({3}, {1, 1, -1}))),
              (std::vector<float>{-1, -1, 0}));
}

TEST(PipelineModuleTest, SlotsSharedOutputsAndReferenceCounts) {
    VARP x = _Input({2}, NHWC);
    VARP scale = FloatConst({2}, {2, 3});
    VARP h = x * scale;
    VARP twice = _Add(h, h);
    VARPS halves = _Split(twice, {1, 1}, 0);
    PipelineModule pipeline({x}, {halves[1], h});
    // x, scale, h, twice, split (2 outputs): six slots; the constant is kept inside h's module.
    EXPECT_EQ(pipeline.stackSize(), 6);
    EXPECT_EQ(pipeline.outputSlots(), (std::vector<int>{5, 2}));
    EXPECT_EQ(pipeline.countOutputReference({2, 0, 1, 4, 3}), (std::vector<int>{2, 1, 0, 0, 1}));
    std::vector<VARP> out = pipeline.onForward({FloatConst({2}, {1, 2})});
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(ReadFloats(out[0]), (std::vector<float>{12}));
    EXPECT_EQ(ReadFloats(out[1]), (std::vector<float>{2, 6}));
}

// A module that adds one to its only input.
class AddOne : public Module {
  public:
    std::vector<VARP> onForward(const std::vector<VARP>& inputs) override {
        return {_Add(inputs[0], _Const(1.0f, {}, NHWC))};
    }
};

TEST(PipelineModuleTest, TransformFunctionsSupplyModules) {
    VARP x = _Input({2}, NHWC);
    VARP y = _Negative(_Abs(x));
    PipelineModule pipeline({x}, {y},
                            [](EXPRP expr) -> std::pair<std::vector<int>, std::shared_ptr<Module>> {
                                if (expr->get() != nullptr && expr->inputs().size() == 1) {
                                    // Any unary op becomes "add one"; the empty position list wires
                                    // every input.
                                    return {{}, std::make_shared<AddOne>()};
                                }
                                return {{}, nullptr};
                            });
    ASSERT_EQ(pipeline.entries().size(), 2u);
    EXPECT_EQ(pipeline.entries()[0].inputSlots, (std::vector<int>{0}));
    EXPECT_EQ(ReadFloats(pipeline.forward(FloatConst({2}, {1, -3}))), (std::vector<float>{3, -1}));
}

}  // namespace
