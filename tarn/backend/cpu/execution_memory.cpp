/*
 * A backend gives memory only to tensors, so both holders wrap their elements in a one-dimensional
 * tensor and keep its host pointer. Static memory is taken and cleared in one call. Scratch takes
 * two steps: shape fixes the size and drops the old address, then reserveScratch fills in the
 * addresses for a whole set of buffers.
 */
#include "tarn/backend/cpu/execution_memory.h"

#include <cstring>

#include "tarn/core/tensor.h"

namespace Tarn {

namespace {

// A one-dimensional tensor without memory for `count` elements; null when its bytes would not fit
// the tensor's 32-bit size.
std::unique_ptr<Tensor> flatTensor(int64_t count, halide_type_t type) {
    if (count < 0 || count * type.bytes() > INT32_MAX) return nullptr;
    return std::unique_ptr<Tensor>(Tensor::createDevice({static_cast<int>(count)}, type));
}

}  // namespace

bool StaticBuffer::acquire(Backend* backend, int64_t count, halide_type_t type) {
    release();
    if (count == 0) return true;
    std::unique_ptr<Tensor> tensor = flatTensor(count, type);
    if (tensor == nullptr || !backend->onAcquireBuffer(tensor.get(), Backend::STATIC)) {
        return false;
    }
    std::memset(tensor->host<void>(), 0, tensor->size());
    // Recorded only once the pool has given memory, so release never hands back a tensor that got
    // none.
    mBackend = backend;
    mHost = tensor->host<void>();
    mTensor = std::move(tensor);
    mCount = count;
    return true;
}

void StaticBuffer::release() {
    if (mTensor != nullptr) mBackend->onReleaseBuffer(mTensor.get(), Backend::STATIC);
    mTensor.reset();
    mBackend = nullptr;
    mHost = nullptr;
    mCount = 0;
}

ScratchBuffer::ScratchBuffer() = default;
ScratchBuffer::~ScratchBuffer() = default;

bool ScratchBuffer::shape(int64_t count, halide_type_t type) {
    mTensor = count > 0 ? flatTensor(count, type) : nullptr;
    mHost = nullptr;
    mCount = mTensor != nullptr ? count : 0;
    // A negative count ends with no tensor and fails; 0 has none either but succeeds.
    return count == 0 || mTensor != nullptr;
}

int64_t ScratchBuffer::bytes() const { return mHost != nullptr ? mTensor->size() : 0; }

ErrorCode reserveScratch(Backend* backend, const std::vector<ScratchBuffer*>& buffers) {
    std::vector<Tensor*> held;
    ErrorCode code = ERROR_NONE;
    for (ScratchBuffer* buffer : buffers) {
        if (buffer == nullptr || buffer->mTensor == nullptr) continue;
        if (!backend->onAcquireBuffer(buffer->mTensor.get(), Backend::DYNAMIC)) {
            code = ERROR_NO_MEMORY;
            break;
        }
        held.push_back(buffer->mTensor.get());
        buffer->mHost = buffer->mTensor->host<void>();
    }
    // Released only after the loop: a buffer given back earlier could lend its bytes to the next
    // one of the same set, and the two would overlap.
    for (Tensor* tensor : held) backend->onReleaseBuffer(tensor, Backend::DYNAMIC);
    return code;
}

}  // namespace Tarn
