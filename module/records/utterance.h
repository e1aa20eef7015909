// An analysed sentence: its words in order, and the same words grouped into prosodic phrases
// (closed by a break of 3 or 4) and phrase groups (closed by a break of 4).
#pragma once

#include <cstdint>
#include <vector>

#include "module/records/word_item.h"

// Words in sentence order; Items is a new[] array of Count words.
struct WordList {
    int32_t Count = 0;
    WordItem* Items = nullptr;

    WordList() = default;
    ~WordList();
    WordList(const WordList&) = delete;
    WordList& operator=(const WordList&) = delete;

    // Releases every word, last first, then the array; Count 0.
    void Clear();
};

// Words up to and including one whose Break is 3 or 4; separate copies of the sentence's words.
struct Phrase {
    int32_t Count = 0;
    WordItem* Items = nullptr;

    Phrase() = default;
    ~Phrase();
    Phrase(const Phrase&) = delete;
    Phrase& operator=(const Phrase&) = delete;
};

// Phrases up to and including one that ends with a Break of 4.
struct PhraseGroup {
    int32_t Count = 0;
    Phrase* Items = nullptr;

    PhraseGroup() = default;
    ~PhraseGroup();
    PhraseGroup(const PhraseGroup&) = delete;
    PhraseGroup& operator=(const PhraseGroup&) = delete;
};

struct Utterance {
    int32_t PhraseGroupCount = 0;
    PhraseGroup* PhraseGroups = nullptr;  // new[] array of PhraseGroupCount groups
    WordList Words;
    int32_t SyllableCount = 0;          // WordPron entries of all words
    std::vector<int32_t> WordSegments;  // per word, the index of the segment it came from

    Utterance() = default;
    ~Utterance();
    Utterance(const Utterance&) = delete;
    Utterance& operator=(const Utterance&) = delete;
};

// Sets the last word's Break to 4 and builds the phrase groups (strict copies of the words) and
// the syllable count. Without words nothing happens and the status is not written. A failed
// copy ends its phrase; the first such failure is the status.
int32_t BuildProsodyStructure(Utterance* utterance, int32_t* status);
