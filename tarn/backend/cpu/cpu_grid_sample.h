// Samples a channel-packed (NC4HW4) float image at the positions of a grid of normalised
// coordinates, bilinearly or by the nearest pixel; samples outside the image are zero or take
// the nearest border pixel.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/tensor.h"

namespace Tarn {

class CPUGridSample : public Execution {
  public:
    CPUGridSample(Backend* backend, int samplingKind, int borderRule, bool cornerAligned)
        : Execution(backend),
          mSamplingKind(samplingKind),
          mBorderRule(borderRule),
          mCornerAligned(cornerAligned) {}
    ~CPUGridSample() override;
    // Inputs: the image [N, C, IH, IW] and the grid [N, OH, OW, 2] of (x, y) pairs in -1 .. 1.
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    int mSamplingKind;
    int mBorderRule;
    bool mCornerAligned;
    // One image's grid in pixel coordinates, (x, y) per output position.
    std::unique_ptr<Tensor> mGrid;
};

void registerCPUGridSampleCreator();

}  // namespace Tarn
