// The Han character maps: Kangxi radicals to the unified ideographs they look like
// (`KangxiRadicalMap`), compatibility ideographs to the unified ideographs they are canonically
// equivalent to (`CompatibilityIdeographMap`), and traditional or variant ideographs to simplified
// ones (`HanziSimplifyMap`), with the rewrites that apply them. Built once from compiled-in pairs,
// read-only afterwards, so any thread may use them without a lock.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// True for the UTF-16 units that count as Chinese: U+2E80-U+2EF3, U+2F00-U+2FDF and
// U+4E00-U+9FA5. Extension A, the compatibility ideographs and surrogates do not count.
constexpr bool IsHanziUnit(char16_t unit) {
    return (unit >= 0x2E80 && unit <= 0x2EF3) || (unit >= 0x2F00 && unit <= 0x2FDF) ||
           (unit >= 0x4E00 && unit <= 0x9FA5);
}

// One row of a map. Every key and value is a single BMP character.
struct HanziPair {
    char16_t key;
    char16_t value;
};

class HanziMap {
  public:
    HanziMap(const HanziPair* pairs, std::size_t count);

    // The value of `key`, or 0 when the map has no row for it.
    char16_t Find(char16_t key) const {
        const std::size_t at = static_cast<std::size_t>(key) - first_key_;
        return key >= first_key_ && at < values_.size() ? values_[at] : 0;
    }

    // The rows in rising key order.
    const HanziPair* begin() const { return pairs_; }
    const HanziPair* end() const { return pairs_ + count_; }
    std::size_t size() const { return count_; }

  private:
    const HanziPair* pairs_;
    std::size_t count_;
    char16_t first_key_ = 0;
    std::vector<char16_t> values_;  // indexed by key - first_key_; 0 where there is no row
};

const HanziMap& KangxiRadicalMap();
const HanziMap& CompatibilityIdeographMap();
const HanziMap& HanziSimplifyMap();

// Replace every unit that has a row in the map by the row's value, in one pass: a value written is
// not looked up again. NormalizeHanzi rewrites the Han units (IsHanziUnit) through the radical map
// and the compatibility ideographs (U+F900-U+FAFF, which are not Han units) through theirs;
// SimplifyHanzi rewrites the Han units through the simplify map. Malformed UTF-8 throws
// std::range_error as Utf8ToUtf16 does, and leaves `text` as it was.
void NormalizeHanzi(std::string& text);
void SimplifyHanzi(std::string& text);

// The same rewrites on UTF-16 text, for callers that already hold it.
void NormalizeHanziUnits(std::u16string& text);
void SimplifyHanziUnits(std::u16string& text);
