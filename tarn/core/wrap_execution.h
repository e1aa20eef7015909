// An execution whose inputs live on a backend of another kind: copies of those inputs are made on
// the execution's side, given memory around its resize and refreshed before every run. Every copy
// passes through the host side, so two foreign kinds take two copies.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class WrapExecution : public Execution {
  public:
    // `cpuBackend` holds the host-side copies and must outlive the wrapper. With `isStatic`,
    // constant inputs are copied once per resize instead of before every run.
    WrapExecution(Backend* cpuBackend, std::shared_ptr<Execution> execution, bool isStatic = true);
    ~WrapExecution() override;

    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // The number of copies the last resize set up.
    int copyCount() const { return static_cast<int>(mInputMap.size()); }

  private:
    struct CopyEntry {
        Tensor* source;
        Backend* allocBackend;
        Backend* copyBackend;
        std::shared_ptr<Tensor> copy;
    };

    Tensor* getCopyTensor(Tensor* input);
    std::shared_ptr<Tensor> makeCopy(const Tensor* input) const;
    bool copiedAtResize(const Tensor* source) const;

    Backend* mCPUBackend;
    std::shared_ptr<Execution> mExecution;
    std::vector<Tensor*> mWrapInputs;
    std::vector<std::shared_ptr<Tensor>> mWrapperTensors;
    // In the order recorded; the map finds the tensor handed out for a source.
    std::vector<CopyEntry> mInputMap;
    std::map<const Tensor*, Tensor*> mHandedOut;
    bool mStatic;
};

}  // namespace Tarn
