/*
 * Computes each channel's mean and population variance over its plane, four channels at a time
 * with SSE. onResize checks that the buffers hold everything the loops will address and acquires a
 * scratch tensor shaped like the input. onExecute then makes three passes: the means, the squared
 * differences into the scratch, and the means of those squares as the variance. Each pass reads
 * what the one before it wrote, so their order is fixed. Within a pass, every channel block is a
 * separate thread pool task.
 */
#include "tarn/backend/cpu/cpu_moments.h"

#include <immintrin.h>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// Whether an element index lies inside a tensor's buffer.
bool Holds(const Tensor* t, int64_t lastIndex) { return lastIndex < int64_t{t->elementSize()}; }

}  // namespace

ErrorCode CPUMoments::onResize(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    // The passes address channel-packed planes on both sides.
    if (input->dimensions() != 4 || outputs.size() < 2 ||
        input->describe()->layout != TARN_DATA_FORMAT_NC4HW4) {
        return ERROR_UNSUPPORTED;
    }
    for (const Tensor* output : outputs) {
        if (output->dimensions() != 4) return ERROR_UNSUPPORTED;
    }
    const int batch = input->length(0);
    // Channels round up to whole blocks of four: 6 channels give (6 + 3) / 4 = 2 blocks, so the
    // lanes past the last channel are computed and written too.
    const int blocks = (ChannelsOf(outputs[0]) + 3) / 4;
    const int64_t area = input->stride(1);
    if (batch > 0 && blocks > 0) {
        // For 2 images of 6 channels on a 5x5 plane, one image spans 2 * 25 * 4 = 200 floats, so
        // stride(0) must be at least 200 and the last index read is stride(0) + 199.
        if (int64_t{blocks} * area * 4 > input->stride(0) ||
            !Holds(input, (batch - 1) * int64_t{input->stride(0)} + blocks * area * 4 - 1)) {
            return ERROR_SHAPE;
        }
        for (const Tensor* output : {outputs[0], outputs[1]}) {
            // Both outputs are measured with the first one's stride, because onExecute steps
            // through both with it.
            if (!Holds(output, (batch - 1) * int64_t{outputs[0]->stride(0)} + blocks * 4 - 1)) {
                return ERROR_SHAPE;
            }
        }
    }
    mMidBuffer.reset(new Tensor(input->dimensions(), Tensor::CAFFE));
    TensorUtils::copyShape(input, mMidBuffer.get(), true);
    if (input->size() <= 0) return ERROR_NONE;
    // The squared differences need the scratch: without it there is nothing to run on.
    if (!backend()->onAcquireBuffer(mMidBuffer.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
    // mMidBuffer keeps the tensor past this release, since onExecute takes the scratch's host
    // pointer from it.
    backend()->onReleaseBuffer(mMidBuffer.get(), Backend::DYNAMIC);
    return ERROR_NONE;
}

// Needs a positive area, which onExecute checks before calling. Each task writes only the four
// floats of its own block, so no two tasks write the same place.
void CPUMoments::meanPass(const float* source, float* destination, int area, int blocks) const {
    const auto* cpu = static_cast<CPUBackend*>(backend());
    const __m128 scale = _mm_set1_ps(1.0f / static_cast<float>(area));
    ThreadPool::enqueue({[&](int q) {
                             const float* p = source + std::size_t(q) * area * 4;
                             __m128 sum = _mm_setzero_ps();
                             for (int i = 0; i < area; ++i)
                                 sum = _mm_add_ps(sum, _mm_loadu_ps(p + i * 4));
                             _mm_storeu_ps(destination + q * 4, _mm_mul_ps(sum, scale));
                         },
                         blocks},
                        cpu->runtime()->workIndex());
}

ErrorCode CPUMoments::onExecute(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    const int batch = input->length(0);
    const int blocks = (ChannelsOf(outputs[0]) + 3) / 4;
    const int area = input->stride(1);
    if (batch <= 0 || blocks <= 0 || area <= 0 || mMidBuffer == nullptr ||
        mMidBuffer->host<float>() == nullptr) {
        return ERROR_NONE;
    }
    const auto* cpu = static_cast<CPUBackend*>(backend());
    const int64_t inBatch = input->stride(0);
    const int64_t outBatch = outputs[0]->stride(0);
    float* mean = outputs[0]->host<float>();
    float* variance = outputs[1]->host<float>();
    float* squares = mMidBuffer->host<float>();
    for (int n = 0; n < batch; ++n) {
        meanPass(input->host<float>() + n * inBatch, mean + n * outBatch, area, blocks);
    }
    // The squares go to the scratch at the input's own offsets, which leaves the input unchanged
    // and lets meanPass read them like an input.
    for (int n = 0; n < batch; ++n) {
        const float* x = input->host<float>() + n * inBatch;
        float* d = squares + n * inBatch;
        const float* m = mean + n * outBatch;
        ThreadPool::enqueue({[&](int q) {
                                 const __m128 mv = _mm_loadu_ps(m + q * 4);
                                 const std::size_t at = std::size_t(q) * area * 4;
                                 for (int i = 0; i < area; ++i) {
                                     const __m128 v = _mm_sub_ps(_mm_loadu_ps(x + at + i * 4), mv);
                                     _mm_storeu_ps(d + at + i * 4, _mm_mul_ps(v, v));
                                 }
                             },
                             blocks},
                            cpu->runtime()->workIndex());
    }
    // A lane of 1, 2, 3, 4 has mean 2.5 and squares 2.25, 0.25, 0.25, 2.25, which average to 1.25:
    // the divisor is the area, not the area less one.
    for (int n = 0; n < batch; ++n) {
        meanPass(squares + n * inBatch, variance + n * outBatch, area, blocks);
    }
    return ERROR_NONE;
}

namespace {

class CPUMomentsCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const MomentsParam* parameter = op->param_as_MomentsParam();
        if (parameter == nullptr || inputs.empty() || outputs.size() < 2) return nullptr;
        std::vector<int> dim;
        if (parameter->dims() != nullptr) {
            dim.assign(parameter->dims()->begin(), parameter->dims()->end());
        }
        return new CPUMoments(backend, std::move(dim), parameter->keepDims());
    }
};

}  // namespace

void registerCPUMomentsCreator() {
    // addCreator is given this object's address, so the creator has static storage and outlives
    // the call.
    static CPUMomentsCreator creator;
    CPUBackend::addCreator(OpType_Moments, &creator);
}

}  // namespace Tarn
