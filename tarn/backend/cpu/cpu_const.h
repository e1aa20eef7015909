// Data-movement executions that read the model or their index inputs: Const and TrainableParam put
// a stored constant into their output at resize time, GatherND gathers slices addressed by index
// tuples, Gather and GatherV2 gather slices along one axis. They move bytes, so any element type
// works.
#pragma once

#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUConst : public Execution {
  public:
    CPUConst(Backend* backend, const Op* op) : Execution(backend), mOp(op) {}
    // Fills the output; 2, with the output untouched, when the blob holds less than it needs.
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>&, const std::vector<Tensor*>&) override {
        return ERROR_NONE;
    }

  private:
    const Op* mOp;
};

class CPUGatherND : public Execution {
  public:
    explicit CPUGatherND(Backend* backend) : Execution(backend) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    // A tuple that leaves the params gives a slice of zeros, as Gather does.
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    std::vector<int> mIndexStrides;
    std::vector<int> mExtents;
    int mGatherCount = 0;
    int mSliceElements = 0;
};

class CPUGather : public Execution {
  public:
    CPUGather(Backend* backend, const Op* op) : Execution(backend), mOp(op) {}
    // 10 for an axis outside [-rank, rank).
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    // Indices outside the axis give slices of zeros.
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    int mAxis = 0;
    const Op* mOp;
};

// Reads one IEEE binary16 value exactly.
float halfToFloat(uint16_t half);

bool registerCPUConstCreators();
bool registerCPUGatherNDCreator();
bool registerCPUGatherCreators();

}  // namespace Tarn
