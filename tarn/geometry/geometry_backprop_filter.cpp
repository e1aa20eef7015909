// Conv2DBackPropFilter, the weight gradient of a convolution. Depthwise: per kernel tap the input
// slice at that tap times the output gradient, summed over positions and images. Otherwise one
// MatMul of the input's columns by the output gradient.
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

// An NCHW header for `like`'s shape, kept alive by the buffer.
Tensor* heldLike(const Tensor* like, CommandBuffer& buffer) {
    std::shared_ptr<Tensor> tensor(new Tensor(like, Tensor::CAFFE, false));
    // The layout is set explicitly so that the header is NCHW whatever layout `like` has. The
    // depthwise path relies on this when it uses such a header as the target of a layout
    // conversion.
    TensorUtils::getDescribe(tensor.get())->layout = TARN_DATA_FORMAT_NCHW;
    // The caller gets a bare pointer, so this shared reference is what keeps the tensor valid for
    // the commands and regions that name it.
    buffer.heldTensors.push_back(tensor);
    return tensor.get();
}

// onCompute does all the checks on shapes and settings, then hands over to depthwise or general.
// Both make the output a set of regions over computed temporaries instead of writing it with a
// command of their own.
class GeometryConv2DBackPropFilter : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        const Convolution2D* conv = op->param_as_Convolution2D();
        if (conv == nullptr || conv->common() == nullptr) {
            return Lowering::refuse(op, "no Convolution2D settings");
        }
        if (inputs.size() < 2 || outputs.empty()) {
            return Lowering::refuse(op, "needs an input, an output gradient and an output");
        }
        if (inputs[0]->dimensions() != 4 || inputs[1]->dimensions() != 4) {
            return Lowering::refuse(op, "input or gradient not 4-dimensional");
        }
        const ConvSettings s = ConvSettings::read(conv->common());
        if (s.kernelX < 1 || s.kernelY < 1 || s.strideX < 1 || s.strideY < 1 || s.dilateX < 1 ||
            s.dilateY < 1) {
            return Lowering::refuse(op, "kernel, stride or dilation not positive");
        }
        // The second input is the output gradient, so its height and width are the positions of
        // the forward convolution's output, and its channels are the output channels.
        const Lowering::ImageShape x(inputs[0]), dy(inputs[1]);
        // The first list holds the factors of the column matrix, channels * kernel rows by batch *
        // positions; the second holds those of the MatMul result. Both paths later multiply such
        // sizes in plain int, so this must come before them.
        if (!Lowering::fitsInt32(
                {x.channels, s.kernelY, s.kernelX, dy.batch, dy.height, dy.width}) ||
            !Lowering::fitsInt32({x.channels, s.kernelY, s.kernelX, dy.channels}) ||
            Lowering::logicalCount(inputs[0]) < 0 || Lowering::logicalCount(inputs[1]) < 0) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        if (x.batch != dy.batch) return Lowering::refuse(op, "input and gradient batch differ");
        // Every kernel tap (of every image, for the columns) is visited: a region of the columns,
        // or the commands of a tap on the depthwise path.
        const int64_t taps = int64_t{s.kernelY} * s.kernelX;
        // The kernel is tested alone as well, because a batch of 0 makes the second product 0 and
        // would let a kernel of any size through.
        if (taps > Lowering::kMaxRegions || dy.batch * taps > Lowering::kMaxRegions) {
            return Lowering::refuse(op, "too many regions");
        }
        const int64_t weights = int64_t{dy.channels} * x.channels * s.kernelY * s.kernelX;
        // Depthwise needs one group per channel on both sides. One input channel, one output
        // channel and group 1 also meet the test and take this path. The weights then hold one
        // kernel per channel: 8 channels with a 3x3 kernel need 72 elements, where the full count
        // above is 576.
        if (x.channels == dy.channels && dy.channels == s.group) {
            if (Lowering::logicalCount(outputs[0]) < int64_t{x.channels} * s.kernelY * s.kernelX) {
                return Lowering::refuse(op, "gradient output smaller than the weights");
            }
            return depthwise(op, s, inputs, outputs[0], buffer);
        }
        if (Lowering::logicalCount(outputs[0]) < weights) {
            return Lowering::refuse(op, "gradient output smaller than the weights");
        }
        // general converts no layout and steps through the gradient in channel-first order, S
        // elements per channel, so channel-last tensors stop here. The depthwise path above
        // converts its inputs itself and has no need of this test.
        if (TensorUtils::getDescribe(inputs[0])->layout == TARN_DATA_FORMAT_NHWC ||
            TensorUtils::getDescribe(inputs[1])->layout == TARN_DATA_FORMAT_NHWC) {
            return Lowering::refuse(op, "channel-last input with ungrouped weights");
        }
        return general(op, s, inputs, outputs[0], buffer);
    }

  private:
    // For each kernel tap, a slice shaped like dy holds the input element that the tap reads at
    // each output position. It is multiplied by dy and summed in two steps, over positions and
    // then over images, which leaves one value per channel for that tap. All refusals come before
    // the first tensor or command is added, so a refused op leaves the buffer as it was.
    static bool depthwise(const Op* op, const ConvSettings& s, const std::vector<Tensor*>& inputs,
                          Tensor* dW, CommandBuffer& buffer) {
        Tensor* x = inputs[0];
        Tensor* dy = inputs[1];
        const Lowering::ImageShape xs(x), dys(dy);
        const int batch = dys.batch, oh = dys.height, ow = dys.width;
        const int channels = xs.channels, ih = xs.height, iw = xs.width;
        const int kh = s.kernelY, kw = s.kernelX, S = oh * ow;
        const auto pads = ConvolutionCommon::convolutionPadWide(x, dy, s);
        // The slice of each tap that sees the input, worked out before anything is made.
        Lowering::IndexCheck check;
        check.window(kh, s.dilateY, pads.second, s.strideY, oh);
        check.window(kw, s.dilateX, pads.first, s.strideX, ow);
        if (!check.fits()) return check.refuse(op);
        std::vector<std::pair<int, Region>> slices;
        for (int ky = 0; ky < kh; ++ky) {
            // The input row that output row 0 reads through this kernel row; it is negative when
            // that read falls in the padding. With padding 1, dilation 1 and ky 0 it is -1, so at
            // stride 1 output row 0 sees no input and the valid rows start at 1.
            const int64_t y0 = int64_t{ky} * s.dilateY - pads.second;
            const auto rows = validRange(y0, s.strideY, oh, ih);
            if (rows.second < rows.first) continue;
            for (int kx = 0; kx < kw; ++kx) {
                const int64_t x0 = int64_t{kx} * s.dilateX - pads.first;
                const auto cols = validRange(x0, s.strideX, ow, iw);
                // A tap that sees no input contributes zero: no commands and no region.
                if (cols.second < cols.first) continue;
                // Offsets and strides are in NCHW order, which the conversions below bring about.
                // For a 5x5 input and output, stride 1, padding 1 and tap (0, 0), valid rows and
                // columns start at 1: the source offset is (-1 + 1) * 5 - 1 + 1 = 0, the target
                // offset is 1 * 5 + 1 = 6, and the region is 4x4.
                const Lowering::WideView seen = {
                    (y0 + s.strideY * rows.first) * iw + x0 + s.strideX * cols.first,
                    {int64_t{ih} * iw, int64_t{s.strideY} * iw, s.strideX}};
                const Lowering::WideView placed = {rows.first * ow + cols.first, {S, ow, 1}};
                // The source stays null because x may yet be replaced by its NCHW copy; the loop
                // over the slices fills it in.
                slices.push_back(
                    {ky * kw + kx,
                     check.region(nullptr, int64_t{batch} * channels, rows.second - rows.first + 1,
                                  cols.second - cols.first + 1, seen, placed)});
            }
        }
        if (!check.fits()) return check.refuse(op);
        // Each slice costs one multiplication and two reductions. The limit applies to the taps
        // that are left after those without input were dropped.
        if (static_cast<int64_t>(slices.size()) > Lowering::kMaxPositionCommands) {
            return Lowering::refuse(op, "too many kernel positions");
        }
        if (TensorUtils::getDescribe(x)->layout != TARN_DATA_FORMAT_NCHW) {
            Tensor* plain = heldLike(x, buffer);
            convertLayout(x, plain, buffer);
            x = plain;
        }
        if (TensorUtils::getDescribe(dy)->layout != TARN_DATA_FORMAT_NCHW) {
            Tensor* plain = heldLike(dy, buffer);
            convertLayout(dy, plain, buffer);
            dy = plain;
        }
        std::vector<Region> taps;
        for (const auto& entry : slices) {
            const int tap = entry.first;
            Tensor* slice = heldLike(dy, buffer);
            Region region = entry.second;
            region.sourceTensor = x;
            Lowering::setRegions(slice, {region});
            Tensor* product = heldLike(dy, buffer);
            buffer.commands.push_back(GeometryComputerUtils::buildBinaryCommand(
                BinaryOpKind_Multiply, slice, dy, product));
            // The NCHW product is viewed with images and channels as one outer axis and all
            // positions as the middle axis, so one reduction sums a whole plane. With 2 images, 3
            // channels and 4 positions the shape is 6x4x1.
            Tensor* positions =
                Lowering::heldFloat({batch * channels, S, 1}, TARN_DATA_FORMAT_NCHW, buffer);
            Lowering::setRegions(positions, {TensorUtils::makeFullSlice(product)});
            Tensor* positionSums =
                Lowering::heldFloat({batch * channels, 1, 1}, TARN_DATA_FORMAT_NCHW, buffer);
            buffer.commands.push_back(GeometryComputerUtils::buildReductionCommand(
                ReductionType_Sum, positions, positionSums));
            // The sums lie image by image with the channels innermost, so this shape puts the
            // images on the axis to be summed and keeps the channels apart.
            Tensor* images =
                Lowering::heldFloat({1, batch, channels}, TARN_DATA_FORMAT_NCHW, buffer);
            Lowering::setRegions(images, {TensorUtils::makeFullSlice(positionSums)});
            Tensor* tapSums = Lowering::heldFloat({1, 1, channels}, TARN_DATA_FORMAT_NCHW, buffer);
            buffer.commands.push_back(
                GeometryComputerUtils::buildReductionCommand(ReductionType_Sum, images, tapSums));
            Region place;
            place.sourceTensor = tapSums;
            place.size[2] = channels;
            place.srcView = {0, {0, 0, 1}};
            // Each channel's kernel takes kh * kw consecutive elements, so a tap lands at channel
            // * kh * kw + tap. For a 3x3 kernel, tap 4 of channel 2 goes to 2 * 9 + 4 = 22.
            place.dstView = {tap, {0, 0, kh * kw}};
            taps.push_back(place);
        }
        Lowering::setRegions(dW, std::move(taps));
        return true;
    }

    // With K = channels * kh * kw, the columns form a K by batch * S matrix and the gradient an oc
    // by batch * S matrix. Multiplying the first by the transpose of the second sums over all
    // positions and images at once and gives K by oc, which a last view transposes into the weight
    // order.
    static bool general(const Op* op, const ConvSettings& s, const std::vector<Tensor*>& inputs,
                        Tensor* dW, CommandBuffer& buffer) {
        Tensor* x = inputs[0];
        Tensor* dy = inputs[1];
        const Lowering::ImageShape xs(x), dys(dy);
        const int batch = dys.batch, oh = dys.height, ow = dys.width, oc = dys.channels;
        const int channels = xs.channels, kh = s.kernelY, kw = s.kernelX;
        const int S = oh * ow, K = channels * kh * kw;
        const auto pads = ConvolutionCommon::convolutionPadWide(x, dy, s);
        Lowering::IndexCheck check;
        std::shared_ptr<Tensor> column(new Tensor(4, Tensor::CAFFE));
        ConvLoweringUtils::buildColumnRegions2D(column.get(), x, channels, kh, kw, batch, oh, ow,
                                                xs.height, xs.width, s.strideY, s.strideX,
                                                s.dilateY, s.dilateX, pads, 0, nullptr, check);
        if (!check.fits()) return check.refuse(op);
        // The column tensor joins the buffer only once its indices are known to fit, so a refusal
        // above leaves nothing behind.
        buffer.heldTensors.push_back(column);
        Tensor* gradient = Lowering::heldFloat({oc, batch * S}, TARN_DATA_FORMAT_NCHW, buffer);
        Region view;
        view.sourceTensor = dy;
        view.size[0] = oc;
        view.size[1] = batch;
        view.size[2] = S;
        // Images and channels swap places so that each output channel becomes one row across all
        // images. With batch 2, oc 3 and S 4, the first position of channel 1 in image 1 moves
        // from 1 * 12 + 1 * 4 = 16 to 1 * 8 + 1 * 4 = 12.
        view.srcView = {0, {S, oc * S, 1}};
        view.dstView = {0, {batch * S, S, 1}};
        Lowering::setRegions(gradient, {view});
        Tensor* product = Lowering::heldFloat({K, oc}, TARN_DATA_FORMAT_NCHW, buffer);
        Region place;
        place.sourceTensor = product;
        place.size[1] = oc;
        place.size[2] = K;
        // This is the transpose from K by oc to oc by K. With K 18 and oc 4, row 2 and column 3 of
        // the product sit at 2 * 4 + 3 = 11 and go to 3 * 18 + 2 = 56.
        place.srcView = {0, {0, 1, oc}};
        place.dstView = {0, {0, K, 1}};
        Lowering::setRegions(dW, {place});
        // The last flag transposes the gradient, so that both operands meet on the batch * S axis.
        buffer.commands.push_back(GeometryComputerUtils::buildMatMulCommand(
            column.get(), gradient, product, nullptr, false, true));
        return true;
    }
};

}  // namespace

// The registry must exist by now, since registration writes straight into it;
// GeometryComputer::init creates it before it runs these functions.
void registerGeometryConv2DBackPropFilter() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryConv2DBackPropFilter>(),
                                               {OpType_Conv2DBackPropFilter});
}

}  // namespace Tarn
