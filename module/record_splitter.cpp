#include "module/record_splitter.h"

#include "analyzer/mandarin_segment.h"
#include "analyzer/nn/net_break.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "module/language/language_record.h"
#include "module/records/word_item.h"

RecordSentenceSplitter::~RecordSentenceSplitter() {
    if (seg_result_ != nullptr) record_.Segmenter->ReleaseSegResult(seg_result_);
}

int32_t RecordSentenceSplitter::SegmentWords(const std::string& text, const SsmlState* state,
                                             std::vector<std::unique_ptr<WordItem>>* words) {
    std::vector<WordItem*> made;
    int32_t status = 0;
    if (seg_result_ == nullptr && record_.Segmenter != nullptr) {
        seg_result_ = record_.Segmenter->CreateSegResult();
    }
    // These words only place a cut; the analyser that reads the sentence names what it leaves
    // out.
    LiteWordBreakerSegment(text.c_str(), record_.Segmenter, nullptr, nullptr, made, &status,
                           seg_result_, false);
    for (WordItem* word : made) {
        word->State = state;
        words->emplace_back(word);
    }
    return status;
}

int32_t RecordSentenceSplitter::PredictBreaks(const std::vector<WordItem*>& words) {
    for (const NetBreakModel& model : record_.NetBreakModels) {
        if (model.kind != kProsodicBreakModel) continue;
        std::vector<WordItem*> list = words;
        int32_t status = 0;
        PredictBreakWithNet(&record_, list, 0, static_cast<int>(list.size()) - 1, &status, model);
        return status;
    }
    return 16;
}
