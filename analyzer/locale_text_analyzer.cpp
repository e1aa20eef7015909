/*
 * Gives the interface its neutral behaviour, so that a language overrides only what it has rules
 * or data for. The defaults leave their arguments alone: none writes a status, so a caller has to
 * set its own to 0 before the call, and word lists stay as they were. State is kept here only for
 * the phrasing flag and the transformer break runs, which are made on demand.
 */
#include "analyzer/locale_text_analyzer.h"

#include "module/language/transf_break_run.h"

// Out of line: TransfBreakRuns is complete only here.
ILocaleTextAnalyzer::ILocaleTextAnalyzer() = default;
ILocaleTextAnalyzer::~ILocaleTextAnalyzer() = default;

TransfBreakRuns* ILocaleTextAnalyzer::transf_break_runs() {
    // Created by the first call and owned by this object: later calls return the same pointer,
    // valid until the analyser is destroyed.
    if (transf_break_runs_ == nullptr) transf_break_runs_ = std::make_unique<TransfBreakRuns>();
    return transf_break_runs_.get();
}

void ILocaleTextAnalyzer::AnalyzeSegment(std::string, const TextSegment*, std::vector<WordItem*>&,
                                         int32_t*) {}

void ILocaleTextAnalyzer::AnalyzeLatinRun(std::string, const TextSegment*, std::vector<WordItem*>&,
                                          int32_t*) {}

bool ILocaleTextAnalyzer::LookupPronunciation(WordItem*, std::string*, int32_t*) { return true; }

void ILocaleTextAnalyzer::FillWordProns(WordItem*, std::string, int32_t*) {}

void ILocaleTextAnalyzer::SetWordPron(const char*, WordPron*, int32_t*) {}

int ILocaleTextAnalyzer::ApplyPolyRules(int, WordItem*) { return 1; }

int ILocaleTextAnalyzer::ApplyToneRules(int, WordItem*) { return 1; }

void ILocaleTextAnalyzer::SetExternalContext(void*) {}

void ILocaleTextAnalyzer::SetCustomPronRules(const std::vector<CustomPronRule>&) {}

void ILocaleTextAnalyzer::SetErhua(bool) {}

void ILocaleTextAnalyzer::SetTextNormalizer(const TN*) {}

void ILocaleTextAnalyzer::AttachRuleSet(const RuleSet*, const char*) {}

void ILocaleTextAnalyzer::DetachRuleSet(const char*) {}

void ILocaleTextAnalyzer::SetPinyinMix(bool) {}

void ILocaleTextAnalyzer::SetBreakModelIndex(int) {}

void ILocaleTextAnalyzer::EnablePhrasing(bool enabled) { phrasing_ = enabled; }
