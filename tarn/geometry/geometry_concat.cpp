// Concat, QuantizedConcat and Pack: one region per non-empty input on a virtual output, each
// placing the input at its running offset along the axis. Pack differs only in that every input
// fills one position of a new axis; quantised values are copied as they are.
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

class GeometryConcat : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (outputs.empty()) return Lowering::refuse(op, "no output");
        int axis = 0;
        const bool pack = op->type() == OpType_Pack;
        if (!readAxis(op, &axis)) return Lowering::refuse(op, "no parameter with the axis");
        Tensor* output = outputs[0];
        const int dims = output->dimensions();
        // Negative axes count from the end of the output's shape, which for Pack already includes
        // the new axis. With an output of rank 3, -1 becomes 2.
        if (axis < 0) axis += dims;
        if (axis < 0 || axis >= dims) return Lowering::refuse(op, "axis out of range");
        int64_t outside = 1, inside = 1;
        for (int i = 0; i < axis; ++i) outside *= output->length(i);
        for (int i = axis + 1; i < dims; ++i) inside *= output->length(i);
        const int axisExtent = output->length(axis);
        auto* describe = TensorUtils::getDescribe(output);
        describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        // Old regions are dropped before the remaining checks, and new ones are gathered in a
        // local list that moves in only when all inputs have passed. A refusal from here on leaves
        // no partial list behind.
        describe->regions.clear();
        const int64_t total = Lowering::logicalCount(output);
        if (total < 0) return Lowering::refuse(op, "output too large");
        if (total == 0) return true;
        Lowering::IndexCheck check;
        std::vector<Lowering::Region> regions;
        int64_t offset = 0;
        for (Tensor* input : inputs) {
            const int64_t count = Lowering::logicalCount(input);
            // Empty inputs are skipped before the rank check, so an empty input of another rank is
            // accepted.
            if (count == 0) continue;
            int64_t f = 1;
            if (!pack) {
                if (input->dimensions() != dims) return Lowering::refuse(op, "rank mismatch");
                f = input->length(axis);
            }
            // The input must be exactly the (outside, f, inside) block it is copied as.
            if (count != outside * f * inside || offset + f > axisExtent) {
                return Lowering::refuse(op, "input extents disagree with the output");
            }
            // For an output {2, 5, 4} joined on axis 1 from extents 2 and 3, outside is 2 and
            // inside is 4. The second input has f 3 and offset 2, so it is read with strides 12,
            // 4, 1 and written from element 8 with strides 20, 4, 1.
            regions.push_back(check.region(input, outside, f, inside, {0, {f * inside, inside, 1}},
                                           {inside * offset, {inside * axisExtent, inside, 1}}));
            // The running offset may end below axisExtent; only going past it is refused above.
            offset += f;
        }
        // The check object collects the outcome over all regions, so one test after the loop
        // covers every input.
        if (!check.fits()) return check.refuse(op);
        describe->regions = std::move(regions);
        return true;
    }

  private:
    static bool readAxis(const Op* op, int* axis) {
        switch (op->type()) {
            case OpType_Concat: {
                const AxisParam* param = op->param_as_AxisParam();
                if (param == nullptr) return false;
                *axis = param->axis();
                return true;
            }
            case OpType_QuantizedConcat: {
                const QuantizedConcatParam* param = op->param_as_QuantizedConcatParam();
                if (param == nullptr) return false;
                *axis = param->axis();
                return true;
            }
            case OpType_Pack: {
                const PackParam* param = op->param_as_PackParam();
                if (param == nullptr) return false;
                *axis = param->axis();
                return true;
            }
            default:
                *axis = 0;
                return true;
        }
    }
};

}  // namespace

void registerGeometryConcat() {
    // One instance can serve all three types, because onCompute is const and keeps its working
    // state in locals.
    GeometryComputer::registerGeometryComputer(
        std::make_shared<GeometryConcat>(), {OpType_QuantizedConcat, OpType_Concat, OpType_Pack});
}

}  // namespace Tarn
