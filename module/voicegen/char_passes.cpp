/*
 * Cleans text by passes that scan it one UTF-16 unit at a time and rewrite it, while the markup
 * cutter works directly on UTF-8 bytes. The UTF-8 overloads of the passes hand their text through
 * OnUtf8 to the UTF-16 overloads, which hold the logic. The passes share no state, but each sees
 * what the one before left, so their order matters. For example, MergePunctRunsZh looks for
 * full-width marks, so ASCII commas merge there only if MapPunctChars has already widened them.
 */
#include "module/voicegen/char_passes.h"

#include <algorithm>
#include <utility>

#include "common/char_classes.h"
#include "common/text_convert.h"

namespace {

// Marks and spaces that merge into one unit, and the marks in the order in which they win.
constexpr UnitSet kZhRunPunctSet = u"。，！？、 \u3000\u00A0";
// Holds every mark of the set above and none of its spaces, so a run without a priority mark is
// all spaces. A mark added to that set but not here would collapse to a space when doubled. The
// ASCII pair below keeps the same rule.
constexpr UnitSet kZhRunPriority = u"？！。，、";
constexpr UnitSet kEnRunPunctSet = u".,!? \u3000\u00A0";
constexpr UnitSet kEnRunPriority = u"?!.,";

// Calls `emit_run(begin, end)` for each maximal run of units in `set` and copies the units
// outside the set; `emit_run` writes what replaces a run of two or more units.
template <class EmitRun>
void MergeRuns(std::u16string& text, UnitSet set, EmitRun emit_run) {
    std::u16string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        if (!Contains(set, text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i + 1;
        while (end < n && Contains(set, text[end])) ++end;
        const std::u16string_view run(text.data() + i, end - i);
        // A lone unit is copied as it stands, so a single U+3000 survives, while two of them
        // become one U+0020.
        if (run.size() == 1) {
            out += run[0];
        } else {
            emit_run(run, out);
        }
        i = end;
    }
    // The run views point into `text`, so it may be replaced only after the scan.
    text = std::move(out);
}

// Runs a UTF-16 pass on UTF-8 text.
template <class Pass>
void OnUtf8(std::string& text, Pass pass) {
    std::u16string units;
    Utf8ToUtf16(text, units);
    pass(units);
    // Assigned last, so a throw while decoding leaves the caller's string unchanged.
    text = Utf16ToUtf8(units);
}

// Spaces and inner full stops are left to KeepAllowedChars, since a space is rewritten and a full
// stop can be judged only with its neighbours.
bool KeepsUnit(char16_t u, UnitSet punctuation) {
    return Contains(punctuation, u) || IsDigitUnit(u) || IsHanziUnit(u) || IsAsciiLetterUnit(u) ||
           IsKanaUnit(u) || IsHangul(u) || IsCyrillicUnit(u);
}

}  // namespace

bool ContainsChinese(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), IsHanziUnit);
}

bool ContainsChinese(std::string_view text) {
    std::u16string units;
    Utf8ToUtf16(text, units);
    return ContainsChinese(std::u16string_view(units));
}

// The four delimiters are ASCII bytes, which never occur inside a multi-byte UTF-8 character, so
// cutting at them leaves valid text valid.
std::size_t SplitMarkupSegments(std::string_view text, std::vector<MarkupSegment>& out) {
    out.clear();
    std::string_view rest = text;
    while (rest.size() > 2) {
        const std::size_t open = rest[0] == '<' || rest[0] == '[' ? 0 : rest.find_first_of("<[", 1);
        if (open == std::string_view::npos || open == rest.size() - 1) break;
        const std::size_t close = rest.find(rest[open] == '<' ? '>' : ']', open + 1);
        // An unclosed opening ends the search, even if a complete span of the other kind follows:
        // "a<b[c]" stays one plain piece.
        if (close == std::string_view::npos) break;
        if (open > 0) out.push_back({std::string(rest.substr(0, open))});
        out.push_back({std::string(rest.substr(open, close - open + 1))});
        rest.remove_prefix(close + 1);
    }
    if (!rest.empty() || out.empty()) out.push_back({std::string(rest)});

    // Kinds come from the first and last bytes of the finished pieces, so a remaining "<>", too
    // short for the loop above, still counts as a tag.
    for (MarkupSegment& segment : out) {
        const std::string& s = segment.text;
        if (s.size() >= 2 && s.front() == '<' && s.back() == '>') {
            segment.kind =
                s.size() > 2 && s[1] == '\\' ? MarkupSegment::kBackslashTag : MarkupSegment::kTag;
        } else if (s.size() >= 2 && s.front() == '[' && s.back() == ']') {
            segment.kind = MarkupSegment::kBracketSpan;
        } else {
            segment.kind = MarkupSegment::kPlain;
        }
    }
    return out.size();
}

void MapPunctChars(std::u16string& text, const UnitMap& map, bool spacing) {
    std::u16string out;
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t value = map.Find(text[i]);
        if (value == 0 || IsInnerDot(text, i)) {
            out += text[i];
            continue;
        }
        out += value;
        // Neighbours are read from the input, not from `out`. With the half-width map, "好，a"
        // becomes "好, a", and "，，a" gets its space only after the second comma.
        if (spacing && i + 1 < text.size() &&
            (IsAsciiLetterUnit(text[i + 1]) || IsDigitUnit(text[i + 1]))) {
            out += u' ';
        }
    }
    text = std::move(out);
}

void KeepAllowedChars(std::u16string& text, UnitSet punctuation, std::string* left_out) {
    LeftOutRuns runs(left_out);
    std::size_t kept = 0;  // never past i: the text is rewritten in place
    for (std::size_t i = 0; i < text.size();) {
        const char16_t u = text[i];
        // The units before `kept` are rewritten, but text[i - 1] is the unit that stood there
        // (a space as U+0020), which is all that IsInnerDot looks at.
        if (IsSpaceUnit(u) || KeepsUnit(u, punctuation) || IsInnerDot(text, i)) {
            text[kept++] = IsSpaceUnit(u) ? u' ' : u;
            // A kept unit parts the removed runs on either side of it, so they are reported
            // separately.
            runs.End();
            ++i;
        } else {
            // Must advance by at least one unit, or the loop would not end.
            i += runs.Remove(text, i);  // only the characters removed are looked up
        }
    }
    // Closes a run that reaches the end of the text, where no kept unit follows to do it.
    runs.End();
    text.resize(kept);
}

void MergePunctRunsZh(std::u16string& text) {
    MergeRuns(text, kZhRunPunctSet, [](std::u16string_view run, std::u16string& out) {
        // Rank decides, not position: "，！" and "！，" both give "！", and spaces in the run vanish.
        for (const char16_t mark : kZhRunPriority) {
            if (Contains(run, mark)) {
                out += mark;
                return;
            }
        }
        out += u' ';  // spaces only
    });
}

void MergePunctRunsEn(std::u16string& text) {
    MergeRuns(text, kEnRunPunctSet, [](std::u16string_view run, std::u16string& out) {
        for (const char16_t mark : kEnRunPriority) {
            const std::size_t at = run.find(mark);
            if (at == std::u16string_view::npos) continue;
            out += mark;
            // Counts from the first occurrence of the winning mark: "a , ! b" becomes "a! b",
            // because only one space follows the "!".
            const auto spaces = std::count_if(run.begin() + at + 1, run.end(), IsSpaceUnit);
            out.append(static_cast<std::size_t>(spaces), u' ');
            return;
        }
        out += u' ';  // spaces only
    });
}

void NormalizeSpaces(std::u16string& text) {
    const std::u16string in = std::move(text);
    const std::size_t n = in.size();
    // A moved-from string has an unspecified value, so it is emptied before being refilled.
    text.clear();
    text.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = in[i];
        if (!IsSpaceUnit(u)) {
            text += u;
            continue;
        }
        if (i == 0 || i + 1 == n) continue;
        const char16_t prev = in[i - 1];
        const char16_t next = in[i + 1];
        // Between Han units one space becomes "、", but of two spaces the first is dropped and the
        // second, whose left neighbour is a space, is kept as a space. "好 a" closes up to "好a",
        // while "好 5" keeps its space.
        if (IsHanziUnit(prev)) {
            if (IsSpaceUnit(next) || IsAsciiLetterUnit(next)) continue;
            text += IsHanziUnit(next) ? u'、' : u;
        } else if (IsAsciiLetterUnit(prev)) {
            if (IsSpaceUnit(next) || IsHanziUnit(next)) continue;
            text += u;
        } else {
            if (IsSpaceUnit(next)) continue;
            text += u;
        }
    }
}

void SpellCapitalRuns(std::u16string& text) {
    const std::u16string in = std::move(text);
    const std::size_t n = in.size();
    text.clear();
    text.reserve(n);
    for (std::size_t i = 0; i < n;) {
        // Only the unit two places after the run's start decides whether it begins a word.
        if (i + 1 == n || !IsCapitalUnit(in[i]) || !IsCapitalUnit(in[i + 1]) ||
            (i + 2 < n && IsSmallUnit(in[i + 2]))) {
            text += in[i++];
            continue;
        }
        // The run takes every further capital, even one that begins a word: "USAid" becomes "U S
        // Aid", whereas "ABc" is left alone by the test above.
        std::size_t end = i + 2;
        while (end < n && IsCapitalUnit(in[end])) ++end;
        for (std::size_t k = i; k < end; ++k) {
            if (k > i) text += u' ';
            text += in[k];
        }
        i = end;
    }
}

void StripLeadingPunct(std::u16string& text, UnitSet punctuation) {
    if (text.empty()) return;
    const char16_t first = text[0];
    if (Contains(punctuation, first) && first != u'<' && first != u'[' && first != u'(' &&
        first != u'（') {
        // Removes one unit per call, so "，，a" becomes "，a".
        text.erase(0, 1);
    }
}

void FixTextEnd(std::u16string& text, char16_t end_mark) {
    if (text.empty()) return;
    const char16_t last = text.back();
    // At most one branch runs per call: a text ending in a comma and a space loses the space and
    // keeps the comma.
    if (IsHanziUnit(last) || IsAsciiLetterUnit(last) || IsDigitUnit(last) || IsKanaUnit(last) ||
        IsHangul(last)) {
        text += end_mark;
    } else if (IsSpaceUnit(last)) {
        text.pop_back();
    } else if (last == u'，' || last == u',' || last == u'、') {
        text.back() = end_mark;
    }
}

void MapPunctChars(std::string& text, const UnitMap& map, bool spacing) {
    // The lambda passes a std::u16string, which selects the UTF-16 overload; the other wrappers
    // rely on the same overload choice to avoid calling themselves.
    OnUtf8(text, [&](std::u16string& units) { MapPunctChars(units, map, spacing); });
}
void KeepAllowedChars(std::string& text, UnitSet punctuation, std::string* left_out) {
    OnUtf8(text, [&](std::u16string& units) { KeepAllowedChars(units, punctuation, left_out); });
}
void MergePunctRunsZh(std::string& text) {
    OnUtf8(text, [](std::u16string& units) { MergePunctRunsZh(units); });
}
void MergePunctRunsEn(std::string& text) {
    OnUtf8(text, [](std::u16string& units) { MergePunctRunsEn(units); });
}
void NormalizeSpaces(std::string& text) {
    OnUtf8(text, [](std::u16string& units) { NormalizeSpaces(units); });
}
void SpellCapitalRuns(std::string& text) {
    OnUtf8(text, [](std::u16string& units) { SpellCapitalRuns(units); });
}
void StripLeadingPunct(std::string& text, UnitSet punctuation) {
    OnUtf8(text, [&](std::u16string& units) { StripLeadingPunct(units, punctuation); });
}
void FixTextEnd(std::string& text, char16_t end_mark) {
    // The mark is a single UTF-16 unit but may add several bytes here: "。" takes three in UTF-8.
    OnUtf8(text, [&](std::u16string& units) { FixTextEnd(units, end_mark); });
}
