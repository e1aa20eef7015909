// Helpers shared by lowering and executions: constant data, packed copies, broadcast strides,
// index arithmetic, content inputs and reduction passes.
#include "tarn/core/op_common_utils.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tarn/schema/model.h"
#include "tests/tarn/shape_fixtures.h"

namespace {

using namespace Tarn;
using tarn_test::MakeBareOp;
using tarn_test::MakeOp;
using tarn_test::MakeTensor;
using tarn_test::PackedOp;
using Passes = std::vector<OpCommonUtils::ReduceDims>;

// Each row names a data type and says whether blobData should find values for it. A row that finds
// values also reads the first one back through the matching pointer type, so a pointer to the
// wrong list fails the test and not just a null pointer.
TEST(OpCommonUtilsTest, BlobDataByDataType) {
    struct Case {
        const char* name;
        DataType type;
        bool withValues;
        bool found;
    };
    const std::vector<Case> cases = {
        {"float", DataType_Float32, true, true},
        {"int32", DataType_Int32, true, true},
        {"int8", DataType_Int8, true, true},
        {"uint8 of models", DataType_UInt8B, true, true},
        {"uint8 of expressions", DataType_UInt8, true, true},
        {"int8 without values", DataType_Int8, false, false},
        {"int16 is not served", DataType_Int16, true, false},
    };
    for (const Case& c : cases) {
        BlobT blob;
        blob.dataType = c.type;
        // The four lists are filled together with different numbers, whatever the row's type is. A
        // lookup that ignored the data type would therefore hand back a value that differs from
        // the expected one.
        if (c.withValues) {
            blob.float32s = {1.5f};
            blob.int32s = {7};
            blob.int8s = {-3};
            blob.uint8s = {200};
        }
        PackedOp op(MakeOp(OpType_Const, blob));
        void* data = OpCommonUtils::blobData(op.get());
        EXPECT_EQ(data != nullptr, c.found) << c.name;
        // The rows that expect null stop here, because the reads below dereference the pointer.
        if (data == nullptr) continue;
        switch (c.type) {
            case DataType_Float32:
                EXPECT_EQ(*static_cast<float*>(data), 1.5f);
                break;
            case DataType_Int32:
                EXPECT_EQ(*static_cast<int32_t*>(data), 7);
                break;
            case DataType_Int8:
                EXPECT_EQ(*static_cast<int8_t*>(data), -3);
                break;
            // Both unsigned 8-bit types land here. The value 200 is above 127, so bytes handled as
            // signed would not compare equal.
            default:
                EXPECT_EQ(*static_cast<uint8_t*>(data), 200);
                break;
        }
    }
    // A Reshape parameter holds no blob, and a null op has no parameter at all; both give a null
    // pointer.
    EXPECT_EQ(OpCommonUtils::blobData(PackedOp(MakeOp(OpType_Reshape, ReshapeParamT())).get()),
              nullptr);
    EXPECT_EQ(OpCommonUtils::blobData(nullptr), nullptr);
}

TEST(OpCommonUtilsTest, ComputeReduceDims) {
    struct Case {
        std::vector<int> shape;
        std::vector<int> axes;
        Passes expected;
    };
    // A pass reads as {outside, reduced, inside}. For 2 x 3 x 4 over axes 0 and 2, the first pass
    // folds the 2 and leaves 12 values, then {3, 4, 1} folds the 4 of each row. Axis 5 does not
    // exist and reduces nothing, an empty list reduces all 24 values, and a repeated axis counts
    // once.
    const std::vector<Case> cases = {
        {{2, 3, 4}, {-1}, {{6, 4, 1}}},   {{2, 3, 4}, {0, 2}, {{1, 2, 12}, {3, 4, 1}}},
        {{2, 1, 4}, {1}, {{1, 1, 8}}},    {{2, 3, 4}, {0, 1}, {{1, 6, 4}}},
        {{2, 3, 4}, {5}, {{1, 1, 24}}},   {{2, 3, 4}, {}, {{1, 24, 1}}},
        {{2, 3, 4}, {1, 1}, {{2, 3, 4}}},
    };
    std::unique_ptr<Tensor> placeholder(Tensor::createDevice({1}, halide_type_of<float>()));
    for (const Case& c : cases) {
        std::unique_ptr<Tensor> input(Tensor::createDevice(c.shape, halide_type_of<float>()));
        ReductionParamT param;
        param.axes = c.axes;
        PackedOp op(MakeOp(OpType_Reduction, param));
        EXPECT_EQ(OpCommonUtils::computeReduceDims({input.get()}, op.get()), c.expected);
        // The same axes from a second input.
        if (!c.axes.empty()) {
            std::unique_ptr<Tensor> axes = MakeTensor({{static_cast<int>(c.axes.size())}, c.axes});
            // The op is null here, so the axes can come from nowhere but the second tensor.
            EXPECT_EQ(OpCommonUtils::computeReduceDims({input.get(), axes.get()}, nullptr),
                      c.expected);
        }
    }
    // One input and no reduction table: everything reduces in one pass.
    std::unique_ptr<Tensor> input(Tensor::createDevice({2, 3}, halide_type_of<float>()));
    EXPECT_EQ(OpCommonUtils::computeReduceDims({input.get()},
                                               PackedOp(MakeBareOp(OpType_Reduction)).get()),
              (Passes{{1, 6, 1}}));
    EXPECT_EQ(OpCommonUtils::computeReduceDims({input.get()}, nullptr), (Passes{{1, 6, 1}}));
}

// The shape (3, 1) lines up with the last two dimensions of (2, 3, 4), as if it were (1, 3, 1).
// Its stride is 0 wherever its extent is 1, so the same element is read again along that
// dimension.
TEST(OpCommonUtilsTest, BroadcastStridesAlignFromTheLastDimension) {
    std::unique_ptr<Tensor> input0(Tensor::createDevice({3, 1}, halide_type_of<float>()));
    std::unique_ptr<Tensor> input1(Tensor::createDevice({2, 3, 4}, halide_type_of<float>()));
    std::unique_ptr<Tensor> output(Tensor::createDevice({2, 3, 4}, halide_type_of<float>()));
    int dims[6], stride[6], s0[6], s1[6];
    OpCommonUtils::broastCastComputeDim(dims, stride, s0, s1, input0.get(), input1.get(),
                                        output.get());
    // Results fill six slots in all four arrays: unused extents are 1 and unused strides are 0, so
    // a fixed six-level loop can run over them unchanged.
    EXPECT_EQ(std::vector<int>(dims, dims + 6), (std::vector<int>{2, 3, 4, 1, 1, 1}));
    EXPECT_EQ(std::vector<int>(stride, stride + 6), (std::vector<int>{12, 4, 1, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(s0, s0 + 6), (std::vector<int>{0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(std::vector<int>(s1, s1 + 6), (std::vector<int>{12, 4, 1, 0, 0, 0}));
}

TEST(OpCommonUtilsTest, StridesAndUnravelling) {
    const int shape[3] = {2, 3, 4};
    int stride[3];
    OpCommonUtils::computeStride(stride, shape, 3);
    EXPECT_EQ(std::vector<int>(stride, stride + 3), (std::vector<int>{12, 4, 1}));
    std::vector<int> coordinate(3);
    // 23 = 1 x 12 + 2 x 4 + 3, the last element of a 2 x 3 x 4 shape.
    ASSERT_TRUE(OpCommonUtils::unravelIndexHelper(coordinate, {12, 4, 1}, 3, 23));
    EXPECT_EQ(coordinate, (std::vector<int>{1, 2, 3}));
    // A stride of 0 cannot be divided by and is refused, as is the request for four dimensions.
    // Zero dimensions succeed with no coordinate to write.
    EXPECT_FALSE(OpCommonUtils::unravelIndexHelper(coordinate, {12, 0, 1}, 3, 5));
    EXPECT_FALSE(OpCommonUtils::unravelIndexHelper(coordinate, {12, 4, 1, 1}, 4, 5));
    EXPECT_TRUE(OpCommonUtils::unravelIndexHelper(coordinate, {}, 0, 5));
}

TEST(OpCommonUtilsTest, PackedCopies) {
    // An NC4HW4 source and destination of 8 channels over 2 x 2 positions.
    std::unique_ptr<Tensor> source(
        Tensor::createDevice({1, 8, 2, 2}, halide_type_of<float>(), Tensor::CAFFE_C4));
    std::unique_ptr<Tensor> destination(
        Tensor::createDevice({1, 8, 2, 2}, halide_type_of<float>(), Tensor::CAFFE_C4));
    Tensor::InsideDescribe::Region region;
    region.sourceTensor = source.get();
    region.size[0] = 1;
    region.size[1] = 8;
    region.size[2] = 4;
    // Views are written in plain channel-first terms even though both tensors are packed: one
    // channel step is 4 because a plane has 2 x 2 positions, and one batch step is 8 x 4 = 32.
    region.srcView = {0, {32, 4, 1}};
    region.dstView = {0, {32, 4, 1}};
    EXPECT_TRUE(OpCommonUtils::canBlitFast(region, destination.get()));
    Tensor::InsideDescribe::Region packed;
    OpCommonUtils::turnToPackRegion(region, packed, destination.get(), 4);
    // The channel axis spans channels 0 to 7: e = (4 x 7 / 4) mod 8 = 7, so its 8 steps become
    // (4 + 7) / 4 x 8 / 8 = 2 packs; strides within a pack keep their place.
    EXPECT_EQ(packed.size[1], 2);
    EXPECT_EQ(packed.size[2], 4);
    EXPECT_EQ(packed.srcView.stride[1], 4);
    EXPECT_EQ(packed.srcView.stride[2], 1);
    EXPECT_EQ(packed.sourceTensor, source.get());
    // Starting at channel 6 is not a whole pack.
    region.dstView.offset = 6 * 4;
    EXPECT_FALSE(OpCommonUtils::canBlitFast(region, destination.get()));
    // The offset goes back to its accepted value, so the auxiliary tensor is the one thing left
    // that can cause the next refusal.
    region.dstView.offset = 0;
    Tensor aux(1);
    region.auxTensor = &aux;
    EXPECT_FALSE(OpCommonUtils::canBlitFast(region, destination.get()));
    // Splits with a zero extent never blit fast instead of dividing by zero.
    region.auxTensor = nullptr;
    EXPECT_FALSE(OpCommonUtils::canBlitFast(region, {0, 8, 1}, {4, 8, 1}, 4));
}

TEST(OpCommonUtilsTest, ContentInputsLowPrecisionAndQuantisation) {
    // The second argument is the input's index. Reshape needs the content of input 0 but not of
    // input 1, and Shape does not need the content of the tensor it measures.
    EXPECT_FALSE(OpCommonUtils::opNeedContent(OpType_Reshape, 1));
    EXPECT_TRUE(OpCommonUtils::opNeedContent(OpType_Reshape, 0));
    EXPECT_FALSE(OpCommonUtils::opNeedContent(OpType_Shape, 0));
    EXPECT_TRUE(OpCommonUtils::opNeedContent(OpType_BinaryOp, 1));
    EXPECT_TRUE(OpCommonUtils::opCompabilityForLowp(PackedOp(MakeBareOp(OpType_MatMul)).get()));
    EXPECT_FALSE(OpCommonUtils::opCompabilityForLowp(PackedOp(MakeBareOp(OpType_ReLU)).get()));

    std::unique_ptr<Tensor> plain(Tensor::createDevice({2}, halide_type_of<float>()));
    EXPECT_EQ(OpCommonUtils::getQuantInfo({plain.get()}),
              (std::pair<bool, DataType>{false, DataType_Float32}));
    std::unique_ptr<Tensor> quantised(Tensor::createDevice({2}, halide_type_of<int8_t>()));
    quantised->describe()->quantInfo = std::make_shared<TensorQuantParams>();
    std::unique_ptr<Tensor> view(Tensor::createDevice({2}, halide_type_of<int8_t>()));
    // The view has no quantisation parameters of its own, only a region that points at the
    // quantised tensor.
    view->describe()->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    view->describe()->regions.resize(1);
    view->describe()->regions[0].sourceTensor = quantised.get();
    // The plain float input comes first and must not settle the answer; the int8 result is found
    // by following the view's region to its source.
    EXPECT_EQ(OpCommonUtils::getQuantInfo({plain.get(), view.get()}),
              (std::pair<bool, DataType>{true, DataType_Int8}));
}

}  // namespace
