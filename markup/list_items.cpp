#include "markup/list_items.h"

#include <algorithm>
#include <string_view>

#include "common/constants.h"

namespace {

// The length of a line end at `at` (LF, CR, CR LF, U+0085, U+2028, U+2029), or 0.
std::size_t ItemLineEndAt(std::string_view text, std::size_t at) {
    if (text[at] == '\n') return 1;
    if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
    if (text.compare(at, 2, "\xC2\x85") == 0) return 2;
    if (text.compare(at, 3, "\xE2\x80\xA8") == 0 || text.compare(at, 3, "\xE2\x80\xA9") == 0) {
        return 3;
    }
    return 0;
}

// Whether a line end can start with `c`: the lines of a long text are found by this test alone,
// byte by byte, and the bytes that pass it are asked ItemLineEndAt.
bool MayStartLineEnd(char c) { return c == '\n' || c == '\r' || c == '\xC2' || c == '\xE2'; }

// The length of a blank at `at` (space, tab, no-break space), or 0.
std::size_t ItemBlankAt(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    if (text[at] == ' ' || text[at] == '\t') return 1;
    return text.compare(at, 2, "\xC2\xA0") == 0 ? 2 : 0;
}

std::size_t ItemBlanksAt(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (const std::size_t blank = ItemBlankAt(text, end)) end += blank;
    return end - at;
}

constexpr std::string_view kItemBullets[] = {"-",
                                             "*",
                                             "+",
                                             "\xE2\x80\xA2",
                                             "\xE2\x80\xA3",
                                             "\xE2\x97\xA6",
                                             "\xE2\x96\xAA",
                                             "\xE2\x97\x8F",
                                             "\xE2\x97\x8B",
                                             "\xE2\x96\xA0",
                                             "\xE2\x96\xA1",
                                             "\xC2\xB7",
                                             "\xE2\x80\x94",
                                             "\xE2\x81\x83",
                                             "\xE2\x96\xBA",
                                             "\xE2\x96\xB8",
                                             "\xE2\x9E\xA2",
                                             "\xE2\x9E\xA4",
                                             "\xE2\x9C\x93",
                                             "\xE2\x9C\x94",
                                             "\xE2\x86\x92"};

// The length of a bullet and the blanks after it at `at`, or 0.
std::size_t ItemBulletAt(std::string_view text, std::size_t at) {
    for (const std::string_view bullet : kItemBullets) {
        if (text.compare(at, bullet.size(), bullet) != 0) continue;
        const std::size_t blanks = ItemBlanksAt(text, at + bullet.size());
        return blanks > 0 ? bullet.size() + blanks : 0;
    }
    return 0;
}

bool IsItemDigit(char c) { return c >= '0' && c <= '9'; }

// The place of the dot of an item's number in the line that starts at `at`, or npos.
std::size_t ItemDotAt(std::string_view text, std::size_t at) {
    at += ItemBlanksAt(text, at);
    at += ItemBulletAt(text, at);
    for (;;) {
        std::size_t digits = 0;
        while (at + digits < text.size() && IsItemDigit(text[at + digits])) ++digits;
        if (digits == 0 || digits > 3 || at + digits >= text.size() || text[at + digits] != '.') {
            return std::string_view::npos;
        }
        const std::size_t dot = at + digits;
        if (dot + 1 < text.size() && IsItemDigit(text[dot + 1])) {
            at = dot + 1;  // 2.1.
            continue;
        }
        const std::size_t blanks = ItemBlanksAt(text, dot + 1);
        const std::size_t next = dot + 1 + blanks;
        if (blanks == 0 || next >= text.size() || ItemLineEndAt(text, next) != 0) {
            return std::string_view::npos;
        }
        return dot;
    }
}

// The value of the one to three digits of [begin, end).
int ItemValue(std::string_view text, std::size_t begin, std::size_t end) {
    int value = 0;
    for (std::size_t k = begin; k < end; ++k) value = value * 10 + (text[k] - '0');
    return value;
}

// A list item's number written inside a line, after the end of a sentence or a colon and a blank
// ("Do this. 2. Then that.", "Pasos: 1. Descarga. 2. Ejecuta."): its value and its dot.
struct InlineItem {
    int value = 0;
    std::size_t dot = 0;
};

// The numbers of the line [at, end) that may be items inside it: one to three digits after an
// end mark or a colon and blanks, with a dot, blanks and something to read after them.
std::vector<InlineItem> InlineItemsOf(std::string_view text, std::size_t at, std::size_t end) {
    std::vector<InlineItem> items;
    for (std::size_t k = at; k < end; ++k) {
        const char mark = text[k];
        if (mark != '.' && mark != '!' && mark != '?' && mark != ':') continue;
        const std::size_t blanks = ItemBlanksAt(text, k + 1);
        const std::size_t first = k + 1 + blanks;
        if (blanks == 0 || first >= end) continue;
        std::size_t digits = 0;
        while (first + digits < end && IsItemDigit(text[first + digits])) ++digits;
        const std::size_t dot = first + digits;
        if (digits == 0 || digits > 3 || dot >= end || text[dot] != '.') continue;
        const std::size_t after = ItemBlanksAt(text, dot + 1);
        if (after == 0 || dot + 1 + after >= end) continue;
        items.push_back(InlineItem{ItemValue(text, first, dot), dot});
        k = dot;
    }
    return items;
}

// The dots of the numbers inside the line [at, end) that are clearly a list's: each next to one
// numbered one less before it or one more after it, the number at the line's start (`start_value`,
// 0 for none) counted before them.
void InlineItemDots(std::string_view text, std::size_t at, std::size_t end, int start_value,
                    std::vector<std::size_t>* dots) {
    const std::vector<InlineItem> items = InlineItemsOf(text, at, end);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const int previous = i > 0 ? items[i - 1].value : start_value;
        const bool follows = previous > 0 && items[i].value == previous + 1;
        const bool followed = i + 1 < items.size() && items[i + 1].value == items[i].value + 1;
        if (follows || followed) dots->push_back(items[i].dot);
    }
}

// Where `source_dot` of a text stands once its changes are made, or npos when a change took it.
std::size_t DotAfterChanges(const std::vector<TnChange>& changes, std::size_t source_dot) {
    std::ptrdiff_t shift = 0;
    for (const TnChange& change : changes) {
        const auto begin = static_cast<std::size_t>(std::max(change.SourceBegin, 0));
        const auto end = static_cast<std::size_t>(std::max(change.SourceEnd, 0));
        if (begin > source_dot) break;
        if (source_dot < end) return std::string_view::npos;
        shift = static_cast<std::ptrdiff_t>(change.ResultEnd) - change.SourceEnd;
    }
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(source_dot) + shift);
}

bool IsItemText(const TextSegment* segment) {
    if (segment == nullptr) return false;
    const int32_t action = segment->State.Action;
    return action == CommonConstants::kActionSpeak || action == CommonConstants::kActionPronounce;
}

// Whether `text` ends a line: its last character but blanks is a line end.
bool EndsItemLine(std::string_view text, bool starts_line) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (end == 0) return starts_line;
    const char last = text[end - 1];
    return last == '\n' || last == '\r' ||
           (end >= 2 && text.compare(end - 2, 2, "\xC2\x85") == 0) ||
           (end >= 3 && (text.compare(end - 3, 3, "\xE2\x80\xA8") == 0 ||
                         text.compare(end - 3, 3, "\xE2\x80\xA9") == 0));
}

void MarkItemDots(TextSegment& segment, bool starts_line) {
    segment.ItemDots.clear();
    if (!segment.State.SayAs.InterpretAs.empty()) return;
    const std::string_view source = segment.SourceText;
    // Every item's number ends in a full stop: a text without one has nothing to mark.
    if (source.find('.') == std::string_view::npos) return;
    const std::string_view text = segment.Text;
    std::vector<std::size_t> source_dots;
    for (std::size_t at = 0; at < source.size();) {
        // The line's end: only a byte that may start one is asked.
        std::size_t end = at;
        while (end < source.size() && !MayStartLineEnd(source[end])) ++end;
        while (end < source.size() && ItemLineEndAt(source, end) == 0) {
            ++end;
            while (end < source.size() && !MayStartLineEnd(source[end])) ++end;
        }
        int start_value = 0;
        std::size_t inline_from = at;
        if (at > 0 || starts_line) {
            const std::size_t dot = ItemDotAt(source, at);
            if (dot != std::string_view::npos) {
                source_dots.push_back(dot);
                std::size_t first = dot;
                while (first > at && IsItemDigit(source[first - 1])) --first;
                // A number of sections (2.1.) starts no count.
                if (first == at || source[first - 1] != '.') {
                    start_value = ItemValue(source, first, dot);
                }
                inline_from = dot + 1;
            }
        }
        InlineItemDots(source, inline_from, end, start_value, &source_dots);
        if (end >= source.size()) break;
        at = end + ItemLineEndAt(source, end);
    }
    std::vector<std::size_t> dots;
    for (const std::size_t dot : source_dots) {
        const std::size_t read = DotAfterChanges(segment.TnChanges, dot);
        if (read < text.size() && text[read] == '.') dots.push_back(read);
    }
    if (dots.empty()) return;
    // Each as its place among the full stops of the text.
    int32_t place = 0;
    std::size_t next = 0;
    for (std::size_t at = 0; at < text.size() && next < dots.size(); ++at) {
        if (text[at] != '.') continue;
        if (at == dots[next]) {
            segment.ItemDots.push_back(place);
            ++next;
        }
        ++place;
    }
}

}  // namespace

void MarkListItemDots(const std::vector<TextSegment*>& segments) {
    bool starts_line = true;
    for (TextSegment* segment : segments) {
        if (!IsItemText(segment)) {
            // A paragraph or sentence of mark-up starts a line; a pause or a sound inside a line
            // does not.
            if (segment != nullptr &&
                (segment->State.Action == CommonConstants::kActionStartSentence ||
                 segment->State.Action == CommonConstants::kActionStartParagraph)) {
                starts_line = true;
            }
            continue;
        }
        if (segment->Text.empty()) continue;
        MarkItemDots(*segment, starts_line);
        starts_line = EndsItemLine(segment->SourceText, starts_line);
    }
}
