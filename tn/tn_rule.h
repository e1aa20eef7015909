// The compiled form of one text normaliser rule: "pattern|||term+term+...", its pattern with the
// map and set references expanded and compiled by PCRE (byte-wise, no UTF-8 mode), its action
// terms numbered from 1.
#pragma once

#include <pcre.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct PcreDeleter {
    void operator()(pcre* compiled) const noexcept { pcre_free(compiled); }
};
using PcrePtr = std::unique_ptr<pcre, PcreDeleter>;

// One action term. A literal has group -1 and adds its text; otherwise the term works on capture
// group `group` (0 is the whole match) and `text` is empty, an action name or a map name.
struct TnRuleTerm {
    int32_t group = -1;
    std::string text;
};

inline bool operator==(const TnRuleTerm& a, const TnRuleTerm& b) {
    return a.group == b.group && a.text == b.text;
}

// One match of a rule. Element k belongs to capture group k; a group that took no part has start
// and end -1 and the empty text.
struct TnRuleMatch {
    std::vector<int32_t> starts;
    std::vector<int32_t> ends;
    std::vector<std::string> groups;
};

// A rule key without a usable number.
constexpr int32_t kNoRuleNumber = -1;

// One element of a rule section. A rejected rule keeps its element but has no pattern and no
// terms, so it never matches.
struct TnRule {
    PcrePtr pattern;
    // The expanded pattern text the pattern was compiled from, kept so that a copy of the rules
    // can compile each element from its own text; absent when the rule was rejected before it was
    // compiled.
    std::optional<std::string> source;
    const char* error_text = nullptr;  // PCRE's static message when compiling failed
    int32_t error_offset = 0;
    int32_t number = 0;  // from the rule key; 0 when rejected before compiling
    std::map<int32_t, TnRuleTerm> terms;
    std::vector<TnRuleMatch> matches;  // scratch of the last search
};

// The number of a rule from its dictionary key ("section:key"): the first run of decimal digits in
// the key, which must be a positive int32; kNoRuleNumber when there is none or the key holds a
// second ":".
int32_t RuleNumberOfKey(std::string_view dictionary_key);

// The terms of an action list, split at every "+" (the text after the last "+" only when not
// empty) and numbered from 1. Nothing is trimmed.
std::map<int32_t, TnRuleTerm> ParseRuleTerms(std::string_view actions);

// One term: "Name($n)" and "$n:Name" are group n with the text Name, "$n" is group n, anything
// without "(" and "$" is a literal. The group number is read after the first "$" as atoi would
// (white space, sign, digits; 0 without digits).
TnRuleTerm ParseRuleTerm(std::string_view term);
