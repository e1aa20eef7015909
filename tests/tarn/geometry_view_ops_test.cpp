// The lowerings of the quantised concat and reshape, the ops that add unit axes and the zero
// gradient: each output's shape and contents written out by hand, through the naive runners and
// through the CPU raster.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarn/core/runtime_registry.h"
#include "tests/tarn/lowering_harness.h"

namespace {

using Tarn::Tensor;
using tarn_test::Counting;
using tarn_test::CpuBackend;
using tarn_test::LowerAndRun;
using tarn_test::Lowered;
using tarn_test::TensorPtr;
using tarn_test::Vector;
using Shapes = std::vector<std::vector<int>>;

class GeometryViewOpsTest : public testing::Test {
  protected:
    void SetUp() override { Tarn::ensureEngineRegistered(); }

    // Lowers `op` and runs it both ways; each must give `shape` and `values`. Gives the naive
    // lowering.
    Lowered Check(const Tarn::OpT& op, const std::vector<Tensor*>& inputs,
                  const std::vector<int>& shape, const std::vector<double>& values,
                  const Shapes* shapes = nullptr) {
        Lowered naive = LowerAndRun(op, inputs, 1, nullptr, shapes);
        EXPECT_TRUE(naive.ok) << naive.printed;
        if (!naive.ok) return naive;
        EXPECT_TRUE(naive.commandTypes.empty());
        EXPECT_EQ(naive.shapes[0], shape);
        EXPECT_EQ(naive.values[0], values) << "naive";
        Lowered real = LowerAndRun(op, inputs, 1, cpu.get(), shapes);
        EXPECT_EQ(real.values[0], values) << "cpu";
        return naive;
    }

    CpuBackend cpu;
};

TensorPtr Bytes(const std::vector<int>& shape, uint8_t first) {
    TensorPtr tensor(Tensor::create<uint8_t>(shape, nullptr, Tensor::CAFFE));
    for (int i = 0; i < tarn_test::Product(shape); ++i) {
        tensor->host<uint8_t>()[i] = static_cast<uint8_t>(first + i);
    }
    return tensor;
}

TEST_F(GeometryViewOpsTest, QuantizedConcatJoinsBytesAlongItsAxis) {
    TensorPtr a = Bytes({2, 3}, 1), b = Bytes({2, 2}, 101), empty = Bytes({2, 0}, 0);
    for (int axis : {1, -1}) {
        SCOPED_TRACE(axis);
        Tarn::QuantizedConcatParamT param;
        param.axis = axis;
        const Lowered joined =
            Check(tarn_test::MakeOp(Tarn::OpType_QuantizedConcat, param),
                  {a.get(), empty.get(), b.get()}, {2, 5}, {1, 2, 3, 101, 102, 4, 5, 6, 103, 104});
        // The empty input gives no region; each other one is read once.
        ASSERT_EQ(joined.regions[0].size(), 2u);
        EXPECT_EQ(joined.regions[0][0].sourceTensor, a.get());
        EXPECT_EQ(joined.regions[0][1].sourceTensor, b.get());
    }
    Tarn::QuantizedConcatParamT rows;
    rows.axis = 0;
    TensorPtr c = Bytes({1, 3}, 50);
    Check(tarn_test::MakeOp(Tarn::OpType_QuantizedConcat, rows), {a.get(), c.get()}, {3, 3},
          {1, 2, 3, 4, 5, 6, 50, 51, 52});
}

TEST_F(GeometryViewOpsTest, QuantizedReshapeKeepsTheBytesInOrder) {
    TensorPtr x = Bytes({2, 3}, 7);
    const std::vector<double> same = {7, 8, 9, 10, 11, 12};
    Tarn::QuantizedReshapeParamT param;
    param.dims = {3, 1, 2};
    const Lowered fromParam =
        Check(tarn_test::MakeOp(Tarn::OpType_QuantizedReshape, param), {x.get()}, {3, 1, 2}, same);
    ASSERT_EQ(fromParam.regions[0].size(), 1u);
    EXPECT_EQ(fromParam.regions[0][0].sourceTensor, x.get());
    // The shape from a second input, with the rest of the elements in one extent.
    TensorPtr shape = Vector({-1, 2});
    Check(tarn_test::MakeBareOp(Tarn::OpType_QuantizedReshape), {x.get(), shape.get()}, {3, 2},
          same);
}

TEST_F(GeometryViewOpsTest, UnitAxesAreAddedWhereAsked) {
    TensorPtr x = Counting({2, 3});
    const std::vector<double> same = {1, 2, 3, 4, 5, 6};
    struct Case {
        const char* name;
        int axis;
        std::vector<int> shape;
    };
    for (const Case& c :
         {Case{"in front", 0, {1, 2, 3}}, Case{"between", 1, {2, 1, 3}},
          Case{"behind", 2, {2, 3, 1}}, Case{"behind, counted back", -1, {2, 3, 1}}}) {
        SCOPED_TRACE(c.name);
        Tarn::ExpandDimsParamT param;
        param.axis = c.axis;
        Check(tarn_test::MakeOp(Tarn::OpType_ExpandDims, param), {x.get()}, c.shape, same);
        TensorPtr axis = Vector({c.axis});
        const Lowered fromInput = Check(tarn_test::MakeBareOp(Tarn::OpType_ExpandDims),
                                        {x.get(), axis.get()}, c.shape, same);
        ASSERT_EQ(fromInput.regions[0].size(), 1u);
        EXPECT_EQ(fromInput.regions[0][0].sourceTensor, x.get());
    }
    // Unsqueeze puts a unit axis at every listed place of the output.
    Tarn::SqueezeParamT unsqueeze;
    unsqueeze.squeezeDims = {0, 3, -1};
    Check(tarn_test::MakeOp(Tarn::OpType_Unsqueeze, unsqueeze), {x.get()}, {1, 2, 3, 1, 1}, same);
    unsqueeze.squeezeDims = {2};
    Check(tarn_test::MakeOp(Tarn::OpType_Unsqueeze, unsqueeze), {x.get()}, {2, 3, 1}, same);
}

TEST_F(GeometryViewOpsTest, ZeroGradIsZeroWhateverItsInput) {
    TensorPtr gradient = Counting({2, 3}, -4.0f), x = Counting({2, 3}, 9.0f);
    const Shapes shapes = {{2, 3}};
    const Lowered lowered =
        Check(tarn_test::MakeBareOp(Tarn::OpType_ZeroGrad), {gradient.get(), x.get()}, {2, 3},
              std::vector<double>(6, 0.0), &shapes);
    // No region: nothing is read.
    EXPECT_TRUE(lowered.regions[0].empty());
}

}  // namespace
