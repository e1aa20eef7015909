// Convolution and Deconvolution. With weights in the op they stay one command for the backend's
// own execution on packed tensors. With weights as inputs they become a MatMul over regions:
// image-to-column for the convolution, column-to-image scatter plus a sum for the transposed one.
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

// A header-only float tensor of the given shape and layout, held by the buffer.
Tensor* heldFloat(const std::vector<int>& shape, TARN_DATA_FORMAT layout, CommandBuffer& buffer) {
    // The returned raw pointer stays valid through the shared pointer placed in the buffer, so the
    // buffer has to outlive its use.
    std::shared_ptr<Tensor> tensor(
        Tensor::createDevice(shape, halide_type_of<float>(), Tensor::TENSORFLOW));
    TensorUtils::getDescribe(tensor.get())->layout = layout;
    buffer.heldTensors.push_back(tensor);
    return tensor.get();
}

// Packed NC4HW4 passes too, as anything but NHWC of rank 4 is accepted.
bool channelFirst(const Tensor* tensor) {
    return TensorUtils::getDescribe(tensor)->layout != TARN_DATA_FORMAT_NHWC &&
           tensor->dimensions() == 4;
}

// What both rewrites check before they build anything: ungrouped, channel-first image and
// output, weights and bias holding what the rewrite reads.
bool checkOperands(const Op* op, const ConvSettings& settings, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, int64_t weightCount, int oc) {
    // Callers guarantee at least two inputs, so inputs[1] can be read here; the output is tested
    // before outputs[0] is touched. The weight count must match exactly, while surplus biases are
    // tolerated because the rewrites read just the first oc.
    if (outputs.empty()) return Lowering::refuse(op, "no output");
    if (settings.group > 1) return Lowering::refuse(op, "grouped weights as an input");
    if (!channelFirst(inputs[0]) || !channelFirst(outputs[0])) {
        return Lowering::refuse(op, "image or output not channel-first");
    }
    if (settings.strideX < 1 || settings.strideY < 1 || settings.dilateX < 1 ||
        settings.dilateY < 1) {
        return Lowering::refuse(op, "stride or dilation not positive");
    }
    if (Lowering::logicalCount(inputs[1]) != weightCount) {
        return Lowering::refuse(op, "weight count does not match the kernel");
    }
    if (inputs.size() > 2 && Lowering::logicalCount(inputs[2]) < oc) {
        return Lowering::refuse(op, "fewer biases than output channels");
    }
    return true;
}

// Whether every product of factors fits the int32 arithmetic of regions and shapes.
bool allFitInt32(std::initializer_list<std::initializer_list<int64_t>> products) {
    for (const auto& factors : products) {
        if (!Lowering::fitsInt32(factors)) return false;
    }
    return true;
}

// Repeats the layout test of checkOperands ahead of it, because ShapeTerms reads four extents from
// both tensors and the size checks need those extents.
bool channelFirstOperands(const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs) {
    return !outputs.empty() && channelFirst(inputs[0]) && channelFirst(outputs[0]);
}

// Batch and output extents of the output, input extents of the image, both channel-first.
struct ShapeTerms {
    // The batch is the output's; the image's own batch is not kept here, which is why the callers
    // look at input->length(0) separately.
    ShapeTerms(const Tensor* input, const Tensor* output)
        : batch(output->length(0)),
          oc(output->length(1)),
          oh(output->length(2)),
          ow(output->length(3)),
          ic(input->length(1)),
          ih(input->length(2)),
          iw(input->length(3)) {}
    int batch, oc, oh, ow, ic, ih, iw;
};

// Chooses between two routes by input count: a lone image goes on as one packed command, while
// weights given as an input lead to the MatMul rewrite.
class GeometryConvolution : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        if (inputs.size() == 1) {
            return ConvLoweringUtils::runAsPackedCommand(op, inputs, outputs, context, buffer);
        }
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv == nullptr || conv->common() == nullptr || inputs.empty()) {
            return Lowering::refuse(op, "no Convolution2D settings");
        }
        ConvSettings settings = ConvSettings::read(conv->common());
        // Without an output count in the settings, the kernel size is taken from the weight shape,
        // read as [output channels, input channels, kernel height, kernel width].
        if (settings.outputCount <= 0) {
            if (inputs[1]->dimensions() < 4) return Lowering::refuse(op, "weights of rank below 4");
            settings.kernelX = inputs[1]->length(3);
            settings.kernelY = inputs[1]->length(2);
            settings.outputCount = inputs[1]->length(0);
        }
        return lowerAsMatMul(op, settings, inputs, outputs, buffer);
    }

  private:
    // Multiplies the transposed column by the transposed weights, giving one row per output
    // position and one column per output channel. With ic 3, a 3x3 kernel, batch 1, a 4x4 output
    // and oc 8, K is 27: the column is [27, 16], the weights [8, 27] and the product [16, 8].
    static bool lowerAsMatMul(const Op* op, const ConvSettings& s,
                              const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs, CommandBuffer& buffer) {
        if (!channelFirstOperands(inputs, outputs))
            return checkOperands(op, s, inputs, outputs, 0, 0);
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        const ShapeTerms shape(input, output);
        const int kw = s.kernelX, kh = s.kernelY;
        const int batch = shape.batch, oc = shape.oc, oh = shape.oh, ow = shape.ow;
        const int ic = shape.ic, ih = shape.ih, iw = shape.iw;
        // Covers the elements of the column, output, weights and image, in that order. It has to
        // precede the plain int products below, such as ic * kh * kw and oc * K.
        if (!allFitInt32({{ic, kh, kw, batch, oh, ow},
                          {batch, oh, ow, oc},
                          {oc, ic, kh, kw},
                          {input->length(0), ic, ih, iw}})) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        if (!checkOperands(op, s, inputs, outputs, int64_t{oc} * ic * kh * kw, oc)) return false;
        // The weight count is a product, so a zero extent with empty weights, or two negative
        // extents, could still match it.
        if (kh < 1 || kw < 1) return Lowering::refuse(op, "kernel not positive");
        const auto pads = ConvolutionCommon::convolutionPadWide(input, output, s);
        Lowering::IndexCheck check;
        // The column stays local until its regions pass the check, so a refusal leaves nothing
        // behind in the buffer.
        std::shared_ptr<Tensor> column(new Tensor(4, Tensor::CAFFE));
        ConvLoweringUtils::buildColumnRegions2D(column.get(), input, ic, kh, kw, batch, oh, ow, ih,
                                                iw, s.strideY, s.strideX, s.dilateY, s.dilateX,
                                                pads, 0, nullptr, check);
        if (!check.fits()) return check.refuse(op);
        buffer.heldTensors.push_back(column);
        const int K = ic * kh * kw;
        Tensor* weight = heldFloat({oc, K}, TARN_DATA_FORMAT_NCHW, buffer);
        // The weights' order, channel then kernel row then kernel column, is also the order of the
        // column's rows, so a linear view is enough.
        GeometryComputerUtils::makeLinearRef(weight, inputs[1], 0, oc * K, 0);
        Tensor* product = heldFloat({batch * oh * ow, oc}, TARN_DATA_FORMAT_NCHW, buffer);
        buffer.commands.push_back(GeometryComputerUtils::buildMatMulCommand(
            column.get(), weight, product, inputs.size() > 2 ? inputs[2] : nullptr, true, true));
        // From here on product may be the clamp's result instead of the MatMul's, and the output
        // must refer to that one.
        product = ConvLoweringUtils::appendFusedActivation(s, product, buffer);
        TensorUtils::setLinearLayout(product);
        // With a single output position per image, [batch, oc] already has the output's element
        // order and no transpose is needed.
        if (oh == 1 && ow == 1) {
            GeometryComputerUtils::makeLinearRef(output, product, 0, batch * oc, 0);
            return true;
        }
        Region region;
        region.sourceTensor = product;
        region.size[0] = batch;
        region.size[1] = oc;
        region.size[2] = oh * ow;
        // Turns rows of positions into planes of channels. With oc 8 and a 4x4 output, channel 2
        // at position 5 is read at 5 * 8 + 2 = 42 and written at 2 * 16 + 5 = 37.
        region.srcView = {0, {oh * ow * oc, 1, oc}};
        region.dstView = {0, {oc * oh * ow, oh * ow, 1}};
        Lowering::setRegions(output, {region});
        return true;
    }
};

// Follows the same two routes as the convolution, but needs the settings first, since they tell
// whether the last input is an output shape.
class GeometryDeconvolution : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& opInputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv == nullptr || conv->common() == nullptr) {
            return Lowering::refuse(op, "no Convolution2D settings");
        }
        const ConvSettings settings = ConvSettings::read(conv->common());
        std::vector<Tensor*> inputs = opInputs;
        // Dropping the shape input leaves image, weights and optional bias, so the input counts
        // tested from here on mean the same as for the convolution.
        if (settings.hasOutputShape && !inputs.empty()) inputs.pop_back();
        if (inputs.empty()) return Lowering::refuse(op, "no image input");
        if (inputs.size() == 1) {
            return ConvLoweringUtils::runAsPackedCommand(op, inputs, outputs, context, buffer);
        }
        return lowerAsMatMul(op, settings, inputs, outputs, buffer);
    }

  private:
    // Works in four steps: C holds each input pixel times each kernel weight, D places those
    // products at their output positions with a separate slice per kernel tap, a sum over the taps
    // merges them, and bias and clamp follow. The separate slices are needed because several taps
    // can land on the same output pixel, and regions place values without adding them.
    static bool lowerAsMatMul(const Op* op, const ConvSettings& s,
                              const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs, CommandBuffer& buffer) {
        if (!channelFirstOperands(inputs, outputs))
            return checkOperands(op, s, inputs, outputs, 0, 0);
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        const ShapeTerms shape(input, output);
        const int kw = s.kernelX, kh = s.kernelY;
        const int batch = shape.batch, oc = shape.oc, oh = shape.oh, ow = shape.ow;
        const int ic = shape.ic, ih = shape.ih, iw = shape.iw;
        // Covers C, D, the weights, A and the image, in that order.
        if (!allFitInt32({{oc, kh, kw, batch, ih, iw},
                          {batch, kh, kw, oc, oh, ow},
                          {ic, oc, kh, kw},
                          {ic, batch, ih, iw},
                          {input->length(0), ic, ih, iw}})) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        const int K = kh * kw;
        // The batch count comes from the output but also drives the reads from the image, so the
        // two must agree.
        if (input->length(0) != batch) return Lowering::refuse(op, "image and output batch differ");
        if (!checkOperands(op, s, inputs, outputs, int64_t{ic} * oc * K, oc)) return false;
        const auto pads = ConvolutionCommon::convolutionTransposePadWide(input, output, s);
        const int Sin = ih * iw, Sout = oh * ow;
        // Input row iy of kernel row ky lands on output row iy * stride + ky * dilation - pad:
        // the scatter is the window of a convolution with input and output exchanged.
        Lowering::IndexCheck check;
        check.window(kh, s.dilateY, pads.second, s.strideY, ih);
        check.window(kw, s.dilateX, pads.first, s.strideX, iw);
        if (!check.fits()) return check.refuse(op);
        std::vector<Region> scatter;
        for (int n = 0; n < batch; ++n) {
            for (int ky = 0; ky < kh; ++ky) {
                const int64_t y0 = int64_t{ky} * s.dilateY - pads.second;
                // The input extent takes the output's role here and the reverse. With 3 input
                // rows, 5 output rows, stride 2 and pad 1, kernel row 0 starts at y0 = -1: input
                // row 0 would land on -1 and is cut, leaving rows 1 to 2, which land on output
                // rows 1 and 3.
                const auto rows = validRange(y0, s.strideY, ih, oh);
                if (rows.second < rows.first || rows.second < 0) continue;
                for (int kx = 0; kx < kw; ++kx) {
                    const int64_t x0 = int64_t{kx} * s.dilateX - pads.first;
                    const auto cols = validRange(x0, s.strideX, iw, ow);
                    if (cols.second < cols.first || cols.second < 0) continue;
                    const int64_t k = int64_t{ky} * kw + kx;
                    // Reads C, whose row is o * K + k and whose column is n * Sin + p. The first
                    // stride steps from one output channel to the next, hence K whole rows.
                    const Lowering::WideView products = {
                        k * batch * Sin + int64_t{n} * Sin + rows.first * iw + cols.first,
                        {int64_t{K} * batch * Sin, iw, 1}};
                    // Writes slice k of image n in D. For a 3x3 input, 5x5 output, 3x3 kernel,
                    // stride 2, pad 1 and one channel and image, tap ky 0, kx 1 has k = 1, rows 1
                    // to 2 and columns 0 to 2. It reads C from 9 + 3 = 12 and writes D from 25 + 5
                    // = 30, with steps of 10 per row and 2 per column.
                    const Lowering::WideView contributions = {
                        (int64_t{n} * K + k) * oc * Sout + (y0 + s.strideY * rows.first) * ow +
                            (x0 + s.strideX * cols.first),
                        {Sout, int64_t{s.strideY} * ow, s.strideX}};
                    // The source, the product C, is made below: the regions are checked first.
                    scatter.push_back(check.region(nullptr, oc, rows.second - rows.first + 1,
                                                   cols.second - cols.first + 1, products,
                                                   contributions));
                }
            }
        }
        // Comes before the first heldFloat, so a refusal adds no tensors or commands to the
        // buffer.
        if (!check.fits()) return check.refuse(op);

        // A[c][n * Sin + p] = x[n][c][p]
        Tensor* a = heldFloat({ic, batch * Sin}, TARN_DATA_FORMAT_NHWC, buffer);
        Region transpose;
        transpose.sourceTensor = input;
        transpose.size[0] = ic;
        transpose.size[1] = batch;
        transpose.size[2] = Sin;
        // Channels move to the front so that the MatMul can sum over them. With ic 3, batch 2 and
        // Sin 9, channel 1 of image 1 is read from 9 + 27 = 36 and written from 18 + 9 = 27.
        transpose.srcView = {0, {Sin, ic * Sin, 1}};
        transpose.dstView = {0, {batch * Sin, Sin, 1}};
        Lowering::setRegions(a, {transpose});
        Tensor* weight = heldFloat({ic, oc * K}, TARN_DATA_FORMAT_NHWC, buffer);
        GeometryComputerUtils::makeLinearRef(weight, inputs[1], 0, ic * oc * K, 0);
        // Every input pixel times the whole kernel: C[o * K + k][n * Sin + p].
        Tensor* c = heldFloat({oc * K, batch * Sin}, TARN_DATA_FORMAT_NHWC, buffer);
        // Only the weights are transposed: [oc * K, ic] times [ic, batch * Sin] sums over the
        // input channels.
        buffer.commands.push_back(
            GeometryComputerUtils::buildMatMulCommand(weight, a, c, nullptr, true, false));

        Tensor* d = heldFloat({batch, K, oc * Sout}, TARN_DATA_FORMAT_NHWC, buffer);
        // C exists now, so the regions checked earlier get their source. Cells of D that no region
        // covers count as zero in the sum.
        for (Region& region : scatter) region.sourceTensor = c;
        Lowering::setRegions(d, std::move(scatter));
        Tensor* sum = heldFloat({batch, 1, oc * Sout}, TARN_DATA_FORMAT_NHWC, buffer);
        buffer.commands.push_back(
            GeometryComputerUtils::buildReductionCommand(ReductionType_Sum, d, sum));
        if (inputs.size() > 2) {
            Tensor* bias = heldFloat({batch, 1, oc * Sout}, TARN_DATA_FORMAT_NHWC, buffer);
            Region broadcast;
            broadcast.sourceTensor = inputs[2];
            broadcast.size[0] = batch;
            broadcast.size[1] = oc;
            broadcast.size[2] = Sout;
            // Source strides of 0 for batch and pixel repeat each channel's bias over all images
            // and positions.
            broadcast.srcView = {0, {0, 1, 0}};
            broadcast.dstView = {0, {oc * Sout, Sout, 1}};
            Lowering::setRegions(bias, {broadcast});
            Tensor* biased = heldFloat({batch, 1, oc * Sout}, TARN_DATA_FORMAT_NHWC, buffer);
            buffer.commands.push_back(
                GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Add, sum, bias, biased));
            sum = biased;
        }
        Tensor* clamped = ConvLoweringUtils::appendFusedActivation(s, sum, buffer);
        // When no clamp was appended, the call returns sum itself, so the layout is changed on a
        // newly made tensor alone.
        if (clamped != sum) TensorUtils::getDescribe(clamped)->layout = TARN_DATA_FORMAT_NCHW;
        sum = clamped;
        // The sum already runs by image, channel and position, which is the output's channel-first
        // order, so a linear view suffices.
        GeometryComputerUtils::makeLinearRef(output, sum, 0, batch * oc * Sout, 0);
        return true;
    }
};

}  // namespace

// Neither class has fields and onCompute is const, so one shared instance of each can serve every
// op of its type.
void registerGeometryConvolution() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryConvolution>(),
                                               {OpType_Convolution});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryDeconvolution>(),
                                               {OpType_Deconvolution});
}

}  // namespace Tarn
