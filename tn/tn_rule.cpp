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

// A search of a compiled pattern: through its machine code straight away when it has some (the
// checks pcre_exec makes of its arguments first cost more than a short failing search), else by
// pcre_exec. Both find the same. The checks skipped are met here: `start` is never past the
// text's end, and a byte-mode pattern reads any bytes, so its text needs no UTF-8 check; a pattern
// in UTF-8 mode, where invalid text would be undefined behaviour, goes through pcre_exec.
int Exec(const pcre* pattern, const pcre_extra* study, bool byte_mode, pcre_jit_stack* stack,
         std::string_view text, int start, int options, int* offsets) {
    const int length = static_cast<int>(text.size());
    if (byte_mode && stack != nullptr && study != nullptr &&
        (study->flags & PCRE_EXTRA_EXECUTABLE_JIT) != 0 && start >= 0 && start <= length) {
        return pcre_jit_exec(pattern, study, text.data(), length, start, options, offsets,
                             kOffsetVectorSize, stack);
    }
    return pcre_exec(pattern, study, text.data(), length, start, options, offsets,
                     kOffsetVectorSize);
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

// Where the quantifier after an item ends (`i` when there is none), and whether it lets the item
// go.
std::size_t QuantifierEnd(std::string_view p, std::size_t i, bool* zero) {
    *zero = false;
    if (i >= p.size()) return i;
    std::size_t j = i;
    if (p[j] == '?' || p[j] == '*') {
        *zero = true;
        ++j;
    } else if (p[j] == '+') {
        ++j;
    } else if (p[j] == '{') {
        std::size_t k = j + 1;
        const std::size_t digits = k;
        while (k < p.size() && p[k] >= '0' && p[k] <= '9') ++k;
        if (k == digits) return i;
        *zero = p.find_first_not_of('0', digits) >= k;
        if (k < p.size() && p[k] == ',') {
            ++k;
            while (k < p.size() && p[k] >= '0' && p[k] <= '9') ++k;
        }
        if (k >= p.size() || p[k] != '}') return i;
        j = k + 1;
    } else {
        return i;
    }
    if (j < p.size() && (p[j] == '+' || p[j] == '?')) ++j;
    return j;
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

    // A quantifier after an item, if one stands there: whether it lets the item go. A "{" that
    // starts none is a literal.
    bool MayRepeatZeroTimes() {
        bool zero = false;
        const std::size_t end = QuantifierEnd(p_, i_, &zero);
        if (end == i_) return false;
        i_ = end;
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

// Reckons the bytes that a match of a pattern can consist of (MatchBytes), or those it can hold
// before the first place it holds a given byte that every match holds (LeadBytes), by recursive
// descent over PCRE's syntax: every byte a consuming item outside lookarounds may take, up to and
// including the first item that surely takes the given byte. What it does not follow makes it
// give up, and then every byte may be taken.
class MatchBytesReckoner {
  public:
    // `anchor`: the byte that every match holds, or -1 for the bytes of the whole match.
    MatchBytesReckoner(std::string_view pattern, int anchor) : p_(pattern), anchor_(anchor) {}

    std::bitset<256> Reckon() {
        const Part part = Alternatives();
        if (given_up_ || i_ != p_.size() || (anchor_ >= 0 && !part.anchored)) {
            return Bytes().set();
        }
        return part.bytes;
    }

  private:
    using Bytes = std::bitset<256>;
    // What a piece of pattern may take (before the anchor, when one is given) and whether it surely
    // takes the anchor.
    struct Part {
        Bytes bytes;
        bool anchored = false;
    };
    // A set of bytes taken by one item: the anchor is no byte before itself.
    Part Taking(Bytes bytes) const {
        Part part;
        if (anchor_ >= 0 && bytes.test(static_cast<std::size_t>(anchor_))) {
            bytes.reset(static_cast<std::size_t>(anchor_));
            part.anchored = bytes.none();
        }
        part.bytes = bytes;
        return part;
    }

    bool AtEnd() const { return i_ >= p_.size(); }
    char Peek(std::size_t ahead = 0) const {
        return i_ + ahead < p_.size() ? p_[i_ + ahead] : '\0';
    }
    Bytes GiveUp() {
        given_up_ = true;
        i_ = p_.size();
        return {};
    }
    static Bytes Range(unsigned char first, unsigned char last) {
        Bytes bytes;
        for (unsigned c = first; c <= last; ++c) bytes.set(c);
        return bytes;
    }
    static Bytes Of(std::initializer_list<unsigned char> list) {
        Bytes bytes;
        for (const unsigned char c : list) bytes.set(c);
        return bytes;
    }

    Part Alternatives() {
        Part part = Sequence();
        while (!given_up_ && Peek() == '|' && !AtEnd()) {
            ++i_;
            const Part branch = Sequence();
            part.bytes |= branch.bytes;
            part.anchored = part.anchored && branch.anchored;
        }
        return part;
    }

    // Items one after another: what they take up to the first that surely takes the anchor.
    Part Sequence() {
        Part part;
        while (!given_up_ && !AtEnd() && Peek() != '|' && Peek() != ')') {
            Part item = Atom();
            if (given_up_) break;
            if (MayRepeatZeroTimes()) item.anchored = false;
            if (part.anchored) continue;  // after the anchor: read past
            part.bytes |= item.bytes;
            part.anchored = item.anchored;
        }
        return part;
    }

    // A quantifier after an item, if one stands there: whether it lets the item go. A "{" that
    // starts none is a literal.
    bool MayRepeatZeroTimes() {
        bool zero = false;
        const std::size_t end = QuantifierEnd(p_, i_, &zero);
        if (end == i_) return false;
        i_ = end;
        // A quantifier after a quantifier is an error or beyond this reckoning.
        if (Peek() == '?' || Peek() == '*' || Peek() == '+' || Peek() == '{') GiveUp();
        return zero;
    }

    Part Atom() {
        const char c = Peek();
        switch (c) {
            case '\\': {
                if (i_ + 1 >= p_.size()) return {GiveUp()};
                const auto e = static_cast<unsigned char>(p_[i_ + 1]);
                i_ += 2;
                return Taking(Escape(e, false));
            }
            case '[':
                return Taking(Class());
            case '(':
                return Group();
            case '^':
            case '$':
                ++i_;
                return {};
            case '.':
            case '*':
            case '+':
            case '?':
                return {GiveUp()};
            default:
                ++i_;
                return Taking(Of({static_cast<unsigned char>(c)}));
        }
    }

    // The bytes of "\" and `e`, outside a class or inside one (where "\b" is a backspace).
    Bytes Escape(unsigned char e, bool in_class) {
        const bool alphanumeric =
            (e >= '0' && e <= '9') || (e >= 'A' && e <= 'Z') || (e >= 'a' && e <= 'z');
        if (!alphanumeric) return Of({e});
        const Bytes digits = Range('0', '9');
        const Bytes word = Range('0', '9') | Range('A', 'Z') | Range('a', 'z') | Of({'_'});
        const Bytes space = Of({9, 10, 11, 12, 13, 32});
        const Bytes horizontal = Of({9, 32, 0xA0});
        const Bytes vertical = Of({10, 11, 12, 13, 0x85});
        switch (e) {
            case 'd':
                return digits;
            case 'D':
                return ~digits;
            case 'w':
                return word;
            case 'W':
                return ~word;
            case 's':
                return space;
            case 'S':
                return ~space;
            case 'h':
                return horizontal;
            case 'H':
                return ~horizontal;
            case 'v':
                return vertical;
            case 'V':
                return ~vertical;
            case 't':
                return Of({9});
            case 'n':
                return Of({10});
            case 'r':
                return Of({13});
            case 'f':
                return Of({12});
            case 'e':
                return Of({27});
            case 'a':
                return Of({7});
            case 'b':
                return in_class ? Of({8}) : Bytes();
            case 'B':
            case 'A':
            case 'z':
            case 'Z':
                if (!in_class) return {};
                return GiveUp();
            default:
                return GiveUp();
        }
    }

    // "[...]", negated or not, of single bytes, ranges and escapes.
    Bytes Class() {
        ++i_;
        const bool negated = Peek() == '^';
        if (negated) ++i_;
        Bytes bytes;
        bool first = true;
        while (!AtEnd() && (Peek() != ']' || first)) {
            first = false;
            int low = -1;  // a single byte, when the item is one
            if (Peek() == '[' && (Peek(1) == ':' || Peek(1) == '.' || Peek(1) == '=')) {
                return GiveUp();
            }
            if (Peek() == '\\') {
                if (i_ + 1 >= p_.size()) return GiveUp();
                const auto e = static_cast<unsigned char>(p_[i_ + 1]);
                i_ += 2;
                const Bytes item = Escape(e, true);
                if (given_up_) return {};
                if (item.count() == 1) {
                    for (int b = 0; b < 256; ++b) {
                        if (item.test(b)) low = b;
                    }
                }
                bytes |= item;
            } else {
                low = static_cast<unsigned char>(Peek());
                ++i_;
                bytes.set(static_cast<std::size_t>(low));
            }
            // A range "a-z": a "-" between two single bytes; before "]" it is a literal.
            if (low >= 0 && Peek() == '-' && Peek(1) != ']' && i_ + 1 < p_.size()) {
                ++i_;
                int high = -1;
                if (Peek() == '\\') {
                    if (i_ + 1 >= p_.size()) return GiveUp();
                    const Bytes item = Escape(static_cast<unsigned char>(p_[i_ + 1]), true);
                    i_ += 2;
                    if (given_up_ || item.count() != 1) return GiveUp();
                    for (int b = 0; b < 256; ++b) {
                        if (item.test(b)) high = b;
                    }
                } else {
                    high = static_cast<unsigned char>(Peek());
                    ++i_;
                }
                if (high < low) return GiveUp();
                bytes |= Range(static_cast<unsigned char>(low), static_cast<unsigned char>(high));
            }
        }
        if (AtEnd()) return GiveUp();
        ++i_;  // the "]"
        return negated ? ~bytes : bytes;
    }

    // A group: its bytes when it is part of the match; a lookaround's are read past.
    Part Group() {
        bool consumed = true;
        if (Peek(1) == '?') {
            const char kind = Peek(2);
            if (kind == ':' || kind == '|' || kind == '>') {
                i_ += 3;
            } else if (kind == '=' || kind == '!') {
                i_ += 3;
                consumed = false;
            } else if (kind == '<' && (Peek(3) == '=' || Peek(3) == '!')) {
                i_ += 4;
                consumed = false;
            } else if (kind == '<' || kind == '\'' || (kind == 'P' && Peek(3) == '<')) {
                const char close = kind == '\'' ? '\'' : '>';
                const std::size_t end = p_.find(close, i_ + (kind == 'P' ? 4 : 3));
                if (end == std::string_view::npos) return {GiveUp()};
                i_ = end + 1;
            } else {
                return {GiveUp()};
            }
        } else if (Peek(1) == '*') {
            return {GiveUp()};
        } else {
            ++i_;
        }
        const Part inside = Alternatives();
        if (given_up_ || Peek() != ')' || AtEnd()) return {GiveUp()};
        ++i_;
        return consumed ? inside : Part();
    }

    std::string_view p_;
    int anchor_;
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

std::bitset<256> MatchBytes(std::string_view pattern) {
    return MatchBytesReckoner(pattern, -1).Reckon();
}

std::bitset<256> LeadBytes(std::string_view pattern, char anchor) {
    return MatchBytesReckoner(pattern, static_cast<unsigned char>(anchor)).Reckon();
}
namespace {

// Where the escape at `i` ends: "\c" takes the character after it as its own ("\c(" is one
// control character, no group), any other escape one character.
std::size_t EscapeEnd(std::string_view p, std::size_t i) {
    const std::size_t length = i + 1 < p.size() && p[i + 1] == 'c' ? 3 : 2;
    return std::min(i + length, p.size());
}

// Where an item of a pattern ends: an escape, a class, a group with all it holds, or one byte;
// `pattern.size()` when it is cut short.
std::size_t ItemEnd(std::string_view p, std::size_t i) {
    if (i >= p.size()) return p.size();
    if (p[i] == '\\') return EscapeEnd(p, i);
    if (p[i] == '[') {
        std::size_t j = i + 1;
        if (j < p.size() && p[j] == '^') ++j;
        if (j < p.size() && p[j] == ']') ++j;
        while (j < p.size() && p[j] != ']') {
            if (p[j] == '[' && j + 1 < p.size() && std::strchr(":.=", p[j + 1]) != nullptr) {
                // A POSIX class ("[:alpha:]") and its like end at their own "]", as PCRE reads
                // them: the terminator and "]" before any other "]" or "[" and terminator.
                const char terminator = p[j + 1];
                std::size_t k = j + 2;
                for (; k + 1 < p.size(); ++k) {
                    if (p[k] == '\\' && (p[k + 1] == ']' || p[k + 1] == '\\')) {
                        ++k;
                    } else if ((p[k] == '[' && p[k + 1] == terminator) || p[k] == ']') {
                        k = p.size();
                        break;
                    } else if (p[k] == terminator && p[k + 1] == ']') {
                        break;
                    }
                }
                if (k + 1 < p.size()) {
                    j = k + 2;
                    continue;
                }
            }
            j = p[j] == '\\' ? EscapeEnd(p, j) : j + 1;
        }
        return std::min(j + 1, p.size());
    }
    if (p[i] == '(') {
        int depth = 0;
        for (std::size_t j = i; j < p.size();) {
            if (p[j] == '\\') {
                j = EscapeEnd(p, j);
            } else if (p[j] == '[') {
                j = ItemEnd(p, j);
            } else if (p.compare(j, 3, "(?#") == 0) {
                // A comment ends at the first ")", whatever it holds.
                const std::size_t close = p.find(')', j + 3);
                if (close == std::string_view::npos) return p.size();
                if (depth == 0) return close + 1;
                j = close + 1;
            } else {
                if (p[j] == '(') ++depth;
                if (p[j] == ')' && --depth == 0) return j + 1;
                ++j;
            }
        }
        return p.size();
    }
    return i + 1;
}

// The top-level branches of `p` (parted by "|" outside groups, classes and escapes).
std::vector<std::string_view> Branches(std::string_view p) {
    std::vector<std::string_view> out;
    std::size_t from = 0;
    for (std::size_t i = 0; i < p.size();) {
        if (p[i] == '|') {
            out.push_back(p.substr(from, i - from));
            from = ++i;
        } else {
            i = ItemEnd(p, i);
        }
    }
    out.push_back(p.substr(from));
    return out;
}

// Whether `p` holds a capturing group that is, or is inside, an atomic group or a possessive
// repeat of a group.
// PCRE's machine code may keep what such a group took in an attempt that failed at an earlier
// place, which a search anchored at the later place does not see.
bool CapturesInPossessive(std::string_view p) {
    const auto captures = [](std::string_view inside) {
        for (std::size_t j = 0; j < inside.size();) {
            if (inside[j] == '(') {
                if (j + 1 >= inside.size() || inside[j + 1] != '?') return true;
                if (inside.compare(j, 4, "(?P<") == 0 || inside.compare(j, 3, "(?'") == 0 ||
                    (inside.compare(j, 3, "(?<") == 0 && inside.compare(j, 4, "(?<=") != 0 &&
                     inside.compare(j, 4, "(?<!") != 0)) {
                    return true;
                }
                ++j;
            } else {
                j = inside[j] == '[' || inside[j] == '\\' ? ItemEnd(inside, j) : j + 1;
            }
        }
        return false;
    };
    for (std::size_t i = 0; i < p.size();) {
        if (p[i] != '(') {
            i = p[i] == '[' || p[i] == '\\' ? ItemEnd(p, i) : i + 1;
            continue;
        }
        const std::size_t end = ItemEnd(p, i);
        bool zero = false;
        const std::size_t quantified = QuantifierEnd(p, end, &zero);
        const bool possessive =
            quantified > end && p[quantified - 1] == '+' && quantified - end > 1;
        if ((possessive || p.compare(i, 3, "(?>") == 0) && captures(p.substr(i, end - i))) {
            return true;
        }
        ++i;
    }
    return false;
}

// The bytes that can stand just before a match of `p`, as the lookbehinds that open each of its
// branches tell them ((?<=...) whose every branch ends in one byte or class, (?<!X) of one byte or
// class), and whether a match can start where the text starts.
struct Preceding {
    std::bitset<256> bytes;
    bool at_start = true;
};

Preceding PrecedingOf(std::string_view p) {
    Preceding all;
    all.bytes.set();
    Preceding out;
    out.at_start = false;
    for (const std::string_view branch : Branches(p)) {
        Preceding here = all;
        std::size_t i = 0;
        for (;;) {
            if (branch.compare(i, 4, "(?<=") == 0 || branch.compare(i, 4, "(?<!") == 0) {
                const std::size_t end = ItemEnd(branch, i);
                if (end > branch.size() || branch[end - 1] != ')') return all;
                // A quantified assertion ("(?<=a){0,3}") may be left out: it tells nothing.
                bool quantified_zero = false;
                if (QuantifierEnd(branch, end, &quantified_zero) != end) return all;
                const std::string_view inside = branch.substr(i + 4, end - i - 5);
                if (branch[i + 3] == '=') {
                    std::bitset<256> last;
                    for (const std::string_view alternative : Branches(inside)) {
                        std::size_t k = 0, item = std::string_view::npos;
                        bool zero = false;
                        while (k < alternative.size()) {
                            item = k;
                            k = QuantifierEnd(alternative, ItemEnd(alternative, k), &zero);
                        }
                        if (item == std::string_view::npos || zero || alternative[item] == '(') {
                            return all;
                        }
                        const std::bitset<256> bytes =
                            MatchBytes(alternative.substr(item, ItemEnd(alternative, item) - item));
                        if (bytes.all() || bytes.none()) return all;
                        last |= bytes;
                    }
                    here.bytes &= last;
                    here.at_start = false;
                } else if (ItemEnd(inside, 0) == inside.size() && inside[0] != '(') {
                    const std::bitset<256> bytes = MatchBytes(inside);
                    if (!bytes.all()) here.bytes &= ~bytes;
                }
                i = end;
            } else if (branch.compare(i, 3, "(?:") == 0 || branch.compare(i, 3, "(?|") == 0) {
                // A group that opens the branch: what opens its own branches.
                const std::size_t end = ItemEnd(branch, i);
                bool zero = false;
                if (QuantifierEnd(branch, end, &zero) != end || end > branch.size() ||
                    branch[end - 1] != ')') {
                    break;
                }
                const Preceding inner = PrecedingOf(branch.substr(i + 3, end - i - 4));
                here.bytes &= inner.bytes;
                here.at_start = here.at_start && inner.at_start;
                break;
            } else {
                break;
            }
        }
        out.bytes |= here.bytes;
        out.at_start = out.at_start || here.at_start;
    }
    return out;
}

}  // namespace

std::bitset<256> PrecedingBytes(std::string_view pattern, bool* at_start) {
    // An option setting ("(?i)", which also reaches the branches after it), quoting or a verb
    // ("(*MARK:[)", whose name is no class) changes what the items of a lookbehind are: such a
    // pattern tells nothing here.
    for (std::size_t i = pattern.find("(?"); i != std::string_view::npos;
         i = pattern.find("(?", i + 1)) {
        if (i + 2 < pattern.size() && std::strchr("imsxJUX-", pattern[i + 2]) != nullptr) {
            if (at_start != nullptr) *at_start = true;
            return std::bitset<256>().set();
        }
    }
    if (pattern.find("\\Q") != std::string_view::npos ||
        pattern.find("\\E") != std::string_view::npos ||
        pattern.find("(*") != std::string_view::npos) {
        if (at_start != nullptr) *at_start = true;
        return std::bitset<256>().set();
    }
    const Preceding preceding = PrecedingOf(pattern);
    if (at_start != nullptr) *at_start = preceding.at_start;
    return preceding.bytes;
}

bool TextBytes::Holds(char byte) {
    if (!present_known_) FindPresent();
    return present_.test(static_cast<unsigned char>(byte));
}

void TextBytes::FindPresent() {
    for (const char byte : text_) present_.set(static_cast<unsigned char>(byte));
    present_known_ = true;
}

bool TextBytes::HoldsAnyOf(const std::bitset<256>& bytes) {
    if (!present_known_) FindPresent();
    return (present_ & bytes).any();
}

void TextBytes::CountAll() {
    counts_.fill(0);
    for (const char c : text_) ++counts_[static_cast<unsigned char>(c)];
    counted_ = true;
}

namespace {

// PCRE's study of a compiled pattern, with machine code where it can make it and the recursion
// limit of every search; null when it learnt nothing.
PcreExtraPtr Study(pcre* pattern) {
    const char* study_error = nullptr;
    PcreExtraPtr study(
        pcre_study(pattern, PCRE_STUDY_JIT_COMPILE | PCRE_STUDY_EXTRA_NEEDED, &study_error));
    if (study != nullptr) {
        study->flags |= PCRE_EXTRA_MATCH_LIMIT_RECURSION;
        study->match_limit_recursion = kMatchLimitRecursion;
        pcre_assign_jit_stack(study.get(), ThreadJitStack, nullptr);
    }
    return study;
}

// The bytes that a match of the compiled pattern can start with, as PCRE's study found them: its
// first character (both cases of a letter, which a caseless part may take) or its table of
// starting bytes; every byte when it found neither.
std::bitset<256> StartBytes(const pcre* pattern, const pcre_extra* study) {
    std::bitset<256> bytes;
    int first_flags = 0;
    int first = 0;
    if (pcre_fullinfo(pattern, study, PCRE_INFO_FIRSTCHARACTERFLAGS, &first_flags) == 0 &&
        first_flags == 1 && pcre_fullinfo(pattern, study, PCRE_INFO_FIRSTCHARACTER, &first) == 0 &&
        first >= 0 && first <= 0xFF) {
        bytes.set(static_cast<std::size_t>(first));
        if (IsAsciiLetter(first)) bytes.set(static_cast<std::size_t>(first ^ 0x20));
        return bytes;
    }
    const unsigned char* table = nullptr;
    if (study != nullptr && pcre_fullinfo(pattern, study, PCRE_INFO_FIRSTTABLE, &table) == 0 &&
        table != nullptr) {
        for (std::size_t b = 0; b < 256; ++b) {
            if ((table[b / 8] >> (b % 8)) & 1) bytes.set(b);
        }
        return bytes;
    }
    return bytes.set();
}

}  // namespace

bool CompilePattern(const std::string& source, TnRule& rule) {
    const char* error_text = nullptr;
    int error_offset = 0;
    rule.study.reset();
    rule.byte_mode = false;
    rule.pattern.reset(pcre_compile(source.c_str(), 0, &error_text, &error_offset, nullptr));
    if (rule.pattern == nullptr) {
        rule.error_text = error_text;
        rule.error_offset = error_offset;
        PrintOut(std::string(error_text != nullptr ? error_text : "pcre_compile failed") + " at " +
                 std::to_string(error_offset) + "\n");
        return false;
    }
    unsigned long pattern_options = 0;
    rule.byte_mode =
        pcre_fullinfo(rule.pattern.get(), nullptr, PCRE_INFO_OPTIONS, &pattern_options) == 0 &&
        (pattern_options & PCRE_UTF8) == 0;
    // PCRE itself looks for its required character only a little way ahead of each start, and
    // never for what a branch of alternatives needs: a long text without either would be searched
    // at every place the pattern can start.
    std::bitset<256> required_bytes = RequiredBytes(source.c_str());
    // Those stand in every match itself; PCRE's required character may stand in a lookahead.
    const std::bitset<256> held_bytes = required_bytes;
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
    rule.required_set = required_bytes;
    // A set that a byte the rule requires is in says nothing more.
    const std::bitset<256> one_of = RequiredOneOf(source.c_str());
    rule.required_one_of.clear();
    rule.required_one_of_set.reset();
    if ((one_of & required_bytes).none()) {
        rule.required_one_of_set = one_of;
        for (std::size_t b = 0; b < 256; ++b) {
            if (one_of.test(b)) rule.required_one_of += static_cast<char>(b);
        }
    }
    rule.study = Study(rule.pattern.get());
    rule.start_bytes = StartBytes(rule.pattern.get(), rule.study.get());
    rule.start_byte_list.clear();
    for (std::size_t b = 0; b < 256; ++b) {
        if (rule.start_bytes.test(b)) rule.start_byte_list += static_cast<char>(b);
    }
    rule.match_bytes = MatchBytes(source);
    rule.held_bytes.clear();
    for (std::size_t b = 0; b < 256; ++b) {
        if (held_bytes.test(b)) rule.held_bytes += static_cast<char>(b);
    }
    rule.lead_bytes.clear();
    for (const char byte : rule.held_bytes) {
        std::bitset<256> lead = LeadBytes(source, byte);
        if (lead.all()) lead = rule.match_bytes;
        rule.lead_bytes.push_back(lead);
    }
    rule.preceding_bytes = PrecedingBytes(source, &rule.starts_at_text_start);
    rule.anchored.reset();
    rule.anchored_study.reset();
    // PCRE looks for its required character only after the place where a match starts when it
    // knows a first character, also when that is the same one, asserted by a lookahead and not
    // taken: it misses a match that holds the character only there, which the search from each
    // place anchored finds. Such a rule is searched as PCRE searches it.
    int first_flags = 0;
    int first = 0;
    int required_char_flags = 0;
    int required_char = 0;
    const bool first_is_required =
        pcre_fullinfo(rule.pattern.get(), nullptr, PCRE_INFO_FIRSTCHARACTERFLAGS, &first_flags) ==
            0 &&
        first_flags == 1 &&
        pcre_fullinfo(rule.pattern.get(), nullptr, PCRE_INFO_FIRSTCHARACTER, &first) == 0 &&
        pcre_fullinfo(rule.pattern.get(), nullptr, PCRE_INFO_REQUIREDCHARFLAGS,
                      &required_char_flags) == 0 &&
        required_char_flags == 1 &&
        pcre_fullinfo(rule.pattern.get(), nullptr, PCRE_INFO_REQUIREDCHAR, &required_char) == 0 &&
        (first == required_char || (IsAsciiLetter(first) && (first ^ 0x20) == required_char));
    if (!rule.held_bytes.empty() && !rule.match_bytes.all() && !first_is_required &&
        !CapturesInPossessive(source)) {
        rule.anchored.reset(
            pcre_compile(source.c_str(), PCRE_ANCHORED, &error_text, &error_offset, nullptr));
        if (rule.anchored != nullptr) rule.anchored_study = Study(rule.anchored.get());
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
    if (text_bytes == nullptr) {
        TextBytes own(text);
        return FindMatches(rule, rule_index, text, out, &own);
    }
    // Offsets are int32 throughout: a longer text is left alone.
    if (rule.pattern == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX)) return -1;
    if (!MayMatch(rule, text_bytes->Present())) return -1;
    const int length = static_cast<int>(text.size());
    pcre_jit_stack* const stack = ThreadJitStack(nullptr);
    int offsets[kOffsetVectorSize];
    int found = 0;
    auto record = [&](int groups) {
        out.matches.push_back({rule_index, rule.number, offsets[0], offsets[1], groups,
                               static_cast<int32_t>(out.pairs.size())});
        out.pairs.insert(out.pairs.end(), offsets, offsets + 2 * groups);
        ++found;
    };
    // The machine code of the anchored pattern serves only where the rule's own runs as machine
    // code; PCRE's interpreter searches as it always did.
    const bool windowed = rule.anchored != nullptr && !rule.held_bytes.empty() &&
                          !rule.match_bytes.all() && rule.study != nullptr &&
                          (rule.study->flags & PCRE_EXTRA_EXECUTABLE_JIT) != 0;
    int start = 0;
    bool windowed_here = windowed;
    char anchor = '\0';
    const std::bitset<256>* lead = &rule.match_bytes;
    if (windowed) {
        // Every match holds the anchor, one of the bytes every match holds (the one the text holds
        // least often), and holds only its lead bytes before the first place holding it: it starts
        // in the run of lead bytes that leads up to a place holding the anchor, or there, at a byte
        // it can start with. Only those places are tried, in order, each anchored: the first that
        // matches is where the search from the start would have matched first.
        TextBytes& bytes = *text_bytes;
        std::size_t chosen = 0;
        for (std::size_t k = 1; k < rule.held_bytes.size(); ++k) {
            if (bytes.Count(rule.held_bytes[k]) < bytes.Count(rule.held_bytes[chosen])) {
                chosen = k;
            }
        }
        anchor = rule.held_bytes[chosen];
        lead = &rule.lead_bytes[chosen];
        // Where the anchor stands more often than a match could start, PCRE's own scan is
        // quicker: the places are left to it.
        uint64_t starts = 0;
        for (const char byte : rule.start_byte_list) starts += bytes.Count(byte);
        if (uint64_t{bytes.Count(anchor)} > starts) windowed_here = false;
    }
    if (windowed_here) {
        int tried = 0;  // places before this have been tried; `start`: where the next may start
        bool given_up = false;
        while (start < length) {
            const void* at = std::memchr(text.data() + start, anchor, length - start);
            if (at == nullptr) break;
            const int place = static_cast<int>(static_cast<const char*>(at) - text.data());
            int from = place;
            while (from > start && lead->test(static_cast<unsigned char>(text[from - 1]))) {
                --from;
            }
            from = std::max(from, tried);
            int groups = PCRE_ERROR_NOMATCH;
            for (int s = from; s <= place && groups == PCRE_ERROR_NOMATCH; ++s) {
                if (!rule.start_bytes.test(static_cast<unsigned char>(text[s]))) continue;
                if (s == 0 ? !rule.starts_at_text_start
                           : !rule.preceding_bytes.test(static_cast<unsigned char>(text[s - 1]))) {
                    continue;
                }
                groups = Exec(rule.anchored.get(), rule.anchored_study.get(), rule.byte_mode, stack,
                              text, s, 0, offsets);
            }
            if (groups > 0) {
                record(groups);
                start = tried = offsets[1];
            } else if (groups == PCRE_ERROR_NOMATCH) {
                start = tried = place + 1;
            } else {
                // A limit cut the attempt short: the search from `start` goes on as PCRE alone
                // would make it, and ends where that does.
                given_up = true;
                break;
            }
        }
        if (!given_up) return found > 0 ? found : -1;
    }
    for (;;) {
        const int groups = Exec(rule.pattern.get(), rule.study.get(), rule.byte_mode, stack, text,
                                start, 0, offsets);
        if (groups <= 0) {
            if (groups < 0 && groups != PCRE_ERROR_NOMATCH) out.cut_short = true;
            break;
        }
        record(groups);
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
