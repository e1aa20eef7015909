#include "common/messages.h"

#include <algorithm>
#include <cstdio>

#include "common/resource_directory.h"
#include "common/utf8_codec.h"

namespace {

// Whether `line` needs no escape: printable ASCII and tabs only, the case of nearly every message.
bool PlainAscii(std::string_view line) {
    for (const char c : line) {
        // Also every byte from 0x80, as char is signed.
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

void AppendOneLine(std::string& out, std::string_view line) {
    if (PlainAscii(line)) {
        out += line;
        return;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
    for (std::size_t i = 0; i < line.size();) {
        const unsigned char c = bytes[i];
        const int length = Utf8SequenceLength(c);
        const bool whole = length > 0 && line.size() - i >= static_cast<std::size_t>(length) &&
                           IsStrictUtf8(line.substr(i, static_cast<std::size_t>(length)));
        if (c == '\t') {
            out += '\t';  // a blank of the line, as the messages that align columns use it
            ++i;
            continue;
        }
        if (!whole || c < 0x20 || c == 0x7F) {
            if (c == '\n') {
                out += "\\n";
            } else if (c == '\r') {
                out += "\\r";
            } else {
                out += "\\x";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
            }
            ++i;
            continue;
        }
        const std::string_view sequence = line.substr(i, static_cast<std::size_t>(length));
        // The C1 controls (U+0085 among them, and the terminal's CSI U+009B), and U+2028 and
        // U+2029, which end a line for some readers.
        if (c == 0xC2 && bytes[i + 1] <= 0x9F) {
            out += "\\u00";
            out += kHex[bytes[i + 1] >> 4];
            out += kHex[bytes[i + 1] & 0xF];
        } else if (sequence == "\xE2\x80\xA8" || sequence == "\xE2\x80\xA9") {
            out += sequence == "\xE2\x80\xA8" ? "\\u2028" : "\\u2029";
        } else {
            out += sequence;
        }
        i += static_cast<std::size_t>(length);
    }
}

void Write(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

// The text's own line feeds stay; every piece between them is made one line.
std::string Lines(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        AppendOneLine(out, text.substr(start, end - start));
        if (end < text.size()) out += '\n';
        start = end + 1;
    }
    return out;
}

std::string WithLineFeed(std::string_view line) {
    std::string out;
    out.reserve(line.size() + 1);
    AppendOneLine(out, line);
    out += '\n';
    return out;
}

}  // namespace

std::string OneLine(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    AppendOneLine(out, line);
    return out;
}

// A file of a held resource directory is named as the directory was given, not by the path through
// its descriptor that a library was handed (common/resource_directory.h).
void PrintOut(std::string_view text) { Write(stdout, Lines(WithShownPaths(text))); }
void PrintErr(std::string_view text) { Write(stderr, Lines(WithShownPaths(text))); }
void PrintOutLine(std::string_view line) { Write(stdout, WithLineFeed(WithShownPaths(line))); }
void PrintErrLine(std::string_view line) { Write(stderr, WithLineFeed(WithShownPaths(line))); }
