// Variable creators, quantisation builders, builders with several outputs and the two composite
// activations.
#include <cstring>
#include <utility>

#include "tarn/core/messages.h"
#include "tarn/express/op_builder.h"
#include "tarn/express/ops.h"

namespace Tarn {
namespace Express {
namespace {

using detail::fromParam;
using detail::fromRecord;

// The creators of constants all end here. Expr::COPY asks the expression to take its own copy,
// which lets callers pass the address of a local value or a temporary vector.
VARP dataVariable(const void* data, INTS dims, Dimensionformat format, halide_type_t type,
                  VARP::InputType kind) {
    Variable::Info info;
    info.dims = std::move(dims);
    info.layout = format;
    info.elementType = type;
    return Variable::create(Expr::create(std::move(info), data, kind, Expr::COPY));
}

// Rounds up to whole bytes: 1 bit and 8 bits take 1 byte, 32 bits take 4. Lanes are not counted.
int elementBytes(halide_type_t type) { return (type.bits + 7) / 8; }

}  // namespace

VARP _Const(const void* data, INTS dims, Dimensionformat format, halide_type_t type) {
    return dataVariable(data, std::move(dims), format, type, VARP::CONSTANT);
}

VARP _Const(float value, INTS dims, Dimensionformat format) {
    Variable::Info info;
    // Copied rather than moved, since `dims` is needed again for the variable itself.
    info.dims = dims;
    info.layout = format;
    info.syncSize();
    // A shape without elements has nothing to fill, so the variable is made with no data instead
    // of a vector of zero or negative size.
    if (info.elementCount <= 0) {
        return dataVariable(nullptr, std::move(dims), format, halide_type_of<float>(),
                            VARP::CONSTANT);
    }
    // Repeats the value once per element: dims {2, 3} give six copies.
    std::vector<float> values(info.elementCount, value);
    return dataVariable(values.data(), std::move(dims), format, halide_type_of<float>(),
                        VARP::CONSTANT);
}

VARP _TrainableParam(const void* data, INTS dims, Dimensionformat format, halide_type_t type) {
    VARP v = _Const(data, std::move(dims), format, type);
    // The variable is built as a constant and then changed to trainable; a null from _Const is
    // passed on untouched.
    if (v != nullptr) v.fix(VARP::TRAINABLE);
    return v;
}

VARP _TrainableParam(float value, INTS dims, Dimensionformat format) {
    VARP v = _Const(value, std::move(dims), format);
    if (v != nullptr) v.fix(VARP::TRAINABLE);
    return v;
}

VARP _Scalar(const void* data, halide_type_t type) {
    return dataVariable(data, {}, NHWC, type, VARP::CONSTANT);
}

// The shallow form is a second variable on the same expression and output index. The deep form
// makes a new input of the same shape, layout and type and copies the present values into it, so
// it no longer depends on the source's expression.
VARP _Clone(VARP source, bool deepCopy) {
    if (source == nullptr || source->expr().first == nullptr) return nullptr;
    if (!deepCopy) return Variable::create(source->expr().first, source->expr().second);
    const Variable::Info* info = source->getInfo();
    const void* data = source->readInternal(false);
    if (info == nullptr) {
        TARN_PRINT("Source buffer info is not available.\n");
        return nullptr;
    }
    VARP copy = _Input(info->dims, static_cast<Dimensionformat>(info->layout), info->elementType);
    if (copy == nullptr) return nullptr;
    void* target = copy->writeInternal(true);
    // Nothing is copied for an empty shape or when either side gives no memory.
    if (info->elementCount != 0 && data != nullptr && target != nullptr) {
        // The count is widened before the multiplication so that a large tensor's byte size does
        // not overflow int; six floats give 24 bytes.
        std::memcpy(target, data,
                    static_cast<size_t>(info->elementCount) * elementBytes(info->elementType));
    }
    return copy;
}

namespace {

// Checks the inputs of a quantisation builder, printing why it refuses; fills the scales.
bool quantInputs(VARP& x, VARP& scale, bool toInt8, std::vector<float>& scales) {
    const Variable::Info* xInfo = x == nullptr ? nullptr : x->getInfo();
    const Variable::Info* scaleInfo = scale == nullptr ? nullptr : scale->getInfo();
    // The scale is read while the op is being built, because its values are stored in the op's
    // parameter. It must be readable now, and later changes to it do not reach the op.
    const auto* scaleData =
        scale == nullptr ? nullptr : static_cast<const float*>(scale->readInternal(false));
    if (xInfo == nullptr || scaleInfo == nullptr || scaleData == nullptr) {
        if (toInt8) {
            TARN_PRINT("Error for FloatToInt8 because var not ready\n");
        } else {
            TARN_PRINT("Error for _Int8ToFloat because var not ready\n");
        }
        return false;
    }
    if (toInt8 && (xInfo->layout != NC4HW4 || xInfo->elementType.code != halide_type_float)) {
        TARN_PRINT("Not Support Input for FloatToInt8 because var not NC4HW4 or not float\n");
        return false;
    }
    // Only the type code is compared, so the bit width plays no part in this test.
    if (!toInt8 && (xInfo->layout != NC4HW4 || xInfo->elementType.code != halide_type_int)) {
        TARN_PRINT("Not Support Input for _Int8ToFloat because var not NC4HW4 or not int8\n");
        return false;
    }
    const int count = scaleInfo->elementCount;
    // The channel count is dimension 1. With fewer than two dimensions it is 0, which leaves a
    // single scale as the only usable choice.
    const int channels = xInfo->dims.size() > 1 ? xInfo->dims[1] : 0;
    // One scale serves the whole tensor, otherwise there must be one per channel: with 3 channels,
    // 1 or 3 scales pass and 2 are refused.
    if (count != 1 && count != channels) {
        if (toInt8) {
            TARN_PRINT("Scale's size not match input's channel: %d - %d\n", count, channels);
        } else {
            TARN_PRINT("_Int8ToFloat Scale's size not match input's channel\n");
        }
        return false;
    }
    scales.assign(scaleData, scaleData + count);
    return true;
}

}  // namespace

VARP _FloatToInt8(VARP x, VARP scale, int8_t, int8_t) {
    Int8ScaleParamT param;
    if (!quantInputs(x, scale, true, param.tensorScale)) return nullptr;
    // `x` may be moved only now, after quantInputs has looked at its shape and type.
    return fromParam(OpType_FloatToInt8, std::move(param), {std::move(x)});
}

VARP _FloatToInt8(VARP x, VARP scale, int8_t minValue, int8_t maxValue, int8_t zeroPoint) {
    Int8ScaleParamT param;
    if (!quantInputs(x, scale, true, param.tensorScale)) return nullptr;
    param.zeroPoint = zeroPoint;
    param.clampMin = minValue;
    param.clampMax = maxValue;
    return fromParam(OpType_FloatToInt8, std::move(param), {std::move(x)});
}

VARP _Int8ToFloat(VARP x, VARP scale) {
    Int8ScaleParamT param;
    if (!quantInputs(x, scale, false, param.tensorScale)) return nullptr;
    return fromParam(OpType_Int8ToFloat, std::move(param), {std::move(x)});
}

VARP _Int8ToFloat(VARP x, VARP scale, int8_t zeroPoint) {
    Int8ScaleParamT param;
    if (!quantInputs(x, scale, false, param.tensorScale)) return nullptr;
    param.zeroPoint = zeroPoint;
    return fromParam(OpType_Int8ToFloat, std::move(param), {std::move(x)});
}

VARPS _Split(VARP value, INTS sizes, int axis) {
    // One number is the count of outputs, several are one size per output: {3} gives 3 outputs and
    // {2, 4} gives 2.
    const int outputs = sizes.size() == 1 ? sizes[0] : static_cast<int>(sizes.size());
    OpT op;
    op.type = OpType_Slice;
    SliceParamT param;
    param.axis = axis;
    param.slicePoints = sizes;
    param.sliceMode = SliceMode_Sizes;
    op.param.Set(std::move(param));
    if (outputs < 0) {
        TARN_PRINT("Split needs sizes that are not negative\n");
        return {};
    }
    return fromRecord(op, {std::move(value)}, outputs);
}

VARPS _Unstack(VARP value, int axis) {
    // The number of outputs is fixed when the op is built, so the shape must be known already.
    const Variable::Info* info = value == nullptr ? nullptr : value->getInfo();
    if (info == nullptr || info->dims.empty()) {
        TARN_PRINT("Unstack needs a value of rank 1 or more with a known shape\n");
        return {};
    }
    const int rank = static_cast<int>(info->dims.size());
    // Brings the axis into 0 to rank - 1. For rank 4, -1 stays -1 after the remainder and becomes
    // 3, while 5 wraps round to 1 and is not refused.
    axis %= rank;
    if (axis < 0) axis += rank;
    const int outputs = info->dims[axis];
    OpT op;
    op.type = OpType_Unpack;
    AxisParamT param;
    param.axis = axis;
    op.param.Set(std::move(param));
    // A negative extent is not a usable count, so it yields no outputs.
    return fromRecord(op, {std::move(value)}, outputs < 0 ? 0 : outputs);
}

VARPS _Moments(VARP x, INTS, VARP, bool) {
    OpT op;
    op.type = OpType_Moments;
    MomentsParamT param;
    param.dims = {2, 3};
    param.keepDims = true;
    param.dataType = DataType_Float32;
    op.param.Set(std::move(param));
    return fromRecord(op, {std::move(x)}, 2);
}

VARPS _DetectionPostProcess(VARP boxes, VARP scores, VARP anchors, int classCount,
                            int maxDetections, int maxClassesPerDetection, int detectionsPerClass,
                            float nmsScoreThreshold, float iouThreshold, bool regularNms,
                            std::vector<float> centerSizeEncoding) {
    OpT op;
    op.type = OpType_DetectionPostProcess;
    DetectionPostProcessParamT param;
    param.maxDetections = maxDetections;
    param.maxClassesPerDetection = maxClassesPerDetection;
    // detectionsPerClass travels in `intA` and regularNms in `boolA`; a reader of the record has
    // to look for them there.
    param.intA = detectionsPerClass;
    param.nmsScoreThreshold = nmsScoreThreshold;
    param.iouThreshold = iouThreshold;
    param.numClasses = classCount;
    param.boolA = regularNms;
    param.centerSizeEncoding = std::move(centerSizeEncoding);
    op.param.Set(std::move(param));
    return fromRecord(op, {std::move(boxes), std::move(scores), std::move(anchors)}, 4);
}

VARPS _TopKV2(VARP input, VARP k) {
    OpT op;
    op.type = OpType_TopKV2;
    // `k` is an input of the op and not a stored parameter, so the record carries only the type.
    return fromRecord(op, {std::move(input), std::move(k)}, 2);
}

VARP _Softplus(VARP x) { return _Log(_Add(_Exp(std::move(x)), _Const(1.0f, {}, NHWC))); }

VARP _Softsign(VARP x) {
    // Taken in a statement of its own, before `x` is moved: within one call the order of
    // evaluating arguments is not fixed, and _Abs could be handed an emptied handle.
    VARP absolute = _Abs(x);
    return _Divide(std::move(x), _Add(std::move(absolute), _Const(1.0f, {}, NHWC)));
}

}  // namespace Express
}  // namespace Tarn
