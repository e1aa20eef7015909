/*
 * Copies the regions described on input 0 into output 0, with the choices made in onResize so that
 * onExecute only moves data. The resize stores raw buffer pointers and pointers to regions, so it
 * has to run again before execution whenever buffers, shapes or regions change.
 * WholeConversionMode recognises a lone region that equals a layout conversion by comparing merged
 * copy axes; otherwise CopyRows and CopyRegion do the moving, in packed units or single elements.
 * The general path may be wrapped in two conversions: packed sources to plain copies before the
 * regions run, and a plain output to the packed one after them. Batches or regions are spread over
 * threads by forEachThread, so they run in no fixed order.
 */
#include "tarn/backend/cpu/cpu_raster.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <tuple>

#include "tarn/backend/cpu/compute/channel_pack.h"
#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_runtime.h"
#include "tarn/backend/cpu/cpu_tensor_converter.h"
#include "tarn/backend/cpu/thread_pool.h"
#include "tarn/core/messages.h"
#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor_utils.h"

namespace Tarn {
namespace {

using Region = Tensor::InsideDescribe::Region;

bool Packed(const Tensor* tensor) { return tensor->describe()->layout == TARN_DATA_FORMAT_NC4HW4; }

// (batch, channel, plane) of a tensor by its layout.
std::tuple<int, int, int> BatchChannelPlane(const Tensor* tensor) {
    // Packed tensors take the channel-first branches, since their shape is read with the channel
    // at axis 1. A missing axis counts as 1, so a scalar gives (1, 1, 1).
    const int dims = tensor->dimensions();
    const bool channelLast = tensor->describe()->layout == TARN_DATA_FORMAT_NHWC;
    const int batch = dims > 0 ? tensor->length(0) : 1;
    int channel = 1;
    int plane = 1;
    if (dims == 4) {
        if (channelLast) {
            channel = tensor->length(3);
            plane = tensor->length(1) * tensor->length(2);
        } else {
            channel = tensor->length(1);
            plane = tensor->length(2) * tensor->length(3);
        }
    } else if (dims == 3) {
        channel = tensor->length(channelLast ? 2 : 1);
        plane = tensor->length(channelLast ? 1 : 2);
    } else {
        // For other ranks the first extent above 1, counted from the channel side, becomes the
        // channel and the remaining extents multiply into the plane. Channel-first {2, 6, 1, 5, 7}
        // and channel-last {2, 5, 7, 1, 6} both give batch 2, channel 6, plane 35.
        bool first = true;
        const auto visit = [&](int extent) {
            if (extent <= 1) return;
            if (first) {
                channel = extent;
                first = false;
            } else {
                plane *= extent;
            }
        };
        if (channelLast) {
            for (int i = dims - 1; i >= 1; --i) visit(tensor->length(i));
        } else {
            for (int i = 1; i < dims; ++i) visit(tensor->length(i));
        }
    }
    return {batch, channel, plane};
}

// One copy axis: extent, source stride, destination stride.
struct RasterAxis {
    int64_t size;
    int64_t src;
    int64_t dst;
    bool operator==(const RasterAxis& other) const {
        return size == other.size && src == other.src && dst == other.dst;
    }
    bool operator<(const RasterAxis& other) const {
        return std::tie(size, src, dst) < std::tie(other.size, other.src, other.dst);
    }
};

// The axes of a region that move, outermost (by source stride) first, with neighbours that
// continue each other on both sides merged: two regions with the same normal form copy the
// same elements to the same places.
std::vector<RasterAxis> NormalForm(std::vector<RasterAxis> axes) {
    // An axis of size 1 never advances, so its strides carry no meaning and would only make equal
    // copies look different.
    axes.erase(
        std::remove_if(axes.begin(), axes.end(), [](const RasterAxis& a) { return a.size == 1; }),
        axes.end());
    std::stable_sort(axes.begin(), axes.end(),
                     [](const RasterAxis& a, const RasterAxis& b) { return a.src > b.src; });
    for (std::size_t k = 0; k + 1 < axes.size();) {
        const RasterAxis& outer = axes[k];
        const RasterAxis& inner = axes[k + 1];
        // The outer axis continues the inner one when a single outer step equals a full run of the
        // inner axis on both sides. Sizes 2, 3, 4 with strides 12, 4, 1 on both sides merge first
        // to {6, 4, 4} and then to {24, 1, 1}. After a merge k stays put, because the joined axis
        // may also continue into the next neighbour.
        if (outer.src == inner.size * inner.src && outer.dst == inner.size * inner.dst) {
            axes[k] = {outer.size * inner.size, inner.src, inner.dst};
            axes.erase(axes.begin() + k + 1);
        } else {
            ++k;
        }
    }
    // The merge needed source stride order; this second sort compares all three fields, so that
    // axes with equal source strides end up in one fixed order and the vectors can be compared
    // with ==.
    std::sort(axes.begin(), axes.end());
    return axes;
}

// Offsets are left out, so a caller that compares axes has to check the offsets itself, as
// WholeConversionMode does.
std::vector<RasterAxis> AxesOf(const Region& region) {
    std::vector<RasterAxis> axes;
    for (int k = 0; k < 3; ++k) {
        axes.push_back({region.size[k], region.srcView.stride[k], region.dstView.stride[k]});
    }
    return axes;
}

// Whether the one region is exactly the converter's work between the two tensors: the identity
// over the plain order between a packed tensor and NCHW (whose packed side the regions address
// as NCHW), or the channel-first to channel-last transposition. 0 when it is neither.
int WholeConversionMode(const Region& region, const Tensor* source, const Tensor* output) {
    // Returns 1 for the identity and 2 for the transposition, the values kept in mWholeConvert.
    // Equal layouts are turned away at once, so past the first check at most one of the two sides
    // is packed.
    const TARN_DATA_FORMAT sourceLayout = source->describe()->layout;
    const TARN_DATA_FORMAT outputLayout = output->describe()->layout;
    const auto convertible = [](TARN_DATA_FORMAT layout) {
        return layout == TARN_DATA_FORMAT_NCHW || layout == TARN_DATA_FORMAT_NHWC ||
               layout == TARN_DATA_FORMAT_NC4HW4;
    };
    if (region.auxTensor != nullptr || sourceLayout == outputLayout || !convertible(sourceLayout) ||
        !convertible(outputLayout) || region.srcView.offset != 0 || region.dstView.offset != 0) {
        return 0;
    }
    const auto shape = BatchChannelPlane(source);
    if (shape != BatchChannelPlane(output)) {
        return 0;
    }
    const auto [batch, channel, plane] = shape;
    const int64_t total = int64_t{batch} * channel * plane;
    // A span is the index of the last element touched plus one. With channel 3 and plane 4, a
    // region of sizes {1, 3, 4}, source strides 4 and 1 and destination strides 1 and 3 spans 1 +
    // 2*4 + 3*1 = 12 in the source and 1 + 2*1 + 3*3 = 12 in the destination, which equals the
    // total. A region that stops short of either tensor's end, or runs beyond it, is rejected
    // here.
    int64_t sourceSpan = 1;
    int64_t destinationSpan = 1;
    bool sameStrides = true;
    for (int k = 0; k < 3; ++k) {
        if (region.size[k] != 1) {
            sourceSpan += int64_t{region.size[k] - 1} * region.srcView.stride[k];
            destinationSpan += int64_t{region.size[k] - 1} * region.dstView.stride[k];
            sameStrides = sameStrides && region.srcView.stride[k] == region.dstView.stride[k];
        }
    }
    if (total != sourceSpan || total != destinationSpan) {
        return 0;
    }
    const std::vector<RasterAxis> form = NormalForm(AxesOf(region));
    if (sameStrides) {
        // Identity over the plain order: right only where both sides are NCHW-ordered.
        const bool nchwPair =
            sourceLayout != TARN_DATA_FORMAT_NHWC && outputLayout != TARN_DATA_FORMAT_NHWC;
        // The whole tensor must collapse into one contiguous run. For a single element both normal
        // forms are empty and still compare equal.
        return nchwPair && form == NormalForm({{total, 1, 1}}) ? 1 : 0;
    }
    // The transposition: from channel-first to channel-last order, or back when the source is
    // the channel-last side.
    const bool fromChannelLast =
        sourceLayout == TARN_DATA_FORMAT_NHWC || (outputLayout == TARN_DATA_FORMAT_NC4HW4);
    // Batches lie channel * plane elements apart on both sides, as the plain orders hold no
    // padding. Within a batch the channel axis steps by 1 on the channel-last side and by plane on
    // the channel-first side, and the plane axis steps by channel and by 1.
    const int64_t cp = int64_t{channel} * plane;
    const std::vector<RasterAxis> transposition =
        fromChannelLast ? NormalForm({{batch, cp, cp}, {channel, 1, plane}, {plane, channel, 1}})
                        : NormalForm({{batch, cp, cp}, {channel, plane, 1}, {plane, 1, channel}});
    return form == transposition ? 2 : 0;
}

// Copies `count` elements (or packed units) of `width` bytes between two strides in elements.
template <int Width>
void CopyStridedFixed(const uint8_t* source, uint8_t* destination, int count, int64_t srcStride,
                      int64_t dstStride) {
    for (int i = 0; i < count; ++i) {
        std::memcpy(destination + i * dstStride * Width, source + i * srcStride * Width, Width);
    }
}

void CopyStridedUnits(const uint8_t* source, uint8_t* destination, int count, int64_t srcStride,
                      int64_t dstStride, int width) {
    // A width fixed at compile time lets each memcpy become a plain load and store, where a
    // runtime width may cost a library call per item. Width 16 covers, for example, a packed unit
    // of four 4-byte channels; unlisted widths take the loop below with the same result.
    switch (width) {
        case 1:
            return CopyStridedFixed<1>(source, destination, count, srcStride, dstStride);
        case 2:
            return CopyStridedFixed<2>(source, destination, count, srcStride, dstStride);
        case 4:
            return CopyStridedFixed<4>(source, destination, count, srcStride, dstStride);
        case 8:
            return CopyStridedFixed<8>(source, destination, count, srcStride, dstStride);
        case 16:
            return CopyStridedFixed<16>(source, destination, count, srcStride, dstStride);
        default:
            for (int i = 0; i < count; ++i) {
                std::memcpy(destination + i * dstStride * width, source + i * srcStride * width,
                            width);
            }
    }
}

// The unit-stride axis on one side, ignoring axes of size 1; -1 when there is none or more
// than one, or when an axis of size 2 or 3 has a unit stride.
int UnitAxis(const Region& region, bool sourceSide) {
    int found = -1;
    for (int k = 0; k < 3; ++k) {
        const int stride = sourceSide ? region.srcView.stride[k] : region.dstView.stride[k];
        if (region.size[k] == 1 || stride != 1) continue;
        // A second unit-stride axis would make the choice ambiguous, and an axis shorter than four
        // is not worth a transpose, so both cases send the caller to the row copy.
        if (found >= 0 || region.size[k] < 4) return -1;
        found = k;
    }
    return found;
}

bool OtherSmallAxisHasUnitStride(const Region& region) {
    for (int k = 0; k < 3; ++k) {
        if ((region.size[k] == 2 || region.size[k] == 3) &&
            (region.srcView.stride[k] == 1 || region.dstView.stride[k] == 1)) {
            return true;
        }
    }
    return false;
}

// One region of `width`-byte items (elements, or packed units of four) between two buffers whose
// bases already include the views' offsets: one block per z when rows follow each other on both
// sides, else one row per (z, y), copied whole when contiguous.
void CopyRows(const Region& region, int width, const uint8_t* source, uint8_t* destination) {
    const int* size = region.size;
    const int* ss = region.srcView.stride;
    const int* ds = region.dstView.stride;
    // Rows of exactly size[2] items with no gap on either side form one block per z. Sizes {2, 3,
    // 4} of 4-byte items with source strides {12, 4, 1} and destination strides {20, 4, 1} take
    // two copies of 48 bytes, the second one going to byte 80. The z stride is free to differ
    // between the sides.
    if (ss[1] == size[2] && ds[1] == size[2] && ss[2] == 1 && ds[2] == 1) {
        const std::size_t block = std::size_t(size[1]) * size[2] * width;
        for (int z = 0; z < size[0]; ++z) {
            std::memcpy(destination + int64_t{z} * ds[0] * width,
                        source + int64_t{z} * ss[0] * width, block);
        }
        return;
    }
    for (int z = 0; z < size[0]; ++z) {
        for (int y = 0; y < size[1]; ++y) {
            // Strides count items of `width` bytes, so the same loop serves single elements and
            // packed units. Widening to 64 bits before multiplying keeps large offsets from
            // overflowing int.
            const uint8_t* from = source + (int64_t{z} * ss[0] + int64_t{y} * ss[1]) * width;
            uint8_t* to = destination + (int64_t{z} * ds[0] + int64_t{y} * ds[1]) * width;
            if (ss[2] == 1 && ds[2] == 1) {
                std::memcpy(to, from, std::size_t(size[2]) * width);
            } else {
                CopyStridedUnits(from, to, size[2], ss[2], ds[2], width);
            }
        }
    }
}

// One region of elements: 32-bit data whose unit-stride axis moves to another axis is
// transposed, everything else copied by rows. (A block-copyable region has its unit strides
// on one axis, so it never transposes.)
void CopyRegion(const Region& region, int bytes, const uint8_t* source, uint8_t* destination) {
    if (bytes == 4) {
        // Here i is the axis that is contiguous in the source and j the one that is contiguous in
        // the destination. If they are the same axis, rows can be copied whole and no transpose is
        // needed.
        const int i = UnitAxis(region, true);
        const int j = UnitAxis(region, false);
        if (i >= 0 && j >= 0 && i != j && !OtherSmallAxisHasUnitStride(region)) {
            const int* size = region.size;
            const int* ss = region.srcView.stride;
            const int* ds = region.dstView.stride;
            // The axis numbers add up to 3, so this is the remaining axis, which is looped over
            // outside the transpose. For sizes {1, 4, 5}, source strides {20, 5, 1} and
            // destination strides {20, 1, 4}, i is 2, j is 1, w is 0 and dims becomes {4, 5, 5,
            // 4}: the two extents, then the one stride on each side that is not 1.
            const int w = 3 - i - j;
            const int32_t dims[4] = {size[j], size[i], ss[j], ds[i]};
            for (int n = 0; n < size[w]; ++n) {
                TarnTranspose32Bit(
                    reinterpret_cast<int32_t*>(destination + int64_t{n} * ds[w] * bytes),
                    reinterpret_cast<const int32_t*>(source + int64_t{n} * ss[w] * bytes), dims);
            }
            return;
        }
    }
    CopyRows(region, bytes, source, destination);
}

// Bytes of one batch of a tensor in its layout.
int64_t BatchBytes(TARN_DATA_FORMAT layout, int channel, int plane, int bytes) {
    // Packing rounds the channels up to whole groups of four, so 6 channels with a plane of 10 and
    // 4-byte elements take 8 * 10 * 4 = 320 bytes when packed and 240 when plain.
    const int64_t channels = layout == TARN_DATA_FORMAT_NC4HW4 ? (channel + 3) / 4 * 4 : channel;
    return channels * plane * bytes;
}

class CPURasterCreator : public CPUBackend::Creator {
  public:
    // Neither the op nor the tensors are looked at here, as the plan depends on the regions and is
    // made in onResize.
    Execution* onCreate(const std::vector<Tensor*>& /*inputs*/,
                        const std::vector<Tensor*>& /*outputs*/, const Op* /*op*/,
                        Backend* backend) const override {
        return new CPURaster(backend);
    }
};

}  // namespace

CPURaster::~CPURaster() = default;

// Tests the flags in the same order as onExecute, so the answer names the path that will run. A
// packed output without regions also reports Packed.
CPURaster::Plan CPURaster::plan() const {
    if (mPackedPath) return Plan::Packed;
    if (mWholeConvert != 0) return Plan::WholeConvert;
    return Plan::General;
}

int CPURaster::elementBytes(const Tensor* tensor) const {
    return mElementBytes != 0 ? mElementBytes : tensor->getType().bytes();
}

void CPURaster::forEachThread(int itemCount, const std::function<void(int)>& work) const {
    const auto* runtime = static_cast<const CPUBackend*>(backend())->runtime();
    // No more parts are started than there are items, and at least one, whose loop then finds
    // nothing to do when itemCount is 0. With 10 items and 4 threads, part 1 handles items 1, 5
    // and 9. Items of different parts run at the same time, so `work` must not depend on their
    // order or let two items write the same bytes.
    const int threads = std::max(1, std::min(runtime->threadCount(), itemCount));
    ThreadPool::enqueue(std::make_pair(
                            [&](int part) {
                                for (int item = part; item < itemCount; item += threads) {
                                    work(item);
                                }
                            },
                            threads),
                        runtime->workIndex());
}

ErrorCode CPURaster::onResize(const std::vector<Tensor*>& inputs,
                              const std::vector<Tensor*>& outputs) {
    Tensor* input = inputs[0];
    Tensor* output = outputs[0];
    auto* backend = this->backend();
    auto& regions = input->describe()->regions;
    // When the regions do not cover the whole output, the gaps have to read as zero, so the
    // execution clears the destination before copying.
    mZeroOutput = !TensorUtils::regionIsFull(input);
    // An execution object can be resized many times, so everything the last plan left behind is
    // dropped first. mRegionSources may point into mFusedRegions, hence both are emptied before
    // anything new is planned.
    mLinearCopies.clear();
    mPackedBlits.clear();
    mRegionSources.clear();
    mLinearOutput.reset();
    mOutputHost = output->buffer().host;
    mPackedPath = false;
    mWholeConvert = 0;
    // Fusion decisions belong to this resize's regions alone.
    mFusedOrigins.clear();
    mFusedRegions.clear();

    if (Packed(output)) {
        mPackedPath = true;
        // With nothing to copy the packed plan holds no blits, and execution does no more than the
        // zero fill if that is needed.
        if (regions.empty()) {
            return ERROR_NONE;
        }
        // One region that has no source, reads a plain source or cannot move in whole groups of
        // four rules out this plan for all of them, because the blits write straight into the
        // packed output.
        const bool fast = std::all_of(regions.begin(), regions.end(), [&](const Region& region) {
            return region.sourceTensor != nullptr && Packed(region.sourceTensor) &&
                   OpCommonUtils::canBlitFast(region, output, 4);
        });
        if (fast) {
            for (const Region& region : regions) {
                Region packedRegion;
                OpCommonUtils::turnToPackRegion(region, packedRegion, output, 4);
                mPackedBlits.emplace_back(region.sourceTensor->buffer().host, packedRegion);
            }
            return ERROR_NONE;
        }
        // The output is still packed, but it is now filled either by the whole conversion or
        // through mLinearOutput.
        mPackedPath = false;
    }
    // A whole conversion writes the full output straight from the source, so it needs neither
    // temporary buffers nor the zero fill.
    if (regions.size() == 1 && regions[0].sourceTensor != nullptr) {
        mWholeConvert = WholeConversionMode(regions[0], regions[0].sourceTensor, output);
        if (mWholeConvert != 0) {
            return ERROR_NONE;
        }
    }

    // Each region to copy, and whether it reads its source's plain copy.
    std::vector<std::pair<const Region*, bool>> plan;
    for (const Region& region : regions) {
        Tensor* source = region.sourceTensor;
        if (source == nullptr) {
            continue;
        }
        if (!Packed(source)) {
            plan.emplace_back(&region, false);
            continue;
        }
        // A second region of a source already read in place goes through the plain copy.
        const bool alreadyFused = mFusedOrigins.count(source) != 0;
        // Reading in place requires a batch of 1 and full groups of four, so that the packed data
        // holds no padding channels and three axes describe it completely.
        if (!alreadyFused && source->dimensions() >= 2 && source->length(0) == 1 &&
            source->length(1) % 4 == 0) {
            const int channel = source->length(1);
            int plane = 1;
            for (int i = 2; i < source->dimensions(); ++i) plane *= source->length(i);
            Region packRegion;
            packRegion.sourceTensor = source;
            // This region describes unpacking the source: group, channel within the group,
            // position in the plane. With 8 channels and a plane of 3, channel 5 at position 2 is
            // group 1, lane 1: plain index 12 + 3 + 2 = 17 and packed index 12 + 1 + 8 = 21.
            // Fusing it with the region turns plain source positions into packed ones.
            packRegion.size[0] = channel / 4;
            packRegion.size[1] = 4;
            packRegion.size[2] = plane;
            packRegion.srcView = {0, {4 * plane, 1, 4}};
            packRegion.dstView = {0, {4 * plane, plane, 1}};
            // The fusion works on a copy, so a failed attempt leaves the input's region unchanged
            // for the plain copy route below.
            Region fused = region;
            if (TensorUtils::fuseRegion(packRegion, fused)) {
                mFusedOrigins.insert(source);
                // Appending to a deque keeps references to earlier elements valid. The plan stores
                // such addresses, which a growing vector would invalidate.
                mFusedRegions.push_back(fused);
                plan.emplace_back(&mFusedRegions.back(), false);
                continue;
            }
        }
        // The copy is keyed by source tensor, so several regions reading the same packed source
        // share one conversion.
        if (mLinearCopies.count(source) == 0) {
            auto linear = std::make_shared<Tensor>(4);
            TensorUtils::copyShape(source, linear.get());
            linear->describe()->layout = TARN_DATA_FORMAT_NCHW;
            linear->buffer().type = source->getType();
            TensorUtils::setLinearLayout(linear.get());
            mLinearCopies.emplace(source, std::move(linear));
        }
        plan.emplace_back(&region, true);
    }
    // The regions address the output in plain NCHW order, so they fill a plain twin first and
    // executeGeneral packs it at the end.
    if (Packed(output)) {
        mLinearOutput = std::make_shared<Tensor>(4);
        TensorUtils::setupTensorInfo(output, mLinearOutput.get(), TARN_DATA_FORMAT_NCHW);
    }
    // The temporaries are all acquired before the first one is released, because execution uses
    // them together: the source copies are read while the plain output is written. Releasing one
    // earlier could let the next acquisition take the same memory.
    if (mLinearOutput != nullptr) {
        if (!backend->onAcquireBuffer(mLinearOutput.get(), Backend::DYNAMIC)) {
            return ERROR_NO_MEMORY;
        }
        mOutputHost = mLinearOutput->buffer().host;
    }
    for (auto& entry : mLinearCopies) {
        if (!backend->onAcquireBuffer(entry.second.get(), Backend::DYNAMIC)) {
            return ERROR_NO_MEMORY;
        }
    }
    // Released at once: the memory stays this execution's until the next planned one takes it.
    for (auto& entry : mLinearCopies) {
        backend->onReleaseBuffer(entry.second.get(), Backend::DYNAMIC);
    }
    if (mLinearOutput != nullptr) {
        backend->onReleaseBuffer(mLinearOutput.get(), Backend::DYNAMIC);
    }
    // Buffer addresses can be recorded only now, after the temporaries have been given their
    // memory. Each redirected source has its entry in mLinearCopies from the loop above.
    for (const auto& [region, redirected] : plan) {
        Tensor* source = region->sourceTensor;
        const uint8_t* buffer =
            redirected ? mLinearCopies[source]->buffer().host : source->buffer().host;
        mRegionSources.emplace_back(buffer, region);
    }
    return ERROR_NONE;
}

ErrorCode CPURaster::onExecute(const std::vector<Tensor*>& inputs,
                               const std::vector<Tensor*>& outputs) {
    if (mPackedPath) {
        return executePacked(outputs[0]);
    }
    if (mWholeConvert != 0) {
        return executeWholeConvert(inputs, outputs[0]);
    }
    return executeGeneral(inputs, outputs[0]);
}

ErrorCode CPURaster::executePacked(Tensor* output) {
    const int bytes = elementBytes(output);
    uint8_t* out = output->buffer().host;
    if (mZeroOutput) {
        if (output->size() > 0) std::memset(out, 0, output->size());
    }
    // Each unit is one group of four channels.
    const int unit = 4 * bytes;
    forEachThread(static_cast<int>(mPackedBlits.size()), [&](int item) {
        // The offsets of a packed region count elements, while its sizes and strides count groups
        // of four, hence the two factors. With 4-byte elements a source offset of 8 is 32 bytes,
        // but a stride of 3 is 48 bytes.
        const auto& [buffer, region] = mPackedBlits[item];
        CopyRows(region, unit, buffer + int64_t{region.srcView.offset} * bytes,
                 out + int64_t{region.dstView.offset} * bytes);
    });
    return ERROR_NONE;
}

ErrorCode CPURaster::executeWholeConvert(const std::vector<Tensor*>& inputs, Tensor* output) {
    const Tensor* source = inputs[0]->describe()->regions[0].sourceTensor;
    const int bytes = elementBytes(inputs[0]);
    // Plain copies of the extents: lambdas may not capture structured bindings before C++20.
    const auto extents = BatchChannelPlane(source);
    const int batch = std::get<0>(extents), channel = std::get<1>(extents);
    const int plane = std::get<2>(extents);
    TARN_DATA_FORMAT sourceLayout = source->describe()->layout;
    TARN_DATA_FORMAT outputLayout = output->describe()->layout;
    // The steps come from the real layouts, before the relabelling below. Swapping NCHW for NHWC
    // would not change them, since both take the same number of bytes per batch.
    const int64_t sourceStep = BatchBytes(sourceLayout, channel, plane, bytes);
    const int64_t outputStep = BatchBytes(outputLayout, channel, plane, bytes);
    // Regions address a packed side as NCHW, so a transposition against it means that the plain
    // side holds its data in channel-last order, whatever its own layout says. The converter is
    // therefore told NHWC for that side. Between NCHW and NHWC the layouts already express the
    // transposition and stay as they are.
    if (mWholeConvert == 2) {
        if (sourceLayout == TARN_DATA_FORMAT_NC4HW4) outputLayout = TARN_DATA_FORMAT_NHWC;
        if (output->describe()->layout == TARN_DATA_FORMAT_NC4HW4) {
            sourceLayout = TARN_DATA_FORMAT_NHWC;
        }
    }
    const uint8_t* in = source->buffer().host;
    uint8_t* out = output->buffer().host;
    std::atomic<int> failure{ERROR_NONE};
    forEachThread(batch, [&](int b) {
        // After one batch fails, batches that have not started are skipped; those already running
        // still finish. The atomic is needed because several threads read and write the code.
        if (failure.load() != ERROR_NONE) return;
        const ErrorCode code =
            CPUTensorConverter::convert(in + b * sourceStep, out + b * outputStep, sourceLayout,
                                        outputLayout, 1, plane, channel, bytes);
        if (code != ERROR_NONE) {
            TARN_PRINT("Error in CPURaster's convert\n");
            failure.store(code);
        }
    });
    return static_cast<ErrorCode>(failure.load());
}

ErrorCode CPURaster::executeGeneral(const std::vector<Tensor*>& inputs, Tensor* output) {
    const int bytes = elementBytes(inputs[0]);
    // The zero fill goes to the buffer the regions write to. When that is the plain twin, its
    // zeros reach the packed output with the final conversion.
    Tensor* target = mLinearOutput != nullptr ? mLinearOutput.get() : output;
    if (mZeroOutput) {
        if (target->size() > 0) std::memset(target->buffer().host, 0, target->size());
    }
    const auto convertByBatch = [&](const Tensor* from, Tensor* to) {
        const TARN_DATA_FORMAT fromLayout = from->describe()->layout;
        const TARN_DATA_FORMAT toLayout = to->describe()->layout;
        // With equal layouts, or without a channel axis to rearrange, the bytes are copied as they
        // stand; an empty tensor is left alone.
        if (from->dimensions() < 2 || fromLayout == toLayout) {
            if (from->size() > 0) {
                std::memcpy(to->buffer().host, from->buffer().host, from->size());
            }
            return;
        }
        // This tuple is ordered channel, plane, batch, unlike the batch, channel, plane of
        // BatchChannelPlane.
        const auto extents = CPUTensorConverter::channelPlaneBatch(from, fromLayout);
        const int channel = std::get<0>(extents), plane = std::get<1>(extents);
        const int batch = std::get<2>(extents);
        const int64_t fromStep = BatchBytes(fromLayout, channel, plane, bytes);
        const int64_t toStep = BatchBytes(toLayout, channel, plane, bytes);
        const uint8_t* in = from->buffer().host;
        uint8_t* out = to->buffer().host;
        forEachThread(batch, [&](int b) {
            CPUTensorConverter::convert(in + b * fromStep, out + b * toStep, fromLayout, toLayout,
                                        1, plane, channel, bytes);
        });
    };
    // The plain copies are refreshed on each execution, as the source data may have changed since
    // the last one, and they must be complete before any region reads them.
    for (auto& entry : mLinearCopies) {
        convertByBatch(entry.first, entry.second.get());
    }
    uint8_t* out = mOutputHost;
    forEachThread(static_cast<int>(mRegionSources.size()), [&](int item) {
        const auto& [buffer, region] = mRegionSources[item];
        const Tensor* offsets = region->auxTensor;
        if (offsets == nullptr) {
            CopyRegion(*region, bytes, buffer + int64_t{region->srcView.offset} * bytes,
                       out + int64_t{region->dstView.offset} * bytes);
            return;
        }
        // An auxiliary tensor repeats the same region at a list of places: its first row holds
        // source offsets and its second row destination offsets, both in elements, and they
        // replace the offsets of the views. With count 3 and values {0, 10, 20, 5, 15, 25}, step i
        // = 1 copies from element 10 to element 15. With fewer than two dimensions nothing is
        // copied.
        const int count = offsets->dimensions() >= 2 ? offsets->length(1) : 0;
        const int32_t* values = offsets->host<int32_t>();
        for (int i = 0; i < count; ++i) {
            CopyRegion(*region, bytes, buffer + int64_t{values[i]} * bytes,
                       out + int64_t{values[count + i]} * bytes);
        }
    });
    // Packing has to wait until all regions have been written, which holds here because it follows
    // the threaded copy.
    if (mLinearOutput != nullptr) {
        convertByBatch(mLinearOutput.get(), output);
    }
    return ERROR_NONE;
}

void registerCPURasterCreator() {
    // The backend is handed a pointer, so the creator is static and stays alive after this
    // function returns.
    static CPURasterCreator creator;
    CPUBackend::addCreator(OpType_Raster, &creator);
}

}  // namespace Tarn
