// ArgMax and ArgMin. On a plain input (NCHW or NHWC) the index of the largest or smallest value
// along one axis, the first of equal extremes winning. On a channel-packed input, ArgMax and
// ArgMin alike select the k largest values not below a threshold and write their positions (as
// floats) and, on request, the values.
#pragma once

#include <vector>

#include "tarn/core/backend.h"
#include "tarn/core/tensor.h"

namespace Tarn {

struct ArgMaxSettings {
    int topK = 0;
    int withValues = 0;
    int reciprocalThreshold = 0;
    int axis = 0;
};

class CPUArgMax : public Execution {
  public:
    enum Mode { ARGMIN = 0, ARGMAX = 1 };
    CPUArgMax(Backend* backend, Mode mode, const ArgMaxSettings& settings);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // The axis after onResize made it non-negative.
    int axis() const { return mAxis; }

  private:
    ErrorCode executePlain(const Tensor* input, Tensor* output) const;
    // The top-k selection of one row of `extent` values, `step` apart: k positions, 0.0 past the
    // selected ones, then with values k values likewise.
    void selectRow(const float* row, int step, float threshold, float* out) const;

    Tensor mInputBuffer;
    Tensor mOutputBuffer;
    int mTopK;
    int mWithValues;
    int mReciprocalThreshold;
    int mAxis;
    int mOuter = 1;
    int mExtent = 1;
    int mInner = 1;
    bool mPlain = true;
    Mode mMode;
};

bool registerCPUArgMaxCreator();
bool registerCPUArgMinCreator();

}  // namespace Tarn
