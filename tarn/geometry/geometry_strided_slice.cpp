// StridedSlice: the entries resolve (as in shape inference) into a first element, a step and a
// count per input dimension; the last three dimensions lie inside each region and earlier ones
// are enumerated by separate regions. Clamped bounds keep every region inside the input.
#include <cstdint>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"
#include "tarn/shape/strided_slice_rule.h"

namespace Tarn {

namespace {

class GeometryStridedSlice : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (outputs.empty()) return Lowering::refuse(op, "no output");
        Tensor* output = outputs[0];
        auto* describe = TensorUtils::getDescribe(output);
        describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        StridedSliceResolution slice;
        const char* reason = nullptr;
        if (!resolveStridedSliceOp(op, inputs, &slice, &reason)) {
            return reason == nullptr ? false : Lowering::refuse(op, reason);
        }
        Tensor* input = inputs[0];
        const int dims = slice.rank;
        int64_t total = 1;
        for (int d = 0; d < dims; ++d) total *= slice.count[d];
        if (Lowering::logicalCount(input) < 0 || total != Lowering::logicalCount(output)) {
            return Lowering::refuse(op, "output extents disagree with the slice");
        }
        int extents[kMaxTensorDimensions];
        for (int d = 0; d < dims; ++d) extents[d] = input->length(d);
        const std::vector<int> inStride = Lowering::denseStrides(extents, dims);
        describe->regions.clear();
        if (total == 0) return true;
        // Within the input once the bounds are clamped. A step whose dimension is copied once
        // may be far larger; its stride is never applied, and one past int32 is dropped.
        int64_t base = 0;
        int64_t strides[kMaxTensorDimensions];
        for (int d = 0; d < dims; ++d) {
            base += int64_t{slice.first[d]} * inStride[d];
            const int64_t stride = int64_t{slice.step[d]} * inStride[d];
            const bool kept = slice.count[d] > 1 || (stride >= INT32_MIN && stride <= INT32_MAX);
            strides[d] = kept ? stride : 0;
        }
        Lowering::IndexCheck check;
        if (!Lowering::setBoxRegions(output, input, base, slice.count, strides, dims, 1, check)) {
            return check.fits() ? Lowering::refuse(op, "too many regions") : check.refuse(op);
        }
        return true;
    }
};

}  // namespace

void registerGeometryStridedSlice() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryStridedSlice>(),
                                               {OpType_StridedSlice});
}

}  // namespace Tarn
