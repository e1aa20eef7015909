/*
 * Applies an affine transform whose output rows are split into consecutive blocks, each normalised
 * by its own softmax. Block sizes and their running offsets are kept side by side: ReadData
 * derives the offsets from a Kaldi stream, TakeBlocks copies both from a float layer, and
 * ReadLayer restores both from a file. Forward walks the blocks and leaves the arithmetic of each
 * to forwardPropRange. The affine part has to be in place before ReadData, which checks the blocks
 * against its output dimension.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/softmax_layers.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu {

template <class W>
void vyrBlockSoftmaxLayer<W>::ReadData(std::istream& is, bool binary) {
    ReadIntegerVector(is, binary, &block_dims_);
    // Offsets are running sums with one entry more than there are blocks: sizes 3, 5, 2 give 0, 3,
    // 8, 10.
    block_offsets_.assign(block_dims_.size() + 1, 0);
    int64_t total = 0;
    for (size_t i = 0; i < block_dims_.size(); ++i) {
        if (block_dims_[i] < 0) {
            VyrError(__func__, __FILE__, __LINE__, "negative block dim ", block_dims_[i]);
        }
        total += block_dims_[i];
        // The sum is kept in 64 bits, and the loop stops before the cast below could overflow
        // int32.
        if (total > INT32_MAX) break;
        block_offsets_[i + 1] = static_cast<int32_t>(total);
    }
    if (static_cast<int64_t>(this->GetOutputDim()) != total) {
        VyrError(__func__, __FILE__, __LINE__, "sum of each block dim is not equal to output dim");
    }
}

template <class W>
void vyrBlockSoftmaxLayer<W>::TakeBlocks(const vyrBlockSoftmaxLayer<vyrFloatRuntimeMatrix>& from) {
    block_dims_ = from.block_dims_;
    block_offsets_ = from.block_offsets_;
}

template <class W>
void vyrBlockSoftmaxLayer<W>::Forward(const W& input, vyrFloatRuntimeMatrix& output,
                                      LayerRuntimeState* state) const {
    const size_t d = this->GetOutputDim();
    // The output is reallocated only when its shape changes, so it may still hold the values of an
    // earlier call; forwardPropRange overwrites them through SetBias.
    if (output.rows_ != d || output.cols_ != input.cols_) output.Resize(d, input.cols_);
    const vyrKernelSet& k = state != nullptr ? *state->kernels : VectorKernels();
    for (size_t i = 0; i < block_dims_.size(); ++i) {
        // Sizes and offsets read by ReadLayer are not compared with each other there, so each pair
        // is tested before use.
        if (i + 1 >= block_offsets_.size() || block_offsets_[i] < 0 || block_dims_[i] < 0) {
            VyrError("forwardProp", __FILE__, __LINE__, "block ", i, " lies outside the output");
        }
        forwardPropRange(input, output, block_offsets_[i], block_dims_[i], k);
    }
}

template <class W>
void vyrBlockSoftmaxLayer<W>::forwardPropRange(const vyrRuntimeMatrixItf& in,
                                               vyrFloatRuntimeMatrix& output, size_t first,
                                               size_t count, const vyrKernelSet& k) const {
    const W& input = this->AsInput(in);
    this->CheckInput(input);
    if (output.cols_ != input.cols_) {
        VyrError(__func__, __FILE__, __LINE__, "output has ", output.cols_, " columns, input ",
                 input.cols_);
    }
    vyrFloatRuntimeMatrixView rows(output);
    rows.RowView(first, count);
    // Weights are stored with one column per output unit, so a block of output rows corresponds to
    // the same range of weight columns.
    typename VyrLinearLayer<W>::View weights(this->linearity_);
    weights.ColView(first, count);
    vyrFloatRuntimeMatrixView bias(this->bias_);
    bias.RowView(first, count);
    // The bias is set first and the product added on top; in the other order it would wipe out the
    // product.
    rows.SetBias(bias);
    AddProduct(k, rows, weights, input);
    k.ApplySoftmax(rows);
}

template <class W>
void vyrBlockSoftmaxLayer<W>::WriteLayer(std::FILE* file) const {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "WriteLayer", __FILE__, __LINE__);
        this->WriteFloat16Record(file, kFileBlockSoftmax);
        // Each vector is written as a count followed by its values. Sizes 3, 5, 2 become 3, 3, 5,
        // 2 and then 4, 0, 3, 8, 10.
        for (const std::vector<int32_t>* v : {&block_dims_, &block_offsets_}) {
            WriteFileInt32(file, static_cast<int32_t>(v->size()));
            WriteFileBytes(file, v->data(), v->size() * sizeof(int32_t), "blocks");
        }
    } else {
        VyrError("WriteLayer", __FILE__, __LINE__, "unsupported layer type");
    }
}

template <class W>
void vyrBlockSoftmaxLayer<W>::ReadLayer(std::FILE* file) {
    if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        RequireFile(file, "ReadLayer", __FILE__, __LINE__);
        this->ReadFloat16Body(file);
        for (std::vector<int32_t>* v : {&block_dims_, &block_offsets_}) {
            int32_t n = ReadFileInt32(file, "block count");
            if (n < 0 || n > (1 << 20))
                VyrError("ReadLayer", __FILE__, __LINE__, "bad block count ", n);
            // Values are appended, so the layer must be freshly made; reading into one that
            // already has blocks would add to them.
            for (int32_t i = 0; i < n; ++i) v->push_back(ReadFileInt32(file, "block"));
        }
    } else {
        VyrError("ReadLayer", __FILE__, __LINE__, "unsupported layer type");
    }
}

// The member templates are defined here, so other sources can link only these two weight forms;
// there is no float8 one.
template class vyrBlockSoftmaxLayer<vyrFloatRuntimeMatrix>;
template class vyrBlockSoftmaxLayer<vyrFloat16RuntimeMatrix>;

}  // namespace kavu
