// Convolution3D as one MatMul: the input rearranged into columns by regions, the weights a
// constant of the op, the bias added by the product, then a transposing region into the output.
#include <algorithm>
#include <memory>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_conv_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// Everything that can fail on shapes and counts is tested before a constant is made or a command
// appended. The steps after that depend on one another: columns, product, fused activation, then
// the regions of the output. The class has no fields, so what a call produces lives in the
// context's constants, the command buffer and the output's regions.
class GeometryConvolution3D : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        const Convolution3DParam* param = op->param_as_Convolution3DParam();
        if (param == nullptr || param->common() == nullptr) {
            return Lowering::refuse(op, "no Convolution3D settings");
        }
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        if (input->dimensions() != 5 || output->dimensions() != 5) {
            return Lowering::refuse(op, "input or output not 5-dimensional");
        }
        const Convolution3DCommon* common = param->common();
        int dilate[3], stride[3], kernel[3], pad[3];
        if (!readTriple(common->dilates(), dilate) || !readTriple(common->strides(), stride) ||
            !readTriple(common->kernels(), kernel) || !readTriple(common->pads(), pad)) {
            return Lowering::refuse(op, "settings shorter than three entries");
        }
        // A zero stride, dilation or kernel extent would make the window arithmetic meaningless,
        // so the smallest entry of each triple has to reach 1. Pads are not part of this test.
        if (*std::min_element(stride, stride + 3) < 1 ||
            *std::min_element(dilate, dilate + 3) < 1 ||
            *std::min_element(kernel, kernel + 3) < 1) {
            return Lowering::refuse(op, "kernel, stride or dilation not positive");
        }
        const int batch = input->length(0), ic = input->length(1);
        const int id = input->length(2), ih = input->length(3), iw = input->length(4);
        const int oc = output->length(1);
        const int od = output->length(2), oh = output->length(3), ow = output->length(4);
        // The three products are the element counts of the column matrix, the weight matrix and
        // the output. The plain int arithmetic below for K, S, P and the strides relies on them
        // having passed.
        if (!Lowering::fitsInt32({ic, kernel[0], kernel[1], kernel[2], batch, od, oh, ow}) ||
            !Lowering::fitsInt32({oc, ic, kernel[0], kernel[1], kernel[2]}) ||
            !Lowering::fitsInt32({batch, oc, od, oh, ow}) || Lowering::logicalCount(input) < 0) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        // K is the number of input values under one window. With 3 input channels and a 3x3x3
        // kernel it is 3 * 27 = 81, and 16 output channels then need 16 * 81 = 1296 weights.
        const int K = ic * kernel[0] * kernel[1] * kernel[2];
        // S counts the output positions of one image and P those of the whole batch, so P is the
        // number of windows the product evaluates.
        const int S = od * oh * ow, P = batch * S;
        // Exactly as many values as the product reads, so neither constant can overflow.
        if (param->weight() == nullptr ||
            static_cast<int64_t>(param->weight()->size()) != int64_t{oc} * K) {
            return Lowering::refuse(op, "weight count is not output channels times kernel");
        }
        // The bias is required here: a missing one is refused rather than taken as zeros, because
        // the product below is always handed a bias tensor.
        if (param->bias() == nullptr || static_cast<int>(param->bias()->size()) != oc) {
            return Lowering::refuse(op, "bias count is not the output channel count");
        }
        std::shared_ptr<Tensor> weight, bias;
        // Constants already made for this op are reused, which skips the copy. They are told apart
        // by position, so the weight must be allocated before the bias, as the branch below does.
        const auto& made = context.searchConst(op);
        if (made.size() >= 2) {
            weight = made[0];
            bias = made[1];
        } else {
            weight = context.allocConst(op, {oc * K}, halide_type_of<float>(), Tensor::TENSORFLOW);
            // The bias is not requested when the weight allocation has failed, and the single test
            // below then covers both.
            bias = weight == nullptr
                       ? nullptr
                       : context.allocConst(op, {oc}, halide_type_of<float>(), Tensor::TENSORFLOW);
            if (weight == nullptr || bias == nullptr) {
                return Lowering::refuse(op, "no memory for the weights");
            }
            std::copy(param->weight()->begin(), param->weight()->end(), weight->host<float>());
            std::copy(param->bias()->begin(), param->bias()->end(), bias->host<float>());
        }

        Lowering::IndexCheck check;
        // One row per value under the window and one column per output position, K by P. Rows
        // follow input channel first, then the kernel's depth, height and width.
        std::shared_ptr<Tensor> column(new Tensor(4, Tensor::CAFFE));
        ConvLoweringUtils::buildColumnRegions3D(column.get(), input, ic, kernel[0], kernel[1],
                                                kernel[2], batch, od, oh, ow, id, ih, iw, stride[0],
                                                stride[1], stride[2], dilate[0], dilate[1],
                                                dilate[2], pad[0], pad[1], pad[2], check);
        // The offsets and strides of the regions are judged after all have been built. Refusing
        // here comes before the column or a command has entered the buffer.
        if (!check.fits()) return check.refuse(op);
        // The command below gets a raw pointer, so the buffer has to share ownership or the column
        // would die when this method returns.
        buffer.heldTensors.push_back(column);
        Tensor* matrix = Lowering::heldFloat({oc, K}, TARN_DATA_FORMAT_NCHW, buffer);
        // The flat weight is seen as oc rows of K values, without reordering it.
        GeometryComputerUtils::makeLinearRef(matrix, weight.get(), 0, K * oc, 0);
        Tensor* product = Lowering::heldFloat({P, oc}, TARN_DATA_FORMAT_NCHW, buffer);
        // Both factors go in transposed: P by K times K by oc gives P by oc, one row per output
        // position and one column per output channel. The bias has oc entries and so lines up with
        // the columns.
        buffer.commands.push_back(GeometryComputerUtils::buildMatMulCommand(
            column.get(), matrix, product, bias.get(), true, true));
        // Just the two activations this op's settings carry are filled in, and the remaining
        // settings keep their defaults.
        ConvSettings activation;
        activation.relu = common->relu();
        activation.relu6 = common->relu6();
        // From here on the returned tensor must be used in place of the product, since it holds
        // the values after the activation.
        Tensor* result = ConvLoweringUtils::appendFusedActivation(activation, product, buffer);
        TensorUtils::setLinearLayout(result);
        // With one position per image the product is batch by oc, which is already the order of
        // the output, so a flat reference does and no transposition is needed.
        if (S == 1) {
            GeometryComputerUtils::makeLinearRef(output, result, 0, batch * oc, 0);
            return true;
        }
        // For image n, channel c and position p the source index is (n * S + p) * oc + c and the
        // target index is (n * oc + c) * S + p. With oc = 4 and S = 6, n = 1, c = 2, p = 3 reads
        // element 38 and writes element 39.
        Lowering::setRegions(output,
                             {Lowering::makeRegion(result, batch, oc, S, {0, {S * oc, 1, oc}},
                                                   {0, {oc * S, S, 1}})});
        return true;
    }
};

}  // namespace

// A single instance is registered for the op type, which works because onCompute is const and the
// class keeps no state between calls.
void registerGeometryConvolution3D() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryConvolution3D>(),
                                               {OpType_Convolution3D});
}

}  // namespace Tarn
