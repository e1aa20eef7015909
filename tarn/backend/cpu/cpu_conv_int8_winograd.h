// ConvInt8 by the Winograd algorithm F(2, 3) in int8 arithmetic: 3x3 kernels as 2x2 output tiles
// (F(2x2, 3x3)), and one-dimensional kernels (1 x K, K x 1) as groups of three taps. Inputs are
// clamped to small ranges so that the wrapping byte transforms stay exact; the transformed
// products are summed in float, transformed back, biased and requantised per output channel.
#pragma once

#include <cstdint>
#include <vector>

#include "tarn/backend/cpu/cpu_convolution_base.h"
#include "tarn/backend/cpu/execution_memory.h"

namespace Tarn {

struct Convolution2D;

// What the two executors share: the requantisation values, the weights in 32-byte blocks (four
// output channels of eight input channels) per tap, the clamped C8 copy of the input and the
// per-thread scratch.
class ConvInt8WinogradBase : public CPUConvolutionBase {
  public:
    // False when the tables are missing or unreadable, or when a transformed weight would not fit
    // a byte: such an executor is not run.
    bool valid() const { return mValid; }

  protected:
    // Reads the weights ([oc][ic][taps]) into blocks [oc4][ic8][taps][32].
    ConvInt8WinogradBase(Backend* backend, const Convolution2D* conv, int taps, float inputScale,
                         float outputScale);

    // The tensor shapes the executor can serve; sets the thread count.
    bool checkShapes(const Tensor* input, const Tensor* output);
    // Repacks one batch of the input into C8 units, transposing the planes when asked, and clamps
    // the copy to the nbits range; the caller's tensor is left alone.
    void packInput(const Tensor* input, int batch, bool transpose);
    // Adds the biases of quad z to `count` pixels of four floats, requantises them and stores
    // pixel p at destination + p * step bytes.
    void store(float* values, int count, int z, int8_t* destination, int step) const;
    // A 2x2 output block (16 values, rows of two pixels) in one requantisation.
    void storeQuad(float* values, int z, int8_t* destination, size_t rowStep) const;
    // ReLU over one batch of the output, after it is computed.
    void reluBatch(Tensor* output, int batch) const;
    int threads() const;
    int workIndex() const;

    bool mValid = false;
    bool mRelu = false;
    int mNbits = 8;
    int mOc = 0, mIc = 0, mOc4 = 0, mIc8 = 0, mTaps = 0;
    // Static: fixed at construction.
    StaticBuffer mPlain;  // int8 [oc4][ic8][taps][32]
    StaticBuffer mBias;   // int32, 4 x oc4, zero beyond oc
    StaticBuffer mScale;  // float, 4 x oc4, zero beyond oc
    // Dynamic: reserved at resize.
    ScratchBuffer mInputC8;  // int8, one batch: [ic8][h][w][8]
    int mH = 0, mW = 0;      // the planes of mInputC8
    int mThreads = 1;
};

// 3x3 kernels, unit stride and dilation. Mode 0 computes every output tile with the 2-D
// transform; border mode (runtimes of memory mode 1, when it pays) leaves the odd last column and
// row to the 1-D transform and the corner pixel to a direct sum.
class ConvInt8Winograd : public ConvInt8WinogradBase {
  public:
    ConvInt8Winograd(Backend* backend, const Convolution2D* conv,
                     const std::vector<Tensor*>& inputs, const std::vector<Tensor*>& outputs);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // Every point of G g G^T, for every (output, input) channel of [oc][ic][3][3] weights, lies
    // in [-128, 127].
    static bool weightsFit(const int8_t* weights, int oc, int ic);
    // The float Winograd estimate that decides whether the executor is made.
    static float costRate(int ow, int oh, int oc, int ic, int threads);
    // 1 (border mode) when the runtime's memory mode is 1, the strips are exact (the last column
    // and row see at most two input lines) and they cost less than partial tiles; else 0.
    int chooseBorderMode(const Tensor* input, const Tensor* output) const;
    int borderMode() const { return mBorderMode; }

  private:
    void computePair(int t, int pair, int tiles, int tilesX, int8_t* outBatch, int ow, int oh);
    void computeStripTile(int t, bool vertical, int s, int8_t* outBatch, int ow, int oh);
    void computeCorner(int8_t* outBatch, int ow, int oh);

    int mBorderMode = 0;
    bool mFixedMode = true;
    StaticBuffer mWino;  // int8 [16][oc4][ic8][32]
    // int8 [2][8][oc4][ic8][32]: vertical, horizontal; two lines each. Only where the mode is
    // chosen at resize, since a fixed mode never leaves mode 0.
    StaticBuffer mBorder;
    ScratchBuffer mSource;      // int8, per thread [16][ic8][16]
    ScratchBuffer mGemm;        // float, per thread [16][oc4][8]
    ScratchBuffer mAccumulate;  // float, per thread [oc4][2][2][4]
    ScratchBuffer mPatch;       // int8, per thread [16][8]
    ScratchBuffer mCorner;      // int8, border mode: [oc4][taps used][ic8][32]
};

// 1 x K and K x 1 kernels, K >= 2, unit stride and dilation. A K x 1 kernel runs as 1 x K on
// transposed planes.
class ConvInt8Winograd1D : public ConvInt8WinogradBase {
  public:
    ConvInt8Winograd1D(Backend* backend, const Convolution2D* conv, float inputScale,
                       float outputScale);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // g0 + g1 + g2 and g0 - g1 + g2 of every group of three taps lie in [-128, 127].
    static bool weightsFit(const int8_t* weights, int oc, int ic, int taps);

  private:
    void computePair(int t, int pair, int tiles, int tilesPerRow, int8_t* outBatch, int ow, int oh,
                     int padX, int padY);

    bool mVertical = false;
    int mGroups = 0;            // slots of four points
    StaticBuffer mWino;         // int8 [groups][4][oc4][ic8][32]
    ScratchBuffer mSource;      // int8, per thread [4][ic8][16]
    ScratchBuffer mGemm;        // float, per thread [4][oc4][8]
    ScratchBuffer mAccumulate;  // float, per thread [oc4][4][4]
    ScratchBuffer mPatch;       // int8, per thread [4][8]
};

// The ConvInt8 creator's choice between the two Winograd executors and the general one: 0 the
// general convolution, 1 the 2-D executor, 2 the 1-D executor. Weights that would wrap are caught
// later, by the executor's valid flag.
int chooseConvInt8Algorithm(const Convolution2D* conv, int ow, int oh, int threads);
// The Winograd executor the choice names, when it is valid for the weights; null otherwise.
Execution* makeConvInt8Winograd(Backend* backend, const Convolution2D* conv,
                                const std::vector<Tensor*>& inputs,
                                const std::vector<Tensor*>& outputs, float inputScale,
                                float outputScale);

}  // namespace Tarn
