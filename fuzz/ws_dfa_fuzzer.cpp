// The segmenter's DFA file (loaded from a path, as the recogniser does), then searches at every
// position of a few texts.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/nfa_builder.h"
#include "fuzz/ws_scratch_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& path = kelpie_fuzz::WriteScratchFile(data, size);
    ws::CNFABuilder dfa;
    std::set<int> types;
    if (dfa.Init(path.c_str(), types) != 0) return 0;
    for (const char* text : {"12:30", "2024年5月", "138-1234x", "ab12", "第十二", "a"}) {
        const std::u16string units = ws::EncodeConverter::utf8ToUtf16(text);
        const auto* start = reinterpret_cast<const uint16_t*>(units.data());
        for (size_t at = 0; at < units.size(); ++at) {
            ws::regnode record;
            int length = 0;
            dfa.SearchForDFA(start + at, record, length, static_cast<int>(units.size() - at));
        }
    }
    return 0;
}
