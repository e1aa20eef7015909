// BroadcastTo and ConvertTensor become views of their input; Select broadcasts every input whose
// element count differs from the output's into a temporary and runs as one command.
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// The output becomes a view whose regions repeat the input, so no command is added and the buffer
// parameter stays unnamed.
class GeometryBroadcastTo : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        if (!Lowering::broadcastable(inputs[0], outputs[0])) {
            return Lowering::refuse(op, "input does not broadcast to the output");
        }
        makeBroadcastRegions(inputs[0], outputs[0]);
        return true;
    }
};

// Checks counts and ranks, then leaves the work to convertLayout, whose result is also this op's
// result.
class GeometryConvertTensor : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        const int64_t count = Lowering::logicalCount(input);
        // Negative counts are tested apart, because two negative counts could be equal and pass
        // the comparison.
        if (count < 0 || count != Lowering::logicalCount(output)) {
            return Lowering::refuse(op, "input and output element counts differ");
        }
        // NC4HW4 counts as channel-first here, so a change between it and NCHW is accepted at any
        // rank. Only a change to or from another family has to pass the rank test below.
        auto plain = [](const Tensor* t) {
            const TARN_DATA_FORMAT layout = TensorUtils::getDescribe(t)->layout;
            return layout == TARN_DATA_FORMAT_NC4HW4 ? TARN_DATA_FORMAT_NCHW : layout;
        };
        // Between the channel-first and channel-last families the conversion reads four
        // dimension slots of the input.
        if (plain(input) != plain(output) && input->dimensions() != 2 && input->dimensions() != 4) {
            return Lowering::refuse(op, "a layout change needs 4 dimensions");
        }
        return convertLayout(input, output, buffer);
    }
};

// Works in two passes: the first checks all three operands, the second builds temporaries. A
// refusal therefore leaves no temporary in the buffer.
class GeometrySelect : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        if (inputs.size() < 3 || outputs.empty()) return Lowering::refuse(op, "too few tensors");
        Tensor* output = outputs[0];
        const int count = Lowering::elementCount(output);
        // A copy, because entries are swapped for temporaries below while the op's own input list
        // stays as it is.
        std::vector<Tensor*> operands(inputs.begin(), inputs.begin() + 3);
        for (Tensor* operand : operands) {
            // An operand with the output's element count is accepted without a broadcast test, and
            // the second pass hands it on unchanged.
            if (Lowering::elementCount(operand) != count &&
                !Lowering::broadcastable(operand, output)) {
                return Lowering::refuse(op, "an input does not broadcast to the output");
            }
        }
        for (size_t i = 0; i < operands.size(); ++i) {
            // For a 2x3 output the count is 6: a condition of 6 elements goes through as it is,
            // while a one-element value gets a 2x3 temporary that repeats it.
            if (Lowering::elementCount(operands[i]) == count) continue;
            // The condition keeps its own element type; the values take the output's.
            const halide_type_t type = i == 0 ? operands[i]->getType() : output->getType();
            // The buffer holds the temporary, so the bare pointer stored in operands stays valid
            // for the command.
            Tensor* temporary = Lowering::heldTemporary(output, type, buffer);
            makeBroadcastRegions(operands[i], temporary);
            operands[i] = temporary;
        }
        Command command;
        command.op = op;
        command.inputs = operands;
        command.outputs = outputs;
        buffer.commands.push_back(std::move(command));
        return true;
    }
};

}  // namespace

// Like the two functions below, this needs the registry that GeometryComputer::init creates first.
void registerGeometryBroadcastTo() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryBroadcastTo>(),
                                               {OpType_BroadcastTo});
}

void registerGeometryConvertTensor() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryConvertTensor>(),
                                               {OpType_ConvertTensor});
}

void registerGeometrySelect() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometrySelect>(), {OpType_Select});
}

}  // namespace Tarn
