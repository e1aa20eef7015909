// A gated recurrent unit over a float sequence, forward and optionally backward, with weights
// and biases as inputs. Runs on one thread.
#pragma once

#include <vector>

#include "tarn/core/backend.h"

namespace Tarn {

class CPURNNSequenceGRU : public Execution {
  public:
    CPURNNSequenceGRU(Backend* backend, int numUnits, bool bidirectional, bool linearBeforeReset,
                      bool keepAllOutputs);
    ErrorCode onResize(const std::vector<Tensor*>& inputs,
                       const std::vector<Tensor*>& outputs) override;
    ErrorCode onExecute(const std::vector<Tensor*>& inputs,
                        const std::vector<Tensor*>& outputs) override;

    // out[c] = sum over k of row[k] * matrix[k][c], accumulated in k order with fused
    // multiply-adds: the order of Math::Matrix::multi, walked row by row.
    static void rowTimesMatrix(const float* row, int inner, const float* matrix, int width,
                               float* out);

  private:
    // One step of one direction: h moves on by the input row x.
    void step(const float* x, const std::vector<Tensor*>& inputs, int first);

    int mNumUnits;
    bool mBidirectional;
    bool mLinearBeforeReset;
    bool mKeepAllOutputs;
    int mInputSize = 0;
    std::vector<float> mHidden;  // N
    std::vector<float> mConcat;  // [x, h] then the candidate's bias row: inputSize + 2N
    std::vector<float> mGates;   // r and u: 2N
};

bool registerCPURNNSequenceGRUCreator();

}  // namespace Tarn
