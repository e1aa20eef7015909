// An analyser that does nothing but what a test or benchmark gives it: the interface's pure
// operations as no-ops, for the passes that only call back into SetWordPron.
#pragma once

#include "analyzer/locale_text_analyzer.h"

namespace kelpie_test {

class StubAnalyzer : public ILocaleTextAnalyzer {
  public:
    void Init(const LanguageRecord*, int32_t*) override {}
    void Reset() override {}
    void Analyze(UttFragment*, int32_t*) override {}
    StageTexts GetStageTexts() const override { return {}; }
    void SetRecordStages(bool) override {}
    void SetUserDict(void*) override {}
    void* GetUserDict() const override { return nullptr; }
    void ClearUserDict() override {}
};

}  // namespace kelpie_test
