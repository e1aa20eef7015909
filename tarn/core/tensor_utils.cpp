#include "tarn/core/tensor_utils.h"

#include <algorithm>
#include <cstdint>

#include "tarn/core/messages.h"

namespace Tarn {

namespace {

// A shape whose element count passes 32 bits is refused when its bytes are counted; until then
// its strides saturate instead of overflowing.
int ClampedStride(int64_t stride, int64_t extent) {
    const int64_t next = stride * extent;
    if (next > INT32_MAX) return INT32_MAX;
    if (next < INT32_MIN) return INT32_MIN;
    return static_cast<int>(next);
}

}  // namespace

void TensorUtils::copyShape(const Tensor* source, Tensor* destination, bool copyLayout) {
    const int dims = source->buffer().dimensions;
    destination->buffer().dimensions = dims;
    for (int i = 0; i < dims; ++i) {
        destination->buffer().dim[i] = source->buffer().dim[i];
    }
    if (copyLayout) {
        getDescribe(destination)->layout = getDescribe(source)->layout;
    }
}

bool TensorUtils::setShape(Tensor* tensor, const std::vector<int>& shape) {
    if (shape.size() > static_cast<std::size_t>(kMaxTensorDimensions)) {
        return false;
    }
    const int dims = static_cast<int>(shape.size());
    tensor->buffer().dimensions = dims;
    int stride = 1;
    for (int i = dims - 1; i >= 0; --i) {
        tensor->setLength(i, shape[i]);
        tensor->setStride(i, stride);
        stride = ClampedStride(stride, shape[i]);
    }
    return true;
}

void TensorUtils::setLinearLayout(Tensor* tensor) {
    const bool packed = getDescribe(tensor)->layout == TARN_DATA_FORMAT_NC4HW4;
    int stride = 1;
    for (int i = tensor->dimensions() - 1; i >= 0; --i) {
        tensor->setStride(i, stride);
        int64_t extent = tensor->length(i);
        if (i == 1 && packed) {
            extent = (extent + 3) / 4 * 4;
        }
        stride = ClampedStride(stride, extent);
    }
}

namespace {

bool ChannelSecond(TARN_DATA_FORMAT format) {
    return format == TARN_DATA_FORMAT_NCHW || format == TARN_DATA_FORMAT_NC4HW4;
}

bool ChannelLast(TARN_DATA_FORMAT format) {
    return format == TARN_DATA_FORMAT_NHWC || format == TARN_DATA_FORMAT_NHWC4;
}

}  // namespace

void TensorUtils::setupTensorInfo(const Tensor* source, Tensor* destination,
                                  TARN_DATA_FORMAT format) {
    const TARN_DATA_FORMAT sourceFormat = getDescribe(source)->layout;
    getDescribe(destination)->layout = format;
    const int n = destination->dimensions();
    const int m = source->dimensions();
    if ((ChannelSecond(sourceFormat) && ChannelSecond(format)) ||
        (ChannelLast(sourceFormat) && ChannelLast(format))) {
        copyShape(source, destination, false);
    } else if (ChannelSecond(sourceFormat) && ChannelLast(format) && n >= 2 && m >= n) {
        destination->setLength(0, source->length(0));
        destination->setLength(n - 1, source->length(1));
        for (int i = 1; i < n - 1; ++i) {
            destination->setLength(i, source->length(i + 1));
        }
    } else if (ChannelLast(sourceFormat) && ChannelSecond(format) && n >= 2 && m >= 2 &&
               m >= n - 1) {
        destination->setLength(0, source->length(0));
        destination->setLength(1, source->length(m - 1));
        for (int i = 2; i < n; ++i) {
            destination->setLength(i, source->length(i - 1));
        }
    }
    setLinearLayout(destination);
    destination->buffer().type = source->buffer().type;
}

void TensorUtils::adjustTensorForCompability(Tensor* tensor) {
    for (int i = tensor->dimensions(); i < 4; ++i) {
        tensor->setLength(i, 1);
    }
}

Tensor::DimensionType TensorUtils::getDimType(const Tensor* tensor) {
    switch (getDescribe(tensor)->layout) {
        case TARN_DATA_FORMAT_NCHW:
            return Tensor::CAFFE;
        case TARN_DATA_FORMAT_NC4HW4:
            return Tensor::CAFFE_C4;
        default:
            return Tensor::TENSORFLOW;
    }
}

bool TensorUtils::lookupHalideType(int dataType, halide_type_t* type) {
    switch (dataType) {
        case DataType_Float32:
        case DataType_Float64:
            *type = halide_type_of<float>();
            return true;
        case DataType_Int32:
        case DataType_Int64:
        case DataType_Bool:
        case DataType_Int32B:
            *type = halide_type_of<int32_t>();
            return true;
        case DataType_UInt8:
        case DataType_UInt8B:
            *type = halide_type_of<uint8_t>();
            return true;
        case DataType_Int16:
        case DataType_Int16B:
            *type = halide_type_of<int16_t>();
            return true;
        case DataType_Int8:
        case DataType_Int8B:
            *type = halide_type_of<int8_t>();
            return true;
        case DataType_Float16:
            *type = halide_type_t(halide_type_float, 16);
            return true;
        case DataType_UInt16B:
        case DataType_UInt16:
            *type = halide_type_of<uint16_t>();
            return true;
        default:
            return false;
    }
}

halide_type_t TensorUtils::DataTypeToHalideType(DataType type) {
    halide_type_t result;
    if (!lookupHalideType(type, &result)) {
        TARN_PRINT("Unsupported data type!\n");
        return halide_type_of<float>();
    }
    return result;
}

DataType TensorUtils::HaildeTypeToDataType(halide_type_t type) {
    if (type.lanes == 1) {
        if (type == halide_type_of<int8_t>()) return DataType_Int8;
        if (type == halide_type_of<int16_t>()) return DataType_Int16;
        if (type == halide_type_of<int32_t>()) return DataType_Int32;
        if (type == halide_type_of<int64_t>()) return DataType_Int64;
        if (type == halide_type_of<uint8_t>()) return DataType_UInt8;
        if (type == halide_type_of<uint16_t>()) return DataType_UInt16;
        if (type == halide_type_t(halide_type_float, 16)) return DataType_Float16;
        if (type == halide_type_of<float>()) return DataType_Float32;
        if (type == halide_type_of<double>()) return DataType_Float64;
    }
    TARN_PRINT("Unsupported data type!\n");
    return DataType_Invalid;
}

float TensorUtils::getScale(const Tensor* tensor) {
    const auto& quant = getDescribe(tensor)->quantInfo;
    return quant == nullptr ? 0.0f : quant->scale;
}

void TensorUtils::clearHandleData(Tensor* tensor) {
    if (tensor->getType().code != halide_type_handle || tensor->buffer().host == nullptr) {
        return;
    }
    auto handleFree = getDescribe(tensor)->handleFree;
    void** elements = tensor->host<void*>();
    const int count = tensor->elementSize();
    for (int i = 0; i < count; ++i) {
        if (elements[i] != nullptr) {
            if (handleFree != nullptr) {
                handleFree(elements[i]);
            }
            elements[i] = nullptr;
        }
    }
}

bool TensorUtils::regionIsFull(Tensor* tensor) {
    const auto* describe = getDescribe(tensor);
    if (describe->memoryType != Tensor::InsideDescribe::MEMORY_VIRTUAL) {
        return true;
    }
    int64_t total = 1;
    for (int i = 0; i < tensor->dimensions(); ++i) {
        total *= tensor->length(i);
    }
    int64_t covered = 0;
    for (const Region& region : describe->regions) {
        if (region.auxTensor != nullptr) {
            return false;
        }
        covered += int64_t{region.size[0]} * region.size[1] * region.size[2];
    }
    return covered == total;
}

TensorUtils::Region TensorUtils::makeFullSlice(Tensor* tensor) {
    int64_t total = 1;
    for (int i = 0; i < tensor->dimensions(); ++i) {
        total *= tensor->length(i);
    }
    const int n = static_cast<int>(total);
    Region region;
    region.sourceTensor = tensor;
    region.size[0] = 1;
    region.size[1] = 1;
    region.size[2] = n;
    region.srcView = {0, {n, n, 1}};
    region.dstView = {0, {n, n, 1}};
    return region;
}

bool TensorUtils::reshapeSlice(Region& slice, int outside, int inside, int axis) {
    if (slice.size[0] == 1 && slice.size[1] == 1 &&
        int64_t{slice.size[2]} == int64_t{outside} * inside * axis) {
        const int stride = slice.srcView.stride[2];
        slice.size[0] = outside;
        slice.size[1] = axis;
        slice.size[2] = inside;
        slice.srcView.stride[0] = axis * inside * stride;
        slice.srcView.stride[1] = inside * stride;
        slice.srcView.stride[2] = stride;
        slice.dstView.stride[0] = axis * inside;
        slice.dstView.stride[1] = inside;
        return true;
    }
    return slice.size[0] == outside && slice.size[1] == axis && slice.size[2] == inside;
}

namespace {

// One active axis of a region in the compact form used while fusing: its extent, its stride in
// the intermediate tensor and its stride on the far side (the origin for the first copy, the
// output for the second).
struct Axis {
    int size;
    int inner;
    int outer;
};

struct AxisList {
    Axis axes[4];
    int count = 0;
};

int64_t Total(const Tensor::InsideDescribe::Region& region) {
    int64_t total = region.size[0] > 0 ? region.size[0] : 1;
    if (region.size[1] > 1) total *= region.size[1];
    if (region.size[2] > 1) total *= region.size[2];
    return total;
}

bool StridesPositive(const Tensor::InsideDescribe::Region& region) {
    for (int k = 0; k < 3; ++k) {
        if (region.size[k] > 1 &&
            (region.srcView.stride[k] <= 0 || region.dstView.stride[k] <= 0)) {
            return false;
        }
    }
    return true;
}

bool PlainTranslation(const Tensor::InsideDescribe::Region& region) {
    for (int k = 0; k < 3; ++k) {
        if (region.size[k] > 1 && region.srcView.stride[k] != region.dstView.stride[k]) {
            return false;
        }
    }
    return true;
}

// The lowest and highest element a view touches over a region's sizes.
void ViewSpan(const Tensor::InsideDescribe::RegionView& view, const int32_t* size, int64_t* low,
              int64_t* high) {
    *low = *high = view.offset;
    for (int k = 0; k < 3; ++k) {
        const int64_t reach = int64_t{view.stride[k]} * (size[k] - 1);
        if (reach < 0) *low += reach;
        if (reach > 0) *high += reach;
    }
}

bool DestinationNests(const Tensor::InsideDescribe::Region& region) {
    int64_t span = 0;
    for (int k = 2; k >= 0; --k) {
        if (region.size[k] > 1) {
            if (region.dstView.stride[k] < span) {
                return false;
            }
            span = int64_t{region.dstView.stride[k]} * region.size[k];
        }
    }
    return true;
}

// How a view lays its elements out over a region's sizes: whether it leaves no hole between the
// lowest and highest element it touches, and whether it touches no element twice. Read with the
// active axes from the smallest stride up: each must start within (no hole) or past (no repeat)
// the block the smaller ones cover.
struct Layout {
    bool withoutGaps = true;
    bool withoutRepeats = true;
};

Layout ViewLayout(const Tensor::InsideDescribe::RegionView& view, const int32_t* size) {
    int order[3];
    int count = 0;
    for (int k = 0; k < 3; ++k) {
        if (size[k] > 1) order[count++] = k;
    }
    std::sort(order, order + count,
              [&view](int a, int b) { return view.stride[a] < view.stride[b]; });
    Layout layout;
    int64_t covered = 1;
    for (int i = 0; i < count; ++i) {
        const int64_t stride = view.stride[order[i]];
        if (stride > covered) layout.withoutGaps = false;
        if (stride < covered) layout.withoutRepeats = false;
        covered += stride * (size[order[i]] - 1);
    }
    return layout;
}

// Whether each axis of the second copy's reads steps a digit of its own along the first copy's
// (nested) axes without carrying out of it, from a start that is itself a written element: then
// every read lands on a written element.
bool ReadsStepWrittenDigits(const Tensor::InsideDescribe::Region& s,
                            const Tensor::InsideDescribe::Region& d) {
    int64_t position = int64_t{d.srcView.offset} - s.dstView.offset;
    int64_t digit[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        if (s.size[k] > 1) {
            digit[k] = position / s.dstView.stride[k];
            position %= s.dstView.stride[k];
            if (digit[k] >= s.size[k]) return false;
        }
    }
    if (position != 0) return false;
    bool used[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        if (d.size[i] <= 1) continue;
        bool placed = false;
        for (int k = 0; k < 3 && !placed; ++k) {
            if (used[k] || s.size[k] <= 1 || d.srcView.stride[i] % s.dstView.stride[k] != 0) {
                continue;
            }
            const int64_t step = d.srcView.stride[i] / s.dstView.stride[k];
            if (digit[k] + step * (d.size[i] - 1) < s.size[k]) {
                used[k] = true;
                placed = true;
            }
        }
        if (!placed) return false;
    }
    return true;
}

// Whether the first copy writes `position`: some pair of its outer indices leaves a remainder its
// innermost axis reaches.
bool Writes(const Tensor::InsideDescribe::Region& s, int64_t position) {
    position -= s.dstView.offset;
    for (int i = 0; i < s.size[0]; ++i) {
        for (int j = 0; j < s.size[1]; ++j) {
            const int64_t rest =
                position - int64_t{i} * s.dstView.stride[0] - int64_t{j} * s.dstView.stride[1];
            if (s.size[2] <= 1 ? rest == 0
                               : rest >= 0 && rest % s.dstView.stride[2] == 0 &&
                                     rest / s.dstView.stride[2] < s.size[2]) {
                return true;
            }
        }
    }
    return false;
}

// Reads of small regions are checked one by one; past this many steps a read the digit rule
// above cannot place is refused instead.
constexpr int64_t kReadCheckBudget = int64_t{1} << 16;

bool EveryReadWritten(const Tensor::InsideDescribe::Region& s,
                      const Tensor::InsideDescribe::Region& d) {
    int64_t work = Total(d);
    for (int k = 0; k < 2 && work <= kReadCheckBudget; ++k) {
        work *= s.size[k] > 1 ? s.size[k] : 1;
    }
    if (work > kReadCheckBudget) return false;
    for (int i = 0; i < d.size[0]; ++i) {
        for (int j = 0; j < d.size[1]; ++j) {
            for (int k = 0; k < d.size[2]; ++k) {
                const int64_t read = d.srcView.offset + int64_t{i} * d.srcView.stride[0] +
                                     int64_t{j} * d.srcView.stride[1] +
                                     int64_t{k} * d.srcView.stride[2];
                if (!Writes(s, read)) return false;
            }
        }
    }
    return true;
}

// Whether every element the second copy reads is one the first copy writes. Staying between the
// lowest and highest written element is enough when the first copy writes without holes; when it
// writes with holes (a pad, a strided write) the holes hold zeros that no element of its source
// gives, so each read must land on a written element.
bool ReadsOnlyWritten(const Tensor::InsideDescribe::Region& s,
                      const Tensor::InsideDescribe::Region& d) {
    int64_t readLow = 0, readHigh = 0, writeLow = 0, writeHigh = 0;
    ViewSpan(d.srcView, d.size, &readLow, &readHigh);
    ViewSpan(s.dstView, s.size, &writeLow, &writeHigh);
    if (readLow < writeLow || readHigh > writeHigh) return false;
    if (ViewLayout(s.dstView, s.size).withoutGaps) return true;
    if (DestinationNests(s) && ReadsStepWrittenDigits(s, d)) return true;
    return EveryReadWritten(s, d);
}

bool HasInner(const AxisList& list, int inner) {
    for (int i = 0; i < list.count; ++i) {
        if (list.axes[i].inner == inner) return true;
    }
    return false;
}

// The one intermediate stride of `list` that `other` lacks: false when there are two or more,
// else `found` says whether there is one.
bool Unmatched(const AxisList& list, const AxisList& other, int* stride, bool* found) {
    *found = false;
    for (int i = 0; i < list.count; ++i) {
        if (!HasInner(other, list.axes[i].inner)) {
            if (*found) return false;
            *found = true;
            *stride = list.axes[i].inner;
        }
    }
    return true;
}

// Splits an axis of `list` so that one of its parts has intermediate stride `stride`, trying the
// axes from the last; false when none fits or the split would need a fourth axis.
bool SplitFor(AxisList& list, int stride) {
    for (int i = list.count - 1; i >= 0; --i) {
        const Axis axis = list.axes[i];
        if (axis.inner == 0 || stride % axis.inner != 0) continue;
        const int q = stride / axis.inner;
        if (q == 0 || axis.size % q != 0) continue;
        // A third axis cannot be split: the result would need four.
        if (list.count >= 3) return false;
        for (int j = list.count; j > i + 1; --j) {
            list.axes[j] = list.axes[j - 1];
        }
        list.axes[i] = {axis.size / q, stride, axis.outer * q};
        list.axes[i + 1] = {q, axis.inner, axis.outer};
        list.count += 1;
        return true;
    }
    return false;
}

}  // namespace

bool TensorUtils::fuseRegion(const Region& source, Region& destination) {
    const Region& s = source;
    if (s.auxTensor != nullptr || destination.auxTensor != nullptr ||
        destination.srcView.offset < s.dstView.offset) {
        return false;
    }
    if (s.dstView.stride[1] > s.size[2] ||
        int64_t{s.dstView.stride[2]} > int64_t{s.size[1]} * s.size[2]) {
        return false;
    }
    if (Total(destination) > Total(s)) {
        return false;
    }
    if (!StridesPositive(s) || !StridesPositive(destination)) {
        return false;
    }
    // Every element the second copy reads must be one the first copy writes: elements past
    // the first copy's writes, or in holes between them, are no element of its source (they
    // read as 0 when made real).
    int64_t readLow = 0, readHigh = 0, writeLow = 0, writeHigh = 0;
    ViewSpan(destination.srcView, destination.size, &readLow, &readHigh);
    ViewSpan(s.dstView, s.size, &writeLow, &writeHigh);
    if (readLow < writeLow || readHigh > writeHigh) {
        return false;
    }
    if (PlainTranslation(s)) {
        if (!ReadsOnlyWritten(s, destination)) {
            return false;
        }
        const int64_t moved =
            int64_t{destination.srcView.offset} + s.srcView.offset - s.dstView.offset;
        if (moved > INT32_MAX || moved < INT32_MIN) {
            return false;
        }
        destination.sourceTensor = s.sourceTensor;
        destination.srcView.offset = static_cast<int>(moved);
        return true;
    }
    // The offset mapping below reads the intermediate position digit by digit along the first
    // copy's axes, outermost first: that is only sound when its destination strides nest (each
    // active stride spans the whole block of the active axes after it).
    if (!DestinationNests(s)) {
        return false;
    }
    // Where the destination's first read lands in the origin, in 64 bits: regions may come from
    // a model's tensor descriptions.
    int64_t offset = int64_t{destination.srcView.offset} - s.dstView.offset;
    int64_t mapped = 0;
    for (int k = 0; k < 3; ++k) {
        if (s.size[k] > 1) {
            mapped += (offset / s.dstView.stride[k]) * s.srcView.stride[k];
            if (k < 2) offset %= s.dstView.stride[k];
        }
    }
    const int64_t sourceOffset = s.srcView.offset + mapped;
    if (sourceOffset > INT32_MAX || sourceOffset < INT32_MIN) {
        return false;
    }
    // Taking the first copy's walk whole is only sound when the second copy reads exactly the
    // elements the first writes, each once, from the same start; otherwise the general case
    // below matches the two walks axis by axis.
    if (PlainTranslation(destination) && Total(destination) == Total(s) &&
        destination.srcView.offset == s.dstView.offset &&
        ViewLayout(s.dstView, s.size).withoutRepeats &&
        ViewLayout(destination.srcView, destination.size).withoutRepeats &&
        ReadsOnlyWritten(s, destination)) {
        if (s.srcView.stride[2] > 0 && sourceOffset % s.srcView.stride[2] != 0) {
            return false;
        }
        const int dstOffset = destination.dstView.offset;
        Region fused = s;
        fused.dstView.offset = dstOffset;
        fused.srcView.offset = static_cast<int>(sourceOffset);
        destination = fused;
        return true;
    }

    AxisList first, second;
    for (int k = 0; k < 3; ++k) {
        if (s.size[k] > 1) {
            first.axes[first.count++] = {s.size[k], s.dstView.stride[k], s.srcView.stride[k]};
        }
        if (destination.size[k] > 1) {
            second.axes[second.count++] = {destination.size[k], destination.srcView.stride[k],
                                           destination.dstView.stride[k]};
        }
    }
    int unmatchedFirst = 0, unmatchedSecond = 0;
    bool hasFirst = false, hasSecond = false;
    if (!Unmatched(first, second, &unmatchedFirst, &hasFirst) ||
        !Unmatched(second, first, &unmatchedSecond, &hasSecond)) {
        return false;
    }
    if (hasSecond && !SplitFor(first, unmatchedSecond)) {
        return false;
    }
    bool secondSplit = false;
    if (hasFirst) {
        if (!SplitFor(second, unmatchedFirst)) {
            return false;
        }
        secondSplit = true;
    }
    // Each axis of the second copy reads the origin with the stride of the first copy's axis
    // that walks the intermediate tensor the same way, and must stay inside that axis from where
    // it starts: a walk that carried into the next axis would not be one stride of the origin.
    int64_t position = int64_t{destination.srcView.offset} - s.dstView.offset;
    int64_t start[4];
    for (int j = 0; j < first.count; ++j) {
        start[j] = position / first.axes[j].inner;
        position %= first.axes[j].inner;
        if (start[j] >= first.axes[j].size) return false;
    }
    if (position != 0) {
        return false;
    }
    int newSource[4] = {0, 0, 0, 0};
    bool used[4] = {false, false, false, false};
    for (int i = 0; i < second.count; ++i) {
        int match = -1;
        for (int j = 0; j < first.count; ++j) {
            if (!used[j] && first.axes[j].inner == second.axes[i].inner) {
                match = j;
                break;
            }
        }
        if (match < 0 || start[match] + second.axes[i].size > first.axes[match].size) {
            return false;
        }
        used[match] = true;
        newSource[i] = first.axes[match].outer;
    }
    Region fused = destination;
    if (secondSplit) {
        for (int k = 0; k < 3; ++k) {
            fused.size[k] = k < second.count ? second.axes[k].size : 1;
        }
        for (int k = 0; k < second.count; ++k) {
            fused.srcView.stride[k] = newSource[k];
            fused.dstView.stride[k] = second.axes[k].outer;
        }
    } else {
        int next = 0;
        for (int k = 0; k < 3 && next < second.count; ++k) {
            if (fused.size[k] > 1) {
                fused.srcView.stride[k] = newSource[next];
                fused.dstView.stride[k] = second.axes[next].outer;
                ++next;
            }
        }
    }
    fused.sourceTensor = s.sourceTensor;
    fused.srcView.offset = static_cast<int>(sourceOffset);
    destination = fused;
    return true;
}

}  // namespace Tarn
