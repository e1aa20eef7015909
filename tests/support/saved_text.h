// Text files as other editors save them, for the tables of the readers of text files: the same
// lines in UTF-16, and the faults that no text of ours holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace saved_text {

// `utf8` in UTF-16 (little- or big-endian, with or without its byte-order mark), as an editor
// writes it when told to. Bytes that are not UTF-8 go over as U+FFFD.
inline std::string Utf16(std::string_view utf8, bool big_endian, bool byte_order_mark) {
    std::string out;
    const auto unit = [&](uint32_t value) {
        const char high = static_cast<char>(value >> 8);
        const char low = static_cast<char>(value & 0xFF);
        out += big_endian ? high : low;
        out += big_endian ? low : high;
    };
    if (byte_order_mark) unit(0xFEFF);
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
        uint32_t code = length == 1   ? lead
                        : length == 2 ? lead & 0x1F
                        : length == 3 ? lead & 0x0F
                                      : lead & 0x07;
        bool good = lead < 0x80 || (lead >= 0xC2 && lead <= 0xF4 && i + length <= utf8.size());
        for (size_t k = 1; good && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            good = next >> 6 == 2;
            code = code << 6 | (next & 0x3F);
        }
        i += good ? length : 1;
        if (!good) code = 0xFFFD;
        if (code < 0x10000) {
            unit(code);
        } else {
            unit(0xD800 + ((code - 0x10000) >> 10));
            unit(0xDC00 + ((code - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// The four UTF-16 forms of a text, with names for the rows they make.
struct Utf16Form {
    const char* name;
    bool big_endian;
    bool byte_order_mark;
};
inline constexpr Utf16Form kUtf16Forms[] = {
    {"UTF-16 LE with its mark", false, true},
    {"UTF-16 BE with its mark", true, true},
    {"UTF-16 LE without a mark", false, false},
    {"UTF-16 BE without a mark", true, false},
};

// The reason that TextLines gives for each form, after "has bad content at line 1: ".
inline std::string Utf16Reason(const Utf16Form& form) {
    const std::string order = form.big_endian ? "big-endian" : "little-endian";
    return form.byte_order_mark ? "UTF-16 text (" + order + ", by its byte-order mark), not UTF-8"
                                : "a NUL byte: the file looks like UTF-16 text (" + order +
                                      ") without a byte-order mark, not UTF-8";
}

}  // namespace saved_text
