// A convolution of G independent channel groups: each group's input channels are cut out of a
// planar copy of one image, packed, convolved by the group's own execution, and put back.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class GroupedConvolutionExecution : public Execution {
  public:
    GroupedConvolutionExecution(Backend* backend,
                                std::vector<std::shared_ptr<Execution>> subExecutions);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    std::unique_ptr<Tensor> mInputRaw, mOutputRaw, mInputUnit, mOutputUnit;
    std::vector<Tensor*> mInputList, mOutputList;
    std::vector<std::shared_ptr<Execution>> mSubExecutions;
};

}  // namespace Tarn
