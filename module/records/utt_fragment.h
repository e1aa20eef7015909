// A sentence as the separator cuts it: a range of the request's text segments, the pauses around
// it and, once analysed, its Utterance. Positions are (segment index, byte offset into that
// segment's Text); the start is inclusive, the end exclusive.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "module/records/utterance.h"
#include "tn/text_segment.h"

struct SegmentPosition {
    int32_t Index = 0;  // into the segment list
    int32_t Pos = 0;    // byte offset into that segment's Text
};

// The request's list of segments as its sentences hold it: one copy that every sentence cut from
// the request shares, so that a request of many sentences does not hold the list once per
// sentence. The list never changes once made; the segments are not owned.
class SegmentList {
  public:
    SegmentList() = default;
    explicit SegmentList(std::vector<TextSegment*> segments)
        : list_(std::make_shared<const std::vector<TextSegment*>>(std::move(segments))) {}

    std::size_t size() const { return list_ ? list_->size() : 0; }
    bool empty() const { return size() == 0; }
    TextSegment* operator[](std::size_t index) const { return (*list_)[index]; }
    // The pointers themselves; an empty list when none was given.
    const std::vector<TextSegment*>& List() const;

  private:
    std::shared_ptr<const std::vector<TextSegment*>> list_;
};

struct UttFragment {
    SegmentList Segments;  // the request's whole list, shared with its other sentences
    int32_t StartPos = 0;
    int32_t StartIndex = 0;
    int32_t EndPos = 0;
    int32_t EndIndex = 0;
    std::unique_ptr<Utterance> Utt;     // the analysed sentence, or none
    int32_t PauseBefore = kUnsetValue;  // milliseconds of silence
    int32_t PauseAfter = kUnsetValue;
    bool CutFlag = false;      // the separator cut this sentence for length
    std::string TrailingVhml;  // Vhml of a marker segment after the sentence
    std::string LeadingVhml;   // Vhml of a marker segment before the first sentence
    std::string ByteText;      // the final text that the byte-language analysers leave

    UttFragment() = default;
    ~UttFragment();
    UttFragment(const UttFragment&) = delete;
    UttFragment& operator=(const UttFragment&) = delete;

    // Sets the range, the segment list (shared, not copied) and the cut flag, clears pauses and
    // texts. The second form makes a list of its own from `segments`.
    void Init(SegmentPosition start, SegmentPosition end, const SegmentList& segments,
              bool cut_flag);
    void Init(SegmentPosition start, SegmentPosition end, std::vector<TextSegment*> segments,
              bool cut_flag) {
        Init(start, end, SegmentList(std::move(segments)), cut_flag);
    }

    // The sentence's text from its start to its end across its segments. A piece whose range
    // does not fit its segment is left out whole.
    std::string GetText() const;
    std::string CopyText() const { return ByteText; }

    // Replaces the Utterance by one built from strict copies of `words`. No words: the old one
    // goes and the status is not written. On failure the fragment has no Utterance.
    int32_t SetWords(const std::vector<WordItem*>& words, int32_t* status);
    // SetWords, with the same utterance or status, taking what the words hold instead of copying
    // it (WordItem::TakeFrom): the words taken are left empty, for their owner to delete.
    int32_t TakeWords(const std::vector<WordItem*>& words, int32_t* status);
    // The same, and values[i] becomes the segment index of word i; fewer values than words
    // give 1.
    int32_t SetWordsWithValues(const std::vector<WordItem*>& words,
                               const std::vector<int32_t>& values, int32_t* status);
    // SetWordsWithValues, with the same utterance or status, taking what the words hold instead
    // of copying it (WordItem::TakeFrom): the words taken are left empty, for their owner to
    // delete.
    int32_t TakeWordsWithValues(const std::vector<WordItem*>& words,
                                const std::vector<int32_t>& values, int32_t* status);

    // Debug text for failure messages: the range, the text, the flags and pauses, then each
    // word with its state.
    std::string Dump() const;
};

using FragmentList = std::vector<std::unique_ptr<UttFragment>>;

// Appends the sentence from `start` to `end` unless the end lies before the start (result 0,
// nothing touched). A pending pause before goes to the new fragment, a pending pause after to
// the fragment before it (it stays pending while the list is empty); each is reset once used.
// Result 1 when a fragment was appended.
int AppendFragment(const SegmentList& segments, SegmentPosition start, SegmentPosition end,
                   int32_t* pending_pause_before, int32_t* pending_pause_after, bool cut_flag,
                   FragmentList* fragments);

// Maps `cut`, a byte offset into the separator's joined text, to a segment position. `ends`
// maps each remaining segment's index to the offset at which its text ends in the joined text;
// entries before the cut's segment are removed and the rest rebased so that offsets count from
// the cut. A cut inside the first remaining segment counts from the start of that segment's
// whole Text, part of which earlier sentences may have consumed. With an empty list or map the
// outputs are not written; when no segment reaches the cut they are (0, 0) and the map stays.
void ConsumeSegmentPositions(const std::vector<TextSegment*>& segments,
                             std::map<int32_t, int32_t>* ends, int32_t cut, int32_t* index,
                             int32_t* position);

// Bytes [position, position + length) of the segment's Text, or the empty text when that range
// is not wholly inside it.
std::string SegmentSubstr(const TextSegment* segment, int32_t position, int32_t length);
