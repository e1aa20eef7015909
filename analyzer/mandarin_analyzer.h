// The Mandarin branch of the analysers: the object that the pinyin, full-syllable, mixed and
// dialect analysers share, and its seven classes.
//
// The Mandarin analysis (segmentation, pronunciations, rule interpreters, break and polyphone
// models) is not part of this build: Init binds the record and then reports 0x8000, the code of a
// component that cannot be made, so that selecting one of these languages fails cleanly. The
// settings that the engine hands over are stored as the pipeline will read them.
#pragma once

#include <cstdint>
#include <vector>

#include "analyzer/locale_text_analyzer.h"

class LocaleTextAnalyzerZhCN : public ILocaleTextAnalyzer {
  public:
    // 1 for a null record; otherwise binds it and reports 0x8000.
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override { user_dict_ = nullptr; }
    // 1 for a null sentence; otherwise 0x8000. The stage texts are cleared first.
    void Analyze(UttFragment* fragment, int32_t* status) override;
    void SetExternalContext(void* context) override { external_context_ = context; }
    void SetCustomPronRules(const std::vector<CustomPronRule>& rules) override;
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool record) override { record_stages_ = record; }
    void SetErhua(bool enabled) override { erhua_ = enabled; }
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }
    void SetPinyinMix(bool enabled) override { pinyin_mix_ = enabled; }
    void SetBreakModelIndex(int break_model_id) override { break_model_index_ = break_model_id; }

    const LanguageRecord* record() const { return record_; }
    bool erhua() const { return erhua_; }
    bool pinyin_mix() const { return pinyin_mix_; }
    bool record_stages() const { return record_stages_; }
    int break_model_index() const { return break_model_index_; }
    const std::vector<CustomPronRule>& custom_pron_rules() const { return custom_pron_rules_; }

  protected:
    LocaleTextAnalyzerZhCN() = default;

  private:
    const LanguageRecord* record_ = nullptr;
    std::vector<CustomPronRule> custom_pron_rules_;
    void* external_context_ = nullptr;  // stored; nothing reads it
    bool record_stages_ = false;
    StageTexts stage_texts_;
    bool erhua_ = false;
    bool pinyin_mix_ = false;
    void* user_dict_ = nullptr;  // borrowed
    int break_model_index_ = 0;
};

// Mandarin with pinyin syllables (5, 24, 26, 28).
class LocaleTextAnalyzerPinYin : public LocaleTextAnalyzerZhCN {};

// Mandarin whose pronunciation map is keyed by the full toned syllable (0, 2, 17 and ids outside
// the table).
class LocaleTextAnalyzerPhone97 final : public LocaleTextAnalyzerZhCN {};

// Mandarin with American English (31).
class LocaleTextAnalyzerEnusCnMix final : public LocaleTextAnalyzerPinYin {};

// The dialects of the pinyin family: Sichuanese (6), Shanghainese (9), Hong Kong Cantonese (14)
// and neural Cantonese (10).
class LocaleTextAnalyzerZhSC final : public LocaleTextAnalyzerPinYin {};
class LocaleTextAnalyzerZhSH final : public LocaleTextAnalyzerPinYin {};
class LocaleTextAnalyzerHKNeural final : public LocaleTextAnalyzerPinYin {};
class LocaleTextAnalyzerZhHKNeural final : public LocaleTextAnalyzerPinYin {};
