/*
 * Applies simple per-frame transforms to matrix columns: normalising, table lookup, scaling,
 * shifting, rectifying and layer normalisation. The in-place ones fill the output from the input
 * and then alter it. Parameters travel through a QuantNetBuffer or a file, and each reader must
 * take the fields in the order its writer put them, with the base class part first in the buffer
 * form. Layers that use kernels take them from the runtime state or, when there is none, from
 * VectorKernels().
 */
#include "tts/engine/embedded/source/vyr/am/vyr_net/elementwise_layers.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

using namespace lstm;

namespace {

// The line is passed in so that the message points at the calling method and not at this helper.
// Being marked noreturn, it relies on VyrError not coming back.
[[noreturn]] void Unsupported(const char* function, int line) {
    VyrError(function, __FILE__, line, "unsupported layer type");
}

// The output as a copy of the input, the starting point of the in-place layers.
void CopyInput(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output) {
    output.CopyFrom(input);
}

// A vector of at least `rows` rows and one column, or the error naming it.
void RequireRows(const vyrFloatRuntimeMatrix& v, size_t rows, const char* what) {
    // Extra rows are accepted and left unread; when no rows are needed, even an empty vector
    // passes.
    if (rows > 0 && (v.rows_ < rows || v.cols_ < 1)) {
        VyrError("forwardProp", __FILE__, __LINE__, what, " has ", v.rows_, " rows, ", rows,
                 " needed");
    }
}

}  // namespace

// ---- normalization ----

void vyrNormalizationLayer::Forward(const vyrFloatRuntimeMatrix& input,
                                    vyrFloatRuntimeMatrix& output, LayerRuntimeState*) const {
    // The length of shift_ sets the layer's size. Input rows beyond it are accepted and only
    // copied: with 80 shifts and 83 input rows, the last three come out unchanged.
    const size_t dim = shift_.rows_;
    if (input.cols_ > 0 && input.rows_ < dim) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has ", input.rows_,
                 " rows, the layer takes ", dim);
    }
    RequireRows(divisor_, dim, "divisor");
    CopyInput(input, output);
    for (size_t c = 0; c < output.cols_; ++c) {
        float* y = output.Col(c);
        for (size_t r = 0; r < dim; ++r) y[r] = (y[r] - shift_.At(r, 0)) / divisor_.At(r, 0);
    }
}

void vyrNormalizationLayer::SerializeToBuffer(QuantNetBuffer* buffer) const {
    // The count is stored in 32 bits, so a longer array is refused, and this happens before
    // anything is appended to the buffer.
    if (int_data_.size() > UINT32_MAX) {
        throw std::length_error("Unexpected size of a array to be serialized.");
    }
    vyrLayer::SerializeToBuffer(buffer);
    shift_.SerializeToBuffer(*buffer);
    divisor_.SerializeToBuffer(*buffer);
    const uint32_t count = static_cast<uint32_t>(int_data_.size());
    buffer->AppendInt32(&count);
    buffer->AppendBytes(int_data_.data(), count * sizeof(int32_t));
}

void vyrNormalizationLayer::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    shift_.DeserializeFromBuffer(*buffer);
    divisor_.DeserializeFromBuffer(*buffer);
    const uint32_t count = buffer->ReadUint32();
    // The count is checked before the resize, so that a damaged buffer is caught before memory is
    // set aside for it.
    buffer->RequireElements(count, 1, sizeof(int32_t));
    int_data_.resize(count);
    buffer->ReadBytes(int_data_.data(), count * sizeof(int32_t));
    // Forward needs a divisor for each shift; testing it here makes a mismatched net fail on
    // loading instead of at the first call.
    if (shift_.rows_ > 0 && (divisor_.rows_ < shift_.rows_ || divisor_.cols_ < 1)) {
        VyrError(__func__, __FILE__, __LINE__, "divisor has ", divisor_.rows_, " rows, shift ",
                 shift_.rows_);
    }
}

void vyrNormalizationLayer::WriteLayer(std::FILE*) const { Unsupported("WriteLayer", __LINE__); }
void vyrNormalizationLayer::ReadLayer(std::FILE*) { Unsupported("ReadLayer", __LINE__); }

// ---- embedding ----

uint64_t vyrEmbeddingLayer::EntryOf(float x) {
    // Adding 0.5 and truncating rounds to the nearest entry: 2.6 gives 3.1 and so entry 3. The
    // guards below are needed because casting NaN or an out-of-range float to an integer is
    // undefined in C++.
    const float s = x + 0.5f;
    if (std::isnan(s)) return uint64_t{1} << 63;
    if (s >= 18446744073709551616.0f) return UINT64_MAX;  // out of range whatever the table
    // A sum between -1 and 0 truncates to entry 0. Lower ones wrap to huge numbers: x = -2 gives s
    // = -1.5, whole = -1 and the result 18446744073709551615.
    if (s < 0.0f) {
        const float whole = std::trunc(s);
        if (whole == 0.0f) return 0;
        if (whole < -9223372036854775808.0f) return uint64_t{1} << 63;
        return static_cast<uint64_t>(static_cast<int64_t>(whole));
    }
    return static_cast<uint64_t>(s);
}

void vyrEmbeddingLayer::Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                                LayerRuntimeState*) const {
    Shape(output, table_.rows_, input.cols_);
    if (input.cols_ > 0 && input.rows_ == 0) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has no rows");
    }
    for (size_t t = 0; t < input.cols_; ++t) {
        const uint64_t id = EntryOf(input.At(0, t));
        // One test covers inputs that are too large, NaN, or at or below -1.5, since EntryOf turns
        // the latter two into numbers of at least 2^63.
        if (id >= table_.cols_) {
            VyrError("forwardProp", __FILE__, __LINE__, "embedding index out of range [", id,
                     " >= ", table_.cols_);
        }
        std::memcpy(output.Col(t), table_.Col(id), table_.rows_ * sizeof(float));
    }
}

void vyrEmbeddingLayer::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    table_.SerializeToBuffer(*buffer);
}

void vyrEmbeddingLayer::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    table_.DeserializeFromBuffer(*buffer);
}

void vyrEmbeddingLayer::WriteLayer(std::FILE*) const { Unsupported("WriteLayer", __LINE__); }
void vyrEmbeddingLayer::ReadLayer(std::FILE*) { Unsupported("ReadLayer", __LINE__); }

// ---- rescale and add-shift ----

void vyrRescaleLayer::ReadKaldiLayerNnet1(std::istream& is) {
    // The learning-rate entry is optional and its value is dropped. peek does not skip white
    // space, so the stream must already stand on the '<' for the entry to be noticed.
    if (is.peek() == '<') {
        ExpectToken(is, "<LearnRateCoef>");
        float ignored = 0;
        ReadBasicType(is, &ignored);
    }
    ReadTokenVector(is, scale_data_, 0, 1, "readKaldiLayerNnet1", "read scale_data_ error");
}

void vyrRescaleLayer::Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                              LayerRuntimeState*) const {
    if (input.cols_ > 0) RequireRows(scale_data_, input.rows_, "scale");
    CopyInput(input, output);
    for (size_t c = 0; c < output.cols_; ++c) {
        float* y = output.Col(c);
        for (size_t r = 0; r < output.rows_; ++r) y[r] = y[r] * scale_data_.At(r, 0);
    }
}

void vyrAddShiftLayer::Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                               LayerRuntimeState* state) const {
    // scale_data_ holds the shifts in this class, which inherits loading, saving and sizes from
    // the rescale layer; only the type number and this method differ.
    if (input.cols_ > 0) RequireRows(scale_data_, input.rows_, "shift");
    CopyInput(input, output);
    (state != nullptr ? *state->kernels : VectorKernels()).AddBias(output, scale_data_);
}

void vyrRescaleLayer::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    scale_data_.SerializeToBuffer(*buffer);
}

void vyrRescaleLayer::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    scale_data_.DeserializeFromBuffer(*buffer);
}

void vyrRescaleLayer::WriteLayer(std::FILE*) const { Unsupported("WriteLayer", __LINE__); }
void vyrRescaleLayer::ReadLayer(std::FILE*) { Unsupported("ReadLayer", __LINE__); }

// ---- pure ReLU ----

void vyrPureReLULayer::Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                               LayerRuntimeState* state) const {
    // The stored dimensions are not compared with the input here, so a mismatch goes unreported.
    CopyInput(input, output);
    (state != nullptr ? *state->kernels : VectorKernels()).ApplyReLU(output);
}

void vyrPureReLULayer::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    // The buffer keeps all 64 bits of both dimensions, while the file form below keeps only the
    // low 32.
    AppendInt64(buffer, input_dim_);
    AppendInt64(buffer, output_dim_);
}

void vyrPureReLULayer::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    input_dim_ = ReadInt64(buffer);
    output_dim_ = ReadInt64(buffer);
}

void vyrPureReLULayer::WriteLayer(std::FILE* file) const {
    RequireFile(file, "WriteLayer", __FILE__, __LINE__);
    WriteLayerHead(file, kFilePureReLU);
    WriteFileInt32(file, static_cast<int32_t>(input_dim_));
    WriteFileInt32(file, static_cast<int32_t>(output_dim_));
}

void vyrPureReLULayer::ReadLayer(std::FILE* file) {
    RequireFile(file, "ReadLayer", __FILE__, __LINE__);
    // Only the low 32 bits are stored; the high ones stay as they are.
    const uint32_t in = static_cast<uint32_t>(ReadFileInt32(file, "input dim"));
    const uint32_t out = static_cast<uint32_t>(ReadFileInt32(file, "output dim"));
    // The unsigned casts above stop a negative stored value from spreading its sign into the high
    // bits: -1 read over a dimension of 0 gives 4294967295.
    input_dim_ =
        static_cast<int64_t>((static_cast<uint64_t>(input_dim_) & ~uint64_t{0xFFFFFFFF}) | in);
    output_dim_ =
        static_cast<int64_t>((static_cast<uint64_t>(output_dim_) & ~uint64_t{0xFFFFFFFF}) | out);
}

// ---- layer normalisation ----

void LayerNormInPlace(vyrFloatRuntimeMatrix& x, const vyrFloatRuntimeMatrix& beta,
                      const vyrFloatRuntimeMatrix& gamma) {
    const size_t d = x.rows_;
    // A matrix without rows or columns needs no vectors. With zero rows the mean below is 0/0, but
    // no element receives it.
    if (x.cols_ > 0 && d > 0) {
        RequireRows(beta, d, "beta");
        RequireRows(gamma, d, "gamma");
    }
    const float n = static_cast<float>(d);
    for (size_t c = 0; c < x.cols_; ++c) {
        float* v = x.Col(c);
        float sum = 0.0f;
        for (size_t r = 0; r < d; ++r) sum = sum + v[r];
        const float mean = sum / n;
        float sq = 0.0f;
        // This pass needs the original values, so it must end before the last loop overwrites the
        // column. The column (1, 3) has mean 2 and variance 1; with gamma 2 and beta 1 in both
        // rows it becomes about (-1, 3).
        for (size_t r = 0; r < d; ++r) {
            const float dev = v[r] - mean;
            sq = sq + dev * dev;
        }
        // The small term keeps a constant column from dividing by zero; such a column comes out as
        // beta, give or take rounding.
        const float std_dev = sqrtf(sq / n + 1e-6f);
        for (size_t r = 0; r < d; ++r) {
            v[r] = ((v[r] - mean) / std_dev) * gamma.At(r, 0) + beta.At(r, 0);
        }
    }
}

void vyrLayerNormLayer::Forward(const vyrFloat16RuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                                LayerRuntimeState* state) const {
    // The row count must match exactly here, whereas LayerNormInPlace alone would also accept
    // vectors longer than the input.
    if (input.cols_ > 0 && input.rows_ != beta_.rows_) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has ", input.rows_,
                 " rows, the layer takes ", beta_.rows_);
    }
    (state != nullptr ? *state->kernels : VectorKernels()).DequantizeFloat16(output, input);
    LayerNormInPlace(output, beta_, gamma_);
}

void vyrLayerNormLayer::WriteLayer(std::FILE* file) const {
    RequireFile(file, "WriteLayer", __FILE__, __LINE__);
    WriteLayerHead(file, kFileLayerNorm);
    WriteMatrixToFileFloat(beta_, file);
    WriteMatrixToFileFloat(gamma_, file);
}

void vyrLayerNormLayer::ReadLayer(std::FILE* file) {
    RequireFile(file, "ReadLayer", __FILE__, __LINE__);
    ReadMatrixFromFileFloat(file, beta_);
    ReadMatrixFromFileFloat(file, gamma_);
    // beta_.rows_ is reported as the layer's size, so gamma must have the same length; two vectors
    // without rows are accepted.
    if (gamma_.rows_ != beta_.rows_ || (beta_.rows_ > 0 && (beta_.cols_ < 1 || gamma_.cols_ < 1))) {
        VyrError("ReadLayer", __FILE__, __LINE__, "gamma has ", gamma_.rows_, " rows, beta ",
                 beta_.rows_);
    }
}

}  // namespace kavu
