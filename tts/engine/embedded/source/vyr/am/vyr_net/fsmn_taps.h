// The tap arithmetic and stored-form settings that both FSMN layers share.
#pragma once

#include <cmath>
#include <cstring>
#include <istream>

#include "tts/engine/embedded/source/vyr/am/vyr_layer.h"

namespace kavu::fsmn {

// The history ring's capacity, Lo x Ls frames.
inline size_t HistoryCapacity(int64_t left_order, int64_t left_stride) {
    if (left_order <= 0 || left_stride <= 0) return 0;
    return static_cast<size_t>(left_order) * static_cast<size_t>(left_stride);
}

// Copies the q = min(n, ring count) oldest output frames into the first columns of `output` and
// returns q; q beyond the output's columns is an error.
int64_t ReuseOutputRing(const vyrFloatRuntimeMatrix& ring, int64_t n,
                        vyrFloatRuntimeMatrix& output);

// The counts of one forward call, after the checks every FSMN call makes: s the frames the call
// moves on by, t_end = min(n, needed_history + s) the output columns, q the leading columns
// re-emitted from the output ring (already copied into the output, which is sized here).
struct Call {
    Call(size_t input_rows, size_t input_cols, size_t dim, LayerRuntimeState* state,
         int64_t window_shift, int64_t needed_history, vyrFloatRuntimeMatrix& output);
    int64_t n, s, t_end, q;
};

// The settings of the token form: orders and strides (and the hidden size when asked for),
// other values read and dropped; an unknown token ends them.
void ReadSettings(std::istream& is, int64_t* left_order, int64_t* right_order, int64_t* left_stride,
                  int64_t* right_stride, int64_t* hidden_size);

// The input's frames in float: the input itself, or its codes dequantised once per call.
template <class W>
class FloatFrames {
  public:
    FloatFrames(const vyrKernelSet& k, const W& input) : input_(input) {
        if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) k.DequantizeFloat16(own_, input);
        if constexpr (std::is_same_v<W, vyrFloat8RuntimeMatrix>) k.DequantizeFloat8(own_, input);
    }
    const float* Col(int64_t c) const {
        if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) return input_.Col(c);
        return own_.Col(c);
    }

  private:
    const W& input_;
    vyrFloatRuntimeMatrix own_;
};

// y += filter column `tap` (.) input column `column`, with the product of the weight type.
template <class W>
void TapInput(const vyrKernelSet& k, vyrFloatRuntimeMatrix& y, const W& input, int64_t column,
              const W& filter, int64_t tap) {
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        const float* x = input.Col(column);
        const float* c = filter.Col(tap);
        float* out = y.Col(0);
        for (size_t r = 0; r < y.rows_; ++r) out[r] = std::fmaf(x[r], c[r], out[r]);
    } else {
        typename ViewOf<W>::type x(input), c(filter);
        x.ColView(column);
        c.ColView(tap);
        if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
            k.AddMulElementsFloat16(y, x, c);
        } else {
            k.AddMulElementsFloat8(y, x, c);
        }
    }
}

// y += filter column `tap` (.) float frame `column` of `frames`; quantised filters take the frame
// coded alone (float16 with headroom `e`).
template <class W>
void TapFrame(const vyrKernelSet& k, vyrFloatRuntimeMatrix& y, const vyrFloatRuntimeMatrix& frames,
              int64_t column, const W& filter, int64_t tap, int e = 4) {
    vyrFloatRuntimeMatrixView frame(frames);
    frame.ColView(column);
    if constexpr (std::is_same_v<W, vyrFloatRuntimeMatrix>) {
        TapInput(k, y, frames, column, filter, tap);
    } else if constexpr (std::is_same_v<W, vyrFloat16RuntimeMatrix>) {
        vyrFloat16RuntimeMatrix coded;
        coded.QuantizeFrom(frame, e);
        TapInput(k, y, coded, 0, filter, tap);
    } else {
        vyrFloat8RuntimeMatrix coded;
        k.QuantizeFrom(coded, frame);
        TapInput(k, y, coded, 0, filter, tap);
    }
}

}  // namespace kavu::fsmn
