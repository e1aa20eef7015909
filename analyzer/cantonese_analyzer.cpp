/*
 * Analyses Cantonese sentences by configuring the shared Chinese pipeline and helpers with this
 * class's own record, rules and dictionary. Analyze passes the object itself to the pipeline along
 * with the settings; Chinese text is segmented with the record's segmenter, and Latin runs go to
 * an English analyser owned here. Init has to come first, since it supplies the record and creates
 * both that analyser and the polyphone rule interpreter.
 */
#include "analyzer/cantonese_analyzer.h"

#include <string>

#include "analyzer/english_analyzer.h"
#include "analyzer/mandarin_lexicon.h"
#include "analyzer/mandarin_pipeline.h"
#include "analyzer/mandarin_segment.h"
#include "analyzer/rules/rule_interpreters.h"
#include "analyzer/shared_helpers.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "module/language/language_record.h"

LocaleTextAnalyzerZhHK::LocaleTextAnalyzerZhHK() = default;

LocaleTextAnalyzerZhHK::~LocaleTextAnalyzerZhHK() {
    // The result came from the segmenter of record_, so it is released with that same record,
    // which must still be alive at this point.
    ReleaseSegResult(record_, seg_result_);
    english_.reset();
    poly_rules_.reset();
    break_rules_.reset();
}

// A null record reports kAnalyzerMissing and leaves the earlier setup untouched. A repeated call
// replaces the record and what was built from it.
void LocaleTextAnalyzerZhHK::Init(const LanguageRecord* record, int32_t* status) {
    if (record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    // Has to run before record_ is overwritten, because the old result belongs to the old record's
    // segmenter.
    ReleaseSegResult(record_, seg_result_);
    record_ = record;
    english_ = std::make_unique<LocaleTextAnalyzerEnUS>();
    english_->Init(record, nullptr);
    // Dropped even when the new record has no rules, so that no interpreter keeps pointing into
    // the previous record.
    poly_rules_.reset();
    if (record->PolyRules) {
        poly_rules_ = std::make_unique<PolyRuleInterpreter>(record->PolyRules.get(), this);
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}

// Forgets the user dictionary as well as resetting the interpreters, so the dictionary must be set
// again before the next sentence that needs it. The record and the English analyser stay.
void LocaleTextAnalyzerZhHK::Reset() {
    if (poly_rules_) poly_rules_->Reset();
    if (break_rules_) break_rules_->Reset();
    user_dict_ = nullptr;
}

void LocaleTextAnalyzerZhHK::Analyze(UttFragment* fragment, int32_t* status) {
    // All five step flags are off for Cantonese.
    constexpr ChinesePipelineSteps kCantoneseSteps{false, false, false, false, false};
    const ChinesePipeline pipeline{kCantoneseSteps, record_,      poly_rules_.get(),
                                   nullptr,         nullptr,      custom_pron_rules_,
                                   record_stages_,  &stage_texts_};
    AnalyzeChineseSentence(this, pipeline, fragment, status);
}

void LocaleTextAnalyzerZhHK::AnalyzeSegment(std::string text, const TextSegment* segment,
                                            std::vector<WordItem*>& words, int32_t* status) {
    if (record_ == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    // Created at the first segment and then reused by later ones. Without a segmenter it stays
    // null.
    if (seg_result_ == nullptr && record_->Segmenter != nullptr) {
        seg_result_ = record_->Segmenter->CreateSegResult();
    }
    // Radicals and compatibility ideographs to their unified ideographs, which stay traditional
    // as the dictionaries hold them.
    std::string written;
    ReadHanziText(text, kTraditionalChineseHanzi, written);
    // The converted text goes along only when ReadHanziText wrote something; otherwise a null
    // pointer is passed beside the original text.
    SegmentTextRuns(this, record_->Segmenter, text, segment, words, status, seg_result_,
                    RunSplit::kLetters, written.empty() ? nullptr : &written);
}

void LocaleTextAnalyzerZhHK::AnalyzeLatinRun(std::string text, const TextSegment* segment,
                                             std::vector<WordItem*>& words, int32_t* status) {
    AnalyzeRunInEnglish(english_.get(), std::move(text), segment, words, status);
}

bool LocaleTextAnalyzerZhHK::LookupPronunciation(WordItem* word, std::string* pronunciation,
                                                 int32_t* status) {
    PronunciationLookup cantonese;
    // Only these two options are switched off; the others keep the defaults of
    // PronunciationLookup.
    cantonese.pinyin_phoneme = false;
    cantonese.name_reading = false;
    return LookupChinesePronunciation(record_, user_dict_, word, pronunciation, status, cantonese);
}

void LocaleTextAnalyzerZhHK::FillWordProns(WordItem* word, std::string pronunciation,
                                           int32_t* status) {
    BuildWordProns(this, word, pronunciation, status);
}

void LocaleTextAnalyzerZhHK::SetWordPron(const char* syllable, WordPron* pron, int32_t* status) {
    SetPinyinSyllable(record_, syllable, pron, false, status);
}

int LocaleTextAnalyzerZhHK::ApplyPolyRules(int count, WordItem* words) {
    return ApplyPolyRulesToArray(poly_rules_.get(), count, words);
}

// Stored here and also forwarded to the English analyser if Init has already created it.
void LocaleTextAnalyzerZhHK::SetExternalContext(void* context) {
    external_context_ = context;
    if (english_) english_->SetExternalContext(context);
}

void LocaleTextAnalyzerZhHK::SetCustomPronRules(const std::vector<CustomPronRule>& rules) {
    custom_pron_rules_ = rules;
}

// The interpreter is chosen by name. Only the first and fourth slots are offered here, the two in
// between being null.
void LocaleTextAnalyzerZhHK::AttachRuleSet(const RuleSet* rules, const char* interpreter_name) {
    AttachNamedRuleSet(
        ChineseRuleInterpreters{poly_rules_.get(), nullptr, nullptr, break_rules_.get()}, rules,
        interpreter_name);
}

// Takes the same route as AttachRuleSet, with a null rule set in place of the rules.
void LocaleTextAnalyzerZhHK::DetachRuleSet(const char* interpreter_name) {
    AttachNamedRuleSet(
        ChineseRuleInterpreters{poly_rules_.get(), nullptr, nullptr, break_rules_.get()}, nullptr,
        interpreter_name, true);
}
