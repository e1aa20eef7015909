// TanH and Sigmoid become one UnaryOp command; ELU, Selu and Threshold become chains of UnaryOp,
// BinaryOp and Select commands over temporaries, with their scalars as constants of the op.
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// A one-element float constant of the op holding `value`, or null.
Tensor* scalarConstant(const Op* op, float value, GeometryComputer::Context& context) {
    // The empty shape makes a scalar, which the binary and select commands apply to every element
    // of the other operand. Callers receive a raw pointer, so they depend on the context keeping
    // its own reference after the local shared_ptr is gone.
    std::shared_ptr<Tensor> constant =
        context.allocConst(op, {}, halide_type_of<float>(), Tensor::TENSORFLOW);
    if (constant == nullptr || constant->host<float>() == nullptr) return nullptr;
    constant->host<float>()[0] = value;
    return constant.get();
}

// Packs a Select that takes `a` where the condition is nonzero and `b` elsewhere. The op needs
// nothing but its type; the meaning lies in the order of the three inputs, so swapping `a` and `b`
// inverts the result.
Command selectCommand(Tensor* condition, Tensor* a, Tensor* b, Tensor* output) {
    flatbuffers::FlatBufferBuilder builder(64);
    OpBuilder op(builder);
    op.add_type(OpType_Select);
    builder.Finish(op.Finish());
    return GeometryComputerUtils::packCommand(builder, {condition, a, b}, {output});
}

class GeometryTanH : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        // Everything that is not TanH is lowered as Sigmoid, so the registration below must list
        // just these two types; adding a third there needs a case here.
        const int kind = op->type() == OpType_TanH ? UnaryOpKind_TanH : UnaryOpKind_Sigmoid;
        buffer.commands.push_back(
            GeometryComputerUtils::buildUnaryCommand(kind, inputs[0], outputs[0]));
        return true;
    }
};

// y = x (ELU) or scale * x (Selu) where x > 0, else alpha * (e^x - 1) (Selu: scale * alpha).
class GeometryELU : public GeometryComputer {
  public:
    // The commands run in the order they are pushed, and each reads temporaries written by earlier
    // ones. For ELU with alpha 1, x = -1 gives exp 0.368, then -0.632, mask 0, and the output is
    // -0.632; x = 2 gives mask 1 and passes through as 2.
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        const bool selu = op->type() == OpType_Selu;
        float alpha = 0.0f, scale = 0.0f;
        // The parameters are read before the first command is pushed, so an op without them is
        // refused with the buffer untouched.
        if (selu) {
            const SeluParam* param = op->param_as_SeluParam();
            if (param == nullptr) return Lowering::refuse(op, "no SeluParam");
            scale = param->scale();
            // Folding the scale into alpha saves a multiplication on the negative side. With scale
            // 1.5 and alpha 2 the factor is 3, so x = -1 gives about -1.896, while x = 2 gives 1.5
            // * 2 = 3 through the positive side.
            alpha = param->scale() * param->alpha();
        } else {
            const FloatValueParam* param = op->param_as_FloatValueParam();
            if (param == nullptr) return Lowering::refuse(op, "no FloatValueParam");
            alpha = param->value();
        }
        Tensor* x = inputs[0];
        const halide_type_t type = x->getType();
        Tensor* exp = Lowering::heldTemporary(x, type, buffer);
        // Both sides are computed for every element and the choice is made only at the end. For a
        // large x, such as 100, the float exponential overflows to infinity, which does no harm
        // because the mask then picks the positive side.
        buffer.commands.push_back(
            GeometryComputerUtils::buildUnaryCommand(UnaryOpKind_Exp, x, exp));
        Tensor* one = scalarConstant(op, 1.0f, context);
        if (one == nullptr) return Lowering::refuse(op, "no memory for a constant");
        Tensor* expMinusOne = Lowering::heldTemporary(x, type, buffer);
        buffer.commands.push_back(GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Subtract,
                                                                            exp, one, expMinusOne));
        Tensor* alphaConstant = scalarConstant(op, alpha, context);
        if (alphaConstant == nullptr) return Lowering::refuse(op, "no memory for a constant");
        Tensor* negative = Lowering::heldTemporary(x, type, buffer);
        buffer.commands.push_back(GeometryComputerUtils::buildBinaryCommand(
            BinaryOpKind_Multiply, expMinusOne, alphaConstant, negative));
        Tensor* zero = scalarConstant(op, 0.0f, context);
        if (zero == nullptr) return Lowering::refuse(op, "no memory for a constant");
        // The comparison yields integers, so the mask is an int32 temporary shaped like x and not
        // one of x's own type. At x = 0 the mask is 0, and the negative side gives alpha * (1 - 1)
        // = 0, so the two sides meet there.
        Tensor* mask = Lowering::heldTemporary(x, halide_type_of<int32_t>(), buffer);
        buffer.commands.push_back(
            GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Greater, x, zero, mask));
        // ELU passes x itself to the select, with no copy; only Selu needs another temporary for
        // the scaled values.
        Tensor* positive = x;
        if (selu) {
            Tensor* scaleConstant = scalarConstant(op, scale, context);
            if (scaleConstant == nullptr) return Lowering::refuse(op, "no memory for a constant");
            positive = Lowering::heldTemporary(x, type, buffer);
            buffer.commands.push_back(GeometryComputerUtils::buildBinaryCommand(
                BinaryOpKind_Multiply, x, scaleConstant, positive));
        }
        buffer.commands.push_back(selectCommand(mask, positive, negative, outputs[0]));
        return true;
    }
};

// y = 1 where x > threshold, else 0.
class GeometryThreshold : public GeometryComputer {
  public:
    // The input is compared once and the mask then chooses between two scalars, so the output
    // takes its extent from the mask. With threshold 0.5, an input of 0.7 gives 1, while 0.5
    // itself gives 0 because the comparison is strict.
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        const FloatValueParam* param = op->param_as_FloatValueParam();
        if (param == nullptr) return Lowering::refuse(op, "no FloatValueParam");
        Tensor* threshold = scalarConstant(op, param->value(), context);
        if (threshold == nullptr) return Lowering::refuse(op, "no memory for a constant");
        Tensor* x = inputs[0];
        Tensor* mask = Lowering::heldTemporary(x, halide_type_of<int32_t>(), buffer);
        buffer.commands.push_back(
            GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Greater, x, threshold, mask));
        Tensor* zero = scalarConstant(op, 0.0f, context);
        Tensor* one = scalarConstant(op, 1.0f, context);
        if (zero == nullptr || one == nullptr) {
            return Lowering::refuse(op, "no memory for a constant");
        }
        // Here `one` is the value for a set mask and `zero` the one for a clear mask; the order
        // carries the meaning.
        buffer.commands.push_back(selectCommand(mask, one, zero, outputs[0]));
        return true;
    }
};

}  // namespace

// One instance serves both op types. That works because onCompute is const, keeps no state between
// calls and reads the type from the op it is given.
void registerGeometryTanH() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTanH>(),
                                               {OpType_TanH, OpType_Sigmoid});
}

// ELU and Selu share an instance as well, but they expect different parameter tables, which
// onCompute selects by op type.
void registerGeometryELU() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryELU>(),
                                               {OpType_ELU, OpType_Selu});
}

void registerGeometryThreshold() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryThreshold>(),
                                               {OpType_Threshold});
}

}  // namespace Tarn
