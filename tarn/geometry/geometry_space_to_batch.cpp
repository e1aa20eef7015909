// SpaceToBatchND and BatchToSpaceND: one region per position inside a block moves that position
// of every image and channel between the space side and its batch entries; padding stays
// uncovered and reads as zero.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// Block shape and padding from the two control inputs or from the parameter's blobs.
bool readBlocks(const Op* op, const std::vector<Tensor*>& inputs, std::vector<int>* block,
                std::vector<int>* padding) {
    // Exactly three inputs select the control tensors; with any other number the blobs of the
    // parameter are used.
    if (inputs.size() == 3) {
        if (inputs[1]->dimensions() < 1) return false;
        // The number of block sizes is the first extent of input 1, while the padding is read as a
        // flat list: two block sizes with a 2 x 2 padding tensor give top, bottom, left, right.
        const int n = inputs[1]->length(0);
        const int padCount = static_cast<int>(Lowering::logicalCount(inputs[2]));
        return n >= 1 && Lowering::readInts(inputs[1], n, block) &&
               Lowering::readInts(inputs[2], padCount, padding);
    }
    const SpaceToBatchParam* param = op->param_as_SpaceToBatchParam();
    if (param == nullptr || param->blockShape() == nullptr || param->padding() == nullptr) {
        return false;
    }
    const Blob* shape = param->blockShape();
    const Blob* pads = param->padding();
    if (shape->dims() == nullptr || shape->dims()->size() < 1 || shape->int32s() == nullptr ||
        pads->int32s() == nullptr) {
        return false;
    }
    const int n = shape->dims()->Get(0);
    // The first n stored values are copied next, so the declared extent has to be backed by that
    // many. The padding is copied whole, and the caller checks its length.
    if (n < 1 || static_cast<int>(shape->int32s()->size()) < n) return false;
    block->assign(shape->int32s()->begin(), shape->int32s()->begin() + n);
    padding->assign(pads->int32s()->begin(), pads->int32s()->end());
    return true;
}

// Both directions share one mapping between a space pixel and a batch pixel. It is worked out once
// in terms of the space side and the batch side, and the op type only decides which of them is the
// source.
class GeometrySpaceToBatchND : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        if (inputs[0]->dimensions() != 4 || outputs[0]->dimensions() != 4) {
            return Lowering::refuse(op, "tensors are not 4-dimensional");
        }
        std::vector<int> block, padding;
        if (!readBlocks(op, inputs, &block, &padding)) {
            return Lowering::refuse(op, "no block shape or padding");
        }
        const bool toBatch = op->type() == OpType_SpaceToBatchND;
        const int blockH = block[0];
        // A single block size blocks the height alone: the width then has block 1 and no left
        // padding. readBlocks guarantees at least one entry.
        const int blockW = block.size() > 1 ? block[1] : 1;
        // Only the top (index 0) and left (index 2) padding are read. Bottom and right follow from
        // the extents of the two tensors, which limit the ranges below.
        const size_t padsNeeded = block.size() > 1 ? 3 : 1;
        if (padding.size() < padsNeeded) return Lowering::refuse(op, "padding too short");
        if (blockH < 0 || blockW < 0) return Lowering::refuse(op, "negative block size");
        const int padTop = padding[0];
        const int padLeft = block.size() > 1 ? padding[2] : 0;
        Tensor* output = outputs[0];
        const Lowering::ImageShape space(toBatch ? inputs[0] : output);
        const Lowering::ImageShape batch(toBatch ? output : inputs[0]);
        auto* describe = TensorUtils::getDescribe(output);
        describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        describe->regions.clear();
        // No block positions, or no images on the space side: nothing to move.
        if (blockH == 0 || blockW == 0 || space.batch == 0) return true;
        // Comes after the return for an empty space side, which keeps the divisor from being zero.
        const int64_t positions = batch.batch / space.batch;
        if (positions != int64_t{blockH} * blockW) {
            return Lowering::refuse(op, "batch sizes do not match the block shape");
        }
        // Extents, padding and block sizes come from the model: offsets and strides are worked
        // out in 64 bits and refused unless they fit a region's 32.
        const int64_t channels = batch.channels;
        const bool nhwc = TensorUtils::getDescribe(output)->layout == TARN_DATA_FORMAT_NHWC;
        // Distance between horizontal neighbours: a whole pixel of channels when the channel is
        // innermost, otherwise one element.
        const int64_t c = nhwc ? channels : 1;
        const int64_t spaceRow = nhwc ? int64_t{space.width} * channels : space.width;
        const int64_t batchRow = nhwc ? int64_t{batch.width} * channels : batch.width;
        // Channel-first layouts fold image and channel into one axis; channel-last ones have
        // the channel innermost, so every image gets regions of its own.
        const int imageRuns = nhwc ? space.batch : 1;
        // Two images of three channels make one run of 6 planes in channel-first order, but two
        // runs with 3 channels each in NHWC. Images lie back to back, so in the first case a
        // single stride of one plane walks through channels and images alike.
        const int64_t zExtent = nhwc ? channels : int64_t{space.batch} * channels;
        const int64_t spaceZ = nhwc ? 1 : int64_t{space.height} * space.width;
        const int64_t batchZ = nhwc ? 1 : int64_t{batch.height} * batch.width;
        const int64_t spaceImage = int64_t{space.height} * space.width * channels;
        const int64_t batchImage = int64_t{batch.height} * batch.width * channels;
        if (zExtent > INT32_MAX) return Lowering::refuse(op, "tensors too large");
        Lowering::IndexCheck check;
        std::vector<Region> regions;
        for (int64_t i = 0; i < positions; ++i) {
            // Position i counts along the block's width first: in a 2 x 3 block, i = 4 is row 1,
            // column 1.
            const int64_t dy = i / blockW, dx = i % blockW;
            // Batch row y corresponds to space row dy + blockH * y - padTop. y0 is the first y for
            // which that is not negative and y1 the first for which it passes the last row, both
            // divisions rounding up. With blockH 2, padTop 1, height 4 and dy 0, y0 = 2 / 2 = 1
            // and y1 = 6 / 2 = 3, so batch rows 1 and 2 pair with space rows 1 and 3, and batch
            // row 0 is padding.
            const int64_t y0 = std::max<int64_t>(0, (blockH + int64_t{padTop} - dy - 1) / blockH);
            const int64_t y1 = std::min<int64_t>(
                batch.height, (blockH + int64_t{padTop} + space.height - dy - 1) / blockH);
            const int64_t x0 = std::max<int64_t>(0, (blockW + int64_t{padLeft} - dx - 1) / blockW);
            const int64_t x1 = std::min<int64_t>(
                batch.width, (blockW + int64_t{padLeft} + space.width - dx - 1) / blockW);
            // This position meets nothing but padding, so it has no pixels to copy.
            if (y1 <= y0 || x1 <= x0) continue;
            const int64_t sy = dy + blockH * y0 - padTop;
            const int64_t sx = dx + blockW * x0 - padLeft;
            for (int n = 0; n < imageRuns; ++n) {
                // An offset, then the strides for plane, row and column. One step in the batch
                // image is a whole block in the space image, hence the factors blockH and blockW.
                const Lowering::WideView spaceView = {n * spaceImage + sy * spaceRow + sx * c,
                                                      {spaceZ, spaceRow * blockH, blockW * c}};
                // Position i owns space.batch consecutive batch entries starting at i *
                // space.batch. With two images, i = 3 and n = 1 address entry 7; in channel-first
                // order n stays 0 and the plane axis reaches the second image.
                const Lowering::WideView batchView = {
                    n * batchImage + y0 * batchRow + x0 * c + i * batchImage * space.batch,
                    {batchZ, batchRow, c}};
                regions.push_back(check.region(inputs[0], zExtent, y1 - y0, x1 - x0,
                                               toBatch ? spaceView : batchView,
                                               toBatch ? batchView : spaceView));
            }
        }
        // The check is asked once for all regions together. They are collected in a local list
        // until then, so a refusal leaves the output with none.
        if (!check.fits()) return check.refuse(op);
        describe->regions = std::move(regions);
        return true;
    }
};

}  // namespace

// One instance handles both op types, since onCompute takes its direction from the type of the op.
void registerGeometrySpaceToBatchND() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometrySpaceToBatchND>(),
                                               {OpType_SpaceToBatchND, OpType_BatchToSpaceND});
}

}  // namespace Tarn
