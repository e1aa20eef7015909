#include "tn/tn_rule.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "common/messages.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiLetter(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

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

// Reckons the bytes that every match of a pattern needs (RequiredBytes), by recursive descent
// over PCRE's syntax. What it does not follow makes it give up, and then it names no byte.
class RequiredBytesReckoner {
  public:
    explicit RequiredBytesReckoner(std::string_view pattern) : p_(pattern) {}

    std::bitset<256> Reckon() {
        const std::bitset<256> needed = Alternatives();
        if (given_up_ || i_ != p_.size()) return {};
        return needed;
    }

  private:
    using Bytes = std::bitset<256>;

    bool AtEnd() const { return i_ >= p_.size(); }
    char Peek(std::size_t ahead = 0) const {
        return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0';
    }
    Bytes GiveUp() {
        given_up_ = true;
        i_ = p_.size();
        return {};
    }

    // Branches parted by "|": what all of them need.
    Bytes Alternatives() {
        Bytes needed = Sequence();
        while (!given_up_ && Peek() == '|' && !AtEnd()) {
            ++i_;
            needed &= Sequence();
        }
        return needed;
    }

    // Items one after another, to the end of the branch: what any of them needs.
    Bytes Sequence() {
        Bytes needed;
        while (!given_up_ && !AtEnd() && Peek() != '|' && Peek() != ')') {
            Bytes item = Atom();
            if (given_up_) break;
            if (MayRepeatZeroTimes()) item.reset();
            needed |= item;
        }
        return needed;
    }

    // A quantifier after an item, if one stands there: whether it lets the item go.
    bool MayRepeatZeroTimes() {
        const char c = Peek();
        bool zero = false;
        if (c == '?' || c == '*') {
            zero = true;
            ++i_;
        } else if (c == '+') {
            ++i_;
        } else if (c == '{') {
            // "{n}", "{n,}" or "{n,m}"; anything else is a literal "{".
            std::size_t j = i_ + 1;
            const std::size_t digits = j;
            while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') ++j;
            if (j == digits) return false;
            const bool at_least_one = p_.find_first_not_of('0', digits) < j;
            if (j < p_.size() && p_[j] == ',') {
                ++j;
                while (j < p_.size() && p_[j] >= '0' && p_[j] <= '9') ++j;
            }
            if (j >= p_.size() || p_[j] != '}') return false;
            zero = !at_least_one;
            i_ = j + 1;
        } else {
            return false;
        }
        if (Peek() == '+' || Peek() == '?') ++i_;  // possessive or lazy
        // A quantifier after a quantifier is an error or beyond this reckoning.
        if (Peek() == '?' || Peek() == '*' || Peek() == '+' || Peek() == '{') GiveUp();
        return zero;
    }

    Bytes Atom() {
        const char c = Peek();
        switch (c) {
            case '\\':
                return Escape();
            case '[':
                return Class();
            case '(':
                return Group();
            case '.':
            case '^':
            case '$':
                ++i_;
                return {};
            case '*':
            case '+':
            case '?':
                return GiveUp();
            default: {
                ++i_;
                Bytes one;
                one.set(static_cast<unsigned char>(c));
                return one;
            }
        }
    }

    // "\" and one character: a literal when it is not a letter or digit; the classes and
    // assertions of one letter need nothing; anything else is beyond this reckoning.
    Bytes Escape() {
        if (i_ + 1 >= p_.size()) return GiveUp();
        const auto c = static_cast<unsigned char>(p_[i_ + 1]);
        i_ += 2;
        const bool alphanumeric =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!alphanumeric) {
            Bytes one;
            one.set(c);
            return one;
        }
        if (std::strchr("dDwWsSbBhHvVRAzZGKXntrfea", c) != nullptr) return {};
        return GiveUp();
    }

    // "[...]": needs nothing; read to its end.
    Bytes Class() {
        std::size_t j = i_ + 1;
        if (j < p_.size() && p_[j] == '^') ++j;
        if (j < p_.size() && p_[j] == ']') ++j;
        while (j < p_.size() && p_[j] != ']') {
            if (p_[j] == '\\') {
                if (j + 1 >= p_.size() || std::strchr("xpPQEcNo", p_[j + 1]) != nullptr) {
                    return GiveUp();
                }
                j += 2;
            } else if (p_[j] == '[' && j + 1 < p_.size() && std::strchr(":.=", p_[j + 1])) {
                return GiveUp();
            } else {
                ++j;
            }
        }
        if (j >= p_.size()) return GiveUp();
        i_ = j + 1;
        return {};
    }

    // A group: what its branches need when it is part of the match; nothing for a lookaround.
    Bytes Group() {
        bool needed_by_match = true;
        if (Peek(1) == '?') {
            const char kind = Peek(2);
            if (kind == ':' || kind == '|' || kind == '>') {
                i_ += 3;
            } else if (kind == '=' || kind == '!') {
                i_ += 3;
                needed_by_match = false;
            } else if (kind == '<' && (Peek(3) == '=' || Peek(3) == '!')) {
                i_ += 4;
                needed_by_match = false;
            } else if (kind == '<' || kind == '\'' || (kind == 'P' && Peek(3) == '<')) {
                const char close = kind == '\'' ? '\'' : '>';
                const std::size_t end = p_.find(close, i_ + (kind == 'P' ? 4 : 3));
                if (end == std::string_view::npos) return GiveUp();
                i_ = end + 1;
            } else {
                return GiveUp();
            }
        } else if (Peek(1) == '*') {
            return GiveUp();
        } else {
            ++i_;
        }
        const Bytes inside = Alternatives();
        if (given_up_ || Peek() != ')' || AtEnd()) return GiveUp();
        ++i_;
        return needed_by_match ? inside : Bytes();
    }

    std::string_view p_;
    std::size_t i_ = 0;
    bool given_up_ = false;
};

}  // namespace

std::bitset<256> RequiredBytes(std::string_view pattern) {
    return RequiredBytesReckoner(pattern).Reckon();
}

bool TextBytes::Holds(char byte) {
    signed char& known = known_[static_cast<unsigned char>(byte)];
    if (known == kUnknown) known = std::memchr(text_.data(), byte, text_.size()) != nullptr;
    return known != 0;
}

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
    // PCRE itself looks for its required character only a little way ahead of each start, and
    // never for what a branch of alternatives needs: a long text without either would be searched
    // at every place the pattern can start.
    std::bitset<256> required_bytes = RequiredBytes(source.c_str());
    int required_flags = 0;
    int required = 0;
    if (pcre_fullinfo(rule.pattern.get(), nullptr, PCRE_INFO_REQUIREDCHARFLAGS, &required_flags) ==
            0 &&
        required_flags == 1 &&
        pcre_fullinfo(rule.pattern.get(), nullptr, PCRE_INFO_REQUIREDCHAR, &required) == 0 &&
        required >= 0 && required <= 0xFF && !IsAsciiLetter(required)) {
        // (A letter may be required in either case, which PCRE does not say here.)
        required_bytes.set(static_cast<std::size_t>(required));
    }
    rule.required_bytes.clear();
    for (std::size_t b = 0; b < 256; ++b) {
        if (required_bytes.test(b)) rule.required_bytes += static_cast<char>(b);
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

int FindMatches(const TnRule& rule, int32_t rule_index, std::string_view text, TnMatchList& out,
                TextBytes* text_bytes) {
    // Offsets are int32 throughout: a longer text is left alone.
    if (rule.pattern == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX)) return -1;
    for (const char byte : rule.required_bytes) {
        const bool held = text_bytes != nullptr
                              ? text_bytes->Holds(byte)
                              : std::memchr(text.data(), byte, text.size()) != nullptr;
        if (!held) return -1;
    }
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
