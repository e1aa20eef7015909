// A vyr network stream as the language data stores it (int32 length, then a "<Nnet>" or
// "<QuantNnet>" payload), read as the language-data reader reads it; a network that loads is then
// run over three frames of a fixed input, so that what the reader accepted is also used.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <new>

#include "fuzz/fuzz_support.h"
#include "tts/engine/embedded/source/vyr/am/vyr_evaluator.h"
#include "tts/engine/embedded/source/vyr/am/vyr_net.h"

namespace {

// Bounds the evaluation's work, not the reader's.
constexpr size_t kMaxEvaluatedDim = 4096;
constexpr size_t kFrames = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FilePtr file = kelpie_fuzz::MemoryFile(data, size);
    std::unique_ptr<kavu::vyrLayerList> net;
    if (LoadNetStreamStatus(file.get(), net) != 0 || net == nullptr || net->empty()) return 0;
    const size_t rows = (*net)[0].GetInputDim();
    if (rows == 0 || rows > kMaxEvaluatedDim) return 0;
    for (size_t i = 0; i < net->size(); ++i) {
        if ((*net)[i].GetOutputDim() > kMaxEvaluatedDim) return 0;
    }
    try {
        kavu::vyrNet evaluator(net.get());
        evaluator.input_.Resize(rows, kFrames);
        for (size_t c = 0; c < kFrames; ++c) {
            for (size_t r = 0; r < rows; ++r) {
                evaluator.input_.At(r, c) = static_cast<float>((r * 7 + c * 3) % 11) / 5.0f - 1.0f;
            }
        }
        for (size_t frame = 0; frame < kFrames; ++frame) {
            evaluator.logLikelihood(static_cast<int32_t>(frame));
        }
    } catch (const std::exception&) {
        // The runtime's refusal of a network it cannot run, with its line on standard error.
    }
    return 0;
}
