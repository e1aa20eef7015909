#include "common/hanzi_norm.h"

#include "common/hanzi_tables.h"
#include "common/text_convert.h"

HanziMap::HanziMap(const HanziPair* pairs, std::size_t count) : pairs_(pairs), count_(count) {
    if (count == 0) return;
    // The generator guarantees rising keys, so the first and last rows bound the dense table.
    first_key_ = pairs[0].key;
    values_.assign(static_cast<std::size_t>(pairs[count - 1].key - first_key_) + 1, 0);
    for (std::size_t i = 0; i < count; ++i) values_[pairs[i].key - first_key_] = pairs[i].value;
}

const HanziMap& KangxiRadicalMap() {
    static const HanziMap map(kKangxiRadicalPairs, kKangxiRadicalPairsCount);
    return map;
}

const HanziMap& CompatibilityIdeographMap() {
    static const HanziMap map(kCompatibilityIdeographPairs, kCompatibilityIdeographPairsCount);
    return map;
}

const HanziMap& HanziSimplifyMap() {
    static const HanziMap map(kHanziSimplifyPairs, kHanziSimplifyPairsCount);
    return map;
}

namespace {

void Simplify(std::u16string& text) {
    const HanziMap& map = HanziSimplifyMap();
    for (char16_t& unit : text) {
        if (!IsHanziUnit(unit)) continue;
        if (const char16_t value = map.Find(unit)) unit = value;
    }
}

void Normalize(std::u16string& text) {
    const HanziMap& radicals = KangxiRadicalMap();
    const HanziMap& compatibility = CompatibilityIdeographMap();
    for (char16_t& unit : text) {
        // The compatibility map finds nothing outside its own block.
        const char16_t value = IsHanziUnit(unit) ? radicals.Find(unit) : compatibility.Find(unit);
        if (value != 0) unit = value;
    }
}

void RewriteUtf8(std::string& text, void (*rewrite)(std::u16string&)) {
    std::u16string units;
    Utf8ToUtf16(text, units);  // throws before anything changes
    rewrite(units);
    text = Utf16ToUtf8(units);
}

}  // namespace

void NormalizeHanziUnits(std::u16string& text) { Normalize(text); }
void SimplifyHanziUnits(std::u16string& text) { Simplify(text); }
void NormalizeHanzi(std::string& text) { RewriteUtf8(text, Normalize); }
void SimplifyHanzi(std::string& text) { RewriteUtf8(text, Simplify); }
