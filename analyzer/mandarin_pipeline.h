// The prosodic-word merge at the end of the Mandarin sentence pipeline
// (LocaleTextAnalyzerZhCN::Analyze, mandarin_pipeline.cpp).
#pragma once

#include <cstdint>
#include <vector>

struct WordItem;

// A word with break 0 before a word of the other script gets break 1. Then punctuation words
// are released (the word kept before one takes its break when higher), and each word whose break
// is not 1 to 4 takes in the word after it (WordItem::Merge). `segments` holds each word's
// segment index and follows the words; a merged word keeps the index of the part with at least
// as many syllables. Returns 0, or Merge's failure with both lists as they were.
int32_t MergeMandarinProsodicWords(std::vector<WordItem*>& words, std::vector<int32_t>& segments);
