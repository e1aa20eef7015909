// Tile: one region per (tile, outer position), each copying the input's last three dimensions
// into the place of that copy of the input in the output.
#include "tarn/core/op_common_utils.h"
#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Each tile is found by its digits in the multiples, and its start in the output is the base for
// the outer positions inside it. Input {2, 3} with multiples {2, 2} gives output {4, 6} and four
// regions; tile 3 has digits {1, 1} and starts at 1*2*6 + 1*3*1 = 15.
class GeometryTile : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.size() < 2 || outputs.empty()) return Lowering::refuse(op, "too few tensors");
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        const int k = input->dimensions();
        std::vector<int> multiples;
        if (!Lowering::readInts(inputs[1], k, &multiples)) {
            return Lowering::refuse(op, "multiples missing");
        }
        if (output->dimensions() != k || Lowering::logicalCount(input) < 0 ||
            Lowering::logicalCount(output) < 0) {
            return Lowering::refuse(op, "output rank differs from the input's");
        }
        int inExtent[kMaxTensorDimensions], outExtent[kMaxTensorDimensions];
        for (int i = 0; i < k; ++i) {
            inExtent[i] = input->length(i);
            outExtent[i] = output->length(i);
            // Compared in 64 bits, so that a large extent times a large multiple cannot wrap round
            // to a matching value.
            if (multiples[i] < 0 || int64_t{inExtent[i]} * multiples[i] != outExtent[i]) {
                return Lowering::refuse(op, "output extents are not the tiled input's");
            }
        }
        // The old regions are cleared before the early return below, so an empty output ends up
        // virtual with no regions left over.
        auto* describe = TensorUtils::getDescribe(output);
        describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        describe->regions.clear();
        // No element to write: no region, however many tiles the multiples ask for.
        if (Lowering::logicalCount(output) == 0) return true;
        const std::vector<int> inStride = Lowering::denseStrides(inExtent, k);
        const std::vector<int> outStride = Lowering::denseStrides(outExtent, k);
        const std::vector<int> tileStride = Lowering::denseStrides(multiples.data(), k);
        // With a non-empty output each multiple and extent is at least 1, so tiles and positions
        // are both no larger than the output's element count. The empty case has to return earlier
        // for this to hold, because multiples of a zero extent have no such bound.
        int tiles = 1;
        for (int i = 0; i < k; ++i) tiles *= multiples[i];
        const int outer = k > 3 ? k - 3 : 0;
        const std::vector<int> outerStride = Lowering::denseStrides(inExtent, outer);
        int positions = 1;
        for (int j = 0; j < outer; ++j) positions *= inExtent[j];
        if (int64_t{tiles} * positions > Lowering::kMaxRegions) {
            return Lowering::refuse(op, "too many regions");
        }
        describe->regions.resize(static_cast<size_t>(tiles) * positions);
        std::vector<int> tileAt(k, 0), digit(outer > 0 ? outer : 1, 0);
        for (int t = 0; t < tiles; ++t) {
            // A scalar has no digits to work out, but it still has one tile and one position and
            // so gets one region.
            if (k > 0) OpCommonUtils::unravelIndexHelper(tileAt, tileStride, k, t);
            int base = 0;
            for (int i = 0; i < k; ++i) base += tileAt[i] * inExtent[i] * outStride[i];
            for (int p = 0; p < positions; ++p) {
                if (outer > 0) OpCommonUtils::unravelIndexHelper(digit, outerStride, outer, p);
                Lowering::Region& region =
                    describe->regions[static_cast<size_t>(t) * positions + p];
                region = Lowering::Region();
                region.sourceTensor = input;
                region.dstView.offset = base;
                for (int j = 0; j < outer; ++j) {
                    region.srcView.offset += digit[j] * inStride[j];
                    region.dstView.offset += digit[j] * outStride[j];
                }
                // Region axes are filled from the innermost outwards, with the last dimension in
                // slot 2. An input of rank 2 leaves slot 0 as Region() made it.
                for (int a = 0; a < 3 && a < k; ++a) {
                    const int d = k - 1 - a;
                    region.size[2 - a] = inExtent[d];
                    region.srcView.stride[2 - a] = inStride[d];
                    region.dstView.stride[2 - a] = outStride[d];
                }
            }
        }
        return true;
    }
};

}  // namespace

void registerGeometryTile() {
    GeometryComputer::registerGeometryComputer(std::make_shared<GeometryTile>(), {OpType_Tile});
}

}  // namespace Tarn
