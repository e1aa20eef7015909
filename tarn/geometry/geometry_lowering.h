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
// The most kernel positions that get commands of their own (three each for the maximum's pooling
// gradient and the depthwise filter gradient, with their temporaries): a 64 x 64 window. Each
// costs tens of microseconds to lower; a model that would need many more is refused instead of
// taking seconds.
constexpr int64_t kMaxPositionCommands = int64_t{1} << 12;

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

// A view of a region worked out in 64 bits: an offset and three strides, in elements.
struct WideView {
    int64_t offset = 0;
    int64_t stride[3] = {1, 1, 1};
};

// One term of an index expression: i * step for every i in [0, count).
struct IndexTerm {
    int64_t step;
    int64_t count;
};

// The one rule for the index arithmetic of a lowering. Offsets, strides and extents that depend
// on op parameters, or combine the extents of several tensors, are worked out in 64 bits and
// handed to one check per lowering, which narrows them to the int32 that regions hold. A value
// past int32 fails the check, and so does a view whose lowest or highest element over the
// region's extents lies past int32, or an input coordinate of a window (a tap past the input
// included: its offset is worked out too). The lowering asks before it changes anything and
// refuses the op with one line.
class IndexCheck {
  public:
    // base + the sum of i * step over each term: both extremes must lie in int32.
    void span(int64_t base, std::initializer_list<IndexTerm> terms);
    // The input coordinates a window reads along one axis: o * stride + k * dilation - pad for
    // every output o < outputs and tap k < kernel.
    void window(int64_t kernel, int64_t dilation, int64_t pad, int64_t stride, int64_t outputs);
    // The region of extents (z, y, x) that reads `source` through `src` and writes through `dst`.
    Region region(Tensor* source, int64_t z, int64_t y, int64_t x, const WideView& src,
                  const WideView& dst);
    bool fits() const { return mFits; }
    // Prints "Can't lower <op type>: offsets or strides past the int32 range" and returns false.
    bool refuse(const Op* op) const;

  private:
    // The value as int32; 0, and the check failed, past int32.
    int narrow(int64_t value);
    Tensor::InsideDescribe::RegionView view(const WideView& wide, const int64_t* extents);

    bool mFits = true;
};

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
// its outer dimensions gets no region. The offsets and strides go through `check`. False, with
// nothing changed, past kMaxRegions or when the check fails.
bool setBoxRegions(Tensor* tensor, Tensor* source, int64_t base, const int* extents,
                   const int64_t* strides, int n, int64_t missingStride, IndexCheck& check);

}  // namespace Lowering
}  // namespace Tarn
