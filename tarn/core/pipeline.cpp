/*
 * Turns scheduled ops into a command list, gives each command an execution and memory, and runs
 * the list in order. encode builds the commands, either straight from the ops or through shape
 * computation and geometry lowering. allocMemory then fills mExecutions, which matches the
 * commands by index, and places tensors on backends; execute or executeCallBack runs the result.
 * That order is required, because encode resets the executions to null and the run methods
 * dereference them. mOriginExecution keeps executions by op, so a later encode of the same ops can
 * reuse them.
 */
#include "tarn/core/pipeline.h"

#include <set>

#include "tarn/core/messages.h"
#include "tarn/core/op_type.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/core/wrap_execution.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/schema/model.h"
#include "tarn/shape/size_computer.h"

namespace Tarn {
namespace {

using Describe = Tensor::InsideDescribe;

// The tensors whose memory a command input stands for: a virtual input reads its regions'
// sources (and auxiliary tensors), a real one itself.
template <typename Visit>
void forEachSource(Tensor* tensor, Visit visit) {
    auto* describe = TensorUtils::getDescribe(tensor);
    if (describe->memoryType != Describe::MEMORY_VIRTUAL) {
        visit(tensor);
        return;
    }
    for (auto& region : describe->regions) {
        visit(region.sourceTensor);
        if (region.auxTensor != nullptr) visit(region.auxTensor);
    }
}

int elementCount(const Tensor* tensor) {
    const int bytes = tensor->getType().bytes();
    // Guards the division; a type without a size or a negative tensor size counts as empty, and
    // callers then skip the release.
    if (bytes <= 0) return 0;
    const int size = tensor->size();
    return size < 0 ? 0 : size / bytes;
}

// Depth-first walk that hands a tensor's quantInfo to everything linked from it, replacing a
// different one. It returns whether anything changed, which tells propagateQuantInfo when to stop.
bool propagateOver(Tensor* tensor, const std::map<Tensor*, std::set<Tensor*>>& links) {
    auto quant = TensorUtils::getDescribe(tensor)->quantInfo;
    if (quant == nullptr) return false;
    auto found = links.find(tensor);
    if (found == links.end()) return false;
    bool changed = false;
    for (Tensor* next : found->second) {
        auto* describe = TensorUtils::getDescribe(next);
        if (describe->quantInfo != quant) {
            describe->quantInfo = quant;
            changed = true;
        }
        // Descends even when next already had this quantInfo, since a tensor further along may
        // still differ.
        changed |= propagateOver(next, links);
    }
    return changed;
}

}  // namespace

struct OperatorInfo::Info {
    std::string name;
    std::string type;
    float flops = 0.0f;
};

OperatorInfo::OperatorInfo() : mContent(new Info) {}
OperatorInfo::~OperatorInfo() { delete mContent; }
const std::string& OperatorInfo::name() const { return mContent->name; }
const std::string& OperatorInfo::type() const { return mContent->type; }
float OperatorInfo::flops() const { return mContent->flops; }

void Pipeline::CommandInfo::fill(const Command& command, int index) {
    const Op* op = command.op;
    const int type = typeOf(op);
    const char* typeName = opTypeName(type);
    // The op's own name wins, then the command's, then the type name with the command index: an
    // unnamed command 3 whose type name is Raster is called Raster3.
    if (op != nullptr && op->name() != nullptr) {
        mContent->name = op->name()->str();
    } else if (!command.name.empty()) {
        mContent->name = command.name;
    } else {
        mContent->name = std::string(typeName) + std::to_string(index);
    }
    mContent->type = typeName;
    mContent->flops = SizeComputer::computeFlops(op, command.inputs, command.outputs);
}

Pipeline::Pipeline(std::vector<Schedule::PipelineInfo>&& infos, std::shared_ptr<Backend> backend,
                   std::shared_ptr<Backend> backup, bool allocInput, bool geometry)
    : mBackend(std::move(backend)),
      mBackupBackend(std::move(backup)),
      mInfos(std::move(infos)),
      mAllocInput(allocInput),
      mContext(mBackupBackend, true),
      mUseGeometry(geometry) {
    // A constructor cannot return an error, so the code is kept and every encode returns it before
    // doing any work.
    mConstantCode = GeometryComputerUtils::buildConstantTensors(
        mInfos, mBackupBackend, !mAllocInput, mConstTensors, mMidConstTensors);
}

Pipeline::~Pipeline() {
    mExecutions.clear();
    for (Tensor* tensor : mConstTensors) mBackupBackend->onReleaseBuffer(tensor, Backend::STATIC);
    // The intermediate constants hold memory only after an encode has gone through the geometry
    // path, which sets this flag.
    if (mConstantsPlaced) {
        for (Tensor* tensor : mMidConstTensors) {
            if (elementCount(tensor) > 0 && TensorUtils::getDescribe(tensor)->backend != nullptr) {
                mBackupBackend->onReleaseBuffer(tensor, Backend::STATIC);
            }
            // The description holds a plain pointer, which must not outlive the backend it names.
            TensorUtils::getDescribe(tensor)->backend = nullptr;
        }
    }
    mOriginExecution.clear();
}

ErrorCode Pipeline::encode(bool isStatic, bool withInfos) {
    if (mConstantCode != 0) return static_cast<ErrorCode>(mConstantCode);
    if (isStatic) {
        // A repeated static encode starts over rather than appending a second copy.
        mBuffer.commands.clear();
        for (auto& info : mInfos) {
            Command command;
            // The op is borrowed from the schedule, not copied, and these commands have an empty
            // opBuffer.
            command.op = info.op;
            command.inputs = info.inputs;
            command.outputs = info.outputs;
            mBuffer.commands.push_back(std::move(command));
        }
    } else {
        mContext.clear();
        mBuffer.commands.clear();
        mBuffer.heldTensors.clear();
        for (Tensor* tensor : mConstTensors) {
            auto* describe = TensorUtils::getDescribe(tensor);
            // Marks the constants as already placed: placeTensor returns early for a tensor with a
            // backend, and the CONSTANT usage keeps allocMemory from releasing them after their
            // last reader.
            describe->backend = mBackupBackend.get();
            describe->usage = Describe::CONSTANT;
        }
        if (mConstantsPlaced) {
            // Memory from the previous encode goes back before the intermediate constants are
            // computed again, and clearing the backend makes them count as unplaced.
            for (Tensor* tensor : mMidConstTensors) {
                auto* describe = TensorUtils::getDescribe(tensor);
                if (elementCount(tensor) > 0 && describe->backend != nullptr) {
                    mBackupBackend->onReleaseBuffer(tensor, Backend::STATIC);
                }
                describe->backend = nullptr;
            }
        }
        // Set before the call, so that whatever it places before a failure is still released by
        // the next encode or the destructor.
        mConstantsPlaced = true;
        const int code = GeometryComputerUtils::shapeComputeAndGeometryTransform(
            mInfos, mBuffer, mContext, mBackupBackend, mUseGeometry);
        if (code != 0) return static_cast<ErrorCode>(code);
    }
    for (auto& command : mBuffer.commands) {
        // A command that carries its own serialised op points into its own bytes. This is done
        // once the list is complete, so the pointer cannot refer to a buffer that moved while the
        // list grew.
        if (!command.opBuffer.empty())
            command.op = flatbuffers::GetRoot<Op>(command.opBuffer.data());
    }
    bool quantised = false;
    for (const auto& command : mBuffer.commands) {
        for (Tensor* output : command.outputs) {
            quantised |= TensorUtils::getDescribe(output)->quantInfo != nullptr;
        }
    }
    if (quantised) propagateQuantInfo();
    // A null entry tells allocMemory to fetch or create the execution for that command.
    mExecutions.assign(mBuffer.commands.size(), nullptr);
    mCommandInfos.clear();
    if (withInfos) {
        for (size_t i = 0; i < mBuffer.commands.size(); ++i) {
            auto info = std::make_unique<CommandInfo>();
            info->fill(mBuffer.commands[i], static_cast<int>(i));
            mCommandInfos.push_back(std::move(info));
        }
    }
    return ERROR_NONE;
}

// Spreads quantInfo along chains of the listed op types, forward from sources to outputs and
// backward from outputs to sources. For A to B to C, the forward root is A and the backward root
// is C.
void Pipeline::propagateQuantInfo() {
    static const std::set<int> kPropagating = {
        OpType_Raster,     OpType_ReLU,   OpType_ReLU6,    OpType_Interp,   OpType_CropAndResize,
        OpType_ROIPooling, OpType_Gather, OpType_GatherV2, OpType_ScatterNd};
    std::map<Tensor*, std::set<Tensor*>> forward, backward;
    for (const auto& command : mBuffer.commands) {
        const int type = typeOf(command.op);
        if (kPropagating.count(type) == 0 || command.outputs.empty()) continue;
        Tensor* out = command.outputs[0];
        std::vector<Tensor*> sources;
        if (type == OpType_Raster) {
            if (!command.inputs.empty()) {
                // A raster reads its regions' sources, so the links go to those instead of to its
                // virtual input.
                for (auto& region : TensorUtils::getDescribe(command.inputs[0])->regions) {
                    sources.push_back(region.sourceTensor);
                }
            }
        } else {
            sources = command.inputs;
        }
        for (Tensor* source : sources) {
            forward[source].insert(out);
            backward[out].insert(source);
        }
    }
    // An output fed by several sources must not take its quantInfo from one of them, so those
    // sources lose their forward links.
    for (const auto& entry : backward) {
        if (entry.second.size() > 1) {
            for (Tensor* source : entry.second) forward.erase(source);
        }
    }
    auto roots = [](const std::map<Tensor*, std::set<Tensor*>>& links) {
        std::set<Tensor*> reached;
        for (const auto& entry : links) reached.insert(entry.second.begin(), entry.second.end());
        std::vector<Tensor*> result;
        for (const auto& entry : links) {
            // A root is a tensor that no link leads to, the start of a chain in that direction.
            if (reached.count(entry.first) == 0) result.push_back(entry.first);
        }
        return result;
    };
    const std::vector<Tensor*> forwardRoots = roots(forward);
    // The mirror case: a source with several outputs must not take its quantInfo from one of them.
    // It tests the forward links left after the step above, so the order of the two loops matters.
    for (const auto& entry : forward) {
        if (entry.second.size() > 1) {
            for (Tensor* destination : entry.second) backward.erase(destination);
        }
    }
    const std::vector<Tensor*> backwardRoots = roots(backward);
    // Backward runs only in a round where forward changed nothing. If only C of A to B to C has
    // quantInfo, round 0 fills B and A backward and round 1 finds no change and ends. The limit of
    // three bounds the work when changes keep coming.
    for (int round = 0; round < 3; ++round) {
        bool changed = false;
        for (Tensor* tensor : forwardRoots) changed |= propagateOver(tensor, forward);
        if (changed) continue;
        for (Tensor* tensor : backwardRoots) changed |= propagateOver(tensor, backward);
        if (!changed) break;
    }
}

// Gives a tensor memory on the backend unless it already has one. False means the backend could
// not supply it.
bool Pipeline::placeTensor(Tensor* tensor, Backend* backend) {
    auto* describe = TensorUtils::getDescribe(tensor);
    if (describe->backend != nullptr) return true;
    const int usage = describe->usage;
    // Inputs, constants, trainable values and handles ask for exclusive memory, the rest for the
    // kind that allocMemory gives back for reuse.
    const bool exclusive = usage == Describe::INPUT || usage == Describe::CONSTANT ||
                           usage == Describe::TRAINABLE ||
                           tensor->getType().code == halide_type_handle;
    TensorUtils::setLinearLayout(tensor);
    describe->backend = backend;
    return backend->onAcquireBuffer(tensor,
                                    exclusive ? Backend::DYNAMIC_EXCLUSIVE : Backend::DYNAMIC);
}

ErrorCode Pipeline::allocMemory() {
    auto& commands = mBuffer.commands;
    // All counts are zeroed before any is raised. In a single loop, a tensor read by two commands
    // would be reset at the second and released too early.
    for (auto& command : commands) {
        for (Tensor* input : command.inputs) {
            forEachSource(input, [](Tensor* t) { TensorUtils::getDescribe(t)->useCount = 0; });
        }
    }
    for (auto& command : commands) {
        for (Tensor* input : command.inputs) {
            forEachSource(input, [](Tensor* t) { TensorUtils::getDescribe(t)->useCount += 1; });
        }
    }
    mBackend->onClearBuffer();
    mBackupBackend->onClearBuffer();
    for (auto& command : commands) {
        // Without a backend, the outputs are acquired afresh below. Inputs are left alone, so
        // constants keep their place.
        for (Tensor* output : command.outputs) TensorUtils::getDescribe(output)->backend = nullptr;
    }
    mBackend->onResizeBegin();
    for (size_t i = 0; i < commands.size(); ++i) {
        Command& command = commands[i];
        if (mExecutions[i] == nullptr) {
            // Looks first for an execution kept under this op, then asks the main backend, then
            // the backup.
            auto cached = mOriginExecution.find(command.op);
            if (cached != mOriginExecution.end() && cached->second != nullptr) {
                mExecutions[i] = cached->second;
            } else {
                std::shared_ptr<Execution> created(
                    mBackend->onCreate(command.inputs, command.outputs, command.op));
                if (created == nullptr) {
                    created.reset(
                        mBackupBackend->onCreate(command.inputs, command.outputs, command.op));
                }
                if (created == nullptr) {
                    TARN_PRINT("Create exection error : %d\n", typeOf(command.op));
                    return ERROR_UNSUPPORTED;
                }
                const int type = typeOf(command.op);
                // The op pointer is the cache key, so an op inside a command's own buffer is not
                // kept: that buffer goes away with the next encode. Rasters and binary ops are
                // created anew as well.
                if (created->valid() && command.opBuffer.empty() && type != OpType_Raster &&
                    type != OpType_BinaryOp && mOriginExecution.count(command.op) == 0) {
                    mOriginExecution[command.op] = created;
                }
                mExecutions[i] = std::move(created);
            }
            if (!mExecutions[i]->valid()) {
                // Cleared so that a later call tries to create it again.
                mExecutions[i] = nullptr;
                return ERROR_NO_MEMORY;
            }
        }
        Backend* backend = mExecutions[i]->backend();
        bool placed = true;
        // Inputs are placed before the comparison below, which treats a tensor without a backend
        // as lying on the CPU.
        if (mAllocInput) {
            for (Tensor* input : command.inputs) {
                forEachSource(input, [&](Tensor* t) { placed &= placeTensor(t, backend); });
            }
        }
        bool wrap = false;
        for (Tensor* input : command.inputs) {
            auto* describe = TensorUtils::getDescribe(input);
            auto differs = [&](Tensor* t) {
                Backend* owner = TensorUtils::getDescribe(t)->backend;
                const TarnForwardType type = owner == nullptr ? FORWARD_CPU : owner->type();
                wrap |= type != backend->type();
            };
            if (describe->memoryType == Describe::MEMORY_VIRTUAL) {
                for (auto& region : describe->regions) differs(region.sourceTensor);
            } else {
                differs(input);
            }
        }
        for (Tensor* output : command.outputs) {
            forEachSource(output, [&](Tensor* t) { placed &= placeTensor(t, backend); });
        }
        if (!placed) return ERROR_NO_MEMORY;
        // At least one input lies on a backend of another type than the one that computes, so the
        // execution is put inside a WrapExecution together with the backup backend.
        if (wrap) {
            mExecutions[i] = std::make_shared<WrapExecution>(mBackupBackend.get(), mExecutions[i]);
        }
        const ErrorCode code = mExecutions[i]->onResize(command.inputs, command.outputs);
        if (code != ERROR_NONE) return code;
        // Inputs are given back only after the outputs are placed and onResize has run, so neither
        // can be handed memory this command still reads. A tensor read by commands 1 and 4 starts
        // at 2, drops to 1 after command 1 and is released after command 4.
        for (Tensor* input : command.inputs) {
            forEachSource(input, [&](Tensor* t) {
                auto* describe = TensorUtils::getDescribe(t);
                describe->useCount -= 1;
                if (describe->useCount != 0 || describe->memoryType != Describe::MEMORY_BACKEND ||
                    describe->backend == nullptr) {
                    return;
                }
                // Other usages keep their memory for the whole run. Plain inputs are released only
                // when this pipeline also places them, and handles are then left out.
                const bool release = mAllocInput ? (t->getType().code != halide_type_handle &&
                                                    (describe->usage == Describe::NORMAL ||
                                                     describe->usage == Describe::INPUT))
                                                 : describe->usage == Describe::NORMAL;
                if (release) describe->backend->onReleaseBuffer(t, Backend::DYNAMIC);
            });
        }
    }
    mBackend->onResizeEnd();
    return ERROR_NONE;
}

// Needs a successful allocMemory after the last encode. The first failing command ends the run,
// and onExecuteEnd is called on that path too.
ErrorCode Pipeline::execute() {
    mBackend->onExecuteBegin();
    auto& commands = mBuffer.commands;
    for (size_t i = 0; i < commands.size(); ++i) {
        const ErrorCode code = mExecutions[i]->onExecute(commands[i].inputs, commands[i].outputs);
        if (code != ERROR_NONE) {
            mBackend->onExecuteEnd();
            return code;
        }
    }
    mBackend->onExecuteEnd();
    return ERROR_NONE;
}

ErrorCode Pipeline::executeCallBack(const TensorCallBackWithInfo& before,
                                    const TensorCallBackWithInfo& after) {
    // Without command infos there is nothing to show the callbacks, so the commands run without
    // calling them.
    if (mCommandInfos.empty()) return execute();
    mBackend->onExecuteBegin();
    auto& commands = mBuffer.commands;
    for (size_t i = 0; i < commands.size(); ++i) {
        const CommandInfo* info = mCommandInfos[i].get();
        // A false from before skips this command's work but not its after callback, while a false
        // from after ends the whole run.
        if (before(commands[i].inputs, info)) {
            const ErrorCode code =
                mExecutions[i]->onExecute(commands[i].inputs, commands[i].outputs);
            if (code != ERROR_NONE) {
                mBackend->onExecuteEnd();
                return code;
            }
        }
        if (!after(commands[i].outputs, info)) {
            mBackend->onExecuteEnd();
            return ERROR_CALLBACK_STOP;
        }
    }
    mBackend->onExecuteEnd();
    return ERROR_NONE;
}

// Fills the cache with copies made for this pipeline's main backend, so allocMemory finds them
// instead of creating new ones. Entries match by op pointer, so they help only pipelines that use
// the same op objects.
void Pipeline::cloneExecution(const ExecutionCache& cache) {
    for (const auto& entry : cache) {
        if (entry.second == nullptr) continue;
        Execution* copy = nullptr;
        if (!entry.second->onClone(mBackend.get(), entry.first, &copy) || copy == nullptr) continue;
        // Owned before the insertion, so the copy is freed if the op already has an entry, which
        // emplace leaves in place.
        std::shared_ptr<Execution> owned(copy);
        mOriginExecution.emplace(entry.first, std::move(owned));
    }
}

}  // namespace Tarn
