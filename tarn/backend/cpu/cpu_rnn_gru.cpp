/*
 * Runs a gated recurrent unit over batches of sequences, in one direction or both. onResize checks
 * the sizes of weights, biases and outputs and allocates the work buffers, so it must succeed
 * before onExecute, which indexes without checking. For each direction and batch entry onExecute
 * clears the hidden state and calls step once per time step. step reads the state from mHidden and
 * replaces it there, with mConcat and mGates as scratch space. Because these members are shared by
 * all steps, one object cannot execute twice at the same time.
 */
#include "tarn/backend/cpu/cpu_rnn_gru.h"

#include <algorithm>
#include <cmath>

#include "tarn/backend/cpu/cpu_backend.h"
#include "tarn/backend/cpu/cpu_helpers.h"
#include "tarn/core/messages.h"
#include "tarn/core/tensor.h"
#include "tarn/schema/model.h"

namespace Tarn {

namespace {

// The stride of dimension i, or the whole tensor for a missing dimension.
int64_t strideOf(const Tensor* tensor, int i) {
    // This also keeps length(i) from being asked for a dimension that does not exist.
    if (i >= tensor->dimensions()) return countOf(tensor);
    int64_t stride = 1;
    for (int j = i + 1; j < tensor->dimensions(); ++j) stride *= tensor->length(j);
    return stride;
}

}  // namespace

CPURNNSequenceGRU::CPURNNSequenceGRU(Backend* backend, int numUnits, bool bidirectional,
                                     bool linearBeforeReset, bool keepAllOutputs)
    : Execution(backend),
      mNumUnits(numUnits),
      mBidirectional(bidirectional),
      mLinearBeforeReset(linearBeforeReset),
      mKeepAllOutputs(keepAllOutputs) {}

// Walks the matrix row by row, adding row[k] times matrix row k into out. Since out is cleared
// first and updated throughout, it must not overlap row or matrix. Fused multiply-add rounds once
// per term, so separate operations could change the last bits.
void CPURNNSequenceGRU::rowTimesMatrix(const float* row, int inner, const float* matrix, int width,
                                       float* out) {
    std::fill(out, out + width, 0.0f);
    for (int k = 0; k < inner; ++k) {
        const float a = row[k];
        const float* b = matrix + static_cast<size_t>(k) * width;
        for (int c = 0; c < width; ++c) out[c] = std::fmaf(a, b[c], out[c]);
    }
}

ErrorCode CPURNNSequenceGRU::onResize(const std::vector<Tensor*>& inputs,
                                      const std::vector<Tensor*>& outputs) {
    const int N = mNumUnits;
    // Input 0 is the sequence, and each direction adds five tensors: 1 + 5 = 6, or 1 + 10 = 11.
    const size_t needed = mBidirectional ? 11 : 6;
    if (N <= 0 || inputs.size() < needed || outputs.empty() || inputs[0]->dimensions() != 3) {
        TARN_PRINT("RNNSequenceGRU: needs %d units, %d inputs and a 3-dimension sequence\n", N,
                   static_cast<int>(needed));
        return ERROR_UNSUPPORTED;
    }
    const Tensor* X = inputs[0];
    const int batch = X->length(0), steps = X->length(1);
    mInputSize = X->length(2);
    const int64_t rows = int64_t{mInputSize} + N;
    // Each direction's five tensors must hold what a step reads.
    for (int first = 1; first < static_cast<int>(needed); first += 5) {
        // The gate matrix has one row per input or state value and 2 * N columns, one half for
        // each gate. The candidate matrix has N columns. The last tensor holds three runs of N:
        // two for the gates and one for the candidate.
        if (countOf(inputs[first]) < rows * 2 * N || countOf(inputs[first + 1]) < 2 * N ||
            countOf(inputs[first + 2]) < rows * N || countOf(inputs[first + 3]) < N ||
            countOf(inputs[first + 4]) < 3 * int64_t{N}) {
            TARN_PRINT("RNNSequenceGRU: weights or biases smaller than %d units need\n", N);
            return ERROR_UNSUPPORTED;
        }
    }
    // Every write must land inside its output.
    const int directions = mBidirectional ? 2 : 1;
    // The last write ends at (batch - 1) * stride + steps * N. For batch 2, 3 steps and N = 4 in
    // an output of shape [2, 3, 4], that is 12 + 12 = 24, which just fits.
    if (mKeepAllOutputs && batch > 0 && steps > 0) {
        for (int d = 0; d < directions; ++d) {
            if (outputs.size() <= static_cast<size_t>(d) ||
                (batch - 1) * strideOf(outputs[d], 0) + int64_t{steps} * N > countOf(outputs[d])) {
                TARN_PRINT("RNNSequenceGRU: output %d too small for every step\n", d);
                return ERROR_UNSUPPORTED;
            }
        }
    } else if (!mKeepAllOutputs &&
               (directions - 1) * strideOf(outputs[0], 1) + N > countOf(outputs[0])) {
        TARN_PRINT("RNNSequenceGRU: output 0 too small for the final states\n");
        return ERROR_UNSUPPORTED;
    }
    mHidden.assign(N, 0.0f);
    // Holds the input, then N state values, then N values of scratch space for the candidate's
    // bias.
    mConcat.assign(mInputSize + 2 * static_cast<size_t>(N), 0.0f);
    mGates.assign(2 * static_cast<size_t>(N), 0.0f);
    return ERROR_NONE;
}

void CPURNNSequenceGRU::step(const float* x, const std::vector<Tensor*>& inputs, int first) {
    const int N = mNumUnits, I = mInputSize;
    const float* gateWeights = inputs[first]->host<float>();
    const float* gateBias = inputs[first + 1]->host<float>();
    const float* candidateWeights = inputs[first + 2]->host<float>();
    const float* candidateBias = inputs[first + 3]->host<float>();
    const float* recurrentBias = inputs[first + 4]->host<float>();
    float* concat = mConcat.data();
    float* gates = mGates.data();
    float* h = mHidden.data();
    std::copy(x, x + I, concat);
    // The state follows the input in one row, so a single matrix product covers both input and
    // recurrent weights.
    std::copy(h, h + N, concat + I);
    rowTimesMatrix(concat, I + N, gateWeights, 2 * N, gates);
    for (int j = 0; j < 2 * N; ++j) gates[j] = gates[j] + gateBias[j];
    for (int j = 0; j < 2 * N; ++j) gates[j] = gates[j] + recurrentBias[j];
    for (int j = 0; j < 2 * N; ++j) {
        // The logistic function maps each gate into the range 0 to 1. The division is done in
        // double and only its result is rounded to float.
        gates[j] = static_cast<float>(1.0 / (double{std::exp(-gates[j])} + 1.0));
    }
    const float* r = gates;
    const float* u = gates + N;
    // The reset gate scales the old state in place, leaving the input part of the row as it was.
    // The gate product above needed the unscaled state, so this has to come after it.
    for (int j = 0; j < N; ++j) concat[I + j] = r[j] * h[j];
    // The scratch area starts past the I + N values that the next product reads, so filling it
    // does not disturb that row.
    float* scratch = concat + I + N;
    for (int j = 0; j < N; ++j) {
        const float recurrent =
            mLinearBeforeReset ? r[j] * recurrentBias[2 * N + j] : recurrentBias[2 * N + j];
        scratch[j] = recurrent + candidateBias[j];
    }
    // The candidate overwrites r, which the step no longer needs; u stays in the second half.
    rowTimesMatrix(concat, I + N, candidateWeights, N, gates);
    for (int j = 0; j < N; ++j) {
        const float c = std::tanh(gates[j] + scratch[j]);
        // The update gate mixes old state and candidate: with u = 0.25, h = 2 and c = 0.4 the new
        // state is 0.75 * 2 + 0.25 * 0.4 = 1.6. A gate of 0 keeps the old state.
        h[j] = std::fmaf(1.0f - u[j], h[j], u[j] * c);
    }
}

ErrorCode CPURNNSequenceGRU::onExecute(const std::vector<Tensor*>& inputs,
                                       const std::vector<Tensor*>& outputs) {
    for (int i = 1; i <= 5; ++i) inputs[i]->printShape();
    const Tensor* X = inputs[0];
    const int batch = X->length(0), steps = X->length(1), N = mNumUnits;
    const float* x = X->host<float>();
    const int64_t xBatchStride = strideOf(X, 0);
    for (int d = 0; d < (mBidirectional ? 2 : 1); ++d) {
        float* out = mKeepAllOutputs ? outputs[d]->host<float>() : nullptr;
        const int64_t outStride = mKeepAllOutputs ? strideOf(outputs[d], 0) : 0;
        // With an empty batch the loop below never runs, and this fill makes the final state zero
        // instead of a leftover from the previous direction or run.
        std::fill(mHidden.begin(), mHidden.end(), 0.0f);
        for (int b = 0; b < batch; ++b) {
            // Batch entries are independent sequences.
            std::fill(mHidden.begin(), mHidden.end(), 0.0f);
            for (int i = 0; i < steps; ++i) {
                // The second direction reads the sequence from its end, while rows are stored in
                // processing order: with 3 steps it reads t = 2, 1, 0 and writes rows 0, 1, 2.
                const int t = d == 0 ? i : steps - 1 - i;
                // Direction 0 uses the tensors from input 1, direction 1 those from input 6.
                step(x + b * xBatchStride + static_cast<int64_t>(t) * mInputSize, inputs,
                     1 + 5 * d);
                if (out != nullptr) {
                    std::copy(mHidden.begin(), mHidden.end(),
                              out + b * outStride + static_cast<int64_t>(i) * N);
                }
            }
        }
        if (!mKeepAllOutputs) {
            std::copy(mHidden.begin(), mHidden.end(),
                      outputs[0]->host<float>() + d * strideOf(outputs[0], 1));
            // The second output is optional: it gets a copy only if it exists and has room for
            // this direction, and otherwise it is skipped without an error.
            if (outputs.size() > 1 && countOf(outputs[1]) >= int64_t{d + 1} * N) {
                std::copy(mHidden.begin(), mHidden.end(), outputs[1]->host<float>() + d * N);
            }
        }
    }
    return ERROR_NONE;
}

namespace {

class CPURNNSequenceGRUCreator : public CPUBackend::Creator {
  public:
    Execution* onCreate(const std::vector<Tensor*>&, const std::vector<Tensor*>&, const Op* op,
                        Backend* backend) const override {
        const RNNSequenceGRUParam* param = op->param_as_RNNSequenceGRUParam();
        if (param == nullptr) {
            TARN_PRINT("RNNSequenceGRU without its parameter\n");
            return nullptr;
        }
        return new CPURNNSequenceGRU(backend, param->numUnits(), param->isBidirectionalRNN(),
                                     param->resetMode(), param->keepAllOutputs());
    }
};

}  // namespace

bool registerCPURNNSequenceGRUCreator() {
    // Static storage keeps the creator alive for as long as its address may be used.
    static const CPURNNSequenceGRUCreator creator;
    return CPUBackend::addCreator(OpType_RNNSequenceGRU, &creator);
}

}  // namespace Tarn
