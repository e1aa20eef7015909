#include "markup/subtitle_tags.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsTagLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char LowerTagByte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c; }

bool IsTagLineEnd(char c) { return c == '\n' || c == '\r'; }

bool IsTagBlank(char c) { return c == ' ' || c == '\t'; }

// A byte of a WebVTT class name: anything but a blank, a dot, a '<', a '>' or a line end.
bool IsTagClassByte(char c) {
    return !IsTagBlank(c) && c != '.' && c != '<' && c != '>' && !IsTagLineEnd(c);
}

enum SubtitleTag {
    kNoTag,
    kTagI,
    kTagB,
    kTagU,
    kTagFont,
    kTagC,
    kTagV,
    kTagLang,
    kTagRuby,
    kTagRt,
    kTagCount
};

// The tag name of the letters at `at`, written as a subtitle writes it; `capital` when it has one.
SubtitleTag TagNameAt(std::string_view text, std::size_t at, std::size_t* end, bool* capital) {
    std::size_t i = at;
    std::string name;
    *capital = false;
    while (i < text.size() && IsTagLetter(text[i]) && name.size() <= 4) {
        *capital = *capital || text[i] <= 'Z';
        name += LowerTagByte(text[i++]);
    }
    *end = i;
    if (i < text.size() && IsTagLetter(text[i])) return kNoTag;
    // WebVTT's own tags are written in small letters only.
    if (name == "c" || name == "v" || name == "lang" || name == "ruby" || name == "rt") {
        if (*capital) return kNoTag;
        if (name == "c") return kTagC;
        if (name == "v") return kTagV;
        if (name == "lang") return kTagLang;
        return name == "ruby" ? kTagRuby : kTagRt;
    }
    if (name == "i") return kTagI;
    if (name == "b") return kTagB;
    if (name == "u") return kTagU;
    if (name == "font") return kTagFont;
    return kNoTag;
}

// Which names the text has an end tag of ("</I>", "</font>"), in any case.
struct SubtitleEndTags {
    bool of[kTagCount] = {};

    explicit SubtitleEndTags(std::string_view text) {
        for (std::size_t at = text.find("</"); at != std::string_view::npos;
             at = text.find("</", at + 2)) {
            std::size_t end = 0;
            bool capital = false;
            of[TagNameAt(text, at + 2, &end, &capital)] = true;
        }
    }
};

bool IsTagDigit(char c) { return c >= '0' && c <= '9'; }

// The number of digits at `at`, at most `most`.
std::size_t TagDigitsAt(std::string_view text, std::size_t at, std::size_t most) {
    std::size_t i = at;
    while (i < text.size() && i - at < most && IsTagDigit(text[i])) ++i;
    return i - at;
}

// The length of WebVTT's time tag at `at` ("<00:01.500>", "<01:02:03.250>": the time within a cue
// at which the words after it are shown), or 0.
std::size_t TimeTagAt(std::string_view text, std::size_t at) {
    std::size_t i = at + 1;
    std::size_t fields = 0;
    for (;;) {
        const std::size_t digits = TagDigitsAt(text, i, fields == 0 ? text.size() : 2);
        if (digits < 2 || (fields > 0 && digits != 2)) return 0;
        i += digits;
        ++fields;
        if (i >= text.size() || text[i] != ':' || fields == 3) break;
        ++i;
    }
    if (fields < 2 || i >= text.size() || text[i] != '.') return 0;
    ++i;
    if (TagDigitsAt(text, i, 3) != 3) return 0;
    i += 3;
    return i < text.size() && text[i] == '>' ? i + 1 - at : 0;
}

// The length of the subtitle tag at `at`, or 0.
std::size_t SubtitleTagAt(std::string_view text, std::size_t at, const SubtitleEndTags& end_tags) {
    if (at + 1 < text.size() && IsTagDigit(text[at + 1])) return TimeTagAt(text, at);
    std::size_t i = at + 1;
    const bool end_tag = i < text.size() && text[i] == '/';
    if (end_tag) ++i;
    bool capital = false;
    const SubtitleTag name = TagNameAt(text, i, &i, &capital);
    if (name == kNoTag || (capital && !end_tag && !end_tags.of[name])) return 0;
    if (name != kTagFont) {
        while (i < text.size() && text[i] == '.') {
            const std::size_t start = ++i;
            while (i < text.size() && IsTagClassByte(text[i])) ++i;
            if (i == start) return 0;
        }
    }
    if (i >= text.size()) return 0;
    if (!end_tag && (name == kTagFont || name == kTagV || name == kTagLang) &&
        IsTagBlank(text[i])) {
        // A voice's name, a language or a font's attributes: the rest of the line up to its '>'.
        for (; i < text.size() && !IsTagLineEnd(text[i]) && text[i] != '<'; ++i) {
            if (text[i] == '>') return i + 1 - at;
        }
        return 0;
    }
    while (i < text.size() && IsTagBlank(text[i])) ++i;
    return i < text.size() && text[i] == '>' ? i + 1 - at : 0;
}

// The length of the override block at `at` ({\an8}, {\i1}), or 0.
std::size_t OverrideBlockAt(std::string_view text, std::size_t at) {
    if (at + 1 >= text.size() || text[at + 1] != '\\') return 0;
    for (std::size_t i = at + 2; i < text.size() && !IsTagLineEnd(text[i]); ++i) {
        if (text[i] == '}') return i + 1 - at;
    }
    return 0;
}

// The places of '<' and '{' from a place on, each found by memchr and kept until passed: the
// text is read once for each, where a search for either byte tests every byte against both.
class TagStarts {
  public:
    explicit TagStarts(std::string_view text)
        : text_(text), angle_(Find('<', 0)), brace_(Find('{', 0)) {}

    std::size_t From(std::size_t at) {
        if (angle_ < at) angle_ = Find('<', at);
        if (brace_ < at) brace_ = Find('{', at);
        return std::min(angle_, brace_);
    }

  private:
    std::size_t Find(char c, std::size_t at) const {
        if (at >= text_.size()) return std::string_view::npos;
        const void* found = std::memchr(text_.data() + at, c, text_.size() - at);
        return found == nullptr
                   ? std::string_view::npos
                   : static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
    }

    std::string_view text_;
    std::size_t angle_;
    std::size_t brace_;
};

}  // namespace

bool WithoutSubtitleTags(std::string_view text, std::string& out) {
    TagStarts starts(text);
    std::size_t at = starts.From(0);
    if (at == std::string_view::npos) return false;
    const SubtitleEndTags end_tags(text);
    bool found = false;
    std::size_t copied = 0;
    for (; at != std::string_view::npos; at = starts.From(at + 1)) {
        const std::size_t tag =
            text[at] == '{' ? OverrideBlockAt(text, at) : SubtitleTagAt(text, at, end_tags);
        if (tag == 0) continue;
        if (!found) {
            out.clear();
            out.reserve(text.size());
            found = true;
        }
        out.append(text, copied, at - copied);
        copied = at + tag;
        at = copied - 1;
    }
    if (found) out.append(text, copied, std::string_view::npos);
    return found;
}
