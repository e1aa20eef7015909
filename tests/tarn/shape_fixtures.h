// Ops packed from the object form and tensors described in one line, for the shape tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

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

}  // namespace tarn_test
