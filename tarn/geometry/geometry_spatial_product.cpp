// SpatialProduct: every channel times a one-channel factor map, as one multiplication of two
// NCHW views, the second repeating the map over the channels.
#include <memory>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// Describes a copy into a dense batch x channels x area block. With a channel stride of 0 the
// source has one plane per image, which is read again for every channel, and images lie only
// `area` apart. For 3 channels and area 6, the source strides are {18, 6, 1} in the ordinary case
// and {6, 0, 1} when repeating.
Region planeCopy(Tensor* source, int batch, int channels, int area, int sourceChannelStride) {
    const int sourceImage = sourceChannelStride == 0 ? area : channels * area;
    return Lowering::makeRegion(source, batch, channels, area,
                                {0, {sourceImage, sourceChannelStride, 1}},
                                {0, {channels * area, area, 1}});
}

class GeometrySpatialProduct : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&,
                   CommandBuffer& buffer) const override {
        if (inputs.size() < 2 || outputs.empty()) {
            return Lowering::refuse(op, "needs an input, a factor map and an output");
        }
        if (inputs[0]->dimensions() != 4 || inputs[1]->dimensions() != 4 ||
            outputs[0]->dimensions() != 4) {
            return Lowering::refuse(op, "tensors are not 4-dimensional");
        }
        const Lowering::ImageShape in(inputs[0]), out(outputs[0]);
        const int area = in.height * in.width;
        // The map needs one value per pixel of each image, and surplus values are ignored. The
        // output is compared by total element count only, so its extents may be split differently
        // from the input's.
        if (Lowering::logicalCount(inputs[1]) < int64_t{in.batch} * area ||
            int64_t{out.batch} * out.channels * out.height * out.width !=
                int64_t{in.batch} * in.channels * area) {
            return Lowering::refuse(op, "factor map or output does not fit the input");
        }
        const std::vector<int> shape = {in.batch, in.channels, in.height, in.width};
        Tensor* data = Lowering::heldFloat(shape, TARN_DATA_FORMAT_NCHW, buffer);
        Lowering::setRegions(data, {planeCopy(inputs[0], in.batch, in.channels, area, area)});
        Tensor* factor = Lowering::heldFloat(shape, TARN_DATA_FORMAT_NCHW, buffer);
        // Stride 0 spreads the map over the channels. Both operands therefore have the same shape,
        // and the multiplication pairs them element by element without broadcasting.
        Lowering::setRegions(factor, {planeCopy(inputs[1], in.batch, in.channels, area, 0)});
        Tensor* product = Lowering::heldFloat({out.batch, out.channels, out.height, out.width},
                                              TARN_DATA_FORMAT_NCHW, buffer);
        buffer.commands.push_back(GeometryComputerUtils::buildBinaryCommand(BinaryOpKind_Multiply,
                                                                            data, factor, product));
        // The output is a view of the product, so its values exist only once the multiplication
        // has run. The view uses the output's own extents, with the channel stride equal to the
        // area for a plain dense copy.
        Lowering::setRegions(outputs[0],
                             {planeCopy(product, out.batch, out.channels, out.height * out.width,
                                        out.height * out.width)});
        return true;
    }
};

}  // namespace

void registerGeometrySpatialProduct() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometrySpatialProduct>(),
                                               {OpType_SpatialProduct});
}

}  // namespace Tarn
