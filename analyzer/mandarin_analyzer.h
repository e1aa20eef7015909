// The Mandarin branch of the analysers: the object that the pinyin, full-syllable, mixed and
// dialect analysers share, and its seven classes.
//
// The object owns an inner American-English analyser for runs of Latin letters, the four rule
// interpreters of its record's rule sets and the consonant-only word pattern. A sentence's
// segments go through AnalyzeSegment (characters normalised, replacement map, script runs, word
// segmenter, punctuation and hard breaks, Latin runs read as pinyin or English); the words'
// readings come from LookupPronunciation, FillWordProns and SetWordPron (mandarin_lexicon.h).
//
// Analyze runs a sentence through the whole pipeline (mandarin_pipeline.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"
#include "analyzer/mandarin_pipeline.h"
#include "common/hanzi_norm.h"
#include "tn/tn_rule.h"

namespace ws {
class SegResult;
}
class LocaleTextAnalyzerEnUS;
class PolyRuleInterpreter;
class BreakRuleInterpreter;
class ToneRuleInterpreter;
class ErhuaRuleInterpreter;
struct SsmlState;
struct TrieStringTable;

class LocaleTextAnalyzerZhCN : public ILocaleTextAnalyzer {
  public:
    ~LocaleTextAnalyzerZhCN() override;

    // 1 for a null record (nothing changes); the inner English analyser's code when it fails,
    // except that one without Festival only says so; 0x8000 when the consonant pattern does not
    // compile (the interpreters made stay).
    void Init(const LanguageRecord* record, int32_t* status) override;
    // Clears the interpreters' per-sentence state and the user dictionary.
    void Reset() override;
    // The sentence's words with pronunciations, breaks and prosodic words, stored in it. 1 for a
    // null sentence, 16 for a start after the end, else the code of the first failing step; the
    // sentence then gets no words. The stage texts are cleared first and, when recording, hold
    // each step's view.
    void Analyze(UttFragment* fragment, int32_t* status) override;
    void AnalyzeSegment(std::string text, const TextSegment* segment, std::vector<WordItem*>& words,
                        int32_t* status) override;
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
    void SetPinyinMix(bool enabled) override { pinyin_mix_ = enabled; }
    void SetBreakModelIndex(int break_model_id) override { break_model_index_ = break_model_id; }
    void EnablePhrasing(bool enabled) override;

    // Whether the whole word is two or more consonant letters ending in one other than Y, or
    // consonant letters ending in "YY" (either case); false before Init.
    bool IsConsonantOnlyWord(const std::string& word) const;
    // The table's string for the lower-cased word, else for the word as given; "" when neither
    // is there. Status 1 for an empty word or a missing table, else the trie's status.
    std::string LookupTrieDict(const std::string& word, const TrieStringTable* table,
                               int32_t* status) const;
    // Reads a stretch of Latin text as pinyin through the record's Latin-word reading table:
    // one word per run of letters, consonant-only runs spelled letter by letter. True when the
    // text was handled (words appended, or `status` tells the error and `words` was emptied);
    // false when it is empty or cannot be read as pinyin (status 0, or the table's error), with
    // `words` emptied.
    bool AnalyzePinyinText(const std::string& text, const SsmlState* state,
                           std::vector<WordItem*>& words, int32_t* status);

    const LanguageRecord* record() const { return record_; }
    bool erhua() const { return erhua_; }
    bool pinyin_mix() const { return pinyin_mix_; }
    bool record_stages() const { return record_stages_; }
    int break_model_index() const { return break_model_index_; }
    const std::vector<CustomPronRule>& custom_pron_rules() const { return custom_pron_rules_; }
    LocaleTextAnalyzerEnUS* english() const { return english_.get(); }
    PolyRuleInterpreter* poly_rules() const { return poly_rules_.get(); }
    BreakRuleInterpreter* break_rules() const { return break_rules_.get(); }
    ToneRuleInterpreter* tone_rules() const { return tone_rules_.get(); }
    ErhuaRuleInterpreter* erhua_rules() const { return erhua_rules_.get(); }

  protected:
    // Out of line: the members' classes are complete only there.
    LocaleTextAnalyzerZhCN();

    // How the branch's classes differ in their lookups.
    enum class PhonemeForm { kPinyin, kAsWritten };  // "u:" and "ju" rewritten to "v", or not
    struct LookupForm {
        PhonemeForm phoneme;
        bool name_reading;    // a say-as "name" word is read through the name path first
        bool full_syllable;   // the phone map is keyed by the toned syllable
        bool character_code;  // FillWordProns stores each character's UTF-16 unit
        bool character_text;  // and its text
        bool yi_flag;         // and marks a dictionary word's 一 as fixed
        // The Han characters of the form that the segmenter's dictionary holds: simplified
        // (kSimplifiedHanzi) for every class but neural Cantonese, whose dictionary ws_chhk,
        // shared with Cantonese (4), holds traditional ones and reads the text as written.
        const HanziRoad* hanzi;
    };
    static constexpr LookupForm kPinyinForm{
        PhonemeForm::kPinyin, true, false, true, true, true, &kSimplifiedHanzi};
    static constexpr LookupForm kFullSyllableForm{
        PhonemeForm::kPinyin, true, true, true, false, true, &kSimplifiedHanzi};
    static constexpr LookupForm kSichuaneseForm{
        PhonemeForm::kAsWritten, true, false, false, false, false, &kSimplifiedHanzi};
    static constexpr LookupForm kDialectForm{
        PhonemeForm::kAsWritten, true, false, true, true, false, &kSimplifiedHanzi};
    static constexpr LookupForm kHongKongCantoneseForm{
        PhonemeForm::kAsWritten, false, false, true, true, false, &kSimplifiedHanzi};
    static constexpr LookupForm kCantoneseForm{
        PhonemeForm::kAsWritten, false, false, true, true, false, &kTraditionalChineseHanzi};
    virtual LookupForm Form() const { return kPinyinForm; }
    // The shared pipeline as the dialect classes run it.
    ChinesePipeline DialectPipeline(bool symbols_after_merge);

  private:
    const LanguageRecord* record_ = nullptr;
    std::unique_ptr<LocaleTextAnalyzerEnUS> english_;
    std::unique_ptr<PolyRuleInterpreter> poly_rules_;
    std::unique_ptr<BreakRuleInterpreter> break_rules_;
    std::unique_ptr<ToneRuleInterpreter> tone_rules_;
    std::unique_ptr<ErhuaRuleInterpreter> erhua_rules_;
    std::vector<CustomPronRule> custom_pron_rules_;
    void* external_context_ = nullptr;  // stored; nothing reads it
    bool record_stages_ = false;
    StageTexts stage_texts_;
    bool erhua_ = false;
    bool pinyin_mix_ = false;
    PcrePtr consonant_pattern_;
    void* user_dict_ = nullptr;  // borrowed
    int break_model_index_ = 0;
    // The segmenter's result that every segment is segmented into, made on first use: it keeps
    // its buffers from call to call. Released with the record's segmenter.
    ws::SegResult* seg_result_ = nullptr;
};

// Mandarin with pinyin syllables (5, 24, 26, 28).
class LocaleTextAnalyzerPinYin : public LocaleTextAnalyzerZhCN {};

// Mandarin whose pronunciation map is keyed by the full toned syllable (0, 2, 17 and ids outside
// the table). Its syllables keep no character text.
class LocaleTextAnalyzerPhone97 final : public LocaleTextAnalyzerZhCN {
  protected:
    LookupForm Form() const override { return kFullSyllableForm; }
};

// Mandarin with American English (31).
class LocaleTextAnalyzerEnusCnMix final : public LocaleTextAnalyzerPinYin {};

// The dialects of the pinyin family: Sichuanese (6), Shanghainese (9), Hong Kong Cantonese (14)
// and neural Cantonese (10). Their mark-up phonemes are used as written; the Cantonese ones have
// no name reading, and neural Cantonese reads traditional characters as written, as Cantonese (4)
// does.
class LocaleTextAnalyzerZhSC final : public LocaleTextAnalyzerPinYin {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;

  protected:
    LookupForm Form() const override { return kSichuaneseForm; }
};
class LocaleTextAnalyzerZhSH final : public LocaleTextAnalyzerPinYin {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;

  protected:
    LookupForm Form() const override { return kDialectForm; }
};
class LocaleTextAnalyzerHKNeural final : public LocaleTextAnalyzerPinYin {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;

  protected:
    LookupForm Form() const override { return kHongKongCantoneseForm; }
};
class LocaleTextAnalyzerZhHKNeural final : public LocaleTextAnalyzerPinYin {
  public:
    void Analyze(UttFragment* fragment, int32_t* status) override;

  protected:
    LookupForm Form() const override { return kCantoneseForm; }
};
