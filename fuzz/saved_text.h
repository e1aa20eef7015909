// The targets whose readers take text files as editors save them: the plain form of a text, which
// every saved form must read as, worked out here on its own, byte by byte, beside the readers'
// line reader; and whether bytes are a text of ours at all.
#pragma once

#include <string>
#include <string_view>

namespace kelpie_fuzz {

// The text with its leading byte-order mark dropped, every line end (LF, CR or CRLF) a line feed,
// a line feed after the last line, and no line of nothing but blanks and tabs.
inline std::string PlainText(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string plain;
    std::string line;
    const auto end_line = [&] {
        if (line.find_first_not_of(" \t") != std::string::npos) plain += line + '\n';
        line.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_line();
        } else {
            line += text[i];
        }
    }
    end_line();
    return plain;
}

// The number of the last line of a text as an editor numbers them, blank ones included: a line
// for each line end, and one more for text after the last.
inline size_t LineCount(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    size_t count = 0;
    size_t line_start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        ++count;
        line_start = i + 1;
    }
    return count + (line_start < text.size() ? 1 : 0);
}

// Whether the text opens with UTF-16's byte-order mark, behind a UTF-8 one or not.
inline bool OpensWithUtf16Mark(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF";
}

// Whether the plain form must read as the text. Not when the plain form opens with a mark that
// the text holds further in: a second byte-order mark after the first, which stays in the first
// line, or UTF-16's after blank lines, where it is no mark; no plain text can say either.
inline bool HasPlainForm(std::string_view text) {
    const std::string plain = PlainText(text);
    return plain.substr(0, 3) != "\xEF\xBB\xBF" && !OpensWithUtf16Mark(plain);
}

// Bytes that no reader of text takes: a NUL anywhere, or UTF-16's byte-order mark at the start.
inline bool IsNoText(std::string_view text) {
    return text.find('\0') != std::string_view::npos || OpensWithUtf16Mark(text);
}

}  // namespace kelpie_fuzz
