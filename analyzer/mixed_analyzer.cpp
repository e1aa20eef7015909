/*
 * Analyses sentences that mix Chinese and English by joining the shared Chinese pipeline to an
 * inner English analyser. Init has to come first: it stores the borrowed language record and
 * builds the English analyser and the rule interpreters that the record has rules for. Analyze
 * hands these to the pipeline together with the analyser itself. AnalyzeSegment cuts a segment's
 * text through SegmentByScript, where Chinese runs go to the record's segmenter and the others
 * come back through AnalyzeLatinRun. One segmenter result is kept between calls, and it is tied to
 * the current record.
 */
#include "analyzer/mixed_analyzer.h"

#include <string>

#include "analyzer/english_analyzer.h"
#include "analyzer/mandarin_lexicon.h"
#include "analyzer/mandarin_pipeline.h"
#include "analyzer/mandarin_segment.h"
#include "analyzer/nn/net_break.h"
#include "analyzer/rules/rule_interpreters.h"
#include "analyzer/shared_helpers.h"
#include "externals/vived_eviv/src/vex_tokenizer.h"
#include "module/language/language_record.h"
#include "tn/text_segment.h"

LocaleTextAnalyzerEngbCnMix::LocaleTextAnalyzerEngbCnMix() = default;

// The record is borrowed but still needed here to release the segmenter result, so it must outlive
// the analyser.
LocaleTextAnalyzerEngbCnMix::~LocaleTextAnalyzerEngbCnMix() {
    ReleaseSegResult(record_, seg_result_);
    english_.reset();
    poly_rules_.reset();
    break_rules_.reset();
    tone_rules_.reset();
    erhua_rules_.reset();
}

void LocaleTextAnalyzerEngbCnMix::Init(const LanguageRecord* record, int32_t* status) {
    if (record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    // The old result goes back with the record it was made under, so this has to happen before
    // record_ changes.
    ReleaseSegResult(record_, seg_result_);
    record_ = record;
    english_ = std::make_unique<LocaleTextAnalyzerEnGB>();
    // English gets no status to fill, so a failure there does not show in the status of this Init.
    english_->Init(record, nullptr);
    // Dropped first because the new record may lack a rule set; the pointer then stays null
    // instead of keeping an interpreter over the previous record's rules.
    poly_rules_.reset();
    tone_rules_.reset();
    erhua_rules_.reset();
    if (record->PolyRules) {
        poly_rules_ = std::make_unique<PolyRuleInterpreter>(record->PolyRules.get(), this);
    }
    if (record->ToneRules) {
        tone_rules_ = std::make_unique<ToneRuleInterpreter>(record->ToneRules.get(), this);
    }
    if (record->ErhuaRules) {
        erhua_rules_ = std::make_unique<ErhuaRuleInterpreter>(record->ErhuaRules.get(), this);
    }
    SetAnalyzerStatus(status, kAnalyzerOk);
}

// The record, the English analyser and the segmenter result stay, so no new Init is needed, but
// the user dictionary has to be set again.
void LocaleTextAnalyzerEngbCnMix::Reset() {
    if (poly_rules_) poly_rules_->Reset();
    if (break_rules_) break_rules_->Reset();
    if (tone_rules_) tone_rules_->Reset();
    if (erhua_rules_) erhua_rules_->Reset();
    user_dict_ = nullptr;
}

void LocaleTextAnalyzerEngbCnMix::Analyze(UttFragment* fragment, int32_t* status) {
    constexpr ChinesePipelineSteps kMixedSteps{true, true, true, true, false};
    // With erhua switched off the pipeline gets a null interpreter even when the record has erhua
    // rules. The stage texts go by address, so what the pipeline writes there is what
    // GetStageTexts returns.
    const ChinesePipeline pipeline{kMixedSteps,
                                   record_,
                                   poly_rules_.get(),
                                   tone_rules_.get(),
                                   erhua_ ? erhua_rules_.get() : nullptr,
                                   custom_pron_rules_,
                                   record_stages_,
                                   &stage_texts_};
    AnalyzeChineseSentence(this, pipeline, fragment, status);
}

void LocaleTextAnalyzerEngbCnMix::SegmentByScript(ws::VexTokenizer* tokenizer,
                                                  const std::string& text,
                                                  const TextSegment* segment,
                                                  std::vector<WordItem*>& words, int32_t* status,
                                                  const std::string* written) {
    // Made on first use, and only for the record's own segmenter, because a result may be used
    // only with the tokenizer that created it.
    if (seg_result_ == nullptr && tokenizer != nullptr && record_ != nullptr &&
        tokenizer == record_->Segmenter) {
        seg_result_ = tokenizer->CreateSegResult();
    }
    // Any other tokenizer gets null here, and a result is then made and released for the call.
    ws::SegResult* reuse =
        tokenizer == (record_ ? record_->Segmenter : nullptr) ? seg_result_ : nullptr;
    // Cutting by the Han block keeps digits and spaces with the English: "我有iPhone 15" gives "我有"
    // and "iPhone 15", where kLetters would cut " 15" off for the Chinese segmenter.
    SegmentTextRuns(this, tokenizer, text, segment, words, status, reuse, RunSplit::kHanBlock,
                    written);
}

void LocaleTextAnalyzerEngbCnMix::AnalyzeSegment(std::string text, const TextSegment* segment,
                                                 std::vector<WordItem*>& words, int32_t* status) {
    if (record_ == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    // Radicals and compatibility ideographs to their unified ideographs, so that they join the
    // Chinese runs; traditional ones stay.
    std::string written;
    ReadHanziText(text, kTraditionalChineseHanzi, written);
    int32_t result = kAnalyzerOk;
    // An empty `written` means the maps changed nothing, so null is passed and `text` itself
    // counts as the text as written.
    SegmentByScript(record_->Segmenter, text, segment, words, &result,
                    written.empty() ? nullptr : &written);
    if (result == kAnalyzerOk && segment != nullptr &&
        segment->State.SayAs.InterpretAs == "address") {
        PredictProsodyBreak(record_, 1, words, &result, 0, transf_break_runs());
        if (result == kAnalyzerOk && !words.empty()) {
            // Overrides the break predicted for the last word, unless that word is a hard break.
            if (words.back()->HardBreak == 0) words.back()->Break = 1;
            for (WordItem* word : words) word->DomainBreak = 1;
        }
    }
    // The whole list is released, including words that were in it before the call.
    if (result != kAnalyzerOk) ReleaseWords(words);
    SetAnalyzerStatus(status, result);
}

// Despite the name, a run can hold anything outside U+4E00 to U+9FFF, such as digits and
// punctuation.
void LocaleTextAnalyzerEngbCnMix::AnalyzeLatinRun(std::string text, const TextSegment* segment,
                                                  std::vector<WordItem*>& words, int32_t* status) {
    AnalyzeRunInEnglish(english_.get(), std::move(text), segment, words, status);
}

bool LocaleTextAnalyzerEngbCnMix::LookupPronunciation(WordItem* word, std::string* pronunciation,
                                                      int32_t* status) {
    return LookupChinesePronunciation(record_, user_dict_, word, pronunciation, status);
}

void LocaleTextAnalyzerEngbCnMix::FillWordProns(WordItem* word, std::string pronunciation,
                                                int32_t* status) {
    // The separate status keeps character data from being set on a word whose pronunciations
    // failed to build; the caller then gets the build's code.
    int32_t built = kAnalyzerOk;
    BuildWordProns(this, word, pronunciation, &built);
    if (built != kAnalyzerOk) {
        SetAnalyzerStatus(status, built);
        return;
    }
    SetCharacterData(word, true, true, status);
}

void LocaleTextAnalyzerEngbCnMix::SetWordPron(const char* syllable, WordPron* pron,
                                              int32_t* status) {
    SetPinyinSyllable(record_, syllable, pron, false, status);
}

int LocaleTextAnalyzerEngbCnMix::ApplyPolyRules(int count, WordItem* words) {
    return ApplyPolyRulesToArray(poly_rules_.get(), count, words);
}

int LocaleTextAnalyzerEngbCnMix::ApplyToneRules(int count, WordItem* words) {
    return ApplyToneRulesToArray(tone_rules_.get(), count, words);
}

void LocaleTextAnalyzerEngbCnMix::SetExternalContext(void* context) {
    external_context_ = context;
    if (english_) english_->SetExternalContext(context);
}

// The rules are copied, so the caller may drop its list; they take effect from the next Analyze.
void LocaleTextAnalyzerEngbCnMix::SetCustomPronRules(const std::vector<CustomPronRule>& rules) {
    custom_pron_rules_ = rules;
}

// An attached set lasts at most until the next Init, which builds new interpreters from the
// record's own rules.
void LocaleTextAnalyzerEngbCnMix::AttachRuleSet(const RuleSet* rules,
                                                const char* interpreter_name) {
    AttachNamedRuleSet(ChineseRuleInterpreters{poly_rules_.get(), tone_rules_.get(),
                                               erhua_rules_.get(), break_rules_.get()},
                       rules, interpreter_name);
}

void LocaleTextAnalyzerEngbCnMix::DetachRuleSet(const char* interpreter_name) {
    AttachNamedRuleSet(ChineseRuleInterpreters{poly_rules_.get(), tone_rules_.get(),
                                               erhua_rules_.get(), break_rules_.get()},
                       nullptr, interpreter_name, true);
}
