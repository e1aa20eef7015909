// InnerProduct: the input as rows of inputSize values, one MatMul by the transposed weights and
// one Add of the bias row; weights and bias are constants of the op, made on the first lowering.
#include <algorithm>
#include <memory>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// A fresh float tensor of two dimensions, held by the buffer.
Tensor* heldMatrix(int rows, int columns, CommandBuffer& buffer) {
    std::shared_ptr<Tensor> tensor(new Tensor(4, Tensor::CAFFE));
    tensor->buffer().type = halide_type_of<float>();
    TensorUtils::setShape(tensor.get(), {rows, columns});
    // The buffer's shared pointer keeps the tensor alive, so the raw pointer returned here must
    // not outlive the buffer's hold on it.
    buffer.heldTensors.push_back(tensor);
    return tensor.get();
}

// One region reading `rows` x `columns` dense elements of the source.
void setRowsRegion(Tensor* tensor, Tensor* source, int rows, int columns) {
    Region region;
    region.sourceTensor = source;
    // The first axis has a single step, so its stride is never applied. Source and destination use
    // the same index: with 4 columns, row 1, column 2 is element 1 * 4 + 2 = 6 on both sides.
    region.size[0] = 1;
    region.size[1] = rows;
    region.size[2] = columns;
    region.srcView = {0, {1, columns, 1}};
    region.dstView = {0, {1, columns, 1}};
    Lowering::setRegions(tensor, {region});
}

// Holds no state of its own: the constants live in the context and the temporaries in the command
// buffer, so one instance serves every op of the type.
class GeometryInnerProduct : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        const InnerProductParam* param = op->param_as_InnerProductParam();
        if (param == nullptr) return Lowering::refuse(op, "no InnerProductParam");
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        const int oc = param->outputCount();
        if (oc <= 0) return Lowering::refuse(op, "output count not positive");
        const int64_t weightCount = param->weight() == nullptr ? 0 : param->weight()->size();
        // The schema data gives only the weight count, so the row length is derived: 12 weights
        // for 3 outputs make rows of 4.
        const int64_t inputSize = weightCount / oc;
        Tensor* input = inputs[0];
        // Dimension 0 is the batch and the others are flattened, so an input of {2, 2, 2} has rows
        // of 4 values.
        int64_t inner = 1;
        for (int i = 1; i < input->dimensions(); ++i) inner *= input->length(i);
        if (inner != inputSize) return false;
        // The division above drops a remainder: 13 weights for 3 outputs also give 4, but 4 * 3 =
        // 12 exposes the leftover value.
        if (inputSize * oc != weightCount) {
            return Lowering::refuse(op, "weight count not a multiple of the output count");
        }
        if (param->bias() == nullptr || static_cast<int64_t>(param->bias()->size()) < oc) {
            return Lowering::refuse(op, "fewer biases than outputs");
        }
        // The row count comes from the output, so the input must hold at least batch * inputSize
        // elements or the region below would read past its end. The products are taken in 64 bits
        // before anything is narrowed to int.
        const int batch = outputs[0]->length(0);
        if (Lowering::logicalCount(input) < 0 || int64_t{batch} * oc > INT32_MAX ||
            int64_t{batch} * inputSize > Lowering::logicalCount(input)) {
            return Lowering::refuse(op, "input smaller than batch rows");
        }

        const std::vector<std::shared_ptr<Tensor>>& made = context.searchConst(op);
        std::shared_ptr<Tensor> weight, bias;
        if (made.size() >= 2) {
            weight = made[0];
            bias = made[1];
            // The stored weights keep the row length of the first lowering, and the MatMul needs
            // rows of that same length.
            if (weight->length(1) != inputSize) {
                return Lowering::refuse(op, "input size differs from the first lowering");
            }
        } else {
            // One row of weights per output, which is why the MatMul transposes this operand.
            weight = context.allocConst(op, {oc, static_cast<int>(inputSize)},
                                        halide_type_of<float>(), Tensor::TENSORFLOW);
            if (weight == nullptr) return Lowering::refuse(op, "no memory for the weights");
            std::copy(param->weight()->begin(), param->weight()->end(), weight->host<float>());
            // One row that the Add broadcasts, so a later batch of any size reads inside it.
            bias = context.allocConst(op, {1, oc}, halide_type_of<float>(), Tensor::TENSORFLOW);
            if (bias == nullptr) return Lowering::refuse(op, "no memory for the bias");
            // The parameter may carry more biases than outputs; the tensor has room for oc, so
            // just the first oc are copied.
            std::copy(param->bias()->begin(), param->bias()->begin() + oc, bias->host<float>());
        }

        Tensor* rows = heldMatrix(batch, static_cast<int>(inputSize), buffer);
        setRowsRegion(rows, input, batch, static_cast<int>(inputSize));
        Tensor* product = heldMatrix(batch, oc, buffer);
        // With batch 2, inputSize 4 and oc 3, {2, 4} times the transpose of {3, 4} gives {2, 3}.
        buffer.commands.push_back(GeometryComputerUtils::buildMatMulCommand(
            rows, weight.get(), product, nullptr, false, true));
        Tensor* sum = heldMatrix(batch, oc, buffer);
        buffer.commands.push_back(
            GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Add, product, bias.get(), sum));
        // The output gets no command of its own: it becomes a view of the sum, which the buffer
        // holds.
        setRowsRegion(outputs[0], sum, batch, oc);
        return true;
    }
};

}  // namespace

void registerGeometryInnerProduct() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryInnerProduct>(),
                                               {OpType_InnerProduct});
}

}  // namespace Tarn
