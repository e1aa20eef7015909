// Layer normalisation on the CPU: each run of the last k dimensions is brought to zero mean and
// unit variance, then scaled by gamma and shifted by beta.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPULayerNorm : public Execution {
  public:
    CPULayerNorm(const Op* op, Backend* backend);
    ~CPULayerNorm() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // One run of `size` values: the kernel the execution uses, exposed for tests and benchmarks.
    static void normalise(const float* x, float* y, int size, float epsilon, const float* gamma,
                          const float* beta);
    // The same arithmetic one value at a time, as a reference for the vector form.
    static void normaliseScalar(const float* x, float* y, int size, float epsilon,
                                const float* gamma, const float* beta);

  private:
    std::vector<int32_t> mAxis;
    int mInnerSize = 1;
    int mOuterSize = 1;
    float mEpsilon = 0.0f;
    int mParamSize = 0;  // values held by gamma and beta
    std::unique_ptr<Tensor> mGamma;
    std::unique_ptr<Tensor> mBeta;
    bool mGammaHeld = false;
    bool mBetaHeld = false;
};

bool registerCPULayerNormCreator();

}  // namespace Tarn
