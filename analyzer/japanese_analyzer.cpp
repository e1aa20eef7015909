#include "analyzer/japanese_analyzer.h"

void LocaleTextAnalyzerJaJP::Init(const LanguageRecord* record, int32_t* status) {
    if (record == nullptr) {
        SetAnalyzerStatus(status, kAnalyzerMissing);
        return;
    }
    record_ = record;
    SetAnalyzerStatus(status, kAnalyzerStepFailed);
}

void LocaleTextAnalyzerJaJP::Analyze(UttFragment* fragment, int32_t* status) {
    stage_texts_.clear();
    SetAnalyzerStatus(status, fragment == nullptr ? kAnalyzerMissing : kAnalyzerStepFailed);
}
