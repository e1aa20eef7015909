/*
 * Picks the lowering for an op, runs it, and turns the virtual tensors it leaves into ones filled
 * by Raster commands. GeometryComputer::search finds the computer for an op type; its compute runs
 * onCompute and notes in the Context's pendingOutputs the virtual outputs that have to become
 * real. The Context makes them real by moving their regions to a holder tensor and appending a
 * Raster, with sources handled before the tensors that read them. It also owns the raster op those
 * commands point to and the constants kept per op. The registry is one process-wide object, so
 * init has to run before any registration or search.
 */
#include "tarn/geometry/geometry_computer.h"

#include <algorithm>
#include <unordered_map>

#include "tarn/core/backend.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Passes an op through unchanged as one command.
class DefaultGeometryComputer : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        Command command;
        command.op = op;
        command.inputs = inputs;
        command.outputs = outputs;
        buffer.commands.push_back(std::move(command));
        return true;
    }
};

// The pass-through computer sits beside the map and not in it, so it serves as the fallback in
// search without adding to registeredCount.
struct GeometryComputerRegistry {
    std::unordered_map<int, std::shared_ptr<GeometryComputer>> computers;
    DefaultGeometryComputer defaultComputer;
};

// Filled once inside the engine's once-only registration and only read afterwards.
GeometryComputerRegistry* gRegistry = nullptr;

}  // namespace

Command::Command(const Command& other) { *this = other; }

// The op pointer can't simply be copied: when the other command owns its bytes, the pointer leads
// into that command's buffer and would dangle once it is gone. The bytes are therefore copied
// first and rebase finds the root again in this command's own copy.
Command& Command::operator=(const Command& other) {
    if (this == &other) return *this;
    inputs = other.inputs;
    outputs = other.outputs;
    opBuffer = other.opBuffer;
    name = other.name;
    rebase(other);
    return *this;
}

Command::Command(Command&& other) noexcept { *this = std::move(other); }

Command& Command::operator=(Command&& other) noexcept {
    if (this == &other) return *this;
    inputs = std::move(other.inputs);
    outputs = std::move(other.outputs);
    name = std::move(other.name);
    // A moved vector keeps its storage, so the root stays where it was.
    opBuffer = std::move(other.opBuffer);
    op = other.op;
    return *this;
}

// Must run after opBuffer is assigned, since it looks at this command's buffer. An empty buffer
// means the op is borrowed, and then the other's pointer is right for both.
void Command::rebase(const Command& other) {
    op = opBuffer.empty() ? other.op : flatbuffers::GetRoot<Op>(opBuffer.data());
}

// Builds an op that carries nothing but the Raster type and keeps its bytes here. The raster
// commands borrow that op, so they must not be used after the Context is gone.
GeometryComputer::Context::Context(std::shared_ptr<Backend> allocBackend, bool permitVirtual)
    : mPermitVirtual(permitVirtual), mAllocBackend(std::move(allocBackend)) {
    flatbuffers::FlatBufferBuilder builder(1024);
    OpBuilder op(builder);
    op.add_type(OpType_Raster);
    builder.Finish(op.Finish());
    mRasterOpBuffer.assign(builder.GetBufferPointer(),
                           builder.GetBufferPointer() + builder.GetSize());
}

// Gives back the static memory of the constants made by allocConst. The backend is still alive
// here, because the member that shares it is destroyed only after this body. Tensors given memory
// by allocTensor are not in this map and are not released here.
GeometryComputer::Context::~Context() {
    for (auto& entry : mConstTensors) {
        for (auto& tensor : entry.second) {
            Backend* backend = TensorUtils::getDescribe(tensor.get())->backend;
            if (backend != nullptr) backend->onReleaseBuffer(tensor.get(), Backend::STATIC);
        }
    }
}

// mVisiting needs no reset, as each push in the recursion is matched by a pop before it returns.
void GeometryComputer::Context::clear() {
    pendingOutputs.clear();
    mCyclic = false;
}

const Op* GeometryComputer::Context::rasterOp() const {
    return flatbuffers::GetRoot<Op>(mRasterOpBuffer.data());
}

// An op without constants yields the shared empty list, so callers can test for emptiness and need
// no null check.
const std::vector<std::shared_ptr<Tensor>>& GeometryComputer::Context::searchConst(
    const Op* op) const {
    auto found = mConstTensors.find(op);
    return found == mConstTensors.end() ? mEmpty : found->second;
}

std::shared_ptr<Tensor> GeometryComputer::Context::allocConst(const Op* op,
                                                              const std::vector<int>& shape,
                                                              halide_type_t type,
                                                              Tensor::DimensionType dimType) {
    auto& list = mConstTensors[op];
    std::shared_ptr<Tensor> tensor(Tensor::createDevice(shape, type, dimType));
    if (tensor == nullptr) return nullptr;
    auto* describe = TensorUtils::getDescribe(tensor.get());
    describe->usage = Tensor::InsideDescribe::CONSTANT;
    // On failure the tensor is dropped before it reaches the list, so the destructor releases only
    // memory that was really acquired.
    if (mAllocBackend == nullptr ||
        !mAllocBackend->onAcquireBuffer(tensor.get(), Backend::STATIC)) {
        return nullptr;
    }
    describe->backend = mAllocBackend.get();
    list.push_back(tensor);
    return tensor;
}

bool GeometryComputer::Context::allocTensor(Tensor* tensor) {
    if (mAllocBackend == nullptr) return false;
    auto* describe = TensorUtils::getDescribe(tensor);
    // Every resize lowers again: what this backend gave the tensor last time goes back first, so
    // that repeated resizes do not pile up static memory.
    if (describe->backend == mAllocBackend.get() &&
        describe->usage == Tensor::InsideDescribe::CONSTANT && tensor->host<void>() != nullptr) {
        mAllocBackend->onReleaseBuffer(tensor, Backend::STATIC);
        // Cleared at once, so that a failed acquire below leaves no pointer to released memory and
        // the next call does not release it twice.
        tensor->buffer().host = nullptr;
    }
    if (!mAllocBackend->onAcquireBuffer(tensor, Backend::STATIC)) return false;
    describe->usage = Tensor::InsideDescribe::CONSTANT;
    describe->backend = mAllocBackend.get();
    return true;
}

// The regions move to a new holder of the same shape and type, and the Raster reads the holder and
// writes the tensor. The tensor stops being virtual here, so a second call for it returns at once
// and it gets only one Raster.
void GeometryComputer::Context::getRasterCacheCreate(Tensor* tensor, CommandBuffer& buffer) {
    auto* describe = TensorUtils::getDescribe(tensor);
    if (describe->memoryType != Tensor::InsideDescribe::MEMORY_VIRTUAL) return;
    std::shared_ptr<Tensor> holder(new Tensor(4, Tensor::CAFFE));
    TensorUtils::copyShape(tensor, holder.get(), true);
    holder->buffer().type = tensor->buffer().type;
    auto* held = TensorUtils::getDescribe(holder.get());
    held->regions = std::move(describe->regions);
    // A moved-from vector is in an unspecified state, so it is emptied explicitly.
    describe->regions.clear();
    held->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    describe->memoryType = Tensor::InsideDescribe::MEMORY_BACKEND;
    Command command;
    command.op = rasterOp();
    command.inputs = {holder.get()};
    command.outputs = {tensor};
    buffer.commands.push_back(std::move(command));
    // This comes last because the move empties the local pointer, which the command's input list
    // still needed above.
    buffer.heldTensors.push_back(std::move(holder));
}

// Walks depth first: mVisiting holds the tensors whose regions are being followed now, and the
// Raster of a source is appended before that of its reader. A source shared by two readers is made
// real on the first visit and skipped on the second.
void GeometryComputer::Context::getRasterCacheCreateRecurrse(Tensor* tensor,
                                                             CommandBuffer& buffer) {
    auto* describe = TensorUtils::getDescribe(tensor);
    if (describe->memoryType != Tensor::InsideDescribe::MEMORY_VIRTUAL) return;
    auto visiting = [this](const Tensor* t) {
        return std::find(mVisiting.begin(), mVisiting.end(), t) != mVisiting.end();
    };
    if (visiting(tensor)) {
        mCyclic = true;
        return;
    }
    mVisiting.push_back(tensor);
    for (auto& region : describe->regions) {
        // Sources this region has been fused through: meeting one again is a cycle.
        std::vector<const Tensor*> passed;
        // Each successful fusion lets the region read its source's own source. If T reads V1, V1
        // reads V2 and V2 reads a real tensor R, with one region each and both fusions possible, T
        // ends up reading R and neither V1 nor V2 needs a Raster on its account.
        while (region.sourceTensor != nullptr) {
            if (region.sourceTensor == tensor || visiting(region.sourceTensor) ||
                std::find(passed.begin(), passed.end(), region.sourceTensor) != passed.end()) {
                mCyclic = true;
                break;
            }
            passed.push_back(region.sourceTensor);
            auto* source = TensorUtils::getDescribe(region.sourceTensor);
            // Fusion stops at a real source, at one with no region or several, or where the two
            // regions can't be combined. A source that is still virtual is then made real by the
            // recursion below.
            if (source->memoryType != Tensor::InsideDescribe::MEMORY_VIRTUAL ||
                source->regions.size() != 1 ||
                !TensorUtils::fuseRegion(source->regions[0], region)) {
                break;
            }
        }
        // Must come before the tensor's own Raster at the end, since that command reads what these
        // calls produce.
        if (region.sourceTensor != nullptr)
            getRasterCacheCreateRecurrse(region.sourceTensor, buffer);
        if (region.auxTensor != nullptr) getRasterCacheCreateRecurrse(region.auxTensor, buffer);
    }
    mVisiting.pop_back();
    getRasterCacheCreate(tensor, buffer);
}

// Where virtual tensors are permitted, an output that is not marked OUTPUT stays virtual, so that
// later readers can fuse through it. Otherwise each virtual output is queued. The scan also runs
// when onCompute fails, and the result is passed on unchanged.
bool GeometryComputer::compute(const Op* op, const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs, Context& context,
                               CommandBuffer& buffer) const {
    bool result = onCompute(op, inputs, outputs, context, buffer);
    for (Tensor* output : outputs) {
        auto* describe = TensorUtils::getDescribe(output);
        if (describe->memoryType == Tensor::InsideDescribe::MEMORY_VIRTUAL &&
            (!context.permitVirtual() || describe->usage == Tensor::InsideDescribe::OUTPUT)) {
            context.pendingOutputs.push_back(output);
        }
    }
    return result;
}

void GeometryComputer::init() {
    if (gRegistry != nullptr) return;
    // Assigned before registerGeometryOps runs, because the registration functions write through
    // this pointer.
    gRegistry = new GeometryComputerRegistry();
    registerGeometryOps();
}

void GeometryComputer::registerGeometryComputer(std::shared_ptr<GeometryComputer> computer,
                                                const std::vector<int>& types) {
    // The listed types share one computer object, and emplace leaves an existing entry untouched.
    for (int type : types) gRegistry->computers.emplace(type, computer);
}

// The pointer belongs to the registry, so callers must not delete it.
const GeometryComputer* GeometryComputer::search(int type) {
    auto found = gRegistry->computers.find(type);
    if (found == gRegistry->computers.end()) return &gRegistry->defaultComputer;
    return found->second.get();
}

int GeometryComputer::registeredCount() { return static_cast<int>(gRegistry->computers.size()); }

}  // namespace Tarn
