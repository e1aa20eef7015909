#include "common/string_helpers.h"

void ReplaceAll(std::string& text, const std::string& search, const std::string& replacement) {
    if (search.empty()) return;  // would match everywhere and never end
    for (std::size_t p = text.find(search); p != std::string::npos;
         p = text.find(search, p + replacement.size())) {
        text.replace(p, search.size(), replacement);
    }
}

std::string GetOrZero(const std::map<std::string, std::string>& map, const std::string& key) {
    const auto it = map.find(key);
    return it == map.end() ? std::string("0") : it->second;
}

std::vector<std::string> SplitString(std::string text, const std::string& delimiter) {
    std::vector<std::string> pieces;
    text += delimiter;
    const std::size_t n = text.size();
    std::size_t position = 0;
    while (position < n) {
        const std::size_t found = text.find(delimiter, position + 1);
        if (found == std::string::npos) {
            ++position;
            continue;
        }
        if (found > position) pieces.push_back(text.substr(position, found - position));
        position = found + delimiter.size();
    }
    return pieces;
}

std::string EscapedBytes(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
            continue;
        }
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    }
    return out;
}
