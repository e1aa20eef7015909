#include "module/record_splitter.h"

#include <mecab.h>

#include "analyzer/mandarin_segment.h"
#include "analyzer/nn/net_break.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "module/language/language_record.h"
#include "module/records/word_item.h"

RecordSentenceSplitter::~RecordSentenceSplitter() {
    if (seg_result_ != nullptr) record_.Segmenter->ReleaseSegResult(seg_result_);
}

namespace {

// MeCab's words of `text`, which cover it: each takes the blanks before it, the last word the
// blanks after it too. Status 2 when MeCab cannot parse it.
int32_t MecabWords(MeCab::Model& model, const std::string& text, const SsmlState* state,
                   std::vector<std::unique_ptr<WordItem>>* words) {
    const std::unique_ptr<MeCab::Tagger> tagger(model.createTagger());
    const std::unique_ptr<MeCab::Lattice> lattice(tagger ? model.createLattice() : nullptr);
    if (!lattice) return 2;
    lattice->set_sentence(text.c_str(), text.size());
    if (!tagger->parse(lattice.get())) return 2;
    std::size_t at = 0;
    const auto add = [&](std::size_t length) {
        auto word = std::make_unique<WordItem>();
        // A character beyond U+FFFF has no entry of its own but counts (CharCount): the words
        // need only their lengths.
        if (word->SetName(text.substr(at, length).c_str()) == 2) return false;
        word->State = state;
        words->push_back(std::move(word));
        at += length;
        return true;
    };
    for (const MeCab::Node* node = lattice->bos_node(); node != nullptr; node = node->next) {
        if (node->stat == MECAB_BOS_NODE || node->stat == MECAB_EOS_NODE) continue;
        const std::size_t length = node->rlength;
        if (length == 0) continue;
        if (length > text.size() - at || !add(length)) return 2;
    }
    if (at < text.size()) {
        if (words->empty()) return add(text.size() - at) ? 0 : 2;
        std::string last = words->back()->Name ? words->back()->Name : "";
        last += text.substr(at);
        if (words->back()->SetName(last.c_str()) == 2) return 2;
    }
    return 0;
}

}  // namespace

int32_t RecordSentenceSplitter::SegmentWords(const std::string& text, const SsmlState* state,
                                             std::vector<std::unique_ptr<WordItem>>* words) {
    if (record_.Segmenter == nullptr && record_.MecabModel != nullptr) {
        return MecabWords(*record_.MecabModel, text, state, words);
    }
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
