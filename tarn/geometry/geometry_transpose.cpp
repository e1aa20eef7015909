// Transpose and Permute as one strided copy per combination of the outer output axes; axes of
// extent 1 are dropped so that up to three real axes make a single region.
#include <cstdio>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

class TransposeGeometryComputer : public GeometryComputer {
  public:
    bool onCompute(const Op* op, const std::vector<Tensor*>& inputs,
                   const std::vector<Tensor*>& outputs, Context&, CommandBuffer&) const override {
        if (inputs.empty() || outputs.empty()) return false;
        Tensor* input = inputs[0];
        Tensor* output = outputs[0];
        const int n = input->dimensions();
        int perm[kMaxTensorDimensions] = {0};
        if (!readPermutation(op, inputs, n, perm)) return false;
        int inStride[kMaxTensorDimensions];
        if (n > 0) inStride[n - 1] = 1;
        for (int i = n - 2; i >= 0; --i) inStride[i] = inStride[i + 1] * input->length(i + 1);
        int srcStride[kMaxTensorDimensions];
        int kept[kMaxTensorDimensions];
        int k = 0;
        for (int i = 0; i < n; ++i) {
            srcStride[i] = inStride[perm[i]];
            if (output->length(i) != 1) kept[k++] = i;
        }
        int extent[3] = {1, 1, 1};
        int stride[3] = {0, 0, 0};
        for (int j = 0; j < 3 && j < k; ++j) {
            extent[2 - j] = output->length(kept[k - 1 - j]);
            stride[2 - j] = srcStride[kept[k - 1 - j]];
        }
        const int outer = k > 3 ? k - 3 : 0;
        int regionCount = 1;
        int div[kMaxTensorDimensions];
        for (int j = outer - 1; j >= 0; --j) {
            div[j] = regionCount;
            regionCount *= output->length(kept[j]);
        }
        auto* describe = TensorUtils::getDescribe(output);
        describe->regions.resize(regionCount < 0 ? 0 : regionCount);
        describe->memoryType = Tensor::InsideDescribe::MEMORY_VIRTUAL;
        const int block = extent[0] * extent[1] * extent[2];
        for (int r = 0; r < regionCount; ++r) {
            auto& region = describe->regions[r];
            int rest = r;
            int offset = 0;
            for (int j = 0; j < outer; ++j) {
                offset += rest / div[j] * srcStride[kept[j]];
                rest %= div[j];
            }
            region.srcView = {offset, {stride[0], stride[1], stride[2]}};
            region.dstView = {r * block, {extent[1] * extent[2], extent[2], 1}};
            region.size[0] = extent[0];
            region.size[1] = extent[1];
            region.size[2] = extent[2];
            region.sourceTensor = input;
            region.auxTensor = nullptr;
        }
        return true;
    }

  private:
    // False unless the op carries n values that are a permutation of 0..n-1.
    static bool readPermutation(const Op* op, const std::vector<Tensor*>& inputs, int n,
                                int* perm) {
        if (op->type() == OpType_Permute) {
            const PermuteParam* param = op->param_as_PermuteParam();
            if (param == nullptr || param->dims() == nullptr ||
                static_cast<int>(param->dims()->size()) < n) {
                return false;
            }
            for (int i = 0; i < n; ++i) perm[i] = param->dims()->Get(i);
        } else if (op->type() == OpType_Transpose) {
            if (inputs.size() < 2 || inputs[1]->host<int32_t>() == nullptr ||
                inputs[1]->elementSize() < n) {
                return false;
            }
            for (int i = 0; i < n; ++i) perm[i] = inputs[1]->host<int32_t>()[i];
        }
        bool seen[kMaxTensorDimensions] = {false};
        for (int i = 0; i < n; ++i) {
            if (perm[i] < 0 || perm[i] >= n || seen[perm[i]]) return false;
            seen[perm[i]] = true;
        }
        return true;
    }
};

}  // namespace

void registerTransposeGeometry() {
    GeometryComputer::registerGeometryComputer(std::make_shared<TransposeGeometryComputer>(),
                                               {OpType_Transpose, OpType_Permute});
}

}  // namespace Tarn
