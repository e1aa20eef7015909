/*
 * Connects operations to their CPU implementations and manages the memory and copies they need.
 * Creators register themselves in a process-wide map, which must be filled before executions are
 * created. Creation picks a run type from the quantization info, may redirect the operation to its
 * int8 version and wraps the result when types have to be cast. Tensor memory comes from a static
 * pool, or from a dynamic pool that draws its chunks from the static one. Copies choose between a
 * layout conversion, a type cast or both.
 */
#include "tarn/backend/cpu/cpu_backend.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tarn/backend/cpu/compute/kernel_table.h"
#include "tarn/backend/cpu/cpu_cast.h"
#include "tarn/backend/cpu/cpu_execution_wrappers.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/cpu_tensor_converter.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/memory.h"
#include "tarn/core/messages.h"
#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/format.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

using CreatorMap = std::map<int, const CPUBackend::Creator*>;

// Made by the one-time registration and only read afterwards.
CreatorMap* gCreatorMap = nullptr;

// In this power mode the thread pool is left alone at the start and end of execution.
constexpr int kPowerHigh = 1;

const char* OpName(const Op* op) { return op->name() != nullptr ? op->name()->c_str() : ""; }

bool IsInt32(halide_type_t type) { return type == halide_type_of<int32_t>(); }

}  // namespace

void CPUBackend::initCreatorMap() {
    // Created on first use rather than as a global object, so registration does not depend on the
    // order in which static objects are constructed.
    if (gCreatorMap == nullptr) {
        gCreatorMap = new CreatorMap;
    }
}

bool CPUBackend::addCreator(OpType type, const Creator* creator) {
    initCreatorMap();
    // emplace keeps the entry already there, so the first creator of a type wins and the second
    // caller gets false. The map holds the pointer without owning it.
    if (!gCreatorMap->emplace(static_cast<int>(type), creator).second) {
        TARN_PRINT("Error: %d type has be added\n", static_cast<int>(type));
        return false;
    }
    return true;
}

const CPUBackend::Creator* CPUBackend::getCreator(int type) {
    // The map does not exist until something has registered, and a lookup before that finds
    // nothing.
    if (gCreatorMap == nullptr) {
        return nullptr;
    }
    auto found = gCreatorMap->find(type);
    return found == gCreatorMap->end() ? nullptr : found->second;
}

CPUBackend::CPUBackend(const CPURuntime* runtime, int precision, TarnForwardType type)
    : Backend(type),
      mFunctions(TarnGetKernelTable()),
      mStaticAllocator(runtime->staticAllocator()),
      mCheck(runtime->flags() == 1),
      mRuntime(runtime),
      mPrecision(precision) {
    // The dynamic pool takes its chunks from the static allocator, which must therefore outlive
    // it.
    mDynamicAllocator = std::make_shared<BufferAllocator>(
        BufferAllocator::Allocator::createRecurse(mStaticAllocator.get()),
        static_cast<int>(kMemoryAlignment));
}

CPUBackend::~CPUBackend() {
    mCastTensorCache.clear();
    // The dynamic pool gives its chunks back to the static pool, so it goes first.
    mDynamicAllocator.reset();
}

Backend::MeasureResult CPUBackend::onMeasure(const std::vector<Tensor*>& /*inputs*/,
                                             const std::vector<Tensor*>& /*outputs*/,
                                             const Op* op) {
    // This only reports a missing creator. The measurement returned is empty in either case.
    if (op != nullptr && getCreator(op->type()) == nullptr) {
        TARN_PRINT("Don't support type %s, %s\n", opTypeName(op->type()), OpName(op));
    }
    return {};
}

// Works in a fixed order: choose the run type, find the creator, retype the tensors, create, then
// wrap. A null result means the operation cannot be created here.
Execution* CPUBackend::onCreate(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs, const Op* op) {
    // BatchNorm is refused without a message, before the registry is asked.
    if (op == nullptr || op->type() == OpType_BatchNorm) {
        return nullptr;
    }
    const std::pair<bool, DataType> quantInfo = OpCommonUtils::getQuantInfo(inputs);
    const halide_type_t outputType =
        outputs.empty() ? halide_type_of<float>() : outputs[0]->getType();
    halide_type_t quantizedType = halide_type_of<float>();
    halide_type_t realType = outputType;
    if (quantInfo.first) {
        // Without quantization info on the first output, the quantized choice falls back to the
        // output's own type, so a float output keeps the operation in float.
        if (outputs.empty() || outputs[0]->describe()->quantInfo == nullptr) {
            quantizedType = outputType;
        } else {
            quantizedType = TensorUtils::DataTypeToHalideType(quantInfo.second);
        }
    }
    const halide_type_t runType = chooseRunType(op, quantizedType, realType);

    int opType = op->type();
    // Only the local type is changed; op still carries the original one. A Convolution whose run
    // type is int8 is thus created by the creator registered for ConvInt8.
    if (quantInfo.first && runType == halide_type_of<int8_t>()) {
        if (opType == OpType_Convolution) {
            opType = OpType_ConvInt8;
        } else if (opType == OpType_ConvolutionDepthwise) {
            opType = OpType_DepthwiseConvInt8;
        }
    }
    const Creator* creator = getCreator(opType);
    if (creator == nullptr) {
        TARN_PRINT("Don't support type [%s], %s\n", opTypeName(opType), OpName(op));
        return nullptr;
    }

    bool needCast = false;
    if (quantInfo.first) {
        // A raster reads from the source tensors of its regions rather than from its input
        // directly, so those are the types to compare.
        if (opType == OpType_Raster) {
            if (!inputs.empty()) {
                inputs[0]->setType(TensorUtils::HaildeTypeToDataType(runType));
                for (const auto& region : inputs[0]->describe()->regions) {
                    if (region.sourceTensor != nullptr &&
                        region.sourceTensor->getType() != runType) {
                        needCast = true;
                    }
                }
            }
        } else {
            for (std::size_t i = 0; i < inputs.size(); ++i) {
                const halide_type_t type = inputs[i]->getType();
                // Inputs whose content is not needed and int32 inputs do not call for a cast. Any
                // other type that differs from the run type does.
                if (OpCommonUtils::opNeedContent(opType, static_cast<int>(i)) && !IsInt32(type) &&
                    type != runType) {
                    needCast = true;
                }
            }
        }
        for (Tensor* output : outputs) {
            if (output->getType() != runType) {
                // Outputs are retyped before the creator runs, so it already sees the type the
                // execution will write.
                output->setType(TensorUtils::HaildeTypeToDataType(runType));
                needCast = true;
            }
        }
    }
    Execution* execution = creator->onCreate(inputs, outputs, op, this);
    if (execution == nullptr) return nullptr;
    if (needCast) {
        // The shared pointer hands the inner execution to the wrapper. The wrapper also gets the
        // address of the backend's cache, so the backend has to outlive it.
        execution = new CPUCastExecution(std::shared_ptr<Execution>(execution), runType, this, op,
                                         &mCastTensorCache);
    }
    // Added last, so the check is the outermost layer and surrounds the casts as well.
    if (mCheck) execution = new CPUCheckExecution(execution);
    return execution;
}

// Operations listed here can follow the quantized type; all others stay with the real one. An int8
// model thus runs a plain ReLU in int8 but a leaky one in the output's type.
halide_type_t CPUBackend::chooseRunType(const Op* op, halide_type_t quantizedType,
                                        halide_type_t realType) const {
    switch (op->type()) {
        case OpType_Convolution:
        case OpType_ConvolutionDepthwise:
        case OpType_Raster:
        case OpType_ConvInt8:
        case OpType_DepthwiseConvInt8:
            return quantizedType;
        case OpType_ReLU: {
            const ReLUParam* relu = op->param_as_ReLUParam();
            // The slope must be both stored in the model and nonzero. A missing parameter table
            // counts as a plain ReLU.
            const bool leaky = relu != nullptr &&
                               flatbuffers::IsFieldPresent(relu, ReLUParam::VT_SLOPE) &&
                               relu->slope() != 0.0f;
            return leaky ? realType : quantizedType;
        }
        default:
            return realType;
    }
}

void CPUBackend::onExecuteBegin() const {
    // onExecuteEnd repeats this condition exactly. The two must stay the same, or activations and
    // deactivations of the pool would no longer balance.
    if (mRuntime->workIndex() >= 0 && mRuntime->powerMode() != kPowerHigh) {
        ThreadPool::active();
    }
}

void CPUBackend::onExecuteEnd() const {
    if (mRuntime->workIndex() >= 0 && mRuntime->powerMode() != kPowerHigh) {
        ThreadPool::deactive();
    }
}

// Points the tensor at pool memory and records what onReleaseBuffer needs to give it back. On
// failure the tensor's host pointer is left as it was.
bool CPUBackend::onAcquireBuffer(Tensor* tensor, StorageType storageType) {
    if (tensor == nullptr) {
        return false;
    }
    const int size = tensor->size();
    if (size <= 0) {
        TARN_PRINT("Acquire buffer size = %d\n", size);
        return false;
    }
    BufferAllocator::Chunk chunk;
    switch (storageType) {
        case STATIC:
            chunk = mStaticAllocator->alloc(size, false);
            break;
        case DYNAMIC:
            chunk = mDynamicAllocator->alloc(size, false);
            break;
        case DYNAMIC_EXCLUSIVE:
            // The flag set to true is the only difference from DYNAMIC at this point; the other
            // difference lies in onReleaseBuffer.
            chunk = mDynamicAllocator->alloc(size, true);
            break;
        default:
            // An unknown storage type leaves the chunk empty and ends in the allocation error
            // below.
            break;
    }
    if (chunk.first == nullptr) {
        TARN_PRINT("Alloc buffer error for cpu backend\n");
        return false;
    }
    uint8_t* host = static_cast<uint8_t*>(chunk.first) + chunk.second;
    tensor->buffer().host = host;
    Tensor::InsideDescribe* describe = tensor->describe();
    // The host pointer alone does not tell where the chunk begins. For an offset of 256, release
    // subtracts 256 to get back the base that the allocator knows.
    describe->chunkOffset = chunk.second;
    if (tensor->getType().code == halide_type_handle) {
        // Each element is a pointer that handleFree will free: start with none.
        std::memset(host, 0, size);
        describe->handleFree = std::free;
    }
    return true;
}

bool CPUBackend::onReleaseBuffer(Tensor* tensor, StorageType storageType) {
    // Exclusive memory is not returned to the pool here, yet the call reports success. This test
    // comes before the null checks, so it holds for a null tensor as well.
    if (storageType == DYNAMIC_EXCLUSIVE) {
        return true;
    }
    if (tensor == nullptr || tensor->buffer().host == nullptr) {
        return false;
    }
    const int offset = tensor->describe()->chunkOffset;
    // Rebuilds the base and offset pair given by alloc. The host pointer is not cleared, which
    // lets an execution such as CPUArgMax release in onResize and still use the address in
    // onExecute.
    const BufferAllocator::Chunk chunk(tensor->buffer().host - offset, offset);
    if (storageType == STATIC) {
        mStaticAllocator->free(chunk);
    } else {
        mDynamicAllocator->free(chunk);
    }
    return true;
}

bool CPUBackend::onClearBuffer() {
    mDynamicAllocator->release(true);
    mCastTensorCache.clear();
    return true;
}

ErrorCode CPUBackend::onCopyBuffer(const Tensor* source, const Tensor* destination) const {
    if (source == nullptr || destination == nullptr) {
        return ERROR_UNSUPPORTED;
    }
    if (source->buffer().host == nullptr || destination->buffer().host == nullptr) {
        // An empty source has nothing to copy; any other copy needs memory on both sides.
        return source->elementSize() == 0 ? ERROR_NONE : ERROR_UNSUPPORTED;
    }
    ErrorCode code = ERROR_NONE;
    // With equal types only the layout can differ, and the converter handles that alone.
    if (source->getType() == destination->getType()) {
        code = CPUTensorConverter::convert(source, destination);
    } else if (source->describe()->layout == destination->describe()->layout ||
               source->dimensions() < 2) {
        code = CPUCast::castTensor(source, destination);
        if (code != ERROR_NONE) {
            TARN_PRINT("Error in CPUBackend::onCopyBuffer:cast\n");
            return code;
        }
    } else {
        // Type and layout both change: cast into a temporary in the source's layout, then
        // convert that into the destination.
        Tensor cast(source->dimensions());
        TensorUtils::copyShape(source, &cast, true);
        // The temporary has the source's shape but the destination's type, so size() below counts
        // bytes of the new type.
        cast.buffer().type = destination->getType();
        const int size = cast.size();
        if (size <= 0) {
            TARN_PRINT("Error in CPUBackend::onCopyBuffer:cast\n");
            return ERROR_SHAPE;
        }
        // The smart pointer frees the temporary on each return path, including a failed cast.
        std::unique_ptr<void, decltype(&TarnMemoryFreeAlign)> memory(
            TarnMemoryAllocAlign(static_cast<std::size_t>(size), kMemoryAlignment),
            TarnMemoryFreeAlign);
        cast.buffer().host = static_cast<uint8_t*>(memory.get());
        // The allocation is tested before the cast, so castTensor is never given a temporary
        // without memory.
        code = memory == nullptr ? ERROR_NO_MEMORY : CPUCast::castTensor(source, &cast);
        if (code != ERROR_NONE) {
            TARN_PRINT("Error in CPUBackend::onCopyBuffer:cast\n");
            return code;
        }
        code = CPUTensorConverter::convert(&cast, destination);
    }
    if (code != ERROR_NONE) {
        TARN_PRINT("Error in CPUBackend::onCopyBuffer:convert\n");
    }
    return code;
}

// Returns the items per piece and the number of pieces. The size is a multiple of the pack, so no
// vector is split between threads.
std::pair<int, int> CPUBackend::splitForThreads(int count) const {
    const int threads = mRuntime->threadCount();
    const int pack = mFunctions->pack;
    // 100 items on 3 threads with pack 4 give 33, rounded up to 36, and three pieces of 36, 36 and
    // 28. The first division rounds down, so there can be more pieces than threads: 9 items on 2
    // threads make three pieces of at most 4.
    const int size = pack * (((count / threads) + pack - 1) / pack);
    // With fewer items than threads the quotient is 0 and so is the size. The early return avoids
    // dividing by it.
    if (size <= 0) {
        return {size, 1};
    }
    return {size, (count + size - 1) / size};
}

}  // namespace Tarn
