// The part-of-speech model ("POS_HMM_FILE"), read from a path, then a chunk of three words tagged
// with an empty dictionary (every word unknown).
#include <cstddef>
#include <cstdint>
#include <string>

#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/pos_tagger.h"
#include "externals/vived_eviv/src/seg_result.h"
#include "fuzz/ws_scratch_file.h"

namespace {
ws::CoreDict* EmptyDict() {
    static ws::CoreDict* dict = [] {
        auto* d = new ws::CoreDict;
        d->init("");  // inited, with nothing in it
        return d;
    }();
    return dict;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    EmptyDict();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = kelpie_fuzz::WriteScratchFile(data, size);
    ws::PosTagger tagger;
    if (tagger.init(EmptyDict(), path.c_str()) != 0) return 0;
    ws::SegResultImp result;
    const std::string text = "中国人民的";
    if (result.init(text.data(), static_cast<uint32_t>(text.size()), 2, 0, nullptr, true,
                    nullptr) != 0) {
        return 0;
    }
    ws::TokenizeContext& state = *result.context();
    if (!state.init(result.units(), result.normalised(), result.unitCount())) return 0;
    state.segmentResult.nodes[0].length = 2;
    state.segmentResult.nodes[1].length = 0;
    tagger.tag_pos(&result);
    return 0;
}
