/*
 * Turns affine outputs into log scores, with optional normalisation over each frame and optional
 * subtraction of a log prior. Forward computes whole frames and can do both steps.
 * forwardPropRange computes a block of consecutive outputs by narrowing weights, bias and prior to
 * the same rows, and does not support normalisation. The buffer form appends the prior and two
 * flags to the affine part.
 */
#include <cmath>
#include <limits>

#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/softmax_layers.h"

namespace kavu {

namespace {

// log(sum(exp(v))) of one column by a running log-add; a term below the float epsilon relative
// to the larger one is skipped.
float LogSumExp(const float* v, size_t n) {
    constexpr float kMinLogDiff = -15.942385f;  // ln(FLT_EPSILON)
    // Minus infinity is the empty sum: the first finite term then gives d of minus infinity, fails
    // the test below and becomes s itself.
    float s = -std::numeric_limits<float>::infinity();
    for (size_t i = 0; i < n; ++i) {
        const float a = std::max(s, v[i]);
        const float d = std::min(s, v[i]) - a;
        // Two terms of 0 give 0 + log1p(1), about 0.693. With s 0 and a term of -20 the sum stays
        // 0.
        s = d >= kMinLogDiff ? a + log1pf(expf(d)) : a;
    }
    return s;
}

// The code products of one float16 weight column and one input column, modulo 2^32.
int32_t CodeDot(const int16_t* w, const int16_t* x, size_t n) {
    uint32_t sum = 0;
    // One product of two int16 codes is at most 2^30 and fits an int32; the sum may not, and
    // unsigned addition wraps where signed overflow would be undefined.
    for (size_t i = 0; i < n; ++i) sum += static_cast<uint32_t>(int32_t{w[i]} * int32_t{x[i]});
    return static_cast<int32_t>(sum);
}

}  // namespace

// `first` is the layer output that row 0 of `output` stands for. With first 100 and 20 rows, prior
// rows 100 to 119 are used, so the prior needs at least 120.
template <class W>
void vyrLogSoftmaxLayer<W>::SubtractPrior(vyrFloatRuntimeMatrix& output, size_t first) const {
    if (!use_prior_ || log_prior_.rows_ * log_prior_.cols_ == 0) return;
    if (first + output.rows_ > log_prior_.rows_) {
        VyrError("forwardProp", __FILE__, __LINE__, "log prior has ", log_prior_.rows_,
                 " rows, the output needs ", first + output.rows_);
    }
    const float* prior = log_prior_.Col(0) + first;
    for (size_t c = 0; c < output.cols_; ++c) {
        float* y = output.Col(c);
        for (size_t r = 0; r < output.rows_; ++r) y[r] = y[r] - prior[r];
    }
}

template <class W>
void vyrLogSoftmaxLayer<W>::Forward(const W& input, vyrFloatRuntimeMatrix& output,
                                    LayerRuntimeState* state) const {
    this->Affine(input, output, state != nullptr ? *state->kernels : VectorKernels());
    // Normalising has to come before the prior is subtracted, or the sum would run over scores
    // already shifted by it.
    if (use_real_prob_) {
        for (size_t c = 0; c < output.cols_; ++c) {
            float* y = output.Col(c);
            if (output.rows_ == 0) continue;
            const float s = LogSumExp(y, output.rows_);
            for (size_t r = 0; r < output.rows_; ++r) y[r] = y[r] - s;
        }
    }
    SubtractPrior(output, 0);
}

template <class W>
void vyrLogSoftmaxLayer<W>::forwardPropRange(const vyrRuntimeMatrixItf& in,
                                             vyrFloatRuntimeMatrix& output, size_t first,
                                             size_t count, const vyrKernelSet& k) const {
    const W& input = this->AsInput(in);
    this->CheckInput(input);
    const size_t t = input.cols_;
    if (output.rows_ != count || output.cols_ != t) output.Resize(count, t);
    // Weight columns and bias rows both count output units, so the same range selects matching
    // parts of each.
    typename VyrLinearLayer<W>::View weights(this->linearity_);
    weights.ColView(first, count);
    vyrFloatRuntimeMatrixView bias(this->bias_);
    bias.RowView(first, count);
    output.SetBias(bias);
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        // y = fma(s x weight scale, input scale, y) for the int32 code sum s.
        for (size_t c = 0; c < t; ++c) {
            for (size_t r = 0; r < count; ++r) {
                const int32_t s = CodeDot(weights.Col(r), input.Col(c), input.rows_);
                // y already holds the bias, to which the scaled code sum is added.
                float& y = output.At(r, c);
                y = std::fmaf(static_cast<float>(s) * weights.scale_, input.scale_, y);
            }
        }
    } else {
        AddProduct(k, output, weights, input);
    }
    // The normaliser sums over all outputs of a frame, which a range does not have.
    if (use_real_prob_) {
        VyrError(__func__, __FILE__, __LINE__,
                 "use_real_prob_ can only be used in full forwardProp");
    }
    SubtractPrior(output, first);
}

template <class W>
void vyrLogSoftmaxLayer<W>::SerializeToBuffer(QuantNetBuffer* buffer) const {
    this->WriteAffineBuffer(buffer);
    log_prior_.SerializeToBuffer(*buffer);
    // The reader depends on this order: normalisation flag first, prior flag second, one byte
    // each.
    uint8_t flags[2] = {uint8_t(use_real_prob_ ? 1 : 0), uint8_t(use_prior_ ? 1 : 0)};
    buffer->AppendBytes(flags, 2);
}

template <class W>
void vyrLogSoftmaxLayer<W>::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    this->ReadAffineBuffer(buffer);
    log_prior_.DeserializeFromBuffer(*buffer);
    uint8_t flags[2];
    buffer->ReadBytes(flags, 2);
    use_real_prob_ = flags[0] != 0;
    use_prior_ = flags[1] != 0;
}

// Overrides the affine record, which has no place for the prior and the flags.
template <class W>
void vyrLogSoftmaxLayer<W>::WriteLayer(std::FILE*) const {
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

template <class W>
void vyrLogSoftmaxLayer<W>::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

template class vyrLogSoftmaxLayer<vyrFloatRuntimeMatrix>;
template class vyrLogSoftmaxLayer<vyrFloat16RuntimeMatrix>;
template class vyrLogSoftmaxLayer<vyrFloat8RuntimeMatrix>;

}  // namespace kavu
