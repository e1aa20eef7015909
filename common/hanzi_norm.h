// The Han character maps: Kangxi radicals to the unified ideographs they look like
// (`KangxiRadicalMap`), compatibility ideographs (U+F900-U+FAFF and the supplement
// U+2F800-U+2FA1D) to the unified ideographs they are canonically equivalent to
// (`CompatibilityIdeographMap`), and traditional or variant ideographs to simplified ones
// (`HanziSimplifyMap`), with the rewrites that apply them. Built once from compiled-in pairs,
// read-only afterwards, so any thread may use them without a lock.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// True for the UTF-16 units that count as Chinese: U+2E80-U+2EF3, U+2F00-U+2FDF and
// U+4E00-U+9FA5. Extension A, the compatibility ideographs and surrogates do not count.
constexpr bool IsHanziUnit(char16_t unit) {
    return (unit >= 0x2E80 && unit <= 0x2EF3) || (unit >= 0x2F00 && unit <= 0x2FDF) ||
           (unit >= 0x4E00 && unit <= 0x9FA5);
}

// One row of a map: a character and its value, as code points.
struct HanziPair {
    char32_t key;
    char32_t value;
};

class HanziMap {
  public:
    HanziMap(const HanziPair* pairs, std::size_t count);

    // The value of `key`, or 0 when the map has no row for it.
    char32_t Find(char32_t key) const {
        // Below `first` the difference wraps past every size.
        const std::size_t at = static_cast<std::size_t>(key) - head_first_;
        if (at < head_size_) return head_[at];
        return blocks_.size() > 1 ? FindBeyondHead(key) : 0;
    }

    // The rows in rising key order.
    const HanziPair* begin() const { return pairs_; }
    const HanziPair* end() const { return pairs_ + count_; }
    std::size_t size() const { return count_; }

  private:
    // The keys of a map lie in one or two stretches (the compatibility block and its supplement);
    // each stretch is a table indexed by key - first, 0 where there is no row.
    struct Block {
        char32_t first = 0;
        std::vector<char32_t> values;
    };

    char32_t FindBeyondHead(char32_t key) const;

    const HanziPair* pairs_;
    std::size_t count_;
    std::vector<Block> blocks_;
    // The first block, looked up without a loop.
    char32_t head_first_ = 0;
    const char32_t* head_ = nullptr;
    std::size_t head_size_ = 0;
};

const HanziMap& KangxiRadicalMap();
const HanziMap& CompatibilityIdeographMap();
const HanziMap& HanziSimplifyMap();
// The ideographs beyond U+FFFF that the Chinese word lists write, to the characters of the Private
// Use Area that stand in for them on the Chinese roads (tools/hanzi_tables.txt, [stand-in]).
const HanziMap& HanziStandInMap();

// The ideograph that `cp` stands in for, or 0 when `cp` is no stand-in.
char32_t HanziStandInFor(char32_t cp);

// `text` with every stand-in shown as the ideograph it stands in for: a word's name as a stage
// shows it. `text` itself when it holds none.
std::string ShowStandIns(std::string_view text);

// How a road reads Han characters. A Kangxi radical or compatibility ideograph reads as its
// unified ideograph (`unify`); a road that simplifies then reads that ideograph, like every
// traditional or variant one of U+4E00-U+9FA5, as its simplified form (`simplify`).
struct HanziRoad {
    bool unify = true;
    bool simplify = false;
    // The unified ideographs the road can read, or null for all: a radical or compatibility
    // ideograph whose unified ideograph the road cannot read stays as written, so that whatever
    // the road leaves out is named as the text holds it.
    bool (*reads)(char32_t) = nullptr;
    // An ideograph beyond U+FFFF that the Chinese word lists write reads as its stand-in (after its
    // compatibility ideograph, where it is one, reads as it).
    bool stand_in = false;
};

// Fast segmentation, Japanese and the passes before the analysers: traditional characters stay.
inline constexpr HanziRoad kUnifiedHanzi{true, false, nullptr, false};
// The Cantonese analysers that read traditional text and the mixed analyser: traditional
// characters stay, and the ideographs beyond U+FFFF read as their stand-ins.
inline constexpr HanziRoad kTraditionalChineseHanzi{true, false, nullptr, true};
// The Mandarin family and its dialects, whose dictionaries hold simplified characters.
inline constexpr HanziRoad kSimplifiedHanzi{true, true, nullptr, true};

// What `cp` reads as on `road`: `cp` itself when no map changes it. A value is not looked up again
// in the map that gave it.
char32_t HanziReading(char32_t cp, const HanziRoad& road);

// `text` read on `road`, a character at a time: each character of `text` gives exactly one of
// the result, and a byte that begins no strict UTF-8 sequence is a character that stays as it is.
// So the result and `text` can be walked side by side (Utf8CharacterLength), even where a
// character changes its length (a supplement ideograph takes four bytes, its unified ideograph
// mostly three). When a character changes, `out` receives the whole result and the call returns
// true; otherwise `out` is left alone and the call returns false.
bool RewriteHanzi(std::string_view text, const HanziRoad& road, std::string& out);

// The same on UTF-16 text: a surrogate pair is one character, a lone surrogate stays.
bool RewriteHanziUnits(std::u16string& text, const HanziRoad& road);

// In place, on strict UTF-8 only: NormalizeHanzi reads the radicals and compatibility ideographs
// as their unified ideographs, SimplifyHanzi reads the traditional and variant ideographs as
// simplified ones. Text that is not strict UTF-8 throws std::range_error and stays as it was.
void NormalizeHanzi(std::string& text);
void SimplifyHanzi(std::string& text);
