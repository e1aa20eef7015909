// A text as editors and joins leave it with byte-order marks, for the targets whose readers read a
// text without them: the same text must read alike with and without.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelpie_fuzz {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A choice of places for `text`, made of its bytes, so that each input is marked its own way.
inline uint64_t MarkChoice(std::string_view text) {
    uint64_t hash = 14695981039346656037u;
    for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211u;
    return hash;
}

// `text` with a mark at its start, where an editor saves one, and, as the bits of `choice` pick
// them in turn, one or two more at the start of a line (where a joined file began) and one after
// a byte below 0x80 inside a line (where a file without a last line feed ended). A mark goes only
// where it cannot make one with the bytes around it: no mark holds a byte below 0x80.
inline std::string Marked(std::string_view text, uint64_t choice) {
    std::string marked(kByteOrderMark);
    unsigned bit = 0;
    const auto pick = [&] {
        const bool picked = ((choice >> (bit % 64)) & 1) != 0;
        ++bit;
        return picked;
    };
    for (const char c : text) {
        marked += c;
        if (c == '\n') {
            if (pick()) marked += kByteOrderMark;
            if (pick()) marked += kByteOrderMark;
        } else if (static_cast<unsigned char>(c) < 0x80 && pick() && pick() && pick()) {
            marked += kByteOrderMark;
        }
    }
    return marked;
}

}  // namespace kelpie_fuzz
