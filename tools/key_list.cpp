/*
 * Reads a text list into keys and values for a trie, and turns stored keys back into readable
 * text. ReadKeyList appends to `keys` and stops at the first bad line, leaving the entries of
 * earlier lines in place; KeyText undoes its UTF-16 conversion.
 */
#include "tools/key_list.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/string_helpers.h"
#include "externals/vived_eviv/src/encode_converter.h"
#include "tools/table_text.h"

bool ReadKeyList(const std::string& path, bool utf16, std::vector<KeyEntry>& keys,
                 std::string& error) {
    const std::optional<std::string> list = ReadTableText(path, error);
    if (!list) return false;
    TextLines lines(*list);
    if (!lines.Fault().empty()) {
        error = ResourceRefusal(path, lines.FaultReason());
        return false;
    }
    std::string_view view;
    while (lines.Next(view)) {
        const size_t number = lines.Number();
        const std::string line(view);
        if (line.empty() || line[0] == '#') continue;
        const std::string where = path + ":" + std::to_string(number) + ": ";
        const size_t tab = line.find('\t');
        std::string key = line.substr(0, tab);
        // Counts the entries already in `keys`, including those with explicit values: the third
        // key gets 3 whatever the first two were given.
        int32_t value = static_cast<int32_t>(keys.size() + 1);
        if (tab != std::string::npos) {
            const char* first = line.data() + tab + 1;
            const char* last = line.data() + line.size();
            const auto [end, status] = std::from_chars(first, last, value);
            // The number must fill the rest of the line, so trailing blanks or a second tab are
            // refused.
            if (status != std::errc() || end != last || first == last || value == 0) {
                error = where + "the value is not a non-zero 32-bit integer";
                return false;
            }
        }
        if (!ws::EncodeConverter::isUTF8(key)) {
            error = where + "the key is not UTF-8 within the Basic Multilingual Plane";
            return false;
        }
        if (utf16) {
            const std::u16string units = ws::EncodeConverter::utf8ToUtf16(key);
            // Two bytes a unit in the machine's byte order, so "A" is stored as 41 00 on a
            // little-endian one.
            key.assign(reinterpret_cast<const char*>(units.data()), units.size() * 2);
        }
        keys.push_back(KeyEntry{key, value});
    }
    return true;
}

std::string KeyText(const std::string& key, bool utf16) {
    if (!utf16) return key;
    // Halving drops an odd last byte, which the "\odd" suffix then reports.
    std::u16string units(key.size() / 2, u'\0');
    std::memcpy(units.data(), key.data(), units.size() * 2);
    return ws::EncodeConverter::utf16ToUtf8(units) + (key.size() % 2 != 0 ? "\\odd" : "");
}
