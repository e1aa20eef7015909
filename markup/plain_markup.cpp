#include "markup/plain_markup.h"

#include <array>
#include <cstddef>
#include <vector>

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsAsciiPunctuation(char c) {
    return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') ||
           (c >= '{' && c <= '~');
}

// The bullets that begin a list's item, each followed by a blank.
constexpr std::array<std::string_view, 7> kBullets = {
    "-",           "*", "+", "\xE2\x80\xA2" /* • */, "\xE2\x97\xA6" /* ◦ */, "\xE2\x80\xA3" /* ‣ */,
    "\xE2\x96\xAA" /* ▪ */};

std::size_t SkipBlanks(std::string_view line, std::size_t at) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    return at;
}

// A line of nothing but mark-up: a table's rule row (|---|:--:|), a horizontal rule (---, * * *,
// ___) or a code fence (```, ~~~ with its language).
bool OnlyMarkup(std::string_view line) {
    const std::size_t first = SkipBlanks(line, 0);
    const std::string_view rest = line.substr(first);
    if (rest.rfind("```", 0) == 0 || rest.rfind("~~~", 0) == 0) return true;
    if (rest.empty()) return false;
    if (rest[0] == '|') {
        bool dash = false;
        for (char c : rest) {
            if (c == '-') {
                dash = true;
            } else if (c != '|' && c != ':' && c != '+' && !IsBlank(c)) {
                return false;
            }
        }
        return dash;
    }
    const char rule = rest[0];
    if (rule != '-' && rule != '*' && rule != '_') return false;
    int count = 0;
    for (char c : rest) {
        if (c == rule) {
            ++count;
        } else if (!IsBlank(c)) {
            return false;
        }
    }
    return count >= 3;
}

// The start of the line's text after its quote markers, its heading's hashes and its bullet.
std::size_t AfterLineMarkers(std::string_view line, bool* heading) {
    std::size_t at = SkipBlanks(line, 0);
    // Quotes, nested or not ("> > text").
    while (at < line.size() && line[at] == '>' &&
           (at + 1 == line.size() || IsBlank(line[at + 1]))) {
        at = SkipBlanks(line, at + 1);
    }
    std::size_t hashes = 0;
    while (at + hashes < line.size() && line[at + hashes] == '#') ++hashes;
    if (hashes >= 1 && hashes <= 6 && at + hashes < line.size() && IsBlank(line[at + hashes])) {
        *heading = true;
        return SkipBlanks(line, at + hashes);
    }
    for (std::string_view bullet : kBullets) {
        if (line.compare(at, bullet.size(), bullet) == 0 && at + bullet.size() < line.size() &&
            IsBlank(line[at + bullet.size()])) {
            return SkipBlanks(line, at + bullet.size());
        }
    }
    return at;
}

// A heading's closing hashes ("## Title ##"): the length of the line without them.
std::size_t WithoutClosingHashes(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0 && IsBlank(line[end - 1])) --end;
    std::size_t hashes = end;
    while (hashes > 0 && line[hashes - 1] == '#') --hashes;
    if (hashes == end || hashes == 0 || !IsBlank(line[hashes - 1])) return line.size();
    while (hashes > 0 && IsBlank(line[hashes - 1])) --hashes;
    return hashes;
}

struct Run {
    std::size_t at;
    std::size_t length;
    char c;
};

// Marks the emphasis delimiters of a line that open and close a stretch: a run of one to three
// asterisks or underscores, or two tildes, that opens after a blank, a mark or the line's start
// before a character that is no blank, and closes after such a character before a blank, a mark,
// the line's end or a character beyond ASCII (the word of a script without blanks goes on).
// Runs between two letters or digits (a*b, 2*3, snake_case) and runs with blanks on both sides
// (5 * 3) are left alone.
void MarkEmphasis(std::string_view line, std::vector<bool>& removed) {
    std::vector<Run> open;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (c != '*' && c != '_' && c != '~') {
            ++i;
            continue;
        }
        std::size_t length = 1;
        while (i + length < line.size() && line[i + length] == c) ++length;
        const bool usable = c == '~' ? length == 2 : length <= 3;
        if (!usable) {
            i += length;
            continue;
        }
        const char before = i == 0 ? ' ' : line[i - 1];
        const bool at_end = i + length == line.size();
        const char after = at_end ? ' ' : line[i + length];
        const bool closes = !IsBlank(before) && i > 0 &&
                            (at_end || IsBlank(after) || IsAsciiPunctuation(after) ||
                             static_cast<unsigned char>(after) >= 0x80);
        const bool opens =
            !IsBlank(after) && !at_end && (i == 0 || IsBlank(before) || IsAsciiPunctuation(before));
        bool matched = false;
        if (closes) {
            for (std::size_t k = open.size(); k-- > 0;) {
                if (open[k].c == c && open[k].length == length) {
                    for (std::size_t j = 0; j < length; ++j) {
                        removed[open[k].at + j] = true;
                        removed[i + j] = true;
                    }
                    open.resize(k);
                    matched = true;
                    break;
                }
            }
        }
        if (!matched && opens) open.push_back({i, length, c});
        i += length;
    }
}

std::string WithoutLineMarkup(std::string_view line) {
    bool heading = false;
    const std::size_t start = AfterLineMarkers(line, &heading);
    std::string_view text = line.substr(start);
    if (heading) text = text.substr(0, WithoutClosingHashes(text));
    const bool table = !text.empty() && text[0] == '|';
    std::vector<bool> removed(text.size(), false);
    MarkEmphasis(text, removed);
    std::string out;
    out.reserve(line.size());
    out.append(line.substr(0, SkipBlanks(line, 0)));
    for (std::size_t i = 0; i < text.size();) {
        // The bytes that stay, a run at a time.
        std::size_t kept = i;
        while (kept < text.size() && !removed[kept] && text[kept] != '`' &&
               !(table && text[kept] == '|')) {
            ++kept;
        }
        out.append(text, i, kept - i);
        i = kept;
        if (i == text.size()) break;
        if (removed[i]) {
            ++i;
            continue;
        }
        const char c = text[i];
        if (c == '`') {
            ++i;
            continue;
        }
        if (table && c == '|') {
            // The cells of a row, a pause between two; the pipes at its ends go.
            while (!out.empty() && IsBlank(out.back())) out.pop_back();
            const std::size_t next = SkipBlanks(text, i + 1);
            const bool inner = !out.empty() && next < text.size();
            if (inner) out += ", ";
            i = next;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

// Whether the line is left as it is: it starts (after blanks) with no byte that may begin a
// line's mark-up (a quote, a heading, a bullet, a rule, a table, a fence) and holds none of the
// bytes of emphasis, code or a table's cells. Most lines of most texts are such, and are copied
// without the steps that would each find nothing.
bool PlainLine(std::string_view line) {
    const std::size_t first = SkipBlanks(line, 0);
    if (first < line.size()) {
        const char c = line[first];
        if (c == '>' || c == '#' || c == '-' || c == '*' || c == '+' || c == '_' || c == '|' ||
            c == '`' || c == '~' || c == '\xE2') {
            return false;
        }
    }
    for (std::size_t i = first; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '*' || c == '_' || c == '~' || c == '`' || c == '|') return false;
    }
    return true;
}

}  // namespace

std::string WithoutPlainTextMarkup(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t start = 0; start <= text.size();) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
        const std::string_view line = text.substr(start, end - start);
        // A line of mark-up goes with its line end, so that the lines around it join as they
        // would without it (an empty line would part them).
        const bool plain = PlainLine(line);
        const bool gone = !plain && OnlyMarkup(line);
        if (plain) {
            out += line;
        } else if (!gone) {
            out += WithoutLineMarkup(line);
        }
        if (end == text.size()) break;
        std::size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        if (!gone) out.append(text.substr(end, next - end));
        start = next;
    }
    return out;
}
