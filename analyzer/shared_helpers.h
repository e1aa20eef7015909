// Small helpers on words, texts and segmenter results that several analysers use.
#pragma once

#include <string_view>
#include <vector>

#include "module/language/language_record.h"
#include "module/records/word_item.h"

// Deletes the words and empties the list.
inline void ReleaseWords(std::vector<WordItem*>& words) {
    for (WordItem* word : words) delete word;
    words.clear();
}

// A text that may be null, as a view (empty for null).
inline std::string_view TextOf(const char* text) {
    return text == nullptr ? std::string_view() : text;
}

// Whether the word has at least one pronunciation.
inline bool HasProns(const WordItem* word) { return word->Pron && word->Pron->Count > 0; }

// Hands a segmenter's result back to the record's segmenter, and forgets it.
inline void ReleaseSegResult(const LanguageRecord* record, ws::SegResult*& result) {
    if (result != nullptr && record != nullptr && record->Segmenter != nullptr) {
        record->Segmenter->ReleaseSegResult(result);
    }
    result = nullptr;
}
