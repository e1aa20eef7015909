// The rectifiers on the CPU: ReLU with one slope for negative values, PReLU with a slope per
// channel on channel-packed tensors, and ReLU6's clamp into a range.
#pragma once

#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPUReLU : public Execution {
  public:
    CPUReLU(Backend* backend, float slope) : Execution(backend), mNegativeSlope(slope) {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    float mNegativeSlope;
};

class CPUPReLU : public Execution {
  public:
    CPUPReLU(Backend* backend, const float* slopes, int count);
    ~CPUPReLU() override;
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    float* mChannelSlopes = nullptr;  // 64-byte aligned, zero past the model's slopes
    int mChannelSlopeLength = 0;
};

class CPUReLU6 : public Execution {
  public:
    CPUReLU6(Backend* backend, float lower, float upper)
        : Execution(backend), mClampParameters{1.0f, 0.0f, lower, upper} {}
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    float mClampParameters[4];  // {alpha, beta, minimum, maximum}
};

bool registerCPUReLUCreator();
bool registerCPUPReLUCreator();
bool registerCPUReLU6Creator();

}  // namespace Tarn
