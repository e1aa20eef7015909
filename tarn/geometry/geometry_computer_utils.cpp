/*
 * Builds single-op commands in FlatBuffers, fills in view regions, and runs the two passes that
 * turn a pipeline into commands. buildConstantTensors has to run first: it gives Const ops their
 * data and sets info.type to 1 on the ops whose results must be known while shapes are worked out.
 * shapeComputeAndGeometryTransform then walks the pipeline in order, infers shapes and runs the
 * type 1 ops at once on the backup backend, so that later ops can read their values; a second walk
 * turns the remaining ops into commands. Lowered commands go through makeRaster, which puts raster
 * commands in front of the readers of virtual tensors. The usage and memoryType fields of the
 * tensor descriptions carry the state between these steps.
 */
#include "tarn/geometry/geometry_computer_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tarn/core/backend.h"
#include "tarn/core/messages.h"
#include "tarn/core/op_common_utils.h"
#include "tarn/core/op_type.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"
#include "tarn/shape/size_computer.h"

namespace Tarn {

namespace {

// Gives an empty string for a null op or an op without a name, so the result can go straight to a
// %s.
const char* nameOf(const Op* op) {
    return op != nullptr && op->name() != nullptr ? op->name()->c_str() : "";
}

// An output list is empty when some tensor with dimensions has an extent of 0 or less.
bool outputsEmpty(const std::vector<Tensor*>& outputs) {
    // One empty output marks the whole list: shapes {2, 3} and {4, 0} together give true. A tensor
    // without dimensions skips the inner loop and does not count as empty.
    for (const Tensor* output : outputs) {
        for (int i = 0; i < output->dimensions(); ++i) {
            if (output->length(i) <= 0) return true;
        }
    }
    return false;
}

// Finishes an op of the given type around a parameter table already in the builder.
template <typename Param>
Command finishCommand(flatbuffers::FlatBufferBuilder& builder, OpType type, OpParameter paramType,
                      flatbuffers::Offset<Param> param, const std::vector<Tensor*>& inputs,
                      const std::vector<Tensor*>& outputs) {
    // FlatBuffers cannot nest tables under construction, so the parameter table must be finished
    // before OpBuilder starts. Callers ensure this by passing param.Finish() as an argument.
    OpBuilder op(builder);
    op.add_type(type);
    op.add_param_type(paramType);
    op.add_param(param.Union());
    builder.Finish(op.Finish());
    return GeometryComputerUtils::packCommand(builder, inputs, outputs);
}

// Whether a folding input can be read: empty, backed by memory, or a view of such tensors. A net
// input that a shape depends on has no memory while the session is still being resized.
bool hasContent(const Tensor* tensor, int depth = 0) {
    if (tensor->elementSize() <= 0) return true;
    const auto* describe = TensorUtils::getDescribe(tensor);
    if (describe->memoryType != Tensor::InsideDescribe::MEMORY_VIRTUAL)
        return tensor->host<void>() != nullptr;
    // A chain of views deeper than this counts as unreadable, which also ends the recursion when
    // views refer to each other in a circle.
    if (depth > 16) return false;
    for (const auto& region : describe->regions) {
        if (region.sourceTensor == nullptr || !hasContent(region.sourceTensor, depth + 1))
            return false;
    }
    return true;
}

// Runs one folding execution: memory for outputs without a backend, then resize and run.
int runFolding(Backend* backup, const Command& command, const char* foldedName) {
    // All inputs are checked before the execution is created, so a missing one gives 3 with
    // nothing allocated. The caller returns these codes unchanged, so 3 from here looks the same
    // as its own code for failed shape inference.
    for (const Tensor* input : command.inputs) {
        if (!hasContent(input)) {
            TARN_PRINT("Const Folder Error: input without content for %s\n", foldedName);
            return 3;
        }
    }
    std::unique_ptr<Execution> execution(
        backup->onCreate(command.inputs, command.outputs, command.op));
    if (execution == nullptr) {
        TARN_PRINT("Const Folder Error for %s\n", foldedName);
        return 4;
    }
    for (Tensor* output : command.outputs) {
        auto* describe = TensorUtils::getDescribe(output);
        // An output that already has a backend keeps the memory it has. Since the backend is set
        // below once memory is acquired, a later call skips the acquisition unless the field has
        // been cleared in between.
        if (describe->backend != nullptr) continue;
        TensorUtils::setLinearLayout(output);
        if (!backup->onAcquireBuffer(output, Backend::STATIC)) return 1;
        describe->backend = backup;
    }
    if (execution->onResize(command.inputs, command.outputs) != ERROR_NONE) return 2;
    if (execution->onExecute(command.inputs, command.outputs) != ERROR_NONE) return 2;
    return 0;
}

}  // namespace

Command GeometryComputerUtils::packCommand(flatbuffers::FlatBufferBuilder& builder,
                                           const std::vector<Tensor*>& inputs,
                                           const std::vector<Tensor*>& outputs) {
    Command command;
    // The bytes are copied first and the root pointer is then taken from the copy. The builders in
    // this class are locals of the calling function, so a pointer into the builder's own memory
    // would dangle as soon as that function returns.
    command.opBuffer.assign(builder.GetBufferPointer(),
                            builder.GetBufferPointer() + builder.GetSize());
    command.op = flatbuffers::GetRoot<Op>(command.opBuffer.data());
    command.inputs = inputs;
    command.outputs = outputs;
    return command;
}

Command GeometryComputerUtils::buildReductionCommand(int kind, Tensor* input, Tensor* output) {
    flatbuffers::FlatBufferBuilder builder(1024);
    // The vector must be written before ReductionParamBuilder opens its table, because FlatBuffers
    // does not allow a vector to be created inside an unfinished table.
    auto axes = builder.CreateVector(std::vector<int>{1});
    ReductionParamBuilder param(builder);
    param.add_operation(static_cast<ReductionType>(kind));
    param.add_axes(axes);
    param.add_keepDims(true);
    return finishCommand(builder, OpType_Reduction, OpParameter_ReductionParam, param.Finish(),
                         {input}, {output});
}

// The kind is cast to UnaryOpKind without a range check, so the caller must pass a value of that
// enum.
Command GeometryComputerUtils::buildUnaryCommand(int kind, Tensor* input, Tensor* output) {
    flatbuffers::FlatBufferBuilder builder(1024);
    UnaryOpParamBuilder param(builder);
    param.add_opType(static_cast<UnaryOpKind>(kind));
    return finishCommand(builder, OpType_UnaryOp, OpParameter_UnaryOpParam, param.Finish(), {input},
                         {output});
}

Command GeometryComputerUtils::buildBinaryCommand(int kind, Tensor* input0, Tensor* input1,
                                                  Tensor* output) {
    flatbuffers::FlatBufferBuilder builder(1024);
    BinaryOpParamBuilder param(builder);
    param.add_opType(static_cast<BinaryOpKind>(kind));
    return finishCommand(builder, OpType_BinaryOp, OpParameter_BinaryOpParam, param.Finish(),
                         {input0, input1}, {output});
}

Command GeometryComputerUtils::buildMatMulCommand(Tensor* a, Tensor* b, Tensor* c, Tensor* bias,
                                                  bool transposeA, bool transposeB) {
    flatbuffers::FlatBufferBuilder builder(1024);
    MatMulParamBuilder param(builder);
    param.add_transposeA(transposeA);
    param.add_transposeB(transposeB);
    std::vector<Tensor*> inputs = {a, b};
    // The bias goes last, so a and b keep indices 0 and 1 whether or not it is there.
    if (bias != nullptr) inputs.push_back(bias);
    return finishCommand(builder, OpType_MatMul, OpParameter_MatMulParam, param.Finish(), inputs,
                         {c});
}

GeometryComputerUtils::Region GeometryComputerUtils::makeLinearRegion(Tensor* origin, int srcOffset,
                                                                      int size, int dstOffset) {
    // Only the offsets and the innermost size are set; the outer sizes and the strides stay at the
    // defaults of Region. With srcOffset 4, size 3 and dstOffset 0, elements 4 to 6 of origin
    // appear as elements 0 to 2.
    Region region;
    region.srcView.offset = srcOffset;
    region.dstView.offset = dstOffset;
    region.size[2] = size;
    region.sourceTensor = origin;
    return region;
}

void GeometryComputerUtils::makeLinearRef(Tensor* dst, Tensor* origin, int srcOffset, int size,
                                          int dstOffset) {
    auto* describe = TensorUtils::getDescribe(dst);
    describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    // Assigning replaces the earlier regions, so repeated calls on the same dst do not pile up.
    // The region keeps a bare pointer to origin, which must therefore outlive every read of dst.
    describe->regions.assign(1, makeLinearRegion(origin, srcOffset, size, dstOffset));
}

void GeometryComputerUtils::makeBoxRef(Tensor* dst, Tensor* origin,
                                       const std::array<int, 3>& originSize,
                                       const std::array<int, 3>& offset,
                                       const std::array<int, 3>& dstSize) {
    Region region;
    // For originSize {2, 3, 4} and offset {1, 1, 2} the start is (1 * 3 + 1) * 4 + 2 = 18, with
    // source strides 12, 4 and 1. A dstSize of {1, 2, 2} then reads elements 18, 19, 22 and 23 and
    // places them at 0 to 3. Nothing here checks the bounds: offset plus dstSize must stay within
    // originSize in each dimension.
    region.srcView.offset = (offset[0] * originSize[1] + offset[1]) * originSize[2] + offset[2];
    region.srcView.stride[0] = originSize[1] * originSize[2];
    region.srcView.stride[1] = originSize[2];
    region.srcView.stride[2] = 1;
    region.dstView.offset = 0;
    region.dstView.stride[0] = dstSize[1] * dstSize[2];
    region.dstView.stride[1] = dstSize[2];
    region.dstView.stride[2] = 1;
    region.size[0] = dstSize[0];
    region.size[1] = dstSize[1];
    region.size[2] = dstSize[2];
    region.sourceTensor = origin;
    auto* describe = TensorUtils::getDescribe(dst);
    describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    describe->regions.assign(1, region);
}

// Marks constants in stages that build on each other through the usage flag: Const ops first, then
// ops that need only constant content, then the inputs that shapes depend on and the ops producing
// them. Besides 0 and 1 it returns 2, when the shape of a Const op cannot be computed or its data
// does not fill the output.
int GeometryComputerUtils::buildConstantTensors(std::vector<Schedule::PipelineInfo>& infos,
                                                std::shared_ptr<Backend> backup, bool netBufferHold,
                                                std::vector<Tensor*>& constTensors,
                                                std::vector<Tensor*>& midConstTensors) {
    using Describe = Tensor::InsideDescribe;
    for (auto& info : infos) {
        if (typeOf(info.op) != OpType_Const) continue;
        // Const shapes are inferred only here, since shapeComputeAndGeometryTransform skips these
        // ops.
        if (!SizeComputer::computeOutputSize(info.op, info.inputs, info.outputs)) {
            TARN_PRINT("Invalid Const shape for %s\n", nameOf(info.op));
            return 2;
        }
        for (Tensor* output : info.outputs) {
            TensorUtils::getDescribe(output)->usage = Describe::CONSTANT;
            TensorUtils::getDescribe(output)->fixedContent = true;
        }
        // Set before the early exits below, so that a constant with no outputs or with empty ones
        // still counts as handled.
        info.type = 1;
        if (info.outputs.empty()) continue;
        TensorUtils::setLinearLayout(info.outputs[0]);
        if (outputsEmpty(info.outputs)) continue;
        Tensor* output = info.outputs[0];
        TensorUtils::getDescribe(output)->backend = backup.get();
        const Blob* blob = info.op->param_as_Blob();
        const bool widen = blob != nullptr && blob->dataType() == DataType_HalfAsFloat;
        // The model's own bytes serve only when they hold the whole output.
        const std::size_t needed = static_cast<std::size_t>(std::max(output->size(), 0));
        // HalfAsFloat data takes two bytes per stored value and is widened to float. A blob of 20
        // bytes holds 10 values, which count as 40 bytes and just fill a float output of shape {2,
        // 5}.
        const std::size_t held =
            widen ? (blob->uint8s() ? blob->uint8s()->size() / 2 : 0) * sizeof(float)
                  : OpCommonUtils::blobDataBytes(info.op);
        // Using the model's bytes directly needs a net buffer that stays alive and values already
        // stored in their final width, which rules out widened data. An op without a blob also
        // takes the other branch, where its execution has to supply the values.
        const bool inPlace = netBufferHold && !widen && blob != nullptr && held >= needed;
        if (!inPlace) {
            // A shape that its stored values do not fill is refused before its memory is taken.
            if (blob != nullptr && held < needed) {
                TARN_PRINT("Invalid Const data for %s\n", nameOf(info.op));
                return 2;
            }
            if (!backup->onAcquireBuffer(output, Backend::STATIC)) {
                TARN_PRINT("Error for alloc const in pipeline\n");
                return 1;
            }
            // Zeros until the Const execution fills it: string elements of a constant it refuses
            // read as absent rather than as stray pointers when the tensor goes.
            if (output->host<void>() != nullptr)
                std::memset(output->host<void>(), 0, output->size());
            constTensors.push_back(output);
            std::unique_ptr<Execution> execution(
                backup->onCreate(info.inputs, info.outputs, info.op));
            // A constant whose data does not fill its output must not run with stale memory.
            if (execution == nullptr ||
                execution->onResize(info.inputs, info.outputs) != ERROR_NONE) {
                TARN_PRINT("Invalid Const data for %s\n", nameOf(info.op));
                return 2;
            }
            execution->onExecute(info.inputs, info.outputs);
        } else {
            // The tensor borrows the model's bytes here. It is left out of constTensors, which
            // lists only outputs whose memory was acquired from the backup backend.
            output->buffer().host = static_cast<uint8_t*>(OpCommonUtils::blobData(info.op));
        }
    }
    bool shapeInputsMarked = false;
    for (auto& info : infos) {
        const int type = typeOf(info.op);
        if (type == OpType_Const) continue;
        // An input whose content the op does not need cannot stop it from being constant, so an op
        // that looks only at an input's shape is folded even when the values vary. An op without
        // inputs becomes constant as well. One forward pass is enough as long as producers come
        // before consumers in infos, because each marked output is seen by the ops after it.
        bool constant = true;
        for (size_t j = 0; j < info.inputs.size() && constant; ++j) {
            constant = TensorUtils::getDescribe(info.inputs[j])->usage == Describe::CONSTANT ||
                       !OpCommonUtils::opNeedContent(type, static_cast<int>(j));
        }
        if (constant) {
            for (Tensor* output : info.outputs)
                TensorUtils::getDescribe(output)->usage = Describe::CONSTANT;
            info.type = 1;
        }
    }
    for (auto& info : infos) {
        if (typeOf(info.op) == OpType_Const) continue;
        for (int index :
             SizeComputer::needInputContent(info.op, static_cast<int>(info.inputs.size()))) {
            if (index < 0 || index >= static_cast<int>(info.inputs.size())) continue;
            auto* describe = TensorUtils::getDescribe(info.inputs[index]);
            // Only a newly marked tensor sets the flag, so the backward search below is skipped
            // when every shape input was constant already.
            if (describe->usage != Describe::CONSTANT) {
                describe->usage = Describe::CONSTANT;
                shapeInputsMarked = true;
            }
        }
    }
    // The producers of every shape-determining tensor become constant, back to the net inputs.
    bool changed = shapeInputsMarked;
    // With producers listed before consumers, each round moves back one step. For a chain A, B, C
    // in which only the output of C is marked, round one converts C and marks its inputs, round
    // two converts B, round three A, and round four changes nothing and ends the loop. It must
    // end, because an op gets type 1 at most once.
    while (changed) {
        changed = false;
        for (auto& info : infos) {
            if (info.type == 1) continue;
            bool anyConstant = false;
            for (Tensor* output : info.outputs) {
                anyConstant |= TensorUtils::getDescribe(output)->usage == Describe::CONSTANT;
            }
            if (!anyConstant) continue;
            for (Tensor* output : info.outputs)
                TensorUtils::getDescribe(output)->usage = Describe::CONSTANT;
            for (Tensor* input : info.inputs)
                TensorUtils::getDescribe(input)->usage = Describe::CONSTANT;
            info.type = 1;
            changed = true;
        }
    }
    // midConstTensors receives the outputs of folded ops only; Const outputs were dealt with in
    // the first loop.
    for (auto& info : infos) {
        if (typeOf(info.op) == OpType_Const || info.type != 1) continue;
        for (Tensor* output : info.outputs) {
            TensorUtils::getDescribe(output)->usage = Describe::CONSTANT;
            midConstTensors.push_back(output);
        }
    }
    return 0;
}

int GeometryComputerUtils::shapeComputeAndGeometryTransform(
    std::vector<Schedule::PipelineInfo>& infos, CommandBuffer& buffer,
    GeometryComputer::Context& context, std::shared_ptr<Backend> backup, bool geometry) {
    // Folding uses its own context on the backup backend, cleared before each folded op, so views
    // and pending outputs of one op do not leak into the next or into the caller's context.
    GeometryComputer::Context folding(backup, false);
    for (auto& info : infos) {
        const int type = typeOf(info.op);
        if (type == OpType_Const) continue;
        if (!SizeComputer::computeOutputSize(info.op, info.inputs, info.outputs)) {
            TARN_PRINT("Compute Shape Error for %s\n", nameOf(info.op));
            return 3;
        }
        for (Tensor* output : info.outputs) TensorUtils::adjustTensorForCompability(output);
        // An op that is not folded gets only its shape in this walk. A folded op runs right away,
        // because the shape inference of a later op may read its values.
        if (info.type != 1 || outputsEmpty(info.outputs)) continue;
        folding.clear();
        CommandBuffer lowered, final;
        if (!GeometryComputer::search(type)->compute(info.op, info.inputs, info.outputs, folding,
                                                     lowered)) {
            TARN_PRINT("Const Folder Error in geometry for %s\n", nameOf(info.op));
            return 2;
        }
        makeRaster(lowered, final, folding);
        // Checked before runFolding, so an op with cyclic regions runs no command.
        if (folding.cyclic()) {
            TARN_PRINT("Cyclic regions in geometry for %s\n", nameOf(info.op));
            return 2;
        }
        for (const Command& command : final.commands) {
            const int code = runFolding(backup.get(), command, nameOf(info.op));
            if (code != 0) return code;
        }
        // Frees the temporaries of the lowering, which have NORMAL usage, while the op's own
        // outputs are CONSTANT and stay for later readers. This waits until all commands have run,
        // since a later command may read the output of an earlier one.
        for (const Command& command : final.commands) {
            for (Tensor* output : command.outputs) {
                if (TensorUtils::getDescribe(output)->usage == Tensor::InsideDescribe::NORMAL) {
                    backup->onReleaseBuffer(output, Backend::STATIC);
                }
            }
        }
    }
    // Lowering starts only after every op has passed the first walk, so a failure in shapes or
    // folding leaves the caller's buffer untouched. All ops share this one list, and makeRaster
    // can then create rasters just for the views that some command really reads.
    CommandBuffer lowered;
    for (auto& info : infos) {
        if (info.type == 1 || outputsEmpty(info.outputs)) continue;
        if (!geometry) {
            Command command;
            // The command borrows the op from the pipeline and owns no bytes, so the model has to
            // outlive it.
            command.op = info.op;
            command.inputs = info.inputs;
            command.outputs = info.outputs;
            buffer.commands.push_back(std::move(command));
            continue;
        }
        if (!GeometryComputer::search(typeOf(info.op))
                 ->compute(info.op, info.inputs, info.outputs, context, lowered)) {
            return 2;
        }
    }
    if (geometry) {
        makeRaster(lowered, buffer, context);
        if (context.cyclic()) {
            TARN_PRINT("Cyclic regions in geometry\n");
            return 2;
        }
    }
    return 0;
}

void GeometryComputerUtils::makeRaster(const CommandBuffer& src, CommandBuffer& dst,
                                       GeometryComputer::Context& context) {
    // Commands are appended to dst, but its held tensors are replaced. This must therefore come
    // before anything that adds to that list.
    dst.heldTensors = src.heldTensors;
    for (const Command& command : src.commands) {
        Command copy = command;
        const int type = typeOf(command.op);
        for (size_t j = 0; j < command.inputs.size(); ++j) {
            Tensor* input = command.inputs[j];
            // A virtual input gets a raster only where the op reads its content; an input used for
            // its shape alone stays a view.
            if (OpCommonUtils::opNeedContent(type, static_cast<int>(j)) &&
                TensorUtils::getDescribe(input)->memoryType ==
                    Tensor::InsideDescribe::MEMORY_VIRTUAL) {
                context.getRasterCacheCreateRecurrse(input, dst);
            }
        }
        // Appended after the rasters of its inputs, so that the data is in place when the command
        // runs.
        dst.commands.push_back(std::move(copy));
    }
    // Done last, when the commands producing the sources of these outputs are already in dst.
    for (Tensor* tensor : context.pendingOutputs) context.getRasterCacheCreateRecurrse(tensor, dst);
}

}  // namespace Tarn
