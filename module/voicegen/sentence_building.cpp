#include "module/voicegen/sentence_building.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/char_classes.h"
#include "common/text_convert.h"
#include "tokenizer/tokenizer.h"

namespace {

// Regrouping limits, in length units.
constexpr int32_t kGroupLimit = 80;        // a group is closed before a piece that takes it past 80
constexpr int32_t kGroupFullEnough = 60;   // ... when it already holds more than 60
constexpr int32_t kShortRemainder = 19;    // a remainder of at most 19 joins the group before it
constexpr int32_t kLongestGroup = 149;     // longer groups are split again
constexpr float kPartSize = 80.0f;         // the size of the parts of an over-long group
constexpr std::size_t kWindowUnits = 100;  // window of a group that has no split point

// Over-long groups split at commas too.
constexpr UnitSet kZhLongGroupSet = u"。？！；.?!;,，";
constexpr UnitSet kEnLongGroupSet = u".?!;,";

// Units that end a sentence before a closing quote, and the closing quotes.
constexpr UnitSet kQuoteEndMarks = u"。？！.?!";
constexpr UnitSet kClosingQuotes = u"”’\"";

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The pieces of `text`, as views into it.
std::vector<std::u16string_view> SplitUnits(std::u16string_view text, UnitSet delimiters,
                                            bool chinese) {
    std::vector<std::u16string_view> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        // The commas count only until the first cut.
        const bool extra = pieces.empty() && (u == u',' || (chinese && u == u'，'));
        if (extra || (Contains(delimiters, u) && !IsInnerDot(text, i))) {
            pieces.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
        }
    }
    if (start < text.size()) pieces.push_back(text.substr(start));
    if (pieces.empty()) pieces.push_back(text);
    return pieces;
}

// Token counts of Latin runs.
class TokenCounter {
  public:
    explicit TokenCounter(Tokenizer* tokenizer) : tokenizer_(tokenizer) {}

    int32_t Count(const std::string& run) {
        if (tokenizer_ == nullptr) return 0;
        ids_.clear();
        tokenizer_->encode(run, ids_);
        return static_cast<int32_t>(ids_.size());
    }
    int32_t Count(std::u16string_view run) {
        return tokenizer_ == nullptr ? 0 : Count(Utf16ToUtf8(run));
    }

  private:
    Tokenizer* tokenizer_;
    std::vector<uint64_t> ids_;
};

enum class RunKind { kNone, kHan, kLatin };

// The kind of run that `u` starts when it is not the current one; kNone joins any run.
RunKind StartsRun(char16_t u) {
    if (IsHanziUnit(u)) return RunKind::kHan;
    if (IsAsciiLetterUnit(u)) return RunKind::kLatin;
    return RunKind::kNone;
}

// A text with its measure kept run by run: the runs before the last are summed, and the last one
// stays open, so that appending text measures again only that run and what is appended. Runs
// never reach back across a run of the other kind, so this gives exactly the measure of the
// whole text. An open Latin run keeps its UTF-8 form, extended by what is appended, so that it
// is not converted again each time.
class MeasuredText {
  public:
    // What Restore needs to undo an Append.
    struct Mark {
        std::size_t size;
        int32_t closed;
        std::size_t open_start;
        RunKind open_kind;
        int32_t open_length;
    };

    bool empty() const { return text_.empty(); }
    const std::u16string& text() const { return text_; }
    int32_t Length() const { return closed_ + open_length_; }

    Mark GetMark() const { return {text_.size(), closed_, open_start_, open_kind_, open_length_}; }
    // Undoes the Appends since `mark`. Rebuilding the open run's UTF-8 form costs one conversion
    // of that run; it happens once per group, when the group is closed.
    void Restore(const Mark& mark) {
        text_.resize(mark.size);
        closed_ = mark.closed;
        open_start_ = mark.open_start;
        open_kind_ = mark.open_kind;
        open_length_ = mark.open_length;
        open_utf8_.clear();
        if (open_kind_ == RunKind::kLatin) {
            open_utf8_ = Utf16ToUtf8(std::u16string_view(text_).substr(open_start_));
        }
    }

    void Append(std::u16string_view more, TokenCounter& counter) {
        if (more.empty()) return;
        std::size_t pending = text_.size();  // first unit not yet in open_utf8_
        text_.append(more);
        if (open_kind_ == RunKind::kNone) open_kind_ = RunKind::kHan;  // leading others
        for (std::size_t i = pending; i < text_.size(); ++i) {
            const RunKind kind = StartsRun(text_[i]);
            if (kind == RunKind::kNone || kind == open_kind_) continue;
            closed_ += MeasureOpenRun(pending, i, counter);
            open_start_ = pending = i;
            open_kind_ = kind;
            open_utf8_.clear();
        }
        open_length_ = MeasureOpenRun(pending, text_.size(), counter);
    }

  private:
    // The length of the open run once it holds the units up to `end`; `pending` is the first
    // of them that the UTF-8 form of a Latin run does not hold yet.
    int32_t MeasureOpenRun(std::size_t pending, std::size_t end, TokenCounter& counter) {
        if (open_kind_ == RunKind::kHan) return static_cast<int32_t>(end - open_start_);
        open_utf8_ += Utf16ToUtf8(std::u16string_view(text_).substr(pending, end - pending));
        return counter.Count(open_utf8_);
    }

    std::u16string text_;
    int32_t closed_ = 0;
    std::size_t open_start_ = 0;
    RunKind open_kind_ = RunKind::kNone;
    int32_t open_length_ = 0;
    std::string open_utf8_;  // the open run in UTF-8, while it is a Latin run
};

int32_t MeasureUnits(std::u16string_view text, TokenCounter& counter) {
    int32_t length = 0;
    RunKind kind = RunKind::kNone;
    std::size_t start = 0;
    auto close = [&](std::size_t end) {
        if (kind == RunKind::kHan) {
            length += static_cast<int32_t>(end - start);
        } else if (kind == RunKind::kLatin) {
            length += counter.Count(text.substr(start, end - start));
        }
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const RunKind starts = StartsRun(text[i]);
        if (starts == RunKind::kNone) {
            if (kind == RunKind::kNone) kind = RunKind::kHan;
        } else if (starts != kind) {
            close(i);
            kind = starts;
            start = i;
        }
    }
    close(text.size());
    return length;
}

std::vector<MeasuredText> GroupPiecesByLength(const std::vector<std::u16string_view>& pieces,
                                              TokenCounter& counter) {
    std::vector<MeasuredText> groups;
    MeasuredText current;
    for (const std::u16string_view piece : pieces) {
        if (current.empty()) {
            current.Append(piece, counter);
            continue;
        }
        const int32_t before = current.Length();
        const MeasuredText::Mark mark = current.GetMark();
        current.Append(piece, counter);
        if (current.Length() > kGroupLimit && before > kGroupFullEnough) {
            current.Restore(mark);
            groups.push_back(std::move(current));
            current = MeasuredText();
            current.Append(piece, counter);
        }
    }
    if (!current.empty()) {
        if (groups.empty() || current.Length() > kShortRemainder) {
            groups.push_back(std::move(current));
        } else {
            groups.back().Append(current.text(), counter);
        }
    }
    return groups;
}

// Cuts `text` into windows of 100 units; a window that would end inside a surrogate pair ends
// before it instead, so that every window converts back to UTF-8.
void AppendWindows(std::u16string_view text, std::vector<std::u16string>& out) {
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = std::min(start + kWindowUnits, text.size());
        if (end < text.size() && IsHighSurrogate(text[end - 1]) && IsLowSurrogate(text[end])) {
            --end;
        }
        out.emplace_back(text.substr(start, end - start));
        start = end;
    }
}

// Splits a group of `length` units (at least 150) into parts of about 80.
void SplitLongGroup(std::u16string_view group, int32_t length, bool chinese, TokenCounter& counter,
                    std::vector<std::u16string>& out) {
    const std::vector<std::u16string_view> parts =
        SplitUnits(group, chinese ? kZhLongGroupSet : kEnLongGroupSet, chinese);
    if (parts.size() == 1) return AppendWindows(group, out);
    if (parts.size() == 2) {
        out.emplace_back(parts[0]);
        out.emplace_back(parts[1]);
        return;
    }
    std::vector<int32_t> lengths;
    lengths.reserve(parts.size());
    int32_t total = 0;
    for (const std::u16string_view part : parts) {
        lengths.push_back(MeasureUnits(part, counter));
        total += lengths.back();
    }
    const float threshold = static_cast<float>(total) / (static_cast<float>(length) / kPartSize);
    float accumulated = 0.0f;
    std::u16string buffer;
    for (std::size_t j = 0; j < parts.size(); ++j) {
        accumulated += static_cast<float>(lengths[j]);
        if (accumulated < threshold) {
            buffer += parts[j];
            continue;
        }
        if (j + 1 == parts.size()) {
            out.push_back(std::move(buffer));  // may be empty; dropped at the end
            buffer.assign(parts[j]);
        } else {
            buffer += parts[j];
            out.push_back(std::move(buffer));
            buffer.clear();
        }
        accumulated = 0.0f;
    }
    // A short tail joins the entry before it; with no entry before it, it stands alone.
    if (out.empty() || MeasureUnits(buffer, counter) > kShortRemainder) {
        out.push_back(std::move(buffer));
    } else {
        out.back() += buffer;
    }
}

void AttachClosingQuoteUnits(std::vector<std::u16string>& entries) {
    for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
        std::u16string& entry = entries[i];
        std::u16string& next = entries[i + 1];
        if (entry.empty() || !Contains(kQuoteEndMarks, entry.back())) continue;
        if (next.empty() || !Contains(kClosingQuotes, next.front())) continue;
        entry += next.front();
        next.erase(0, 1);
    }
}

// Drops empty entries and gives every other one a final mark; the UTF-8 sentences.
std::vector<std::string> EnsureSentenceEnd(std::vector<std::u16string>& entries, bool chinese) {
    const UnitSet final_marks = chinese ? kZhFinalMarkSet : kEnFinalMarkSet;
    std::vector<std::string> sentences;
    sentences.reserve(entries.size());
    for (std::u16string& entry : entries) {
        if (entry.empty()) continue;
        if (!Contains(final_marks, entry.back())) entry += chinese ? u'。' : u'.';
        sentences.push_back(Utf16ToUtf8(entry));
    }
    return sentences;
}

}  // namespace

void SplitAtDelimiters(std::string_view text, std::vector<std::string>& out, UnitSet delimiters,
                       bool chinese) {
    std::u16string units;
    Utf8ToUtf16(text, units);
    if (units.empty()) {
        out.emplace_back(text);
        return;
    }
    for (const std::u16string_view piece : SplitUnits(units, delimiters, chinese)) {
        out.push_back(Utf16ToUtf8(piece));
    }
}

int32_t MeasureTextLength(std::string_view text, Tokenizer* tokenizer) {
    std::u16string units;
    Utf8ToUtf16(text, units);
    TokenCounter counter(tokenizer);
    return MeasureUnits(units, counter);
}

void AttachClosingQuotes(std::vector<std::string>& entries) {
    std::vector<std::u16string> units(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) Utf8ToUtf16(entries[i], units[i]);
    AttachClosingQuoteUnits(units);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i] = Utf16ToUtf8(units[i]);
}

std::vector<std::string> BuildVoicegenSentences(std::string_view text, bool chinese,
                                                Tokenizer* tokenizer) {
    std::u16string units;
    Utf8ToUtf16(text, units);
    TokenCounter counter(tokenizer);
    const std::vector<std::u16string_view> pieces =
        SplitUnits(units, chinese ? kZhSentenceEndSet : kEnSentenceEndSet, chinese);
    std::vector<std::u16string> entries;
    for (const MeasuredText& group : GroupPiecesByLength(pieces, counter)) {
        const int32_t length = group.Length();
        if (length <= kLongestGroup) {
            entries.push_back(group.text());
        } else {
            SplitLongGroup(group.text(), length, chinese, counter, entries);
        }
    }
    AttachClosingQuoteUnits(entries);
    return EnsureSentenceEnd(entries, chinese);
}

std::vector<std::string> BuildVoicegenSentencesPlain(std::string_view text, bool chinese,
                                                     Tokenizer* tokenizer) {
    auto measure = [tokenizer](const std::string& s) { return MeasureTextLength(s, tokenizer); };

    std::vector<std::string> pieces;
    SplitAtDelimiters(text, pieces, chinese ? kZhSentenceEndSet : kEnSentenceEndSet, chinese);

    std::vector<std::string> groups;
    std::string current;
    for (const std::string& piece : pieces) {
        const int32_t before = current.empty() ? 0 : measure(current);
        if (measure(current + piece) > kGroupLimit && before > kGroupFullEnough) {
            groups.push_back(current);
            current.clear();
        }
        current += piece;
    }
    if (!current.empty()) {
        if (groups.empty() || measure(current) > kShortRemainder) {
            groups.push_back(current);
        } else {
            groups.back() += current;
        }
    }

    std::vector<std::string> entries;
    for (const std::string& group : groups) {
        const int32_t length = measure(group);
        if (length <= kLongestGroup) {
            entries.push_back(group);
            continue;
        }
        std::vector<std::string> parts;
        SplitAtDelimiters(group, parts, chinese ? kZhLongGroupSet : kEnLongGroupSet, chinese);
        if (parts.size() == 1) {
            std::u16string units;
            Utf8ToUtf16(group, units);
            std::vector<std::u16string> windows;
            AppendWindows(units, windows);
            for (const std::u16string& window : windows) entries.push_back(Utf16ToUtf8(window));
        } else if (parts.size() == 2) {
            entries.insert(entries.end(), parts.begin(), parts.end());
        } else {
            int32_t total = 0;
            for (const std::string& part : parts) total += measure(part);
            const float threshold =
                static_cast<float>(total) / (static_cast<float>(length) / kPartSize);
            float accumulated = 0.0f;
            std::string buffer;
            for (std::size_t j = 0; j < parts.size(); ++j) {
                accumulated += static_cast<float>(measure(parts[j]));
                if (accumulated >= threshold) {
                    if (j + 1 == parts.size()) {
                        entries.push_back(buffer);
                        buffer = parts[j];
                    } else {
                        buffer += parts[j];
                        entries.push_back(buffer);
                        buffer.clear();
                    }
                    accumulated = 0.0f;
                } else {
                    buffer += parts[j];
                }
            }
            if (entries.empty() || measure(buffer) > kShortRemainder) {
                entries.push_back(buffer);
            } else {
                entries.back() += buffer;
            }
        }
    }

    AttachClosingQuotes(entries);
    std::vector<std::u16string> units(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) Utf8ToUtf16(entries[i], units[i]);
    return EnsureSentenceEnd(units, chinese);
}
