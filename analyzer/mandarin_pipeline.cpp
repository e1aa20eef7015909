// The sentence pipeline of the Mandarin analysers: segments to words, pronunciations, custom
// readings, prosodic breaks and break rules, polyphones and the polyphone, tone and erhua rules,
// third-tone sandhi, and the merge into prosodic words. When stages are recorded, each step's
// view of the words is kept by stage name.
#include "analyzer/mandarin_pipeline.h"

#include <memory>
#include <string>
#include <vector>

#include "analyzer/mandarin_analyzer.h"
#include "analyzer/mandarin_lexicon.h"
#include "analyzer/nn/net_break.h"
#include "analyzer/nn/polyphone.h"
#include "analyzer/rules/rule_interpreters.h"
#include "analyzer/stage_format.h"
#include "module/language/language_record.h"
#include "module/records/utt_fragment.h"

namespace {

void ReleaseWords(std::vector<WordItem*>& words) {
    for (WordItem* word : words) delete word;
    words.clear();
}

// Deep copies of the words, for the stage views that show them as they were before the merge.
std::vector<WordItem*> CopyWords(const std::vector<WordItem*>& words) {
    std::vector<WordItem*> copies;
    copies.reserve(words.size());
    for (const WordItem* word : words) {
        auto* copy = new WordItem();
        copy->CopyFrom(word, nullptr, true);
        copies.push_back(copy);
    }
    return copies;
}

// The words of one sentence and the segment each came from.
struct SentenceWords {
    std::vector<WordItem*> words;
    std::vector<int32_t> segments;

    SentenceWords() = default;
    SentenceWords(const SentenceWords&) = delete;
    SentenceWords& operator=(const SentenceWords&) = delete;
    ~SentenceWords() { ReleaseWords(words); }

    void Append(std::vector<WordItem*>& more, int32_t segment) {
        for (WordItem* word : more) {
            words.push_back(word);
            segments.push_back(segment);
        }
        more.clear();
    }
};

// The segment indexes of the words of `before` that are still in `after` (a subsequence).
std::vector<int32_t> KeptSegments(const std::vector<WordItem*>& before,
                                  const std::vector<WordItem*>& after,
                                  const std::vector<int32_t>& segments) {
    std::vector<int32_t> kept;
    kept.reserve(after.size());
    std::size_t next = 0;
    for (std::size_t i = 0; i < before.size() && next < after.size(); ++i) {
        if (before[i] == after[next]) {
            kept.push_back(segments[i]);
            ++next;
        }
    }
    return kept;
}

}  // namespace

int32_t MergeMandarinProsodicWords(std::vector<WordItem*>& words, std::vector<int32_t>& segments) {
    if (words.size() >= 2) {
        for (std::size_t i = 0; i + 1 < words.size(); ++i) {
            if (words[i]->Break == 0 && words[i]->LanguageType != words[i + 1]->LanguageType) {
                words[i]->Break = 1;
            }
        }
    }
    std::vector<WordItem*> kept;
    std::vector<int32_t> kept_segments;
    std::vector<bool> removed(words.size(), false);
    bool merge = false;
    int32_t result = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        WordItem* word = words[i];
        if (word->IsPunctuation()) {
            removed[i] = true;
            if (!kept.empty() && word->Break > kept.back()->Break) kept.back()->Break = word->Break;
            continue;
        }
        if (!merge || kept.empty()) {
            kept.push_back(word);
            kept_segments.push_back(segments[i]);
        } else {
            WordItem* into = kept.back();
            if (into->Merge(word, &result) != 0) break;
            removed[i] = true;
            const int32_t merged_count = into->Pron ? into->Pron->Count : 0;
            const int32_t visited_count = word->Pron ? word->Pron->Count : 0;
            if (visited_count >= merged_count) kept_segments.back() = segments[i];
        }
        merge = word->Break < 1 || word->Break > 4;
    }
    if (result != 0) return result;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (removed[i]) delete words[i];
    }
    words.swap(kept);
    segments.swap(kept_segments);
    return 0;
}

void LocaleTextAnalyzerZhCN::Analyze(UttFragment* fragment, int32_t* status) {
    stage_texts_.clear();
    if (fragment == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    const int32_t first = fragment->StartIndex;
    const int32_t last = fragment->EndIndex;
    if (first > last) {
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return;
    }

    // Segmentation, segment by segment.
    SentenceWords sentence;
    int32_t err = kAnalyzerOk;
    bool any_segment = false;
    const auto segment_count = static_cast<int32_t>(fragment->Segments.size());
    for (int32_t s = first; s <= last; ++s) {
        const TextSegment* segment =
            s >= 0 && s < segment_count ? fragment->Segments[static_cast<std::size_t>(s)] : nullptr;
        std::string piece;
        if (segment != nullptr) {
            const auto size = static_cast<int32_t>(segment->Text.size());
            const int32_t from = s == first ? fragment->StartPos : 0;
            const int32_t to = s == last ? fragment->EndPos : size;
            piece = SegmentSubstr(segment, from, to - from);
        }
        std::vector<WordItem*> segment_words;
        err = kAnalyzerOk;
        if (segment == nullptr) {
            err = kAnalyzerMissing;
        } else {
            AnalyzeSegment(piece, segment, segment_words, &err);
        }
        if (err != kAnalyzerOk) {
            ReleaseWords(segment_words);
            if (first == last) {
                SetAnalyzerStatus(status, err);
                return;
            }
            continue;
        }
        any_segment = true;
        sentence.Append(segment_words, s);
    }
    if (err != kAnalyzerOk) {
        if (!any_segment) {
            SetAnalyzerStatus(status, err);
            return;
        }
        err = kAnalyzerOk;
    }
    std::vector<WordItem*>& words = sentence.words;

    auto stage = [&](const char* name, auto format) {
        if (record_stages_) stage_texts_[name] = format();
    };
    auto pronunciations = [&] { return FormatStagePronunciations(words); };
    stage("input", [&] { return fragment->GetText(); });
    stage("ws", [&] { return FormatStageWords(words, true); });
    stage("ws_nopos", [&] { return FormatStageWords(words, false); });

    // Pronunciations; a word without one leaves the sentence. The segment indexes follow.
    {
        const std::vector<WordItem*> before = words;
        LookupLexicon(this, words, &err);
        sentence.segments = KeptSegments(before, words, sentence.segments);
    }
    if (words.empty()) {
        SetAnalyzerStatus(status, err);
        return;
    }
    bool failed = err != kAnalyzerOk;
    if (!failed) {
        if (!custom_pron_rules_.empty()) {
            const std::vector<CustomPronRule> rules = custom_pron_rules_;
            ApplyCustomPronRules(this, rules, words, &err);
        }
        stage("lexicon", pronunciations);
        failed = err != kAnalyzerOk;
    }
    if (!failed) {
        PredictProsodyBreak(record_, 0, words, &err, break_model_index_);
        failed = err != kAnalyzerOk;
    }
    if (!failed) {
        if (break_rules_) break_rules_->Apply(words);
        if (err == kAnalyzerOk) PredictPolyphone(record_, this, words, &err);
        stage("polyphone", pronunciations);
        if (err == kAnalyzerOk && poly_rules_ && !poly_rules_->Apply(words)) {
            err = kAnalyzerStepFailed;
        }
        stage("polyrule", pronunciations);
        if (err == kAnalyzerOk && tone_rules_ && !tone_rules_->Apply(words)) {
            err = kAnalyzerStepFailed;
        }
        stage("tonerule", pronunciations);
        if (err == kAnalyzerOk) {
            if (erhua_ && erhua_rules_) {
                // The erhua rules drop the words they fold into the syllable before; the segment
                // indexes of the words that stay are kept.
                const std::vector<WordItem*> before = words;
                if (!erhua_rules_->Apply(words)) err = kAnalyzerStepFailed;
                sentence.segments = KeptSegments(before, words, sentence.segments);
            }
            if (err == kAnalyzerOk) ThirdToneSandhi(this, words, &err);
        }
        stage("33tone", pronunciations);
        stage("pw", [&] { return FormatStageProsodicWords(words); });
        stage("pp", [&] { return FormatStagePhrases(words); });

        std::vector<WordItem*> before_merge;
        if (record_stages_) before_merge = CopyWords(words);
        if (err == kAnalyzerOk) err = MergeMandarinProsodicWords(words, sentence.segments);
        if (record_stages_) {
            const std::string symbols = FormatStageSymbols(words);
            stage("finalbreak", [&] { return FormatStageBreaks(words); });
            stage("finalpron", pronunciations);
            stage("pronplus", [&] { return FormatStagePronPlus(before_merge); });
            stage("wordlist", [&] { return FormatStageWordListJson(before_merge); });
            ReleaseWords(before_merge);
            stage("prosodybreak", [&] { return FormatStageBreaks(words); });
            stage("prosodypron", pronunciations);
            stage("symbolseq", [&] { return symbols; });
        }
    }
    if (words.empty()) {
        SetAnalyzerStatus(status, err);
        return;
    }
    if (err == kAnalyzerOk) {
        words.back()->Break = 4;
        fragment->SetWordsWithValues(words, sentence.segments, &err);
    }
    SetAnalyzerStatus(status, err);
}
