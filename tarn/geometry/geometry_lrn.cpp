// LRN and Normalize as squares, window means by average pooling over zero-padded views, sums
// and element-wise products; the scalars and the scale are constants of the op, made once.
#include <cstdint>
#include <memory>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// The constants the op made on an earlier lowering, else new ones holding `values`; each
// shape in `shapes` gets the next values in order.
bool constants(const Op* op, GeometryComputer::Context& context,
               const std::vector<std::vector<int>>& shapes, const std::vector<float>& values,
               std::vector<Tensor*>* made) {
    // Constants found here are returned as they are and `values` is ignored, so callers may pass
    // only values and shapes that depend on the op's parameters, not on the current input.
    const auto& found = context.searchConst(op);
    if (found.size() >= shapes.size()) {
        for (size_t i = 0; i < shapes.size(); ++i) made->push_back(found[i].get());
        return true;
    }
    size_t next = 0;
    for (const auto& shape : shapes) {
        auto tensor = context.allocConst(op, shape, halide_type_of<float>(), Tensor::TENSORFLOW);
        if (tensor == nullptr) return false;
        // An empty shape is a scalar: the product over no extents stays 1, so it takes one value.
        int64_t count = 1;
        for (int extent : shape) count *= extent;
        // `next` runs on across the shapes, so `values` must hold at least as many entries as all
        // shapes together; at() throws if it is shorter.
        for (int64_t i = 0; i < count; ++i) tensor->host<float>()[i] = values.at(next++);
        made->push_back(tensor.get());
    }
    return true;
}

// Strides are 1 and the pooling itself pads nothing, because the callers' windows already contain
// the zero border. An average thus divides by the full kernel size at the edges too.
Command averagePool(Tensor* input, Tensor* output, int kernelX, int kernelY) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(CreatePoolParameter(builder, kernelX, kernelY, 1, 1, PoolType_AvePool,
                                       PoolPadType_Valid, 0, 0, false, AvgPoolCountType_Default));
    return GeometryComputerUtils::packCommand(builder, {input}, {output});
}

// Computes x * (1 + alpha * mean)^(-beta), where mean is the average of the squares in a window
// over neighbouring channels or over neighbouring pixels of one channel. Both branches deliver
// `means` in channel-first order with x's shape, so the arithmetic after them is shared.
bool lowerLRN(const Op* op, Tensor* x, Tensor* output, GeometryComputer::Context& context,
              CommandBuffer& buffer) {
    const LRNParam* param = op->param_as_LRNParam();
    if (param == nullptr) return Lowering::refuse(op, "no LRN parameter");
    if (TensorUtils::getDescribe(x)->layout == TARN_DATA_FORMAT_NHWC || x->dimensions() < 2) {
        return Lowering::refuse(op, "input not channel-first");
    }
    const int localSize = param->localSize();
    if (localSize < 1) return Lowering::refuse(op, "local size below 1");
    const bool across = param->regionType() == 0;
    if (!across && x->dimensions() != 4) {
        return Lowering::refuse(op, "a window within channels needs 4 dimensions");
    }
    // Half the window, used as the zero border on either side: a local size of 5 gives 2.
    const int h = localSize / 2;
    const int batch = x->length(0), channels = x->length(1);
    // The extents and the window come from the model: every index the regions and padded
    // windows address must fit int32.
    int64_t area64 = 1;
    // Stops as soon as the area passes int32, so that area64 itself stays within 64 bits however
    // many dimensions follow. With two dimensions the loop does not run and the area is 1.
    for (int i = 2; i < x->dimensions() && area64 >= 0 && area64 <= INT32_MAX; ++i)
        area64 *= x->length(i);
    const int64_t padded64 = static_cast<int64_t>(channels) + 2 * static_cast<int64_t>(h);
    // The three groups cover the element total, the window padded along channels and, when the
    // window lies within channels, the image padded on both axes. They must come before the int
    // products below.
    if (!Lowering::fitsInt32({batch, channels, area64}) ||
        !Lowering::fitsInt32({batch, area64, padded64}) ||
        (!across && !Lowering::fitsInt32({batch, channels, x->length(2) + 2 * int64_t{h},
                                          x->length(3) + 2 * int64_t{h}}))) {
        return Lowering::refuse(op, "shape too large");
    }
    const int area = static_cast<int>(area64);
    const int total = batch * channels * area;
    // Replaces x with a channel-first view of the same elements, so every later step, including
    // the final product, works on that order rather than on packed channels.
    if (TensorUtils::getDescribe(x)->layout == TARN_DATA_FORMAT_NC4HW4) {
        Tensor* plain = Lowering::heldTemporary(x, x->getType(), buffer);
        TensorUtils::getDescribe(plain)->layout = TARN_DATA_FORMAT_NCHW;
        GeometryComputerUtils::makeLinearRef(plain, x, 0, total, 0);
        x = plain;
    }
    Tensor* squares = Lowering::heldTemporary(x, x->getType(), buffer);
    buffer.commands.push_back(
        GeometryComputerUtils::buildUnaryCommand(UnaryOpKind_Square, x, squares));
    Tensor* means = Lowering::heldTemporary(x, x->getType(), buffer);
    // The regions and linear references written into this tensor number its elements in
    // channel-first order, whatever layout was copied from x.
    TensorUtils::getDescribe(means)->layout = TARN_DATA_FORMAT_NCHW;
    if (across) {
        const int padded = channels + 2 * h;
        Tensor* window = Lowering::heldTensor({batch, area, 1, padded}, x->getType(),
                                              TARN_DATA_FORMAT_NC4HW4, buffer);
        // Moves channels to the innermost axis so that the pooling can slide along them: source
        // strides {channels * area, 1, area} step over batch, position and channel. Writing starts
        // at h in each row of `padded` values, which leaves h zeros on both sides.
        Lowering::setRegions(window, {Lowering::makeRegion(squares, batch, area, channels,
                                                           {0, {channels * area, 1, area}},
                                                           {h, {area * padded, padded, 1}})});
        // With 8 channels and a local size of 5, a row has 8 + 2 * 2 = 12 values and pooling gives
        // 12 - 5 + 1 = 8 again.
        Tensor* pooled = Lowering::heldTensor({batch, area, 1, channels}, x->getType(),
                                              TARN_DATA_FORMAT_NC4HW4, buffer);
        buffer.commands.push_back(averagePool(window, pooled, localSize, 1));
        // Undoes the transposition: in the pooled rows neighbouring channels are 1 apart and
        // neighbouring positions `channels` apart.
        Lowering::setRegions(means, {Lowering::makeRegion(pooled, batch, channels, area,
                                                          {0, {channels * area, 1, channels}},
                                                          {0, {channels * area, area, 1}})});
    } else {
        const int height = x->length(2), width = x->length(3);
        const int ph = height + 2 * h, pw = width + 2 * h;
        Tensor* window = Lowering::heldTensor({batch, channels, ph, pw}, x->getType(),
                                              TARN_DATA_FORMAT_NC4HW4, buffer);
        // Batch and channels are merged into one axis, as each image plane is padded alike. The
        // offset skips h rows and h columns: for a 4 x 5 image and local size 3, h is 1, the plane
        // is 6 x 7 and writing starts at 1 * 7 + 1 = 8.
        Lowering::setRegions(window, {Lowering::makeRegion(squares, batch * channels, height, width,
                                                           {0, {height * width, width, 1}},
                                                           {h * pw + h, {ph * pw, pw, 1}})});
        Tensor* pooled = Lowering::heldTensor({batch, channels, height, width}, x->getType(),
                                              TARN_DATA_FORMAT_NC4HW4, buffer);
        buffer.commands.push_back(averagePool(window, pooled, localSize, localSize));
        GeometryComputerUtils::makeLinearRef(means, pooled, 0, total, 0);
    }
    std::vector<Tensor*> made;
    // The order fixes the indices used below: made[0] is alpha, made[1] is the negated beta and
    // made[2] is 1.
    if (!constants(op, context, {{}, {}, {}}, {param->alpha(), -param->beta(), 1.0f}, &made)) {
        return Lowering::refuse(op, "no memory for a constant");
    }
    Tensor* t5 = Lowering::heldTemporary(means, x->getType(), buffer);
    Tensor* t6 = Lowering::heldTemporary(means, x->getType(), buffer);
    buffer.commands.push_back(
        GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Multiply, means, made[0], t5));
    buffer.commands.push_back(
        GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Add, t5, made[2], t6));
    // Writes t5 a second time. That works because the Add has already read the scaled means into
    // t6, so these three commands must keep their order.
    buffer.commands.push_back(
        GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Pow, t6, made[1], t5));
    Tensor* result = Lowering::heldTemporary(x, x->getType(), buffer);
    buffer.commands.push_back(
        GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Multiply, x, t5, result));
    GeometryComputerUtils::makeLinearRef(output, result, 0, total, 0);
    return true;
}

// Divides each value by the square root of its group's sum of squares plus eps, then applies the
// scale. The tensors are viewed as {batch, e, d}, with e the axis summed over and d the number of
// separate groups per batch entry.
bool lowerNormalize(const Op* op, Tensor* x, Tensor* output, GeometryComputer::Context& context,
                    CommandBuffer& buffer) {
    const NormalizeParam* param = op->param_as_NormalizeParam();
    if (param == nullptr) return Lowering::refuse(op, "no Normalize parameter");
    if (x->dimensions() != 4) return Lowering::refuse(op, "input not 4-dimensional");
    const Lowering::ImageShape image(x);
    const int batch = image.batch, channels = image.channels;
    const int area = image.height * image.width;
    const int scaleCount = param->scale() == nullptr ? 0 : param->scale()->size();
    if (scaleCount < channels) return Lowering::refuse(op, "fewer scale values than channels");
    const bool acrossSpatial = param->acrossSpatial() != 0;
    // With 3 channels and an area of 8, summing across space gives e = 24 and d = 1, a single
    // group; otherwise e = 3 and d = 8, one group per pixel. The product e * d is 24 in both
    // cases.
    const int e = acrossSpatial ? channels * area : channels;
    const int d = acrossSpatial ? 1 : area;
    // eps must come first, since constants() deals the values out in the order of the shapes: the
    // scalar, then the scale.
    std::vector<float> values = {param->eps()};
    values.insert(values.end(), param->scale()->begin(), param->scale()->end());
    std::vector<Tensor*> made;
    // The scale is stored with all its values, not just the first `channels`, so its shape depends
    // on the op alone and fits a later lowering as well.
    if (!constants(op, context, {{}, {1, scaleCount, 1}}, values, &made)) {
        return Lowering::refuse(op, "no memory for a constant");
    }
    auto make = [&](const std::vector<int>& shape) {
        return Lowering::heldFloat(shape, TARN_DATA_FORMAT_NCHW, buffer);
    };
    Tensor* scale = make({batch, channels, area});
    // Source strides of 0 repeat the values over batch and area, so element (b, c, i) reads scale
    // value c; values past the last channel are never read.
    Lowering::setRegions(scale,
                         {Lowering::makeRegion(made[1], batch, channels, area, {0, {0, 1, 0}},
                                               {0, {channels * area, area, 1}})});
    const int total = batch * e * d;
    Tensor* x1 = make({batch, e, d});
    GeometryComputerUtils::makeLinearRef(x1, x, 0, total, 0);
    Tensor* x2 = make({batch, e, d});
    buffer.commands.push_back(GeometryComputerUtils::buildUnaryCommand(UnaryOpKind_Square, x1, x2));
    // The middle extent of 1 is the summed axis, leaving one sum per batch entry and group.
    Tensor* sums = make({batch, 1, d});
    buffer.commands.push_back(
        GeometryComputerUtils::buildReductionCommand(ReductionType_Sum, x2, sums));
    // eps is added before the reciprocal root, so with a positive eps a group of zeros does not
    // lead to a division by zero.
    Tensor* shifted = make({batch, 1, d});
    buffer.commands.push_back(
        GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Add, sums, made[0], shifted));
    Tensor* inverse = make({batch, 1, d});
    buffer.commands.push_back(
        GeometryComputerUtils::buildUnaryCommand(UnaryOpKind_Rsqrt, shifted, inverse));
    Tensor* spread = make({batch, e, d});
    // Repeats each group's factor along e through the source stride of 0. For e = 3 and d = 8,
    // element (1, 2, 5) reads 1 * 8 + 5 = 13 and is written at 1 * 24 + 2 * 8 + 5 = 45.
    Lowering::setRegions(
        spread, {Lowering::makeRegion(inverse, batch, e, d, {0, {d, 0, 1}}, {0, {e * d, d, 1}})});
    Tensor* y1 = make({batch, e, d});
    buffer.commands.push_back(
        GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Multiply, x1, spread, y1));
    Tensor* y2 = make({batch, e, d});
    buffer.commands.push_back(
        GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Multiply, y1, scale, y2));
    GeometryComputerUtils::makeLinearRef(output, y2, 0, total, 0);
    return true;
}

class GeometryLRN : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context& context,
                   CommandBuffer& buffer) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        // Normalize is the one type told apart here; everything else goes to the LRN path, so a
        // further type in the registration below would need its own branch.
        if (op->type() == OpType_Normalize) {
            return lowerNormalize(op, inputs[0], outputs[0], context, buffer);
        }
        return lowerLRN(op, inputs[0], outputs[0], context, buffer);
    }
};

}  // namespace

void registerGeometryLRN() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryLRN>(),
                                               {OpType_LRN, OpType_Normalize});
}

}  // namespace Tarn
