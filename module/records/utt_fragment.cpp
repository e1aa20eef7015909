/*
 * Cuts and rebuilds sentences as ranges over a request's shared segment list.
 * ConsumeSegmentPositions turns a cut in the joined text into a segment position, and
 * AppendFragment makes the fragment between two positions, handing on the pauses that wait for it
 * or its predecessor. GetText reads the range back from the segments. The four word setters go
 * through BuildUtterance, which fills a fresh word list and has BuildProsodyStructure group it
 * before the fragment owns it.
 */
#include "module/records/utt_fragment.h"

#include <algorithm>
#include <new>
#include <utility>

#include "module/records/record_status.h"

namespace {

// Shown in a dump for a text that is absent.
constexpr char kAbsent[] = "(null)";

const char* TextOrAbsent(const char* text) { return text != nullptr ? text : kAbsent; }

// Gives the range whole or not at all: with a Text of 5 bytes, position 3 and length 2 give the
// last two bytes, while length 3 reaches 6 and gives nothing. The 64-bit parameters keep the sum
// of 32-bit values from overflowing.
std::string Substring(const TextSegment* segment, int64_t position, int64_t length) {
    if (segment == nullptr || position < 0 || length <= 0 ||
        position + length > static_cast<int64_t>(segment->Text.size())) {
        return std::string();
    }
    return segment->Text.substr(static_cast<std::size_t>(position),
                                static_cast<std::size_t>(length));
}

std::string PronText(const PronList* pron) {
    std::string out;
    if (pron == nullptr || pron->Items == nullptr) return out;
    for (int32_t i = 0; i < pron->Count; ++i) {
        const WordPron& syllable = pron->Items[i];
        if (i > 0) out += ' ';
        out += syllable.py_text != nullptr ? syllable.py_text : TextOrAbsent(syllable.pron_text);
    }
    return out;
}

std::string WordDumpLine(const WordItem& word) {
    std::string out;
    out += "Name = " + std::string(TextOrAbsent(word.Name)) + "; ";
    out += "SAYAS_FIRST = " + std::to_string(word.SAYAS_FIRST) + "; ";
    out += "POS = " + std::string(TextOrAbsent(word.POS)) + "; ";
    out += "Break = " + std::to_string(word.Break) + "; ";
    out += "Pron = [" + PronText(word.Pron.get()) + "]; ";
    out += "LanguageType = " + std::to_string(word.LanguageType) + "; ";
    out += "HardBreak = " + std::to_string(word.HardBreak) + "; ";
    out += "DomainBreak = " + std::to_string(word.DomainBreak) + "; ";
    out += "FromDict = " + std::to_string(word.FromDict) + "; ";
    out += "FromSsml = " + std::to_string(word.FromSsml) + "; ";
    if (word.State == nullptr) {
        out += "State = []";
    } else {
        out += "State = [\n" + SsmlStateText(*word.State) + "]\n";
    }
    out += '\n';
    return out;
}

}  // namespace

UttFragment::~UttFragment() { Utt.reset(); }

const std::vector<TextSegment*>& SegmentList::List() const {
    static const std::vector<TextSegment*> kNone;
    // The static empty list lets a reference be returned when there is no list; a reference to a
    // real one is good only while some SegmentList still shares it.
    return list_ ? *list_ : kNone;
}

void UttFragment::Init(SegmentPosition start, SegmentPosition end, const SegmentList& segments,
                       bool cut_flag) {
    StartPos = start.Pos;
    StartIndex = start.Index;
    EndPos = end.Pos;
    EndIndex = end.Index;
    Segments = segments;
    CutFlag = cut_flag;
    PauseBefore = kUnsetValue;
    PauseAfter = kUnsetValue;
    TrailingVhml.clear();
    LeadingVhml.clear();
    ByteText.clear();
}

std::string SegmentSubstr(const TextSegment* segment, int32_t position, int32_t length) {
    return Substring(segment, position, length);
}

// With segments "abc", "de" and "fgh", a start of (0, 1) and an end of (2, 2) give "bc", then "de"
// whole, then "fg". A range within one segment needs its own case: the general path would add the
// segment's tail and then its head.
std::string UttFragment::GetText() const {
    const auto segment = [this](int32_t index) -> const TextSegment* {
        if (index < 0 || static_cast<std::size_t>(index) >= Segments.size()) return nullptr;
        return Segments[index];
    };
    if (StartIndex > EndIndex) return std::string();
    if (StartIndex == EndIndex) {
        // Widened before the subtraction so that it cannot overflow; an end before the start gives
        // a negative length and so no text.
        return Substring(segment(StartIndex), StartPos, int64_t{EndPos} - StartPos);
    }
    std::string text;
    if (const TextSegment* first = segment(StartIndex)) {
        text += Substring(first, StartPos, static_cast<int64_t>(first->Text.size()) - StartPos);
    }
    // Only the segments present: indices beyond the list (a damaged fragment) add nothing, and
    // are not walked one by one.
    const int64_t first_middle = std::max<int64_t>(int64_t{StartIndex} + 1, 0);
    const int64_t end_middle = std::min<int64_t>(EndIndex, static_cast<int64_t>(Segments.size()));
    for (int64_t i = first_middle; i < end_middle; ++i) {
        if (const TextSegment* middle = Segments[i]) text += middle->Text;
    }
    text += Substring(segment(EndIndex), 0, EndPos);
    return text;
}

namespace {

// The utterance of strict copies of `words`, or with `take` of what they hold.
int32_t BuildUtterance(const std::vector<WordItem*>& words, const std::vector<int32_t>* values,
                       bool take, std::unique_ptr<Utterance>& built) {
    if (words.size() > static_cast<std::size_t>(INT32_MAX)) return 16;
    const auto count = static_cast<int32_t>(words.size());
    // Checked before anything is copied or taken, so a refusal leaves the words as they were.
    // Values beyond the last word are ignored.
    if (values != nullptr && values->size() < words.size()) return 1;
    std::unique_ptr<Utterance> utterance(new (std::nothrow) Utterance);
    if (!utterance) return 2;
    utterance->Words.Items = new (std::nothrow) WordItem[count];
    if (utterance->Words.Items == nullptr) return 2;
    utterance->Words.Count = count;
    for (int32_t i = 0; i < count; ++i) {
        WordItem& word = utterance->Words.Items[i];
        const int32_t copied =
            take ? word.TakeFrom(words[i], nullptr) : word.CopyFrom(words[i], nullptr, false);
        // The unique_ptr frees the partly filled utterance. With `take`, the words before the
        // failing one have already given up what they held, so the list cannot simply be used
        // again.
        if (copied != 0) return copied;
    }
    if (values != nullptr) utterance->WordSegments.assign(values->begin(), values->begin() + count);
    if (const int32_t built_status = BuildProsodyStructure(utterance.get(), nullptr);
        built_status != 0) {
        return built_status;
    }
    // Handed over only when complete: the setters have emptied Utt beforehand, so a failure above
    // leaves it empty.
    built = std::move(utterance);
    return 0;
}

}  // namespace

// The old utterance is freed before the words are read, so the pointers must not lead into this
// fragment's own Utt. The same holds for the three setters below.
int32_t UttFragment::SetWords(const std::vector<WordItem*>& words, int32_t* status) {
    Utt.reset();
    if (words.empty()) return 0;
    return ReportStatus(status, BuildUtterance(words, nullptr, false, Utt));
}

int32_t UttFragment::TakeWords(const std::vector<WordItem*>& words, int32_t* status) {
    Utt.reset();
    if (words.empty()) return 0;
    return ReportStatus(status, BuildUtterance(words, nullptr, true, Utt));
}

int32_t UttFragment::SetWordsWithValues(const std::vector<WordItem*>& words,
                                        const std::vector<int32_t>& values, int32_t* status) {
    Utt.reset();
    if (words.empty()) return 0;
    return ReportStatus(status, BuildUtterance(words, &values, false, Utt));
}

int32_t UttFragment::TakeWordsWithValues(const std::vector<WordItem*>& words,
                                         const std::vector<int32_t>& values, int32_t* status) {
    Utt.reset();
    if (words.empty()) return 0;
    return ReportStatus(status, BuildUtterance(words, &values, true, Utt));
}

std::string UttFragment::Dump() const {
    const bool end_has_audio =
        EndIndex >= 0 && static_cast<std::size_t>(EndIndex) < Segments.size() &&
        Segments[EndIndex] != nullptr && !Segments[EndIndex]->State.Audio.Source.empty();
    std::string out;
    out += "[" + std::to_string(StartIndex) + " " + std::to_string(StartPos) + "] ";
    out += "[" + std::to_string(EndIndex) + " " + std::to_string(EndPos) + "] ";
    out += GetText() + " " + (CutFlag ? "1" : "0") + " " + (end_has_audio ? "1" : "0") + " " +
           std::to_string(PauseBefore) + " " + std::to_string(PauseAfter) + "\n";
    out += "utt:\n";
    if (Utt) {
        for (int32_t i = 0; i < Utt->Words.Count; ++i) out += WordDumpLine(Utt->Words.Items[i]);
        for (const int32_t segment : Utt->WordSegments) {
            out += "fragment: " + std::to_string(segment) + "\n";
        }
        out += "\n";
    }
    return out;
}

int AppendFragment(const SegmentList& segments, SegmentPosition start, SegmentPosition end,
                   int32_t* pending_pause_before, int32_t* pending_pause_after, bool cut_flag,
                   FragmentList* fragments) {
    if (fragments == nullptr) return 0;
    // An equal start and end pass this test, so an empty sentence is appended too.
    if (end.Index < start.Index || (end.Index == start.Index && start.Pos > end.Pos)) return 0;
    auto fragment = std::make_unique<UttFragment>();
    fragment->Init(start, end, segments, cut_flag);
    if (pending_pause_before != nullptr && *pending_pause_before != kUnsetValue) {
        fragment->PauseBefore = *pending_pause_before;
        *pending_pause_before = kUnsetValue;
    }
    // Done before the push below, while back() is still the preceding sentence; after it the pause
    // would land on the new fragment itself.
    if (pending_pause_after != nullptr && *pending_pause_after != kUnsetValue &&
        !fragments->empty()) {
        fragments->back()->PauseAfter = *pending_pause_after;
        *pending_pause_after = kUnsetValue;
    }
    fragments->push_back(std::move(fragment));
    return 1;
}

// The offsets in `ends` must rise with the segment index. Take texts of 5 and 6 bytes, so ends {0:
// 5, 1: 11}. A cut at 8 lies past 5, so it gives segment 1, position 8 - 5 = 3, and leaves {1: 3}.
// The next cut counts from there: 2 is within 3, so it gives position 6 - (3 - 2) = 5 in the same
// segment and leaves {1: 1}.
void ConsumeSegmentPositions(const std::vector<TextSegment*>& segments,
                             std::map<int32_t, int32_t>* ends, int32_t cut, int32_t* index,
                             int32_t* position) {
    if (segments.empty() || ends == nullptr || ends->empty()) return;
    int32_t found_index = 0;
    int32_t found_position = 0;
    const auto first = ends->begin();
    // A cut exactly at a segment's end stays with that segment, at the size of its Text, and does
    // not move on to position 0 of the next.
    if (cut <= first->second) {
        // Within the first remaining segment: count from the start of its whole text.
        const int32_t segment = first->first;
        if (segment < 0 || static_cast<std::size_t>(segment) >= segments.size() ||
            segments[segment] == nullptr) {
            return;
        }
        found_index = segment;
        found_position =
            static_cast<int32_t>(segments[segment]->Text.size()) - (first->second - cut);
    } else {
        const auto reached = std::find_if(ends->begin(), ends->end(),
                                          [cut](const auto& entry) { return entry.second >= cut; });
        if (reached == ends->end()) {
            if (index) *index = 0;
            if (position) *position = 0;
            return;
        }
        found_index = reached->first;
        // std::prev is valid here: the cut lies beyond the first entry's end, so `reached` cannot
        // be the first entry.
        found_position = cut - std::prev(reached)->second;
        ends->erase(ends->begin(), reached);
    }
    // An entry that ends at the cut stays with offset 0; the next positive cut then passes it and
    // measures from the start of the following segment.
    for (auto& entry : *ends) entry.second -= cut;
    if (index) *index = found_index;
    if (position) *position = found_position;
}
