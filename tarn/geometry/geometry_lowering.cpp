/*
 * Supplies the shared steps of a lowering: counting elements, creating tensors that a command
 * buffer keeps alive, describing a tensor as regions of another one, and checking index
 * arithmetic. A caller works out offsets and strides in 64 bits and passes them through one
 * IndexCheck, which narrows them and remembers a failure. Regions built that way are meaningful
 * only if the check still fits afterwards, so it must be asked before they are attached with
 * setRegions. setBoxRegions follows that order itself and leaves its tensor untouched when it
 * fails.
 */
#include "tarn/geometry/geometry_lowering.h"

#include <algorithm>

#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer_utils.h"
#include "tarn/schema/model.h"
#include "tarn/shape/shape_helpers.h"

namespace Tarn {
namespace Lowering {

int elementCount(const Tensor* tensor) {
    // Bits are rounded up to whole bytes, so a float of 32 bits has width 4 and a size of 48 bytes
    // counts 12 elements. A type of zero bits would divide by zero and counts 0 instead.
    const int width = (tensor->getType().bits + 7) / 8;
    const int size = tensor->size();
    return width == 0 || size < 0 ? 0 : size / width;
}

int64_t logicalCount(const Tensor* tensor) {
    int64_t count = 1;
    for (int i = 0; i < tensor->dimensions(); ++i) {
        const int extent = tensor->length(i);
        if (extent < 0) return -1;
        count *= extent;
        // Testing after each factor keeps the running product within 64 bits, since both operands
        // of the next multiplication are at most INT32_MAX. A tensor without dimensions counts 1.
        if (count > INT32_MAX) return -1;
    }
    return count;
}

bool refuse(const Op* op, const char* reason) {
    const char* type = op == nullptr ? "" : EnumNameOpType(op->type());
    TARN_PRINT("Can't lower %s: %s\n", type, reason);
    return false;
}

std::vector<int> denseStrides(const int* extents, int n) {
    std::vector<int> strides(std::max(n, 0), 1);
    // Runs from the last extent backwards, as each stride builds on the one after it: extents {2,
    // 3, 4} give {12, 4, 1}. The first extent affects no stride.
    for (int i = n - 2; i >= 0; --i) strides[i] = strides[i + 1] * extents[i + 1];
    return strides;
}

bool readInts(const Tensor* tensor, int n, std::vector<int>* values) {
    return ShapeRules::ReadInts(tensor, n, values);
}

Tensor* heldTemporary(const Tensor* like, halide_type_t type, CommandBuffer& buffer) {
    std::shared_ptr<Tensor> temporary(new Tensor(4, Tensor::CAFFE));
    temporary->buffer().type = type;
    TensorUtils::copyShape(like, temporary.get(), true);
    buffer.heldTensors.push_back(temporary);
    return temporary.get();
}

Tensor* heldTensor(const std::vector<int>& shape, halide_type_t type, TARN_DATA_FORMAT layout,
                   CommandBuffer& buffer) {
    std::shared_ptr<Tensor> tensor(new Tensor(4, Tensor::CAFFE));
    tensor->buffer().type = type;
    TensorUtils::setShape(tensor.get(), shape);
    TensorUtils::getDescribe(tensor.get())->layout = layout;
    // Comes after the shape and layout are set, because the strides follow from them.
    TensorUtils::setLinearLayout(tensor.get());
    buffer.heldTensors.push_back(tensor);
    return tensor.get();
}

Tensor* heldFloat(const std::vector<int>& shape, TARN_DATA_FORMAT layout, CommandBuffer& buffer) {
    return heldTensor(shape, halide_type_of<float>(), layout, buffer);
}

bool fitsInt32(std::initializer_list<int64_t> factors) {
    int64_t product = 1;
    for (int64_t factor : factors) {
        if (factor < 0) return false;
        product *= factor;
        if (product > INT32_MAX) return false;
    }
    return true;
}

// Tracks the lowest and highest value separately: a negative reach lowers one end, any other
// raises the other. Base -1 with terms {1, 3} and {2, 4} spans -1 to -1 + 2 + 6 = 7.
void IndexCheck::span(int64_t base, std::initializer_list<IndexTerm> terms) {
    int64_t low = base, high = base;
    for (const IndexTerm& term : terms) {
        // An expression over an empty range takes no value at all.
        if (term.count <= 0) return;
        // Products and sums may pass even 64 bits: such a span fails as well.
        int64_t reach = 0;
        if (__builtin_mul_overflow(term.step, term.count - 1, &reach)) {
            mFits = false;
            return;
        }
        int64_t& end = reach < 0 ? low : high;
        if (__builtin_add_overflow(end, reach, &end)) {
            mFits = false;
            return;
        }
    }
    if (low < INT32_MIN || high > INT32_MAX) mFits = false;
}

void IndexCheck::window(int64_t kernel, int64_t dilation, int64_t pad, int64_t stride,
                        int64_t outputs) {
    span(-pad, {{dilation, kernel}, {stride, outputs}});
}

// The 0 returned on failure is only a placeholder that lets the caller finish building; mFits is
// never set back to true, so one bad value fails the whole lowering.
int IndexCheck::narrow(int64_t value) {
    if (value < INT32_MIN || value > INT32_MAX) {
        mFits = false;
        return 0;
    }
    return static_cast<int>(value);
}

Tensor::InsideDescribe::RegionView IndexCheck::view(const WideView& wide, const int64_t* extents) {
    Tensor::InsideDescribe::RegionView narrowed;
    narrowed.offset = narrow(wide.offset);
    for (int a = 0; a < 3; ++a) narrowed.stride[a] = narrow(wide.stride[a]);
    // A region without elements reaches nothing.
    if (extents[0] > 0 && extents[1] > 0 && extents[2] > 0) {
        span(wide.offset, {{wide.stride[0], extents[0]},
                           {wide.stride[1], extents[1]},
                           {wide.stride[2], extents[2]}});
    }
    return narrowed;
}

Region IndexCheck::region(Tensor* source, int64_t z, int64_t y, int64_t x, const WideView& src,
                          const WideView& dst) {
    const int64_t extents[3] = {z, y, x};
    Region region;
    region.sourceTensor = source;
    for (int a = 0; a < 3; ++a) region.size[a] = narrow(extents[a]);
    region.srcView = view(src, extents);
    region.dstView = view(dst, extents);
    return region;
}

bool IndexCheck::refuse(const Op* op) const {
    // The qualifier is needed because the member's own name hides the free function.
    return Lowering::refuse(op, "offsets or strides past the int32 range");
}

int imageHeight(const Tensor* tensor) {
    return TensorUtils::getDescribe(tensor)->layout == TARN_DATA_FORMAT_NHWC ? tensor->length(1)
                                                                             : tensor->length(2);
}

int imageWidth(const Tensor* tensor) {
    return TensorUtils::getDescribe(tensor)->layout == TARN_DATA_FORMAT_NHWC ? tensor->length(2)
                                                                             : tensor->length(3);
}

Tensor* packedTemporary(const Tensor* like, CommandBuffer& buffer) {
    std::shared_ptr<Tensor> packed(new Tensor(like, Tensor::CAFFE_C4, false));
    buffer.heldTensors.push_back(packed);
    return packed.get();
}

bool broadcastable(const Tensor* input, const Tensor* output) {
    const int64_t in = logicalCount(input), out = logicalCount(output);
    if (in < 0 || out < 0) return false;
    // Equal counts are a plain copy, which must then fill the output exactly.
    if (elementCount(input) == elementCount(output)) return in == out;
    const int outDims = output->dimensions(), inDims = input->dimensions();
    if (outDims > kMaxTensorDimensions || inDims > outDims) return false;
    for (int i = 0; i < inDims; ++i) {
        const int extent = input->length(i);
        // Extents are aligned at the right: input {3, 1} against output {2, 3, 4} compares 3 with
        // 3 and lets the 1 stretch to 4.
        if (extent != 1 && extent != output->length(outDims - inDims + i)) return false;
    }
    return broadcastRegionCount(input, output) <= kMaxRegions;
}

Region makeRegion(Tensor* source, int z, int y, int x, Tensor::InsideDescribe::RegionView src,
                  Tensor::InsideDescribe::RegionView dst) {
    Region region;
    region.sourceTensor = source;
    region.size[0] = z;
    region.size[1] = y;
    region.size[2] = x;
    region.srcView = src;
    region.dstView = dst;
    return region;
}

void setRegions(Tensor* tensor, std::vector<Region> regions) {
    auto* describe = TensorUtils::getDescribe(tensor);
    describe->regions = std::move(regions);
    describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
}

bool setBoxRegions(Tensor* tensor, Tensor* source, int64_t base, const int* extents,
                   const int64_t* strides, int n, int64_t missingStride, IndexCheck& check) {
    int64_t size[3] = {1, 1, 1};
    int64_t srcStride[3] = {missingStride, missingStride, missingStride};
    // Fills the region axes from the innermost outwards; with fewer than three dimensions the
    // leading axes keep size 1 and missingStride.
    for (int a = 0; a < 3 && a < n; ++a) {
        size[2 - a] = extents[n - 1 - a];
        srcStride[2 - a] = strides[n - 1 - a];
    }
    const int outer = n > 3 ? n - 3 : 0;
    int64_t count = 1;
    for (int j = 0; j < outer; ++j) {
        count *= std::max(extents[j], 0);
        // Checked after each factor so that the count stays small enough for the next
        // multiplication and for the int below.
        if (count > kMaxRegions) return false;
    }
    const int regionCount = static_cast<int>(count);
    // Divisors that split a region number into one index per outer dimension. Outer extents {2, 3}
    // give {3, 1}, so region 4 has indices 4 / 3 = 1 and 1 / 1 = 1.
    int div[kMaxTensorDimensions];
    for (int j = outer - 1, step = 1; j >= 0; --j) {
        div[j] = step;
        step *= std::max(extents[j], 1);
    }
    std::vector<Region> regions;
    regions.reserve(std::max(regionCount, 0));
    const int64_t block = size[0] * size[1] * size[2];
    for (int r = 0; r < regionCount; ++r) {
        int rest = r;
        int64_t offset = base;
        for (int j = 0; j < outer; ++j) {
            // The division comes first: it yields the index in dimension j, which is then scaled
            // by that dimension's source stride.
            offset += rest / div[j] * strides[j];
            rest %= div[j];
        }
        // Each region writes one block right after the previous one; inner extents 4, 5 and 6 make
        // a block of 120, so region 4 starts at element 480.
        regions.push_back(check.region(source, size[0], size[1], size[2],
                                       {offset, {srcStride[0], srcStride[1], srcStride[2]}},
                                       {r * block, {size[1] * size[2], size[2], 1}}));
    }
    // The check belongs to the caller, so a failure recorded before this call also stops here,
    // before the tensor is changed.
    if (!check.fits()) return false;
    setRegions(tensor, std::move(regions));
    return true;
}

}  // namespace Lowering
}  // namespace Tarn
