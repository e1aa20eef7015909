// The Japanese analyser, which analyses through MeCab and Open JTalk.
//
// The Open JTalk side is not part of this build: Init binds the record and reports 0x8000, the
// code of a component that cannot be made (as it does for a record without a MeCab model), so
// that selecting Japanese fails cleanly.
#pragma once

#include <cstdint>

#include "analyzer/locale_text_analyzer.h"

class LocaleTextAnalyzerJaJP final : public ILocaleTextAnalyzer {
  public:
    // 1 for a null record, which changes nothing; otherwise 0x8000.
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override {}
    // 1 for a null sentence; otherwise 0x8000. The stage texts are cleared first.
    void Analyze(UttFragment* fragment, int32_t* status) override;
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool record) override { record_stages_ = record; }
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }

    const LanguageRecord* record() const { return record_; }

  private:
    const LanguageRecord* record_ = nullptr;  // supplies the MeCab model; borrowed
    bool record_stages_ = false;
    StageTexts stage_texts_;
    void* user_dict_ = nullptr;  // borrowed
};
