// Detection post-processing on centre-size anchors: box encodings are decoded against the anchors,
// every box's classes are ranked, one class-agnostic non-maximum suppression runs on each box's
// best class score, and the surviving boxes are written with their best classes, scores and a
// count. Only the first image of a batch is read; the per-class suppression that the parameters
// can ask for is refused at run time.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct DetectionPostProcessSettings {
    int detectionLimit = 0;
    int classesPerBox = 0;
    float boxScoreThreshold = 0.0f;
    float boxIouThreshold = 0.0f;
    int foregroundClasses = 0;
    bool regularNmsFlag = false;
    // Scales of the box coding (y, x, h, w).
    std::vector<float> boxCodingScales;
};

class CPUDetectionPostProcess : public Execution {
  public:
    CPUDetectionPostProcess(Backend* backend, DetectionPostProcessSettings settings);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    DetectionPostProcessSettings mSettings;
    // Decoded (ymin, xmin, ymax, xmax) per box; lives during this op's execution only.
    std::shared_ptr<Tensor> mDecodedBoxes;
};

bool registerCPUDetectionPostProcessCreator();

}  // namespace Tarn
