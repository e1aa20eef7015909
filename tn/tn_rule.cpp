#include "tn/tn_rule.h"

#include <algorithm>
#include <limits>

#include "common/messages.h"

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

// PCRE's offset vector for one search: 40 start/end pairs and its own scratch.
constexpr int kOffsetVectorSize = 120;

// Bounds the interpreter's recursion, which runs on the thread's stack, for patterns that PCRE
// cannot turn into machine code; a search that needs more ends as if nothing was found.
constexpr unsigned long kMatchLimitRecursion = 5000;

// Machine-code matching keeps its backtracking on a stack of its own, one per thread, so that
// long texts fail a search instead of overflowing anything.
pcre_jit_stack* ThreadJitStack(void*) {
    struct Stack {
        pcre_jit_stack* stack = pcre_jit_stack_alloc(32 * 1024, 1024 * 1024);
        ~Stack() {
            if (stack != nullptr) pcre_jit_stack_free(stack);
        }
    };
    thread_local Stack holder;
    return holder.stack;
}

// The offset just past the UTF-8 character that starts at `position`.
int NextCharacter(std::string_view text, int position) {
    const int length = static_cast<int>(text.size());
    ++position;
    while (position < length && (static_cast<unsigned char>(text[position]) & 0xC0) == 0x80) {
        ++position;
    }
    return position;
}

}  // namespace

bool CompilePattern(const std::string& source, TnRule& rule) {
    const char* error_text = nullptr;
    int error_offset = 0;
    rule.study.reset();
    rule.pattern.reset(pcre_compile(source.c_str(), 0, &error_text, &error_offset, nullptr));
    if (rule.pattern == nullptr) {
        rule.error_text = error_text;
        rule.error_offset = error_offset;
        PrintOut(std::string(error_text != nullptr ? error_text : "pcre_compile failed") + " at " +
                 std::to_string(error_offset) + "\n");
        return false;
    }
    const char* study_error = nullptr;
    rule.study.reset(pcre_study(rule.pattern.get(),
                                PCRE_STUDY_JIT_COMPILE | PCRE_STUDY_EXTRA_NEEDED, &study_error));
    if (rule.study != nullptr) {
        rule.study->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        rule.study->match_limit_recursion = kMatchLimitRecursion;
        pcre_assign_jit_stack(rule.study.get(), ThreadJitStack, nullptr);
    }
    return true;
}

std::string_view TnMatchList::Group(const TnMatch& match, int32_t group,
                                    std::string_view text) const {
    if (group < 0 || group >= match.group_count) return {};
    const int32_t start = pairs[match.first_pair + 2 * group];
    const int32_t end = pairs[match.first_pair + 2 * group + 1];
    if (start < 0 || end < start) return {};
    return text.substr(start, end - start);
}

int FindMatches(const TnRule& rule, int32_t rule_index, std::string_view text, TnMatchList& out) {
    // Offsets are int32 throughout: a longer text is left alone.
    if (rule.pattern == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX)) return -1;
    const int length = static_cast<int>(text.size());
    int offsets[kOffsetVectorSize];
    int found = 0;
    int start = 0;
    for (;;) {
        const int groups = pcre_exec(rule.pattern.get(), rule.study.get(), text.data(), length,
                                     start, 0, offsets, kOffsetVectorSize);
        if (groups <= 0) break;
        out.matches.push_back({rule_index, rule.number, offsets[0], offsets[1], groups,
                               static_cast<int32_t>(out.pairs.size())});
        out.pairs.insert(out.pairs.end(), offsets, offsets + 2 * groups);
        ++found;
        if (offsets[1] >= length) break;
        start = offsets[1] > offsets[0] ? offsets[1] : NextCharacter(text, offsets[1]);
    }
    return found > 0 ? found : -1;
}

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
