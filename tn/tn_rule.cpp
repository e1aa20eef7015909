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

// Reckons what every match of a pattern needs of its text (RequiredBytes, RequiredOneOf), by
// recursive descent over PCRE's syntax. What it does not follow makes it give up, and then it
// names nothing.
class RequiredBytesReckoner {
  public:
    using Bytes = std::bitset<256>;

    // The bytes that every match needs each of (`all`), and a set of bytes at least one of which
    // every match needs (`one_of`, when `known`): a class or an escape of several bytes that
    // stands in every match, or a byte of each branch of alternatives.
    struct Needs {
        Bytes all;
        Bytes one_of;
        bool known = false;
        // Whether the set comes from classes alone, not from bytes of alternatives: such a set
        // (the digits of a number, say) is preferred, being what the rule is about.
        bool of_classes = false;
    };

    explicit RequiredBytesReckoner(std::string_view pattern) : p_(pattern) {}

    Needs Reckon() {
        const Needs needs = Alternatives();
        if (given_up_ || i_ != p_.size()) return {};
        return needs;
    }

  private:
    bool AtEnd() const { return i_ >= p_.size(); }
    char Peek(std::size_t ahead = 0) const {
        return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0';
    }
    Needs GiveUp() {
        given_up_ = true;
        i_ = p_.size();
        return {};
    }

    static Needs Byte(unsigned char c) {
        Needs one;
        one.all.set(c);
        return one;
    }
    static Needs OneOf(const Bytes& bytes) {
        Needs one;
        one.one_of = bytes;
        one.known = bytes.any();
        one.of_classes = one.known;
        return one;
    }

    // What a branch offers to a set of alternatives: its own one-of set, or one byte of those it
    // needs each of.
    static bool OneOfBranch(const Needs& branch, Bytes& out, bool& of_classes) {
        if (branch.known) {
            out = branch.one_of;
            return true;
        }
        of_classes = false;
        int best = -1;
        for (int b = 0; b < 256; ++b) {
            if (branch.all.test(static_cast<std::size_t>(b)) &&
                (best < 0 || Commonness(b) < Commonness(best))) {
                best = b;
            }
        }
        if (best < 0) return false;
        out.reset();
        out.set(static_cast<std::size_t>(best));
        return true;
    }

    // How likely a text is to hold one of `bytes`: the fewer and the rarer, the better a set is.
    static int Weight(const Bytes& bytes) {
        int weight = 0;
        for (int b = 0; b < 256; ++b) {
            if (bytes.test(static_cast<std::size_t>(b))) weight += 1 + 3 * Commonness(b);
        }
        return weight;
    }

    // How often a byte stands in text, roughly: the blank, the lead bytes of Cyrillic and the
    // bytes after a lead byte most, a letter of ASCII or a sign least. Only the choice of a byte
    // for a branch depends on it, never what is reckoned needed.
    static int Commonness(int b) {
        if (b == ' ') return 5;
        if (b == 0xD0 || b == 0xD1) return 4;
        if (b >= 0x80 && b <= 0xBF) return 3;
        if (b >= 0xC0) return 2;
        if (b == '.' || b == ',' || (b >= '0' && b <= '9')) return 1;
        return 0;
    }

    // Branches parted by "|": the bytes all of them need, and a byte of each.
    Needs Alternatives() {
        Needs needs = Sequence();
        Bytes one_of;
        bool of_classes = needs.of_classes;
        bool known = OneOfBranch(needs, one_of, of_classes);
        bool branches = false;
        while (!given_up_ && Peek() == '|' && !AtEnd()) {
            ++i_;
            branches = true;
            const Needs next = Sequence();
            needs.all &= next.all;
            Bytes branch_one_of;
            of_classes = of_classes && next.of_classes;
            known = known && OneOfBranch(next, branch_one_of, of_classes);
            one_of |= branch_one_of;
        }
        if (branches) {
            needs.one_of = known ? one_of : Bytes();
            needs.known = known;
            needs.of_classes = known && of_classes;
        }
        return needs;
    }

    // Items one after another, to the end of the branch: what any of them needs; of the one-of
    // sets of the items, those of classes first, the one of fewest and rarest bytes.
    Needs Sequence() {
        Needs needs;
        while (!given_up_ && !AtEnd() && Peek() != '|' && Peek() != ')') {
            Needs item = Atom();
            if (given_up_) break;
            if (MayRepeatZeroTimes()) item = {};
            needs.all |= item.all;
            const bool better =
                !needs.known || (item.of_classes && !needs.of_classes) ||
                (item.of_classes == needs.of_classes && Weight(item.one_of) < Weight(needs.one_of));
            if (item.known && better) {
                needs.one_of = item.one_of;
                needs.known = true;
                needs.of_classes = item.of_classes;
            }
        }
        return needs;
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

    Needs Atom() {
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
            default:
                ++i_;
                return Byte(static_cast<unsigned char>(c));
        }
    }

    static int HexValue(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // "\xHH" at `at`: its byte, and `at` moved past it; -1 for any other form of "\x".
    int HexByte(std::size_t& at) const {
        if (at + 3 >= p_.size()) return -1;
        const int high = HexValue(p_[at + 2]);
        const int low = HexValue(p_[at + 3]);
        if (high < 0 || low < 0) return -1;
        at += 4;
        return high * 16 + low;
    }

    static bool IsAsciiAlphanumeric(char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    }

    static Bytes Digits() {
        Bytes digits;
        for (char d = '0'; d <= '9'; ++d) digits.set(static_cast<unsigned char>(d));
        return digits;
    }

    // "\" and one character: a literal when it is not a letter or digit, a byte when written
    // "\xHH", the digits for "\d"; the other classes and assertions of one letter need nothing;
    // anything else is beyond this reckoning.
    Needs Escape() {
        if (i_ + 1 >= p_.size()) return GiveUp();
        const auto c = static_cast<unsigned char>(p_[i_ + 1]);
        if (c == 'x') {
            const int byte = HexByte(i_);
            return byte < 0 ? GiveUp() : Byte(static_cast<unsigned char>(byte));
        }
        i_ += 2;
        if (!IsAsciiAlphanumeric(static_cast<char>(c))) return Byte(c);
        if (c == 'd') return OneOf(Digits());
        if (std::strchr("DwWsSbBhHvVRAzZGKXntrfea", c) != nullptr) return {};
        return GiveUp();
    }

    // The byte of a single-letter escape that stands for one control character in a class.
    static int ControlByte(char e) {
        switch (e) {
            case 'n': return '\n';
            case 't': return '\t';
            case 'r': return '\r';
            case 'f': return '\f';
            case 'e': return 0x1B;
            case 'a': return 0x07;
            default: return -1;
        }
    }

    // "[...]": one byte of its members (of the others when it begins with "^"), read as PCRE
    // reads a class of bytes: single bytes, ranges of two, escaped characters, "\xHH", "\d" and
    // the escapes of one control character. A class holding another escape of a letter names no
    // set; one holding "\p", "\Q", a POSIX class and the like is beyond this reckoning.
    Needs Class() {
        std::size_t j = i_ + 1;
        const bool negated = j < p_.size() && p_[j] == '^';
        if (negated) ++j;
        Bytes members;
        bool exact = true;
        bool first = true;
        int previous = -1;  // the last single byte, which a "-" may make the start of a range
        // One byte at `k` ("\xHH", an escaped character or a plain byte), `k` moved past it; -1
        // for an escape of a letter that is no single byte.
        const auto single = [this](std::size_t& k) {
            if (p_[k] != '\\') return static_cast<int>(static_cast<unsigned char>(p_[k++]));
            if (k + 1 >= p_.size()) return -2;
            const char e = p_[k + 1];
            if (e == 'x') {
                const int byte = HexByte(k);
                return byte < 0 ? -2 : byte;
            }
            if (std::strchr("pPQEcNo", e) != nullptr) return -2;
            k += 2;
            if (!IsAsciiAlphanumeric(e)) return static_cast<int>(static_cast<unsigned char>(e));
            const int control = ControlByte(e);
            return control >= 0 ? control : -1;
        };
        while (j < p_.size() && (p_[j] != ']' || first)) {
            first = false;
            if (p_[j] == '[' && j + 1 < p_.size() && std::strchr(":.=", p_[j + 1])) return GiveUp();
            if (p_[j] == '\\' && j + 1 < p_.size() && p_[j + 1] == 'd') {
                members |= Digits();
                j += 2;
                previous = -1;
                continue;
            }
            if (p_[j] == '-' && previous >= 0 && j + 1 < p_.size() && p_[j + 1] != ']') {
                // A range from the byte before to the byte after.
                std::size_t k = j + 1;
                const int last = single(k);
                if (last == -2) return GiveUp();
                if (last < 0 || last < previous) {
                    exact = false;
                } else {
                    for (int b = previous; b <= last; ++b) members.set(static_cast<std::size_t>(b));
                }
                previous = -1;
                j = k;
                continue;
            }
            const int byte = single(j);
            if (byte == -2) return GiveUp();
            if (byte < 0) {
                exact = false;
                previous = -1;
                continue;
            }
            members.set(static_cast<std::size_t>(byte));
            previous = byte;
        }
        if (j >= p_.size()) return GiveUp();
        i_ = j + 1;
        if (!exact) return {};
        return OneOf(negated ? ~members : members);
    }

    // A group: what its branches need when it is part of the match; nothing for a lookaround.
    Needs Group() {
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
            return Verb();
        } else {
            ++i_;
        }
        const Needs inside = Alternatives();
        if (given_up_ || Peek() != ')' || AtEnd()) return GiveUp();
        ++i_;
        return needed_by_match ? inside : Needs();
    }

    // A verb that steers the search's backtracking ("(*SKIP)", "(*FAIL)", ...) consumes no text:
    // it needs nothing, and a match needs what the items about it need. Any other "(*" (a verb
    // that ends the match early, one with a name, an option setting) is beyond this reckoning.
    Needs Verb() {
        const std::size_t end = p_.find(')', i_);
        if (end == std::string_view::npos) return GiveUp();
        const std::string_view name = p_.substr(i_ + 2, end - i_ - 2);
        for (const std::string_view verb : {"SKIP", "FAIL", "F", "PRUNE", "COMMIT", "THEN"}) {
            if (name == verb) {
                i_ = end + 1;
                return {};
            }
        }
        return GiveUp();
    }

    std::string_view p_;
    std::size_t i_ = 0;
    bool given_up_ = false;
};

}  // namespace

void TnRule::SetTerms(std::map<int32_t, TnRuleTerm> all) {
    terms = std::move(all);
    steps.clear();
    steps.reserve(terms.size());
    for (const auto& [number, term] : terms) {
        Step& step = steps.emplace_back();
        step.term = term;
        if (term.group < 0 || term.text.empty()) continue;
        step.map = term.text.find(':') != std::string::npos;
        if (step.map) continue;
        const TnCall call = FindTnCall(term.text);
        step.action = call.entry;
        step.form_at = call.form.empty() ? term.text.size() : term.text.size() - call.form.size();
    }
}

std::bitset<256> RequiredBytes(std::string_view pattern) {
    return RequiredBytesReckoner(pattern).Reckon().all;
}

std::bitset<256> RequiredOneOf(std::string_view pattern) {
    const RequiredBytesReckoner::Needs needs = RequiredBytesReckoner(pattern).Reckon();
    return needs.known ? needs.one_of : std::bitset<256>();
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
    // A set that a byte the rule requires is in says nothing more.
    const std::bitset<256> one_of = RequiredOneOf(source.c_str());
    rule.required_one_of.clear();
    if ((one_of & required_bytes).none()) {
        for (std::size_t b = 0; b < 256; ++b) {
            if (one_of.test(b)) rule.required_one_of += static_cast<char>(b);
        }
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
    const auto holds = [text, text_bytes](char byte) {
        return text_bytes != nullptr ? text_bytes->Holds(byte)
                                     : std::memchr(text.data(), byte, text.size()) != nullptr;
    };
    for (const char byte : rule.required_bytes) {
        if (!holds(byte)) return -1;
    }
    if (!rule.required_one_of.empty() &&
        std::none_of(rule.required_one_of.begin(), rule.required_one_of.end(), holds)) {
        return -1;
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
