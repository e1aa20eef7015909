// Slice, Unpack and SliceTf cut pieces out of one tensor: each output becomes a virtual view of
// its piece and no command is emitted.
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Slice: consecutive pieces along the axis, one per output. Unpack: one position per output,
// the axis dropped.
class GeometrySlice : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.empty()) return Lowering::refuse(op, "no input");
        const bool unpack = op->type() == OpType_Unpack;
        int axis = 0;
        if (op->type() == OpType_Slice) {
            const SliceParam* param = op->param_as_SliceParam();
            if (param == nullptr) return Lowering::refuse(op, "no SliceParam");
            axis = param->axis();
        } else if (unpack) {
            const AxisParam* param = op->param_as_AxisParam();
            if (param == nullptr) return Lowering::refuse(op, "no AxisParam");
            axis = param->axis();
        }
        Tensor* input = inputs[0];
        const int dims = input->dimensions();
        if (axis < 0) axis += dims;
        if (axis < 0 || axis >= dims) return Lowering::refuse(op, "axis out of range");
        const int64_t total = Lowering::logicalCount(input);
        if (total < 0) return Lowering::refuse(op, "input too large");
        int64_t outside = 1, inside = 1;
        for (int i = 0; i < axis; ++i) outside *= input->length(i);
        for (int i = axis + 1; i < dims; ++i) inside *= input->length(i);
        const int axisExtent = input->length(axis);
        Lowering::IndexCheck check;
        int64_t offset = 0;
        for (Tensor* output : outputs) {
            auto* describe = TensorUtils::getDescribe(output);
            describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
            if (total == 0) {
                describe->regions.clear();
                continue;
            }
            int64_t h = 1;
            if (!unpack) {
                if (output->dimensions() != dims) return Lowering::refuse(op, "rank mismatch");
                h = output->length(axis);
            }
            if (h < 0 || offset + h > axisExtent ||
                Lowering::logicalCount(output) != outside * h * inside) {
                return Lowering::refuse(op, "output extents disagree with the input");
            }
            const Lowering::Region region = check.region(
                input, outside, h, inside, {inside * offset, {inside * axisExtent, inside, 1}},
                {0, {inside * h, inside, 1}});
            if (!check.fits()) return check.refuse(op);
            describe->regions.assign(1, region);
            offset += h;
        }
        return true;
    }
};

// SliceTf: one box at the begin position of input 1, as large as the output. Output dimensions
// of extent 1 take no region axis, the last three others lie inside the regions and earlier ones
// are enumerated by separate regions.
class GeometrySliceTf : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 2 || outputs.empty()) return Lowering::refuse(op, "too few tensors");
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        const int dims = input->dimensions();
        std::vector<int> begin;
        if (!Lowering::readInts(inputs[1], dims, &begin)) {
            return Lowering::refuse(op, "begin values missing");
        }
        if (output->dimensions() != dims || Lowering::logicalCount(input) < 0) {
            return Lowering::refuse(op, "output rank differs from the input's");
        }
        int extents[kMaxTensorDimensions];
        for (int j = 0; j < dims; ++j) extents[j] = input->length(j);
        // The box must lie inside the input.
        for (int j = 0; j < dims; ++j) {
            const int64_t end = int64_t{begin[j]} + output->length(j);
            if (begin[j] < 0 || output->length(j) < 0 || end > extents[j]) {
                return Lowering::refuse(op, "begin out of range");
            }
        }
        const std::vector<int> stride = Lowering::denseStrides(extents, dims);
        int64_t base = 0;
        for (int j = 0; j < dims; ++j) base += int64_t{begin[j]} * stride[j];
        // The output has no elements: no region, and its memory is left as it is.
        if (Lowering::logicalCount(output) == 0) {
            TensorUtils::getDescribe(output)->regions.clear();
            return true;
        }
        // Output dimensions of extent 1 take no region axis.
        int kept[kMaxTensorDimensions];
        int64_t keptStride[kMaxTensorDimensions];
        int n = 0;
        for (int j = 0; j < dims; ++j) {
            if (output->length(j) == 1) continue;
            kept[n] = output->length(j);
            keptStride[n++] = stride[j];
        }
        Lowering::IndexCheck check;
        if (!Lowering::setBoxRegions(output, input, base, kept, keptStride, n, 0, check)) {
            return check.fits() ? Lowering::refuse(op, "too many regions") : check.refuse(op);
        }
        return true;
    }
};

}  // namespace

void registerGeometrySlice() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometrySlice>(),
                                               {OpType_Slice, OpType_Unpack});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometrySliceTf>(),
                                               {OpType_SliceTf});
}

}  // namespace Tarn
