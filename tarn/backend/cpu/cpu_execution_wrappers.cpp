/*
 * Lets an execution run on inputs of another element type by giving it converted copies. The
 * resize step decides which inputs need a copy, takes buffers for the new ones and resizes the
 * inner execution on the resulting list; the execute step refills the copies and then runs the
 * inner execution. Copies are shared through the backend's cache map, and just the execution that
 * made a copy converts it, so it has to run before the others that read it. The second wrapper
 * here passes its calls straight on.
 */
#include "tarn/backend/cpu/cpu_execution_wrappers.h"

#include <algorithm>
#include <cmath>

#include "tarn/backend/cpu/compute/int8_convert.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_cast.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

bool isInt32(halide_type_t type) { return type.code == halide_type_int && type.bits == 32; }

bool isFloat(halide_type_t type) { return type == halide_type_of<float>(); }

}  // namespace

CPUCastExecution::CPUCastExecution(std::shared_ptr<Execution> inner, halide_type_t runType,
                                   Backend* backend, const Op* op,
                                   std::map<const Tensor*, Tensor*>* cache)
    : Execution(backend), mOp(op), mRunType(runType), mInner(std::move(inner)), mCache(cache) {
    // A null inner execution is accepted and leaves the wrapper invalid, so the caller has to test
    // valid() before using it.
    mValid = mInner != nullptr && mInner->valid();
}

// The cache must still be alive here, since each copy is looked up in it.
CPUCastExecution::~CPUCastExecution() { dropCopies(); }

void CPUCastExecution::dropCopies() {
    // The cache must not keep pointing at copies that go now.
    for (const auto& entry : mCopyMap) {
        auto found = mCache->find(entry.first);
        // Another execution may have stored its own copy under the same source since, so the entry
        // goes only if it still points at ours.
        if (found != mCache->end() && found->second == entry.second) mCache->erase(found);
    }
    // These hold raw pointers into mCopies or belong to its copies, so all four are emptied
    // together.
    mCopyMap.clear();
    mCopies.clear();
    mWrapped.clear();
    mScales.clear();
}

ErrorCode CPUCastExecution::onResize(const std::vector<Tensor*>& inputs,
                                     const std::vector<Tensor*>& outputs) {
    // Set before the inner resize, so that the inner execution and later readers of the outputs
    // see the type that is really written.
    for (Tensor* output : outputs) output->buffer().type = mRunType;
    dropCopies();
    const bool raster = mOp->type() == OpType_Raster;
    std::vector<Tensor*> sources;
    // A raster reads its data through the regions of its first input, so the regions' origins are
    // what may need casting, not the input itself.
    if (raster) {
        if (inputs.empty()) return ERROR_SHAPE;
        for (const auto& region : inputs[0]->describe()->regions) {
            sources.push_back(region.sourceTensor);
        }
    } else {
        sources = inputs;
    }
    bool changed = false;
    for (size_t i = 0; i < sources.size(); ++i) {
        Tensor* source = sources[i];
        const halide_type_t type = source == nullptr ? mRunType : source->getType();
        // These pass through unchanged: absent sources, those already in the run type, inputs
        // whose content the op does not read, and int32 data. Every source adds exactly one entry
        // to mWrapped, so its indices match those of the inputs or regions.
        if (source == nullptr || type == mRunType ||
            !OpCommonUtils::opNeedContent(mOp->type(), static_cast<int>(i)) || isInt32(type)) {
            mWrapped.push_back(source);
            continue;
        }
        changed = true;
        // A hit stays out of mCopyMap, so it is neither converted twice nor released here. It also
        // covers an op that reads one tensor twice: the second read finds the copy made for the
        // first.
        auto cached = mCache->find(source);
        if (cached != mCache->end()) {
            mWrapped.push_back(cached->second);
            continue;
        }
        std::unique_ptr<Tensor> copy(new Tensor(4, Tensor::CAFFE));
        TensorUtils::copyShape(source, copy.get(), true);
        TensorUtils::setLinearLayout(copy.get());
        copy->describe()->quantInfo = source->describe()->quantInfo;
        copy->buffer().type = mRunType;
        if (!backend()->onAcquireBuffer(copy.get(), Backend::DYNAMIC)) return ERROR_NO_MEMORY;
        const auto& quant = source->describe()->quantInfo;
        const float scale = quant == nullptr ? 1.0f : quant->scale;
        // With a scale of 0.5 and zero point 0, int8 10 becomes 5.0 by the factor 0.5, and 5.0
        // becomes 10 again by the factor 2. The factor is repeated because the kernels take four
        // scales.
        const float factor = isFloat(mRunType) ? scale : 1.0f / scale;
        mScales[source] = {factor, factor, factor, factor};
        mWrapped.push_back(copy.get());
        mCopyMap[source] = copy.get();
        (*mCache)[source] = copy.get();
        mCopies.push_back(std::move(copy));
    }
    ErrorCode code;
    if (raster) {
        mRasterInput = inputs[0];
        // Any origin read through a cast copy, this execution's or another's, needs the wrapper.
        if (changed) {
            // The origins are redirected on a separate tensor, so the input's own regions keep the
            // original sources for the next resize.
            mRasterWrapper.reset(new Tensor(inputs[0], inputs[0]->getDimensionType(), false));
            // The copying constructor turns a quantised type into float; the raster needs the
            // run type.
            mRasterWrapper->buffer().type = inputs[0]->getType();
            auto* describe = mRasterWrapper->describe();
            describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
            describe->regions = inputs[0]->describe()->regions;
            for (size_t i = 0; i < describe->regions.size(); ++i) {
                describe->regions[i].sourceTensor = mWrapped[i];
            }
            mRasterInput = mRasterWrapper.get();
        }
        code = mInner->onResize({mRasterInput}, outputs);
    } else {
        code = mInner->onResize(mWrapped, outputs);
    }
    // Released after the inner resize, so the inner execution's own buffers cannot overlap a copy
    // it reads. A copy whose source has further users stays reserved, as they may find it in the
    // cache.
    for (const auto& entry : mCopyMap) {
        if (entry.first->describe()->useCount <= 1) {
            backend()->onReleaseBuffer(entry.second, Backend::DYNAMIC);
        }
    }
    return code;
}

ErrorCode CPUCastExecution::convert(const Tensor* source, Tensor* copy) const {
    const CPURuntime* runtime = static_cast<CPUBackend*>(backend())->runtime();
    const int threads = runtime->threadCount();
    if (threads == 1) return CPUCast::castTensor(source, copy);
    const auto& quant = source->describe()->quantInfo;
    const float* scales = mScales.at(source).data();
    const int64_t count = source->size() / ((source->getType().bits + 7) / 8);
    // Threads get equal shares in units of 16 elements. For 100 elements and 4 threads there are 6
    // units, 1 per thread, so the threads convert 64 elements and the loop at the end the other
    // 36.
    const int64_t units = count / 16, perThread = units / threads;
    const int32_t zero = quant == nullptr ? 0 : truncateToInt32(quant->zero);
    const int32_t lower = quant == nullptr ? -128 : truncateToInt32(quant->min);
    const int32_t upper = quant == nullptr ? 127 : truncateToInt32(quant->max);
    const bool toFloat = isFloat(mRunType);
    if (perThread > 0) {
        ThreadPool::enqueue(
            {[&](int t) {
                 const int64_t first = t * perThread * 16;
                 if (toFloat) {
                     TarnInt8ToFloat(copy->host<float>() + first, source->host<int8_t>() + first,
                                     scales, static_cast<size_t>(perThread * 4), zero);
                 } else {
                     TarnFloatToInt8(source->host<float>() + first, copy->host<int8_t>() + first,
                                     static_cast<size_t>(perThread * 4), scales, lower, upper,
                                     zero);
                 }
             },
             threads},
            runtime->workIndex());
    }
    // Also does the whole job when there is less than one unit per thread.
    for (int64_t i = threads * perThread * 16; i < count; ++i) {
        if (toFloat) {
            copy->host<float>()[i] =
                static_cast<float>(source->host<int8_t>()[i] - zero) * scales[0];
        } else {
            float v = std::fma(source->host<float>()[i], scales[0], static_cast<float>(zero));
            // Rounds to nearest with halves away from zero once truncated: 2.5 gives 3 and -2.5
            // gives -3. Adding a full 0.5 would lift the largest float below 0.5 to 1.
            v = v + (v >= 0.0f ? 0.49999997f : -0.49999997f);
            // Clamped while still 32 bits wide: in the default range 300 becomes 127, where
            // narrowing first would wrap it to 44.
            const int32_t q = std::min(std::max(truncateToInt32(v), lower), upper);
            copy->host<int8_t>()[i] = static_cast<int8_t>(q);
        }
    }
    return ERROR_NONE;
}

ErrorCode CPUCastExecution::onExecute(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    // Resizing only reserved the copies, so they are filled again on each run from the sources'
    // current values.
    for (const auto& entry : mCopyMap) {
        const ErrorCode code = convert(entry.first, entry.second);
        if (code != ERROR_NONE) return code;
    }
    if (mOp->type() == OpType_Raster) return mInner->onExecute({mRasterInput}, outputs);
    return mInner->onExecute(mWrapped, outputs);
}

bool CPUCastExecution::onClone(Backend* target, const Op* op, Execution** out) {
    if (target == nullptr) return false;
    // A null out only asks whether cloning is possible, so nothing is built.
    if (out == nullptr) return mInner->onClone(target, op, nullptr);
    auto* cpu = dynamic_cast<CPUBackend*>(target);
    Execution* inner = nullptr;
    // The target is tested first, so no inner clone is made for a backend that has no cast cache
    // to share.
    if (cpu == nullptr || !mInner->onClone(target, op, &inner) || inner == nullptr) return false;
    *out = new CPUCastExecution(std::shared_ptr<Execution>(inner), mRunType, target, op,
                                &cpu->castTensorCache());
    return true;
}

// The inner execution must not be null: its backend and validity are read here.
CPUCheckExecution::CPUCheckExecution(Execution* inner)
    : Execution(inner->backend()), mInner(inner) {
    mValid = mInner->valid();
}

ErrorCode CPUCheckExecution::onResize(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    return mInner->onResize(inputs, outputs);
}

ErrorCode CPUCheckExecution::onExecute(const std::vector<Tensor*>& inputs,
                                       const std::vector<Tensor*>& outputs) {
    // Every input kind runs: skipping non-float or virtual inputs reported success for work
    // that was never done.
    return mInner->onExecute(inputs, outputs);
}

}  // namespace Tarn
