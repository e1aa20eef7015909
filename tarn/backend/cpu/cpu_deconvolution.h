// The transposed convolution on the CPU: one planned matrix product turns the input into a
// column of (output channel, kernel tap) values per input pixel, and a scatter adds each column
// into its output window, then the bias and the clamp. A one-pixel-wide output streaming along
// its height also carries its last rows from one run into the first rows of the next.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tarn/backend/cpu/cpu_convolution_base.h"

namespace Tarn {

class StrassenMatMul;

class CPUDeconvolution : public CPUConvolutionBase {
  public:
    // Runs on inputs {image, packed weights, padded bias}.
    class Runner : public CPUConvolutionBase {
      public:
        using CPUConvolutionBase::CPUConvolutionBase;
        ErrorCode onResize(const std::vector<Tensor*>& inputs,
                           const std::vector<Tensor*>& outputs) override;
        ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                            const std::vector<Tensor*>& outputs) override;

      private:
        using Task = std::pair<std::function<void(float*, int)>, int>;
        bool mFirstRun = true;
        std::vector<std::vector<float>> mRowCaches;
        std::shared_ptr<StrassenMatMul> mMatMul;
        std::vector<Task> mPreFunctions;
        std::vector<Task> mPostFunctions;
        std::function<void(float*)> mOverlap;
        std::unique_ptr<Tensor> mColumn, mProductInput;
    };

    // Weights [ic][oc][kernelH][kernelW]; invalid when they cannot be stored or do not fit.
    CPUDeconvolution(const Convolution2DCommon* common, Backend* backend, const float* weights,
                     int weightCount, const float* bias, int biasCount, int inputChannels);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

  private:
    std::shared_ptr<ConvolutionResource> mResource;
    std::vector<Tensor*> mRunnerInputs;
    std::unique_ptr<Runner> mRunner;
};

bool registerCPUDeconvolutionCreator();

}  // namespace Tarn
