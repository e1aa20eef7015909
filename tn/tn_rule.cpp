#include "tn/tn_rule.h"

#include <algorithm>
#include <limits>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// atoi without the locale: leading ASCII white space, an optional sign, decimal digits; 0 without
// digits, clamped to int32.
int32_t LeadingInteger(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\v' ||
                            s[i] == '\f' || s[i] == '\r')) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t magnitude = 0;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        magnitude = std::min(magnitude * 10 + (s[i] - '0'), kLimit);
    }
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::min<int64_t>(value, std::numeric_limits<int32_t>::max()));
}

std::string_view After(std::string_view s, std::size_t position) {
    return position == std::string_view::npos ? std::string_view() : s.substr(position + 1);
}

}  // namespace

int32_t RuleNumberOfKey(std::string_view dictionary_key) {
    const std::size_t colon = dictionary_key.find(':');
    if (colon == std::string_view::npos) return kNoRuleNumber;
    const std::string_view key = dictionary_key.substr(colon + 1);
    if (key.find(':') != std::string_view::npos) return kNoRuleNumber;
    const auto first = std::find_if(key.begin(), key.end(), IsDigit);
    int64_t number = 0;
    for (auto it = first; it != key.end() && IsDigit(*it); ++it) {
        number = number * 10 + (*it - '0');
        if (number > std::numeric_limits<int32_t>::max()) return kNoRuleNumber;
    }
    return number > 0 ? static_cast<int32_t>(number) : kNoRuleNumber;
}

TnRuleTerm ParseRuleTerm(std::string_view term) {
    const std::size_t paren = term.find('(');
    const std::size_t dollar = term.find('$');
    if (paren != std::string_view::npos) {
        return {LeadingInteger(After(term, dollar)), std::string(term.substr(0, paren))};
    }
    if (dollar == std::string_view::npos) return {-1, std::string(term)};
    return {LeadingInteger(After(term, dollar)), std::string(After(term, term.find(':')))};
}

std::map<int32_t, TnRuleTerm> ParseRuleTerms(std::string_view actions) {
    std::map<int32_t, TnRuleTerm> terms;
    int32_t number = 1;
    for (;;) {
        const std::size_t plus = actions.find('+');
        if (plus == std::string_view::npos) {
            if (!actions.empty()) terms.emplace(number, ParseRuleTerm(actions));
            return terms;
        }
        terms.emplace(number++, ParseRuleTerm(actions.substr(0, plus)));
        actions.remove_prefix(plus + 1);
    }
}
