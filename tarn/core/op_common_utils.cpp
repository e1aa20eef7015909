/*
 * Answers questions about ops and tensors from their descriptions alone, without keeping state
 * between calls. The region functions share one view of a tensor, splitOf's (inside, channel,
 * outside): canBlitFast decides whether a copy moves whole channel packs, and turnToPackRegion
 * then rewrites its sizes, strides and offsets for packed memory, so the test comes before the
 * rewrite. The index functions work on dense row-major strides, and the reduction function turns a
 * list of axes into passes that run one after another.
 */
#include "tarn/core/op_common_utils.h"

#include <algorithm>
#include <cstdint>

#include "tarn/schema/model.h"

namespace Tarn {

// The pointer leads into the op's serialised buffer, so it lives only as long as that buffer, and
// writing through it would change the model's own values. An absent vector or another data type
// gives null.
void* OpCommonUtils::blobData(const Op* op) {
    const Blob* blob = op == nullptr ? nullptr : op->param_as_Blob();
    if (blob == nullptr) {
        return nullptr;
    }
    const void* data = nullptr;
    switch (blob->dataType()) {
        case DataType_Float32:
            data = blob->float32s() ? blob->float32s()->data() : nullptr;
            break;
        case DataType_Int32:
            data = blob->int32s() ? blob->int32s()->data() : nullptr;
            break;
        case DataType_Int8:
            data = blob->int8s() ? blob->int8s()->data() : nullptr;
            break;
        // Stored models write UInt8B; the expression layer writes UInt8.
        case DataType_UInt8:
        case DataType_UInt8B:
            data = blob->uint8s() ? blob->uint8s()->data() : nullptr;
            break;
        default:
            break;
    }
    return const_cast<void*>(data);
}

std::size_t OpCommonUtils::blobDataBytes(const Op* op) {
    const Blob* blob = op == nullptr ? nullptr : op->param_as_Blob();
    if (blob == nullptr) return 0;
    switch (blob->dataType()) {
        case DataType_Float32:
            // A FlatBuffers vector's size counts elements, so the wider types are multiplied up to
            // bytes.
            return blob->float32s() ? blob->float32s()->size() * sizeof(float) : 0;
        case DataType_Int32:
            return blob->int32s() ? blob->int32s()->size() * sizeof(int32_t) : 0;
        case DataType_Int8:
            return blob->int8s() ? blob->int8s()->size() : 0;
        case DataType_UInt8:
        case DataType_UInt8B:
            return blob->uint8s() ? blob->uint8s()->size() : 0;
        default:
            return 0;
    }
}

// Shape {2, 5, 3, 4} gives inside 12, channel 5 and outside 2. Missing dimensions count as 1, so a
// scalar gives {1, 1, 1}.
OpCommonUtils::Split OpCommonUtils::splitOf(const Tensor* tensor) {
    const int dims = tensor->dimensions();
    int inside = 1;
    for (int i = 2; i < dims; ++i) inside *= tensor->length(i);
    const int channel = dims >= 2 ? tensor->length(1) : 1;
    const int outside = dims >= 1 ? tensor->length(0) : 1;
    return {inside, channel, outside};
}

bool OpCommonUtils::canBlitFast(const Region& region, const Split& source, const Split& destination,
                                int pack) {
    const int si = source[0], sc = source[1], di = destination[0], dc = destination[1];
    if (si <= 0 || sc <= 0 || di <= 0 || dc <= 0 || pack <= 0) {
        return false;
    }
    // The copy must start on a pack boundary on both sides. With inside 12, channel 8 and pack 4,
    // offset 48 is channel 4 and passes, while offset 12 is channel 1 and fails.
    if (((region.srcView.offset / si) % sc) % pack != 0) return false;
    if (((region.dstView.offset / di) % dc) % pack != 0) return false;
    for (int k = 0; k < 3; ++k) {
        // Distance from the first to the last element along this axis, in 64 bits because stride
        // times size can exceed an int. Both sides must cross the same number of channels, or one
        // pack in the source would not map to one pack in the destination.
        const int64_t srcSpan = int64_t{region.srcView.stride[k]} * (region.size[k] - 1);
        const int64_t dstSpan = int64_t{region.dstView.stride[k]} * (region.size[k] - 1);
        if ((srcSpan / si) % sc != (dstSpan / di) % dc) return false;
    }
    return true;
}

bool OpCommonUtils::canBlitFast(const Region& region, const Tensor* destination, int pack) {
    // Refused before splitOf, which dereferences its tensor. A split pair describes one source and
    // one destination, so a second operand has no place in the test.
    if (region.auxTensor != nullptr || region.sourceTensor == nullptr) {
        return false;
    }
    return canBlitFast(region, splitOf(region.sourceTensor), splitOf(destination), 4);
}

void OpCommonUtils::turnToPackRegion(const Region& in, Region& out, const Split& source,
                                     const Split& destination, int pack) {
    const int si = source[0], sc = source[1], di = destination[0], dc = destination[1];
    if (si <= 0 || sc <= 0 || di <= 0 || dc <= 0 || pack <= 0) {
        return;
    }
    const int sc4 = (sc + pack - 1) / pack;
    const int dc4 = (dc + pack - 1) / pack;
    for (int k = 0; k < 3; ++k) {
        // Channels crossed along this axis, less one. An axis that walks channels shrinks to whole
        // packs, rounded up: size 8 over 8 channels has e = 7 and, with pack 4, becomes (11 / 4) *
        // (8 / 8) = 2.
        const int e = ((in.dstView.stride[k] * (in.size[k] - 1)) / di) % dc;
        if (e > 0) {
            out.size[k] = ((pack + e) / pack) * (in.size[k] / (e + 1));
        }
        const int v = in.srcView.stride[k];
        // Strides are now counted in packs, while the channel count is padded to whole packs. With
        // inside 12, channel 8 and pack 4, a step of 96 to the next outside index becomes 12 * 2 =
        // 24.
        out.srcView.stride[k] = (v % si) + si * (((v / si) % sc) + sc4 * (v / si / sc));
        const int w = in.dstView.stride[k];
        out.dstView.stride[k] = (w % di) + di * (((w / di) % dc) + dc4 * (w / di / dc));
    }
    const int o = in.srcView.offset;
    // Offsets stay in single elements, unlike the strides, so the inside part is multiplied by the
    // pack. With inside 12, channel 8 and pack 4, offset 49 (channel 4, position 1) becomes 12 * 4
    // + 4 = 52.
    out.srcView.offset = si * (((o / si) % sc) + sc4 * (o / si / sc) * pack) + pack * (o % si);
    const int p = in.dstView.offset;
    out.dstView.offset = di * (((p / di) % dc) + dc4 * (p / di / dc) * pack) + pack * (p % di);
}

void OpCommonUtils::turnToPackRegion(const Region& in, Region& out, const Tensor* destination,
                                     int pack) {
    // Copied first, so fields the rewrite does not touch, and a region it declines, come out as
    // they went in.
    out = in;
    if (in.sourceTensor == nullptr) {
        return;
    }
    turnToPackRegion(in, out, splitOf(in.sourceTensor), splitOf(destination), pack);
}

void OpCommonUtils::broastCastComputeDim(int* dims, int* stride, int* iStride0, int* iStride1,
                                         const Tensor* input0, const Tensor* input1,
                                         const Tensor* output) {
    const int outDims = output->dimensions();
    const Tensor* inputs[2] = {input0, input1};
    int* inputStrides[2] = {iStride0, iStride1};
    for (int i = kMaxTensorDimensions - 1; i >= 0; --i) {
        dims[i] = i < outDims ? output->length(i) : 1;
        stride[i] = i < outDims ? output->stride(i) : 0;
        for (int n = 0; n < 2; ++n) {
            // Aligns the last dimensions. For an output {2, 3, 4} and an input {3, 1}, j is -1, 0
            // and 1: the first has no input dimension and the last has length 1, so both get
            // stride 0 and repeat the same element.
            const int j = inputs[n]->dimensions() - outDims + i;
            const bool present = j >= 0 && j < inputs[n]->dimensions() && i < outDims;
            inputStrides[n][i] = present && inputs[n]->length(j) != 1 ? inputs[n]->stride(j) : 0;
        }
    }
}

bool OpCommonUtils::unravelIndexHelper(std::vector<int>& coordinate, const std::vector<int>& mod,
                                       int dimensions, int index) {
    if (dimensions <= 0) {
        return true;
    }
    if (static_cast<int>(coordinate.size()) < dimensions ||
        static_cast<int>(mod.size()) < dimensions) {
        return false;
    }
    // Checked for every stride before anything is written, which also rules out a division by
    // zero.
    for (int i = 0; i < dimensions; ++i) {
        if (mod[i] <= 0) return false;
    }
    // With strides {12, 4, 1}, index 17 gives 1 with 5 left, then 1 with 1 left, then 1. The first
    // coordinate is not bounded, as no extent is known here.
    for (int i = 0; i < dimensions; ++i) {
        coordinate[i] = index / mod[i];
        index %= mod[i];
    }
    return true;
}

void OpCommonUtils::computeStride(int* stride, const int* shape, int dimensions) {
    if (dimensions <= 0) {
        return;
    }
    stride[dimensions - 1] = 1;
    // Shape {2, 3, 4} gives {12, 4, 1}; the first extent is not read.
    for (int i = dimensions - 2; i >= 0; --i) {
        stride[i] = stride[i + 1] * shape[i + 1];
    }
}

bool OpCommonUtils::opNeedContent(int type, int index) {
    switch (type) {
        case OpType_Const:
        case OpType_PriorBox:
        case OpType_Rank:
        case OpType_Shape:
        case OpType_Size:
        case OpType_ZerosLike:
        case OpType_ZeroGrad:
            return false;
        case OpType_Crop:
        case OpType_Interp:
        case OpType_Reduction:
        case OpType_Reshape:
        case OpType_Resize:
            return index != 1;
        default:
            return true;
    }
}

bool OpCommonUtils::opCompabilityForLowp(const Op* op) {
    switch (op->type()) {
        case OpType_Convolution:
        case OpType_ConvolutionDepthwise:
        case OpType_Deconvolution:
        case OpType_DeconvolutionDepthwise:
        case OpType_MatMul:
        case OpType_Scale:
        case OpType_BatchMatMul:
            return true;
        default:
            return false;
    }
}

std::pair<bool, DataType> OpCommonUtils::getQuantInfo(const std::vector<Tensor*>& inputs) {
    for (const Tensor* input : inputs) {
        const auto* describe = input->describe();
        // A virtual input has no values of its own, so its first region's source answers for it.
        if (describe->memoryType == Tensor::InsideDescribe::MEMORY_VIRTUAL &&
            !describe->regions.empty() && describe->regions[0].sourceTensor != nullptr) {
            describe = describe->regions[0].sourceTensor->describe();
        }
        if (describe->quantInfo != nullptr) {
            return {true, describe->quantInfo->type};
        }
    }
    return {false, DataType_Float32};
}

std::vector<OpCommonUtils::ReduceDims> OpCommonUtils::computeReduceDims(
    const std::vector<Tensor*>& inputs, const Op* op) {
    const Tensor* input = inputs[0];
    const int total = input->elementSize();
    std::vector<int> axes;
    if (inputs.size() >= 2) {
        const Tensor* axisInput = inputs[1];
        if (axisInput->host<int32_t>() != nullptr) {
            axes.assign(axisInput->host<int32_t>(),
                        axisInput->host<int32_t>() + axisInput->elementSize());
        }
    } else {
        const ReductionParam* param = op == nullptr ? nullptr : op->param_as_ReductionParam();
        if (param != nullptr && param->axes() != nullptr) {
            axes.assign(param->axes()->begin(), param->axes()->end());
        }
    }
    // No axes means reduce everything in a single pass.
    if (axes.empty()) {
        return {{1, total, 1}};
    }
    const int dims = input->dimensions();
    for (int& axis : axes) {
        if (axis < 0) axis += dims;
    }
    std::vector<int> shape = input->shape();
    // Sorting lets neighbouring axes merge into one pass. On rank 3, {-1, 1} became {2, 1} and is
    // now {1, 2}, a single run of length 2.
    std::sort(axes.begin(), axes.end());
    // Runs of consecutive axes; a repeated value starts a new run.
    std::vector<std::pair<int, int>> runs;
    for (int axis : axes) {
        if (!runs.empty() && runs.back().first + runs.back().second == axis) {
            runs.back().second += 1;
        } else {
            runs.push_back({axis, 1});
        }
    }
    // The axes are sorted, so if the lowest lies beyond the rank, none can be reduced. An axis
    // length of 1 describes a pass that keeps every element.
    if (runs[0].first >= dims) {
        return {{1, 1, total}};
    }
    std::vector<ReduceDims> passes;
    for (const auto& [start, length] : runs) {
        if (start < 0 || start >= dims) {
            // An axis still negative after adding the rank names no dimension.
            if (start >= dims) break;
            continue;
        }
        const int end = std::min(start + length, dims);
        int outside = 1, axis = 1, inside = 1;
        for (int i = 0; i < start; ++i) outside *= shape[i];
        for (int i = start; i < end; ++i) {
            axis *= shape[i];
            // Later passes see the reduced shape. Shape {2, 3, 4} with axes 0 and 2 gives {1, 2,
            // 12} and then {3, 4, 1}. A repeated axis finds length 1 and adds no pass.
            shape[i] = 1;
        }
        for (int i = end; i < dims; ++i) inside *= shape[i];
        if (axis != 1) {
            passes.push_back({outside, axis, inside});
        }
    }
    // The caller gets at least one pass, even if every reduced dimension had length 1.
    if (passes.empty()) {
        return {{1, 1, total}};
    }
    return passes;
}

}  // namespace Tarn
