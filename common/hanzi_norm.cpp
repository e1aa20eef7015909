#include "common/hanzi_norm.h"

#include <algorithm>
#include <array>
#include <cstring>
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
    if (!blocks_.empty()) {
        head_first_ = blocks_[0].first;
        head_ = blocks_[0].values.data();
        head_size_ = blocks_[0].values.size();
    }
}

char32_t HanziMap::FindBeyondHead(char32_t key) const {
    for (std::size_t b = 1; b < blocks_.size(); ++b) {
        const std::size_t at = static_cast<std::size_t>(key) - blocks_[b].first;
        if (at < blocks_[b].values.size()) return blocks_[b].values[at];
    }
    return 0;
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

const HanziMap& HanziStandInMap() {
    static const HanziMap map(kHanziStandInPairs, kHanziStandInPairsCount);
    return map;
}

char32_t HanziStandInFor(char32_t cp) {
    // The generator gives the stand-ins one after another from U+E000.
    const std::size_t at = static_cast<std::size_t>(cp) - 0xE000;
    return at < kHanziStandInPairsCount ? kHanziStandInIdeographs[at] : 0;
}

std::string ShowStandIns(std::string_view text) {
    // A stand-in's UTF-8 begins with EE (U+E000-U+EFFF) or EF (U+F000-U+F8FF).
    std::size_t at = text.find_first_of("\xEE\xEF");
    if (at == std::string_view::npos) return std::string(text);
    std::string shown(text.substr(0, at));
    while (at < text.size()) {
        const std::size_t length = Utf8CharacterLength(text, at);
        char32_t cp = 0;
        if (length == 3) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(text.data() + at);
            cp = static_cast<char32_t>((bytes[0] & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 |
                                       (bytes[2] & 0x3F));
        }
        if (const char32_t ideograph = cp != 0 ? HanziStandInFor(cp) : 0) {
            char encoded[4];
            shown.append(encoded, static_cast<std::size_t>(EncodeUtf8(ideograph, encoded)));
        } else {
            shown.append(text.data() + at, length);
        }
        at += length;
    }
    return shown;
}

namespace {

// The four maps, found once for the many short texts that a sentence's segments are.
struct Maps {
    const HanziMap& radicals;
    const HanziMap& compatibility;
    const HanziMap& simplify;
    const HanziMap& stand_in;
};

const Maps& TheMaps() {
    static const Maps maps{KangxiRadicalMap(), CompatibilityIdeographMap(), HanziSimplifyMap(),
                           HanziStandInMap()};
    return maps;
}

// A road's reading with the maps at hand, for the loops over a text.
class RoadReading {
  public:
    explicit RoadReading(const HanziRoad& road)
        : road_(road),
          radicals_(TheMaps().radicals),
          compatibility_(TheMaps().compatibility),
          simplify_(TheMaps().simplify),
          stand_in_(TheMaps().stand_in) {}

    char32_t operator()(char32_t cp) const {
        char32_t reading = cp;
        if (road_.unify) {
            char32_t unified = 0;
            if (cp >= 0x2F00 && cp <= 0x2FDF) {
                unified = radicals_.Find(cp);
            } else if ((cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0x2F800 && cp <= 0x2FA1F)) {
                unified = compatibility_.Find(cp);
            }
            if (unified != 0 && (road_.reads == nullptr || road_.reads(unified))) {
                reading = unified;
            }
        }
        if (road_.simplify && reading >= 0x4E00 && reading <= 0x9FA5) {
            if (const char32_t simplified = simplify_.Find(reading)) reading = simplified;
        }
        if (road_.stand_in && reading > 0xFFFF) {
            if (const char32_t stand_in = stand_in_.Find(reading)) reading = stand_in;
        }
        return reading;
    }

  private:
    const HanziRoad& road_;
    const HanziMap& radicals_;
    const HanziMap& compatibility_;
    const HanziMap& simplify_;
    const HanziMap& stand_in_;
};

// Which lead bytes may begin a character that a road changes: U+2F00-U+2FDF (E2),
// U+F900-U+FAFF (EF) and U+2F800-U+2FA1F (F0) when the road unifies, U+4E00-U+9FA5 (E4-E9) when
// it simplifies.
using LeadTable = std::array<bool, 256>;

LeadTable Leads(bool unify, bool simplify) {
    LeadTable leads{};
    for (unsigned lead = 0xE4; lead <= 0xE9; ++lead) leads[lead] = simplify;
    for (unsigned lead : {0xE2u, 0xEFu, 0xF0u}) leads[lead] = unify;
    return leads;
}

// The table of each pair of flags, made once.
const LeadTable& LeadsOf(const HanziRoad& road) {
    static const LeadTable tables[4] = {Leads(false, false), Leads(false, true), Leads(true, false),
                                        Leads(true, true)};
    return tables[(road.unify ? 2 : 0) + (road.simplify ? 1 : 0)];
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

char32_t HanziReading(char32_t cp, const HanziRoad& road) { return RoadReading(road)(cp); }

namespace {

// The next byte from `from` on that may begin a character the road changes, or the text's size.
// Every other byte stays, and such a byte never lies inside a character (only continuation bytes
// do), so the search needs no character boundaries. A road that does not simplify changes only
// characters of three rare lead bytes, which memchr finds fastest in a long text; each is searched
// again only when passed.
class CandidateFinder {
  public:
    CandidateFinder(std::string_view text, const HanziRoad& road)
        : bytes_(reinterpret_cast<const unsigned char*>(text.data())),
          size_(text.size()),
          leads_(LeadsOf(road)),
          stand_in_(road.stand_in),
          by_search_(!road.simplify && text.size() >= kSearchFrom) {}

    std::size_t Next(std::size_t from) {
        for (;;) {
            from = by_search_ ? Search(from) : Walk(from);
            if (from >= size_ || BlockMayChange(from)) return from;
            ++from;  // a lead byte outside the blocks: its continuation bytes are no candidates
        }
    }

  private:
    std::size_t Walk(std::size_t from) const {
        while (from < size_ && (bytes_[from] < 0xE2 || !leads_[bytes_[from]])) ++from;
        return from;
    }

    std::size_t Search(std::size_t from) {
        std::size_t next = size_;
        for (int k = 0; k < 3; ++k) {
            if (!searched_[k] || found_[k] < from) {
                searched_[k] = true;
                const void* hit = std::memchr(bytes_ + from, kRareLeads[k], size_ - from);
                found_[k] =
                    hit != nullptr
                        ? static_cast<std::size_t>(static_cast<const unsigned char*>(hit) - bytes_)
                        : size_;
            }
            next = std::min(next, found_[k]);
        }
        return next;
    }

    // The second byte narrows a rare lead to the block a map has keys in: U+2F00-U+2FFF after E2,
    // U+F900-U+FAFF after EF, U+2F000-U+2FFFF after F0 (U+20000-U+32FFF on a road with
    // stand-ins). (Punctuation such as “ ” … — begins with E2 too.)
    bool BlockMayChange(std::size_t at) const {
        const unsigned char second = at + 1 < size_ ? bytes_[at + 1] : 0;
        switch (bytes_[at]) {
            case 0xE2:
                return second >= 0xBC && second <= 0xBF;
            case 0xEF:
                return second >= 0xA4 && second <= 0xAB;
            case 0xF0:
                // U+20000-U+2FFFF and U+30000-U+323AF hold the ideographs that stand-ins stand
                // in for.
                return second == 0xAF || (stand_in_ && second >= 0xA0 && second <= 0xB2);
            default:
                return true;
        }
    }

    static constexpr unsigned char kRareLeads[3] = {0xE2, 0xEF, 0xF0};
    // Below this many bytes a plain walk costs less than three searches.
    static constexpr std::size_t kSearchFrom = 256;

    const unsigned char* bytes_;
    std::size_t size_;
    const LeadTable& leads_;
    bool stand_in_;
    bool by_search_;
    std::size_t found_[3] = {0, 0, 0};  // where each rare lead was last found, or the size
    bool searched_[3] = {false, false, false};
};

}  // namespace

bool RewriteHanzi(std::string_view text, const HanziRoad& road, std::string& out) {
    CandidateFinder candidates(text, road);
    std::size_t i = candidates.Next(0);
    if (i >= text.size()) return false;  // the most common case, and the cheapest
    const RoadReading read(road);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::string rewritten;
    bool changed = false;
    std::size_t copied = 0;  // text before this is in `rewritten`
    for (; i < text.size(); i = candidates.Next(i)) {
        const std::size_t length = Utf8CharacterLength(text, i);
        if (length == 1) {
            ++i;
            continue;
        }
        const char32_t cp = DecodeUtf8(bytes + i, length);
        const char32_t reading = read(cp);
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
    const RoadReading read(road);
    std::u16string rewritten;
    bool changed = false;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        if (unit < 0x2F00) {  // no map has a key below
            ++i;
            continue;
        }
        std::size_t length = 1;
        char32_t cp = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            length = 2;
            cp = 0x10000 + ((char32_t{unit} - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        }
        const char32_t reading = read(cp);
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
