// Layout conversion and broadcasting as regions; both look through a virtual input's regions.
#include <algorithm>
#include <utility>

#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/geometry/geometry_lowering.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// Reports packed NC4HW4 as NCHW, because regions address elements in logical order, which packing
// leaves alone. Going between those two therefore counts as no layout change in convertLayout.
TARN_DATA_FORMAT plainLayout(const Tensor* tensor) {
    TARN_DATA_FORMAT layout = TensorUtils::getDescribe(tensor)->layout;
    return layout == TARN_DATA_FORMAT_NC4HW4 ? TARN_DATA_FORMAT_NCHW : layout;
}

// (batch, axis, inside) becomes (batch, inside, axis) on the source side, dense on the
// destination side.
void transposeRegion(Region& region) {
    // For a 1x3x2x2 NCHW source, size {1, 3, 4} with source strides {12, 4, 1} becomes size {1, 4,
    // 3} with source strides {12, 1, 4} and destination strides {12, 3, 1}. Pixel 2 of channel 1
    // is then read at 2 + 4 = 6 and written at 2 * 3 + 1 = 7. The destination strides use the
    // sizes after the swap, so the order of these lines matters.
    std::swap(region.srcView.stride[1], region.srcView.stride[2]);
    std::swap(region.size[1], region.size[2]);
    region.dstView.stride[1] = region.size[2];
    region.dstView.stride[2] = 1;
}

// Input and output extents with runs of equal dimensions merged; every broadcast dimension
// stays a pair of its own.
struct MergedShapes {
    int n = 0;
    int inExtent[kMaxTensorDimensions];
    int outExtent[kMaxTensorDimensions];
};

// Input [4, 5] against output [2, 3, 4, 5] is aligned to [1, 1, 4, 5] and gives the pairs (1, 2),
// (1, 3) and (20, 20). Fewer pairs mean fewer regions, since a region spans three dimensions.
MergedShapes mergeForBroadcast(const Tensor* input, const Tensor* output) {
    MergedShapes m;
    int* inExtent = m.inExtent;
    int* outExtent = m.outExtent;
    const int dims = std::min(output->dimensions(), kMaxTensorDimensions);
    // Shapes outside the limits (more input than output dimensions) are cut to what the
    // output has rather than read out of range.
    const int inDims = std::min(input->dimensions(), dims);
    int aligned[kMaxTensorDimensions];
    // Shapes line up at their last dimension, so leading dimensions the input lacks count as 1.
    for (int i = 0; i < dims; ++i) aligned[i] = 1;
    for (int i = 0; i < inDims; ++i)
        aligned[dims - inDims + i] = input->length(input->dimensions() - inDims + i);
    int& n = m.n;
    int curIn = 1, curOut = 1;
    for (int i = 0; i < dims; ++i) {
        if (aligned[i] != output->length(i)) {
            // A run of equal dimensions ends at a broadcast one and is stored first to keep the
            // order. A run whose product is 1 adds nothing and is dropped.
            if (curOut > 1) {
                inExtent[n] = curIn;
                outExtent[n++] = curOut;
            }
            inExtent[n] = aligned[i];
            outExtent[n++] = output->length(i);
            curIn = curOut = 1;
        } else {
            curIn *= aligned[i];
            curOut *= output->length(i);
        }
    }
    if (curOut != 1 || curIn != 1) {
        inExtent[n] = curIn;
        outExtent[n++] = curOut;
    }
    return m;
}

}  // namespace

bool convertLayout(Tensor* input, Tensor* output, CommandBuffer&) {
    const TARN_DATA_FORMAT inLayout = plainLayout(input);
    const TARN_DATA_FORMAT outLayout = plainLayout(output);
    auto* outDescribe = TensorUtils::getDescribe(output);
    // Works on a copy, so reshaping a region below leaves the input's own list as it was.
    std::vector<Region> working = TensorUtils::getDescribe(input)->regions;
    if (working.empty()) working.push_back(TensorUtils::makeFullSlice(input));
    if (inLayout == outLayout || input->dimensions() == 2) {
        outDescribe->regions = std::move(working);
    } else {
        const bool channelFirst = inLayout != TARN_DATA_FORMAT_NHWC;
        const int batch = input->length(0);
        const int channel = channelFirst ? input->length(1) : input->length(3);
        const int area = channelFirst ? input->length(2) * input->length(3)
                                      : input->length(1) * input->length(2);
        const int inside = channelFirst ? area : channel;
        const int axis = channelFirst ? channel : area;
        // A single region that can be viewed as (batch, axis, inside) is transposed in place, so
        // the output reads the original source directly. Otherwise the fallback reads the input
        // tensor itself through one full slice.
        if (working.size() == 1 && TensorUtils::reshapeSlice(working[0], batch, inside, axis)) {
            transposeRegion(working[0]);
            outDescribe->regions = std::move(working);
        } else {
            Region slice = TensorUtils::makeFullSlice(input);
            TensorUtils::reshapeSlice(slice, batch, inside, axis);
            transposeRegion(slice);
            outDescribe->regions.assign(1, slice);
        }
    }
    outDescribe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    return true;
}

void makeBroadcastRegions(Tensor* input, Tensor* output) {
    auto* outDescribe = TensorUtils::getDescribe(output);
    outDescribe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    // With equal element counts the broadcast can only add or drop dimensions of 1, so the linear
    // order is unchanged and the input's regions serve as they are.
    if (Lowering::elementCount(input) == Lowering::elementCount(output)) {
        outDescribe->regions = TensorUtils::getDescribe(input)->regions;
        if (outDescribe->regions.empty()) {
            outDescribe->regions.push_back(TensorUtils::makeFullSlice(input));
        }
        return;
    }
    const MergedShapes merged = mergeForBroadcast(input, output);
    const int n = merged.n;
    const int* inExtent = merged.inExtent;
    const int* outExtent = merged.outExtent;
    int outStride[kMaxTensorDimensions], inStride[kMaxTensorDimensions];
    OpCommonUtils::computeStride(outStride, outExtent, n);
    OpCommonUtils::computeStride(inStride, inExtent, n);
    for (int i = 0; i < n; ++i) {
        // Stride 0 makes every output position along a broadcast dimension read the same input
        // element.
        if (inExtent[i] == 1) inStride[i] = 0;
    }
    // The last three merged dimensions fit in one region; each combination of the ones before them
    // needs a region of its own. With output extents {2, 3, 4, 5} and nothing merged, two regions
    // of size {3, 4, 5} start at destination offsets 0 and 60.
    const int outer = std::max(n, 3) - 3;
    int regionCount = 1;
    for (int i = 0; i < outer; ++i) regionCount *= outExtent[i];
    std::vector<int> outerStride(outer > 0 ? outer : 1, 1);
    if (outer > 0) OpCommonUtils::computeStride(outerStride.data(), outExtent, outer);
    outDescribe->regions.resize(regionCount);
    std::vector<int> coordinate(outerStride.size(), 0);
    for (int r = 0; r < regionCount; ++r) {
        Region& region = outDescribe->regions[r];
        OpCommonUtils::unravelIndexHelper(coordinate, outerStride, outer, r);
        for (int k = 0; k < outer; ++k) {
            region.srcView.offset += coordinate[k] * inStride[k];
            region.dstView.offset += coordinate[k] * outStride[k];
        }
        region.sourceTensor = input;
        for (int j = 0; j < 3; ++j) {
            const int m = n - 1 - j;
            // With fewer than three merged dimensions, the leading slots keep the region's
            // defaults.
            if (m < 0) break;
            region.size[2 - j] = outExtent[m];
            region.srcView.stride[2 - j] = inStride[m];
            region.dstView.stride[2 - j] = outStride[m];
        }
    }
}

// Tells how many regions makeBroadcastRegions would give the output, without building them. Both
// the equal-count shortcut and the outer dimensions must stay in step with that function.
int64_t broadcastRegionCount(const Tensor* input, const Tensor* output) {
    if (Lowering::elementCount(input) == Lowering::elementCount(output)) {
        const size_t regions = TensorUtils::getDescribe(input)->regions.size();
        return regions == 0 ? 1 : static_cast<int64_t>(regions);
    }
    const MergedShapes merged = mergeForBroadcast(input, output);
    int64_t count = 1;
    for (int i = 0; i + 3 < merged.n; ++i) count *= merged.outExtent[i];
    return count;
}

}  // namespace Tarn
