// The prosodic-word merges at the end of the sentence pipelines: the Mandarin one
// (LocaleTextAnalyzerZhCN::Analyze, mandarin_pipeline.cpp) and the one of the mixed, Cantonese
// and dialect analysers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"

struct WordItem;
struct LanguageRecord;
class PolyRuleInterpreter;
class ToneRuleInterpreter;
class ErhuaRuleInterpreter;

// A word with break 0 before a word of the other script gets break 1. Then punctuation words
// are released (the word kept before one takes its break when higher), and each word whose break
// is not 1 to 4 takes in the word after it (WordItem::Merge). `segments` holds each word's
// segment index and follows the words; a merged word keeps the index of the part with at least
// as many syllables. Returns 0, or Merge's failure with both lists as they were.
int32_t MergeMandarinProsodicWords(std::vector<WordItem*>& words, std::vector<int32_t>& segments);

// The merge of the mixed, Cantonese and dialect pipelines: as above without segment indexes, and a
// word joins the next one while its break is not 1, 3 or 4 (so 2 joins here). Returns 0, or
// Merge's failure with the list as it was.
int32_t MergeProsodicWords(std::vector<WordItem*>& words);

// Which steps of the shared sentence pipeline a class of the mixed, Cantonese and dialect
// analysers runs (the Mandarin analysers have their own, with break rules and segment indexes).
struct ChinesePipelineSteps {
    bool polyphone_model;      // PredictPolyphone and the stage "polyphone"
    bool tone_rules;           // the tone rules and the stage "tonerule"
    bool sandhi;               // erhua (when its rules are given) and sandhi, the stage "33tone"
    bool prosody_stages;       // the stages "prosodybreak" and "prosodypron"
    bool symbols_after_merge;  // "symbolseq" shows the merged words instead of those before
};

// A pipeline's steps and what they work with; the interpreters may be null.
struct ChinesePipeline {
    ChinesePipelineSteps steps;
    const LanguageRecord* record;
    PolyRuleInterpreter* poly_rules;
    ToneRuleInterpreter* tone_rules;
    ErhuaRuleInterpreter* erhua_rules;  // null when erhua is off
    const std::vector<CustomPronRule>& custom_pron_rules;
    bool record_stages;
    StageTexts* stage_texts;  // cleared first; filled when recording
};

// One sentence through segmentation, the lexicon, custom readings, the sentence's break model
// (always model 0), the steps chosen, the polyphone rules and MergeProsodicWords; the words are
// stored in the sentence. 1 for a null sentence, 16 for a start after the end, 0x8000 for a rule
// pass that fails, else the first failing step's code; the sentence then gets no words.
void AnalyzeChineseSentence(ILocaleTextAnalyzer* analyzer, const ChinesePipeline& pipeline,
                            UttFragment* fragment, int32_t* status);

class BreakRuleInterpreter;
struct RuleSet;

// The interpreters of a Chinese analyser; the absent ones are null.
struct ChineseRuleInterpreters {
    PolyRuleInterpreter* poly;
    ToneRuleInterpreter* tone;
    ErhuaRuleInterpreter* erhua;
    BreakRuleInterpreter* brk;
};

// The interpreter named in full ("PolyRule", "ToneRule", "ErhuaRule", "BreakRule") takes `rules`
// as its attached set, or with `detach` drops its attached set; other names and absent
// interpreters do nothing.
void AttachNamedRuleSet(const ChineseRuleInterpreters& interpreters, const RuleSet* rules,
                        const char* interpreter_name, bool detach = false);

// The rule passes over an array of words: 1 without the interpreter; the tone pass 0 for no
// words; else whether the pass succeeded.
int ApplyPolyRulesToArray(PolyRuleInterpreter* rules, int count, WordItem* words);
int ApplyToneRulesToArray(ToneRuleInterpreter* rules, int count, WordItem* words);

// English's words for a run of the analysers' non-Chinese text: its failures do not fail the
// segment (0). 1 for a null segment or no English analyser.
void AnalyzeRunInEnglish(ILocaleTextAnalyzer* english, std::string text, const TextSegment* segment,
                         std::vector<WordItem*>& words, int32_t* status);
