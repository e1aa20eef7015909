// Dilation2D, the per-channel maximum of input plus kernel over each window: columns whose
// padding reads negative infinity, the kernel broadcast over every output position, one Add and
// one maximum Reduction over the window, then a region into channel-first order.
#include <algorithm>
#include <limits>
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

// Works like a convolution with addition in place of multiplication and a maximum in place of the
// sum. Intermediate tensors have one row per kernel value and one column per output position, so
// the kernel has to be spread across the columns before the Add.
class GeometryDilation2D : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv == nullptr || conv->common() == nullptr) {
            return Lowering::refuse(op, "no Convolution2D settings");
        }
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        // The column regions and the final copy use channel-first strides, so an input with its
        // channels last is refused.
        if (input->dimensions() != 4 || output->dimensions() != 4 ||
            TensorUtils::getDescribe(input)->layout == TARN_DATA_FORMAT_NHWC) {
            return Lowering::refuse(op, "input not a 4-dimensional channel-first image");
        }
        const ConvSettings s = ConvSettings::read(conv->common());
        const int batch = input->length(0), channels = input->length(1);
        const int ih = input->length(2), iw = input->length(3);
        const int oh = output->length(2), ow = output->length(3);
        const int kh = s.kernelY, kw = s.kernelX;
        // Each channel has its own kernel and yields one output channel, so the settings, the
        // input and the output must agree on the count.
        if (s.outputCount != channels || output->length(1) != channels) {
            return Lowering::refuse(op, "output channels differ from input channels");
        }
        if (kh < 1 || kw < 1 || s.strideX < 1 || s.strideY < 1 || s.dilateX < 1 || s.dilateY < 1) {
            return Lowering::refuse(op, "kernel, stride or dilation not positive");
        }
        // The product is K * S, the size of the largest intermediate tensors, and the int
        // arithmetic below depends on it fitting.
        if (!Lowering::fitsInt32({channels, kh, kw, batch, oh, ow}) ||
            Lowering::logicalCount(input) < 0) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        // One kernel value per channel and window tap: 3 channels with a 3x3 window give 27.
        const int K = channels * kh * kw;
        // Q is the number of output positions in one image and S the number over the batch.
        const int Q = oh * ow, S = batch * Q;
        if (conv->weight() == nullptr || static_cast<int64_t>(conv->weight()->size()) != K) {
            return Lowering::refuse(op, "kernel count is not channels times kernel size");
        }
        std::shared_ptr<Tensor> kernel, padValue;
        // Constants found from an earlier call are identified by position, so the kernel must be
        // allocated first and the pad value second.
        const auto& made = context.searchConst(op);
        if (made.size() >= 2) {
            kernel = made[0];
            padValue = made[1];
        } else {
            kernel = context.allocConst(op, {K}, halide_type_of<float>(), Tensor::TENSORFLOW);
            padValue = kernel == nullptr ? nullptr
                                         : context.allocConst(op, {1}, halide_type_of<float>(),
                                                              Tensor::TENSORFLOW);
            if (kernel == nullptr || padValue == nullptr) {
                return Lowering::refuse(op, "no memory for the kernel");
            }
            std::copy(conv->weight()->begin(), conv->weight()->end(), kernel->host<float>());
            // Negative infinity stays so after a finite kernel value is added, and it loses to
            // every finite tap. A pad of 0 would not do: with an input of -5 and a kernel value of
            // 1 throughout, the pad's 0 + 1 = 1 would beat the real -5 + 1 = -4.
            padValue->host<float>()[0] = -std::numeric_limits<float>::infinity();
        }
        const auto pads = ConvolutionCommon::convolutionPadWide(input, output, s);

        // Padding positions, and kernel taps that see no input at all, read negative infinity.
        Lowering::IndexCheck check;
        std::shared_ptr<Tensor> column(new Tensor(4, Tensor::CAFFE));
        // Vertical settings come before horizontal ones in this call, for the kernel, output,
        // input, stride and dilation alike.
        ConvLoweringUtils::buildColumnRegions2D(column.get(), input, channels, kh, kw, batch, oh,
                                                ow, ih, iw, s.strideY, s.strideX, s.dilateY,
                                                s.dilateX, pads, 0, padValue.get(), check);
        if (!check.fits()) return check.refuse(op);
        // The Add command holds a raw pointer to the column, so the buffer must share ownership
        // for it to outlive this method.
        buffer.heldTensors.push_back(column);
        // spread[k][j] = kernel[k] for every output position j: one region with a source stride
        // of 0 along the positions, however many there are.
        Tensor* spread = Lowering::heldFloat({K, S}, TARN_DATA_FORMAT_NCHW, buffer);
        Lowering::setRegions(
            spread, {Lowering::makeRegion(kernel.get(), 1, K, S, {0, {0, 1, 0}}, {0, {0, S, 1}})});
        Tensor* sums = Lowering::heldFloat({K, S}, TARN_DATA_FORMAT_NCHW, buffer);
        buffer.commands.push_back(GeometryComputerUtils::buildBinaryCommand(
            BinaryOpKind_Add, column.get(), spread, sums));
        // The K rows are grouped by channel, so splitting them into channels by taps needs no
        // reordering. The sums are taken over whole and just seen in a new shape.
        Tensor* windows =
            Lowering::heldFloat({channels, kh * kw, S}, TARN_DATA_FORMAT_NCHW, buffer);
        Lowering::setRegions(windows, {TensorUtils::makeFullSlice(sums)});
        Tensor* maxima = Lowering::heldFloat({channels, 1, S}, TARN_DATA_FORMAT_NCHW, buffer);
        // The middle axis, the window taps, shrinks to 1, which leaves one maximum per channel and
        // output position.
        buffer.commands.push_back(
            GeometryComputerUtils::buildReductionCommand(ReductionType_Maximum, windows, maxima));
        // The target strides below are channel-first, so the output is declared to have that
        // layout.
        TensorUtils::getDescribe(output)->layout = TARN_DATA_FORMAT_NCHW;
        TensorUtils::setLinearLayout(output);
        // The maxima have the channel outermost and the output has the image outermost. Image n,
        // channel c and position q move from c * S + n * Q + q to (n * channels + c) * Q + q. With
        // 3 channels, a batch of 2 and Q = 4, n = 1, c = 1, q = 3 reads element 15 and writes
        // element 19.
        Lowering::setRegions(output,
                             {Lowering::makeRegion(maxima, batch, channels, Q, {0, {Q, S, 1}},
                                                   {0, {channels * Q, Q, 1}})});
        return true;
    }
};

}  // namespace

void registerGeometryDilation2D() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryDilation2D>(),
                                               {OpType_Dilation2D});
}

}  // namespace Tarn
