#include "common/latin_letters.h"

#include <utf8proc.h>

#include <array>
#include <cstdint>

namespace {

// Every Latin letter whose canonical decomposition is an ASCII letter with marks lies in these
// blocks (Latin-1 Supplement to Latin Extended-B, Latin Extended Additional, and the Kelvin and
// Angstrom signs, which are K and Å), and so do the letters of the table below; outside them
// nothing is looked up.
constexpr struct {
    char32_t first;
    char32_t end;
} kBlocks[] = {{0xC0, 0x250}, {0x1E00, 0x1F00}, {0x212A, 0x212C}};

constexpr std::size_t Count() {
    std::size_t count = 0;
    for (const auto& block : kBlocks) count += block.end - block.first;
    return count;
}
constexpr std::size_t kCount = Count();

// The letters that do not decompose, as English spells them.
constexpr struct {
    char32_t letter;
    std::string_view base;
} kUndecomposed[] = {
    {0x00C6, "Ae"}, {0x00E6, "ae"}, {0x0152, "Oe"}, {0x0153, "oe"}, {0x00D8, "O"}, {0x00F8, "o"},
    {0x1E9E, "SS"}, {0x00DF, "ss"}, {0x0141, "L"},  {0x0142, "l"},  {0x0110, "D"}, {0x0111, "d"},
    {0x00DE, "Th"}, {0x00FE, "th"}, {0x00D0, "D"},  {0x00F0, "d"},
};

std::string_view UndecomposedBase(char32_t cp) {
    for (const auto& entry : kUndecomposed) {
        if (entry.letter == cp) return entry.base;
    }
    return {};
}

bool IsAsciiLetter(utf8proc_int32_t cp) {
    return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
}

struct Base {
    char text[3] = {};  // two letters at most: a letter decomposes to one letter and marks
    uint8_t size = 0;
};

// Appends `text` to `base`; false when it does not fit.
bool Append(std::string_view text, Base* base) {
    if (text.empty() || base->size + text.size() > sizeof base->text - 1) return false;
    base->size = static_cast<uint8_t>(base->size + text.copy(base->text + base->size, text.size()));
    return true;
}

// The base of `cp` from the table, or from Unicode's decomposition through utf8proc.
Base Decomposed(char32_t cp) {
    Base base;
    if (Append(UndecomposedBase(cp), &base)) return base;
    utf8proc_int32_t parts[8];
    int boundclass = 0;
    const utf8proc_ssize_t count = utf8proc_decompose_char(
        static_cast<utf8proc_int32_t>(cp), parts, 8,
        static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_STRIPMARK), &boundclass);
    // A letter that does not decompose stays itself, and is no letter with marks.
    if (count < 1 || count > 8 || (count == 1 && parts[0] == static_cast<utf8proc_int32_t>(cp))) {
        return Base();
    }
    for (utf8proc_ssize_t k = 0; k < count; ++k) {
        const char letter = static_cast<char>(parts[k]);
        // Ǣ is Æ with a macron.
        const std::string_view text = IsAsciiLetter(parts[k])
                                          ? std::string_view(&letter, 1)
                                          : UndecomposedBase(static_cast<char32_t>(parts[k]));
        if (!Append(text, &base)) return Base();
    }
    return base;
}

const std::array<Base, kCount>& Bases() {
    static const std::array<Base, kCount> bases = [] {
        std::array<Base, kCount> made;
        std::size_t i = 0;
        for (const auto& block : kBlocks) {
            for (char32_t cp = block.first; cp < block.end; ++cp) made[i++] = Decomposed(cp);
        }
        return made;
    }();
    return bases;
}

}  // namespace

std::string_view LatinLetterBase(char32_t cp) {
    std::size_t index = 0;
    for (const auto& block : kBlocks) {
        if (cp < block.first) return {};
        if (cp < block.end) {
            const Base& base = Bases()[index + (cp - block.first)];
            return std::string_view(base.text, base.size);
        }
        index += block.end - block.first;
    }
    return {};
}

bool IsCombiningMark(char32_t cp) {
    if (cp > 0x10FFFF) return false;
    const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(cp));
    return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC ||
           category == UTF8PROC_CATEGORY_ME;
}
