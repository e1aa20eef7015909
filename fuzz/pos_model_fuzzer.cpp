// The part-of-speech tagger's model lines (label TAB feature TAB weight, one a line, as the
// language data's "LaposModelData" section holds them), then a short sentence whose features are
// the model's own, decoded by every decoder.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "postagger/crf_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    CRF_Model model;
    if (!model.load_from_vector(lines)) return 0;
    // Three states with the features of the first model lines, and one unknown feature.
    CRF_Sequence sentence;
    for (size_t i = 0; i < 3; ++i) {
        CRF_State state;
        for (size_t l = i; l < lines.size() && l < i + 3; ++l) {
            const size_t first = lines[l].find('\t');
            const size_t last = lines[l].rfind('\t');
            if (first != std::string::npos && last > first) {
                state.features.push_back(lines[l].substr(first + 1, last - first - 1));
            }
        }
        state.features.push_back("W0_unknown");
        sentence.states.push_back(state);
    }
    try {
        CRF_Sequence viterbi = sentence;
        model.decode_viterbi(viterbi);
        CRF_Sequence lookahead = sentence;
        model.decode_lookahead(lookahead);
        CRF_Model::NBestList nbest;
        CRF_Sequence best = sentence;
        model.decode_nbest(best, nbest, 3, 0.0);
        CRF_Model::LabelProbabilities probabilities;
        CRF_Sequence marginals = sentence;
        model.decode_forward_backward(marginals, probabilities);
    } catch (const std::runtime_error&) {
        // The decoders' report of scores beyond range (weights may be infinite), on standard
        // error.
    }
    return 0;
}
