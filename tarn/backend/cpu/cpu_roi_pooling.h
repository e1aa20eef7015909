// Region-of-interest max pooling: every region, scaled onto the feature map, is cut into a fixed
// grid of bins, and each bin takes the maximum of its feature values per channel. Feature map and
// output stay channel-packed and are handled four channels at a time.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUROIPooling : public Execution {
  public:
    CPUROIPooling(Backend* backend, int gridWidth, int gridHeight, float roiScale);
    ~CPUROIPooling() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    int mGridWidth;
    int mGridHeight;
    float mRoiScale;
    // The regions unpacked to five plain floats each.
    std::unique_ptr<Tensor> mRegions;
};

bool registerCPUROIPoolingCreator();

}  // namespace Tarn
