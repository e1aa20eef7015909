/*
 * Finds where pieces of XML mark-up end in raw text, and adds helpers for error texts, attribute
 * values and embedded audio. ClassifyMarkup names the kind of mark-up at an offset from its first
 * bytes, and ScanMarkup, with ScanTag for tags and declarations, gives its extent without keeping
 * state. MarkupTextReach measures the same kinds by stricter rules, so that broken mark-up takes
 * little of the text after it; it caches its searches in members, and its End sets closed_ afresh
 * on every call. CheckWavBase64 stands apart: it checks base64 text, decodes it and accepts one
 * audio format.
 */
#include "markup/ssml_helpers.h"

#include <climits>
#include <cstring>
#include <vector>

#include "common/messages.h"
#include "common/utf8_codec.h"

extern "C" {
#include <b64/cdecode.h>
}

namespace {

bool IsBase64Symbol(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

bool IsSkippedSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The decoder skips every byte it does not know, so the text is checked here first: only
// base64 symbols and blanks, padding only at the end and only where a group of four allows it.
bool IsWellFormedBase64(std::string_view text) {
    std::size_t symbols = 0;
    std::size_t padding = 0;
    for (const char c : text) {
        if (IsSkippedSpace(c)) continue;
        if (c == '=') {
            ++padding;
        } else if (IsBase64Symbol(c) && padding == 0) {
            ++symbols;
        } else {
            return false;
        }
    }
    // One symbol left over carries six bits, less than a byte, so it can't end a text. Padding may
    // be left out, but if present must fill the group: "QUI" and "QUI=" pass, "QUI==" makes five
    // and fails.
    if (symbols % 4 == 1 || padding > 2) return false;
    return padding == 0 || (symbols + padding) % 4 == 0;
}

// Folds in the highest byte first: bytes 0x80 0x3E become 0x3E, then 0x3E80, which is 16000. A
// size above 4 would shift the high bytes out of the result.
uint32_t ReadLittleEndian(const unsigned char* bytes, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

constexpr std::size_t kWavHeaderBytes = 44;

}  // namespace

// The cast matters where char is signed: bytes beyond ASCII would be negative and fail the
// comparison with 0x7F.
bool StartsElementName(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || byte == '_' ||
           byte >= 0x7F;
}

// Skips blanks and three UTF-8 sequences (the byte order mark, U+FFFE and U+FFFF) in any mix, and
// returns the first offset holding neither. An offset at or past the end comes back unchanged.
std::size_t SkipParserBlanks(std::string_view text, std::size_t at) {
    static constexpr std::string_view kSkippedMarks[] = {"\xEF\xBB\xBF", "\xEF\xBF\xBE",
                                                         "\xEF\xBF\xBF"};
    while (at < text.size()) {
        const char c = text[at];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            ++at;
            continue;
        }
        bool skipped = false;
        for (const std::string_view mark : kSkippedMarks) {
            if (text.substr(at, mark.size()) == mark) {
                at += mark.size();
                skipped = true;
                break;
            }
        }
        if (!skipped) break;
    }
    return at;
}

// A row of zero or less means that no position is known, and the reason then stands alone.
std::string MarkupError::reason() const {
    if (row_ <= 0) return reason_;
    return reason_ + " (row " + std::to_string(row_) + ", column " + std::to_string(column_) + ")";
}

MarkupError NotWellFormedXml(std::string_view why, int row, int column) {
    return MarkupError("Invalid Xml", "not well-formed XML: " + std::string(why), row, column);
}

// The offset just after the first `end` at or after `from`, or the text's size when there is none:
// for "a-->b" and "-->" from 0 it is 4.
std::size_t PastOrEnd(std::string_view text, std::string_view end, std::size_t from) {
    const std::size_t found = text.find(end, from);
    return found == std::string_view::npos ? text.size() : found + end.size();
}

// Looks for the '>' that closes a tag, passing over those in quoted values and, with `subset`, in
// square brackets. A quote counts only right after '=' and blanks. In `<a b="c>d">` scanned from
// 1, the value is recorded as 6 to 9, its quotes left out, and close is 10, not 7.
TagScan ScanTag(std::string_view text, std::size_t from, bool subset,
                std::vector<std::pair<std::size_t, std::size_t>>* values) {
    TagScan scan{std::string_view::npos, 0};
    int brackets = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            ++scan.equals;
            const std::size_t value = SkipParserBlanks(text, i + 1);
            if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
                const std::size_t end = text.find(text[value], value + 1);
                // With the quote never closed, close stays npos, while the counts gathered so far
                // are still returned.
                if (end == std::string_view::npos) return scan;
                if (values != nullptr) values->emplace_back(value + 1, end);
                i = end;
            }
        } else if (subset && c == '[') {
            ++brackets;
        } else if (subset && c == ']') {
            // A stray ']' is ignored; a negative count would keep every later '>' from closing the
            // declaration.
            if (brackets > 0) --brackets;
        } else if (c == '>' && brackets == 0) {
            scan.close = i;
            return scan;
        } else if (c == '<' && brackets == 0 && scan.less == std::string_view::npos) {
            // Only the first '<' outside values and brackets is noted, and the scan goes on past
            // it, so a tag can have both a less and a close.
            scan.less = i;
        }
    }
    return scan;
}

// The order of the tests matters: comments and CDATA sections also begin with "<!", so they must
// be recognised before declarations. A '<' followed by anything else, as in "< 5", is kNone. `at`
// must not exceed the text's size, or substr throws.
MarkupKind ClassifyMarkup(std::string_view text, std::size_t at) {
    const std::string_view rest = text.substr(at);
    if (rest.size() < 2 || rest[0] != '<') return MarkupKind::kNone;
    if (rest.substr(0, 4) == "<!--") return MarkupKind::kComment;
    if (rest.substr(0, 9) == "<![CDATA[") return MarkupKind::kCData;
    if (rest[1] == '?') return MarkupKind::kProcessingInstruction;
    if (rest[1] == '!') return MarkupKind::kDeclaration;
    if (rest[1] == '/') return MarkupKind::kEndTag;
    if (StartsElementName(rest[1])) return MarkupKind::kStartTag;
    return MarkupKind::kNone;
}

MarkupSpan ScanMarkup(std::string_view text, std::size_t at) {
    constexpr std::size_t npos = std::string_view::npos;
    // Each search starts after the opening mark, so that the mark can't supply part of its own
    // end: "<!-->" is an open comment. Without an end, the span runs to the end of the text and is
    // marked as not closed.
    const auto up_to = [&](MarkupKind kind, std::size_t from, std::string_view end) {
        const std::size_t found = text.find(end, from);
        return found == npos ? MarkupSpan{kind, text.size(), false, npos, 0}
                             : MarkupSpan{kind, found + end.size(), true, npos, 0};
    };
    const auto tag = [&](MarkupKind kind, std::size_t from) {
        const TagScan scan = ScanTag(text, from, kind == MarkupKind::kDeclaration);
        // A quoted value or subset that is never closed ends at the first '>', so that one
        // broken tag does not hide the text after it.
        const std::size_t close = scan.close != npos ? scan.close : text.find('>', from);
        // After the fallback the span counts as closed, yet scan.close is passed on as npos, which
        // tells it from a regular end. For `<a b="c> d` the span ends at 8.
        return close == npos
                   ? MarkupSpan{kind, text.size(), false, npos, scan.equals, scan.less}
                   : MarkupSpan{kind, close + 1, true, scan.close, scan.equals, scan.less};
    };
    const MarkupKind kind = ClassifyMarkup(text, at);
    switch (kind) {
        case MarkupKind::kComment:
            return up_to(kind, at + 4, "-->");
        case MarkupKind::kCData:
            return up_to(kind, at + 9, "]]>");
        case MarkupKind::kProcessingInstruction:
            return up_to(kind, at + 2, "?>");
        case MarkupKind::kDeclaration:
        case MarkupKind::kEndTag:
        case MarkupKind::kStartTag:
            return tag(kind, at + 1);
        case MarkupKind::kNone:
            break;
    }
    // Plain text still yields a span of one byte, so a caller stepping from end to end moves
    // forward.
    return {MarkupKind::kNone, at + 1, true, npos, 0};
}

// The text-only reading's reach.

namespace {

// A byte that may stand inside an XML name after its first: an ASCII letter or digit, '-', '.',
// '_', ':' or any byte of a character beyond ASCII.
bool ContinuesXmlName(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool IsOpeningNameByte(char c) {
    return !IsSkippedSpace(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '?' &&
           c != '"' && c != '\'';
}

}  // namespace

// An answer found from one offset holds for every start between that offset and the match, and a
// failed search holds for every later start. If '>' was found at 40 from 10, a query from 25
// reuses 40, while 41 or 9 searches again. This keeps a forward walk from rescanning the text for
// each piece of mark-up.
std::size_t MarkupTextReach::Find(Search& search, std::size_t from) {
    constexpr std::size_t npos = std::string_view::npos;
    if (search.from != npos && from >= search.from &&
        (search.found == npos || from <= search.found)) {
        return search.found;
    }
    search.from = from;
    search.found = text_.find(search.needle, from);
    return search.found;
}

// The end of mark-up that lacks its proper close: just past the next '>' if no '<' comes before
// it, otherwise `opening_end`. "<!-- a > b <c>" ends at 8, but "<!-- a <c>" ends at 4, leaving " a
// " as text. closed_ stays false either way.
std::size_t MarkupTextReach::Unclosed(std::size_t at, std::size_t opening_end) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t gt = Find(greater_, at + 1);
    const std::size_t lt = Find(less_, at + 1);
    return gt != npos && (lt == npos || gt < lt) ? gt + 1 : opening_end;
}

// `quote` must be the offset of an opening quote mark. A '<' before the matching quote gives npos,
// so a forgotten quote can't pair with one in a later tag.
std::size_t MarkupTextReach::QuotedValueEnd(std::size_t quote) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::size_t close = Find(text_[quote] == '"' ? quote_ : apostrophe_, quote + 1);
    const std::size_t lt = Find(less_, quote + 1);
    return close != npos && (lt == npos || close < lt) ? close : npos;
}

// An open value is taken to be one word: in `b="c d` it ends after the c, and the d remains text.
std::size_t MarkupTextReach::OpenValueEnd(std::size_t quote) const {
    std::size_t i = quote + 1;
    while (i < text_.size() && !IsSkippedSpace(text_[i]) && text_[i] != '<' && text_[i] != '>') {
        ++i;
    }
    return i;
}

// Reads a name and the attributes after it from `from`, and returns the end of the last part that
// is complete. For "a b=c hello there" it returns 5: "hello" has no '=' after it, so it is taken
// as text rather than as an attribute.
std::size_t MarkupTextReach::OpeningEnd(std::size_t from) {
    const std::string_view text = text_;
    const auto skip_blanks = [&](std::size_t i) {
        while (i < text.size() && IsSkippedSpace(text[i])) ++i;
        return i;
    };
    std::size_t end = from;
    while (end < text.size() && IsOpeningNameByte(text[end])) ++end;
    for (;;) {
        std::size_t i = skip_blanks(end);
        const std::size_t name = i;
        while (i < text.size() && IsOpeningNameByte(text[i])) ++i;
        if (i == name) return end;
        i = skip_blanks(i);
        if (i == text.size() || text[i] != '=') return end;
        // Uses the same skipping after '=' as ScanTag, so both agree on where a value starts.
        i = SkipParserBlanks(text, i + 1);
        if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
            const std::size_t close = QuotedValueEnd(i);
            if (close == std::string_view::npos) return OpenValueEnd(i);
            end = close + 1;
        } else {
            const std::size_t value = i;
            while (i < text.size() && !IsSkippedSpace(text[i]) && text[i] != '<' &&
                   text[i] != '>') {
                ++i;
            }
            // A name and '=' without a value are not counted; `end` still lies before them.
            if (i == value) return end;
            end = i;
        }
    }
}

// `at` must hold a '<' with at least one byte after it, as it does for the kinds ClassifyMarkup
// sends here. Unlike ScanTag, it stops at a '<' outside a value, so a tag missing its '>' does not
// run into the next one.
std::size_t MarkupTextReach::TagEnd(std::size_t at, bool declaration) {
    constexpr std::size_t npos = std::string_view::npos;
    const std::string_view text = text_;
    const std::size_t opening = at + (text[at + 1] == '/' ? 2 : 1);
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            const std::size_t value = SkipParserBlanks(text, i + 1);
            if (value < text.size() && (text[value] == '"' || text[value] == '\'')) {
                const std::size_t close = QuotedValueEnd(value);
                // A value that no quote closes before the next '<' is left open, as XML writes
                // values.
                if (close == npos) {
                    return Unclosed(at, declaration ? OpenValueEnd(value) : OpeningEnd(opening));
                }
                i = close;
            }
        } else if (declaration && c == '[') {
            const std::size_t close = Find(bracket_, i + 1);
            // A subset never closed: the declaration's opening ends with its '['.
            if (close == npos) return Unclosed(at, i + 1);
            // Jumps to the first match, without counting nested brackets as ScanTag does.
            i = close;
        } else if (c == '>') {
            closed_ = true;
            return i + 1;
        } else if (c == '<') {
            // A declaration's opening reaches to the first '<' after it, in a subset perhaps.
            return declaration ? Find(less_, at + 1) : OpeningEnd(opening);
        }
    }
    // The text ran out without a '>' outside the values. Unclosed may still settle on one inside a
    // value: `<a b="c>d"` ends at 8.
    if (!declaration) return Unclosed(at, OpeningEnd(opening));
    const std::size_t lt = Find(less_, at + 1);
    return Unclosed(at, lt == npos ? text.size() : lt);
}

// Gives the end of the content, before the closing mark; End adds the mark's three bytes.
std::size_t MarkupTextReach::CDataContentEnd(std::size_t at) {
    const std::size_t close = Find(cdata_end_, at + 9);
    return close == std::string_view::npos ? text_.size() : close;
}

// Finds the end tag of one of the names held in unspoken_end_, and gives npos for other names. The
// byte after the match must not continue the name, so a search for "</meta" passes over
// "</metadata>".
std::size_t MarkupTextReach::EndTag(std::string_view name, std::size_t from) {
    constexpr std::size_t npos = std::string_view::npos;
    EndTagSearch* end_tag = nullptr;
    for (EndTagSearch& candidate : unspoken_end_) {
        if (candidate.search.needle.substr(2) == name) end_tag = &candidate;
    }
    if (end_tag == nullptr) return npos;
    // The answer stands for every later search from before it, as for Find.
    if (end_tag->from != npos && from >= end_tag->from &&
        (end_tag->found == npos || from <= end_tag->found)) {
        return end_tag->found;
    }
    // This range is kept apart from the one inside `search`, which also covers matches that are
    // only the start of a longer name.
    end_tag->from = from;
    end_tag->found = npos;
    for (std::size_t found = Find(end_tag->search, from); found != npos;
         found = Find(end_tag->search, found + 1)) {
        const std::size_t after = found + end_tag->search.needle.size();
        if (after == text_.size() || !ContinuesXmlName(text_[after])) {
            end_tag->found = found;
            break;
        }
    }
    return end_tag->found;
}

// `kind` must be what ClassifyMarkup gives for `at`, since the offsets added below rely on the
// opening's length. The result is the offset just past the mark-up.
std::size_t MarkupTextReach::End(std::size_t at, MarkupKind kind) {
    constexpr std::size_t npos = std::string_view::npos;
    closed_ = false;
    switch (kind) {
        case MarkupKind::kComment: {
            const std::size_t close = Find(comment_end_, at + 4);
            const std::size_t inner = Find(comment_, at + 4);
            // A comment opening again before the close means the first was never closed. In "<!--
            // a <!-- b -->" the first ends at 4, and the second keeps its own close.
            if (close != npos && (inner == npos || close < inner)) {
                closed_ = true;
                return close + 3;
            }
            return Unclosed(at, at + 4);
        }
        case MarkupKind::kCData: {
            const std::size_t end = CDataContentEnd(at);
            // A real match is three bytes long and so can't lie at the text's size; that value
            // means nothing was found.
            closed_ = end != text_.size();
            return closed_ ? end + 3 : end;
        }
        case MarkupKind::kProcessingInstruction: {
            const std::size_t close = Find(instruction_end_, at + 2);
            const std::size_t lt = Find(less_, at + 1);
            if (close != npos && (lt == npos || close < lt)) {
                closed_ = true;
                return close + 2;
            }
            return Unclosed(at, OpeningEnd(at + 2));
        }
        case MarkupKind::kDeclaration:
            return TagEnd(at, /*declaration=*/true);
        case MarkupKind::kEndTag:
        case MarkupKind::kStartTag:
            return TagEnd(at, /*declaration=*/false);
        case MarkupKind::kNone:
            break;
    }
    return at + 1;
}

std::string MarkupLine(std::string_view line) {
    // A tab too: the reader's lines quote the document, where one is part of the text.
    std::string out;
    for (const char c : OneLine(line)) {
        if (c == '\t') {
            out += "\\t";
        } else {
            out += c;
        }
    }
    return out;
}

void SayMarkupLine(std::string_view line) { PrintErrLine(MarkupLine(line)); }

// A non-empty slot means the attribute was already given, and the throw leaves it untouched. Only
// spaces at both ends are cut, not tabs: "  a b " is stored as "a b". A value of spaces alone
// leaves the slot empty, which does not count as defined.
void StoreAttribute(std::string& slot, std::string_view value) {
    if (!slot.empty()) {
        throw MarkupError("Attribute Defined Twice: " + std::string(value));
    }
    const std::size_t first = value.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        slot.clear();
        return;
    }
    const std::size_t last = value.find_last_not_of(' ');
    slot.assign(value.substr(first, last - first + 1));
}

std::optional<WavInfo> CheckWavBase64(std::string_view base64) {
    // The decoder takes its length as an int, so a longer text is refused before the cast below.
    if (base64.empty() || base64.size() > static_cast<std::size_t>(INT_MAX) ||
        !IsWellFormedBase64(base64)) {
        return std::nullopt;
    }
    // Three bytes per four symbols, and room for the partial byte the decoder writes ahead.
    std::vector<char> decoded(base64.size() / 4 * 3 + 4);
    base64_decodestate state;
    base64_init_decodestate(&state);
    const int length =
        base64_decode_block(base64.data(), static_cast<int>(base64.size()), decoded.data(), &state);
    // At least one byte must follow the header. This also keeps the fixed offsets read below
    // inside the decoded data, and stops a text of blanks alone, which passes the symbol check but
    // decodes to nothing.
    if (length < 0 || static_cast<std::size_t>(length) <= kWavHeaderBytes) return std::nullopt;

    const auto* bytes = reinterpret_cast<const unsigned char*>(decoded.data());
    // The format chunk must come directly after "WAVE", because the fields below are read at fixed
    // offsets from the start.
    if (std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0 ||
        std::memcmp(bytes + 12, "fmt", 3) != 0) {
        return std::nullopt;
    }
    const uint32_t channels = ReadLittleEndian(bytes + 22, 2);
    const uint32_t sample_rate = ReadLittleEndian(bytes + 24, 4);
    const uint32_t sample_width = ReadLittleEndian(bytes + 34, 2);
    // Only mono sound at 16000 samples a second with 16 bits each is accepted. The length returned
    // counts all decoded bytes, header included.
    if (channels != 1 || sample_rate != 16000 || sample_width != 16) return std::nullopt;
    return WavInfo{length, static_cast<int32_t>(sample_rate), static_cast<int32_t>(sample_width)};
}
