/*
 * Decides whether two tensors hold the same numbers within a tolerance, on the host or on another
 * backend. Element type, dimension count and extents are checked first, so copies are made only
 * for tensors whose shapes agree. Each tensor then becomes a plain host view, and its elements are
 * widened into a vector of doubles. The two vectors are walked in step up to the first element
 * that differs too much.
 */
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/core/messages.h"
#include "tarn/core/runtime_registry.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"

namespace Tarn {
namespace {

// A host view of the tensor in a plain layout: the tensor itself when it can be read in place,
// else a copy that `owned` keeps; null when no copy could be made.
const Tensor* hostView(const Tensor* tensor, std::unique_ptr<Tensor>& owned) {
    const Backend* backend = TensorUtils::getDescribe(tensor)->backend;
    // A tensor without a backend counts as host memory, like one on the CPU backend.
    const bool onHost = backend == nullptr || backend->type() == FORWARD_CPU;
    if (TensorUtils::getDescribe(tensor)->layout != TARN_DATA_FORMAT_NC4HW4) {
        if (onHost) return tensor;
        owned.reset(Tensor::createHostTensorFromDevice(tensor, true));
        return owned.get();
    }
    // A packed tensor is not returned as it is, even on the host: this copy is relabelled, then
    // filled by one of the two transfers below.
    owned.reset(Tensor::createHostTensorFromDevice(tensor, false));
    if (owned == nullptr) return nullptr;
    // The label must change before the strides are computed, because setLinearLayout rounds
    // dimension 1 up to a multiple of 4 for NC4HW4. With extents 1, 3, 2, 2 the outermost stride
    // is 12 as NCHW but would be 16 as NC4HW4.
    TensorUtils::getDescribe(owned.get())->layout = TARN_DATA_FORMAT_NCHW;
    TensorUtils::setLinearLayout(owned.get());
    if (!onHost) {
        return tensor->copyToHostTensor(owned.get()) ? owned.get() : nullptr;
    }
    const RuntimeCreator* creator = TarnGetExtraRuntimeCreator(FORWARD_CPU);
    if (creator == nullptr) return nullptr;
    Backend::Info info;
    info.type = FORWARD_CPU;
    info.threadCount = 4;
    std::unique_ptr<Runtime> runtime(creator->onCreate(info));
    if (runtime == nullptr) return nullptr;
    // Declared after the runtime, so it is destroyed before the runtime that created it.
    std::unique_ptr<Backend> cpu(runtime->onCreate());
    if (cpu == nullptr) return nullptr;
    if (cpu->onCopyBuffer(tensor, owned.get()) != ERROR_NONE) return nullptr;
    return owned.get();
}

// The loop is bounded by `out`, so the caller must size it to the tensor's element count first,
// and T must match the stored element type.
template <typename T>
void widen(const Tensor* tensor, std::vector<double>& out) {
    const T* values = tensor->host<T>();
    if (values == nullptr) return;
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<double>(values[i]);
}

std::vector<double> toDoubles(const Tensor* tensor, halide_type_t type, bool printErrors) {
    std::vector<double> out(static_cast<std::size_t>(tensor->elementSize()), 0.0);
    switch (type.code) {
        case halide_type_int:
            if (type.bits == 8) widen<int8_t>(tensor, out);
            if (type.bits == 16) widen<int16_t>(tensor, out);
            if (type.bits == 32) widen<int32_t>(tensor, out);
            if (type.bits == 64) widen<int64_t>(tensor, out);
            break;
        case halide_type_uint:
            if (type.bits == 8) widen<uint8_t>(tensor, out);
            if (type.bits == 16) widen<uint16_t>(tensor, out);
            if (type.bits == 32) widen<uint32_t>(tensor, out);
            if (type.bits == 64) widen<uint64_t>(tensor, out);
            break;
        case halide_type_float:
            if (type.bits == 32) widen<float>(tensor, out);
            break;
        default:
            if (printErrors) TARN_PRINT("unsupported data type.\n");
            break;
    }
    return out;
}

}  // namespace

bool TensorUtils::compareTensors(const Tensor* compared, const Tensor* expected, float tolerance,
                                 bool overall, bool printErrors, bool) {
    const halide_type_t a = compared->getType(), e = expected->getType();
    if (a.code != e.code || a.bits != e.bits) {
        if (printErrors) {
            TARN_PRINT("NOT equal in type: %d/%d - %d/%d.\n", a.code, a.bits, e.code, e.bits);
        }
        return false;
    }
    if (compared->dimensions() != expected->dimensions()) {
        if (printErrors) {
            TARN_PRINT("NOT equal in dimensions: %d - %d.\n", compared->dimensions(),
                       expected->dimensions());
        }
        return false;
    }
    for (int i = 0; i < compared->dimensions(); ++i) {
        if (compared->length(i) != expected->length(i)) {
            if (printErrors) {
                TARN_PRINT("NOT equal in dimensions[%d]: %d - %d.\n", i, compared->length(i),
                           expected->length(i));
            }
            return false;
        }
    }
    std::unique_ptr<Tensor> comparedCopy, expectedCopy;
    const Tensor* comparedHost = hostView(compared, comparedCopy);
    const Tensor* expectedHost = hostView(expected, expectedCopy);
    if (comparedHost == nullptr || expectedHost == nullptr) return false;
    // The type check above lets `e` describe both tensors.
    const std::vector<double> values = toDoubles(comparedHost, e, printErrors);
    const std::vector<double> targets = toDoubles(expectedHost, e, printErrors);
    // The loop below indexes `values` by the length of `targets`, so `values` must not be shorter.
    // Empty tensors give false.
    if (values.empty() || targets.empty() || values.size() < targets.size()) return false;
    double largest = 0.0;
    for (double target : targets) largest = std::fmax(largest, std::fabs(target));
    const float tiny = 0.00000011920929f;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        const float value = static_cast<float>(values[i]);
        const float target = static_cast<float>(targets[i]);
        // Without this, near-zero noise would fail the relative test: 3e-9 against 1e-9 is a
        // relative difference of 2.
        if (std::fabs(value) < tiny && std::fabs(target) < tiny) continue;
        const double difference = std::fabs(static_cast<double>(value) - target);
        // A difference equal to the tolerance passes. With 1.5 against 1, a largest magnitude of
        // 100 and tolerance 0.01, `overall` gives 0.005 and passes, while the per-element form
        // gives 0.5 and fails.
        const bool differs = overall ? tolerance < difference * (1.0 / largest)
                                     : tolerance < difference / std::fabs(target);
        if (differs) {
            if (printErrors) {
                TARN_PRINT("%d: %f != %f\n", static_cast<int>(i), static_cast<double>(value),
                           static_cast<double>(target));
            }
            return false;
        }
    }
    return true;
}

}  // namespace Tarn
