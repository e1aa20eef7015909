#include "common/hanzi_norm.h"

#include <stdexcept>

#include "common/hanzi_tables.h"
#include "common/utf8_codec.h"

namespace {

// Keys further apart than this start a new block of a map's table.
constexpr char32_t kBlockGap = 256;

}  // namespace

HanziMap::HanziMap(const HanziPair* pairs, std::size_t count) : pairs_(pairs), count_(count) {
    // The generator guarantees rising keys.
    for (std::size_t i = 0; i < count; ++i) {
        const HanziPair& pair = pairs[i];
        if (blocks_.empty() ||
            pair.key - blocks_.back().first >= blocks_.back().values.size() + kBlockGap) {
            blocks_.push_back(Block{pair.key, {}});
        }
        Block& block = blocks_.back();
        block.values.resize(pair.key - block.first + 1, 0);
        block.values[pair.key - block.first] = pair.value;
    }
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

char32_t HanziReading(char32_t cp, const HanziRoad& road) {
    char32_t reading = cp;
    if (road.unify) {
        char32_t unified = 0;
        if (cp >= 0x2F00 && cp <= 0x2FDF) {
            unified = KangxiRadicalMap().Find(cp);
        } else if ((cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x2F800 && cp <= 0x2FA1F)) {
            unified = CompatibilityIdeographMap().Find(cp);
        }
        if (unified != 0 && (road.reads == nullptr || road.reads(unified))) reading = unified;
    }
    if (road.simplify && reading >= 0x4E00 && reading <= 0x9FA5) {
        if (const char32_t simplified = HanziSimplifyMap().Find(reading)) reading = simplified;
    }
    return reading;
}

namespace {

// Only characters of these lead bytes can change: U+2F00-U+2FDF (E2), U+4E00-U+9FA5 (E4-E9),
// U+F900-U+FAFF (EF) and U+2F800-U+2FA1F (F0).
constexpr bool MayChange(unsigned char lead) {
    return lead == 0xE2 || (lead >= 0xE4 && lead <= 0xE9) || lead == 0xEF || lead == 0xF0;
}

char32_t DecodeUtf8(const unsigned char* bytes, std::size_t length) {
    char32_t cp = bytes[0] & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (bytes[k] & 0x3F);
    return cp;
}

void AppendUtf16(char32_t cp, std::u16string& out) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
        return;
    }
    out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
}

void RewriteStrictUtf8(std::string& text, const HanziRoad& road) {
    // The message that the UTF-16 conversion throws with.
    if (!IsStrictUtf8(text)) throw std::range_error("wstring_convert::from_bytes");
    std::string rewritten;
    if (RewriteHanzi(text, road, rewritten)) text = std::move(rewritten);
}

}  // namespace

bool RewriteHanzi(std::string_view text, const HanziRoad& road, std::string& out) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string rewritten;
    bool changed = false;
    std::size_t copied = 0;  // text before this is in `rewritten`
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        const std::size_t length = Utf8CharacterLength(text, i);
        if (length < 3 || !MayChange(lead)) {
            i += length;
            continue;
        }
        const char32_t cp = DecodeUtf8(bytes + i, length);
        const char32_t reading = HanziReading(cp, road);
        if (reading != cp) {
            if (!changed) rewritten.reserve(text.size() + 16);
            changed = true;
            rewritten.append(text.data() + copied, i - copied);
            char encoded[4];
            rewritten.append(encoded, static_cast<std::size_t>(EncodeUtf8(reading, encoded)));
            copied = i + length;
        }
        i += length;
    }
    if (!changed) return false;
    rewritten.append(text.data() + copied, text.size() - copied);
    out = std::move(rewritten);
    return true;
}

bool RewriteHanziUnits(std::u16string& text, const HanziRoad& road) {
    std::u16string rewritten;
    bool changed = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        std::size_t length = 1;
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            length = 2;
            cp = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        }
        const char32_t reading = HanziReading(cp, road);
        if (reading != cp) {
            if (!changed) rewritten.reserve(text.size() + 8);
            changed = true;
            rewritten.append(text, copied, i - copied);
            AppendUtf16(reading, rewritten);
            copied = i + length;
        }
        i += length;
    }
    if (!changed) return false;
    rewritten.append(text, copied, std::u16string::npos);
    text = std::move(rewritten);
    return true;
}

void NormalizeHanzi(std::string& text) { RewriteStrictUtf8(text, HanziRoad{true, false, nullptr}); }
void SimplifyHanzi(std::string& text) { RewriteStrictUtf8(text, HanziRoad{false, true, nullptr}); }
