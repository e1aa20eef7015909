// Executions that fill their output from scalars: Range's arithmetic sequence, RandomUniform's
// uniform floats, LinSpace's evenly spaced values and MatrixBandPart's diagonal band.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPURangeInt : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

class CPURangeFloat : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    // n values from start in the accumulation order the execution uses.
    static void fill(float* out, int n, float start, float delta);
};

class CPURandomUniform : public Execution {
  public:
    CPURandomUniform(Backend* backend, const Op* op) : Execution(backend), mOp(op) {}
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    const Op* mOp;
};

class CPULinSpace : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
};

class CPUMatrixBandPart : public Execution {
  public:
    using Execution::Execution;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    std::shared_ptr<Tensor> mMask;
};

bool registerCPUGeneratorCreators();

}  // namespace Tarn
