// The Cantonese analyser (4), built on the word segmenter with an inner American-English analyser
// for the runs of Latin letters.
//
// A sentence's segments go to SegmentTextRuns with their radicals and compatibility ideographs
// read as unified ideographs, traditional ones staying traditional (no simplification, no
// replacement map, no address breaks); the words are read from the language's dictionaries with
// mark-up phonemes taken as written and no name reading, corrected by the polyphone rules and
// merged into prosodic words (the shared pipeline, mandarin_pipeline.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analyzer/locale_text_analyzer.h"

namespace ws {
class SegResult;
}
class LocaleTextAnalyzerEnUS;
class PolyRuleInterpreter;
class BreakRuleInterpreter;

class LocaleTextAnalyzerZhHK final : public ILocaleTextAnalyzer {
  public:
    LocaleTextAnalyzerZhHK();
    ~LocaleTextAnalyzerZhHK() override;

    // 1 for a null record, which changes nothing; otherwise 0.
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override;
    // 1 for a null sentence, 16 for a start after the end, 0x8000 for a failing polyphone rule
    // pass, else the first failing step's code; the sentence then gets no words.
    void Analyze(UttFragment* fragment, int32_t* status) override;
    void AnalyzeSegment(std::string text, const TextSegment* segment, std::vector<WordItem*>& words,
                        int32_t* status) override;
    // English's words for the run; its failures do not fail the segment. 1 for a null segment.
    void AnalyzeLatinRun(std::string text, const TextSegment* segment,
                         std::vector<WordItem*>& words, int32_t* status) override;
    bool LookupPronunciation(WordItem* word, std::string* pronunciation, int32_t* status) override;
    // The syllables alone: no character code, text or yi flag.
    void FillWordProns(WordItem* word, std::string pronunciation, int32_t* status) override;
    void SetWordPron(const char* syllable, WordPron* pron, int32_t* status) override;
    int ApplyPolyRules(int count, WordItem* words) override;
    void SetExternalContext(void* context) override;
    void SetCustomPronRules(const std::vector<CustomPronRule>& rules) override;
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool record) override { record_stages_ = record; }
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }
    // "PolyRule" and "BreakRule" only.
    void AttachRuleSet(const RuleSet* rules, const char* interpreter_name) override;
    void DetachRuleSet(const char* interpreter_name) override;
    // Stored only: the inner English analyser keeps phrasing off.
    void EnablePhrasing(bool enabled) override { phrasing_ = enabled; }

    const LanguageRecord* record() const { return record_; }
    LocaleTextAnalyzerEnUS* english() const { return english_.get(); }
    PolyRuleInterpreter* poly_rules() const { return poly_rules_.get(); }

  private:
    bool phrasing_ = false;
    const LanguageRecord* record_ = nullptr;
    std::unique_ptr<LocaleTextAnalyzerEnUS> english_;
    std::unique_ptr<PolyRuleInterpreter> poly_rules_;
    std::unique_ptr<BreakRuleInterpreter> break_rules_;  // never made; handled for the interface
    std::vector<CustomPronRule> custom_pron_rules_;
    void* external_context_ = nullptr;  // borrowed
    bool record_stages_ = false;
    StageTexts stage_texts_;
    void* user_dict_ = nullptr;  // borrowed
    // The segmenter's result that every segment is segmented into (see the Mandarin analyser).
    ws::SegResult* seg_result_ = nullptr;
};
