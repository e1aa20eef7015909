// BinaryOp: every operand that does not match the output in element count and layout is
// replaced by a virtual temporary that presents it broadcast; the op then runs on full-size
// operands. A one-element operand goes through as it is: the execution repeats it itself.
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

TARN_DATA_FORMAT layoutOf(const Tensor* tensor) { return TensorUtils::getDescribe(tensor)->layout; }

class GeometryBinaryOp : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        // Shape inference refuses such ops first; a lowering never reads past the lists.
        if (inputs.size() < 2 || outputs.empty()) return Lowering::refuse(op, "too few tensors");
        Tensor* a = inputs[0];
        Tensor* b = inputs[1];
        Tensor* out = outputs[0];
        const int nA = Lowering::elementCount(a), nB = Lowering::elementCount(b),
                  nO = Lowering::elementCount(out);
        // A scalar goes through only when the other operand already matches the output's
        // layout: the execution repeats the scalar but converts no layout.
        const bool scalarA = nA == 1 && layoutOf(b) == layoutOf(out);
        const bool scalarB = nB == 1 && layoutOf(a) == layoutOf(out);
        if (!scalarA && !scalarB) {
            const bool castA = nA != nO || layoutOf(a) != layoutOf(out);
            const bool castB = nB != nO || layoutOf(b) != layoutOf(out);
            if ((castA && !Lowering::broadcastable(a, out)) ||
                (castB && !Lowering::broadcastable(b, out))) {
                return Lowering::refuse(op, "an input does not broadcast to the output");
            }
            if (castA) a = broadcastTemporary(a, out, buffer);
            if (castB) b = broadcastTemporary(b, out, buffer);
        }
        Command command;
        command.op = op;
        command.inputs = {a, b};
        command.outputs = outputs;
        buffer.commands.push_back(std::move(command));
        return true;
    }

  private:
    static Tensor* broadcastTemporary(Tensor* input, Tensor* out, CommandBuffer& buffer) {
        std::shared_ptr<Tensor> temporary(new Tensor(4, Tensor::CAFFE));
        TensorUtils::copyShape(out, temporary.get(), true);
        temporary->buffer().type = out->buffer().type;
        makeBroadcastRegions(input, temporary.get());
        buffer.heldTensors.push_back(temporary);
        return temporary.get();
    }
};

}  // namespace

void registerGeometryBinaryOp() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryBinaryOp>(),
                                               {OpType_BinaryOp});
}

}  // namespace Tarn
