// The last stage of a single-shot detector: per-prior offsets are decoded against prior boxes
// (in the five-input form against priors first refined by a second set of offsets), the scores
// of every class but the background are filtered and thinned by a greedy suppression per class,
// and the best detections are written as rows [label, score, xmin, ymin, xmax, ymax]. Only the
// first image of a batch is read.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct DetectionEntry {
    float xmin, ymin, xmax, ymax;
    int32_t label;
    float score;
};

class CPUDetectionOutput : public Execution {
  public:
    CPUDetectionOutput(Backend* backend, int numClasses, float nmsIouThreshold, int keepCount,
                       float scoreThreshold, float objectnessThreshold);
    ~CPUDetectionOutput() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    std::unique_ptr<Tensor> mLocation;
    std::unique_ptr<Tensor> mConfidence;
    std::unique_ptr<Tensor> mPriorBox;
    std::unique_ptr<Tensor> mArmLocation;
    std::unique_ptr<Tensor> mArmConfidence;
    int mNumClasses;
    float mNmsIouThreshold;
    int mKeepCount;
    float mScoreThreshold;
    float mObjectnessThreshold;
};

bool registerCPUDetectionOutputCreator();

}  // namespace Tarn
