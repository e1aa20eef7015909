// Small pieces that the per-op lowerings share: element counts, the one-line refusal, dense
// strides, int32 host values of control inputs and temporaries held by the command buffer.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "tarn/core/tensor.h"
#include "tarn/geometry/geometry_computer.h"

namespace Tarn {
namespace Lowering {

using Region = Tensor::InsideDescribe::Region;

// The most regions one lowering makes for one tensor: a region costs twelve times the bytes of a
// float element, and a model whose shapes would need more is refused instead of exhausting
// memory.
constexpr int64_t kMaxRegions = int64_t{1} << 20;

// Elements by the byte size, so an NC4HW4 tensor counts its padded channels; 0 for a tensor
// whose size is refused.
int elementCount(const Tensor* tensor);
// Elements by the extents alone, the count that regions address; -1 past INT32_MAX.
int64_t logicalCount(const Tensor* tensor);
// Prints "Can't lower <op type>: <reason>" as one line and returns false.
bool refuse(const Op* op, const char* reason);
// Dense row-major strides of the first n extents.
std::vector<int> denseStrides(const int* extents, int n);
// The first n int32 values of a control input, or false when it has no host memory or fewer.
bool readInts(const Tensor* tensor, int n, std::vector<int>* values);
// A header-only tensor of 4 dimensions with `like`'s shape and layout and the given element
// type, kept alive by the buffer.
Tensor* heldTemporary(const Tensor* like, halide_type_t type, CommandBuffer& buffer);
// A header-only tensor of the given shape, element type and layout with dense strides, kept
// alive by the buffer.
Tensor* heldTensor(const std::vector<int>& shape, halide_type_t type, TARN_DATA_FORMAT layout,
                   CommandBuffer& buffer);
// A header-only float tensor of the given shape and layout, kept alive by the buffer.
Tensor* heldFloat(const std::vector<int>& shape, TARN_DATA_FORMAT layout, CommandBuffer& buffer);
// Whether the product of the factors is a non-negative int32.
bool fitsInt32(std::initializer_list<int64_t> factors);
// Batch, channels, height and width of a 4-dimensional image tensor, read by its dimension type.
struct ImageShape {
    explicit ImageShape(const Tensor* t)
        : batch(t->length(0)),
          channels(t->length(t->getDimensionType() == Tensor::TENSORFLOW ? 3 : 1)),
          height(t->length(t->getDimensionType() == Tensor::TENSORFLOW ? 1 : 2)),
          width(t->length(t->getDimensionType() == Tensor::TENSORFLOW ? 2 : 3)) {}
    int batch, channels, height, width;
};
// Height and width of an image tensor in its layout.
int imageHeight(const Tensor* tensor);
int imageWidth(const Tensor* tensor);
// A header-only NC4HW4 tensor with `like`'s shape in channel-first order, kept alive by the
// buffer.
Tensor* packedTemporary(const Tensor* like, CommandBuffer& buffer);
// Whether makeBroadcastRegions can present `input` with `output`'s shape: equal element counts,
// or right-aligned extents that are 1 or equal, in at most 6 dimensions and kMaxRegions.
bool broadcastable(const Tensor* input, const Tensor* output);
// One region of extents (z, y, x) from `source` through the two views.
Region makeRegion(Tensor* source, int z, int y, int x, Tensor::InsideDescribe::RegionView src,
                  Tensor::InsideDescribe::RegionView dst);
// Makes the tensor virtual with the given regions.
void setRegions(Tensor* tensor, std::vector<Region> regions);
// Makes the tensor virtual with regions that write, densely in row-major order, the box of the
// n `extents` read from `source` at `base` with `strides`: the last three dimensions lie inside
// each region and every combination of the earlier ones is a region of its own. Region axes
// without a dimension have size 1 and source stride `missingStride`. A box without elements in
// its outer dimensions gets no region. False, with nothing changed, past kMaxRegions.
bool setBoxRegions(Tensor* tensor, Tensor* source, int base, const int* extents, const int* strides,
                   int n, int missingStride);

}  // namespace Lowering
}  // namespace Tarn
