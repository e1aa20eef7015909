// The segmenter's dictionary file ("lorvane.dict"), loaded in place from a buffer of exactly its
// size; then word lookups, longest and all matches, and the decoding of every record handed out.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "externals/vived_eviv/src/dat_dict.h"
#include "externals/vived_eviv/src/encode_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared before dict, so the bytes that dict is loaded from in place outlive it. The extra
    // byte keeps the array non-empty for an empty input and is not counted in the size given to
    // loadDict.
    std::unique_ptr<char[]> image(new char[size + 1]);
    std::memcpy(image.get(), data, size);
    ws::DATDict dict;
    if (dict.loadDict(image.get(), static_cast<uint32_t>(size)) != 0) return 0;
    const ws::ValueParser parser;
    for (const char* word : {"中", "中国", "中国人", "abc", "新词", "x1"}) {
        const int id = dict.getWordId(word, static_cast<uint32_t>(std::strlen(word)));
        const std::u16string units = ws::EncodeConverter::utf8ToUtf16(word);
        int matched = 0;
        dict.matchLongest(reinterpret_cast<const uint16_t*>(units.data()),
                          static_cast<uint32_t>(units.size()), &matched);
        ws::TrieBase::MatchInfo out[8];
        // Lengths here are in bytes, where matchLongest takes UTF-16 units: "中国" is 2 units, so 4
        // bytes. The 8 is the capacity of out.
        dict.matchAll(reinterpret_cast<const char*>(units.data()),
                      static_cast<uint32_t>(units.size() * 2), out, 8);
        // The id goes on unchecked, so words the dictionary lacks take the record calls too.
        const char* record = dict.wordRecord(id);
        ws::CoreDictWord decoded;
        std::string pinyin;
        std::string pos;
        if (parser.parse(id, record, &decoded) == 0 && decoded.text != nullptr) {
            // Copying reads every byte that the decoded length claims.
            pinyin.assign(decoded.text, decoded.textLength);
        }
        parser.getAllpinyin(id, record, pinyin, pos);
        const char* value = nullptr;
        float weight = 0;
        dict.getValue(id, &value, &weight);
    }
    return 0;
}
