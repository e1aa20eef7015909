// What every convolution execution on the CPU shares: the op's settings and the padding computed
// at resize, the post-parameters of a fused ReLU or ReLU6, the weight and bias record that an
// execution shares with its clones, the int8 weight tiling, and the creator of float
// convolutions.
#pragma once

#include <memory>
#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

struct Convolution2DCommon;

class CPUConvolutionBase : public Execution {
  public:
    CPUConvolutionBase(const Convolution2DCommon* common, Backend* backend)
        : Execution(backend), mCommon(common) {}
    // Computes the padding; allocates nothing.
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;

    // {alpha, beta, minimum, maximum}: {1, 1, -FLT_MAX, FLT_MAX}, minimum 0 with relu, [0, 6]
    // with relu6.
    std::vector<float> makePostParameters() const;
    static std::vector<float> makePostParameters(const Convolution2DCommon* common);

    // Int8 weights [O][D][K] into tiles of uD x uO, every position without a weight 0.
    static void reorderWeightInt8(int8_t* dst, const int8_t* src, int D, int O, int K, int uD,
                                  int uO, bool transposed);

    const Convolution2DCommon* common() const { return mCommon; }
    int padX() const { return mPadX; }
    int padY() const { return mPadY; }

  protected:
    const Convolution2DCommon* mCommon;  // in the model buffer
    int mPadX = 0;
    int mPadY = 0;
};

// Weights and bias of a float convolution, static memory of the backend, shared with clones.
struct ConvolutionResource {
    explicit ConvolutionResource(Backend* owner) : backend(owner) {}
    ~ConvolutionResource();
    ConvolutionResource(const ConvolutionResource&) = delete;
    ConvolutionResource& operator=(const ConvolutionResource&) = delete;

    // The bias padded with zeros to a multiple of the pack unit; false (after a line) without
    // memory.
    bool copyBias(const float* bias, int n);

    std::shared_ptr<Tensor> weight;
    std::shared_ptr<Tensor> bias;
    Backend* backend;
};

bool registerCPUConvolutionCreator();

}  // namespace Tarn
