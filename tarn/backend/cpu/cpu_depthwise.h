// Depthwise convolution and depthwise deconvolution on the CPU: every channel has its own kernel.
// The runners split the plane into an inner rectangle, handled a line at a time without clipping,
// and four border bands, handled a unit at a time with clipping; weights come from the op
// (packed once, shared with clones) or from inputs (packed at every run).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "tarn/backend/cpu/cpu_convolution_base.h"

namespace Tarn {

// The code the runners give when weights or bias do not fit the tensors' channel count.
constexpr ErrorCode ERROR_DEPTHWISE_SIZES = static_cast<ErrorCode>(10);

class CPUConvolutionDepthwise : public CPUConvolutionBase {
  public:
    // Runs on inputs {image, packed weights, padded bias}.
    class Runner : public CPUConvolutionBase {
      public:
        using CPUConvolutionBase::CPUConvolutionBase;
        ErrorCode onResize(const std::vector<Tensor*>& inputs,
                           const std::vector<Tensor*>& outputs) override;
        ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                            const std::vector<Tensor*>& outputs) override;

      protected:
        std::function<void(const float*, float*, int)> mExecutor;
        int mThreadCount = 1;
    };

    // Weights in input 1, bias (optional) in input 2, packed at every run.
    class InputWeightRunner : public Runner {
      public:
        using Runner::Runner;
        ErrorCode onResize(const std::vector<Tensor*>& inputs,
                           const std::vector<Tensor*>& outputs) override;
        ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                            const std::vector<Tensor*>& outputs) override;

      private:
        std::unique_ptr<Tensor> mPackedWeight, mPackedBias;
        std::vector<Tensor*> mRunnerInputs;
        int mChannels = 0;
    };

    // n channels of kernelW x kernelH weights; invalid when they cannot be stored.
    CPUConvolutionDepthwise(const Convolution2DCommon* common, Backend* backend,
                            const float* weights, const float* bias, int n);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;
    bool onClone(Backend* target, const Op* op, Execution** out) override;

  private:
    CPUConvolutionDepthwise(std::shared_ptr<ConvolutionResource> resource,
                            const Convolution2DCommon* common, Backend* backend);

    std::shared_ptr<ConvolutionResource> mResource;
    std::vector<Tensor*> mRunnerInputs;
    std::unique_ptr<Runner> mRunner;
    int mChannels = 0;
};

class CPUDeconvolutionDepthwise : public CPUConvolutionBase {
  public:
    // Scatters every input unit through its block's kernel; inputs {image, weights, bias}.
    class Runner : public CPUConvolutionBase {
      public:
        using CPUConvolutionBase::CPUConvolutionBase;
        ErrorCode onResize(const std::vector<Tensor*>& inputs,
                           const std::vector<Tensor*>& outputs) override;
        ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                            const std::vector<Tensor*>& outputs) override;

      protected:
        std::function<void(const float*, float*, int)> mExecutor;
        int mThreadCount = 1;
    };

    class InputWeightRunner : public Runner {
      public:
        using Runner::Runner;
        ErrorCode onResize(const std::vector<Tensor*>& inputs,
                           const std::vector<Tensor*>& outputs) override;
        ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                            const std::vector<Tensor*>& outputs) override;

      private:
        std::unique_ptr<Tensor> mPackedWeight, mPackedBias;
        std::vector<Tensor*> mRunnerInputs;
        int mChannels = 0;
    };

    CPUDeconvolutionDepthwise(const Convolution2DCommon* common, Backend* backend,
                              const float* weights, int weightCount, const float* bias, int n);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    std::shared_ptr<ConvolutionResource> mResource;
    std::vector<Tensor*> mRunnerInputs;
    std::unique_ptr<Runner> mRunner;
    int mChannels = 0;
};

bool registerCPUConvolutionDepthwiseCreator();
bool registerCPUDeconvolutionDepthwiseCreator();

}  // namespace Tarn
