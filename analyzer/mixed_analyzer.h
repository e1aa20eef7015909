// The analyser of British English mixed with Mandarin (7), built on the word segmenter with an
// inner British-English analyser.
//
// A segment is cut into Chinese characters (U+4E00 to U+9FFF) and everything else; the Chinese
// runs go through the word segmenter, the others to English whole; radicals and compatibility
// ideographs count as the unified ideographs they stand for, which stay traditional where they
// are. The Chinese words are read
// through the Mandarin lexicon (mark-up phonemes rewritten as pinyin), the sentence's break and
// polyphone networks, the polyphone, tone and erhua rules and third-tone sandhi, and merged into
// prosodic words (the shared pipeline, mandarin_pipeline.h). No simplification and no
// replacement map.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analyzer/locale_text_analyzer.h"

namespace ws {
class SegResult;
class VexTokenizer;
}  // namespace ws
class LocaleTextAnalyzerEnGB;
class PolyRuleInterpreter;
class BreakRuleInterpreter;
class ToneRuleInterpreter;
class ErhuaRuleInterpreter;

class LocaleTextAnalyzerEngbCnMix final : public ILocaleTextAnalyzer {
  public:
    LocaleTextAnalyzerEngbCnMix();
    ~LocaleTextAnalyzerEngbCnMix() override;

    // 1 for a null record, which changes nothing; otherwise 0.
    void Init(const LanguageRecord* record, int32_t* status) override;
    void Reset() override;
    // 1 for a null sentence, 16 for a start after the end, 0x8000 for a failing rule pass, else
    // the first failing step's code; the sentence then gets no words.
    void Analyze(UttFragment* fragment, int32_t* status) override;
    // SegmentByScript, then the address break model (model 0) for a say-as "address" segment.
    void AnalyzeSegment(std::string text, const TextSegment* segment, std::vector<WordItem*>& words,
                        int32_t* status) override;
    // English's words for the run; its failures do not fail the segment. 1 for a null segment.
    void AnalyzeLatinRun(std::string text, const TextSegment* segment,
                         std::vector<WordItem*>& words, int32_t* status) override;
    bool LookupPronunciation(WordItem* word, std::string* pronunciation, int32_t* status) override;
    void FillWordProns(WordItem* word, std::string pronunciation, int32_t* status) override;
    void SetWordPron(const char* syllable, WordPron* pron, int32_t* status) override;
    int ApplyPolyRules(int count, WordItem* words) override;
    int ApplyToneRules(int count, WordItem* words) override;
    void SetExternalContext(void* context) override;
    void SetCustomPronRules(const std::vector<CustomPronRule>& rules) override;
    StageTexts GetStageTexts() const override { return stage_texts_; }
    void SetRecordStages(bool record) override { record_stages_ = record; }
    void SetErhua(bool enabled) override { erhua_ = enabled; }
    void SetUserDict(void* context) override { user_dict_ = context; }
    void* GetUserDict() const override { return user_dict_; }
    void ClearUserDict() override { user_dict_ = nullptr; }
    void AttachRuleSet(const RuleSet* rules, const char* interpreter_name) override;
    void DetachRuleSet(const char* interpreter_name) override;
    // Stored only: the British analyser never reads it.
    void EnablePhrasing(bool enabled) override { phrasing_ = enabled; }

    // The segment's text cut into Chinese and other runs, each analysed and appended; the last
    // word of each run gets Break 1 unless it is a hard break. 1 for a null segment; the first
    // failing run releases every word. `written`: the text as written, as SegmentTextRuns takes it.
    void SegmentByScript(ws::VexTokenizer* tokenizer, const std::string& text,
                         const TextSegment* segment, std::vector<WordItem*>& words, int32_t* status,
                         const std::string* written = nullptr);

    const LanguageRecord* record() const { return record_; }
    bool erhua() const { return erhua_; }
    LocaleTextAnalyzerEnGB* english() const { return english_.get(); }

  private:
    bool phrasing_ = false;
    const LanguageRecord* record_ = nullptr;
    std::unique_ptr<LocaleTextAnalyzerEnGB> english_;
    std::unique_ptr<PolyRuleInterpreter> poly_rules_;
    std::unique_ptr<BreakRuleInterpreter> break_rules_;  // never made; handled for the interface
    std::unique_ptr<ToneRuleInterpreter> tone_rules_;
    std::unique_ptr<ErhuaRuleInterpreter> erhua_rules_;
    std::vector<CustomPronRule> custom_pron_rules_;
    void* external_context_ = nullptr;  // borrowed
    bool record_stages_ = false;
    StageTexts stage_texts_;
    bool erhua_ = false;
    void* user_dict_ = nullptr;  // borrowed
    ws::SegResult* seg_result_ = nullptr;
};
