/*
 * Applies a normalisation whose mean and variance are already computed, folding scale, shift and
 * both statistics into one multiply and one add per value. The constructor copies the op's scale
 * and shift into tables padded to whole blocks of four channels, so execution can read four lanes
 * at a time. onExecute checks the extents once, then goes through the images one after another and
 * gives each channel block of an image to the thread pool as its own part.
 */
#include "tarn/backend/cpu/cpu_instance_norm.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/memory.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// Allocates `length` floats, zeroed and 64-byte aligned, and copies `count` values to the front,
// so count must not exceed length. Returns null when the allocation fails; otherwise the caller
// owns the memory and frees it with TarnMemoryFreeAlign.
float* PaddedCopy(const float* values, int count, int length) {
    auto* p = static_cast<float*>(TarnMemoryCallocAlign(std::size_t(length) * sizeof(float), 64));
    if (p != nullptr && count > 0) std::memcpy(p, values, std::size_t(count) * sizeof(float));
    return p;
}

}  // namespace

CPUInstanceNorm::CPUInstanceNorm(Backend* backend, int channels, const float* scale,
                                 const float* shift, float epsilon)
    : Execution(backend), mChannels(channels), mLength((channels + 3) / 4 * 4), mEpsilon(epsilon) {
    mScale = PaddedCopy(scale, channels, mLength);
    mShift = PaddedCopy(shift, channels, mLength);
    // A constructor cannot return an error, so a failed allocation is recorded in mValid.
    // onExecute does not test the tables again.
    if (mScale == nullptr || mShift == nullptr) mValid = false;
}

CPUInstanceNorm::~CPUInstanceNorm() {
    TarnMemoryFreeAlign(mScale);
    TarnMemoryFreeAlign(mShift);
}

ErrorCode CPUInstanceNorm::onExecute(const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    if (input->dimensions() < 2) return ERROR_SHAPE;
    const int batch = input->length(0);
    // The shape lists channels last for the TENSORFLOW dimension type, but the data is walked as
    // packed blocks of four either way.
    const int channels = input->getDimensionType() == Tensor::TENSORFLOW
                             ? input->length(input->dimensions() - 1)
                             : input->length(1);
    // The tables hold the op's channel count, rounded up to a block.
    if (channels > mChannels) return kBadValue;
    const int blocks = (channels + 3) / 4;
    // Taken as the number of pixels in one channel block, each pixel being four floats; the check
    // below ties it to the batch stride.
    const int area = input->stride(1);
    const int64_t batchStride = input->stride(0);
    const int64_t meanStride = inputs[1]->stride(0);
    const int64_t varianceStride = inputs[2]->stride(0);
    if (batch <= 0 || blocks <= 0) return ERROR_NONE;
    // Every read and write below must land inside its tensor.
    const int64_t last = batch - 1;
    // Whole blocks are counted, padding lanes included. With 6 channels and an area of 10, each
    // image covers 2 * 10 * 4 = 80 floats, and each image needs 8 mean and 8 variance values, not
    // 6.
    if (int64_t{blocks} * area * 4 > batchStride ||
        last * batchStride + int64_t{blocks} * area * 4 > input->elementSize() ||
        last * batchStride + int64_t{blocks} * area * 4 > outputs[0]->elementSize() ||
        last * meanStride + blocks * 4 > inputs[1]->elementSize() ||
        last * varianceStride + blocks * 4 > inputs[2]->elementSize()) {
        return ERROR_SHAPE;
    }
    const auto* cpu = static_cast<CPUBackend*>(backend());
    for (int n = 0; n < batch; ++n) {
        const float* x = input->host<float>() + n * batchStride;
        float* y = outputs[0]->host<float>() + n * batchStride;
        const float* mean = inputs[1]->host<float>() + n * meanStride;
        const float* variance = inputs[2]->host<float>() + n * varianceStride;
        // The lambda refers to this iteration's x, y, mean and variance, so enqueue must not
        // return before every part is done. Parts write separate blocks and need no locking.
        ThreadPool::enqueue({[&](int b) {
                                 float a[4], c[4];
                                 for (int l = 0; l < 4; ++l) {
                                     const int ch = 4 * b + l;
                                     // Rewrites scale * (x - mean) * r + shift as a * x + c. With
                                     // scale 2, mean 3, variance 3 and epsilon 1, r is 0.5, a is 1
                                     // and c is shift - 3, so x = 5 gives shift + 2.
                                     const float r = 1.0f / std::sqrt(variance[ch] + mEpsilon);
                                     a[l] = mScale[ch] * r;
                                     c[l] = mShift[ch] - r * (mScale[ch] * mean[ch]);
                                 }
                                 const __m128 av = _mm_loadu_ps(a), cv = _mm_loadu_ps(c);
                                 const std::size_t at = std::size_t(b) * area * 4;
                                 for (int k = 0; k < area; ++k) {
                                     const __m128 v = _mm_loadu_ps(x + at + k * 4);
                                     _mm_storeu_ps(y + at + k * 4,
                                                   _mm_add_ps(_mm_mul_ps(av, v), cv));
                                 }
                             },
                             blocks},
                            cpu->runtime()->workIndex());
    }
    return ERROR_NONE;
}

namespace {

// Refuses an op with fewer than three inputs, since the mean and variance are read as inputs 1 and
// 2.
class CPUInstanceNormCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const InstanceNormParam* parameter = op->param_as_InstanceNormParam();
        if (parameter == nullptr || inputs.size() < 3 || outputs.empty()) return nullptr;
        const int channels = parameter->channels();
        const auto* scale = parameter->scale();
        const auto* shift = parameter->bias();
        // The tables are copied by the channel count: each must hold that many values.
        if (channels < 0 || scale == nullptr || shift == nullptr ||
            scale->size() < static_cast<uint32_t>(channels) ||
            shift->size() < static_cast<uint32_t>(channels)) {
            return nullptr;
        }
        return new CPUInstanceNorm(backend, channels, scale->data(), shift->data(),
                                   parameter->epsilon());
    }
};

}  // namespace

void registerCPUInstanceNormCreator() {
    static CPUInstanceNormCreator creator;
    CPUBackend::addCreator(OpType_InstanceNorm, &creator);
}

}  // namespace Tarn
