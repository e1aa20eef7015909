// The transformer blocks: pre-normalised multi-head attention and a convolutional feed-forward
// part, on float16 weights. The feed-forward transformer attends within each call; the PNCA
// transformer keeps a sliding window of keys and values and a window of memory frames in its
// run-time state.
#pragma once

#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu {

// The inverse timescales of the sinusoidal encoding for dimension d: exp(i c) for i < d / 2,
// c = -ln(10000) / (d / 2 - 1), in double, stored as float (1 x d / 2).
vyrFloatRuntimeMatrix InverseTimescales(uint64_t d);

// What both blocks hold apart from their attention.
struct TransformerCommon {
    vyrFloatRuntimeMatrix norm1_beta_, norm1_gamma_;
    uint64_t num_heads_ = 0, output_dim_ = 0, input_dim_ = 0;
    int32_t pos_encoding_type_ = 0;
    vyrFloatRuntimeMatrix inv_timescales_;
    uint8_t scale_input_ = 0;
    vyrFloatRuntimeMatrix norm2_beta_, norm2_gamma_;
    vyrFloat16RuntimeMatrix ffn_weights1_;
    vyrFloatRuntimeMatrix ffn_bias1_;
    uint64_t kernel_size_ = 0;
    vyrFloat16RuntimeMatrix ffn_weights2_;
    vyrFloatRuntimeMatrix ffn_bias2_;

    // X0: the dequantised input, scaled and with the positional encoding added.
    vyrFloatRuntimeMatrix Prologue(const vyrKernelSet& k, const vyrFloat16RuntimeMatrix& input,
                                   const char* source) const;
    // The feed-forward part on the block X3 (residual included), into the output.
    void FeedForward(const vyrKernelSet& k, const vyrFloatRuntimeMatrix& x3, size_t frames,
                     vyrFloatRuntimeMatrix& output) const;
    // The stored tail both blocks share: the second normalisation and the feed-forward part.
    void WriteFeedForwardPart(std::FILE* file) const;
    void ReadFeedForwardPart(std::FILE* file);
    // Refuses zero heads or kernel size and vectors and weights that do not fit the dimensions.
    void CheckCommon(size_t attention_width) const;
};

// Multi-head attention of queries Q (m x T) over keys K and values V (w columns each), into A
// (Q's shape): per head, softmax over the keys of K^T Q / sqrt(m / heads), then V times it.
void MultiHeadAttention(const vyrKernelSet& k, uint64_t num_heads, const vyrFloatRuntimeMatrix& q,
                        const vyrFloatRuntimeMatrix& keys, const vyrFloatRuntimeMatrix& values,
                        vyrFloatRuntimeMatrix& a);

class vyrFeedForwardTransformerLayer : public vyrLayerBase<vyrFloat16RuntimeMatrix>,
                                       public TransformerCommon {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    size_t GetInputDim() const override { return static_cast<size_t>(input_dim_); }
    size_t GetOutputDim() const override { return static_cast<size_t>(output_dim_); }
    int32_t GetLayerType() const override { return kFeedForwardTransformerLayer; }

    vyrFloat16RuntimeMatrix qkv_weights_;  // d x 3m
    vyrFloatRuntimeMatrix qkv_bias_;
    vyrFloat16RuntimeMatrix attn_out_weights_;  // m x D
    vyrFloatRuntimeMatrix attn_out_bias_;

  protected:
    void Forward(const vyrFloat16RuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

class vyrPNCATransformerLayer : public vyrLayerBase<vyrFloat16RuntimeMatrix>,
                                public TransformerCommon {
  public:
    void WriteLayer(std::FILE* file) const override;
    void ReadLayer(std::FILE* file) override;
    // rings 0, 1 self keys and values, 2, 3 memory keys and values, 4 memory input frames (fed
    // by the caller), 5 an output ring of its own; control: the window limits L1 and L2.
    void CreateRuntimeState(LayerRuntimeState* state) const override;
    void ResetState(LayerRuntimeState* state) const override;
    size_t GetInputDim() const override { return static_cast<size_t>(input_dim_); }
    size_t GetOutputDim() const override { return static_cast<size_t>(output_dim_); }
    int32_t GetLayerType() const override { return kPNCATransformerLayer; }

    vyrFloat16RuntimeMatrix qkv_weights_;
    vyrFloatRuntimeMatrix qkv_bias_;
    vyrFloat16RuntimeMatrix attn_out_weights_;
    vyrFloatRuntimeMatrix attn_out_bias_;
    vyrFloat16RuntimeMatrix memory_kv_weights_;  // memory_dim x 2m
    vyrFloatRuntimeMatrix memory_kv_bias_;
    vyrFloat16RuntimeMatrix cross_out_weights_;  // m x D
    vyrFloatRuntimeMatrix cross_out_bias_;
    uint64_t memory_dim_ = 0, self_context_ = 0, memory_context_ = 0;

  protected:
    void Forward(const vyrFloat16RuntimeMatrix& input, vyrFloatRuntimeMatrix& output,
                 LayerRuntimeState* state) const override;
};

}  // namespace kavu
