#include "analyzer/english_analyzer.h"

namespace {

// Festival is not in this build: every sentence fails as one for which it returned nothing.
void AnalyzeWithoutFestival(UttFragment* fragment, StageTexts& stage_texts, int32_t* status) {
    stage_texts.clear();
    SetAnalyzerStatus(status, fragment == nullptr ? kAnalyzerMissing : kAnalyzerStepFailed);
}

}  // namespace

void LocaleTextAnalyzerEnUS::Init(const LanguageRecord* record, int32_t* status) {
    if (record != nullptr) record_ = record;
    SetAnalyzerStatus(status, record == nullptr ? kAnalyzerMissing : kAnalyzerOk);
}

void LocaleTextAnalyzerEnUS::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWithoutFestival(fragment, stage_texts_, status);
}

void LocaleTextAnalyzerEnGB::Init(const LanguageRecord* record, int32_t* status) {
    if (record != nullptr) record_ = record;
    SetAnalyzerStatus(status, record == nullptr ? kAnalyzerMissing : kAnalyzerOk);
}

void LocaleTextAnalyzerEnGB::Analyze(UttFragment* fragment, int32_t* status) {
    AnalyzeWithoutFestival(fragment, stage_texts_, status);
}
