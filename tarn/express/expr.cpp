/*
 * Builds and evaluates a graph lazily: a node holds either a packed op with input variables or one
 * tensor of data. Creating an op node lists it, by weak pointer, with the nodes it reads, so
 * ownership runs towards the inputs while changes travel towards the users. Reading an op's output
 * infers shapes recursively through requireInfo, then has the current executor build and run a
 * cache and map the result to the host. Writing, resizing or replacing walks the user lists,
 * setting dirty flags or dropping caches so that a later read recomputes. Some walks borrow the
 * mVisited marks and clear them again before returning.
 */
#include "tarn/express/expr.h"

#include <algorithm>
#include <cstring>

#include "tarn/core/memory.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/express/executor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace Express {

using Describe = Tensor::InsideDescribe;

// ---- conversions ----

TARN_DATA_FORMAT toTensorLayout(int layout) {
    switch (layout) {
        case NCHW:
            return TARN_DATA_FORMAT_NCHW;
        case NHWC:
            return TARN_DATA_FORMAT_NHWC;
        case NC4HW4:
            return TARN_DATA_FORMAT_NC4HW4;
        default:
            return TARN_DATA_FORMAT_UNKNOWN;
    }
}

// Not an exact inverse of toTensorLayout: a format outside the three known ones becomes NCHW here,
// so UNKNOWN does not survive a round trip.
Dimensionformat fromTensorLayout(int format) {
    switch (format) {
        case TARN_DATA_FORMAT_NHWC:
            return NHWC;
        case TARN_DATA_FORMAT_NC4HW4:
            return NC4HW4;
        default:
            return NCHW;
    }
}

// Floats are matched by kind alone, whatever their width, while integers need the exact width: a
// 16-bit integer gives DataType_Invalid.
DataType toDataType(halide_type_t type) {
    if (type.code == halide_type_float) return DataType_Float32;
    if (type.code == halide_type_int && type.bits == 32) return DataType_Int32;
    if (type.code == halide_type_int && type.bits == 8) return DataType_Int8;
    if (type.code == halide_type_uint && type.bits == 8) return DataType_UInt8;
    return DataType_Invalid;
}

// Int64 narrows to 32-bit integers and an unlisted type becomes float, so the result can differ
// from the type that was stored.
halide_type_t fromDataType(int type) {
    switch (type) {
        case DataType_Int32:
        case DataType_Int64:
            return halide_type_of<int32_t>();
        case DataType_UInt8:
            return halide_type_of<uint8_t>();
        case DataType_Int8:
            return halide_type_of<int8_t>();
        default:
            return halide_type_of<float>();
    }
}

bool infoToTensor(Tensor* tensor, const Variable::Info* info) {
    // A missing record counts as success; it clears the dimensions and leaves the tensor's type
    // and layout as they were.
    if (info == nullptr) {
        tensor->buffer().dimensions = 0;
        return true;
    }
    // The dims may come from a model; the tensor holds only so many.
    if (info->dims.size() > static_cast<size_t>(kMaxTensorDimensions)) {
        TARN_PRINT("Variable of %zu dimensions: at most %d are supported\n", info->dims.size(),
                   kMaxTensorDimensions);
        tensor->buffer().dimensions = 0;
        return false;
    }
    tensor->buffer().dimensions = static_cast<int>(info->dims.size());
    for (size_t i = 0; i < info->dims.size(); ++i) {
        tensor->setLength(static_cast<int>(i), info->dims[i]);
    }
    tensor->buffer().type = info->elementType;
    TensorUtils::getDescribe(tensor)->layout = toTensorLayout(info->layout);
    // Comes last, once the extents, type and layout are all in place.
    TensorUtils::setLinearLayout(tensor);
    return true;
}

void tensorToInfo(Variable::Info* info, const Tensor* tensor) {
    info->elementType = tensor->getType();
    info->dims = tensor->shape();
    const int bytes = tensor->getType().bytes();
    const int size = tensor->size();
    // The guard avoids dividing by a zero element width and turns an empty tensor into a count of
    // 0; 96 bytes of 4-byte floats give 24.
    info->elementCount = bytes > 0 && size > 0 ? size / bytes : 0;
    info->layout = fromTensorLayout(TensorUtils::getDescribe(tensor)->layout);
}

bool allocHostMemory(Tensor* tensor) {
    // A buffer that is already there is kept without checking its size, so after a change of shape
    // it has to be released first.
    if (tensor->buffer().host != nullptr) return true;
    if (TensorUtils::getDescribe(tensor)->memoryType != Describe::MEMORY_HOST) return false;
    const int size = tensor->size();
    // An empty tensor counts as failure, which is why create asks for memory only when
    // elementCount is above zero.
    if (size <= 0) return false;
    tensor->buffer().host = static_cast<uint8_t*>(TarnMemoryAllocAlign(size, kMemoryAlignment));
    return tensor->buffer().host != nullptr;
}

bool releaseHostMemory(Tensor* tensor) {
    if (tensor->buffer().host == nullptr) return true;
    // Memory that belongs to someone else is not freed, and the tensor keeps its pointer to it.
    if (TensorUtils::getDescribe(tensor)->memoryType != Describe::MEMORY_HOST) return false;
    TarnMemoryFreeAlign(tensor->buffer().host);
    // Clearing the pointer makes a second release harmless and lets allocHostMemory allocate
    // afresh.
    tensor->buffer().host = nullptr;
    return true;
}

// With no dims the product stays 1, a scalar; one zero or negative extent makes the whole count 0.
void Variable::Info::syncSize() {
    elementCount = 1;
    for (size_t i = 0; i < dims.size(); ++i) {
        if (dims[i] <= 0) {
            elementCount = 0;
            return;
        }
        int extent = dims[i];
        // NC4HW4 stores channels in groups of four, so the count includes padding: dims {1, 3, 2,
        // 2} give 1 * 4 * 2 * 2 = 16, not 12.
        if (i == 1 && layout == NC4HW4) extent = (extent + 3) / 4 * 4;
        elementCount *= extent;
    }
}

// ---- records ----

Expr::Inside::Inside(int outputSize) : outputInfos(outputSize) {
    for (int i = 0; i < outputSize; ++i) {
        auto* tensor = new Tensor(4, Tensor::CAFFE);
        // allocHostMemory and releaseHostMemory act on a buffer only when the tensor carries this
        // mark.
        TensorUtils::getDescribe(tensor)->memoryType = Describe::MEMORY_HOST;
        outputTensors.push_back(tensor);
    }
}

Expr::Inside::Inside(Tensor* tensor, bool own) : outputInfos(1), ownsTensors(own) {
    tensorToInfo(&outputInfos[0], tensor);
    // Replaces the count taken from the tensor's byte size with one derived from dims and layout,
    // the rule used for the other data nodes.
    outputInfos[0].syncSize();
    outputTensors.push_back(tensor);
}

Expr::Inside::~Inside() {
    if (ownsTensors) {
        for (Tensor* tensor : outputTensors) delete tensor;
    }
    // The host copy is made by readInternal, not passed in, so it is deleted even when the output
    // tensors belong to someone else.
    delete hostTensor;
}

Expr::Expr(int outputSize)
    : mOutputNames(outputSize), mInside(std::make_shared<Inside>(outputSize)) {}

Expr::Expr(Tensor* tensor, bool own)
    : mOutputNames(1), mInside(std::make_shared<Inside>(tensor, own)) {}

// Nothing has to be unlinked from the inputs: their user lists hold weak pointers, and expired
// entries are reused by _addLinkForInputs or erased by visitOutputs. The Inside record may live
// on, since Expr::replace shares it between two nodes.
Expr::~Expr() {
    mInside.reset();
    mTo.clear();
}

// ---- creation ----

EXPRP Expr::create(Tensor* tensor, bool own) {
    EXPRP expr(new Expr(tensor, own));
    expr->mType = VARP::CONSTANT;
    // The constructor has already read the shape from the tensor, so there is nothing to infer.
    expr->mInside->infoDirty = false;
    expr->mInside->contentDirty = false;
    return expr;
}

// With null data the node has a shape but contentDirty stays set, so an INPUT reads as null until
// writeInternal is called. The memory type decides who owns the buffer: COPY allocates one, MOVE
// adopts the pointer, REFERENCE borrows it.
EXPRP Expr::create(Variable::Info&& info, const void* data, VARP::InputType type,
                   MemoryType memoryType) {
    EXPRP expr(new Expr(1));
    Inside& inside = *expr->mInside;
    inside.outputInfos[0] = std::move(info);
    inside.infoDirty = false;
    // info has been moved from, so the rest of the method works on the stored record.
    Variable::Info& stored = inside.outputInfos[0];
    stored.syncSize();
    Tensor* tensor = inside.outputTensors[0];
    if (!infoToTensor(tensor, &stored)) return nullptr;
    expr->mType = type;
    auto* describe = TensorUtils::getDescribe(tensor);
    describe->usage = type == VARP::INPUT      ? Describe::INPUT
                      : type == VARP::CONSTANT ? Describe::CONSTANT
                                               : Describe::TRAINABLE;
    if (stored.elementCount > 0 && memoryType == COPY) {
        // Allocated even when data is null, so that writeInternal has a buffer to hand out.
        if (!allocHostMemory(tensor)) return nullptr;
        if (data != nullptr) {
            // The byte count includes channel padding: an NC4HW4 float variable of {1, 3, 2, 2}
            // reads 16 values, 64 bytes, from data.
            std::memcpy(tensor->buffer().host, data,
                        static_cast<size_t>(stored.elementCount) * stored.elementType.bytes());
            inside.contentDirty = false;
        }
        return expr;
    }
    tensor->buffer().host = nullptr;
    if (data != nullptr) {
        inside.contentDirty = false;
        if (memoryType == MOVE || memoryType == REFERENCE) {
            // With MOVE the tensor stays marked as host memory, so releaseHostMemory later frees
            // it with TarnMemoryFreeAlign; the pointer must come from the matching allocator.
            tensor->buffer().host = static_cast<uint8_t*>(const_cast<void*>(data));
        }
        // This mark keeps releaseHostMemory from freeing borrowed memory, which the caller must
        // keep alive as long as the node uses it.
        if (memoryType == REFERENCE) describe->memoryType = Describe::MEMORY_OUTSIDE;
    }
    return expr;
}

EXPRP Expr::create(std::shared_ptr<BufferStorage> storage, std::vector<VARP>&& inputs,
                   int outputSize) {
    EXPRP expr(new Expr(outputSize));
    expr->mStorage = std::move(storage);
    // mOp points into the storage bytes, so the two must stay together. The storage parameter has
    // been moved from by now, hence the access through the member.
    expr->mOp = flatbuffers::GetRoot<Op>(expr->mStorage->buffer());
    expr->mInputs = std::move(inputs);
    expr->mInside->requirement = ExecutorScope::Current()->getRequirement(expr.get());
    // Needs the finished shared pointer and the inputs in place, so it cannot be done in the
    // constructor.
    _addLinkForInputs(expr);
    return expr;
}

namespace {

// The blob's values for its data type, and how many there are.
std::pair<const void*, size_t> blobValues(const BlobT& blob) {
    switch (blob.dataType) {
        case DataType_Float32:
            return {blob.float32s.data(), blob.float32s.size()};
        case DataType_Int32:
            return {blob.int32s.data(), blob.int32s.size()};
        case DataType_UInt8:
            return {blob.uint8s.data(), blob.uint8s.size()};
        case DataType_Int8:
            return {blob.int8s.data(), blob.int8s.size()};
        // Other types yield null, which create treats as having no data to copy.
        default:
            return {nullptr, 0};
    }
}

}  // namespace

EXPRP Expr::create(const OpT* op, std::vector<VARP> inputs, int outputSize) {
    // A tensor holds at most kMaxTensorDimensions extents: a stored shape with more makes no
    // expression.
    auto tooManyDims = [op](const std::vector<int>& dims) {
        if (dims.size() <= static_cast<size_t>(kMaxTensorDimensions)) return false;
        TARN_PRINT("%s has %d dimensions, more than %d\n", op->name.c_str(),
                   static_cast<int>(dims.size()), kMaxTensorDimensions);
        return true;
    };
    if (op->type == OpType_Input) {
        const InputParamT* param = op->param.AsInputParam();
        if (param == nullptr || tooManyDims(param->dims)) return nullptr;
        Variable::Info info;
        info.dims = param->dims;
        // A leading -1, an open batch size, becomes 1, so {-1, 3, 224, 224} gets a buffer at once.
        // A negative extent elsewhere stays and makes the element count 0.
        if (!info.dims.empty() && info.dims[0] == -1) info.dims[0] = 1;
        info.layout = fromTensorLayout(param->dataFormat);
        info.elementType = fromDataType(param->dataType);
        return create(std::move(info), nullptr, VARP::INPUT);
    }
    if (op->type == OpType_Const || op->type == OpType_TrainableParam) {
        const BlobT* blob = op->param.AsBlob();
        if (blob == nullptr || tooManyDims(blob->dims)) return nullptr;
        Variable::Info info;
        info.dims = blob->dims;
        info.layout = fromTensorLayout(blob->dataFormat);
        info.elementType = fromDataType(blob->dataType);
        // The check below needs the padded count: an NC4HW4 blob of {1, 3, 2, 2} must hold 16
        // values, and 12 are refused.
        info.syncSize();
        const auto values = blobValues(*blob);
        // The tensor is filled from the typed vector: it must hold every element.
        if (values.first != nullptr && values.second < static_cast<size_t>(info.elementCount)) {
            TARN_PRINT("Const %s holds %d values for %d elements\n", op->name.c_str(),
                       static_cast<int>(values.second), info.elementCount);
            return nullptr;
        }
        EXPRP expr = create(std::move(info), values.first, VARP::CONSTANT);
        if (expr != nullptr && values.first != nullptr && op->type == OpType_TrainableParam) {
            expr->mType = VARP::TRAINABLE;
        }
        return expr;
    }
    // The op is packed into bytes of the node's own, so the caller's OpT need not outlive this
    // call. The bytes are copied out because the builder frees its buffer on return.
    flatbuffers::FlatBufferBuilder builder(1024);
    builder.Finish(Op::Pack(builder, op));
    auto storage = std::make_shared<BufferStorage>();
    storage->capacity = builder.GetSize();
    storage->memory = new uint8_t[storage->capacity];
    std::memcpy(storage->memory, builder.GetBufferPointer(), storage->capacity);
    EXPRP expr = create(std::move(storage), std::move(inputs), outputSize);
    expr->setName(op->name);
    return expr;
}

// Expired entries are reused before the list grows. A node that reads the same producer through
// two slots is entered twice, so walks over the users must cope with meeting it again.
void Expr::_addLinkForInputs(EXPRP expr) {
    for (const VARP& input : expr->mInputs) {
        if (input == nullptr || input->mFrom == nullptr) continue;
        auto& users = input->mFrom->mTo;
        bool placed = false;
        for (auto& user : users) {
            if (user.expired()) {
                user = expr;
                placed = true;
                break;
            }
        }
        if (!placed) users.push_back(expr);
    }
}

// ---- shapes and dirty flags ----

bool Expr::requireInfo() {
    // Infers shapes from the inputs upwards: each input must yield its info, slots in shapeNeeded
    // must also yield contents, and then the executor computes this node's outputs.
    if (!mInside->infoDirty) return true;
    // A failed inference is remembered and not repeated until setInfoDirty, a resize or a
    // replacement makes the node valid again.
    if (!mValid) return false;
    if (mOp == nullptr) {
        for (int extent : mInside->outputInfos[0].dims) {
            if (extent < 0) return false;
        }
        return true;
    }
    for (const VARP& input : mInputs) {
        if (input == nullptr || input->mFrom == nullptr) return false;
        if (input->getInfo() == nullptr) {
            mValid = false;
            return false;
        }
    }
    const auto& shapeNeeded = mInside->requirement.shapeNeeded;
    for (size_t i = 0; i < mInputs.size() && i < shapeNeeded.size(); ++i) {
        // This can run part of the graph just to learn a shape. Failure leaves mValid set, so
        // inference is tried again later, for instance once an input has been written.
        if (shapeNeeded[i] && mInputs[i]->readInternal(true) == nullptr) return false;
    }
    if (ExecutorScope::Current()->computeInfo(this) != 0) {
        mValid = false;
        return false;
    }
    mInside->infoDirty = false;
    return true;
}

const Variable::Info* Expr::outputInfo(int index) const { return &mInside->outputInfos[index]; }

bool Expr::setInfoDirty() {
    // Returning false for a node already marked stops the walks that use this result as their
    // callback. An invalid node still passes, so that it gets another chance at inference.
    if (mInside->infoDirty && mValid) return false;
    mInside->infoDirty = true;
    mInside->contentDirty = true;
    mValid = true;
    if (mInside->cache != nullptr) Executor::setShapeDirty(mInside->cache.get());
    // The old buffers were sized for the old shape; keeping them would make allocHostMemory accept
    // the wrong size.
    for (Tensor* tensor : mInside->outputTensors) releaseHostMemory(tensor);
    return true;
}

// The callback gets the user and the slot through which it reads this node. A user reading it in
// slots 0 and 2 is offered slot 0, then slot 2 only if the first call returned false; one true is
// enough to descend.
void Expr::visitOutputs(const std::function<bool(EXPRP, int)>& visit) {
    for (size_t i = 0; i < mTo.size();) {
        EXPRP user = mTo[i].lock();
        if (user == nullptr) {
            // Erasing moves the next user to position i, so i must not advance here.
            mTo.erase(mTo.begin() + i);
            continue;
        }
        // Indexes rather than a copy of the inputs: callbacks never resize them, and copying
        // shared handles on every step dominates a long walk.
        const std::vector<VARP>& inputs = user->mInputs;
        bool recurse = false;
        for (size_t slot = 0; slot < inputs.size() && !recurse; ++slot) {
            if (inputs[slot] != nullptr && inputs[slot]->mFrom.get() == this) {
                recurse = visit(user, static_cast<int>(slot));
            }
        }
        if (recurse) user->visitOutputs(visit);
        ++i;
    }
}

// Depth first, with inputs handled before the node itself. When before returns false, the node's
// inputs and its after call are skipped too.
void Expr::visit(EXPRP expr, const std::function<bool(EXPRP)>& before,
                 const std::function<bool(EXPRP)>& after) {
    if (!before(expr)) return;
    for (const VARP& input : expr->mInputs) visit(input->mFrom, before, after);
    after(expr);
}

namespace {

// Marks every user downstream for re-inference and drops their caches, each once.
void resetUsers(Expr& expr, bool contentToo, std::vector<Expr*>& marked,
                const std::function<void(Expr&, bool)>& reset) {
    expr.visitOutputs([&](EXPRP user, int) {
        // Where two paths lead to the same user, the second stops here, so shared parts are walked
        // once. The mVisited marks are not touched.
        if (std::find(marked.begin(), marked.end(), user.get()) != marked.end()) return false;
        marked.push_back(user.get());
        reset(*user, contentToo);
        return true;
    });
}

}  // namespace

// Takes over the contents in place and keeps the node's own user list, so nodes reading old need
// no change to their inputs.
void Expr::replace(EXPRP old, EXPRP from) {
    if (old == from) return;
    for (const VARP& input : old->mInputs) {
        if (input == nullptr || input->mFrom == nullptr) continue;
        for (auto& user : input->mFrom->mTo) {
            // Unlinks old from the inputs it is about to lose. The entry is emptied, not erased,
            // so the list keeps its length during the loop and the slot can be reused.
            if (user.lock() == old) user.reset();
        }
    }
    for (const VARP& input : from->mInputs) {
        if (input == nullptr || input->mFrom == nullptr) continue;
        auto& users = input->mFrom->mTo;
        bool listed = false;
        for (auto& user : users) listed |= user.lock() == old;
        // Two of the new inputs may come from the same node; old is then linked there just once.
        if (listed) continue;
        bool placed = false;
        for (auto& user : users) {
            if (user.expired()) {
                user = old;
                placed = true;
                break;
            }
        }
        if (!placed) users.push_back(old);
    }
    old->mOp = from->mOp;
    old->mName = from->mName;
    old->mOutputNames = from->mOutputNames;
    old->mStorage = from->mStorage;
    old->mType = from->mType;
    old->mValid = from->mValid;
    // Both nodes share one Inside from here on, so shapes, tensors, cache and dirty flags changed
    // through one are seen through the other.
    old->mInside = from->mInside;
    old->mInputs = from->mInputs;
    std::vector<Expr*> marked;
    // Caches downstream were built against the previous contents of old. Dropping them forces
    // readInternal to build new ones, and infoDirty makes the shapes be inferred again first.
    resetUsers(*old, false, marked, [](Expr& user, bool) {
        user.mInside->cache = nullptr;
        user.mInside->cacheOffset = 0;
        user.mValid = true;
        user.mInside->infoDirty = true;
    });
}

// ---- variables ----

VARP Variable::create(EXPRP expr, int index) {
    if (expr == nullptr || index < 0 || index >= expr->outputSize()) return nullptr;
    return VARP(std::shared_ptr<Variable>(new Variable(std::move(expr), index)));
}

const Variable::Info* Variable::getInfo() {
    if (mFrom == nullptr || !mFrom->requireInfo()) return nullptr;
    // Checked again although create checked it: Expr::replace can give the node an Inside with
    // fewer outputs.
    if (mFromIndex < 0 || mFromIndex >= static_cast<int>(mFrom->mInside->outputInfos.size())) {
        return nullptr;
    }
    return &mFrom->mInside->outputInfos[mFromIndex];
}

// A data node returns its buffer directly, or a host copy if the tensor lives on a device. An op
// node goes through shape inference, cache building and a run. The pointer belongs to the graph,
// so callers must not free it.
const void* Variable::readInternal(bool forShape) {
    if (mFrom == nullptr) return nullptr;
    Expr::Inside& inside = *mFrom->mInside;
    if (mFrom->mOp == nullptr) {
        if (mFrom->mType == VARP::INPUT && inside.contentDirty) return nullptr;
        Tensor* tensor = inside.outputTensors[0];
        if (tensor->deviceId() == 0) return tensor->buffer().host;
        // The host copy is made on the first read and kept in Inside, so later reads return the
        // same buffer.
        if (inside.hostTensor == nullptr) {
            auto* host = new Tensor(4, Tensor::CAFFE);
            TensorUtils::copyShape(tensor, host, true);
            host->buffer().type = tensor->getType();
            TensorUtils::getDescribe(host)->memoryType = Describe::MEMORY_HOST;
            const int size = host->size();
            host->buffer().host =
                size > 0 ? static_cast<uint8_t*>(TarnMemoryAllocAlign(size, kMemoryAlignment))
                         : nullptr;
            if (host->buffer().host == nullptr) {
                delete host;
                return nullptr;
            }
            if (!tensor->copyToHostTensor(host)) {
                delete host;
                return nullptr;
            }
            // Stored only after the copy succeeded, so a failed attempt leaves nothing behind for
            // the next read to return.
            inside.hostTensor = host;
        }
        return inside.hostTensor->buffer().host;
    }
    if (!mFrom->requireInfo()) return nullptr;
    if (inside.cache == nullptr) ExecutorScope::Current()->makeCache({mFrom}, forShape);
    // makeCache may leave the node without a cache, so the pointer is tested again before it is
    // run.
    if (inside.cache == nullptr) return nullptr;
    if (ExecutorScope::Current()->runCache(inside.cache) != 0) return nullptr;
    // One cache can hold the outputs of several nodes: with cacheOffset 3, output 1 of this node
    // is output 4 of the cache.
    return Executor::mapOutput(inside.cache.get(), inside.cacheOffset + mFromIndex,
                               inside.outputTensors[mFromIndex]);
}

void* Variable::writeInternal(bool inform) {
    if (mFrom == nullptr || mFrom->mOp != nullptr) return nullptr;
    if (inform) informDirty();
    // The contents count as present from here on, so the caller must fill the buffer before
    // anything reads it. With inform false, users are not told that their results are stale.
    mFrom->mInside->contentDirty = false;
    return mFrom->mInside->outputTensors[0]->buffer().host;
}

// Spreads a change of contents with as little recomputation as possible, using the slot's
// requirement to tell a user whose shape depends on the values from one that just needs to run
// again.
void Variable::informDirty() {
    std::vector<Expr*> marked;
    mFrom->visitOutputs([&marked](EXPRP user, int slot) {
        if (user->mVisited) return false;
        user->mVisited = true;
        marked.push_back(user.get());
        const ExprRequirement& requirement = user->mInside->requirement;
        if (requirement.shapeNeeded.empty()) return false;
        if (static_cast<size_t>(slot) < requirement.shapeNeeded.size() &&
            requirement.shapeNeeded[slot]) {
            user->setInfoDirty();
            // A new shape can affect everything below, so this inner walk marks all users and
            // stops where setInfoDirty reports a node already marked.
            user->visitOutputs([](EXPRP next, int) { return next->setInfoDirty(); });
            return false;
        }
        if (static_cast<size_t>(slot) < requirement.contentNeeded.size() &&
            requirement.contentNeeded[slot]) {
            if (user->mInside->cache != nullptr) {
                // The shape still holds, so the cache is kept and merely told to recompute; the
                // walk goes on because this user's output changes as well.
                Executor::setContentDirty(user->mInside->cache.get());
            }
            return true;
        }
        return false;
    });
    // The marks are shared by other walks, so leaving one set would make them skip the node.
    for (Expr* expr : marked) expr->mVisited = false;
}

bool Variable::resize(std::vector<int> dims) {
    if (mFrom->mOp != nullptr) {
        TARN_PRINT("Can't resize variable not from input\n");
        return false;
    }
    Expr::Inside& inside = *mFrom->mInside;
    Info& info = inside.outputInfos[0];
    // Same extents change nothing: buffer, contents and downstream caches all stay.
    if (dims == info.dims) return true;
    info.dims = std::move(dims);
    info.syncSize();
    Tensor* tensor = inside.outputTensors[0];
    const bool shaped = infoToTensor(tensor, &info);
    // Must come before allocHostMemory, which would otherwise keep the buffer of the old size.
    releaseHostMemory(tensor);
    if (!shaped || info.elementCount <= 0) return false;
    if (!allocHostMemory(tensor)) return false;
    mFrom->mValid = true;
    inside.infoDirty = false;
    // The new buffer holds no values yet, so an INPUT reads as null until it is written again.
    inside.contentDirty = true;
    mFrom->visitOutputs([](EXPRP user, int) { return user->setInfoDirty(); });
    return true;
}

const std::string& Variable::name() const { return mFrom->mOutputNames[mFromIndex]; }

void Variable::setName(const std::string& name) {
    mFrom->mOutputNames[mFromIndex] = name;
    // A node without a name takes that of the first output to be named; later names leave it
    // alone.
    if (mFrom->mName.empty()) mFrom->mName = name;
}

// Counts list entries: a user linked twice counts twice, and an expired one counts until it is
// swept or reused.
std::size_t Variable::linkNumber() const { return mFrom->mTo.size(); }

const std::vector<WeakEXPRP>& Variable::toExprs() const { return mFrom->mTo; }

// Handled in four cases: a null src empties dst, a shared node needs just the index, equal output
// counts let the whole node be taken over, and otherwise the users are rewired one by one.
void Variable::replace(VARP dst, VARP src) {
    if (dst == nullptr) return;
    if (src == nullptr) {
        dst->mFrom = nullptr;
        dst->mFromIndex = 0;
        return;
    }
    if (dst->mFrom == src->mFrom) {
        dst->mFromIndex = src->mFromIndex;
        return;
    }
    if (dst->mFrom->outputSize() == src->mFrom->outputSize()) {
        // The node changes in place, so variables for the other outputs of dst's node change with
        // it.
        Expr::replace(dst->mFrom, src->mFrom);
        dst->mFromIndex = src->mFromIndex;
        return;
    }
    std::vector<Expr*> marked;
    // Must run before the rewiring below: visitOutputs recognises a user by its inputs still
    // pointing at dst's node.
    resetUsers(*dst->mFrom, true, marked, [](Expr& user, bool) {
        user.mInside->cache = nullptr;
        user.mInside->cacheOffset = 0;
        user.mValid = true;
        user.mInside->infoDirty = true;
        user.mInside->contentDirty = true;
    });
    Variable* target = dst.get();
    const EXPRP source = src->mFrom;
    dst->mFrom->visitOutputs([&](EXPRP user, int) {
        for (VARP& input : user->mInputs) {
            // Compares the variable itself, not its node, so inputs that read another output of
            // the same node stay as they are.
            if (input.get() == target) {
                input = src;
                source->mTo.push_back(user);
            }
        }
        return false;
    });
    // Moved last, because the walks above start from dst's old node. Handles to dst held outside
    // the graph follow src from here.
    dst->mFrom = src->mFrom;
    dst->mFromIndex = src->mFromIndex;
}

// Lists producers before their users, each once. If b and c both read a, and d reads b and c, the
// order for d is a, b, c, d; the second path to a is cut by its mark.
std::vector<EXPRP> Variable::getExecuteOrder(const std::vector<VARP>& outputs) {
    std::vector<EXPRP> order;
    for (const VARP& output : outputs) {
        Expr::visit(
            output->mFrom, [](EXPRP expr) { return !expr->mVisited; },
            [&order](EXPRP expr) {
                if (!expr->mVisited) {
                    order.push_back(expr);
                    expr->mVisited = true;
                }
                return true;
            });
    }
    for (const EXPRP& expr : order) expr->mVisited = false;
    return order;
}

bool Variable::prepareCompute(const std::vector<VARP>& vars, bool forceCPU) {
    // All variables are checked before anything is touched, so a missing one leaves the graph
    // unchanged.
    for (const VARP& var : vars) {
        if (var == nullptr) {
            TARN_PRINT("Can't compute a variable that is missing\n");
            return false;
        }
    }
    std::vector<EXPRP> exprs;
    for (const VARP& var : vars) {
        const EXPRP& expr = var->mFrom;
        // Several outputs of one node may be asked for together; the node is handed to the
        // executor once.
        if (expr->mVisited) continue;
        // An existing cache is dropped so that the new one is built with this call's forceCPU.
        expr->mInside->cache = nullptr;
        expr->requireInfo();
        expr->mVisited = true;
        exprs.push_back(expr);
    }
    // Cleared before calling the executor, which has access to the same marks.
    for (const VARP& var : vars) var->mFrom->mVisited = false;
    ExecutorScope::Current()->makeCache(exprs, forceCPU);
    return true;
}

bool Variable::compute(const std::vector<VARP>& vars, bool forceCPU) {
    if (!prepareCompute(vars, forceCPU)) return false;
    for (const VARP& var : vars) {
        auto cache = var->mFrom->mInside->cache;
        // The outcome of the run is not part of the return value, which just tells whether all
        // variables were present.
        if (cache != nullptr) ExecutorScope::Current()->runCache(cache);
    }
    return true;
}

VARP _Input(const std::vector<int>& dims, Dimensionformat format, halide_type_t type) {
    Variable::Info info;
    info.dims = dims;
    info.layout = format;
    info.elementType = type;
    // The buffer is allocated here when all extents are positive. With too many dimensions create
    // returns null, and the result is an empty handle.
    return Variable::create(Expr::create(std::move(info), nullptr, VARP::INPUT));
}

}  // namespace Express
}  // namespace Tarn
