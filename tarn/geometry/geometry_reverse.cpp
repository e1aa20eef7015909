// Reverse and ReverseSequence: regions with a negative stride on a virtual output, no command.
#include <algorithm>
#include <memory>

#include "tarn/core/messages.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

using Region = Tensor::InsideDescribe::Region;

// Reverses the first lengths[b] elements along the sequence axis for each batch entry b and copies
// the rest in place.
class GeometryReverseSequence : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 2 || outputs.empty()) {
            return Lowering::refuse(op, "needs data, lengths and an output");
        }
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        // The offsets below are built from stride(), so the linear layout has to be set before the
        // strides are read.
        TensorUtils::setLinearLayout(output);
        TensorUtils::setLinearLayout(input);
        TensorUtils::setLinearLayout(inputs[1]);
        const ReverseSequenceParam* param = op->param_as_ReverseSequenceParam();
        if (param == nullptr) {
            TARN_PRINT("Dont's has Parameters for OpType_ReverseSequence\n");
            return false;
        }
        const int dims = input->dimensions();
        int batchDim = param->batchDim(), seqDim = param->seqDim();
        // Negative axes count from the back. They are resolved before the comparison, so that 1
        // and -3 of a 4-dimensional tensor are recognised as the same axis.
        if (batchDim < 0) batchDim += dims;
        if (seqDim < 0) seqDim += dims;
        if (batchDim == seqDim) {
            TARN_PRINT("seq and batch dim can't be the same\n");
            return false;
        }
        if (batchDim < 0 || batchDim >= dims || seqDim < 0 || seqDim >= dims ||
            output->dimensions() != dims) {
            return Lowering::refuse(op, "batch or sequence dimension out of range");
        }
        // The test is on width alone, so int32 and float32 data both pass.
        if (input->getType().bits != 32) {
            TARN_PRINT("Don't support %d bit's ReverseSequence\n", input->getType().bits);
            return false;
        }
        const int batch = input->length(batchDim);
        if (inputs[1]->dimensions() < 1 || inputs[1]->length(0) != batch) {
            TARN_PRINT("ReverseSequence info error\n");
            return false;
        }
        std::vector<int> lengths;
        // An empty batch has no lengths to read; the loops below then add no region.
        if (batch > 0 && !Lowering::readInts(inputs[1], batch, &lengths)) {
            return Lowering::refuse(op, "no sequence lengths");
        }
        // The lengths are checked against the extents below, so element counts in int32 keep
        // every offset there in int32.
        if (Lowering::logicalCount(input) < 0 || Lowering::logicalCount(output) < 0) {
            return Lowering::refuse(op, "sizes past the int32 range");
        }
        // Sorting the two axes splits the shape into outer, middle and inside parts, whichever of
        // batch and sequence comes first.
        const int lo = std::min(batchDim, seqDim), hi = std::max(batchDim, seqDim);
        const int inside = input->stride(hi);
        int outerCount = 1;
        for (int i = 0; i < lo; ++i) outerCount *= input->length(i);
        const int outerStride = lo == 0 ? 1 : input->stride(lo - 1);
        int middleCount = 1;
        for (int i = lo + 1; i < hi; ++i) middleCount *= input->length(i);
        // If the axes are adjacent, middleCount is 1 and this stride is never stepped.
        const int middleStride = input->stride(hi - 1);
        const int seqExtent = input->length(seqDim);
        const int inSeqStride = input->stride(seqDim), outSeqStride = output->stride(seqDim);
        const int inBatchStride = input->stride(batchDim);
        const int outBatchStride = output->stride(batchDim);

        auto* describe = TensorUtils::getDescribe(output);
        describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        describe->regions.clear();
        for (int b = 0; b < batch; ++b) {
            const int length = lengths[b];
            // A length of 0 is refused, while a length of 1 is a plain copy of one step.
            if (length < 1 || length > seqExtent) {
                TARN_PRINT("ReverseSequence info error\n");
                return false;
            }
            for (int o = 0; o < outerCount; ++o) {
                // The source starts at the last valid step and walks backwards while the output
                // walks forwards. For shape (2, 4) with batch axis 0 and lengths 3 and 4, batch 0
                // reads 2, 1, 0 into 0, 1, 2, and batch 1 reads 7, 6, 5, 4 into 4 to 7.
                describe->regions.push_back(Lowering::makeRegion(
                    input, length, middleCount, inside,
                    {(length - 1) * inSeqStride + b * inBatchStride + o * outerStride,
                     {-inSeqStride, middleStride, 1}},
                    {b * outBatchStride + o * outerStride, {outSeqStride, middleStride, 1}}));
            }
            // A full-length sequence has no tail, so no region of size zero is added.
            if (length == seqExtent) continue;
            for (int o = 0; o < outerCount; ++o) {
                // The tail keeps its order: in the example above, element 3 of batch 0 is copied
                // to element 3.
                describe->regions.push_back(Lowering::makeRegion(
                    input, seqExtent - length, middleCount, inside,
                    {length * inSeqStride + b * inBatchStride + o * outerStride,
                     {inSeqStride, middleStride, 1}},
                    {length * outSeqStride + b * outBatchStride + o * outerStride,
                     {outSeqStride, middleStride, 1}}));
            }
        }
        return true;
    }
};

// Reverses one whole axis, treating the input as (outer, extent, inside) in linear order, so axes
// before and after the chosen one need no loops of their own.
class GeometryReverse : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 2 || outputs.empty()) {
            return Lowering::refuse(op, "needs data, an axis and an output");
        }
        Tensor* input = inputs[0];
        std::vector<int> axisValue;
        // The axis is a tensor value, not a parameter, so it must be readable while the regions
        // are built. Only one value is read.
        if (!Lowering::readInts(inputs[1], 1, &axisValue)) {
            return Lowering::refuse(op, "no axis value");
        }
        const int dims = input->dimensions();
        int axis = axisValue[0];
        if (axis < 0) axis += dims;
        if (axis < 0 || axis >= dims) return Lowering::refuse(op, "axis out of range");
        const int64_t count = Lowering::logicalCount(input);
        if (count < 0) return Lowering::refuse(op, "sizes past the int32 range");
        if (Lowering::logicalCount(outputs[0]) != count) {
            return Lowering::refuse(op, "output and input differ in size");
        }
        int64_t outer = 1, inside = 1;
        for (int i = 0; i < axis; ++i) outer *= input->length(i);
        for (int i = axis + 1; i < dims; ++i) inside *= input->length(i);
        const int64_t extent = input->length(axis);
        Lowering::IndexCheck check;
        std::vector<Region> regions;
        // An empty axis or inside part adds no region, which also keeps extent - 1 from going
        // negative.
        for (int64_t o = 0; o < outer && extent > 0 && inside > 0; ++o) {
            // For shape (2, 3, 2) and axis 1, extent and inside are 3 and 2. The second outer
            // block starts reading at 6 + 4 = 10 and steps by -2, so the pairs at 10, 8 and 6 go
            // to 6, 8 and 10.
            regions.push_back(
                check.region(input, extent, inside, 1,
                             {o * extent * inside + (extent - 1) * inside, {-inside, 1, 1}},
                             {o * extent * inside, {inside, 1, 1}}));
        }
        // Offsets are computed in 64 bits, and the output is given its regions only once all of
        // them fit.
        if (!check.fits()) return check.refuse(op);
        Lowering::setRegions(outputs[0], std::move(regions));
        return true;
    }
};

}  // namespace

// Registers both computers; they stay separate because ReverseSequence takes its axes from the
// op's parameter and Reverse from an input.
void registerGeometryReverseSequence() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryReverseSequence>(),
                                               {OpType_ReverseSequence});
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryReverse>(),
                                               {OpType_Reverse});
}

}  // namespace Tarn
