// Math builders. The unary, binary and reduction families sit behind VARP's operators, so they
// serialise their op directly and hand the buffer over instead of packing a record.
#include <memory>
#include <utility>

#include "tarn/express/op_builder.h"
#include "tarn/express/ops.h"

namespace Tarn {
namespace Express {
namespace detail {

// Makes one expression and a variable for each of its outputs. The variables share the expression
// and differ only in their output index, so result i stands for output i.
VARPS fromRecord(const OpT& op, VARPS inputs, int outputCount) {
    EXPRP expr = Expr::create(&op, std::move(inputs), outputCount);
    VARPS outputs;
    for (int i = 0; i < outputCount; ++i) outputs.push_back(Variable::create(expr, i));
    return outputs;
}

// For ops that are fully described by their type and inputs. The [0] relies on the output count of
// 1 passed here.
VARP fromType(OpType type, VARPS inputs) {
    OpT op;
    op.type = type;
    return fromRecord(op, std::move(inputs), 1)[0];
}

// The caller must have finished the parameter table in this same builder: FlatBuffers does not
// allow one table to be built inside another, and an offset means nothing in a different buffer.
// The builder gives up its memory here, so the caller is done with it afterwards.
VARP fromBuilder(flatbuffers::FlatBufferBuilder& builder, OpType type, OpParameter paramType,
                 flatbuffers::Offset<void> param, VARPS inputs) {
    OpBuilder op(builder);
    op.add_type(type);
    op.add_param(param);
    // The union is stored as two fields. A reader picks the table type from this one, so it has to
    // match the table behind param.
    op.add_param_type(paramType);
    builder.Finish(op.Finish());
    auto storage = std::make_shared<BufferStorage>();
    size_t size = 0, offset = 0;
    // ReleaseRaw passes ownership of the whole allocation and fills in both numbers, so it must
    // run before they are stored. FlatBuffers writes from the end of the buffer towards its start,
    // so the op begins at offset and not at 0. If the finished op took 40 bytes of a 1024-byte
    // allocation, size would be 1024 and offset 984.
    storage->memory = builder.ReleaseRaw(size, offset);
    storage->capacity = size;
    storage->offset = offset;
    return Variable::create(Expr::create(std::move(storage), std::move(inputs), 1));
}

}  // namespace detail

namespace {

using detail::fromBuilder;
using detail::fromParam;
using detail::fromType;

// The parameter table is finished before fromBuilder opens the op table. Union() drops the table's
// type from the offset, so the compiler can't check that it agrees with the OpParameter value
// given beside it.
VARP unary(VARP x, UnaryOpKind code) {
    flatbuffers::FlatBufferBuilder builder(1024);
    auto param = CreateUnaryOpParam(builder, code);
    return fromBuilder(builder, OpType_UnaryOp, OpParameter_UnaryOpParam, param.Union(),
                       {std::move(x)});
}

// Input 0 is x and input 1 is y. The order matters for codes such as Subtract, Divide and Greater.
VARP binary(VARP x, VARP y, BinaryOpKind code) {
    flatbuffers::FlatBufferBuilder builder(1024);
    auto param = CreateBinaryOpParam(builder, code);
    return fromBuilder(builder, OpType_BinaryOp, OpParameter_BinaryOpParam, param.Union(),
                       {std::move(x), std::move(y)});
}

VARP reduce(VARP x, const INTS& axes, ReductionType kind, bool keepDims) {
    flatbuffers::FlatBufferBuilder builder(1024);
    // An empty list writes no vector at all, not an empty one.
    flatbuffers::Offset<flatbuffers::Vector<int32_t>> axesOffset;
    // The vector has to be written before the table builder below is opened, because FlatBuffers
    // can't create a vector while a table is under construction.
    if (!axes.empty()) axesOffset = builder.CreateVector(axes);
    ReductionParamBuilder table(builder);
    table.add_operation(kind);
    table.add_keepDims(keepDims);
    // The test is repeated because axesOffset is still null for an empty list; the field is then
    // left absent from the table.
    if (!axes.empty()) table.add_axes(axesOffset);
    auto param = table.Finish();
    return fromBuilder(builder, OpType_Reduction, OpParameter_ReductionParam, param.Union(),
                       {std::move(x)});
}

// The axes come as a second input; the table has none.
VARP reduceMutable(VARP x, VARP axes, ReductionType kind, bool keepDims) {
    // Reached through the names that TARN_REDUCE forms by appending Mutable, such as
    // _ReduceSumMutable. The op type and table are those of reduce(), so only the second input and
    // the absent axes field tell the two forms apart.
    flatbuffers::FlatBufferBuilder builder(1024);
    ReductionParamBuilder table(builder);
    table.add_operation(kind);
    table.add_keepDims(keepDims);
    auto param = table.Finish();
    return fromBuilder(builder, OpType_Reduction, OpParameter_ReductionParam, param.Union(),
                       {std::move(x), std::move(axes)});
}

// Fills a record and goes through fromParam, unlike the binary family above. The coefficients are
// passed on as given, and their number is not checked here.
VARP eltwise(VARP x, VARP y, EltwiseType kind, std::vector<float> coeff) {
    EltwiseParamT param;
    param.type = kind;
    param.coeff = std::move(coeff);
    return fromParam(OpType_Eltwise, std::move(param), {std::move(x), std::move(y)});
}

// Bundles the quantisation values of one tensor. The result is a unique_ptr because that is how
// the record of the op owns its nested tables. The lengths of the four vectors are not compared.
std::unique_ptr<Int8ScaleParamT> quantRecord(std::vector<int8_t> weight, std::vector<int32_t> bias,
                                             std::vector<float> scale,
                                             std::vector<float> tensorScale) {
    auto record = std::make_unique<Int8ScaleParamT>();
    record->weight = std::move(weight);
    record->bias = std::move(bias);
    record->scale = std::move(scale);
    record->tensorScale = std::move(tensorScale);
    return record;
}

}  // namespace

// The code is pasted onto the enum prefix, so the second argument must be spelled exactly as the
// enumerator's suffix. The binary and reduction lists further down work the same way, and there
// the two names may differ: _BiasAdd uses the code Add, and _ReduceMax uses Maximum.
#define TARN_UNARY(name, code) \
    VARP name(VARP x) { return unary(std::move(x), UnaryOpKind_##code); }
// This line expands to a function _Abs(VARP x) that returns unary(std::move(x), UnaryOpKind_Abs).
TARN_UNARY(_Abs, Abs)
TARN_UNARY(_Negative, Negative)
TARN_UNARY(_Floor, Floor)
TARN_UNARY(_Ceil, Ceil)
TARN_UNARY(_Square, Square)
TARN_UNARY(_Sqrt, Sqrt)
TARN_UNARY(_Rsqrt, Rsqrt)
TARN_UNARY(_Exp, Exp)
TARN_UNARY(_Log, Log)
TARN_UNARY(_Sin, Sin)
TARN_UNARY(_Cos, Cos)
TARN_UNARY(_Tan, Tan)
TARN_UNARY(_Asin, Asin)
TARN_UNARY(_Acos, Acos)
TARN_UNARY(_Atan, Atan)
TARN_UNARY(_Reciprocal, Reciprocal)
TARN_UNARY(_Log1p, Log1p)
TARN_UNARY(_Acosh, Acosh)
TARN_UNARY(_Sinh, Sinh)
TARN_UNARY(_Asinh, Asinh)
TARN_UNARY(_Atanh, Atanh)
TARN_UNARY(_Sign, Sign)
TARN_UNARY(_Round, Round)
TARN_UNARY(_Cosh, Cosh)
TARN_UNARY(_Erf, Erf)
TARN_UNARY(_Erfc, Erfc)
TARN_UNARY(_Erfinv, Erfinv)
TARN_UNARY(_Expm1, Expm1)
#undef TARN_UNARY

#define TARN_BINARY(name, code) \
    VARP name(VARP x, VARP y) { return binary(std::move(x), std::move(y), BinaryOpKind_##code); }
TARN_BINARY(_Add, Add)
TARN_BINARY(_Subtract, Subtract)
TARN_BINARY(_Multiply, Multiply)
TARN_BINARY(_Pow, Pow)
TARN_BINARY(_Divide, Divide)
TARN_BINARY(_Minimum, Minimum)
TARN_BINARY(_Maximum, Maximum)
TARN_BINARY(_Greater, Greater)
TARN_BINARY(_GreaterEqual, GreaterEqual)
TARN_BINARY(_Less, Less)
TARN_BINARY(_FloorDiv, FloorDiv)
TARN_BINARY(_SquaredDifference, SquaredDifference)
TARN_BINARY(_Equal, Equal)
TARN_BINARY(_LessEqual, LessEqual)
TARN_BINARY(_FloorMod, FloorMod)
TARN_BINARY(_Atan2, Atan2)
TARN_BINARY(_LogicalOr, LogicalOr)
TARN_BINARY(_NotEqual, NotEqual)
TARN_BINARY(_BiasAdd, Add)
#undef TARN_BINARY

#define TARN_REDUCE(name, kind)                                                                  \
    VARP name(VARP input, INTS axes, bool keepDims) {                                            \
        return reduce(std::move(input), axes, ReductionType_##kind, keepDims);                   \
    }                                                                                            \
    VARP name##Mutable(VARP input, VARP axes, bool keepDims) {                                   \
        return reduceMutable(std::move(input), std::move(axes), ReductionType_##kind, keepDims); \
    }
TARN_REDUCE(_ReduceSum, Sum)
TARN_REDUCE(_ReduceMean, Mean)
TARN_REDUCE(_ReduceMax, Maximum)
TARN_REDUCE(_ReduceMin, Minimum)
TARN_REDUCE(_ReduceProd, Prod)
TARN_REDUCE(_ReduceAny, Any)
TARN_REDUCE(_ReduceAll, All)
#undef TARN_REDUCE

VARP _Prod(VARP x, VARP y, std::vector<float> coeff) {
    // Builds an Eltwise op with coefficients, whereas _Multiply builds a BinaryOp that has none.
    // The three functions below relate to _Add, _Maximum and _Subtract in the same way.
    return eltwise(std::move(x), std::move(y), EltwiseType_Prod, std::move(coeff));
}
VARP _Sum(VARP x, VARP y, std::vector<float> coeff) {
    return eltwise(std::move(x), std::move(y), EltwiseType_Sum, std::move(coeff));
}
VARP _Max(VARP x, VARP y, std::vector<float> coeff) {
    return eltwise(std::move(x), std::move(y), EltwiseType_Max, std::move(coeff));
}
VARP _Sub(VARP x, VARP y, std::vector<float> coeff) {
    return eltwise(std::move(x), std::move(y), EltwiseType_Sub, std::move(coeff));
}

// The twelve vectors are three groups of four, for x, y and the output, each in the order weight,
// bias, scale, tensor scale. They are stored in the op's record; only x and y become graph inputs.
// Neighbouring groups have the same types, so swapped arguments would still compile.
#define TARN_INT8_ELTWISE(name, kind)                                                             \
    VARP name(VARP x, VARP y, std::vector<int8_t> xWeight, std::vector<int32_t> xBias,            \
              std::vector<float> xScale, std::vector<float> xTensorScale,                         \
              std::vector<int8_t> yWeight, std::vector<int32_t> yBias, std::vector<float> yScale, \
              std::vector<float> yTensorScale, std::vector<int8_t> outWeight,                     \
              std::vector<int32_t> outBias, std::vector<float> outScale,                          \
              std::vector<float> outTensorScale) {                                                \
        EltwiseInt8ParamT param;                                                                  \
        param.type = EltwiseType_##kind;                                                          \
        param.input0Scales = quantRecord(std::move(xWeight), std::move(xBias), std::move(xScale), \
                                         std::move(xTensorScale));                                \
        param.input1Scales = quantRecord(std::move(yWeight), std::move(yBias), std::move(yScale), \
                                         std::move(yTensorScale));                                \
        param.outputScales = quantRecord(std::move(outWeight), std::move(outBias),                \
                                         std::move(outScale), std::move(outTensorScale));         \
        return fromParam(OpType_EltwiseInt8, std::move(param), {std::move(x), std::move(y)});     \
    }
// The four functions differ only in the EltwiseType they store; the op type is EltwiseInt8 for
// each.
TARN_INT8_ELTWISE(_EltwiseProdInt8, Prod)
TARN_INT8_ELTWISE(_EltwiseSumInt8, Sum)
TARN_INT8_ELTWISE(_EltwiseMaxInt8, Max)
TARN_INT8_ELTWISE(_EltwiseSubInt8, Sub)
#undef TARN_INT8_ELTWISE

VARP _Sigmoid(VARP x) { return fromType(OpType_Sigmoid, {std::move(x)}); }
// Like _Sigmoid, this has an op type of its own, so it does not go through unary() and carries no
// parameter.
VARP _Tanh(VARP x) { return fromType(OpType_TanH, {std::move(x)}); }
// The shape is a graph input and not a stored parameter, so it may itself be the result of other
// expressions.
VARP _BroadcastTo(VARP tensor, VARP shape) {
    return fromType(OpType_BroadcastTo, {std::move(tensor), std::move(shape)});
}
VARP _UnravelIndex(VARP indices, VARP dims) {
    return fromType(OpType_UnravelIndex, {std::move(indices), std::move(dims)});
}
VARP _LinSpace(VARP start, VARP stop, VARP num) {
    return fromType(OpType_LinSpace, {std::move(start), std::move(stop), std::move(num)});
}
// The op sees its inputs by position only: indices, then updates, then shape.
VARP _ScatterNd(VARP indices, VARP updates, VARP shape) {
    return fromType(OpType_ScatterNd, {std::move(indices), std::move(updates), std::move(shape)});
}

VARP _MatMul(VARP a, VARP b, bool transposeA, bool transposeB) {
    MatMulParamT param;
    param.transposeA = transposeA;
    param.transposeB = transposeB;
    return fromParam(OpType_MatMul, std::move(param), {std::move(a), std::move(b)});
}

// Uses a separate op type and record from _MatMul, though the flags have the same field names:
// transposeX is stored as transposeA and transposeY as transposeB.
VARP _BatchMatMul(VARP x, VARP y, bool transposeX, bool transposeY) {
    BatchMatMulParamT param;
    param.transposeA = transposeX;
    param.transposeB = transposeY;
    return fromParam(OpType_BatchMatMul, std::move(param), {std::move(x), std::move(y)});
}

VARP _Normalize(VARP x, int32_t acrossSpatial, int32_t channelShared, float eps,
                std::vector<float> scale) {
    NormalizeParamT param;
    param.acrossSpatial = acrossSpatial;
    // The channelShared argument travels in the field called intA.
    param.intA = channelShared;
    param.eps = eps;
    param.scale = std::move(scale);
    return fromParam(OpType_Normalize, std::move(param), {std::move(x)});
}

// Maps the element type to the schema's DataType. Floats are matched by code alone, integers by
// code and width together, so a signed 32-bit integer gives DataType_Int32.
VARP _Cast(VARP x, halide_type_t type) {
    CastParamT param;
    // This value stays when no branch matches, as for a 1-bit unsigned type, and the op is built
    // with it all the same.
    param.dstType = DataType_Invalid;
    if (type.code == halide_type_float) {
        param.dstType = DataType_Float32;
    } else if (type.code == halide_type_uint && type.bits == 8) {
        param.dstType = DataType_UInt8;
    } else if (type.code == halide_type_int && type.bits == 8) {
        param.dstType = DataType_Int8;
    } else if (type.code == halide_type_int && type.bits == 32) {
        param.dstType = DataType_Int32;
    }
    return fromParam(OpType_Cast, std::move(param), {std::move(x)});
}

// Depth and the two fill values are graph inputs, in this fixed order; only the axis is stored in
// the op.
VARP _OneHot(VARP indices, VARP depth, VARP onValue, VARP offValue, int axis) {
    OneHotParamT param;
    param.axis = axis;
    return fromParam(
        OpType_OneHot, std::move(param),
        {std::move(indices), std::move(depth), std::move(onValue), std::move(offValue)});
}

VARP _ArgMax(VARP x, int axis) {
    ArgMaxParamT param;
    param.axis = axis;
    return fromParam(OpType_ArgMax, std::move(param), {std::move(x)});
}

// Shares the ArgMaxParamT record with _ArgMax. The op type alone tells the two apart.
VARP _ArgMin(VARP x, int axis) {
    ArgMaxParamT param;
    param.axis = axis;
    return fromParam(OpType_ArgMin, std::move(param), {std::move(x)});
}

// The operators copy this handle as the first input and compute nothing here: each returns a
// variable of a new expression.
VARP VARP::operator+(VARP other) const { return _Add(*this, std::move(other)); }
VARP VARP::operator-(VARP other) const { return _Subtract(*this, std::move(other)); }
VARP VARP::operator*(VARP other) const { return _Multiply(*this, std::move(other)); }
VARP VARP::operator/(VARP other) const { return _Divide(*this, std::move(other)); }
// The false means that reduced axes are not kept with extent 1. An empty list leaves the axes
// field out of the op, as reduce() does.
VARP VARP::mean(std::vector<int> dims) const { return _ReduceMean(*this, std::move(dims), false); }
VARP VARP::sum(std::vector<int> dims) const { return _ReduceSum(*this, std::move(dims), false); }

}  // namespace Express
}  // namespace Tarn
