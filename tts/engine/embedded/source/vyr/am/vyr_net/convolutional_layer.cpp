/*
 * Computes two layers that work within single frames, a convolution over patches of rows and a max
 * pooling over groups of rows. The convolution gathers the patches of all frames into one matrix,
 * multiplies it by the filters in the weight type's own coding and spreads the product back over
 * the output rows. Pooling has no weights and works directly on the floats. Both read optional
 * settings from a token stream, and both check them again before each Forward, because the stream
 * readers do not. Buffers are the stored form for both; the layer file methods only report an
 * error.
 */
#include <cstring>
#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/conv_layers.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/lstm_common.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

using namespace lstm;

namespace {

// An optional integer item: present exactly when the next byte is '<', and then it must be
// `token`.
void OptionalInt(std::istream& is, const char* token, int64_t* value) {
    // peek skips no white space, so the stream must stand right at the '<'. When the item is
    // absent, value keeps what it had, which is 0 in a new layer.
    if (is.peek() != '<') return;
    ExpectToken(is, token);
    int32_t v = 0;
    ReadBasicType(is, &v);
    *value = v;
}

// Reads the number only to move the stream past it; the value is dropped.
void OptionalFloat(std::istream& is, const char* token) {
    if (is.peek() != '<') return;
    ExpectToken(is, token);
    float ignored = 0;
    ReadBasicType(is, &ignored);
}

// Accepts a marker that carries no value, and leaves the stream alone when the next byte is not
// '<'.
void OptionalMarker(std::istream& is, const char* token) {
    if (is.peek() == '<') ExpectToken(is, token);
}

}  // namespace

template <class W>
void vyrConvolutionalLayer<W>::CheckPatches() const {
    // Forward computes (stride - dim) / step in unsigned arithmetic: a stride below the patch size
    // would wrap to a huge patch count, and a step of 0 would divide by zero.
    if (patch_step_ <= 0 || patch_stride_ <= 0 || patch_dim_ < 0 || patch_stride_ < patch_dim_) {
        VyrError(__func__, __FILE__, __LINE__, "impossible patches: patch_dim_ ", patch_dim_,
                 " patch_step_ ", patch_step_, " patch_stride_ ", patch_stride_);
    }
}

template <class W>
void vyrConvolutionalLayer<W>::ReadKaldiLayerNnet1(std::istream& is) {
    // The order of the calls is the order of the items in the stream, since each one looks only at
    // the next token. input_dim_ and output_dim_ are not read here and must be set by other means.
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        const char* f = "readKaldiLayerNnet1";
        OptionalInt(is, "<PatchDim>", &patch_dim_);
        OptionalInt(is, "<PatchStep>", &patch_step_);
        OptionalInt(is, "<PatchStride>", &patch_stride_);
        OptionalFloat(is, "<LearnRateCoef>");
        OptionalFloat(is, "<BiasLearnRateCoef>");
        OptionalFloat(is, "<MaxNorm>");
        OptionalMarker(is, "<Filters>");
        ReadTokenMatrix(is, weights_, f, "read filters weights");
        OptionalMarker(is, "<Bias>");
        ReadTokenVector(is, bias_, 0, 1, f, "read bias error");
    }
}

template <class W>
void vyrConvolutionalLayer<W>::QuantizeFrom(
    const vyrConvolutionalLayer<vyrFloatRuntimeMatrix>& from) {
    // The bias stays in float for every weight type, because Forward sets it into a float product.
    CodeWeights(weights_, from.weights_, 0);
    bias_.CopyFrom(from.bias_);
    input_dim_ = from.input_dim_;
    output_dim_ = from.output_dim_;
    patch_dim_ = from.patch_dim_;
    patch_step_ = from.patch_step_;
    patch_stride_ = from.patch_stride_;
    windowed = from.windowed;
}

template <class W>
void vyrConvolutionalLayer<W>::Forward(const vyrFloatRuntimeMatrix& input,
                                       vyrFloatRuntimeMatrix& output,
                                       LayerRuntimeState* state) const {
    CheckPatches();
    // The state is needed only for its kernels, so the layer also runs without one.
    const vyrKernelSet& k = state != nullptr ? *state->kernels : VectorKernels();
    const size_t frames = input.cols_;
    Shape(output, static_cast<size_t>(output_dim_), frames);
    const uint64_t rows = input.rows_, out_rows = output.rows_;
    const uint64_t dim = patch_dim_, step = patch_step_, stride = patch_stride_;
    // A frame is num_splice blocks of stride rows, and a patch takes the same dim rows out of each
    // block. With 120 rows, stride 40, dim 8 and step 4 there are 9 patches, 3 blocks and a
    // filter_dim of 24; 576 output rows then mean 64 filters.
    const uint64_t num_patches = (stride - dim) / step + 1;
    const uint64_t num_splice = rows / stride;
    const uint64_t num_filters = out_rows / num_patches;
    const uint64_t filter_dim = dim * num_splice;
    const char* f = "forwardProp";
    // The last patch must end exactly at the end of the block. With stride 40 and dim 8, a step of
    // 5 leaves a remainder of 2 and is refused.
    if ((stride - dim) % step != 0) {
        VyrError(f, __FILE__, __LINE__, ": (patch_stride_ - patch_dim_) % patch_step_ != 0 ",
                 ": patch_stride_ ", stride, "patch_dim_ ", dim, "patch_step_ ", step);
    }
    if (rows % stride != 0) {
        VyrError(f, __FILE__, __LINE__, ": input_dim_ % patch_stride_ !=0    ", "input_dim_ ", rows,
                 "patch_stride_ ", stride);
    }
    if (out_rows % num_patches != 0) {
        VyrError(f, __FILE__, __LINE__, ": output_dim_ % num_patches !=0    ", "output_dim_ ",
                 out_rows, "num_patches ", num_patches);
    }
    if (num_filters != weights_.cols_) {
        VyrError(f, __FILE__, __LINE__, ": num_filters != weights_.NumCols()    ", "num_filters ",
                 num_filters, "weights_.NumCols() ", weights_.cols_);
    }
    if (num_filters != bias_.rows_) {
        VyrError(f, __FILE__, __LINE__, ": num_filters != bias_.Dim()    ", "num_filters ",
                 num_filters, "bias_.Dim() ", bias_.rows_);
    }
    // This and the checks above keep the gathering and the product inside their matrices, so they
    // have to stay ahead of both.
    if (filter_dim != weights_.rows_) {
        VyrError(f, __FILE__, __LINE__, "filter_dim ", filter_dim, "weights_.NumRows() ",
                 weights_.rows_);
    }
    // Output already has its shape with zero columns, and the settings have been checked even for
    // an empty call.
    if (frames == 0) return;
    // Every patch of every frame gathered into one matrix: one product for all.
    vyrFloatRuntimeMatrix patches(filter_dim, num_patches * frames);
    // Column p * frames + t holds patch p of frame t, its blocks stacked dim rows apart. In the
    // example above, patch 2 collects input rows 8 to 15, 48 to 55 and 88 to 95.
    for (uint64_t p = 0; p < num_patches; ++p)
        for (uint64_t s = 0; s < num_splice; ++s)
            for (size_t t = 0; t < frames; ++t)
                std::memcpy(patches.Col(p * frames + t) + s * dim,
                            input.Col(t) + p * step + s * stride, dim * sizeof(float));
    vyrFloatRuntimeMatrix product(num_filters, num_patches * frames);
    // The bias goes in first, as the multiply kernels add to what product holds.
    product.SetBias(bias_);
    // Input is float for all three instances, so the patches are coded here to match the weights'
    // type.
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        k.AddMatMul(product, weights_, patches);
    } else if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        vyrFloat16RuntimeMatrix coded;
        coded.QuantizeFrom(patches, 3);
        k.AddMatMulFloat16(product, weights_, coded);
    } else {
        vyrFloat8RuntimeMatrix coded;
        k.QuantizeFrom(coded, patches);
        k.AddMatMulFloat8(product, weights_, coded);
    }
    // Undoes the gathering: filter n of patch p lands in output row p * num_filters + n, so the
    // outputs of one patch lie together.
    for (uint64_t p = 0; p < num_patches; ++p)
        for (uint64_t n = 0; n < num_filters; ++n)
            for (size_t t = 0; t < frames; ++t)
                output.At(p * num_filters + n, t) = product.At(n, p * frames + t);
}

template <class W>
void vyrConvolutionalLayer<W>::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    weights_.SerializeToBuffer(*buffer);
    bias_.SerializeToBuffer(*buffer);
    // DeserializeFromBuffer reads the settings back in this order; a change to one list needs the
    // same change in the other.
    for (int64_t v : {input_dim_, output_dim_, patch_dim_, patch_step_, patch_stride_}) {
        AppendInt64(buffer, v);
    }
}

template <class W>
void vyrConvolutionalLayer<W>::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    ReadWeights(buffer, weights_);
    bias_.DeserializeFromBuffer(*buffer);
    for (int64_t* v : {&input_dim_, &output_dim_, &patch_dim_, &patch_step_, &patch_stride_}) {
        *v = ReadInt64(buffer);
    }
    // Covers the patch settings only. Whether weights and bias fit them is found out in Forward.
    CheckPatches();
}

template <class W>
void vyrConvolutionalLayer<W>::WriteLayer(std::FILE*) const {
    // This layer has no file form, so both file methods report an error whatever the weight type.
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

template <class W>
void vyrConvolutionalLayer<W>::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

// The header declares these three instances extern, so their code has to be produced here.
template class vyrConvolutionalLayer<vyrFloatRuntimeMatrix>;
template class vyrConvolutionalLayer<vyrFloat16RuntimeMatrix>;
template class vyrConvolutionalLayer<vyrFloat8RuntimeMatrix>;

// ---- max pooling ----

void vyrMaxpoolingLayer::CheckPools() const {
    // The rows form input_dim_ / pool_stride_ positions, and one pool must fit into them, or the
    // subtraction below would go negative. The zero tests come first because || stops before the
    // division.
    if (pool_stride_ <= 0 || pool_step_ <= 0 || pool_size_ < 0 || input_dim_ < 0 ||
        output_dim_ < 0 || input_dim_ / pool_stride_ < pool_size_) {
        VyrError(__func__, __FILE__, __LINE__, "impossible pools: input_dim_ ", input_dim_,
                 " pool_size_ ", pool_size_, " pool_step_ ", pool_step_, " pool_stride_ ",
                 pool_stride_);
    }
    // With 60 input rows, stride 10, pool size 3 and step 1 there are 6 positions and 4 pools, so
    // output_dim_ must be at least 40. A larger one passes.
    const int64_t pools = (input_dim_ / pool_stride_ - pool_size_) / pool_step_ + 1;
    if (output_dim_ < pools * pool_stride_) {
        VyrError(__func__, __FILE__, __LINE__, "output_dim_ ", output_dim_, " below ", pools,
                 " pools of ", pool_stride_);
    }
}

// Items left out stay at 0 in a new layer, and CheckPools then refuses a zero step or stride.
void vyrMaxpoolingLayer::ReadKaldiLayerNnet1(std::istream& is) {
    OptionalInt(is, "<PoolSize>", &pool_size_);
    OptionalInt(is, "<PoolStep>", &pool_step_);
    OptionalInt(is, "<PoolStride>", &pool_stride_);
}

void vyrMaxpoolingLayer::Forward(const vyrFloatRuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                                 LayerRuntimeState*) const {
    CheckPools();
    const size_t frames = input.cols_;
    Shape(output, static_cast<size_t>(output_dim_), frames);
    if (frames == 0) return;
    // Rows beyond input_dim_ are allowed and ignored; fewer would let the loops read past the end
    // of a column.
    if (input.rows_ < static_cast<size_t>(input_dim_)) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has ", input.rows_,
                 " rows, the layer takes ", input_dim_);
    }
    const int64_t pools = (input_dim_ / pool_stride_ - pool_size_) / pool_step_ + 1;
    for (size_t t = 0; t < frames; ++t) {
        const float* x = input.Col(t);
        float* y = output.Col(t);
        for (int64_t k = 0; k < pools; ++k) {
            for (int64_t c = 0; c < pool_stride_; ++c) {
                // The starting value is also a floor: a pool whose inputs all lie below -1e20
                // gives -1e20, as does a pool size of 0.
                float m = -1e20f;
                for (int64_t j = 0; j < pool_size_; ++j) {
                    // Channel c is compared with the same channel at neighbouring positions, never
                    // with other channels. With stride 10, step 1 and size 3, pool 2 and channel 4
                    // take the largest of x[24], x[34] and x[44] into y[24].
                    const float v = x[(k * pool_step_ + j) * pool_stride_ + c];
                    // The operand order decides what a NaN does: the comparison is false, so the
                    // NaN is taken, and the next value then replaces it. It survives only from the
                    // last position.
                    m = m > v ? m : v;
                }
                y[k * pool_stride_ + c] = m;
            }
        }
    }
}

void vyrMaxpoolingLayer::SerializeToBuffer(QuantNetBuffer* buffer) const {
    vyrLayer::SerializeToBuffer(buffer);
    for (int64_t v : {input_dim_, output_dim_, pool_size_, pool_step_, pool_stride_}) {
        AppendInt64(buffer, v);
    }
}

void vyrMaxpoolingLayer::DeserializeFromBuffer(QuantNetBuffer* buffer) {
    vyrLayer::DeserializeFromBuffer(buffer);
    for (int64_t* v : {&input_dim_, &output_dim_, &pool_size_, &pool_step_, &pool_stride_}) {
        *v = ReadInt64(buffer);
    }
    // Refuses bad settings at load time; Forward repeats the check because the members are public
    // and may change in between.
    CheckPools();
}

void vyrMaxpoolingLayer::WriteLayer(std::FILE*) const {
    VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
}

void vyrMaxpoolingLayer::ReadLayer(std::FILE*) {
    VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
}

}  // namespace kavu
