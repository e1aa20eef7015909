/*
 * Feeds an execution from inputs that live on a backend of another kind. Resizing decides for each
 * input whether the inner execution can read it directly or needs a copy, records the copies in a
 * list and hands the inner execution the substituted tensors. Running walks that list in the same
 * order before passing control on, so a resize has to come before the first run. The list keeps
 * raw source pointers, so the caller's inputs must stay alive until the last run that follows the
 * resize.
 */
#include "tarn/core/wrap_execution.h"

#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"

namespace Tarn {

using Describe = Tensor::InsideDescribe;

// The base is initialised first, while the parameter still owns the execution. The move into
// mExecution comes later, which is why validity is read through the member.
WrapExecution::WrapExecution(Backend* cpuBackend, std::shared_ptr<Execution> execution,
                             bool isStatic)
    : Execution(execution->backend()),
      mCPUBackend(cpuBackend),
      mExecution(std::move(execution)),
      mStatic(isStatic) {
    mValid = mExecution->valid();
}

WrapExecution::~WrapExecution() = default;

// Sets only shape and element type; memory for the copy is acquired later, in onResize.
std::shared_ptr<Tensor> WrapExecution::makeCopy(const Tensor* input) const {
    auto copy = std::make_shared<Tensor>(4, Tensor::CAFFE);
    TensorUtils::copyShape(input, copy.get(), true);
    TensorUtils::adjustTensorForCompability(copy.get());
    copy->buffer().type = input->getType();
    return copy;
}

Tensor* WrapExecution::getCopyTensor(Tensor* input) {
    Backend* executionBackend = mExecution->backend();
    Backend* source = TensorUtils::getDescribe(input)->backend;
    // A tensor without a backend counts as host memory.
    if (source == nullptr) source = mCPUBackend;
    if (source->type() == executionBackend->type()) return input;
    // An input listed twice, or used by several regions, shares one copy and one transfer.
    auto found = mHandedOut.find(input);
    if (found != mHandedOut.end()) return found->second;

    const TarnForwardType host = mCPUBackend->type();
    Tensor* result = nullptr;
    if (source->type() == host) {
        auto copy = makeCopy(input);
        result = copy.get();
        mInputMap.push_back({input, executionBackend, executionBackend, std::move(copy)});
    } else if (executionBackend->type() == host) {
        auto copy = makeCopy(input);
        result = copy.get();
        mInputMap.push_back({input, mCPUBackend, source, std::move(copy)});
    } else {
        // Neither side is the host: the source's backend fills the middle copy, then the
        // execution's backend reads it. The entries must stay in this order, since the second
        // one's source is the first one's copy.
        auto middle = makeCopy(input);
        auto last = makeCopy(input);
        // Carries the usage over so that copiedAtResize answers the same for both hops of a
        // constant.
        TensorUtils::getDescribe(middle.get())->usage = TensorUtils::getDescribe(input)->usage;
        Tensor* middlePointer = middle.get();
        result = last.get();
        mInputMap.push_back({input, mCPUBackend, source, std::move(middle)});
        mInputMap.push_back({middlePointer, executionBackend, executionBackend, std::move(last)});
    }
    mHandedOut[input] = result;
    return result;
}

bool WrapExecution::copiedAtResize(const Tensor* source) const {
    return mStatic && TensorUtils::getDescribe(source)->usage == Describe::CONSTANT;
}

ErrorCode WrapExecution::onResize(const std::vector<Tensor*>& inputs,
                                  const std::vector<Tensor*>& outputs) {
    mWrapInputs.assign(inputs.size(), nullptr);
    mInputMap.clear();
    mHandedOut.clear();
    mWrapperTensors.clear();
    for (size_t i = 0; i < inputs.size(); ++i) {
        Tensor* input = inputs[i];
        auto* describe = TensorUtils::getDescribe(input);
        if (describe->memoryType != Describe::MEMORY_VIRTUAL) {
            mWrapInputs[i] = getCopyTensor(input);
            continue;
        }
        // A virtual tensor is described by regions over other tensors, so the wrapper repeats its
        // shape and regions and only the regions' sources are replaced by copies.
        auto wrapper = std::make_shared<Tensor>(4, Tensor::CAFFE);
        TensorUtils::copyShape(input, wrapper.get(), true);
        wrapper->buffer().type = input->getType();
        auto* wrapperDescribe = TensorUtils::getDescribe(wrapper.get());
        wrapperDescribe->memoryType = Describe::MEMORY_VIRTUAL;
        wrapperDescribe->regions = describe->regions;
        for (auto& region : wrapperDescribe->regions) {
            region.sourceTensor = getCopyTensor(region.sourceTensor);
        }
        mWrapInputs[i] = wrapper.get();
        mWrapperTensors.push_back(std::move(wrapper));
    }
    bool acquired = true;
    ErrorCode copied = ERROR_NONE;
    for (auto& entry : mInputMap) {
        if (copiedAtResize(entry.source)) {
            if (!entry.allocBackend->onAcquireBuffer(entry.copy.get(),
                                                     Backend::DYNAMIC_EXCLUSIVE)) {
                acquired = false;
                continue;
            }
            const ErrorCode code = entry.copyBackend->onCopyBuffer(entry.source, entry.copy.get());
            if (copied == ERROR_NONE) copied = code;
            // The inner resize runs after this loop, so it sees the copy marked as constant too.
            TensorUtils::getDescribe(entry.copy.get())->usage =
                TensorUtils::getDescribe(entry.source)->usage;
        } else {
            acquired &= entry.allocBackend->onAcquireBuffer(entry.copy.get(), Backend::DYNAMIC);
        }
    }
    if (!acquired) return ERROR_NO_MEMORY;
    // A constant that was not copied would be read as one on every run.
    const ErrorCode code =
        copied != ERROR_NONE ? copied : mExecution->onResize(mWrapInputs, outputs);
    // The storage type is worked out by the same test as at acquisition, so the two calls match
    // for every entry.
    for (auto& entry : mInputMap) {
        entry.allocBackend->onReleaseBuffer(entry.copy.get(), copiedAtResize(entry.source)
                                                                  ? Backend::DYNAMIC_EXCLUSIVE
                                                                  : Backend::DYNAMIC);
    }
    return code;
}

ErrorCode WrapExecution::onExecute(const std::vector<Tensor*>& inputs,
                                   const std::vector<Tensor*>& outputs) {
    // The first failing copy ends the run before the inner execution can read stale inputs.
    for (auto& entry : mInputMap) {
        if (copiedAtResize(entry.source)) continue;
        const ErrorCode code = entry.copyBackend->onCopyBuffer(entry.source, entry.copy.get());
        if (code != ERROR_NONE) return code;
    }
    return mExecution->onExecute(mWrapInputs, outputs);
}

}  // namespace Tarn
