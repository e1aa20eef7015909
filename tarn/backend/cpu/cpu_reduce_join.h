// ReduceJoin: every string of a string tensor, in element order, joined with a separator into the
// single string of the output.
#pragma once

#include <string>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUReduceJoin : public Execution {
  public:
    CPUReduceJoin(Backend* backend, std::string separator, bool keepDims)
        : Execution(backend), mSeparator(std::move(separator)), mKeepDims(keepDims) {}
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    // Stored with the op; the whole input is joined whatever it says.
    bool keepDims() const { return mKeepDims; }

  private:
    std::string mSeparator;
    bool mKeepDims;
};

bool registerCPUReduceJoinCreator();

}  // namespace Tarn
