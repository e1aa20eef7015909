/*
 * Does the opening work of one FSMN forward call and reads the layer settings of the token form.
 * The Call constructor checks the state and the input height, works out how many output columns
 * the call covers and sizes the output. It then has ReuseOutputRing fill the leading columns from
 * the state's output ring. Columns from q up to t_end are not written here.
 */
#include "tts/engine/embedded/source/vyr/am/vyr_net/fsmn_taps.h"

#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net/fsmn_layer.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu::fsmn {

int64_t ReuseOutputRing(const vyrFloatRuntimeMatrix& ring, int64_t n,
                        vyrFloatRuntimeMatrix& output) {
    const int64_t q = std::min<int64_t>(n, static_cast<int64_t>(ring.count_));
    if (q <= 0) return 0;
    if (static_cast<size_t>(q) > output.cols_ || ring.rows_ != output.rows_) {
        VyrError("ColView", __FILE__, __LINE__, "requested column out of range");
    }
    // The ring wraps: with head_ 2, cols_ 4 and q 3 the frames come from ring columns 2, 3 and 0.
    for (int64_t i = 0; i < q; ++i) {
        std::memcpy(output.Col(i), ring.Col((ring.head_ + i) % ring.cols_),
                    output.rows_ * sizeof(float));
    }
    return q;
}

Call::Call(size_t input_rows, size_t input_cols, size_t dim, LayerRuntimeState* state,
           int64_t window_shift, int64_t needed_history, vyrFloatRuntimeMatrix& output) {
    if (state == nullptr || state->rings.size() < 2) {
        VyrError("forwardProp", __FILE__, __LINE__, "run-time state of the layer is missing");
    }
    if (input_cols > 0 && input_rows != dim) {
        VyrError("forwardProp", __FILE__, __LINE__, "input has ", input_rows,
                 " rows, the layer takes ", dim);
    }
    n = static_cast<int64_t>(input_cols);
    s = FsmnRuntimeState::Shift(state, window_shift);
    // With n 10, needed_history 4 and s 3 this gives 7 columns; a negative sum is raised to 0.
    t_end = std::max<int64_t>(0, std::min(n, needed_history + s));
    if (output.rows_ != dim || output.cols_ != static_cast<size_t>(t_end)) {
        output.Resize(dim, static_cast<size_t>(t_end));
    }
    // The output must have its final size by now, because q is checked against its column count.
    q = ReuseOutputRing(state->OutputRing(), n, output);
}

void ReadSettings(std::istream& is, int64_t* left_order, int64_t* right_order, int64_t* left_stride,
                  int64_t* right_stride, int64_t* hidden_size) {
    while (is.peek() == '<') {
        std::string token;
        ReadToken(is, token);
        int64_t* target = nullptr;
        if (token == "<LOrder>") target = left_order;
        if (token == "<ROrder>") target = right_order;
        if (token == "<LStride>") target = left_stride;
        if (token == "<RStride>") target = right_stride;
        // Without a hidden_size pointer this token leaves target null, so it ends the loop as an
        // unknown one does.
        if (token == "<HidSize>" && hidden_size != nullptr) target = hidden_size;
        if (target != nullptr) {
            int32_t value = 0;
            ReadBasicType(is, &value);
            *target = value;
        } else if (token == "<LearnRateCoef>" || token == "<BiasLearnRateCoef>" ||
                   token == "<MaxNorm>" || token == "<clip_gradient>") {
            float ignored = 0;
            ReadBasicType(is, &ignored);
        } else {
            return;  // any other token ends the settings
        }
    }
}

}  // namespace kavu::fsmn
