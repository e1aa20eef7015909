// The interface of the per-language analysers. The engine creates one analyser per language
// selection, binds it to the language's record with Init, hands it the task's options and then
// calls Analyze once per cut sentence; it reaches the analyser only through this interface.
//
// Every operation reports through an int32_t out-parameter (null allowed) and never throws for
// its own conditions:
//   0 success, 1 a required argument or object is missing, 2 an allocation or word-segmenter
//   failure, 16 a count or range that does not fit or invalid data, 0x8000 a processing step
//   failed as a whole.
// The virtual operations stand in the interface's fixed order; the two branches that add their
// own (the Mandarin and the byte-language analysers) put theirs after these.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TransfBreakRuns;
struct LanguageRecord;
struct RuleSet;
struct TextSegment;
struct UttFragment;
struct WordItem;
struct WordPron;
class TN;

constexpr int32_t kAnalyzerOk = 0;
constexpr int32_t kAnalyzerMissing = 1;
constexpr int32_t kAnalyzerNoMemory = 2;
constexpr int32_t kAnalyzerBadValue = 16;
constexpr int32_t kAnalyzerStepFailed = 0x8000;

// Writes `value` through `status` when there is one; returns `value`.
inline int32_t SetAnalyzerStatus(int32_t* status, int32_t value) {
    if (status != nullptr) *status = value;
    return value;
}

// Stage name ("input", "byte", "symbolseq", ...) to that stage's text of the last sentence.
using StageTexts = std::map<std::string, std::string>;

// A configured pronunciation for a run of characters, optionally bound to the characters around
// it.
struct CustomPronRule {
    std::u16string characters;
    char16_t previous = 0;                    // 0: any
    char16_t next = 0;                        // 0: any
    std::vector<std::string> pronunciations;  // one toned syllable per character
};

class ILocaleTextAnalyzer {
  public:
    ILocaleTextAnalyzer();
    virtual ~ILocaleTextAnalyzer();
    ILocaleTextAnalyzer(const ILocaleTextAnalyzer&) = delete;
    ILocaleTextAnalyzer& operator=(const ILocaleTextAnalyzer&) = delete;

    // Binds the record (borrowed; it outlives the analyser) and makes the inner objects.
    virtual void Init(const LanguageRecord* record, int32_t* status) = 0;
    // Clears the per-sentence state of the inner objects.
    virtual void Reset() = 0;
    // Analyses one sentence and stores its words (or, for the byte languages, its text) in it.
    virtual void Analyze(UttFragment* fragment, int32_t* status) = 0;
    // Appends the words of one piece of a sentence; the default appends nothing.
    virtual void AnalyzeSegment(std::string text, const TextSegment* segment,
                                std::vector<WordItem*>& words, int32_t* status);
    // Appends the words of a run of Latin letters; the default appends nothing.
    virtual void AnalyzeLatinRun(std::string text, const TextSegment* segment,
                                 std::vector<WordItem*>& words, int32_t* status);
    // The default finds nothing to look up: true, and `pronunciation` is left alone.
    virtual bool LookupPronunciation(WordItem* word, std::string* pronunciation, int32_t* status);
    virtual void FillWordProns(WordItem* word, std::string pronunciation, int32_t* status);
    virtual void SetWordPron(const char* syllable, WordPron* pron, int32_t* status);
    // Rule passes over a contiguous word array; the defaults have no rules and return 1.
    virtual int ApplyPolyRules(int count, WordItem* words);
    virtual int ApplyToneRules(int count, WordItem* words);
    virtual void SetExternalContext(void* context);
    virtual void SetCustomPronRules(const std::vector<CustomPronRule>& rules);
    // A copy of the stage texts of the last sentence; empty while recording is off.
    virtual StageTexts GetStageTexts() const = 0;
    virtual void SetRecordStages(bool record) = 0;
    virtual void SetErhua(bool enabled);
    // The task's main normaliser, borrowed: the task releases it with the analyser.
    virtual void SetTextNormalizer(const TN* normalizer);
    virtual void SetUserDict(void* context) = 0;
    virtual void* GetUserDict() const = 0;
    virtual void ClearUserDict() = 0;
    virtual void AttachRuleSet(const RuleSet* rules, const char* interpreter_name);
    virtual void DetachRuleSet(const char* interpreter_name);
    virtual void SetPinyinMix(bool enabled);
    // A transformer break-model id that the caller found in the record's list.
    virtual void SetBreakModelIndex(int break_model_id);
    virtual void EnablePhrasing(bool enabled);

    bool phrasing() const { return phrasing_; }
    // Where this analyser's transformer break models run sentence after sentence, each on one
    // clone of its own; made on first use.
    TransfBreakRuns* transf_break_runs();

  protected:
    bool phrasing_ = false;

  private:
    std::unique_ptr<TransfBreakRuns> transf_break_runs_;
};
