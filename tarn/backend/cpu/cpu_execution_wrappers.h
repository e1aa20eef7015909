// The two wrappers the CPU backend puts around an op's execution. The cast wrapper lets an
// execution written for one element type (float, or int8 for the quantised convolutions) run on
// tensors of the other through cast copies of its inputs, shared among the backend's ops through
// its cast-tensor cache. The check wrapper is made when the runtime's flags ask for checks.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/halide_type.h"

namespace Tarn {

struct Op;

class CPUCastExecution : public Execution {
  public:
    CPUCastExecution(std::shared_ptr<Execution> inner, halide_type_t runType, Backend* backend,
                     const Op* op, std::map<const Tensor*, Tensor*>* cache);
    ~CPUCastExecution() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    // A failed inner clone fails the clone; the clone uses the target backend's cache.
    bool onClone(Backend* target, const Op* op, Execution** out) override;

  private:
    void dropCopies();
    ErrorCode convert(const Tensor* source, Tensor* copy) const;

    const Op* mOp;
    halide_type_t mRunType;
    std::shared_ptr<Execution> mInner;
    Tensor* mRasterInput = nullptr;
    std::vector<Tensor*> mWrapped;
    std::unique_ptr<Tensor> mRasterWrapper;
    std::vector<std::unique_ptr<Tensor>> mCopies;
    std::map<const Tensor*, Tensor*> mCopyMap;  // the copies this execution converts
    std::map<const Tensor*, Tensor*>* mCache;   // the backend's, shared by its executions
    std::map<const Tensor*, std::array<float, 4>> mScales;
};

// Runs the inner execution for every input; it owns the inner execution.
class CPUCheckExecution : public Execution {
  public:
    explicit CPUCheckExecution(Execution* inner);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    std::unique_ptr<Execution> mInner;
};

}  // namespace Tarn
