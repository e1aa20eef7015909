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

TextLines::TextLines(std::string_view text) : rest_(text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (rest_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        rest_.remove_prefix(kByteOrderMark.size());
    }
}

bool TextLines::Next(std::string_view& line) {
    if (rest_.empty()) return false;
    const std::size_t end = rest_.find_first_of("\r\n");
    line = rest_.substr(0, end);
    if (end == std::string_view::npos) {
        rest_ = std::string_view();
        return true;
    }
    // A CR right before an LF is one line end with it.
    const bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
    rest_.remove_prefix(end + (crlf ? 2 : 1));
    return true;
}
