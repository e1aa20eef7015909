// Crops boxes out of a batch of NHWC float images and resamples each to one crop size,
// bilinearly or by the nearest pixel; samples outside the image take a fill value.
#pragma once

#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUCropAndResize : public Execution {
  public:
    CPUCropAndResize(Backend* backend, int method, float fillValue)
        : Execution(backend), mMethod(method), mFillValue(fillValue) {}
    // Inputs: images [batch, h, w, depth], boxes [boxes, 4] as (y1, x1, y2, x2) normalised to
    // the image, the int32 image index of each box, and the crop size (read by shape inference).
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    int mMethod;
    float mFillValue;
};

void registerCPUCropAndResizeCreator();

}  // namespace Tarn
