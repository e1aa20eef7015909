// The sentence separator's long-sentence splitter over a language record: its word segmenter (or,
// for Japanese, the words of its MeCab dictionary) and its first prosodic break network.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "markup/sentence_separator.h"

struct LanguageRecord;
namespace ws {
class SegResult;
}

class RecordSentenceSplitter final : public LongSentenceSplitter {
  public:
    explicit RecordSentenceSplitter(const LanguageRecord& record) : record_(record) {}
    ~RecordSentenceSplitter() override;
    RecordSentenceSplitter(const RecordSentenceSplitter&) = delete;
    RecordSentenceSplitter& operator=(const RecordSentenceSplitter&) = delete;

    // The segmenter's words, each with `state`, or without one MeCab's; 2 without either or when
    // it fails.
    int32_t SegmentWords(const std::string& text, const SsmlState* state,
                         std::vector<std::unique_ptr<WordItem>>* words) override;
    // 16 when the record has no prosodic break network, else the network's status.
    int32_t PredictBreaks(const std::vector<WordItem*>& words) override;

  private:
    const LanguageRecord& record_;
    // The segmenter's working set, made by the first cut and kept for the others of the text.
    ws::SegResult* seg_result_ = nullptr;
};
