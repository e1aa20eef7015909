// Transpose and Permute as one strided copy per combination of the outer output axes; axes of
// extent 1 are dropped so that up to three real axes make a single region.
#include <cstdio>

#include "tarn/core/tensor_utils.h"
#include "tarn/geometry/geometry_computer.h"
#include "tarn/geometry/geometry_lowering.h"
#include "tarn/geometry/geometry_registrations.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// Output axis i walks input axis perm[i], so its stride in the input is inStride[perm[i]]. Input
// {2, 3, 4} has strides {12, 4, 1}; with perm {2, 0, 1} the output is {4, 2, 3} and reads with
// strides {1, 12, 4}.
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
        // Held in 64 bits because a product of extents can pass int32. Rank 0 skips the first
        // store, which would land before the array.
        int64_t inStride[kMaxTensorDimensions];
        if (n > 0) inStride[n - 1] = 1;
        for (int i = n - 2; i >= 0; --i) inStride[i] = inStride[i + 1] * input->length(i + 1);
        // Axes of extent 1 take no region axis.
        int extents[kMaxTensorDimensions];
        int64_t strides[kMaxTensorDimensions];
        int k = 0;
        for (int i = 0; i < n; ++i) {
            if (output->length(i) == 1) continue;
            extents[k] = output->length(i);
            strides[k++] = inStride[perm[i]];
        }
        Lowering::IndexCheck check;
        // A false result has two causes, and the check tells them apart: if the indices fit, the
        // number of regions was the problem.
        if (!Lowering::setBoxRegions(output, input, 0, extents, strides, k, 0, check)) {
            return check.fits() ? Lowering::refuse(op, "too many regions") : check.refuse(op);
        }
        return true;
    }

  private:
    // False unless the op carries n values that are a permutation of 0..n-1.
    static bool readPermutation(const Op* op, const std::vector<Tensor*>& inputs, int n,
                                int* perm) {
        // Permute carries the order in its own parameter and Transpose in input 1; values after
        // the first n are ignored. For an op of neither type perm keeps its zeros, which pass the
        // test below only when n is less than 2.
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
        // A list of n values in range without a repeat names each axis exactly once; {0, 2, 2}
        // fails at the second 2.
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
