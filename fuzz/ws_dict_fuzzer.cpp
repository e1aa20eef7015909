// The segmenter's dictionary file ("lorvane.dict"), mapped from a path as the segmenter maps it,
// then for the first words it lists: their records decoded, their pinyin and part-of-speech texts
// read, and the longest-match and all-match lookups over them.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/core_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = kelpie_fuzz::InputPath(data, size);
    ws::CoreDict dict;
    if (!dict.init(path)) return 0;
    ws::DATDict* master = dict.getMasterDATDict();
    std::vector<std::pair<std::string, int32_t>> entries;
    master->listAllEntries([&entries](const std::string& key, int32_t value) {
        if (entries.size() < 32) entries.emplace_back(key, value);
    });
    ws::CoreDictImpl* impl = dict.getCoreDict();
    std::u16string text;
    for (const auto& [key, value] : entries) {
        ws::CoreDictWord word;
        impl->getValue(value, &word);
        const std::u16string units(reinterpret_cast<const char16_t*>(key.data()), key.size() / 2);
        text += units;
        const std::string utf8 = ws::EncodeConverter::utf16ToUtf8(units);
        std::map<std::string, std::string> pinyin;
        dict.getPinyin(utf8, pinyin);
        std::string reading;
        dict.getPinyin(utf8, "n", reading, master);
        std::map<std::string, float> props;
        dict.getPosProp(utf8, props);
        dict.getWordId(utf8.data(), static_cast<int>(utf8.size()));
    }
    const auto* textUnits = reinterpret_cast<const uint16_t*>(text.data());
    for (size_t at = 0; at < text.size(); ++at) {
        int matched = 0;
        dict.matchLongest(textUnits + at, static_cast<int>(text.size() - at), &matched);
    }
    ws::TrieBase::MatchInfo out[16];
    impl->matchAll(reinterpret_cast<const char*>(textUnits), static_cast<int>(2 * text.size()), out,
                   16, nullptr);
    impl->getTotalFreq(nullptr);
    return 0;
}
