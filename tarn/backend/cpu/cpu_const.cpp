/*
 * Fills constants and gathers slices by copying bytes, with resize doing the preparation for
 * execution. A constant is written completely at resize, with half floats widened on the way, so
 * its execution has nothing left to do. The gathers validate their shapes or axis at resize and
 * keep the results in members, so a resize must succeed before each execution with new shapes.
 * Index values are checked only while executing, and a bad one yields a zeroed slice instead of an
 * error.
 */
#include "tarn/backend/cpu/cpu_const.h"

#include <cstring>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {
namespace {

// A type of zero width counts as one byte, so the result can be used as a divisor.
int elementBytes(const Tensor* tensor) {
    const int bytes = tensor->getType().bytes();
    return bytes > 0 ? bytes : 1;
}

}  // namespace

// Builds the float's bit pattern with integer steps. For example 0x3c00 has exponent 15, which
// becomes 127, and so gives 1.0.
float halfToFloat(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1fu;
    uint32_t mantissa = half & 0x3ffu;
    uint32_t bits;
    // The top exponent marks infinity or NaN; the shifted mantissa keeps a NaN from turning into
    // infinity.
    if (exponent == 0x1f) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else if (exponent != 0) {
        // The exponent biases are 15 and 127, hence the 112; the mantissa grows from 10 to 23
        // bits, hence the shift by 13.
        bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
    } else if (mantissa == 0) {
        bits = sign;
    } else {
        // A subnormal half is a normal float: shift the leading one into the hidden bit.
        exponent = 113;
        // Ends because the mantissa is not zero here. The smallest half, 0x0001, takes ten shifts,
        // leaving exponent 103 and the value 2^-24.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --exponent;
        }
        bits = sign | (exponent << 23) | ((mantissa & 0x3ffu) << 13);
    }
    float value;
    // Copying the bits avoids reading an integer through a float pointer, which the aliasing rules
    // forbid.
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// Needs the output's memory to exist already at resize. An empty output succeeds before its
// pointer or the stored data is looked at.
ErrorCode CPUConst::onResize(const std::vector<Tensor*>&, const std::vector<Tensor*>& outputs) {
    const Blob* blob = mOp->param_as_Blob();
    if (blob == nullptr || outputs.empty()) return ERROR_UNSUPPORTED;
    Tensor* output = outputs[0];
    const int size = output->size();
    if (size < 0) return ERROR_UNSUPPORTED;
    if (size == 0) return ERROR_NONE;
    if (output->host<void>() == nullptr) return ERROR_UNSUPPORTED;
    // Stored halves take two bytes per element while the output takes four, so the sizes are
    // compared by element: a 24-byte output needs 12 stored bytes.
    if (blob->dataType() == DataType_HalfAsFloat) {
        const int count = size / elementBytes(output);
        const auto* halves = blob->uint8s();
        if (halves == nullptr || halves->size() / 2 < static_cast<std::size_t>(count)) {
            return ERROR_UNSUPPORTED;
        }
        float* out = output->host<float>();
        const uint8_t* bytes = halves->data();
        for (int i = 0; i < count; ++i) {
            // Assembles each half low byte first, so bytes 0x00, 0x3c give 0x3c00, and the blob
            // needs no 16-bit alignment.
            out[i] = halfToFloat(static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
        }
        return ERROR_NONE;
    }
    const void* data = OpCommonUtils::blobData(mOp);
    // A larger blob is accepted, and only the output's size is copied from it.
    if (data == nullptr || OpCommonUtils::blobDataBytes(mOp) < static_cast<std::size_t>(size)) {
        return ERROR_UNSUPPORTED;
    }
    std::memcpy(output->host<void>(), data, size);
    return ERROR_NONE;
}

// Splits the work by the tuple length k, the last dimension of the indices. For params of 4x5x6
// and indices of 7x2, k is 2, there are 7 tuples, a slice has 6 elements and the strides are 30
// and 6.
ErrorCode CPUGatherND::onResize(const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs) {
    const Tensor* params = inputs[0];
    const Tensor* indices = inputs[1];
    const int rank = params->dimensions();
    const int k = indices->dimensions() > 0 ? indices->length(indices->dimensions() - 1) : 0;
    // Each tuple entry addresses one leading dimension, so a tuple longer than the rank has
    // nothing to index.
    if (k > rank || k < 0) return ERROR_UNSUPPORTED;
    mGatherCount = 1;
    for (int i = 0; i + 1 < indices->dimensions(); ++i) mGatherCount *= indices->length(i);
    mSliceElements = 1;
    for (int i = k; i < rank; ++i) mSliceElements *= params->length(i);
    mIndexStrides.assign(k, 1);
    mExtents.assign(k, 0);
    int remaining = params->elementSize();
    for (int j = 0; j < k; ++j) {
        mExtents[j] = params->length(j);
        // Dividing out one extent at a time leaves the elements behind each step of that
        // dimension: 120 / 4 = 30, then 30 / 5 = 6. An extent of 0 gives stride 0 and avoids the
        // division.
        remaining = mExtents[j] > 0 ? remaining / mExtents[j] : 0;
        mIndexStrides[j] = remaining;
    }
    return ERROR_NONE;
}

ErrorCode CPUGatherND::onExecute(const std::vector<Tensor*>& inputs,
                                 const std::vector<Tensor*>& outputs) {
    const Tensor* params = inputs[0];
    const int32_t* indices = inputs[1]->host<int32_t>();
    const int bytes = elementBytes(outputs[0]);
    const uint8_t* source = params->host<uint8_t>();
    uint8_t* destination = outputs[0]->host<uint8_t>();
    const int k = static_cast<int>(mIndexStrides.size());
    const std::size_t slice = static_cast<std::size_t>(mSliceElements) * bytes;
    const int workIndex = static_cast<const CPUBackend*>(backend())->runtime()->workIndex();
    // One task per tuple, each writing only its own output slice, so they need no locking. They
    // use this method's locals by reference, which must stay alive until the tasks end.
    ThreadPool::enqueue({[&](int t) {
                             std::size_t offset = 0;
                             bool inside = true;
                             for (int j = 0; j < k; ++j) {
                                 const int v = indices[static_cast<std::size_t>(t) * k + j];
                                 inside &= v >= 0 && v < mExtents[j];
                                 // A negative entry wraps in this unsigned sum, but the offset is
                                 // used only if every entry was in range. With strides 30 and 6,
                                 // the tuple (2, 3) gives element 78.
                                 offset += static_cast<std::size_t>(v) * mIndexStrides[j];
                             }
                             uint8_t* out = destination + t * slice;
                             if (inside) {
                                 std::memcpy(out, source + offset * bytes, slice);
                             } else {
                                 std::memset(out, 0, slice);
                             }
                         },
                         mGatherCount},
                        workIndex);
    return ERROR_NONE;
}

// The axis defaults to 0, is replaced by a third input if that has data, and finally by the op's
// AxisParam, which wins over both. The third input is read here, so it must be filled before
// resize.
ErrorCode CPUGather::onResize(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>&) {
    int axis = 0;
    if (inputs.size() == 3 && inputs[2]->host<int32_t>() != nullptr &&
        inputs[2]->elementSize() > 0) {
        axis = inputs[2]->host<int32_t>()[0];
    }
    if (const AxisParam* param = mOp->param_as_AxisParam()) axis = param->axis();
    const int rank = inputs[0]->dimensions();
    // Rank 3 accepts -3 to 2, and -1 becomes 2; params of rank 0 have no valid axis.
    if (axis < -rank || axis >= rank) return ERROR_MODEL_RELEASED;
    mAxis = axis < 0 ? axis + rank : axis;
    return ERROR_NONE;
}

// Treats params as outer x extent x inner. For 2x5x3 and axis 1, outer is 2 and a slice has 3
// elements, so index 4 in the second outer block starts at element (1 * 5 + 4) * 3 = 27.
ErrorCode CPUGather::onExecute(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    const Tensor* params = inputs[0];
    const Tensor* indexTensor = inputs[1];
    const int count = indexTensor->elementSize();
    const int32_t* indices = indexTensor->host<int32_t>();
    int outer = 1, inner = 1;
    for (int i = 0; i < mAxis; ++i) outer *= params->length(i);
    for (int i = mAxis + 1; i < params->dimensions(); ++i) inner *= params->length(i);
    const int extent = params->length(mAxis);
    const std::size_t slice = static_cast<std::size_t>(inner) * elementBytes(outputs[0]);
    const uint8_t* source = params->host<uint8_t>();
    uint8_t* out = outputs[0]->host<uint8_t>();
    for (int o = 0; o < outer; ++o) {
        for (int i = 0; i < count; ++i) {
            const int v = indices[i];
            if (v >= 0 && v < extent) {
                std::memcpy(out, source + (static_cast<std::size_t>(o) * extent + v) * slice,
                            slice);
            } else {
                std::memset(out, 0, slice);
            }
            // Advances after zeroed slices too, so each index keeps its position in the output.
            out += slice;
        }
    }
    return ERROR_NONE;
}

namespace {

class CPUConstCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>&, const std::vector<Tensor*>&, const Op* op,
                        Backend* backend) const override {
        return new CPUConst(backend, op);
    }
};

class CPUGatherNDCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>&, const std::vector<Tensor*>&, const Op*,
                        Backend* backend) const override {
        // The op is not passed on, since everything GatherND needs comes from its tensors.
        return new CPUGatherND(backend);
    }
};

class CPUGatherCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>&, const std::vector<Tensor*>&, const Op* op,
                        Backend* backend) const override {
        return new CPUGather(backend, op);
    }
};

}  // namespace

bool registerCPUConstCreators() {
    static const CPUConstCreator creator;
    const bool constant = CPUBackend::addCreator(OpType_Const, &creator);
    // The second registration is called before the first result is tested, so a failed first one
    // does not skip it.
    return CPUBackend::addCreator(OpType_TrainableParam, &creator) && constant;
}

bool registerCPUGatherNDCreator() {
    static const CPUGatherNDCreator creator;
    return CPUBackend::addCreator(OpType_GatherND, &creator);
}

bool registerCPUGatherCreators() {
    static const CPUGatherCreator creator;
    const bool gather = CPUBackend::addCreator(OpType_Gather, &creator);
    return CPUBackend::addCreator(OpType_GatherV2, &creator) && gather;
}

}  // namespace Tarn
