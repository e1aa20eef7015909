// The last text pass: the request's segments become sentences (UttFragment), and the mark-up
// between them becomes sentence properties (pauses, audio sentences, vhml markers).
//
// Two boundary rules cut the text. The CJK rule serves the ideographic languages: a sentence
// ends after a terminator within the first 41 UTF-16 units (a line end alone is none), else at a
// clause mark, else where the word segmenter and the break model put a phrase boundary, never
// inside a number or a word of letters. The Latin rule (FindSentenceBoundary) serves the others:
// it knows abbreviations, quotes and lowercase continuations and limits a sentence to 300 counted
// units, and ends none at an initial ("John F. Kennedy"). Neither ends a sentence at the dot of a
// list item's number (TextSegment::ItemDots), and a word in lower case that reads such a number
// starts a sentence. No cut falls inside a surrogate pair.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module/records/utt_fragment.h"
#include "module/records/word_item.h"
#include "tn/text_segment.h"

// The word segmenter and break model of a language, which live above this library: the CJK rule
// uses them to cut a long text that has no punctuation to cut at.
class LongSentenceSplitter {
  public:
    virtual ~LongSentenceSplitter() = default;

    // Appends the words of `text` (UTF-8) to `words`, in order, each with its Name, CharCount
    // (UTF-16 units) and `state`; the words must cover the text. Status 0 on success. The cut
    // falls at the end of one of them.
    virtual int32_t SegmentWords(const std::string& text, const SsmlState* state,
                                 std::vector<std::unique_ptr<WordItem>>* words) = 0;

    // Predicts prosodic breaks for all `words` with the language's first break model of kind 0,
    // writing 3 into Break at a phrase boundary after a word (a 3 set before is kept). Status 0
    // on success; not 0 on failure or when the language has no such model, when the cut goes
    // after the word that passes the limit.
    virtual int32_t PredictBreaks(const std::vector<WordItem*>& words) = 0;
};

// How many UTF-16 units of the text ahead the CJK rule's phrase-boundary search reads: some six
// sentences. It reads further only while the word that ends the sentence runs past that.
inline constexpr std::size_t kPhraseSearchUnits = 256;

// What the separator reads of a language record.
struct SeparatorLanguage {
    int32_t TypeId = 0;                        // selects the boundary rule
    LongSentenceSplitter* Splitter = nullptr;  // none: long texts are cut at the limit
    // SIZE_MAX searches the whole rest of the text for every cut, as tests compare.
    std::size_t PhraseSearchUnits = kPhraseSearchUnits;
};

// Cuts `segments` into sentences, appended to `fragments` (emptied first) in document order.
// Fragments point into `segments`, which must outlive them. Status 0; 1 without segments; else
// the failure of a conversion (16 malformed text, 2 no memory), after which the sentences cut so
// far and one for the uncut rest are still given. Also the result; `status` may be null.
int32_t DoSentenceSeparator(const SeparatorLanguage& language,
                            const std::vector<TextSegment*>& segments, FragmentList* fragments,
                            int32_t* status);

// The Latin rule on its own: true when `text` has a sentence boundary; `cut` and `rest_start`
// are then the byte length of the first sentence and `cut_units` its length in UTF-16 units.
// Status 0 (also when there is no boundary), 1 for a null text, 16 for malformed UTF-8, 2 when
// memory runs out. Outputs may be null.
bool FindSentenceBoundary(const char* text, int32_t* cut, int32_t* cut_units, int32_t* rest_start,
                          int32_t* status);
