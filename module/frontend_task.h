// The per-language working state of an engine: the language chosen, the analyser and the text
// normalisers built for it, the mark-up object that the text passes fill, the tokenizer, and the
// erhua and pinyin-mix options. `initialize` creates the engine's one task without a language;
// SelectLanguage gives it one, and may be called again to move it to another.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analyzer/locale_text_analyzer.h"
#include "markup/text_processor.h"
#include "tn/tn.h"
#include "tokenizer/tokenizer.h"

class ResourceDirectory;
class TtsFrontendEngine;
struct LanguageRecord;

class FrontendTask {
  public:
    using AnalyzerMaker = std::unique_ptr<ILocaleTextAnalyzer> (*)(int32_t type_id);

    explicit FrontendTask(TtsFrontendEngine* engine);
    // Releases the tokenizer, the main and auxiliary normalisers, the analyser and the text
    // processor, in this order.
    ~FrontendTask();
    FrontendTask(const FrontendTask&) = delete;
    FrontendTask& operator=(const FrontendTask&) = delete;

    // Installs the language that `lang_type` (not null) names, printing the step that fails.
    // True when the language, its normalisers and its tokenizer are installed, and for the type
    // already installed with the tokenizer that the engine's configuration name selects (any
    // other selection is done whole). A selection that fails leaves the task as `initialize` made
    // it, without a language (the options stay).
    bool SelectLanguage(const char* lang_type);

    // The record of the installed language, or null.
    const LanguageRecord* Record() const;

    TtsFrontendEngine* engine;  // not owned
    std::unique_ptr<TextProcessor> text_processor;
    std::unique_ptr<Tokenizer> tokenizer;
    std::string lang_type;  // as the caller gave it, case kept
    bool pinyin_mix = false;
    bool erhua = false;
    bool language_set = false;  // an analyser and main normaliser are installed
    int32_t lang_type_id = -1;
    int32_t record_index = -1;      // negative until a language is installed
    int32_t aux_record_index = -1;  // the record whose rules built aux_tn
    std::unique_ptr<ILocaleTextAnalyzer> analyzer;
    // Built once per record for the task's life (a built normaliser is read-only, so the
    // selections of a language share it; compiling the rules is most of a selection's cost).
    std::shared_ptr<const TN> tn;      // from the installed record's rules
    std::shared_ptr<const TN> aux_tn;  // English rules for the Mandarin pinyin types, else null
    std::string tokenizer_name;        // the encoding the installed tokenizer loaded, else empty

    // Makes the analyser of a type id; tests put a recording one in its place.
    AnalyzerMaker make_analyzer;

    // The encoding of the tokenizer that a selection loads while no configuration name is set.
    static constexpr char kDefaultTokenizerName[] = "multilingual";
    // Whether the tokenizer that a selection loads by default loads from `directory`, as a
    // selection loads it; a failure prints the line that refuses its file ("failed to do test:
    // ..."). The encoder it makes is kept for the selections (SharedTiktokenCache).
    static bool CheckTokenizer(const ResourceDirectory& directory);

  private:
    // The first record of `type_id` in file order, or -1.
    int32_t FindRecord(int32_t type_id) const;
    // The steps of a selection after the same-type test; false at the first that fails.
    bool InstallLanguage(const std::string& requested, int32_t type_id);
    bool BuildAuxiliaryNormalizer(int32_t type_id);
    // The normaliser of record `index`'s rules: the one built at an earlier selection, else one
    // built now and kept; null (status printed by the build) when the rules do not build.
    std::shared_ptr<const TN> NormalizerOf(int32_t index, int32_t* status);
    bool LoadTokenizer();
    static std::unique_ptr<Tokenizer> MakeTokenizer(const ResourceDirectory& directory,
                                                    const std::string& encoding);
    // The encoding that the engine's tokenizer configuration name selects.
    std::string TokenizerName() const;
    // Back to the task that `initialize` made: no language, nothing built for one.
    void ClearLanguage();

    std::vector<std::shared_ptr<const TN>> built_normalizers_;  // by record index
};
