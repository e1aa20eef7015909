// Helpers shared by geometry lowering, the CPU executions and the core: where a constant op's
// values lie, packed raster copies, broadcast strides, index arithmetic, which inputs are read
// for their contents, and a reduction's axes as (outside, axis, inside) passes.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "tarn/core/tensor.h"

namespace Tarn {

struct Op;

class OpCommonUtils {
  public:
    using Region = Tensor::InsideDescribe::Region;
    // An NC4HW4 tensor seen as (inside, channel, outside).
    using Split = std::array<int, 3>;
    // One reduction pass over a tensor seen as outside x axis x inside.
    using ReduceDims = std::array<int, 3>;

    // The first value of the op's Blob parameter by its data type, or null.
    static void* blobData(const Op* op);
    // How many bytes blobData's vector holds: 0 when blobData is null.
    static std::size_t blobDataBytes(const Op* op);

    static Split splitOf(const Tensor* tensor);
    static bool canBlitFast(const Region& region, const Split& source, const Split& destination,
                            int pack);
    static bool canBlitFast(const Region& region, const Tensor* destination, int pack = 4);
    static void turnToPackRegion(const Region& in, Region& out, const Split& source,
                                 const Split& destination, int pack);
    static void turnToPackRegion(const Region& in, Region& out, const Tensor* destination,
                                 int pack = 4);

    // Six entries each: the output's extents and strides and each input's strides aligned to the
    // output from the last dimension, 0 where an input broadcasts.
    static void broastCastComputeDim(int* dims, int* stride, int* iStride0, int* iStride1,
                                     const Tensor* input0, const Tensor* input1,
                                     const Tensor* output);
    // Coordinates of a flat index by dense strides. False, with nothing written, when a stride
    // is not positive or `coordinate` is too short.
    static bool unravelIndexHelper(std::vector<int>& coordinate, const std::vector<int>& mod,
                                   int dimensions, int index);
    static void computeStride(int* stride, const int* shape, int dimensions);

    static bool opNeedContent(int type, int index);
    static bool opCompabilityForLowp(const Op* op);
    // The quantised type of the first input (or the source of a virtual input) that has one;
    // (false, Float32) otherwise.
    static std::pair<bool, DataType> getQuantInfo(const std::vector<Tensor*>& inputs);
    static std::vector<ReduceDims> computeReduceDims(const std::vector<Tensor*>& inputs,
                                                     const Op* op);
};

}  // namespace Tarn
