// Crop, Padding, Fill, ZerosLike and ZeroGrad become regions alone. Crop and Padding share one
// builder that copies a block between a larger and a smaller tensor with offsets into the larger
// one, merging runs of dimensions that need no offset. Elements that no region writes read 0.
#include <algorithm>

#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Lowering::Region;

// Dimensions of a larger tensor A and a smaller B, merged where the extents agree.
struct Fused {
    // Parallel lists with one entry per merged dimension, outermost first. An offset is where B's
    // block starts inside A along that dimension, and it is 0 for merged runs.
    std::vector<int> large, small, offset;
    // Row-major strides, in elements, of the merged shapes.
    std::vector<int> largeStride, smallStride;
    // How many leading merged dimensions don't fit into the three axes of a region. They are
    // enumerated one position at a time instead.
    int outer = 0;
    // Strides over the outer extents of B, used to turn a region number into outer coordinates.
    std::vector<int> outerStride;
    // One region per outer position of B, and 1 when there are no outer dimensions.
    int regionCount = 1;
};

// The offsets must keep the block of B inside A; the caller checks that.
Fused fuseDimensions(const Tensor* a, const Tensor* b, const std::vector<int>& offsets) {
    Fused f;
    int run = 1;
    for (int i = 0; i < a->dimensions(); ++i) {
        // Neighbouring dimensions with equal extents are contiguous in both tensors and act as
        // one. For A = {2, 3, 8, 8}, B = {2, 3, 6, 8} and offsets {0, 0, 1, 0}, the result is
        // large = {6, 8, 8}, small = {6, 6, 8} and offset = {0, 1, 0}, which fits a single region.
        if (b->length(i) == a->length(i)) {
            run *= a->length(i);
            continue;
        }
        if (run > 1) {
            f.large.push_back(run);
            f.small.push_back(run);
            f.offset.push_back(0);
        }
        f.large.push_back(a->length(i));
        f.small.push_back(b->length(i));
        f.offset.push_back(offsets[i]);
        run = 1;
    }
    if (run != 1) {
        f.large.push_back(run);
        f.small.push_back(run);
        f.offset.push_back(0);
    }
    const int n = static_cast<int>(f.large.size());
    f.largeStride = Lowering::denseStrides(f.large.data(), n);
    f.smallStride = Lowering::denseStrides(f.small.data(), n);
    // A region has three axes, so five merged dimensions leave two to enumerate.
    f.outer = n >= 4 ? n - 3 : 0;
    f.outerStride = Lowering::denseStrides(f.small.data(), f.outer);
    for (int j = 0; j < f.outer; ++j) f.regionCount *= f.small[j];
    return f;
}

// Regions on `describe` that copy every position of B from S at that position plus the offsets,
// measured in A's shape.
void computeOffsetRegions(Tensor::InsideDescribe* describe, const Fused& f, Tensor* source) {
    const int n = static_cast<int>(f.large.size());
    describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
    // Assigning fresh regions discards what an earlier call left and starts the offsets, which are
    // added to below, from their defaults.
    describe->regions.assign(f.regionCount, Region());
    // At least one slot is kept, so the coordinate list is never empty even without outer
    // dimensions.
    std::vector<int> c(std::max(f.outer, 1), 0);
    for (int k = 0; k < f.regionCount; ++k) {
        OpCommonUtils::unravelIndexHelper(c, f.outerStride, f.outer, k);
        Region& region = describe->regions[k];
        for (int j = 0; j < n; ++j) {
            // Outer dimensions contribute the block's start plus the current coordinate. Inner
            // ones contribute just the start, as their coordinates are covered by the region's own
            // strides.
            const int at = j < f.outer ? f.offset[j] + c[j] : f.offset[j];
            // In the example of large = {6, 8, 8} with offset {0, 1, 0}, the strides are {64, 8,
            // 1} and the source starts at 1 * 8 = 8, while the target starts at 0.
            region.srcView.offset += at * f.largeStride[j];
            if (j < f.outer) region.dstView.offset += c[j] * f.smallStride[j];
        }
        region.sourceTensor = source;
        // The axes are filled from the innermost backwards. With fewer than three merged
        // dimensions the leading region axes keep their defaults.
        for (int a = 0; a < 3 && a < n; ++a) {
            const int j = n - 1 - a;
            region.size[2 - a] = f.small[j];
            region.srcView.stride[2 - a] = f.largeStride[j];
            region.dstView.stride[2 - a] = f.smallStride[j];
        }
    }
}

// Works out one offset per dimension, checks the box, and leaves the copying to the shared builder
// with the input as the larger tensor. No command is emitted: the output becomes a view of the
// input.
class GeometryCrop : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        const CropParam* param = op->param_as_CropParam();
        if (param == nullptr || param->offset() == nullptr) {
            return Lowering::refuse(op, "no CropParam with offsets");
        }
        if (inputs.empty() || outputs.empty()) return Lowering::refuse(op, "no input or output");
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        const int dims = input->dimensions();
        int axis = param->axis();
        if (axis < 0) axis += dims;
        const int h = static_cast<int>(param->offset()->size());
        // An axis equal to the rank is accepted and means that no dimension is cropped. Two or
        // more offsets must cover each dimension from the axis on, while none or a single one is
        // fine for whatever rank.
        if (axis < 0 || axis > dims || (h >= 2 && h < dims - axis)) {
            return Lowering::refuse(op, "axis or offsets do not fit the input");
        }
        if (output->dimensions() != dims || Lowering::logicalCount(input) < 0) {
            return Lowering::refuse(op, "output rank differs from the input's");
        }
        std::vector<int> offsets(dims, 0);
        // A single offset applies to all dimensions from the axis on; otherwise they are matched
        // up in order. With 4 dimensions and axis 2, {5, 7} becomes {0, 0, 5, 7} and {5} becomes
        // {0, 0, 5, 5}. An empty list leaves zeros.
        for (int i = axis; i < dims && h > 0; ++i) {
            offsets[i] = param->offset()->Get(h >= 2 ? i - axis : 0);
        }
        for (int i = 0; i < dims; ++i) {
            // Dimensions that agree are merged and copied whole.
            if (output->length(i) == input->length(i)) continue;
            // The sum is taken in 64 bits, so a huge offset can't wrap around and pass. As the
            // offset isn't negative, this also refuses an output extent larger than the input's.
            if (offsets[i] < 0 || output->length(i) < 0 ||
                int64_t{offsets[i]} + output->length(i) > input->length(i)) {
                return Lowering::refuse(op, "crop box outside the input");
            }
        }
        const Fused f = fuseDimensions(input, output, offsets);
        if (f.regionCount > Lowering::kMaxRegions) return Lowering::refuse(op, "too many regions");
        computeOffsetRegions(TensorUtils::getDescribe(output), f, input);
        return true;
    }
};

// Whether the fill value, element 0 of `value`, is zero.
bool fillIsZero(const Tensor* value) {
    // Decides whether the pad regions can be left out. A type not handled here yields false, which
    // costs extra regions but doesn't change the values.
    const halide_type_t type = value->getType();
    if (type.code == halide_type_int || type.code == halide_type_uint) {
        if (type.bits == 8) return value->host<uint8_t>()[0] == 0;
        if (type.bits == 32) return value->host<int32_t>()[0] == 0;
        return false;
    }
    if (type.code == halide_type_float && type.bits == 32) return value->host<float>()[0] == 0.0f;
    return false;
}

// The index a mirrored pad reads along one dimension of extent `extent`.
int mirror(int x, int extent, int edge) {
    // With extent 4, index 4 maps to 8 - 4 - 1 - 1 = 2 when edge is 1, where the border element
    // isn't repeated, and to 3 when edge is 0, where it is. Index -1 maps to 1 and 0 respectively.
    // An index already inside comes back unchanged.
    if (x >= extent) x = 2 * extent - x - edge - 1;
    if (x < 0) x = edge - 1 - x;
    return x;
}

// The data block is placed by the crop builder run in reverse. The border is then added by
// addPadRegions, unless it is a constant zero, in which case leaving it unwritten is enough.
class GeometryPadding : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 2 || outputs.empty()) return Lowering::refuse(op, "too few tensors");
        Tensor* x = inputs[0];
        Tensor* y = outputs[0];
        const int dims = x->dimensions();
        std::vector<int> pads;
        if (!Lowering::readInts(inputs[1], 2 * dims, &pads)) {
            return Lowering::refuse(op, "pads missing");
        }
        const PaddingParam* param = op->param_as_PaddingParam();
        // Without a parameter table the pad is constant.
        const bool mirrored = param != nullptr && param->mode() != PaddingMode_Constant;
        // 1 leaves the border element out of the reflection and 0 repeats it. All the mirror index
        // formulas are written in terms of this value.
        const int edge = param != nullptr && param->mode() == PaddingMode_Reflect ? 1 : 0;
        if (y->dimensions() != dims || Lowering::logicalCount(y) < 0) {
            return Lowering::refuse(op, "output rank differs from the input's");
        }
        std::vector<int> before(dims);
        bool empty = false;
        for (int i = 0; i < dims; ++i) {
            // Pads come as pairs per dimension, the leading amount first: {1, 2, 0, 3} pads the
            // first dimension by 1 and 2 and the second by 0 and 3.
            const int b = pads[2 * i], a = pads[2 * i + 1], extent = x->length(i);
            if (b < 0 || a < 0) return Lowering::refuse(op, "negative pad");
            if (int64_t{extent} + b + a != y->length(i)) {
                return Lowering::refuse(op, "output extents are not the padded input's");
            }
            // A mirror reads inside the input only.
            if (mirrored && extent > 0 && (b > extent - edge || a > extent - edge)) {
                return Lowering::refuse(op, "mirror pad beyond the input");
            }
            before[i] = b;
            empty = empty || extent == 0;
        }
        auto* describe = TensorUtils::getDescribe(y);
        // Regions of an earlier call are dropped before the first successful return, so stale ones
        // can't survive.
        describe->regions.clear();
        describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        if (empty) return true;
        // The output is the larger tensor here and the input the block inside it, with the leading
        // pads as offsets.
        const Fused f = fuseDimensions(y, x, before);
        // At most 26 pad regions per outer position of the output besides the data regions.
        int64_t outerPositions = 1;
        // The outer extents of the output are multiplied, not the input's, because outer positions
        // inside a pad need regions too.
        for (int j = 0; j < f.outer; ++j) outerPositions *= f.large[j];
        if (f.regionCount + 27 * outerPositions > Lowering::kMaxRegions) {
            return Lowering::refuse(op, "too many regions");
        }
        computeOffsetRegions(describe, f, x);
        // The builder describes reading a block out of the larger tensor. Exchanging the views
        // turns that into writing the input into the block, and the source is already the input.
        for (Region& region : describe->regions) std::swap(region.srcView, region.dstView);
        Tensor* padSource = x;
        if (!mirrored) {
            // Without a third input the fill is zero, which the unwritten elements already read
            // as.
            if (inputs.size() < 3) return true;
            Tensor* value = inputs[2];
            // The value is inspected right here to see whether it is zero, so its data has to be
            // readable on the host.
            if (Lowering::elementCount(value) < 1 || value->host<void>() == nullptr) {
                return Lowering::refuse(op, "fill value missing");
            }
            if (fillIsZero(value)) return true;
            padSource = value;
        }
        addPadRegions(describe, f, padSource, mirrored, edge);
        return true;
    }

  private:
    // Regions for every part of the output outside the data: per combination of the outer
    // coordinates, one region per combination of inner segments (data, before-pad, after-pad).
    // Outer coordinates that lie in a pad also take the all-data combination, mirrored or
    // constant like the rest of the pad.
    static void addPadRegions(Tensor::InsideDescribe* describe, const Fused& f, Tensor* source,
                              bool mirrored, int edge) {
        const int n = static_cast<int>(f.large.size());
        const std::vector<int>& O = f.large;
        const std::vector<int>& I = f.small;
        const std::vector<int>& b = f.offset;
        const std::vector<int>& So = f.largeStride;
        const std::vector<int>& Si = f.smallStride;
        const int outer = f.outer;
        std::vector<int> segments;
        for (int j = outer; j < n; ++j) {
            const int after = O[j] - I[j] - b[j];
            // Each inner dimension has between one and three segments, depending on which of its
            // two pads exist.
            segments.push_back(1 + (b[j] > 0 ? 1 : 0) + (after > 0 ? 1 : 0));
        }
        const int inner = n - outer;
        const std::vector<int> segmentStride = Lowering::denseStrides(segments.data(), inner);
        int segmentCount = 1;
        for (int s : segments) segmentCount *= s;
        // These strides run over the output's outer extents, unlike the ones stored in Fused,
        // which cover the smaller tensor.
        const std::vector<int> outerStride = Lowering::denseStrides(O.data(), outer);
        int outerCount = 1;
        for (int j = 0; j < outer; ++j) outerCount *= O[j];
        std::vector<int> c(std::max(outer, 1), 0), segment(std::max(inner, 1), 0);
        for (int k = 0; k < outerCount; ++k) {
            OpCommonUtils::unravelIndexHelper(c, outerStride, outer, k);
            int dstBase = 0, srcBase = 0;
            bool inPad = false;
            for (int j = 0; j < outer; ++j) {
                dstBase += c[j] * So[j];
                // The position relative to the data: negative in the leading pad, and at least the
                // input's extent in the trailing one.
                const int at = c[j] - b[j];
                inPad = inPad || at < 0 || at >= I[j];
                // For a constant pad this base goes unused, since the source view is replaced
                // further down.
                srcBase += mirror(at, I[j], edge) * Si[j];
            }
            // Combination 0 is the data segment in all inner dimensions. When the outer position
            // lies in the data as well, the data regions already write it, so counting starts at
            // 1.
            for (int sigma = inPad ? 0 : 1; sigma < segmentCount; ++sigma) {
                OpCommonUtils::unravelIndexHelper(segment, segmentStride, inner, sigma);
                Region region;
                region.srcView = {srcBase, {1, 1, 1}};
                region.dstView = {dstBase, {1, 1, 1}};
                region.sourceTensor = source;
                for (int e = 0; e < inner; ++e) {
                    const int j = outer + e;
                    // Inner dimensions are aligned to the last region axes: with two of them they
                    // take axes 1 and 2.
                    const int axis = 3 - inner + e;
                    const int after = O[j] - I[j] - b[j];
                    int kind = segment[e];  // 0 data, 1 before (or after when none), 2 after
                    // Segments are numbered without gaps, so when there is no leading pad number 1
                    // stands for the trailing one.
                    if (kind == 1 && b[j] == 0) kind = 2;
                    region.dstView.stride[axis] = So[j];
                    if (kind == 0) {
                        region.size[axis] = I[j];
                        region.dstView.offset += b[j] * So[j];
                        region.srcView.stride[axis] = Si[j];
                    } else if (kind == 1) {
                        region.size[axis] = b[j];
                        // The leading pad is read backwards. With b = 2 and edge = 1 it starts at
                        // input index 2 and steps to 1, and with edge = 0 it reads 1 and then 0.
                        region.srcView.offset += (b[j] + edge - 1) * Si[j];
                        region.srcView.stride[axis] = -Si[j];
                    } else {
                        region.size[axis] = after;
                        region.dstView.offset += (b[j] + I[j]) * So[j];
                        // The trailing pad also runs backwards, from the last element or the one
                        // before it. With extent 4 it starts at index 2 for edge = 1 and at index
                        // 3 for edge = 0.
                        region.srcView.offset += (I[j] - 1 - edge) * Si[j];
                        region.srcView.stride[axis] = -Si[j];
                    }
                }
                // With all strides 0 the whole region reads element 0 of the fill value. The
                // target view and the sizes stay as computed.
                if (!mirrored) region.srcView = {0, {0, 0, 0}};
                describe->regions.push_back(region);
            }
        }
    }
};

// Needs no knowledge of the output's shape beyond its element count, since the same value goes
// everywhere.
class GeometryFill : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 2 || outputs.empty()) return Lowering::refuse(op, "too few tensors");
        Tensor* y = outputs[0];
        const int64_t count = Lowering::logicalCount(y);
        if (count < 0) return Lowering::refuse(op, "output too large");
        // A negative count, meaning a size out of range, is refused along with an empty value.
        if (Lowering::logicalCount(inputs[1]) < 1) return Lowering::refuse(op, "no fill value");
        // A 0-dimensional output is one element and gets its region like any other.
        Region region;
        region.size[2] = static_cast<int>(count);
        // The stride of 0 on the one axis in use repeats the first element of the value, so a 2 by
        // 3 output reads it 6 times.
        region.srcView = {0, {1, 1, 0}};
        region.sourceTensor = inputs[1];
        Lowering::setRegions(y, {region});
        return true;
    }
};

// An empty list of regions is the whole result, because unwritten elements read 0. The input
// tensors are ignored, and so is the output's shape.
class GeometryZerosLike : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>&, const std::vector<Tensor*>& outputs,
                   Context&, CommandBuffer&) const override {
        if (outputs.empty()) return Lowering::refuse(op, "no output");
        Lowering::setRegions(outputs[0], {});
        return true;
    }
};

}  // namespace

void registerGeometryCrop() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryCrop>(), {OpType_Crop});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryPadding>(),
                                               {OpType_Padding});
}

void registerGeometryFill() {
    // Fill and the zero ops have separate classes because Fill depends on a value tensor, while
    // the two zero ops need just the output and share one instance.
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryFill>(), {OpType_Fill});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryZerosLike>(),
                                               {OpType_ZerosLike, OpType_ZeroGrad});
}

}  // namespace Tarn
