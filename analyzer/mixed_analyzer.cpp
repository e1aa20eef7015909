#include "analyzer/mixed_analyzer.h"

namespace {

// Binds a non-null record; 1 for a null one, which changes nothing.
void BindRecord(const LanguageRecord* record, const LanguageRecord*& bound, int32_t* status) {
    if (record != nullptr) bound = record;
    SetAnalyzerStatus(status, record == nullptr ? kAnalyzerMissing : kAnalyzerOk);
}

// The segmenter-based analysis is not in this build: every sentence fails as a failed step.
void AnalyzeWithoutSegmenter(UttFragment* fragment, StageTexts& stage_texts, int32_t* status) {
    stage_texts.clear();
    SetAnalyzerStatus(status, fragment == nullptr ? kAnalyzerMissing : kAnalyzerStepFailed);
}

}  // namespace

void LocaleTextAnalyzerEngbCnMix::Init(const LanguageRecord* record, int32_t* status) {
    BindRecord(record, record_, status);
}

void LocaleTextAnalyzerEngbCnMix::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWithoutSegmenter(fragment, stage_texts_, status);
}

void LocaleTextAnalyzerEngbCnMix::SetCustomPronRules(const std::vector<CustomPronRule>& rules) {
    custom_pron_rules_ = rules;
}
