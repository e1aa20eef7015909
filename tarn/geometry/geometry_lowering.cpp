#include "tarn/geometry/geometry_lowering.h"

#include <algorithm>

#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"
#include "tarn/shape/shape_helpers.h"

namespace Tarn {
namespace Lowering {

int elementCount(const Tensor* tensor) {
    const int width = (tensor->getType().bits + 7) / 8;
    const int size = tensor->size();
    return width == 0 || size < 0 ? 0 : size / width;
}

int64_t logicalCount(const Tensor* tensor) {
    int64_t count = 1;
    for (int i = 0; i < tensor->dimensions(); ++i) {
        const int extent = tensor->length(i);
        if (extent < 0) return -1;
        count *= extent;
        if (count > INT32_MAX) return -1;
    }
    return count;
}

bool refuse(const Op* op, const char* reason) {
    const char* type = op == nullptr ? "" : EnumNameOpType(op->type());
    TARN_PRINT("Can't lower %s: %s\n", type, reason);
    return false;
}

std::vector<int> denseStrides(const int* extents, int n) {
    std::vector<int> strides(std::max(n, 0), 1);
    for (int i = n - 2; i >= 0; --i) strides[i] = strides[i + 1] * extents[i + 1];
    return strides;
}

bool readInts(const Tensor* tensor, int n, std::vector<int>* values) {
    return ShapeRules::ReadInts(tensor, n, values);
}

Tensor* heldTemporary(const Tensor* like, halide_type_t type, CommandBuffer& buffer) {
    std::shared_ptr<Tensor> temporary(new Tensor(4, Tensor::CAFFE));
    temporary->buffer().type = type;
    TensorUtils::copyShape(like, temporary.get(), true);
    buffer.heldTensors.push_back(temporary);
    return temporary.get();
}

bool broadcastable(const Tensor* input, const Tensor* output) {
    const int64_t in = logicalCount(input), out = logicalCount(output);
    if (in < 0 || out < 0) return false;
    // Equal counts are a plain copy, which must then fill the output exactly.
    if (elementCount(input) == elementCount(output)) return in == out;
    const int outDims = output->dimensions(), inDims = input->dimensions();
    if (outDims > kMaxTensorDimensions || inDims > outDims) return false;
    for (int i = 0; i < inDims; ++i) {
        const int extent = input->length(i);
        if (extent != 1 && extent != output->length(outDims - inDims + i)) return false;
    }
    return true;
}

void setRegions(Tensor* tensor, std::vector<Region> regions) {
    auto* describe = TensorUtils::getDescribe(tensor);
    describe->regions = std::move(regions);
    describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
}

}  // namespace Lowering
}  // namespace Tarn
