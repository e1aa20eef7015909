// The text normaliser of one language: its rule resource (settings, maps, sets and the rule
// sections compiled from the TN block of the language data) and the Chinese-number word lists.
// A TN serves one caller at a time: searching writes into its rules.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "tn/rule_resource.h"
#include "tn/tn_map.h"
#include "tn/tn_rule.h"

// The rule sections, in the order of the TN's fields.
enum class TnSection : int {
    kGeneral,
    kAddress,
    kCardinal,
    kDigits,
    kTelephone,
    kNick,
    kCharTable,
    kDate,
    kTime,
    kCurrency,
    kMeasure,
    kRemove,
    kExtract,
};
constexpr int kTnSectionCount = 13;

// The sections in the order in which their rules are compiled; a copy of the rules follows it too.
constexpr std::array<TnSection, kTnSectionCount> kTnCompileOrder = {
    TnSection::kGeneral,   TnSection::kAddress,  TnSection::kCardinal,  TnSection::kDigits,
    TnSection::kTelephone, TnSection::kNick,     TnSection::kCharTable, TnSection::kDate,
    TnSection::kTime,      TnSection::kCurrency, TnSection::kMeasure,   TnSection::kExtract,
    TnSection::kRemove,
};

// The section's name in the rule resource: "general", "chartable", ...
std::string_view TnSectionName(TnSection section);

// The four Chinese-number texts of the rule resource and the word lists split from them.
struct TnNumberWords {
    std::string digit_text;        // "zhnum:digital"
    std::string small_unit_text;   // "zhnum:blowK"
    std::string large_unit_text;   // "zhnum:overK"
    std::string punctuation_text;  // "zhnum:punc"
    std::vector<std::string> digits;
    std::vector<std::string> small_units;  // entry 0 is empty
    std::vector<std::string> large_units;  // entry 0 is empty
    std::vector<std::string> punctuation;  // entry 0 is empty
};

class TN {
  public:
    TN();
    ~TN();
    TN(const TN&) = delete;
    TN& operator=(const TN&) = delete;

    // Fills this TN from a TN block, the file standing on its first byte, and leaves the file just
    // after the block. Problems are printed and leave fewer rules; rules that compiled work. The
    // result says whether the file now stands after the block: 0 yes, 1 no file, 2 out of memory,
    // 16 the block is short or malformed (also when its ini part was rejected, which hides where
    // the maps and sets end).
    int32_t LoadFromFile(std::FILE* file);

    // Fills this TN with an independent copy of `source`'s rules, each pattern compiled anew.
    // Status 0 built, 1 no source, 16 a pattern failed (printed; building stops there). `status`
    // may be null.
    void BuildFromRules(const TN* source, int32_t* status);

    // Compiles "pattern|||terms" into `rule`: expands the map and set references, compiles the
    // pattern and parses the terms. Returns 0, or -1 when the rule was rejected (with a message on
    // standard output); a rejected rule has no pattern and no terms.
    int CompileRule(std::string_view rule_text, int32_t rule_number, TnRule& rule) const;

    // Splits the four Chinese-number texts at "|" into the word lists.
    void BuildNumberWordLists(std::string_view digits, std::string_view small_units,
                              std::string_view large_units, std::string_view punctuation);

    const std::string& LanguageName() const { return language_name_; }
    void SetLanguageName(std::string_view name) { language_name_ = name; }
    int32_t DebugLevel() const { return debug_level_; }

    std::vector<TnRule>& Rules(TnSection section) { return sections_[Index(section)]; }
    const std::vector<TnRule>& Rules(TnSection section) const { return sections_[Index(section)]; }
    const std::vector<TnMap>& Maps() const { return maps_; }
    const std::vector<TnSet>& Sets() const { return sets_; }
    // The map or set of that exact name ("map:unit"), or null.
    const TnMap* FindMap(std::string_view name) const;
    const TnSet* FindSet(std::string_view name) const;
    const TnNumberWords& NumberWords() const { return number_words_; }
    // The ini part as read; null when there was none.
    const dictionary* RuleDictionary() const { return rule_dictionary_.get(); }

  private:
    static constexpr int Index(TnSection section) { return static_cast<int>(section); }

    void Clear();
    void ReadSettings(const dictionary* d);
    int32_t ReadMapsAndSets(std::FILE* file, const dictionary* d);
    void CompileRules(const dictionary* d);
    // Replaces every "&&name&&" with the alternation of that map or set; false (with a message)
    // when a reference is not closed or the expansion does not come to an end.
    bool ExpandReferences(std::string& pattern, std::string_view rule_text) const;

    std::string language_name_;
    int32_t debug_level_ = 0;
    std::array<std::vector<TnRule>, kTnSectionCount> sections_;
    std::vector<TnMap> maps_;
    std::vector<TnSet> sets_;
    TnNumberWords number_words_;
    DictionaryPtr rule_dictionary_;
};
