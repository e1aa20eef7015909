// The text normaliser of one language: its rule resource (settings, maps, sets and the rule
// sections compiled from the TN block of the language data) and the Chinese-number word lists.
// Once built, a TN is read-only: applying its rules keeps the search state in the application.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tn/rule_index.h"
#include "tn/rule_resource.h"
#include "tn/text_segment.h"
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
    // With `kSourcesOnly` each pattern is compiled only to check it (the same messages): such a TN
    // applies no rule and serves as the source that BuildFromRules compiles from, which is all a
    // language record needs of it, at a fraction of the cost.
    enum class Load { kCompiled, kSourcesOnly };
    int32_t LoadFromFile(std::FILE* file, Load load = Load::kCompiled);

    // Fills this TN with an independent copy of `source`'s rules, each pattern compiled anew.
    // Status 0 built, 1 no source, 16 a pattern failed (printed; building stops there). `status`
    // may be null.
    void BuildFromRules(const TN* source, int32_t* status);

    // Compiles "pattern|||terms" into `rule`: expands the map and set references, compiles the
    // pattern and parses the terms. Returns 0, or -1 when the rule was rejected (with a message on
    // standard output); a rejected rule has no pattern and no terms.
    int CompileRule(std::string_view rule_text, int32_t rule_number, TnRule& rule,
                    Load load = Load::kCompiled) const;

    // Splits the four Chinese-number texts at "|" into the word lists.
    void BuildNumberWordLists(std::string_view digits, std::string_view small_units,
                              std::string_view large_units, std::string_view punctuation);

    // Rewrites `input` with the rules of one section: every rule searches the whole text, the
    // matches are taken by CompareTnMatch, a match starting inside one already taken is dropped,
    // and each match taken is replaced by what its rule's terms give. One TnChange per replacement
    // is appended to `changes`. `*result` receives a copy of the rewritten text made with malloc,
    // which the caller frees; when the rewritten text is empty it holds `input` unchanged. Returns
    // 0; 1 when `input` or `result` is null, 2 when the copy cannot be allocated (`*result` null).
    int ApplyRules(const char* input, char** result, const std::vector<TnRule>& rules,
                   std::vector<TnChange>& changes) const;
    // The same, except that an action named in `skipped` adds its argument unchanged, and a rule
    // without terms keeps its match instead of removing it.
    int ApplyRulesExcept(const char* input, char** result, const std::vector<TnRule>& rules,
                         std::vector<TnChange>& changes,
                         const std::set<std::string>& skipped) const;

    // Normalises in place the text of every spoken segment (actions Speak and Pronounce): a say-as
    // class that has a handler for this TN's language runs its own section and then the general
    // one; every other segment runs the general section. Each segment processed gets the records
    // of this run only. `status` (may be null) receives 0.
    void DoTn(const std::vector<TextSegment*>& segments, int32_t* status) const;
    // The same, except that the general section of a segment without handler leaves out the
    // actions named in `skipped`.
    void DoTnExcept(const std::vector<TextSegment*>& segments, int32_t* status,
                    const std::set<std::string>& skipped) const;

    // The value of `key` in the map named exactly `map_name`, or `key` itself when there is no
    // such map or key. The view points into the map or into `key`.
    std::string_view LookupMap(std::string_view map_name, std::string_view key) const;

    // The English cardinal words of a string of up to 12 decimal digits, leading zeros allowed;
    // none for an empty or longer string. For "British" and "EngbCnMix" an "and" follows the
    // hundreds of a group that goes on.
    std::vector<std::string_view> EnglishCardinalWords(std::string_view digits) const;
    // The Chinese reading of a group of one to four digits with the small units.
    std::string ReadDigitGroup(std::string_view group) const;
    // The Chinese reading of a digit string with the small and large units; digit by digit past
    // 20 bytes.
    std::string ReadChineseInteger(std::string_view digits) const;

    const std::string& LanguageName() const { return language_name_; }
    void SetLanguageName(std::string_view name) { language_name_ = name; }
    int32_t DebugLevel() const { return debug_level_; }
    // Whether a word read for a sign stands apart from the words beside it ("Tn:SignWordsApart"):
    // the rules of languages that write their words apart with blanks say so.
    bool SignWordsApart() const { return sign_words_apart_; }
    // Whether a word read for a number or sign that begins a sentence begins with a capital, as
    // the sentence does ("Tn:CapitalAtSentenceStart"): the sentence separator takes a word in small
    // letters after an end mark to go on the sentence before, where the digits began a new one.
    bool CapitalAtSentenceStart() const { return capital_at_sentence_start_; }

    const std::vector<TnRule>& Rules(TnSection section) const { return sections_[Index(section)]; }
    // The rules of a section to change in place; the section's rules are then asked one by one
    // whether they may match a text, as rules that are no section's are, until the TN is built
    // again.
    std::vector<TnRule>& MutableRules(TnSection section) {
        indexed_[Index(section)] = false;
        return sections_[Index(section)];
    }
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

    // ApplyRules and ApplyRulesExcept (with a non-null `skipped`) on strings.
    std::string Rewrite(std::string_view input, const std::vector<TnRule>& rules,
                        std::vector<TnChange>& changes, const std::set<std::string>* skipped) const;
    // Adds what the terms of `rule` give for `match` to `replacement`.
    void AppendTerms(const TnRule& rule, const TnMatchList& candidates, const TnMatch& match,
                     std::string_view input, const std::set<std::string>* skipped,
                     std::string& replacement) const;
    void Normalize(const std::vector<TextSegment*>& segments,
                   const std::set<std::string>* skipped) const;

    // The index of `rules` when they are a section of this TN, indexed as they stand; else null.
    const TnRuleIndex* IndexOf(const std::vector<TnRule>& rules) const;
    // Indexes every section as it stands.
    void IndexSections();

    void Clear();
    void ReadSettings(const dictionary* d);
    int32_t ReadMapsAndSets(std::FILE* file, const dictionary* d);
    void CompileRules(const dictionary* d, Load load);
    // Replaces every "&&name&&" with the alternation of that map or set; false (with a message)
    // when a reference is not closed or the expansion does not come to an end.
    bool ExpandReferences(std::string& pattern, std::string_view rule_text) const;

    std::string language_name_;
    int32_t debug_level_ = 0;
    bool sign_words_apart_ = false;
    bool capital_at_sentence_start_ = false;
    std::array<std::vector<TnRule>, kTnSectionCount> sections_;
    std::array<TnRuleIndex, kTnSectionCount> indexes_;
    std::array<bool, kTnSectionCount> indexed_{};
    std::vector<TnMap> maps_;
    std::vector<TnSet> sets_;
    TnNumberWords number_words_;
    DictionaryPtr rule_dictionary_;
};
