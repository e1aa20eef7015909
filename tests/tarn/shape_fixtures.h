// Ops packed from the object form and tensors described in one line, for the shape tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"
#include "tarn/shape/size_computer.h"

namespace tarn_test {

// An op table in a buffer of its own.
class PackedOp {
  public:
    explicit PackedOp(const Tarn::OpT& op) {
        flatbuffers::FlatBufferBuilder builder;
        builder.Finish(Tarn::Op::Pack(builder, &op));
        mBytes.assign(builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize());
    }
    const Tarn::Op* get() const { return flatbuffers::GetRoot<Tarn::Op>(mBytes.data()); }

  private:
    std::vector<uint8_t> mBytes;
};

template <typename Param>
Tarn::OpT MakeOp(Tarn::OpType type, Param param, const char* name = "op") {
    Tarn::OpT op;
    op.type = type;
    op.name = name;
    op.param.Set(std::move(param));
    return op;
}

inline Tarn::OpT MakeBareOp(Tarn::OpType type, const char* name = "op") {
    Tarn::OpT op;
    op.type = type;
    op.name = name;
    return op;
}

// An input: a float tensor without memory, or an int32 tensor holding `values`.
struct TensorSpec {
    TensorSpec(std::vector<int> shape, std::vector<int> values = {},
               Tarn::TARN_DATA_FORMAT layout = Tarn::TARN_DATA_FORMAT_NCHW)
        : shape(std::move(shape)), values(std::move(values)), layout(layout) {}
    std::vector<int> shape;
    std::vector<int> values;
    Tarn::TARN_DATA_FORMAT layout;
};

inline std::unique_ptr<Tarn::Tensor> MakeTensor(const TensorSpec& spec) {
    std::unique_ptr<Tarn::Tensor> tensor;
    if (spec.values.empty()) {
        tensor.reset(
            Tarn::Tensor::createDevice(spec.shape, halide_type_of<float>(), Tarn::Tensor::CAFFE));
    } else {
        tensor.reset(Tarn::Tensor::create<int32_t>(spec.shape, nullptr, Tarn::Tensor::CAFFE));
        std::copy(spec.values.begin(), spec.values.end(), tensor->host<int32_t>());
    }
    tensor->describe()->layout = spec.layout;
    return tensor;
}

// One shape inference of an op over inputs described in one line each: the result, the outputs'
// shapes, the captured standard output and, when it succeeded, the estimate.
struct Inference {
    bool result = false;
    std::vector<std::vector<int>> shapes;
    std::string printed;
    float flops = 0.0f;
    std::vector<std::unique_ptr<Tarn::Tensor>> outputs;
};

inline Inference Infer(const Tarn::OpT& op, const std::vector<TensorSpec>& specs, int outputCount) {
    PackedOp packed(op);
    std::vector<std::unique_ptr<Tarn::Tensor>> owned;
    std::vector<Tarn::Tensor*> inputs, outputs;
    for (const TensorSpec& spec : specs) {
        owned.push_back(MakeTensor(spec));
        inputs.push_back(owned.back().get());
    }
    Inference inference;
    for (int i = 0; i < outputCount; ++i) {
        inference.outputs.push_back(std::make_unique<Tarn::Tensor>(4));
        outputs.push_back(inference.outputs.back().get());
    }
    testing::internal::CaptureStdout();
    inference.result = Tarn::SizeComputer::computeOutputSize(packed.get(), inputs, outputs);
    if (inference.result) {
        inference.flops = Tarn::SizeComputer::computeFlops(packed.get(), inputs, outputs);
    }
    inference.printed = testing::internal::GetCapturedStdout();
    for (const Tarn::Tensor* tensor : outputs) inference.shapes.push_back(tensor->shape());
    return inference;
}

// A rule case: the op, its inputs and how many outputs it has; the expected result, shapes
// (compared when the rule succeeds) and standard output.
struct RuleCase {
    const char* name;
    Tarn::OpT op;
    std::vector<TensorSpec> inputs;
    int outputs;
    bool result;
    std::vector<std::vector<int>> shapes;
    std::string printed;
};

inline void ExpectCases(const std::vector<RuleCase>& cases) {
    for (const RuleCase& c : cases) {
        const Inference inference = Infer(c.op, c.inputs, c.outputs);
        EXPECT_EQ(inference.result, c.result) << c.name;
        if (c.result && inference.result) {
            EXPECT_EQ(inference.shapes, c.shapes) << c.name;
        }
        EXPECT_EQ(inference.printed, c.printed) << c.name;
    }
}

}  // namespace tarn_test
