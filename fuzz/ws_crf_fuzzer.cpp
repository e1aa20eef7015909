// The segmenter's CRF model, loaded in place from a buffer of exactly its size; then a short
// text scored position by position and decoded.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "externals/vived_eviv/src/crf_feature_score.h"
#include "externals/vived_eviv/src/crf_model.h"
#include "externals/vived_eviv/src/encode_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::unique_ptr<char[]> image(new char[size + 1]);
    std::memcpy(image.get(), data, size);
    vex_crf::CrfModel model;
    if (model.LoadModel(image.get(), size) != 0) return 0;
    ws::CrfWordSegmentFeatureScore scorer;
    model.SetScorer(&scorer);
    const std::u16string text = ws::EncodeConverter::utf8ToUtf16("中国人民x");
    ws::WordSegmentInput input;
    input.Init(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()));
    input.cache.Init(&model, model.contextCount(), input.text, input.length, true);
    vex_crf::Lattice lattice;
    if (lattice.InitLattice(input.length, model.tagCount()) != 0) return 0;
    for (int p = 0; p < input.length; ++p) {
        for (int t = 0; t < model.tagCount(); ++t) lattice.Node(p, t)->active = 1;
    }
    vex_crf::LatticeViterbiDecoder().Decode(lattice, &input, model);
    return 0;
}
