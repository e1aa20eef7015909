#include "tts/engine/embedded/source/vyr/am/vyr_net/fsmn_taps.h"

#include <string>

#include "tts/engine/embedded/source/vyr/am/vyr_kaldi_utility.h"
#include "tts/engine/embedded/source/vyr/am/vyr_log.h"
#include "tts/engine/embedded/source/vyr/kaldi/io_funcs.h"

namespace kavu::fsmn {

int64_t ReuseOutputRing(const vyrFloatRuntimeMatrix& ring, int64_t n,
                        vyrFloatRuntimeMatrix& output) {
    const int64_t q = std::min<int64_t>(n, static_cast<int64_t>(ring.count_));
    if (q <= 0) return 0;
    if (static_cast<size_t>(q) > output.cols_ || ring.rows_ != output.rows_) {
        VyrError("ColView", __FILE__, __LINE__, "requested column out of range");
    }
    for (int64_t i = 0; i < q; ++i) {
        std::memcpy(output.Col(i), ring.Col((ring.head_ + i) % ring.cols_),
                    output.rows_ * sizeof(float));
    }
    return q;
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
