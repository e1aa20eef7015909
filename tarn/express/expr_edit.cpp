// Editing a graph in place: refilling a data variable from another variable, and turning a
// variable into a data variable of its current contents. Every handle stays valid.
#include <cstring>

#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/express/ops.h"

namespace Tarn {
namespace Express {
namespace {

// The element count is not compared. A match lets input() keep the tensor and the memory it
// already has.
bool sameInfo(const Variable::Info& a, const Variable::Info& b) {
    return a.layout == b.layout && a.dims == b.dims && a.elementType == b.elementType;
}

}  // namespace

bool Variable::input(VARP source) {
    Expr& self = *mFrom;
    // A variable computed by an op cannot be refilled, and neither can a constant. A trainable one
    // passes this test.
    if (self.mOp != nullptr || self.mType == VARP::CONSTANT) {
        TARN_PRINT("Can't input to no-input op\n");
        return false;
    }
    if (source == nullptr || source->mFrom == nullptr) {
        // Nothing downstream can be computed any more; stop at what is already invalid.
        self.visitOutputs([](EXPRP user, int) {
            const bool wasValid = user->mValid;
            user->mValid = false;
            return wasValid;
        });
        self.mValid = false;
        return false;
    }
    Info sourceInfo;
    // A source without info keeps this zero count, and the copy below is then skipped.
    sourceInfo.elementCount = 0;
    if (const Info* info = source->getInfo()) sourceInfo = *info;
    const Info* own = getInfo();
    const bool shapeChanged = own == nullptr || !sameInfo(*own, sourceInfo);
    Expr::Inside& inside = *self.mInside;
    if (shapeChanged) {
        inside.outputInfos[0] = sourceInfo;
        Tensor* tensor = inside.outputTensors[0];
        // The old host memory goes first. The new allocation has to follow infoToTensor, which
        // gives the tensor the shape to allocate for.
        releaseHostMemory(tensor);
        infoToTensor(tensor, &inside.outputInfos[0]);
        allocHostMemory(tensor);
    }
    if (sourceInfo.elementCount > 0) {
        void* target = writeInternal(false);
        const void* data = source->readInternal(false);
        if (target == nullptr || data == nullptr) return false;
        // Bits are rounded up to whole bytes per element: 6 floats of 32 bits take 6 * ((32 + 7) /
        // 8) = 24 bytes.
        std::memcpy(
            target, data,
            static_cast<size_t>(sourceInfo.elementCount) * ((sourceInfo.elementType.bits + 7) / 8));
    }
    // A new shape makes the infos of the users stale as well; with the same shape only the
    // contents have changed.
    if (shapeChanged) {
        self.visitOutputs([](EXPRP user, int) { return user->setInfoDirty(); });
    } else {
        informDirty();
    }
    inside.contentDirty = false;
    return true;
}

bool VARP::fix(InputType type) const {
    if (mContent == nullptr || mContent->mFrom == nullptr) return false;
    Expr& producer = *mContent->mFrom;
    // Without an op there is nothing to compute, so changing the type tag in place is enough.
    if (producer.mOp == nullptr) {
        producer.mType = type;
        return true;
    }
    const Variable::Info* info = mContent->getInfo();
    if (info == nullptr) return false;
    const auto format = static_cast<Dimensionformat>(info->layout);
    VARP fixed;
    switch (type) {
        case CONSTANT:
        case TRAINABLE: {
            const void* data = mContent->readInternal(false);
            if (data == nullptr) return false;
            fixed = type == CONSTANT ? _Const(data, info->dims, format, info->elementType)
                                     : _TrainableParam(data, info->dims, format, info->elementType);
            break;
        }
        case INPUT: {
            fixed = _Input(info->dims, format, info->elementType);
            // Contents are optional for an input: when they can't be read, the new variable still
            // takes over with the shape alone and the call returns true.
            const void* data = mContent->readInternal(false);
            void* target = fixed == nullptr ? nullptr : fixed->writeInternal(true);
            if (data != nullptr && target != nullptr) {
                std::memcpy(
                    target, data,
                    static_cast<size_t>(info->elementCount) * ((info->elementType.bits + 7) / 8));
            }
            break;
        }
        default:
            return false;
    }
    if (fixed == nullptr) return false;
    // Replacing inside the graph, rather than assigning to this handle, is what lets other holders
    // of the variable see the fixed one.
    Variable::replace(*this, fixed);
    return true;
}

}  // namespace Express
}  // namespace Tarn
