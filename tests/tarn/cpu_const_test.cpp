// Const, GatherND and Gather on the CPU against naive indexing and a binary16 decoder of the
// test's own, and tensor comparison within tolerances and across layouts.
#include "tarn/backend/cpu/cpu_const.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace {

using Tarn::Tensor;

// Checks constants and gathers on the CPU backend, and the tensor comparison helper, against
// results worked out independently. The op tests build an op table, serialise it to a flatbuffer
// and pass the bytes with their tensors to Run, which looks up the creator for the op's type,
// makes an execution and takes it through resize and then execute. All the Run calls of one test
// share the backend built in SetUp. Expected values come from small reference routines or from
// numbers written by hand. The comparison tests use no backend and check both the verdict and the
// printed text.
class CPUOpsTest : public testing::Test {
  protected:
    void SetUp() override {
        Tarn::ensureEngineRegistered();
        Tarn::Backend::Info info;
        info.threadCount = 4;
        mRuntime = std::make_unique<Tarn::CPURuntime>(info);
        mBackend.reset(mRuntime->onCreate());
    }

    // Runs the op's CPU execution over the tensors; the status of resize, else of execute.
    Tarn::ErrorCode Run(const std::vector<uint8_t>& op, const std::vector<Tensor*>& inputs,
                        Tensor* output) {
        // The table is a view into the bytes of op, not a copy, so those bytes must outlive the
        // execution. A temporary passed by a caller does, since it lives until the whole call
        // expression ends.
        const auto* table = flatbuffers::GetRoot<Tarn::Op>(op.data());
        const auto* creator = Tarn::CPUBackend::getCreator(table->type());
        EXPECT_NE(creator, nullptr);
        std::unique_ptr<Tarn::Execution> execution(
            creator->onCreate(inputs, {output}, table, mBackend.get()));
        const Tarn::ErrorCode code = execution->onResize(inputs, {output});
        // A failed resize ends the run here, so onExecute is never reached with a setup that was
        // refused.
        if (code != Tarn::ERROR_NONE) return code;
        mBackend->onExecuteBegin();
        // The status is kept in a variable so that onExecuteEnd still pairs with onExecuteBegin
        // when the execution fails.
        const Tarn::ErrorCode run = execution->onExecute(inputs, {output});
        mBackend->onExecuteEnd();
        return run;
    }

    // Declared before the backend because members are destroyed in reverse order: the backend goes
    // first, then the runtime that created it.
    std::unique_ptr<Tarn::CPURuntime> mRuntime;
    std::unique_ptr<Tarn::Backend> mBackend;
};

std::vector<uint8_t> PackOp(const Tarn::OpT& op) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(Tarn::Op::Pack(builder, &op));
    // Copies the finished bytes out, as the builder frees its buffer on return.
    return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

std::vector<uint8_t> ConstOp(const Tarn::BlobT& blob, Tarn::OpType type = Tarn::OpType_Const) {
    Tarn::OpT op;
    op.type = type;
    // Set takes over the value it is given, so a copy is moved in and the caller's blob stays
    // intact for later comparison.
    Tarn::BlobT copy = blob;
    op.param.Set(std::move(copy));
    return PackOp(op);
}

std::vector<uint8_t> GatherOp(Tarn::OpType type, const int* axis) {
    Tarn::OpT op;
    op.type = type;
    // A null axis leaves the op without any parameter table, which is how the tests express an
    // axis that the op itself does not give.
    if (axis != nullptr) {
        Tarn::AxisParamT param;
        param.axis = *axis;
        op.param.Set(param);
    }
    return PackOp(op);
}

// binary16 by its definition: sign, biased exponent, fraction, subnormals below exponent 1.
double DecodeHalf(uint16_t h) {
    // For 0x3555 this gives sign 0, exponent 13 and fraction 341, so the value is (1 + 341/1024) *
    // 2^-2, about 0.33325.
    const int sign = h >> 15, exponent = (h >> 10) & 31, fraction = h & 1023;
    double magnitude;
    if (exponent == 31) {
        magnitude = fraction == 0 ? std::numeric_limits<double>::infinity()
                                  : std::numeric_limits<double>::quiet_NaN();
    } else if (exponent == 0) {
        // There is no implicit leading 1 here, and the exponent stays at -14: 0x0001 becomes
        // 2^-24, and 0 stays 0.
        magnitude = std::ldexp(fraction / 1024.0, -14);
    } else {
        magnitude = std::ldexp(1.0 + fraction / 1024.0, exponent - 15);
    }
    // Negating also turns 0 into -0.0, so 0x8000 keeps its sign.
    return sign ? -magnitude : magnitude;
}

TEST_F(CPUOpsTest, ConstWidensFloat16Exactly) {
    // Covers both zeros, 1 and -2, the largest finite values of 65504 in both signs, the smallest
    // and largest subnormals, both infinities, a NaN, the smallest normal number 0x0400 and a few
    // ordinary patterns.
    const std::vector<uint16_t> halves = {0x0000, 0x8000, 0x3c00, 0xc000, 0x7bff, 0xfbff,
                                          0x0001, 0x03ff, 0x8001, 0x7c00, 0xfc00, 0x7e00,
                                          0x3555, 0x0400, 0x1234, 0xabcd};
    Tarn::BlobT blob;
    blob.dataType = Tarn::DataType_HalfAsFloat;
    for (uint16_t h : halves) {
        // The low byte goes first, so 0x3c00 is stored as 0x00, 0x3c.
        blob.uint8s.push_back(h & 0xff);
        blob.uint8s.push_back(h >> 8);
    }
    const int count = static_cast<int>(halves.size());
    std::unique_ptr<Tensor> output(Tensor::create<float>({count}));
    ASSERT_EQ(Run(ConstOp(blob), {}, output.get()), Tarn::ERROR_NONE);
    for (int i = 0; i < count; ++i) {
        const double expected = DecodeHalf(halves[i]);
        const float actual = output->host<float>()[i];
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(actual)) << i;
        } else {
            // The cast loses nothing, since a float can hold every finite binary16 value and the
            // infinities exactly; equality without a tolerance is therefore right.
            EXPECT_EQ(actual, static_cast<float>(expected)) << i;
            // Needed beside the equality because 0.0 and -0.0 compare equal.
            EXPECT_EQ(std::signbit(actual), std::signbit(expected)) << i;
        }
    }
}

TEST_F(CPUOpsTest, ConstCopiesItsBlobAndRefusesShortData) {
    // Both op types must give the same result from the same blob. The blob's dataType is left at
    // its schema default here.
    for (Tarn::OpType type : {Tarn::OpType_Const, Tarn::OpType_TrainableParam}) {
        Tarn::BlobT floats;
        floats.float32s = {1.5f, -2.0f, 3.25f};
        std::unique_ptr<Tensor> output(Tensor::create<float>({3}));
        ASSERT_EQ(Run(ConstOp(floats, type), {}, output.get()), Tarn::ERROR_NONE);
        EXPECT_EQ(std::vector<float>(output->host<float>(), output->host<float>() + 3),
                  floats.float32s);
    }
    Tarn::BlobT ints;
    ints.dataType = Tarn::DataType_Int32;
    ints.int32s = {7, -8};
    std::unique_ptr<Tensor> intOutput(Tensor::create<int32_t>({2}));
    ASSERT_EQ(Run(ConstOp(ints), {}, intOutput.get()), Tarn::ERROR_NONE);
    EXPECT_EQ(intOutput->host<int32_t>()[1], -8);

    // Less data than the output holds: 2 and the output untouched, for each kind of blob.
    Tarn::BlobT shortFloats;
    shortFloats.float32s = {1.0f, 2.0f};
    Tarn::BlobT shortHalves;
    shortHalves.dataType = Tarn::DataType_HalfAsFloat;
    // Three bytes make one whole half, 0x3c00, and a stray byte, while three output elements need
    // six bytes.
    shortHalves.uint8s = {0x00, 0x3c, 0x00};
    Tarn::BlobT noHalves;
    noHalves.dataType = Tarn::DataType_HalfAsFloat;
    Tarn::BlobT unreadable;
    unreadable.dataType = Tarn::DataType_Float64;
    for (const Tarn::BlobT* blob : {&shortFloats, &shortHalves, &noHalves, &unreadable}) {
        std::unique_ptr<Tensor> output(Tensor::create<float>({3}));
        // A known filler makes a write to the first element visible when the op is refused.
        std::fill(output->host<float>(), output->host<float>() + 3, 9.0f);
        EXPECT_EQ(Run(ConstOp(*blob), {}, output.get()), Tarn::ERROR_UNSUPPORTED);
        EXPECT_EQ(output->host<float>()[0], 9.0f);
    }
}

// Fills a plain row-major tensor so that the element at offset i holds i + 1. Starting at 1 keeps
// every element different from the zeros expected for indices out of range.
std::unique_ptr<Tensor> Iota(const std::vector<int>& shape) {
    std::unique_ptr<Tensor> tensor(Tensor::create<float>(shape, nullptr, Tensor::CAFFE));
    for (int i = 0; i < tensor->elementSize(); ++i) tensor->host<float>()[i] = 1.0f + i;
    return tensor;
}

std::unique_ptr<Tensor> Indices(const std::vector<int>& shape, const std::vector<int>& values) {
    std::unique_ptr<Tensor> tensor(Tensor::create<int32_t>(shape, nullptr, Tensor::CAFFE));
    // The copy is bounded by values alone, so the shape must have room for all of them.
    std::copy(values.begin(), values.end(), tensor->host<int32_t>());
    return tensor;
}

// Gather along `axis` by coordinates, zeros for indices outside the axis.
std::vector<float> NaiveGather(const Tensor* params, const std::vector<int>& indices, int axis) {
    const std::vector<int> shape = params->shape();
    // The shape is split around the axis: for {3, 4, 5} and axis 1, outer is 3 and inner is 5. The
    // axis must already be resolved to a non-negative one.
    int outer = 1, inner = 1;
    for (int i = 0; i < axis; ++i) outer *= shape[i];
    for (size_t i = axis + 1; i < shape.size(); ++i) inner *= shape[i];
    std::vector<float> out;
    for (int o = 0; o < outer; ++o) {
        for (int index : indices) {
            for (int k = 0; k < inner; ++k) {
                const bool inside = index >= 0 && index < shape[axis];
                // Index 1 with o = 2 and k = 0 reads offset (2 * 4 + 1) * 5 = 45. The conditional
                // also keeps an outside index from reading beyond the buffer.
                out.push_back(inside ? params->host<float>()[(o * shape[axis] + index) * inner + k]
                                     : 0.0f);
            }
        }
    }
    return out;
}

TEST_F(CPUOpsTest, GatherEqualsNaiveIndexing) {
    auto params = Iota({3, 4, 5});
    struct Case {
        std::vector<int> indices;
        int axis;       // expected axis after resolution
        int tableAxis;  // -100: no axis table
        int inputAxis;  // -100: no third input
    };
    // In order: with no axis given, 0 is used; the third input supplies 1, and indices -1 and 4
    // give zeros rather than counting from the end; the table's -1 resolves to 2; the table's 2
    // beats the input's 0; the input's -1 resolves to 2, where index 5 is just outside.
    const std::vector<Case> cases = {
        {{2, 0, 1}, 0, -100, -100}, {{3, -1, 1, 4}, 1, -100, 1},
        {{0, 4}, 2, -1, -100},      {{1}, 2, 2, 0},  // the table wins over input 2
        {{5, 0}, 2, -100, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.axis);
        auto indices = Indices({static_cast<int>(c.indices.size())}, c.indices);
        auto axisInput = Indices({1}, {c.inputAxis});
        std::vector<Tensor*> inputs = {params.get(), indices.get()};
        if (c.inputAxis != -100) inputs.push_back(axisInput.get());
        std::vector<int> outShape = params->shape();
        // Gathering replaces the axis length by the number of indices: two indices on axis 2 turn
        // {3, 4, 5} into {3, 4, 2}.
        outShape[c.axis] = static_cast<int>(c.indices.size());
        std::unique_ptr<Tensor> output(Tensor::create<float>(outShape, nullptr, Tensor::CAFFE));
        const auto op =
            GatherOp(Tarn::OpType_GatherV2, c.tableAxis == -100 ? nullptr : &c.tableAxis);
        ASSERT_EQ(Run(op, inputs, output.get()), Tarn::ERROR_NONE);
        const float* host = output->host<float>();
        EXPECT_EQ(std::vector<float>(host, host + output->elementSize()),
                  NaiveGather(params.get(), c.indices, c.axis));
    }
    // The nearest axes outside the valid range of -3 to 2 for a rank of 3.
    for (int axis : {3, -4}) {
        auto indices = Indices({1}, {0});
        std::unique_ptr<Tensor> output(Tensor::create<float>({1}, nullptr, Tensor::CAFFE));
        EXPECT_EQ(
            Run(GatherOp(Tarn::OpType_Gather, &axis), {params.get(), indices.get()}, output.get()),
            Tarn::ERROR_MODEL_RELEASED)
            << axis;
    }
}

TEST_F(CPUOpsTest, GatherNDEqualsNaiveIndexing) {
    auto params = Iota({3, 4, 5});
    // Two tuples of depth 2, the second outside the params: a slice of zeros.
    auto indices = Indices({3, 2}, {2, 1, 0, 3, 1, 4});
    // Three tuples each select a slice of 5 along the last dimension, hence {3, 5}. The last
    // tuple, (1, 4), lies outside because dimension 1 has length 4.
    std::unique_ptr<Tensor> output(Tensor::create<float>({3, 5}, nullptr, Tensor::CAFFE));
    Tarn::OpT op;
    op.type = Tarn::OpType_GatherND;
    ASSERT_EQ(Run(PackOp(op), {params.get(), indices.get()}, output.get()), Tarn::ERROR_NONE);
    const float* p = params->host<float>();
    const int tuples[3][2] = {{2, 1}, {0, 3}, {1, 4}};
    for (int t = 0; t < 3; ++t) {
        for (int k = 0; k < 5; ++k) {
            // Checking the second coordinate is enough, as the first is below 3 in all the tuples.
            const bool inside = tuples[t][1] < 4;
            const float expected = inside ? p[(tuples[t][0] * 4 + tuples[t][1]) * 5 + k] : 0.0f;
            EXPECT_EQ(output->host<float>()[t * 5 + k], expected) << t << "," << k;
        }
    }
    // Full-depth tuples gather single elements.
    auto points = Indices({2, 3}, {2, 3, 4, 0, 0, 0});
    std::unique_ptr<Tensor> scalars(Tensor::create<float>({2}, nullptr, Tensor::CAFFE));
    ASSERT_EQ(Run(PackOp(op), {params.get(), points.get()}, scalars.get()), Tarn::ERROR_NONE);
    // The point (2, 3, 4) lies at (2 * 4 + 3) * 5 + 4 = 59, the last element.
    EXPECT_EQ(scalars->host<float>()[0], p[59]);
    EXPECT_EQ(scalars->host<float>()[1], p[0]);
}

TEST(CompareTensorsTest, ElementAndOverallTolerances) {
    std::unique_ptr<Tensor> expected(Tensor::create<float>({2}, nullptr));
    std::unique_ptr<Tensor> compared(Tensor::create<float>({2}, nullptr));
    auto set = [](Tensor* t, float a, float b) {
        t->host<float>()[0] = a;
        t->host<float>()[1] = b;
    };
    set(expected.get(), 1.0f, 1e-9f);
    set(compared.get(), 1.005f, -1e-9f);
    // The second pair differs by twice its expected magnitude, yet must pass: values this close to
    // zero are not judged by their ratio alone.
    EXPECT_TRUE(
        Tarn::TensorUtils::compareTensors(compared.get(), expected.get(), 0.01f, false, false));
    set(compared.get(), 1.02f, 0.0f);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(
        Tarn::TensorUtils::compareTensors(compared.get(), expected.get(), 0.01f, false, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0: 1.020000 != 1.000000\n");
    // Overall: the difference against the largest expected magnitude.
    set(expected.get(), 100.0f, 0.5f);
    set(compared.get(), 100.0f, 0.9f);
    // The difference of 0.4 against the largest magnitude, 100, is 0.004 and within 0.01. Taken
    // against its own expected value of 0.5 it is 0.8, so the same data must fail element by
    // element below.
    EXPECT_TRUE(
        Tarn::TensorUtils::compareTensors(compared.get(), expected.get(), 0.01f, true, false));
    EXPECT_FALSE(
        Tarn::TensorUtils::compareTensors(compared.get(), expected.get(), 0.01f, false, false));

    // Each of these three differs from expected in one respect: the element type, the length of
    // dimension 0, or the rank with the element count unchanged.
    std::unique_ptr<Tensor> ints(Tensor::create<int32_t>({2}, nullptr));
    std::unique_ptr<Tensor> longer(Tensor::create<float>({3}, nullptr));
    std::unique_ptr<Tensor> matrix(Tensor::create<float>({1, 2}, nullptr));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(Tarn::TensorUtils::compareTensors(ints.get(), expected.get(), 0.01f, false, true));
    EXPECT_FALSE(
        Tarn::TensorUtils::compareTensors(longer.get(), expected.get(), 0.01f, false, true));
    EXPECT_FALSE(
        Tarn::TensorUtils::compareTensors(matrix.get(), expected.get(), 0.01f, false, true));
    // The exact match also proves that a mismatch of type or shape ends the comparison before any
    // element is reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "NOT equal in type: 0/32 - 2/32.\nNOT equal in dimensions[0]: 3 - 2.\n"
              "NOT equal in dimensions: 2 - 1.\n");
}

TEST(CompareTensorsTest, PackedChannelsEqualThePlainLayout) {
    Tarn::ensureEngineRegistered();
    const int c = 5, h = 2, w = 3;
    std::unique_ptr<Tensor> plain(Tensor::create<float>({1, c, h, w}, nullptr, Tensor::CAFFE));
    std::unique_ptr<Tensor> packed(Tensor::create<float>({1, c, h, w}, nullptr, Tensor::CAFFE_C4));
    ASSERT_EQ(packed->describe()->layout, Tarn::TARN_DATA_FORMAT_NC4HW4);
    // Five channels fill one block of four and one lane of the next. The clear gives the unused
    // lanes a known value, since the loop below does not write them.
    std::memset(packed->host<float>(), 0, packed->size());
    for (int ch = 0; ch < c; ++ch) {
        for (int i = 0; i < h * w; ++i) {
            // Channels are 10 apart and i stays below 6, so every element is unique and a
            // misplaced one shows up.
            const float value = 0.5f + ch * 10 + i;
            plain->host<float>()[ch * h * w + i] = value;
            // Channel 4 at pixel 2 goes to ((1 * 6) + 2) * 4 + 0 = 32, while the plain layout has
            // it at 26.
            packed->host<float>()[((ch / 4) * h * w + i) * 4 + ch % 4] = value;
        }
    }
    EXPECT_TRUE(Tarn::TensorUtils::compareTensors(packed.get(), plain.get(), 0.001f, false, true));
    // Offset 9 is pixel 2 of channel 1, a real element and not padding, so changing it must break
    // the equality.
    packed->host<float>()[4 * 2 + 1] += 1.0f;
    EXPECT_FALSE(
        Tarn::TensorUtils::compareTensors(packed.get(), plain.get(), 0.001f, false, false));
}

}  // namespace
