// The Cantonese analyser (4), built on the word segmenter with an inner American-English analyser
// for the Latin runs.
//
// Its analysis is not part of this build: Init binds the record as its own does (it cannot fail
// otherwise), and Analyze reports 0x8000, the code of a failed step.
#pragma once

#include <cstdint>
#include <vector>

#include "analyzer/locale_text_analyzer.h"

class LocaleTextAnalyzerZhHK final : public ILocaleTextAnalyzer {
  public:
    // 1 for a null record, which changes nothing.
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override { user_dict_ = nullptr; }
    // 1 for a null sentence; otherwise 0x8000. The stage texts are cleared first.
    void Analyze(UttFragment* fragment, int32_t* status) override;
    void SetExternalContext(void* context) override { external_context_ = context; }
    void SetCustomPronRules(const std::vector<CustomPronRule>& rules) override;
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool record) override { record_stages_ = record; }
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }

    const LanguageRecord* record() const { return record_; }

  private:
    const LanguageRecord* record_ = nullptr;
    std::vector<CustomPronRule> custom_pron_rules_;
    void* external_context_ = nullptr;  // borrowed
    bool record_stages_ = false;
    StageTexts stage_texts_;
    void* user_dict_ = nullptr;  // borrowed
};
