// The sentence pipeline of the Mandarin analysers: segments to words, pronunciations, custom
// readings, prosodic breaks and break rules, polyphones and the polyphone, tone and erhua rules,
// third-tone sandhi, and the merge into prosodic words. When stages are recorded, each step's
// view of the words is kept by stage name.
#include "analyzer/mandarin_pipeline.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "analyzer/mandarin_analyzer.h"
#include "analyzer/mandarin_lexicon.h"
#include "analyzer/mandarin_segment.h"
#include "analyzer/nn/net_break.h"
#include "analyzer/nn/polyphone.h"
#include "analyzer/rules/rule_interpreters.h"
#include "analyzer/shared_helpers.h"
#include "analyzer/stage_format.h"
#include "module/language/language_record.h"
#include "module/records/utt_fragment.h"

namespace {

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

// The sentence's segments through the analyser's segment analysis, each into its own list. With
// one segment its failure is the sentence's; with several a failing segment adds nothing and the
// sentence fails only when all do (with the last code). A segment index outside the list fails as
// a missing segment. False when the call ends here, with `status` set.
bool SegmentSentence(ILocaleTextAnalyzer* analyzer, const UttFragment* fragment,
                     SentenceWords& sentence, int32_t* status) {
    const int32_t first = fragment->StartIndex;
    const int32_t last = fragment->EndIndex;
    if (first > last) {
        SetAnalyzerStatus(status, kAnalyzerBadValue);
        return false;
    }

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
            analyzer->AnalyzeSegment(piece, segment, segment_words, &err);
        }
        if (err != kAnalyzerOk) {
            ReleaseWords(segment_words);
            if (first == last) {
                SetAnalyzerStatus(status, err);
                return false;
            }
            continue;
        }
        any_segment = true;
        // Mark-up between a word and the punctuation after it changes no break: punctuation that
        // opens a segment marks the last word of the segment before, as it would in one text.
        if (!sentence.words.empty() && !segment_words.empty() &&
            segment_words.front()->IsPunctuation()) {
            MarkBreakBefore(sentence.words.back(), segment_words.front());
        }
        sentence.Append(segment_words, s);
    }
    if (err != kAnalyzerOk) {
        if (!any_segment) {
            SetAnalyzerStatus(status, err);
            return false;
        }
        err = kAnalyzerOk;
    }
    return true;
}

// The sentence's last spoken word ends it with the longest pause, as its symbols write it. Set
// before the views of the breaks are recorded, so that they show the same; the punctuation after
// that word leaves the sentence at the merge, and a merged word takes the break of its last part.
void EndSentenceBreak(std::vector<WordItem*>& words) {
    for (auto word = words.rbegin(); word != words.rend(); ++word) {
        if (!(*word)->IsPunctuation()) {
            (*word)->Break = 4;
            return;
        }
    }
}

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

namespace {

// The merge both pipelines share. `join_two`: whether a word with break 2 takes in the next word
// (the dialect, Cantonese and mixed merge) or not (the Mandarin one). `segments` may be null.
int32_t MergeWords(std::vector<WordItem*>& words, std::vector<int32_t>* segments, bool join_two) {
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
            if (segments != nullptr) kept_segments.push_back((*segments)[i]);
        } else {
            WordItem* into = kept.back();
            // The word is deleted below: its syllables move instead of being copied.
            if (into->MergeTaking(word, &result) != 0) break;
            removed[i] = true;
            const int32_t merged_count = into->Pron ? into->Pron->Count : 0;
            const int32_t visited_count = word->Pron ? word->Pron->Count : 0;
            if (segments != nullptr && visited_count >= merged_count) {
                kept_segments.back() = (*segments)[i];
            }
        }
        const int32_t level = word->Break;
        merge = join_two ? level != 1 && level != 3 && level != 4 : level < 1 || level > 4;
    }
    if (result != 0) return result;
    // Released last first, as the words were marked.
    for (std::size_t i = words.size(); i-- > 0;) {
        if (removed[i]) delete words[i];
    }
    words.swap(kept);
    if (segments != nullptr) segments->swap(kept_segments);
    return 0;
}

}  // namespace

int32_t MergeMandarinProsodicWords(std::vector<WordItem*>& words, std::vector<int32_t>& segments) {
    return MergeWords(words, &segments, false);
}

int32_t MergeProsodicWords(std::vector<WordItem*>& words) {
    return MergeWords(words, nullptr, true);
}

void LocaleTextAnalyzerZhCN::Analyze(UttFragment* fragment, int32_t* status) {
    stage_texts_.clear();
    if (fragment == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    SentenceWords sentence;
    if (!SegmentSentence(this, fragment, sentence, status)) return;
    int32_t err = kAnalyzerOk;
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
        PredictProsodyBreak(record_, 0, words, &err, break_model_index_, transf_break_runs());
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
        if (err == kAnalyzerOk) EndSentenceBreak(words);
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
        // The words are deleted with the sentence: the utterance takes what they hold.
        fragment->TakeWordsWithValues(words, sentence.segments, &err);
    }
    SetAnalyzerStatus(status, err);
}

void AnalyzeChineseSentence(ILocaleTextAnalyzer* analyzer, const ChinesePipeline& pipeline,
                            UttFragment* fragment, int32_t* status) {
    pipeline.stage_texts->clear();
    if (fragment == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    SentenceWords sentence;
    if (!SegmentSentence(analyzer, fragment, sentence, status)) return;
    int32_t err = kAnalyzerOk;
    std::vector<WordItem*>& words = sentence.words;

    auto stage = [&](const char* name, auto format) {
        if (pipeline.record_stages) (*pipeline.stage_texts)[name] = format();
    };
    auto pronunciations = [&] { return FormatStagePronunciations(words); };
    stage("input", [&] { return fragment->GetText(); });
    stage("ws", [&] { return FormatStageWords(words, true); });

    LookupLexicon(analyzer, words, &err);
    if (words.empty()) {
        SetAnalyzerStatus(status, err);
        return;
    }
    bool failed = err != kAnalyzerOk;
    if (!failed) {
        if (!pipeline.custom_pron_rules.empty()) {
            const std::vector<CustomPronRule> rules = pipeline.custom_pron_rules;
            ApplyCustomPronRules(analyzer, rules, words, &err);
        }
        stage("lexicon", pronunciations);
        failed = err != kAnalyzerOk;
    }
    if (!failed) {
        PredictProsodyBreak(pipeline.record, 0, words, &err, 0, analyzer->transf_break_runs());
        failed = err != kAnalyzerOk;
    }
    if (!failed) {
        if (pipeline.steps.polyphone_model) {
            PredictPolyphone(pipeline.record, analyzer, words, &err);
            stage("polyphone", pronunciations);
        }
        if (err == kAnalyzerOk && pipeline.poly_rules && !pipeline.poly_rules->Apply(words)) {
            err = kAnalyzerStepFailed;
        }
        stage("polyrule", pronunciations);
        if (pipeline.steps.tone_rules) {
            if (err == kAnalyzerOk && pipeline.tone_rules && !pipeline.tone_rules->Apply(words)) {
                err = kAnalyzerStepFailed;
            }
            stage("tonerule", pronunciations);
        }
        if (pipeline.steps.sandhi) {
            if (err == kAnalyzerOk && pipeline.erhua_rules && !pipeline.erhua_rules->Apply(words)) {
                err = kAnalyzerStepFailed;
            }
            if (err == kAnalyzerOk) ThirdToneSandhi(analyzer, words, &err);
            stage("33tone", pronunciations);
        }
        if (err == kAnalyzerOk) EndSentenceBreak(words);
        stage("pw", [&] { return FormatStageProsodicWords(words); });
        stage("pp", [&] { return FormatStagePhrases(words); });
        std::string symbols;
        if (pipeline.record_stages) symbols = FormatStageSymbols(words);
        if (err == kAnalyzerOk) err = MergeProsodicWords(words);
        if (pipeline.record_stages && pipeline.steps.symbols_after_merge) {
            symbols = FormatStageSymbols(words);
        }
        stage("finalbreak", [&] { return FormatStageBreaks(words); });
        stage("finalpron", pronunciations);
        if (pipeline.steps.prosody_stages) {
            stage("prosodybreak", [&] { return FormatStageBreaks(words); });
            stage("prosodypron", pronunciations);
        }
        stage("symbolseq", [&] { return symbols; });
    }
    if (words.empty()) {
        SetAnalyzerStatus(status, err);
        return;
    }
    if (err == kAnalyzerOk) {
        words.back()->Break = 4;
        fragment->SetWords(words, &err);
    }
    SetAnalyzerStatus(status, err);
}

namespace {

// The dialect pipelines: no polyphone model, no erhua or sandhi; Sichuanese shows its symbols
// after the merge.
constexpr ChinesePipelineSteps kDialectSteps{false, true, false, true, false};
constexpr ChinesePipelineSteps kSichuaneseSteps{false, true, false, true, true};

}  // namespace

ChinesePipeline LocaleTextAnalyzerZhCN::DialectPipeline(bool symbols_after_merge) {
    // The record's polyphone rules run here as in the other Chinese pipelines.
    return ChinesePipeline{symbols_after_merge ? kSichuaneseSteps : kDialectSteps,
                           record_,
                           poly_rules_.get(),
                           tone_rules_.get(),
                           nullptr,
                           custom_pron_rules_,
                           record_stages_,
                           &stage_texts_};
}

void LocaleTextAnalyzerZhSC::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeChineseSentence(this, DialectPipeline(true), fragment, status);
}
void LocaleTextAnalyzerZhSH::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeChineseSentence(this, DialectPipeline(false), fragment, status);
}
void LocaleTextAnalyzerHKNeural::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeChineseSentence(this, DialectPipeline(false), fragment, status);
}
void LocaleTextAnalyzerZhHKNeural::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeChineseSentence(this, DialectPipeline(false), fragment, status);
}

void AttachNamedRuleSet(const ChineseRuleInterpreters& interpreters, const RuleSet* rules,
                        const char* interpreter_name, bool detach) {
    if (interpreter_name == nullptr) return;
    auto attach = [rules, detach](auto* interpreter) {
        if (interpreter == nullptr) return;
        if (!detach) {
            interpreter->AttachRuleSet(rules);
        } else {
            interpreter->DetachRuleSet();
        }
    };
    const std::string name = interpreter_name;
    if (name == "PolyRule") attach(interpreters.poly);
    if (name == "ToneRule") attach(interpreters.tone);
    if (name == "ErhuaRule") attach(interpreters.erhua);
    if (name == "BreakRule") attach(interpreters.brk);
}

int ApplyPolyRulesToArray(PolyRuleInterpreter* rules, int count, WordItem* words) {
    if (rules == nullptr) return 1;
    return rules->ApplyArray(count, words) ? 1 : 0;
}

int ApplyToneRulesToArray(ToneRuleInterpreter* rules, int count, WordItem* words) {
    if (rules == nullptr) return 1;
    if (words == nullptr || count < 1) return 0;
    std::vector<WordItem*> pointers;
    pointers.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) pointers.push_back(&words[i]);
    return rules->Apply(pointers) ? 1 : 0;
}

namespace {

// The letter of a run that is the letter A alone, blanks around it allowed; 0 for any other run.
char LoneLetterA(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos ||
        text.find_first_not_of(' ', first + 1) != std::string_view::npos) {
        return 0;
    }
    return text[first] == 'A' || text[first] == 'a' ? text[first] : 0;
}

}  // namespace

void AnalyzeRunInEnglish(ILocaleTextAnalyzer* english, std::string text, const TextSegment* segment,
                         std::vector<WordItem*>& words, int32_t* status) {
    if (segment == nullptr || english == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    int32_t english_status = kAnalyzerOk;
    // A letter A alone among Chinese words is the letter (A股, A17, 我有a个), which English reads
    // as the article unless a word in capitals follows it: it is read before a second A, whose
    // word is dropped. Every other letter reads alike either way.
    if (const char letter = LoneLetterA(text); letter != 0) {
        std::vector<WordItem*> read;
        english->AnalyzeSegment("A A", segment, read, &english_status);
        if (english_status == kAnalyzerOk && read.size() == 2 &&
            read[0]->SetName(std::string(1, letter).c_str()) == kAnalyzerOk) {
            delete read[1];
            words.push_back(read[0]);
            SetAnalyzerStatus(status, kAnalyzerOk);
            return;
        }
        for (WordItem* word : read) delete word;
        english_status = kAnalyzerOk;
    }
    english->AnalyzeSegment(std::move(text), segment, words, &english_status);
    SetAnalyzerStatus(status, kAnalyzerOk);
}
