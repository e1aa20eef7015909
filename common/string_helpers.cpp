#include "common/string_helpers.h"

#include <algorithm>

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

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool IsBlankLine(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

// The length of the line end at the start of `text` (CR, LF or CRLF), 0 when none is there.
size_t LineEndAt(std::string_view text) {
    if (text.empty()) return 0;
    if (text[0] == '\n') return 1;
    if (text[0] != '\r') return 0;
    return text.size() > 1 && text[1] == '\n' ? 2 : 1;
}

// The bytes of the run of byte-order marks at the start of `text`.
size_t MarksAt(std::string_view text) {
    size_t at = 0;
    while (text.substr(at, kByteOrderMark.size()) == kByteOrderMark) at += kByteOrderMark.size();
    return at;
}

// The number of the line that holds byte `at`, counting line ends as TextLines does.
size_t LineOf(std::string_view text, size_t at) {
    size_t line = 1;
    for (size_t i = 0; i < at;) {
        const size_t end = LineEndAt(text.substr(i));
        line += end != 0 ? 1 : 0;
        i += end != 0 ? end : 1;
    }
    return line;
}

// Whether NUL bytes near the start fall on one side of each byte pair only, as in UTF-16 text
// whose characters are mostly ASCII or whose lines end in LF; "" when they do not.
const char* Utf16Order(std::string_view text) {
    size_t even = 0;
    size_t odd = 0;
    const size_t span = std::min<size_t>(text.size(), 256);
    for (size_t i = 0; i < span; ++i) {
        if (text[i] == '\0') ++(i % 2 == 0 ? even : odd);
    }
    if (odd >= 2 && even == 0) return "little-endian";
    if (even >= 2 && odd == 0) return "big-endian";
    return "";
}

// The first byte-order mark that stands inside a line rather than at its start: its line's number
// (0 for none) and how far into the line, after the marks at its start, it stands.
struct InnerMark {
    size_t line = 0;
    size_t offset = 0;
};

InnerMark FirstInnerMark(std::string_view text) {
    size_t line = 1;
    for (size_t start = 0; start < text.size(); ++line) {
        const size_t begin = start + MarksAt(text.substr(start));
        const size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
        const size_t mark = text.substr(begin, end - begin).find(kByteOrderMark);
        if (mark != std::string_view::npos) return InnerMark{line, mark};
        start = end + LineEndAt(text.substr(end));
    }
    return InnerMark{};
}

}  // namespace

TextLines::TextLines(std::string_view text) : rest_(text), size_(text.size()) {
    // Bytes FF and FE never stand in UTF-8, so either pair at the start is UTF-16's mark, behind
    // UTF-8 ones too. Further in, after a line end, they are no mark: the file is no UTF-16.
    const std::string_view unmarked = rest_.substr(MarksAt(rest_));
    const std::string_view start = unmarked.substr(0, 2);
    const size_t nul = rest_.find('\0');
    const char* order = nul == std::string_view::npos ? "" : Utf16Order(unmarked);
    if (start == "\xFF\xFE" || start == "\xFE\xFF") {
        fault_ = std::string("UTF-16 text (") +
                 (start[0] == '\xFF' ? "little-endian" : "big-endian") +
                 ", by its byte-order mark), not UTF-8";
        fault_line_ = 1;
    } else if (*order != '\0') {
        // UTF-16 is wrong from its first line, whichever line end gave the first NUL.
        fault_ = std::string("a NUL byte: the file looks like UTF-16 text (") + order +
                 ") without a byte-order mark, not UTF-8";
        fault_line_ = 1;
    } else if (const InnerMark mark = FirstInnerMark(rest_.substr(0, nul)); mark.line != 0) {
        fault_ = "a byte-order mark inside the line, after its first " +
                 std::to_string(mark.offset) + (mark.offset == 1 ? " byte" : " bytes");
        fault_line_ = mark.line;
    } else if (nul != std::string_view::npos) {
        fault_ = "a NUL byte, which no text holds";
        fault_line_ = LineOf(rest_, nul);
    }
    if (!fault_.empty()) rest_ = std::string_view();
}

std::string TextLines::FaultReason() const {
    if (fault_.empty()) return std::string();
    return "has bad content at line " + std::to_string(fault_line_) + ": " + fault_;
}

std::string TextLines::EmptyReason() const {
    if (gave_line_ || !fault_.empty() || !rest_.empty()) return std::string();
    return size_ == 0 ? "is empty" : "holds nothing but blank lines";
}

bool TextLines::Next(std::string_view& line) {
    while (!rest_.empty()) {
        const std::size_t end = rest_.find_first_of("\r\n");
        std::string_view found = rest_.substr(0, end);
        if (end == std::string_view::npos) {
            rest_ = std::string_view();
        } else {
            // A CR right before an LF is one line end with it.
            rest_.remove_prefix(end + LineEndAt(rest_.substr(end)));
        }
        ++number_;
        found.remove_prefix(MarksAt(found));
        if (IsBlankLine(found)) continue;
        line = found;
        gave_line_ = true;
        return true;
    }
    return false;
}

std::string TextLines::WithoutMarks(std::string_view text, std::vector<Cut>* cuts) {
    std::string plain;
    plain.reserve(text.size());
    size_t dropped = 0;
    for (size_t start = 0; start < text.size();) {
        if (const size_t marks = MarksAt(text.substr(start)); marks != 0) {
            dropped += marks;
            if (cuts != nullptr) cuts->push_back(Cut{plain.size(), dropped});
            start += marks;
        }
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const size_t next = end + LineEndAt(text.substr(end));
        plain.append(text.substr(start, next - start));
        start = next;
    }
    return plain;
}
