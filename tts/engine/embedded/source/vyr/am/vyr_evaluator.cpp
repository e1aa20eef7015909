/*
 * Computes the network's output for one requested frame and keeps the computed window for the
 * requests that follow. The constructor sizes each layer's output, runtime state and ring from the
 * look-ahead of the layers behind it. logLikelihood either reads a column of the window it holds
 * or runs the layers in order, each taking the output of the one before it, and UpdateRing then
 * saves the columns that later windows need. window_start_ ties these together: it tells whether
 * the whole-input layers have run and which frames the windowed outputs cover.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"

#include <algorithm>

#include "tts/engine/embedded/source/vyr/am/vyr_log.h"

namespace kavu {

vyrNet::vyrNet(vyrLayerList* layers, const vyrKernelSet& kernels)
    : layers_(layers), kernels_(&kernels) {
    const size_t n = layers_->size();
    // Without layers the outputs and states stay empty; the destructor then has nothing to release
    // and logLikelihood reports the error.
    if (n == 0) return;
    outputs_.resize(n);
    size_t widest = 0;
    for (size_t i = 0; i < n; ++i) {
        const vyrLayer& layer = (*layers_)[i];
        const size_t columns = layer.windowed ? frames_per_window_ : window_frames_;
        outputs_[i].Resize(layer.GetOutputDim(), columns);
        widest = std::max(widest, layer.GetOutputDim());
    }
    input_float16_.Resize(widest, frames_per_window_);
    states_.resize(n);
    for (size_t i = 0; i < n; ++i) {
        states_[i].kernels = kernels_;
        (*layers_)[i].CreateRuntimeState(&states_[i]);
        (*layers_)[i].SetWindowSettings(window_frames_, window_shift_);
    }
    // Each layer keeps as many of its newest output frames as the later layers look ahead.
    for (size_t k = 0; k + 1 < n; ++k) {
        // With look-aheads of 0, 2 and 1, layer 0 keeps 2 + 1 = 3 columns and layer 1 keeps 1. The
        // last layer has no successor and is not visited.
        int64_t history = 0;
        for (size_t j = k + 1; j < n; ++j) history += (*layers_)[j].GetLookAhead();
        if (history != 0) {
            states_[k].OutputRing().Reserve((*layers_)[k].GetOutputDim(), history);
        }
        (*layers_)[k].needed_history_ = history;
    }
}

// Uses the borrowed layers once more, so they must still exist here.
vyrNet::~vyrNet() {
    for (size_t i = 0; i < states_.size(); ++i) (*layers_)[i].ReleaseRuntimeState(&states_[i]);
}

void vyrNet::UpdateRing(size_t i) {
    vyrFloatRuntimeMatrix& ring = states_[i].OutputRing();
    const vyrFloatRuntimeMatrix& output = outputs_[i];
    const int32_t columns = static_cast<int32_t>(output.cols_);
    const int32_t shift = static_cast<int32_t>(window_shift_);
    int32_t held = static_cast<int32_t>(ring.count_);
    int64_t append;
    if (held != 0) {
        // For 8 columns, a shift of 2 and 3 held columns this is min(6, 3, 5) = 3. It is fixed
        // before the drop below, which changes the count, and a negative result appends nothing.
        append = std::min({columns - shift, held, columns - held});
    } else {
        // An empty ring is filled to its width: 8 columns, no shift and a ring of 3 give output
        // columns 5 to 7. A shift beyond the output's width wraps to a huge unsigned number, so
        // the ring's width wins.
        append = static_cast<int64_t>(std::min<uint64_t>(
            static_cast<uint64_t>(output.cols_ - static_cast<uint64_t>(window_shift_)),
            ring.cols_));
    }
    // Dropping moves only the head and the count, not the stored columns. The count test also
    // keeps a ring without columns away from the modulo by zero.
    for (int64_t dropped = 0; dropped < window_shift_ && ring.count_ != 0; ++dropped) {
        --ring.count_;
        ring.head_ = (ring.head_ + 1) % ring.cols_;
    }
    for (int64_t j = 0; j < append; ++j) {
        const int64_t column = columns - append + j;
        if (column < 0) continue;
        ring.PushColumn(output.Col(column), output.rows_);  // refused when full or mis-shaped
    }
}

const float* vyrNet::logLikelihood(int32_t frame) {
    const size_t n = layers_->size();
    if (n == 0) VyrError(__func__, __FILE__, __LINE__, "network has no layers");
    // There is no lower bound: with a window starting at 8, frame 3 counts as current, and a
    // windowed last layer then yields column -5, which is refused below. Frames of such a network
    // must therefore not go back before the window.
    const bool current =
        window_start_ != -1 && static_cast<int32_t>(window_start_ + frames_per_window_) > frame;
    if (!current) {
        for (size_t i = 0; i < n; ++i) {
            vyrLayer& layer = (*layers_)[i];
            if (!layer.windowed && window_start_ != -1) continue;  // ran over all frames already
            const bool first = i == 0;
            vyrFloatRuntimeMatrixView input(first ? input_ : outputs_[i - 1]);
            // Only a whole-input source is cut to the window; the output of a windowed layer
            // already starts at it. With frame_offset_ 16, frame 20 begins at input column 4, and
            // a window near the end takes just the columns left.
            if (layer.windowed && (first || !(*layers_)[i - 1].windowed)) {
                const uint64_t start = static_cast<uint64_t>(frame - frame_offset_);
                const uint64_t count = std::min<uint64_t>(input.cols_ - start, frames_per_window_);
                input.ColView(start, count);
            }
            // The input is coded in the same form as the layer's weights. The coded matrices are
            // shared by the layers, so each holds its content only until the next layer of that
            // kind.
            switch (layer.GetWeightType()) {
                case kFloatWeights:
                    layer.forwardProp(input, outputs_[i], &states_[i]);
                    break;
                case kFloat16Weights:
                    if (first && input_magnitude_ >= 0.0f) {
                        input_float16_.QuantizeFrom(input, 4, input_magnitude_);
                    } else {
                        input_float16_.QuantizeFrom(input, 4);
                    }
                    layer.forwardProp(input_float16_, outputs_[i], &states_[i]);
                    break;
                case kFloat8Weights:
                    kernels_->QuantizeFrom(input_float8_, input);
                    layer.forwardProp(input_float8_, outputs_[i], &states_[i]);
                    break;
                default:
                    VyrError(__func__, __FILE__, __LINE__, "unsupported matrix type");
            }
            UpdateRing(i);
        }
        // Set after the loop, because the loop reads -1 as the sign that the whole-input layers
        // still have to run.
        window_start_ = frame;
    }
    const vyrFloatRuntimeMatrix& last = outputs_.back();
    const int64_t column = (*layers_)[n - 1].windowed ? int64_t{frame} - window_start_ : frame;
    if (column < 0 || static_cast<uint64_t>(column) >= last.cols_) {
        VyrError(__func__, __FILE__, __LINE__, "frame ", frame, " is not in the output");
    }
    return last.Col(column);
}

}  // namespace kavu
