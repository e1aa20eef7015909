// The targets whose readers take text files as editors and downloads leave them: the plain form of
// a text, which every saved form must read as, worked out here on its own, byte by byte, beside
// the readers' line reader; and whether bytes are a text of ours at all.
#pragma once

#include <string>
#include <string_view>

namespace kelpie_fuzz {

inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text without the byte-order marks at the start of its lines (any number of them, as an
// editor writes one first and joining files with `cat` leaves one at the start of each part);
// everything else, line ends and blank lines too, as it stands.
inline std::string UnmarkedText(std::string_view text) {
    std::string unmarked;
    bool line_start = true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (line_start && text.substr(i, kByteOrderMark.size()) == kByteOrderMark) {
            i += kByteOrderMark.size() - 1;
            continue;
        }
        unmarked += text[i];
        line_start = text[i] == '\n' || text[i] == '\r';
    }
    return unmarked;
}

// The unmarked text with every line end (LF, CR or CRLF) a line feed, a line feed after the last
// line, and no line of nothing but blanks and tabs.
inline std::string PlainText(std::string_view text) {
    const std::string unmarked = UnmarkedText(text);
    std::string plain;
    std::string line;
    const auto end_line = [&] {
        if (line.find_first_not_of(" \t") != std::string::npos) plain += line + '\n';
        line.clear();
    };
    for (size_t i = 0; i < unmarked.size(); ++i) {
        if (unmarked[i] == '\r' || unmarked[i] == '\n') {
            if (unmarked[i] == '\r' && i + 1 < unmarked.size() && unmarked[i + 1] == '\n') ++i;
            end_line();
        } else {
            line += unmarked[i];
        }
    }
    end_line();
    return plain;
}

// The text with a byte-order mark added at the start of every line, as a text joined from files
// saved with one per line would hold; nothing else changes.
inline std::string MarkedLines(std::string_view text) {
    std::string marked(kByteOrderMark);
    for (size_t i = 0; i < text.size(); ++i) {
        marked += text[i];
        const bool line_end =
            text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n'));
        if (line_end) marked += kByteOrderMark;
    }
    return marked;
}

// The number of the last line of a text as an editor numbers them, blank ones included: a line
// for each line end, and one more for text after the last.
inline size_t LineCount(std::string_view text) {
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

// Whether the text opens with UTF-16's byte-order mark, behind UTF-8 ones or not.
inline bool OpensWithUtf16Mark(std::string_view text) {
    while (text.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        text.remove_prefix(kByteOrderMark.size());
    }
    return text.substr(0, 2) == "\xFF\xFE" || text.substr(0, 2) == "\xFE\xFF";
}

// Whether the plain form must read as the text. Not when the plain form opens with UTF-16's mark
// that the text holds further in, after blank lines, where it is no mark; no plain text can say
// that.
inline bool HasPlainForm(std::string_view text) { return !OpensWithUtf16Mark(PlainText(text)); }

// Bytes that no reader of text takes: a NUL anywhere, UTF-16's byte-order mark at the start, or a
// UTF-8 one inside a line (where two files were joined without a line end between them): the
// plain form keeps only those.
inline bool IsNoText(std::string_view text) {
    return text.find('\0') != std::string_view::npos || OpensWithUtf16Mark(text) ||
           PlainText(text).find(kByteOrderMark) != std::string::npos;
}

}  // namespace kelpie_fuzz
