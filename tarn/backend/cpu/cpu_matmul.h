// The CPU executions of MatMul and BatchMatMul. CPUMatMul multiplies two 2-D float matrices: a
// matrix-vector shortcut for one output column or one output row, otherwise packed operands
// through the Strassen planner, or, for fewer rows than a packed tile, straight from A's rows
// into C. A right matrix that is a constant of the engine is packed at resize into static memory
// that the execution keeps (a net's own constant from one resize to the next); any other is
// packed on every run. CPUMultiDimMatMul runs it once per broadcast batch of outputs
// of rank 3 or more; CPUBatchMatMul runs one single-threaded CPUMatMul per runtime thread over
// views of the batches.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tarn/backend/cpu/compute/strassen_matmul.h"
#include "tarn/core/backend.h"
#include "tarn/core/tensor.h"

namespace Tarn {

class CPUMatMul : public Execution {
  public:
    CPUMatMul(Backend* backend, bool transposeA, bool transposeB, bool supportMultiThread);
    ~CPUMatMul() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    using PreTask = std::function<void(int, const float*, const float*)>;
    using PostTask = std::function<void(int, const float*, const float*, float*)>;

    bool mTransposeA;
    bool mTransposeB;
    bool mSupportMultiThread;
    std::vector<std::pair<PreTask, int>> mPreFunctions;
    std::vector<std::pair<PostTask, int>> mPostFunctions;
    std::shared_ptr<StrassenMatMul> mComputer;
    // What a packed constant was packed from.
    struct PackedKey {
        const Tensor* tensor = nullptr;
        const void* data = nullptr;
        int h = 0;
        int l = 0;
        bool transpose = false;
        bool operator==(const PackedKey& o) const {
            return tensor == o.tensor && data == o.data && h == o.h && l == o.l &&
                   transpose == o.transpose;
        }
    };
    // A constant right matrix packed in the backend's static memory.
    struct PackedConstant {
        std::unique_ptr<Tensor> tensor;
        PackedKey key;
    };
    // B in the packed tiles' layout and in the few-rows layout. A net's own constant keeps both
    // from resize to resize, as sentences of more and of fewer rows than a tile come and go; any
    // other constant only the one of the current plan.
    PackedConstant mTiledB;
    PackedConstant mWideB;

    void release(PackedConstant& packed);
    void planFewRows(const float* packedB, int e, int l, int h, int threads, const float* biasData);
};

// Where each batch of an output of rank 3 or more reads its left and right matrices: the batch
// dimensions of A and B are aligned to C's from the right, and a missing dimension or an extent
// of 1 repeats.
struct MatMulBatches {
    std::vector<int> aIndex;
    std::vector<int> bIndex;
    void compute(const Tensor* A, const Tensor* B, const Tensor* C);
};

class CPUMultiDimMatMul : public Execution {
  public:
    CPUMultiDimMatMul(Backend* backend, bool transposeA, bool transposeB);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    std::shared_ptr<CPUMatMul> mMatMul;
    std::vector<Tensor*> mTempInputs;
    std::vector<Tensor*> mTempOutputs;
    std::shared_ptr<Tensor> mTempA;
    std::shared_ptr<Tensor> mTempB;
    std::shared_ptr<Tensor> mTempC;
    // B is a constant of one batch, read in place instead of through mTempB.
    bool mSharedB = false;
    MatMulBatches mBatches;
};

class CPUBatchMatMul : public Execution {
  public:
    CPUBatchMatMul(Backend* backend, bool transposeA, bool transposeB);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    struct Unit {
        std::shared_ptr<CPUMatMul> execution;
        std::vector<Tensor*> inputs;
        std::vector<Tensor*> outputs;
        std::unique_ptr<Tensor> a;
        std::unique_ptr<Tensor> b;
        std::unique_ptr<Tensor> c;
    };

    int mBatch = 0;
    std::vector<Unit> mUnits;
    MatMulBatches mBatches;
};

bool registerCPUMatMulCreator();
bool registerCPUBatchMatMulCreator();

}  // namespace Tarn
