// Reshape and its relatives keep the elements in their linear order, so the output is a view of
// the input (or of the input's own sources) and no command is emitted. A Reshape of an NC4HW4
// tensor whose target is given in NHWC order reorders through NHWC with two layout views.
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Lowering::Region;

// The input's regions, or its full slice when it is real.
std::vector<Region> viewOf(Tensor* input) {
    std::vector<Region> regions = TensorUtils::getDescribe(input)->regions;
    if (regions.empty()) regions.push_back(TensorUtils::makeFullSlice(input));
    return regions;
}

bool sameCount(const Op* op, const Tensor* input, const Tensor* output) {
    const int64_t in = Lowering::logicalCount(input);
    if (in < 0 || in != Lowering::logicalCount(output)) {
        return Lowering::refuse(op, "input and output element counts differ");
    }
    return true;
}

class GeometryReshapeView : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        if (!sameCount(op, inputs[0], outputs[0])) return false;
        Lowering::setRegions(outputs[0], viewOf(inputs[0]));
        return true;
    }
};

class GeometryReshape : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        if (!sameCount(op, input, output)) return false;
        if (TensorUtils::getDescribe(input)->layout != TARN_DATA_FORMAT_NC4HW4) {
            Lowering::setRegions(output, viewOf(input));
            return true;
        }
        const ReshapeParam* param = op->param_as_ReshapeParam();
        if (param == nullptr) return Lowering::refuse(op, "an NC4HW4 input needs its ReshapeParam");
        if (param->dimType() != TARN_DATA_FORMAT_NHWC) {
            Lowering::setRegions(output, viewOf(input));
            return true;
        }
        // The layout views read four dimension slots on either side.
        if (input->dimensions() != 4 || output->dimensions() != 4) {
            return Lowering::refuse(op, "an NHWC reshape of an NC4HW4 tensor needs 4 dimensions");
        }
        std::shared_ptr<Tensor> inputNhwc(new Tensor(4, Tensor::CAFFE));
        TensorUtils::setupTensorInfo(input, inputNhwc.get(), TARN_DATA_FORMAT_NHWC);
        convertLayout(input, inputNhwc.get(), buffer);
        buffer.heldTensors.push_back(inputNhwc);
        std::shared_ptr<Tensor> outputNhwc(new Tensor(4, Tensor::CAFFE));
        TensorUtils::setupTensorInfo(output, outputNhwc.get(), TARN_DATA_FORMAT_NHWC);
        buffer.heldTensors.push_back(outputNhwc);
        Lowering::setRegions(outputNhwc.get(), viewOf(inputNhwc.get()));
        return convertLayout(outputNhwc.get(), output, buffer);
    }
};

}  // namespace

void registerGeometryReshape() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryReshape>(),
                                               {OpType_Reshape});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryReshapeView>(),
                                               {OpType_Squeeze, OpType_Unsqueeze, OpType_ExpandDims,
                                                OpType_Flatten, OpType_QuantizedReshape});
}

}  // namespace Tarn
