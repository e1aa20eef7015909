/*
 * Finds extreme values along one axis, by two separate paths chosen from the layout of the input.
 * Resizing must come first: it reduces the shape to outer rows, an extent to search and an inner
 * stride, checks the output size and reserves scratch memory. Execution then either scans a plain
 * tensor for one integer index per column, or unpacks a channel-packed tensor and selects the top
 * k of each row. The creator turns the model's parameters into settings and serves both op types.
 */
#include "tarn/backend/cpu/cpu_argmax.h"

#include <algorithm>
#include <cfloat>
#include <utility>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/backend/cpu/cpu_plane_dims.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// The axis a model gives an ArgMax that had none.
constexpr int kNoAxis = 10000;

}  // namespace

CPUArgMax::CPUArgMax(Backend* backend, Mode mode, const ArgMaxSettings& settings)
    : Execution(backend),
      mInputBuffer(4, Tensor::CAFFE),
      mOutputBuffer(4, Tensor::CAFFE),
      // A negative count selects nothing.
      mTopK(std::max(settings.topK, 0)),
      mWithValues(settings.withValues),
      mReciprocalThreshold(settings.reciprocalThreshold),
      mAxis(settings.axis),
      mMode(mode) {}

// Leaves mOuter, mExtent and mInner for onExecute, along with the scratch buffers of the packed
// path. The sizes are checked here because the execution loops do not check them again.
ErrorCode CPUArgMax::onResize(const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs) {
    const Tensor* input = inputs[0];
    const Tensor* output = outputs[0];
    mPlain = TensorUtils::getDescribe(input)->layout != TARN_DATA_FORMAT_NC4HW4;
    mOuter = mExtent = mInner = 1;
    const int rank = input->dimensions();
    // The member itself is changed, so a negative axis is resolved once: -1 at rank 4 becomes 3
    // and stays 3 in later resizes.
    if (mAxis < 0) mAxis += rank;
    if (!mPlain && mAxis == kNoAxis) {
        TARN_PRINT("error in argmax, not implemented error.\n");
        return ERROR_UNSUPPORTED;
    }
    // On a plain input the no-axis value also ends here, since it lies beyond the rank.
    if (mAxis < 0 || mAxis >= rank) return kSizeMismatch;
    // Slots written per selection: topK 5 takes 5 for positions alone and 10 with values.
    const int kept = mTopK * (mWithValues != 0 ? 2 : 1);
    if (mPlain) {
        for (int i = 0; i < mAxis; ++i) mOuter *= input->length(i);
        mExtent = input->length(mAxis);
        for (int i = mAxis + 1; i < rank; ++i) mInner *= input->length(i);
        // The product is formed in 64 bits, so this comparison cannot itself overflow an int.
        if (output->elementSize() < int64_t{mOuter} * mInner) return kSizeMismatch;
        return ERROR_NONE;
    }

    // Plain float copies of the packed tensors.
    for (auto [source, buffer] : {std::pair<const Tensor*, Tensor*>{input, &mInputBuffer},
                                  std::pair<const Tensor*, Tensor*>{output, &mOutputBuffer}}) {
        TensorUtils::copyShape(source, buffer);
        TensorUtils::setLinearLayout(buffer);
        // The host pointer is cleared so that a pointer from an earlier resize is not mistaken for
        // fresh memory by the release loop below.
        buffer->buffer().host = nullptr;
    }
    if (mAxis == 0) {
        if (rank < 4 || output->dimensions() < 4) return kSizeMismatch;
        const PlaneDims in = planeDimsOf(input);
        const PlaneDims out = planeDimsOf(output);
        // On a packed input axis 0 stands for the last dimension above 1, tried in the order
        // width, height, channel. An input of 1 channel, height 10 and width 21 is searched as 10
        // rows of 21 values. mInner becomes the distance between output rows rather than a stride
        // inside the input.
        if (in.width > 1) {
            mOuter = in.channel * in.height;
            mExtent = in.width;
            mInner = out.width;
        } else if (in.height > 1) {
            mOuter = in.channel;
            mExtent = in.height;
            mInner = out.height;
        } else {
            mOuter = 1;
            mExtent = in.channel;
            mInner = out.channel;
        }
        // Each row's k positions and values, and the first image read.
        if (mInner < kept || mOutputBuffer.elementSize() < int64_t{mOuter} * mInner ||
            mInputBuffer.elementSize() < int64_t{mOuter} * mExtent) {
            return kSizeMismatch;
        }
    } else {
        // For other axes the layout is the usual outer, extent, inner split. A shape of 2x3x4 with
        // axis 1 gives 2, 3 and 4.
        for (int i = 0; i < mAxis; ++i) mOuter *= input->length(i);
        mExtent = input->length(mAxis);
        for (int i = mAxis + 1; i < rank; ++i) mInner *= input->length(i);
        if (output->elementSize() < int64_t{mOuter} * mInner * kept) return kSizeMismatch;
    }
    for (Tensor* buffer : {&mInputBuffer, &mOutputBuffer}) {
        // Empty buffers are skipped because CPUBackend refuses to acquire a size of zero.
        if (buffer->size() <= 0) continue;
        if (!backend()->onAcquireBuffer(buffer, Backend::DYNAMIC)) return ERROR_NO_MEMORY;
    }
    // Both buffers are acquired before either is released, so they cannot share memory. Releasing
    // them here lets later operations reuse the space, while the host pointers stay set for
    // onExecute.
    for (Tensor* buffer : {&mInputBuffer, &mOutputBuffer}) {
        if (buffer->buffer().host != nullptr) backend()->onReleaseBuffer(buffer, Backend::DYNAMIC);
    }
    return ERROR_NONE;
}

ErrorCode CPUArgMax::executePlain(const Tensor* input, Tensor* output) const {
    const float* x = input->host<float>();
    int32_t* out = output->host<int32_t>();
    for (int i = 0; i < mOuter; ++i) {
        for (int j = 0; j < mInner; ++j) {
            // With outer 2, extent 3 and inner 4, the column for i = 1, j = 2 starts at element 12
            // + 2 = 14 and continues at 18 and 22. Its index goes to out[6].
            const float* column = x + std::size_t(i) * mExtent * mInner + j;
            int32_t best = 0;
            if (mMode == ARGMAX) {
                // The strict comparison keeps the first of equal values and never accepts a NaN. A
                // column with nothing above -FLT_MAX reports index 0.
                float value = -FLT_MAX;
                for (int a = 0; a < mExtent; ++a) {
                    if (column[std::size_t(a) * mInner] > value) {
                        value = column[std::size_t(a) * mInner];
                        best = a;
                    }
                }
            } else {
                float value = FLT_MAX;
                for (int a = 0; a < mExtent; ++a) {
                    if (column[std::size_t(a) * mInner] < value) {
                        value = column[std::size_t(a) * mInner];
                        best = a;
                    }
                }
            }
            out[std::size_t(i) * mInner + j] = best;
        }
    }
    return ERROR_NONE;
}

// Filters first and sorts afterwards, so the k slots are filled only as far as values reach the
// threshold. The caller provides k floats at out, or 2k with values.
void CPUArgMax::selectRow(const float* row, int step, float threshold, float* out) const {
    std::vector<std::pair<float, int>> candidates;
    candidates.reserve(mExtent);
    for (int a = 0; a < mExtent; ++a) {
        const float v = row[std::size_t(a) * step];
        // The comparison is false for NaN, which keeps NaNs out of the sort, where they would
        // break the ordering it requires.
        if (v >= threshold) candidates.emplace_back(v, a);
    }
    // The sort range must not pass the end of the list, so k is cut to the number of candidates.
    const int chosen = std::min<int>(mTopK, static_cast<int>(candidates.size()));
    // Only the front is put in order, largest first. The order among equal values is not defined,
    // unlike in executePlain.
    std::partial_sort(candidates.begin(), candidates.begin() + chosen, candidates.end(),
                      [](const std::pair<float, int>& a, const std::pair<float, int>& b) {
                          return a.first > b.first;
                      });
    // For values 0.1, 0.6, 0.3 with threshold 1/3 and k = 2, the positions are 1, 0 and the values
    // 0.6, 0. An unused slot looks like position 0, so a reader needs the values to tell them
    // apart.
    for (int j = 0; j < mTopK; ++j) out[j] = j < chosen ? float(candidates[j].second) : 0.0f;
    if (mWithValues != 0) {
        for (int j = 0; j < mTopK; ++j) out[mTopK + j] = j < chosen ? candidates[j].first : 0.0f;
    }
}

ErrorCode CPUArgMax::onExecute(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    if (mPlain) return executePlain(inputs[0], outputs[0]);
    // The copy also unpacks the channels, because mInputBuffer has the linear layout. The strides
    // computed in onResize hold only for this copy.
    const ErrorCode copied = backend()->onCopyBuffer(inputs[0], &mInputBuffer);
    if (copied != ERROR_NONE) return copied;
    // The reciprocal threshold is what each entry of a uniform distribution over the extent would
    // have. The other bound admits every finite value.
    const float threshold =
        mReciprocalThreshold != 0 ? 1.0f / static_cast<float>(mExtent) : -FLT_MAX;
    const float* x = mInputBuffer.host<float>();
    const int kept = mTopK * (mWithValues != 0 ? 2 : 1);
    if (mAxis == 0) {
        float* out = mOutputBuffer.host<float>();
        for (int i = 0; i < mOuter; ++i) {
            selectRow(x + std::size_t(i) * mExtent, 1, threshold, out + std::size_t(i) * mInner);
        }
        // The rows were laid out linearly, so the result passes through the scratch tensor to
        // reach the layout of the output.
        return backend()->onCopyBuffer(&mOutputBuffer, outputs[0]);
    }
    // Here the selections go straight into the output, kept floats side by side per column. With
    // mInner = 4 and kept = 2, the column i = 1, j = 2 starts at (4 + 2) * 2 = 12.
    float* out = outputs[0]->host<float>();
    for (int i = 0; i < mOuter; ++i) {
        for (int j = 0; j < mInner; ++j) {
            selectRow(x + std::size_t(i) * mExtent * mInner + j, mInner, threshold,
                      out + (std::size_t(i) * mInner + j) * kept);
        }
    }
    return ERROR_NONE;
}

namespace {

class CPUArgMaxCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs,
                        const Op* op, Backend* backend) const override {
        const ArgMaxParam* p = op->param_as_ArgMaxParam();
        if (p == nullptr || inputs.empty() || outputs.empty()) {
            TARN_PRINT("ArgMax needs its parameters, an input and an output\n");
            return nullptr;
        }
        ArgMaxSettings s;
        s.withValues = p->withValues();
        s.topK = p->topK();
        s.axis = p->axis();
        s.reciprocalThreshold = p->reciprocalThreshold();
        // Anything but ArgMin becomes ARGMAX. The mode matters only to executePlain.
        const auto mode = op->type() == OpType_ArgMin ? CPUArgMax::ARGMIN : CPUArgMax::ARGMAX;
        return new CPUArgMax(backend, mode, s);
    }
};

}  // namespace

bool registerCPUArgMaxCreator() {
    // The registry stores the bare pointer, so the creator has static lifetime.
    static const CPUArgMaxCreator creator;
    return CPUBackend::addCreator(OpType_ArgMax, &creator);
}

bool registerCPUArgMinCreator() {
    static const CPUArgMaxCreator creator;
    return CPUBackend::addCreator(OpType_ArgMin, &creator);
}

}  // namespace Tarn
