// Small helpers on words and their texts that several analysers use.
#pragma once

#include <string_view>
#include <vector>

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
