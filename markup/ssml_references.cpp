#include "markup/ssml_references.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>

#include "common/reading_form.h"
#include "common/utf8_codec.h"
#include "markup/html_entity_table.h"
#include "markup/ssml_helpers.h"

namespace {

bool IsReferenceLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsReferenceDigit(char c) { return c >= '0' && c <= '9'; }
bool IsReferenceHexDigit(char c) {
    return IsReferenceDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool StartsReferenceName(char c) {
    return IsReferenceLetter(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}
bool InReferenceName(char c) {
    return StartsReferenceName(c) || IsReferenceDigit(c) || c == '-' || c == '.';
}

// HTML's names by name, made once: a reference may try several prefixes of what follows its '&'.
class EntityIndex {
  public:
    EntityIndex() {
        by_name_.reserve(std::size(kHtmlEntities));
        for (const HtmlEntity& entity : kHtmlEntities) {
            by_name_.emplace(entity.name, &entity);
            longest_ = std::max(longest_, entity.name.size());
            if (entity.legacy) {
                longest_legacy_ = std::max(longest_legacy_, entity.name.size());
                shortest_legacy_ = std::min(shortest_legacy_, entity.name.size());
            }
        }
    }

    const HtmlEntity* Find(std::string_view name) const {
        const auto found = by_name_.find(name);
        return found == by_name_.end() ? nullptr : found->second;
    }
    std::size_t longest() const { return longest_; }
    std::size_t longest_legacy() const { return longest_legacy_; }
    std::size_t shortest_legacy() const { return shortest_legacy_; }

  private:
    std::unordered_map<std::string_view, const HtmlEntity*> by_name_;
    std::size_t longest_ = 0;
    std::size_t longest_legacy_ = 0;
    std::size_t shortest_legacy_ = std::string_view::npos;
};

const EntityIndex& Entities() {
    static const EntityIndex index;
    return index;
}

bool IsXmlName(std::string_view name) {
    return name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos";
}

Reference MakeReference(ReferenceKind kind, std::size_t end) {
    return Reference{kind, end, {0, 0}, 0, false};
}

// What HTML's Windows-1252 reading makes of the numbers 0x80 to 0x9F; 0 where it keeps the number
// (no character of Windows-1252 stands there).
constexpr char16_t kWindows1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// A control other than the blanks, which a reference in HTML's text stands for nothing of.
bool IsLeftOutControl(char32_t c) {
    return (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) ||
           (c >= 0x7F && c <= 0x9F);
}

bool IsNoncharacter(char32_t c) { return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE; }

// "&#" at `at`: decimal digits, or hexadecimal ones after an 'x' or 'X', then ';' or not.
Reference ReadNumeric(std::string_view text, std::size_t at) {
    std::size_t i = at + 2;
    const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
    if (hex) ++i;
    const std::size_t digits = i;
    char32_t value = 0;
    for (; i < text.size() && (hex ? IsReferenceHexDigit(text[i]) : IsReferenceDigit(text[i]));
         ++i) {
        const char c = text[i];
        const int digit = IsReferenceDigit(c) ? c - '0' : (c | 0x20) - 'a' + 10;
        // Beyond U+10FFFF it stands for U+FFFD however far the digits go.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    if (i == digits) return MakeReference(ReferenceKind::kNone, at + 1);
    const bool semicolon = i < text.size() && text[i] == ';';
    Reference reference{ReferenceKind::kCharacters, semicolon ? i + 1 : i, {value, 0}, 1, false};
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        reference.code_points[0] = 0xFFFD;
    } else if (value >= 0x80 && value <= 0x9F && kWindows1252[value - 0x80] != 0) {
        reference.code_points[0] = kWindows1252[value - 0x80];
    } else if (IsLeftOutControl(value) || IsNoncharacter(value)) {
        // The numbers of the C1 controls that Windows-1252 has no character for too.
        reference.count = 0;
    }
    reference.read_by_parser = semicolon && (!hex || text[at + 2] == 'x') && reference.count == 1 &&
                               reference.code_points[0] == value;
    return reference;
}

}  // namespace

Reference ReadReference(std::string_view text, std::size_t at, bool in_value) {
    const EntityIndex& entities = Entities();
    if (at + 1 < text.size() && text[at + 1] == '#') return ReadNumeric(text, at);
    // HTML's names are made of ASCII letters and digits.
    std::size_t run = at + 1;
    while (run < text.size() && (IsReferenceLetter(text[run]) || IsReferenceDigit(text[run]))) {
        ++run;
    }
    const std::size_t letters = run - at - 1;
    if (letters > 0 && letters <= entities.longest() && run < text.size() && text[run] == ';') {
        const std::string_view name = text.substr(at + 1, letters);
        if (const HtmlEntity* const entity = entities.Find(name)) {
            return Reference{ReferenceKind::kCharacters,
                             run + 1,
                             {entity->first, entity->second},
                             entity->second == 0 ? 1 : 2,
                             IsXmlName(name)};
        }
    }
    // The longest legacy name that the text spells, read without its ';'.
    for (std::size_t length = std::min(letters, entities.longest_legacy());
         length >= entities.shortest_legacy(); --length) {
        const HtmlEntity* const legacy = entities.Find(text.substr(at + 1, length));
        if (legacy == nullptr || !legacy->legacy) continue;
        const std::size_t end = at + 1 + length;
        // HTML keeps such a reference as written in a value, with what follows it: it is no
        // name nobody defines.
        if (in_value && end < text.size() &&
            (text[end] == '=' || IsReferenceLetter(text[end]) || IsReferenceDigit(text[end]))) {
            return MakeReference(ReferenceKind::kNone, at + 1);
        }
        return Reference{ReferenceKind::kCharacters, end, {legacy->first, 0}, 1, false};
    }
    // "&name;" that HTML does not read: an XML name nobody defines.
    std::size_t end = at + 1;
    if (end < text.size() && StartsReferenceName(text[end])) {
        while (end < text.size() && InReferenceName(text[end])) ++end;
    }
    if (end > at + 1 && end < text.size() && text[end] == ';') {
        return MakeReference(ReferenceKind::kUndefined, end + 1);
    }
    return MakeReference(ReferenceKind::kNone, at + 1);
}

void AppendReferenced(const Reference& reference, std::string& out) {
    char bytes[4];
    for (int k = 0; k < reference.count; ++k) {
        out.append(bytes, static_cast<std::size_t>(EncodeUtf8(reference.code_points[k], bytes)));
    }
}

void LeftOutReferences::Add(std::string_view written) {
    if (!seen_.emplace(written).second) return;
    lines_.push_back("SSML reference \"" + QuotedReference(written) +
                     "\" names no character: left out of the text");
}

bool LeftOutReferenceLeavesBlank(char before, char after) {
    const auto blank = [](char c) {
        return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n';
    };
    return !blank(before) && !blank(after);
}

std::string QuotedReference(std::string_view written) {
    constexpr std::size_t kMaxQuoted = 40;
    if (written.size() <= kMaxQuoted) return std::string(written);
    std::size_t cut = kMaxQuoted;
    while (cut > 0 && IsUtf8Continuation(static_cast<unsigned char>(written[cut]))) --cut;
    return std::string(written.substr(0, cut)) + "...";
}

// The document as the parser reads it.

namespace {

// A place in a text as the parser counts rows and columns.
struct ParserPlace {
    int row = 1;
    int column = 1;
};

// Steps over the character at `text[at]` and returns the offset after it.
std::size_t StepOver(std::string_view text, std::size_t at, ParserPlace& place) {
    const char c = text[at];
    if (c == '\n' || c == '\r') {
        ++place.row;
        place.column = 1;
        return c == '\r' && at + 1 < text.size() && text[at + 1] == '\n' ? at + 2 : at + 1;
    }
    if (c == '\t') {
        place.column = (place.column - 1) / 4 * 4 + 5;
        return at + 1;
    }
    const std::string_view mark = text.substr(at, 3);
    if (mark != "\xEF\xBB\xBF" && mark != "\xEF\xBF\xBE" && mark != "\xEF\xBF\xBF") ++place.column;
    const int length = Utf8SequenceLength(static_cast<unsigned char>(c));
    return std::min(text.size(), at + static_cast<std::size_t>(length > 0 ? length : 1));
}

std::size_t OffsetOfPlace(std::string_view text, int row, int column) {
    ParserPlace place;
    std::size_t at = 0;
    while (at < text.size() && place.row < row) at = StepOver(text, at, place);
    while (at < text.size() && place.row == row && place.column < column) {
        ParserPlace next = place;
        const std::size_t after = StepOver(text, at, next);
        if (next.row != row || next.column > column) break;
        place = next;
        at = after;
    }
    return at;
}

ParserPlace PlaceOfOffset(std::string_view text, std::size_t offset) {
    ParserPlace place;
    for (std::size_t at = 0; at < offset && at < text.size();) at = StepOver(text, at, place);
    return place;
}

}  // namespace

namespace {

bool IsBlankToParser(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The name of the element whose start tag's '<' is at `lt`, after the byte-order marks that the
// parser passes over.
std::string_view StartTagName(std::string_view document, std::size_t lt) {
    std::size_t from = lt + 1;
    while (document.compare(from, 3, "\xEF\xBB\xBF") == 0) from += 3;
    std::size_t to = from;
    while (to < document.size() && !IsBlankToParser(document[to]) && document[to] != '/' &&
           document[to] != '>') {
        ++to;
    }
    return document.substr(from, to - from);
}

// The name of the element whose end tag's '<' is at `lt`.
std::string_view EndTagName(std::string_view document, std::size_t lt) {
    std::size_t to = lt + 2;
    while (to < document.size() && !IsBlankToParser(document[to]) && document[to] != '>') ++to;
    return document.substr(lt + 2, to - lt - 2);
}

// Sentences and paragraphs: their marks part what is around them already.
bool IsBlock(std::string_view name) { return name == "s" || name == "p"; }

// Whether the content of an element of this name is read as text: what break, soundEvent and
// vhml hold may not be text.
bool HoldsReadText(std::string_view name) {
    return name != "break" && name != "soundEvent" && name != "vhml";
}

// The blanks of the parser, which drops a text that holds nothing else.
bool IsParserWhiteSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Whether `region` of a document's text holds nothing but the parser's blanks once its references
// are read: a blank written as a reference ("&#13;") is one too, and so is a byte-order mark (and
// U+FFFE and U+FFFF) written as such, which the parser passes over as it passes over blanks.
bool HoldsOnlyParserBlanks(std::string_view region) {
    for (std::size_t at = 0; at < region.size();) {
        if (region.compare(at, 3, "\xEF\xBB\xBF") == 0 ||
            region.compare(at, 3, "\xEF\xBF\xBE") == 0 ||
            region.compare(at, 3, "\xEF\xBF\xBF") == 0) {
            at += 3;
            continue;
        }
        if (region[at] != '&') {
            if (!IsParserWhiteSpace(static_cast<unsigned char>(region[at]))) return false;
            ++at;
            continue;
        }
        const Reference reference = ReadReference(region, at);
        if (reference.kind == ReferenceKind::kNone) return false;  // an '&' read as itself
        for (int k = 0; k < reference.count; ++k) {
            if (!IsParserWhiteSpace(reference.code_points[k])) return false;
        }
        at = reference.end;
    }
    return true;
}

// The XML reference of U+FEFF, which keeps a text node of blanks: the parser drops a node of
// blanks alone, and the reading form drops the mark again.
constexpr std::string_view kKeptBlanksMark = "&#65279;";

}  // namespace

ResolvedDocument::ResolvedDocument(std::string_view document) : document_(document) {
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t i = 0;
    std::size_t depth = 0;  // of the elements open, as the parser nests them
    // Of each element open: whether its text is read (inside speak, where text is allowed).
    std::vector<bool> read_text;
    // Whether the last mark-up parts sentences already (a tag of a sentence or paragraph), and
    // whether it is the root's start tag.
    bool after_block = true;
    bool after_root_start = false;
    while (i < document.size()) {
        const std::size_t lt = std::min(document.find('<', i), document.size());
        ResolveText(i, lt, /*in_value=*/false, /*top_level=*/depth == 0);
        if (lt == document.size()) break;
        const MarkupSpan markup = ScanMarkup(document, lt);
        // Blanks alone between two pieces of mark-up inside speak (`</emphasis> <emphasis>`,
        // `<mark/> <mark/>`, `<emphasis> </emphasis>`) part the words around them as in the text
        // written plainly, so the parser is to keep them: it drops a text of blanks alone. Next
        // to a sentence's or paragraph's tags they part nothing that is not parted already, and
        // a root of blanks alone holds no text.
        bool before_block = true;
        if (markup.kind == MarkupKind::kStartTag) {
            before_block = IsBlock(StartTagName(document, lt));
        } else if (markup.kind == MarkupKind::kEndTag) {
            before_block = IsBlock(EndTagName(document, lt)) || (depth <= 1 && after_root_start);
        } else {
            before_block = markup.kind == MarkupKind::kNone ||
                           markup.kind == MarkupKind::kDeclaration;
        }
        if (lt > i && !after_block && !before_block && !read_text.empty() && read_text.back() &&
            HoldsOnlyParserBlanks(document.substr(i, lt - i))) {
            Replace(lt, 0, kKeptBlanksMark);
        }
        after_block = false;
        after_root_start = false;
        if (markup.kind == MarkupKind::kStartTag) {
            std::vector<std::pair<std::size_t, std::size_t>> values;
            ScanTag(document, lt + 1, /*subset=*/false, &values);
            for (const auto& [from, to] : values) {
                ResolveText(from, to, /*in_value=*/true, /*top_level=*/false);
            }
            if (markup.close == npos) break;  // the parser stops there
            const std::string_view name = StartTagName(document, lt);
            after_block = IsBlock(name);
            after_root_start = depth == 0;
            if (document[markup.close - 1] != '/') {
                ++depth;
                read_text.push_back(read_text.empty() ? name == "speak"
                                                      : read_text.back() && HoldsReadText(name));
            }
            i = markup.end;
        } else if (markup.kind == MarkupKind::kEndTag || markup.kind == MarkupKind::kNone) {
            if (markup.kind == MarkupKind::kEndTag) {
                after_block = IsBlock(EndTagName(document, lt));
                if (depth > 0) {
                    --depth;
                    if (!read_text.empty()) read_text.pop_back();
                }
            }
            // The parser ends both at their first '>'.
            i = PastOrEnd(document, ">", lt + 1);
        } else {
            i = markup.end;
        }
    }
    if (!rewrites_.empty()) text_.append(document_.substr(copied_));
}

void ResolvedDocument::Replace(std::size_t at, std::size_t length, std::string_view by) {
    if (rewrites_.empty()) text_.reserve(document_.size() + 16);
    text_.append(document_.substr(copied_, at - copied_));
    rewrites_.push_back(Rewrite{at, length, text_.size(), by.size()});
    text_.append(by);
    copied_ = at + length;
}

void ResolvedDocument::ResolveText(std::size_t from, std::size_t to, bool in_value,
                                   bool top_level) {
    const std::string_view region = document_.substr(from, to - from);
    for (std::size_t at = 0; at < region.size();) {
        if (top_level && static_cast<unsigned char>(region[at]) >= 0x80) {
            // The parser passes over a byte-order mark as a blank of its own.
            const std::size_t length = IgnorableLength(region, at);
            if (length > 0 && region.compare(at, 3, "\xEF\xBB\xBF") != 0) {
                Replace(from + at, length, " ");
            }
            at += std::max<std::size_t>(length, 1);
            continue;
        }
        if (region[at] != '&') {
            ++at;
            continue;
        }
        const std::size_t amp = at;
        const Reference reference = ReadReference(region, amp, in_value);
        const std::string_view written = region.substr(amp, reference.end - amp);
        switch (reference.kind) {
            case ReferenceKind::kCharacters:
                if (!reference.read_by_parser) {
                    std::string numeric;
                    for (int k = 0; k < reference.count; ++k) {
                        numeric += "&#" + std::to_string(reference.code_points[k]) + ";";
                    }
                    Replace(from + amp, written.size(), numeric);
                }
                break;
            case ReferenceKind::kUndefined: {
                left_out_.Add(written);
                const bool blank = LeftOutReferenceLeavesBlank(
                    amp > 0 ? region[amp - 1] : 0,
                    reference.end < region.size() ? region[reference.end] : 0);
                Replace(from + amp, written.size(), blank ? " " : "");
                break;
            }
            case ReferenceKind::kNone:
                Replace(from + amp, 1, "&amp;");
                break;
        }
        at = reference.end;
    }
}

std::pair<int, int> ResolvedDocument::OriginalPlace(int row, int column) const {
    if (rewrites_.empty()) return {row, column};
    const std::size_t offset = OffsetOfPlace(text_, row, column);
    std::size_t original = offset;
    for (const Rewrite& rewrite : rewrites_) {
        if (offset < rewrite.text_at) break;
        if (offset < rewrite.text_at + rewrite.text_length) {
            original = rewrite.at;
            break;
        }
        original = original + rewrite.length - rewrite.text_length;
    }
    const ParserPlace place = PlaceOfOffset(document_, original);
    return {place.row, place.column};
}
