/*
 * Turns a schedule into pipelines with backends and drives them through encoding, allocation and
 * execution. Two flags carry the state between calls: mNeedResize asks for the full path and
 * blocks running, while mNeedMalloc alone asks for memory only. A caller checks valid() after
 * construction and needs a successful resize() before the first run. The session owns the tensors;
 * the pipeline entries and the name maps point at them with raw pointers.
 */
#include "tarn/core/session.h"

#include <cstring>

#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

// The body looks in mRuntime because the parameter has already been moved from. An early return
// leaves mValid false and both name maps empty, possibly with some pipelines already built.
Session::Session(Schedule::ScheduleInfo&& info, Interpreter::SessionMode callbackMode,
                 Interpreter::SessionMode inputMode, RuntimeSet&& runtime)
    : mRuntime(std::move(runtime)), mCallBackMode(callbackMode) {
    if (info.pipelines.empty()) {
        mValid = false;
        return;
    }
    // The pipeline entries and name maps hold raw Tensor pointers. Moving the vector moves the
    // shared pointers and not the tensors, so those addresses stay good.
    mTensors = std::move(info.tensors);
    for (auto& entry : info.pipelines) {
        // A kind without a runtime, or a foreign kind without the CPU runtime for its backup,
        // leaves the session invalid instead of following a null pointer.
        auto found = mRuntime.first.find(entry.first.type);
        if (found == mRuntime.first.end() || found->second == nullptr) {
            mValid = false;
            return;
        }
        const std::shared_ptr<Runtime>& runtime = found->second;
        std::shared_ptr<Backend> backend(runtime->onCreate(entry.first.config));
        if (backend == nullptr) {
            mValid = false;
            return;
        }
        std::shared_ptr<Backend> backup;
        if (backend->type() == FORWARD_CPU) {
            backup = backend;
        } else {
            if (mRuntime.second == nullptr) {
                mValid = false;
                return;
            }
            BackendConfig zero;
            backup.reset(mRuntime.second->onCreate(&zero));
            if (backup == nullptr) {
                mValid = false;
                return;
            }
        }
        const bool geometry = runtime->onGetCompilerType() == 0;
        mPipelines.push_back(std::make_shared<Pipeline>(std::move(entry.second), backend, backup,
                                                        inputMode == Interpreter::MODE_INPUT_OWNED,
                                                        geometry));
    }
    mInputs = std::move(info.inputs);
    mOutputs = std::move(info.outputs);
}

// Handle data is cleared while the pipelines and their backends still exist, because the elements
// of a handle tensor are reached through its host pointer. The tensors go after the pipelines that
// refer to them, and the backup runtime goes last.
Session::~Session() {
    for (auto& entry : mTensors) TensorUtils::clearHandleData(entry.second.get());
    mPipelines.clear();
    mRuntime.first.clear();
    mTensors.clear();
    mRuntime.second = nullptr;
}

// Resets the bookkeeping that a new encode fills again; extents and types stay. With a null
// backend, a tensor's copies to and from the host return false until one is set.
void Session::_clearCache() {
    for (auto& entry : mTensors) {
        Tensor* tensor = entry.second.get();
        TensorUtils::clearHandleData(tensor);
        auto* describe = TensorUtils::getDescribe(tensor);
        describe->useCount = 0;
        describe->backend = nullptr;
        describe->regions.clear();
    }
}

// With mNeedResize set it clears, encodes and allocates; with only mNeedMalloc set it goes
// straight to allocation; with neither it returns at once. A static resize keeps the tensors'
// counts, backends and regions.
ErrorCode Session::resize(bool isStatic) {
    if (mNeedResize) {
        if (!isStatic) _clearCache();
        const bool withInfos = mCallBackMode == Interpreter::MODE_CALLBACKS;
        for (auto& pipeline : mPipelines) {
            const ErrorCode code = pipeline->encode(isStatic, withInfos);
            if (code != ERROR_NONE) return code;
        }
        mNeedMalloc = true;
    } else if (!mNeedMalloc) {
        return ERROR_NONE;
    }
    // Set before allocating, so that a failure part way leaves the session refusing to run and the
    // next resize starts again from encoding.
    mNeedResize = true;
    for (auto& pipeline : mPipelines) {
        const ErrorCode code = pipeline->allocMemory();
        if (code != ERROR_NONE) return code;
    }
    for (auto& entry : mRuntime.first) entry.second->onGarbageCollect(0);
    mNeedMalloc = false;
    mNeedResize = false;
    return ERROR_NONE;
}

// Pipelines run in request order, and the first failure keeps the later ones from executing.
ErrorCode Session::run() const {
    if (mNeedResize) {
        TARN_PRINT("Can't run session because not resized\n");
        return ERROR_SHAPE;
    }
    for (auto& pipeline : mPipelines) {
        const ErrorCode code = pipeline->execute();
        if (code != ERROR_NONE) return code;
    }
    return ERROR_NONE;
}

ErrorCode Session::runWithCallBack(const TensorCallBackWithInfo& before,
                                   const TensorCallBackWithInfo& after, bool) const {
    if (mNeedResize) {
        TARN_PRINT("Can't run session because not resized\n");
        return ERROR_SHAPE;
    }
    for (auto& pipeline : mPipelines) {
        const ErrorCode code = pipeline->executeCallBack(before, after);
        if (code != ERROR_NONE) return code;
    }
    return ERROR_NONE;
}

namespace {

// A null name gives the first entry; an unknown one prints which map missed it.
Tensor* findTensor(const std::map<std::string, Tensor*>& map, const char* name, bool input) {
    if (name == nullptr) return map.empty() ? nullptr : map.begin()->second;
    auto found = map.find(name);
    if (found != map.end()) return found->second;
    if (input) {
        TARN_PRINT("Error: can't find input: %s\n", name);
    } else {
        TARN_PRINT("Error: can't find output: %s\n", name);
    }
    return nullptr;
}

}  // namespace

Tensor* Session::getInput(const char* name) const { return findTensor(mInputs, name, true); }

Tensor* Session::getOutput(const char* name) const { return findTensor(mOutputs, name, false); }

const Backend* Session::getBackEnd(const Tensor* tensor) const {
    return TensorUtils::getDescribe(tensor)->backend;
}

bool Session::getInfo(Interpreter::SessionInfoCode code, void* out) const {
    if (code != Interpreter::INFO_MEMORY || out == nullptr) return false;
    float memory = 0.0f;
    // The backup runtime is usually the CPU runtime of the map as well: count it once.
    if (mRuntime.second != nullptr) memory += mRuntime.second->onGetMemoryInMB();
    for (const auto& entry : mRuntime.first) {
        // With one 12 MB CPU runtime as both the backup and the sole map entry, 12 is added above
        // and skipped here, giving 12 and not 24.
        if (entry.second != mRuntime.second) memory += entry.second->onGetMemoryInMB();
    }
    *static_cast<float*>(out) = memory;
    return true;
}

// Runtimes are tried in map order, and the first to accept the buffer ends the search.
bool Session::loadCache(const void* buffer, std::size_t size) {
    for (auto& entry : mRuntime.first) {
        if (entry.second->onSetCache(buffer, size)) return true;
    }
    return false;
}

std::pair<const void*, std::size_t> Session::getCache() {
    for (auto& entry : mRuntime.first) {
        auto cache = entry.second->onGetCache();
        if (cache.first != nullptr) return cache;
    }
    return {nullptr, 0};
}

void Session::cloneExecution(const Pipeline::ExecutionCache& cache, int pipelineIndex) {
    if (pipelineIndex < 0 || pipelineIndex >= static_cast<int>(mPipelines.size())) return;
    mPipelines[pipelineIndex]->cloneExecution(cache);
}

const Pipeline::ExecutionCache& Session::getExecution(int pipelineIndex) const {
    // Static because the function returns a reference, which must outlive the call.
    static const Pipeline::ExecutionCache kEmpty;
    if (pipelineIndex < 0 || pipelineIndex >= static_cast<int>(mPipelines.size())) return kEmpty;
    return mPipelines[pipelineIndex]->getCache();
}

// The net must not be null. Ops that do not qualify are skipped without a message, so ERROR_NONE
// does not mean that anything was written.
ErrorCode Session::updateToModel(Net* net) const {
    if (mNeedResize) return ERROR_UNSUPPORTED;
    if (net->oplists() == nullptr || net->oplists()->size() == 0) return ERROR_NONE;
    const int usage = net->usage();
    for (const Op* op : *net->oplists()) {
        if (op == nullptr) continue;
        const int type = op->type();
        if ((usage == NetUsage_Inference || usage == NetUsage_InferenceStatic) &&
            type != OpType_Const) {
            continue;
        }
        if (usage == NetUsage_Train && type != OpType_TrainableParam) continue;
        if (op->outputIndexes() == nullptr || op->outputIndexes()->size() != 1) continue;
        const Blob* blob = op->param_as_Blob();
        if (blob == nullptr || blob->dataType() != DataType_Float32) continue;
        const int index = op->outputIndexes()->Get(0);
        if (index < 0 || index >= static_cast<int>(mTensors.size())) continue;
        Tensor* tensor = mTensors[index].second.get();
        // Declared outside the branch so that the temporary copy lives until the memcpy below.
        std::unique_ptr<Tensor> hostCopy;
        if (tensor->host<void>() == nullptr && tensor->deviceId() != 0) {
            hostCopy.reset(Tensor::createHostTensorFromDevice(tensor, true));
            // Blobs of earlier ops have already been overwritten when this returns.
            if (hostCopy == nullptr) {
                TARN_PRINT("failed to copy trained param from device to host\n");
                return ERROR_BAD_FORMAT;
            }
            tensor = hostCopy.get();
        }
        // Only as many bytes as the model holds for the blob: the buffer ends there.
        const auto* values = blob->float32s();
        // The size includes channel padding: a 1x3x2x2 float tensor in NC4HW4 takes 4 * 1 * 4 * 2
        // * 2 = 64 bytes, more than the 48 of a 12-value blob, and is skipped. In NCHW it takes 48
        // and is copied.
        const int bytes = tensor->size();
        if (values == nullptr || tensor->host<void>() == nullptr || bytes < 0 ||
            static_cast<std::size_t>(bytes) > values->size() * sizeof(float)) {
            continue;
        }
        std::memcpy(const_cast<float*>(values->data()), tensor->host<void>(), bytes);
    }
    return ERROR_NONE;
}

}  // namespace Tarn
