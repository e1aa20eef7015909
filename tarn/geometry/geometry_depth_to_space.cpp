// DepthToSpace and SpaceToDepth: one region per image and position inside a block moves one
// group of channels between the depth side and the pixels of the space side.
#include <memory>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// Both directions use one mapping between a depth tensor and a space tensor. The op type decides
// which of them is the input, and the pair of views is swapped to match. Emptiness has to be
// settled before the region limit is tested, since that test divides by the batch.
class GeometryDepthToSpace : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        if (inputs[0]->dimensions() != 4 || outputs[0]->dimensions() != 4) {
            return Lowering::refuse(op, "tensors are not 4-dimensional");
        }
        const BlockSizeParam* param = op->param_as_BlockSizeParam();
        if (param == nullptr) return Lowering::refuse(op, "no block size");
        const int bs = param->blockSize();
        const int mode = param->mode();
        if (bs < 1 || (mode != 0 && mode != 1)) {
            return Lowering::refuse(op, "block size below 1 or unknown mode");
        }
        const bool toSpace = op->type() == OpType_DepthToSpace;
        Tensor* output = outputs[0];
        // Naming the tensors by role rather than by input and output lets the shape test and the
        // strides below be written once.
        const Lowering::ImageShape depth(toSpace ? inputs[0] : output);
        const Lowering::ImageShape space(toSpace ? output : inputs[0]);
        // Divided rather than multiplied: bs * bs times the channels may pass even 64 bits.
        const int64_t positions = int64_t{bs} * bs;
        // With a block size of 2, a depth image of 12 channels and 4 by 4 pixels pairs with a
        // space image of 3 channels and 8 by 8 pixels.
        if (depth.channels % positions != 0 || depth.channels / positions != space.channels ||
            int64_t{depth.height} * bs != space.height ||
            int64_t{depth.width} * bs != space.width || depth.batch != space.batch) {
            return Lowering::refuse(op, "shapes do not match the block size");
        }
        const int64_t count = Lowering::logicalCount(inputs[0]);
        if (count < 0 || Lowering::logicalCount(output) != count) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        // Nothing to move; every extent is at least 1 from here on, so the element count bounds
        // each product of extents below.
        if (count == 0) {
            Lowering::setRegions(output, {});
            return true;
        }
        // One region per image and position in a block.
        if (positions > Lowering::kMaxRegions / depth.batch) {
            return Lowering::refuse(op, "too many regions");
        }
        // The output's layout governs the strides of both sides.
        const bool nhwc = TensorUtils::getDescribe(output)->layout == TARN_DATA_FORMAT_NHWC;
        const int64_t depthRow = nhwc ? int64_t{depth.width} * depth.channels : depth.width;
        const int64_t depthColumn = nhwc ? depth.channels : 1;
        // The distance between neighbouring channels on the depth side: 1 when channels come last,
        // and a whole plane when they come first.
        const int64_t unit = nhwc ? 1 : int64_t{depth.height} * depth.width;
        const int64_t spaceRow = nhwc ? int64_t{space.width} * space.channels : space.width;
        const int64_t spaceColumn = nhwc ? space.channels : 1;
        const int64_t spaceChannel = nhwc ? 1 : int64_t{space.height} * space.width;
        // Both sides hold equally many elements per image, so this one step serves the depth and
        // the space offsets.
        const int64_t imageSize = int64_t{depth.height} * depth.width * depth.channels;

        Lowering::IndexCheck check;
        std::vector<Region> regions;
        for (int n = 0; n < depth.batch; ++n) {
            for (int j = 0; j < bs; ++j) {
                for (int k = 0; k < bs; ++k) {
                    const int64_t position = int64_t{j} * bs + k;
                    // Starts at pixel (j, k) of the first block and steps a whole block per row
                    // and column. For channel-first 8 by 8 images with bs = 2, position (1, 0) of
                    // image 0 starts at 8 with strides {16, 2, 64}.
                    const Lowering::WideView spaceView = {
                        n * imageSize + j * spaceRow + k * spaceColumn,
                        {bs * spaceRow, bs * spaceColumn, spaceChannel}};
                    // Mode 0 keeps the channels of one block position together, while mode 1 keeps
                    // the positions of one channel together. With bs = 2 and 3 space channels,
                    // position 3 and channel 1 is depth channel 3 * 3 + 1 = 10 in mode 0 and 3 + 1
                    // * 4 = 7 in mode 1.
                    const int64_t group =
                        mode == 0 ? position * space.channels * unit : position * unit;
                    const int64_t channelStride = mode == 0 ? unit : int64_t{bs} * bs * unit;
                    const Lowering::WideView depthView = {n * imageSize + group,
                                                          {depthRow, depthColumn, channelStride}};
                    // The extents are the depth side's pixels and the space side's channels,
                    // whichever direction is computed. The views are 64-bit, and the check records
                    // whether they fit a region.
                    regions.push_back(check.region(inputs[0], depth.height, depth.width,
                                                   space.channels, toSpace ? depthView : spaceView,
                                                   toSpace ? spaceView : depthView));
                }
            }
        }
        // The verdict is read after the loops, and the output is still untouched if it is a
        // refusal.
        if (!check.fits()) return check.refuse(op);
        Lowering::setRegions(output, std::move(regions));
        return true;
    }
};

}  // namespace

// Both op types share one instance, and onCompute looks at the op's type to tell them apart.
void registerGeometryDepthToSpace() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryDepthToSpace>(),
                                               {OpType_DepthToSpace, OpType_SpaceToDepth});
}

}  // namespace Tarn
