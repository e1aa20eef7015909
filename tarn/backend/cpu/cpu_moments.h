// The mean and the population variance of every channel of a channel-packed (NC4HW4) input over
// its spatial plane, written to two outputs whose spatial extents are 1.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/tensor.h"

namespace Tarn {

class CPUMoments : public Execution {
  public:
    // The dimensions and the keep flag are kept as given; the reduction is always over H and W.
    CPUMoments(Backend* backend, std::vector<int> dim, bool keepDims)
        : Execution(backend), mDim(std::move(dim)), mKeepDims(keepDims) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    // Per-lane means of `blocks` blocks of `area` C4 units, block q at source + q * area * 4,
    // written at destination + q * 4.
    void meanPass(const float* source, float* destination, int area, int blocks) const;

    std::vector<int> mDim;
    bool mKeepDims;
    // The squared differences from the mean, shaped like the input.
    std::unique_ptr<Tensor> mMidBuffer;
};

void registerCPUMomentsCreator();

}  // namespace Tarn
