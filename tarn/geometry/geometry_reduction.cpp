// Reduction over any set of axes: one Reduction command per run of adjacent reduced axes, each
// reducing the middle axis of an (outside, axis, inside) view of the previous result, so the
// backend only ever reduces axis 1 with kept dimensions.
#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

class GeometryReduction : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        const ReductionParam* param = op->param_as_ReductionParam();
        if (param == nullptr) return Lowering::refuse(op, "no ReductionParam");
        const int kind = param->operation();
        const std::vector<OpCommonUtils::ReduceDims> dims =
            OpCommonUtils::computeReduceDims(inputs, op);
        Tensor* source = inputs[0];
        // Each pass must read exactly the elements of its source, and the last fill the output.
        int64_t count = Lowering::logicalCount(source);
        for (const auto& d : dims) {
            if (d[0] < 0 || d[1] < 0 || d[2] < 0 || int64_t{d[0]} * d[1] * d[2] != count) {
                return Lowering::refuse(op, "reduced axes disagree with the input");
            }
            count = int64_t{d[0]} * d[2];
        }
        if (dims.empty() || count != Lowering::logicalCount(outputs[0])) {
            return Lowering::refuse(op, "reduced extents disagree with the output");
        }
        const halide_type_t type = inputs[0]->getType();
        for (size_t i = 0; i < dims.size(); ++i) {
            const auto& d = dims[i];
            std::shared_ptr<Tensor> view(
                Tensor::createDevice({d[0], d[1], d[2]}, type, Tensor::TENSORFLOW));
            Lowering::setRegions(view.get(), {TensorUtils::makeFullSlice(source)});
            buffer.heldTensors.push_back(view);
            std::shared_ptr<Tensor> result(
                Tensor::createDevice({d[0], 1, d[2]}, type, Tensor::TENSORFLOW));
            buffer.heldTensors.push_back(result);
            buffer.commands.push_back(
                GeometryComputerUtils::buildReductionCommand(kind, view.get(), result.get()));
            if (i + 1 == dims.size()) {
                Lowering::setRegions(outputs[0], {TensorUtils::makeFullSlice(result.get())});
            }
            source = result.get();
        }
        return true;
    }
};

}  // namespace

void registerGeometryReduction() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryReduction>(),
                                               {OpType_Reduction});
}

}  // namespace Tarn
