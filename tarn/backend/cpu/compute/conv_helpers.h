// Small pieces the float convolution executors share: tensor extents in any layout, views of
// packed matrices for the product planners, and dynamic scratch held only through a resize.
#pragma once

#include <memory>
#include <vector>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"

namespace Tarn {
namespace ConvHelpers {

inline int extent(const Tensor* t, int i) { return i < t->dimensions() ? t->length(i) : 1; }
inline bool channelLast(const Tensor* t) {
    return TensorUtils::getDimType(t) == Tensor::TENSORFLOW;
}
inline int channels(const Tensor* t) { return channelLast(t) ? extent(t, 3) : extent(t, 1); }
inline int height(const Tensor* t) { return channelLast(t) ? extent(t, 1) : extent(t, 2); }
inline int width(const Tensor* t) { return channelLast(t) ? extent(t, 2) : extent(t, 3); }
inline int upDiv(int a, int b) { return (a + b - 1) / b; }

// A header over `data` of three extents, the first `stride0` floats apart.
inline std::unique_ptr<Tensor> view(void* data, int d0, int d1, int d2, int stride0) {
    std::unique_ptr<Tensor> tensor(new Tensor(3, Tensor::CAFFE));
    tensor->buffer().type = halide_type_of<float>();
    tensor->setLength(0, d0);
    tensor->setLength(1, d1);
    tensor->setLength(2, d2);
    TensorUtils::setLinearLayout(tensor.get());
    tensor->setStride(0, stride0);
    tensor->buffer().host = static_cast<uint8_t*>(data);
    return tensor;
}

inline int threadCount(Backend* backend) {
    return std::max(1, static_cast<CPUBackend*>(backend)->runtime()->threadCount());
}
inline int workIndex(Backend* backend) {
    return static_cast<CPUBackend*>(backend)->runtime()->workIndex();
}

}  // namespace ConvHelpers
}  // namespace Tarn
