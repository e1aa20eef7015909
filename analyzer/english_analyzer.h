// The American and British English analysers, which analyse through Festival.
//
// The Festival analysis is not part of this build: Init binds the record as the English analysers
// do, and Analyze reports 0x8000, the code of a sentence for which Festival returned nothing.
#pragma once

#include <cstdint>

#include "analyzer/locale_text_analyzer.h"

// American English (1, 27, 29); also the inner analyser of the Mandarin and Cantonese branches.
class LocaleTextAnalyzerEnUS : public ILocaleTextAnalyzer {
  public:
    // 1 for a null record, which changes nothing.
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override {}
    // 1 for a null sentence; otherwise 0x8000. The stage texts are cleared first.
    void Analyze(UttFragment* fragment, int32_t* status) override;
    void SetExternalContext(void* context) override { external_context_ = context; }
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool record) override { record_stages_ = record; }
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }

    const LanguageRecord* record() const { return record_; }

  private:
    const LanguageRecord* record_ = nullptr;
    bool record_stages_ = false;
    StageTexts stage_texts_;
    void* external_context_ = nullptr;  // borrowed
    void* user_dict_ = nullptr;         // borrowed
};

// British English (3); also the inner analyser of the British mixed analyser. It records no
// stages.
class LocaleTextAnalyzerEnGB : public ILocaleTextAnalyzer {
  public:
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override {}
    void Analyze(UttFragment* fragment, int32_t* status) override;
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool) override {}
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }

    const LanguageRecord* record() const { return record_; }

  private:
    const LanguageRecord* record_ = nullptr;
    StageTexts stage_texts_;
    void* user_dict_ = nullptr;  // borrowed
};
