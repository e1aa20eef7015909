/*
 * Turns an input of any number of frames into a single column with one value per kernel. Each
 * kernel slides along the zero-padded frames, its largest response is kept, the bias is added, and
 * tanh is applied to the finished column. Kernels come in groups that share a tap count, and every
 * kernel has the same number of rows as the input. Reading reverses the taps once, so the
 * convolution can walk frames and taps in the same direction.
 */
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/conv_layers.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

using namespace lstm;

// Copies x into xp with zero columns on both sides; zero is a valid width for either. With 3
// columns and 2 on each side, xp has 7: columns 0-1 are zero, 2-4 hold x and 5-6 are zero.
void Padding(const vyrFloatRuntimeMatrix& x, vyrFloatRuntimeMatrix& xp, int32_t left_col,
             int32_t right_col) {
    const int64_t width = static_cast<int64_t>(x.cols_) + left_col + right_col;
    if (width >= 0) Shape(xp, x.rows_, static_cast<size_t>(width));
    if (left_col < 0 || right_col < 0) {
        VyrError(__func__, __FILE__, __LINE__, "Padding, left_col & right_col must be positive");
    }
    if (static_cast<size_t>(width) != xp.cols_) {
        VyrError(__func__, __FILE__, __LINE__, "dimension mismatch ", width, " vs ", xp.cols_);
    }
    if (x.rows_ != xp.rows_) {
        VyrError(__func__, __FILE__, __LINE__, "dimension mismatch ", x.rows_, " vs ", xp.rows_);
    }
    // The margins must be cleared on each call, because Shape leaves a matrix that already has the
    // right size untouched, along with its old contents.
    for (int32_t c = 0; c < left_col; ++c) std::memset(xp.Col(c), 0, xp.rows_ * sizeof(float));
    for (size_t c = 0; c < x.cols_; ++c) {
        std::memcpy(xp.Col(left_col + c), x.Col(c), x.rows_ * sizeof(float));
    }
    for (int32_t c = 0; c < right_col; ++c) {
        std::memset(xp.Col(left_col + x.cols_ + c), 0, xp.rows_ * sizeof(float));
    }
}

// Writes into c, which the caller must have sized to 1 x positions, the sum over all taps and rows
// of frame k + l times tap l. The kernel is not reversed here; that was done when it was read.
void Convolution1d(const vyrFloatRuntimeMatrix& xp, const vyrFloatRuntimeMatrix& kernel,
                   vyrFloatRuntimeMatrix& c) {
    if (xp.rows_ != kernel.rows_) {
        VyrError(__func__, __FILE__, __LINE__, "dimension mismatch ", xp.rows_, " vs ",
                 kernel.rows_);
    }
    // Signed arithmetic keeps a kernel longer than the input from wrapping around: 2 columns and 4
    // taps give -1, which matches no column count and is reported.
    const int64_t positions =
        static_cast<int64_t>(xp.cols_) - static_cast<int64_t>(kernel.cols_) + 1;
    if (positions != static_cast<int64_t>(c.cols_) || c.rows_ != 1) {
        VyrError(__func__, __FILE__, __LINE__, "dimension wrong ", c.cols_, " : ", c.rows_);
    }
    // The rows up to the last multiple of 32 go through four fused sums, the rest through plain
    // multiply and add. With 40 rows, 0-31 are fused and 32-39 are the tail.
    const size_t rows = xp.rows_, fused = rows / 32 * 32;
    for (int64_t k = 0; k < positions; ++k) {
        float total = 0.0f;
        for (size_t l = 0; l < kernel.cols_; ++l) {
            const float* x = xp.Col(k + l);
            const float* w = kernel.Col(l);
            float a[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            // Element e goes to sum e % 4. Float addition is not associative, so another number of
            // sums or another order can change the last bits of the result.
            for (size_t e = 0; e < fused; ++e) a[e % 4] = std::fmaf(x[e], w[e], a[e % 4]);
            for (size_t e = fused; e < rows; ++e) a[0] = a[0] + x[e] * w[e];
            // The total of the earlier taps joins between a[0] and a[1]; this grouping is part of
            // the exact result too.
            total = ((a[0] + total) + a[1]) + (a[2] + a[3]);
        }
        c.At(0, k) = total;
    }
}

size_t vyrMultiConvolutional1DLayer::GetInputDim() const {
    if (kernels_.empty() || kernels_[0].empty()) return 0;
    return kernels_[0][0]->rows_;
}

// One output row per kernel: groups of 3 and 2 kernels give 5 rows.
size_t vyrMultiConvolutional1DLayer::GetOutputDim() const {
    size_t total = 0;
    for (const auto& group : kernels_) total += group.size();
    return total;
}

// Checks what Forward relies on when it indexes: no empty group, one nonzero tap count within a
// group, one row count across all groups, and a bias value for each kernel. Tap counts may differ
// between groups, and a bias longer than its group is accepted.
void vyrMultiConvolutional1DLayer::CheckKernels() const {
    for (size_t g = 0; g < kernels_.size(); ++g) {
        if (kernels_[g].empty())
            VyrError(__func__, __FILE__, __LINE__, "kernel group ", g, " has no kernels");
        const size_t taps = kernels_[g][0]->cols_;
        if (taps == 0) VyrError(__func__, __FILE__, __LINE__, "kernel_size_ 0 in group ", g);
        for (const auto& kernel : kernels_[g]) {
            if (kernel->cols_ != taps || kernel->rows_ != kernels_[0][0]->rows_) {
                VyrError(__func__, __FILE__, __LINE__, "kernels of group ", g, " differ in shape");
            }
        }
        if (g >= biases_.size() || biases_[g]->rows_ < kernels_[g].size()) {
            VyrError(__func__, __FILE__, __LINE__, "bias of group ", g,
                     " shorter than its kernels");
        }
    }
}

void vyrMultiConvolutional1DLayer::ReadKaldiLayerNnet1(std::istream& is) {
    const char* f = "readKaldiLayerNnet1";
    ExpectToken(is, "<BatchNum>");
    ReadBasicType(is, &batch_num_);
    kernels_.clear();
    biases_.clear();
    if (batch_num_ < 0) VyrError(f, __FILE__, __LINE__, "negative batch number ", batch_num_);
    for (int32_t g = 0; g < batch_num_; ++g) {
        int32_t taps = 0, rows = 0;
        ExpectToken(is, "<KernelSize>");
        ReadBasicType(is, &taps);
        ExpectToken(is, "<ConstSize>");
        ReadBasicType(is, &rows);
        if (taps <= 0 || rows < 0)
            VyrError(f, __FILE__, __LINE__, "kernel_size_ ", taps, " or size ", rows);
        // Each stored row is one kernel: taps groups of `rows` values, last tap first.
        vyrFloatRuntimeMatrix stored;
        ReadTokenMatrix(is, stored, f, "read matrix error");
        // After reading, a column holds one whole kernel, so its length must be taps times rows
        // before the copies below slice it.
        if (stored.rows_ != static_cast<size_t>(taps) * static_cast<size_t>(rows)) {
            VyrError(f, __FILE__, __LINE__, "read matrix error");
        }
        std::vector<std::unique_ptr<vyrFloatRuntimeMatrix>> group;
        for (size_t n = 0; n < stored.cols_; ++n) {
            auto kernel = std::make_unique<vyrFloatRuntimeMatrix>(rows, taps);
            // With 3 taps of 2 rows, stored values 0-1 go to column 2, 2-3 to column 1 and 4-5 to
            // column 0.
            for (int32_t j = 0; j < taps; ++j) {
                std::memcpy(kernel->Col(taps - 1 - j), stored.Col(n) + j * rows,
                            rows * sizeof(float));
            }
            group.push_back(std::move(kernel));
        }
        auto bias = std::make_unique<vyrFloatRuntimeMatrix>();
        ReadTokenVector(is, *bias, 0, 1, f, "read bias error");
        kernels_.push_back(std::move(group));
        biases_.push_back(std::move(bias));
    }
    CheckKernels();
}

void vyrMultiConvolutional1DLayer::Forward(const vyrFloatRuntimeMatrix& input,
                                           vyrFloatRuntimeMatrix& output,
                                           LayerRuntimeState* state) const {
    CheckKernels();
    const vyrKernelSet& k = state != nullptr ? *state->kernels : VectorKernels();
    Shape(output, GetOutputDim(), 1);
    vyrFloatRuntimeMatrix padded, responses;
    size_t row = 0;
    for (size_t g = 0; g < kernels_.size(); ++g) {
        const size_t taps = kernels_[g][0]->cols_;
        // Padding by taps - 1 on each side also counts positions where the kernel only partly
        // overlaps the input: 5 frames and 3 taps give 9 padded columns and 7 responses.
        const int32_t pad = static_cast<int32_t>(taps) - 1;
        Padding(input, padded, pad, pad);
        Shape(responses, 1, padded.cols_ - taps + 1);
        for (size_t j = 0; j < kernels_[g].size(); ++j) {
            Convolution1d(padded, *kernels_[g][j], responses);
            // Not-a-number responses never win the comparison and are passed over. With one tap
            // and no frames there are no responses, and the maximum stays at minus infinity.
            float m = -std::numeric_limits<float>::infinity();
            for (size_t p = 0; p < responses.cols_; ++p)
                m = responses.At(0, p) > m ? responses.At(0, p) : m;
            // `row` runs on across groups, so outputs follow group order, then kernel order within
            // the group.
            output.At(row++, 0) = m + biases_[g]->At(j, 0);
        }
    }
    k.ApplyTanh(output);
}

void vyrMultiConvolutional1DLayer::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    buffer->AppendInt32(&batch_num_);
}

void vyrMultiConvolutional1DLayer::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    batch_num_ = buffer->ReadInt32();
}

void vyrMultiConvolutional1DLayer::WriteLayer(std::FILE*) const {
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

void vyrMultiConvolutional1DLayer::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

}  // namespace kavu
