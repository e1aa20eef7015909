#include "analyzer/mandarin_analyzer.h"

void LocaleTextAnalyzerZhCN::Init(const LanguageRecord* record, int32_t* status) {
    if (record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    record_ = record;
    SetAnalyzerStatus(status, kAnalyzerStepFailed);
}

void LocaleTextAnalyzerZhCN::Analyze(UttFragment* fragment, int32_t* status) {
    stage_texts_.clear();
    SetAnalyzerStatus(status, fragment == nullptr ? kAnalyzerMissing : kAnalyzerStepFailed);
}

void LocaleTextAnalyzerZhCN::SetCustomPronRules(const std::vector<CustomPronRule>& rules) {
    custom_pron_rules_ = rules;
}
