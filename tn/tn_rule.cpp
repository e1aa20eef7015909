#include "tn/tn_rule.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "common/messages.h"
#include "tn/pattern_syntax.h"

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

using tn_pattern::Branch;
using tn_pattern::ClassMember;
using tn_pattern::GroupKind;
using tn_pattern::Item;
using tn_pattern::ItemKind;
using tn_pattern::kNone;
using tn_pattern::Pattern;

bool IsAsciiAlphanumeric(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether `letter` escapes one control character ("\n", "\t", "\r", "\f", "\e", "\a").
bool IsControlEscape(char letter) {
    return letter != '\0' && std::strchr("ntrfea", letter) != nullptr;
}

// Whether a character is a byte written by itself, quoted or escaped without a letter or digit.
bool IsPlainByte(const tn_pattern::Character& character) {
    return character.escape == '\0' || !IsAsciiAlphanumeric(character.escape);
}

// Whether a group's branches are part of the match (not a lookaround's, a condition's or those of
// a group that sets options).
bool IsConsumingGroup(GroupKind kind) {
    switch (kind) {
        case GroupKind::kCapture:
        case GroupKind::kNamed:
        case GroupKind::kNonCapture:
        case GroupKind::kBranchReset:
        case GroupKind::kAtomic:
            return true;
        default:
            return false;
    }
}

bool IsLookaround(GroupKind kind) {
    return kind == GroupKind::kLookahead || kind == GroupKind::kNegativeLookahead ||
           kind == GroupKind::kLookbehind || kind == GroupKind::kNegativeLookbehind;
}

// Whether an item is written in parentheses: a group, a verb, a call or an option setting.
bool IsParenthesised(const Item& item) {
    return item.kind == ItemKind::kGroup || item.kind == ItemKind::kVerb ||
           item.kind == ItemKind::kCall || item.kind == ItemKind::kOptions;
}

// Reckons what every match of a pattern needs of its text (RequiredBytes, RequiredOneOf) over its
// reading. What it does not follow makes it give up, and then it names nothing.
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

    explicit RequiredBytesReckoner(const Pattern& pattern) : p_(pattern) {}

    Needs Reckon() {
        // Option settings change what the items match; quoting and comments are not followed.
        if (p_.malformed() || p_.options() || p_.quoting() || p_.comments()) return {};
        const Needs needs = Alternatives(p_.top());
        return given_up_ ? Needs() : needs;
    }

  private:
    Needs GiveUp() {
        given_up_ = true;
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

    static Bytes Digits() {
        Bytes digits;
        for (char d = '0'; d <= '9'; ++d) digits.set(static_cast<unsigned char>(d));
        return digits;
    }

    // Branches from `first`: the bytes all of them need, and a byte of each.
    Needs Alternatives(uint32_t first) {
        Needs needs = Sequence(p_.branch(first));
        Bytes one_of;
        bool of_classes = needs.of_classes;
        bool known = OneOfBranch(needs, one_of, of_classes);
        bool branches = false;
        for (uint32_t b = p_.branch(first).next; b != kNone && !given_up_; b = p_.branch(b).next) {
            branches = true;
            const Needs next = Sequence(p_.branch(b));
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

    // Items one after another: what any of them needs unless it may repeat zero times; of the
    // one-of sets of the items, those of classes first, the one of fewest and rarest bytes.
    Needs Sequence(const Branch& branch) {
        Needs needs;
        for (uint32_t i = branch.first_item; i != kNone && !given_up_; i = p_.item(i).next) {
            const Item& read = p_.item(i);
            Needs item = Atom(read);
            if (given_up_) break;
            if (read.quantifier.zero) item = {};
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

    Needs Atom(const Item& item) {
        switch (item.kind) {
            case ItemKind::kCharacter:
                return Escape(item.character);
            case ItemKind::kClass:
                return Class(item);
            case ItemKind::kGroup:
                if (IsConsumingGroup(item.group)) return Alternatives(item.first);
                if (!IsLookaround(item.group)) return GiveUp();
                Alternatives(item.first);  // a lookaround needs nothing, if it is followed
                return {};
            case ItemKind::kAny:
            case ItemKind::kCircumflex:
            case ItemKind::kDollar:
                return {};
            case ItemKind::kVerb:
                return Verb(item);
            default:
                return GiveUp();
        }
    }

    // A byte, written "\xHH" too; the digits for "\d"; the other classes and assertions of one
    // letter and the escapes of one control character need nothing; anything else is beyond this
    // reckoning.
    Needs Escape(const tn_pattern::Character& character) {
        const char e = character.escape;
        if (IsPlainByte(character)) return Byte(static_cast<unsigned char>(character.byte));
        if (e == 'x') {
            return character.hex_pair ? Byte(static_cast<unsigned char>(character.byte)) : GiveUp();
        }
        if (e == 'd') return OneOf(Digits());
        if (std::strchr("DwWsSbBhHvVRAzZGKXntrfea", e) != nullptr) return {};
        return GiveUp();
    }

    // How this reckoning takes a single byte of a class: whether it follows it, and whether it
    // knows the byte (an escape of a letter that is no control character is not followed into
    // its byte).
    enum class Follow { kExact, kInexact, kGiveUp };
    static Follow ClassByte(const tn_pattern::Character& character) {
        const char e = character.escape;
        if (IsPlainByte(character) || IsControlEscape(e)) return Follow::kExact;
        if (e == 'x') return character.hex_pair ? Follow::kExact : Follow::kGiveUp;
        if (std::strchr("pPQEcNo", e) != nullptr) return Follow::kGiveUp;
        return Follow::kInexact;
    }

    // "[...]": one byte of its members (of the others when it is negated), when they are single
    // bytes, ranges of them and "\d". A class holding another escape of a letter names no set; one
    // holding "\p", "\c", a POSIX class and the like is beyond this reckoning.
    Needs Class(const Item& item) {
        bool exact = true;
        for (uint32_t m = item.first; m < item.first + item.members; ++m) {
            const ClassMember& member = p_.member(m);
            Follow follow = Follow::kExact;
            switch (member.kind) {
                case ClassMember::Kind::kPosix:
                    follow = Follow::kGiveUp;
                    break;
                case ClassMember::Kind::kEscapeSet:
                    follow = member.first.escape == 'd'                          ? Follow::kExact
                             : std::strchr("pP", member.first.escape) != nullptr ? Follow::kGiveUp
                                                                                 : Follow::kInexact;
                    break;
                case ClassMember::Kind::kCharacter:
                    follow = ClassByte(member.first);
                    break;
                case ClassMember::Kind::kRange:
                    follow = std::max(ClassByte(member.first), ClassByte(member.last));
                    break;
            }
            if (follow == Follow::kGiveUp) return GiveUp();
            exact = exact && follow == Follow::kExact;
        }
        if (!exact) return {};
        return OneOf(p_.ClassBytes(item));
    }

    // A verb that steers the search's backtracking ("(*SKIP)", "(*FAIL)", ...) consumes no text:
    // it needs nothing, and a match needs what the items about it need. Any other (a verb that
    // ends the match early, one with a name, an option setting) is beyond this reckoning.
    Needs Verb(const Item& item) {
        const std::string_view text = p_.Text(item);
        const std::string_view name = text.substr(2, text.size() - 3);
        for (const std::string_view verb : {"SKIP", "FAIL", "F", "PRUNE", "COMMIT", "THEN"}) {
            if (name == verb) return {};
        }
        return GiveUp();
    }

    const Pattern& p_;
    bool given_up_ = false;
};

// Reckons the bytes that a match of a pattern can consist of (MatchBytes), or those it can hold
// before the first place it holds a given byte that every match holds (LeadBytes), over its
// reading: every byte a consuming item outside lookarounds may take, up to and including the
// first item that surely takes the given byte. What it does not follow makes it give up, and then
// every byte may be taken.
class MatchBytesReckoner {
  public:
    using Bytes = std::bitset<256>;

    // `anchor`: the byte that every match holds, or -1 for the bytes of the whole match.
    MatchBytesReckoner(const Pattern& pattern, int anchor) : p_(pattern), anchor_(anchor) {}

    Bytes Reckon() {
        if (p_.malformed() || p_.options() || p_.quoting() || p_.comments() || p_.verbs()) {
            return Bytes().set();
        }
        const Part part = Alternatives(p_.top());
        if (given_up_ || (anchor_ >= 0 && !part.anchored)) return Bytes().set();
        return part.bytes;
    }

    // The bytes that `item`, one that is not in parentheses, may take: a byte, a class of bytes,
    // ranges of them and the escapes of sets ("\d", "\s", ...) and of control characters; nothing
    // for an assertion. False for anything else ("." , "\x41", "\p{L}", a reference).
    static bool ItemBytes(const Pattern& pattern, const Item& item, Bytes& bytes) {
        bytes.reset();
        switch (item.kind) {
            case ItemKind::kCharacter: {
                const tn_pattern::Character& character = item.character;
                if (IsPlainByte(character) || IsControlEscape(character.escape)) {
                    bytes.set(static_cast<unsigned char>(character.byte));
                    return true;
                }
                if (tn_pattern::EscapeSet(character.escape, bytes)) return true;
                return std::strchr("bBAzZ", character.escape) != nullptr;
            }
            case ItemKind::kCircumflex:
            case ItemKind::kDollar:
                return true;
            case ItemKind::kClass:
                for (uint32_t m = item.first; m < item.first + item.members; ++m) {
                    const ClassMember& member = pattern.member(m);
                    switch (member.kind) {
                        case ClassMember::Kind::kPosix:
                            return false;
                        case ClassMember::Kind::kEscapeSet:
                            if (std::strchr("pP", member.first.escape) != nullptr) return false;
                            break;
                        case ClassMember::Kind::kRange:
                            if (!ClassByte(member.last)) return false;
                            [[fallthrough]];
                        case ClassMember::Kind::kCharacter:
                            if (!ClassByte(member.first)) return false;
                            break;
                    }
                }
                bytes = pattern.ClassBytes(item);
                return true;
            default:
                return false;
        }
    }

  private:
    // What a piece of pattern may take (before the anchor, when one is given) and whether it surely
    // takes the anchor.
    struct Part {
        Bytes bytes;
        bool anchored = false;
    };

    // Whether a single byte of a class is followed: written by itself, escaped without a letter,
    // or one control character ("\b" is the backspace there).
    static bool ClassByte(const tn_pattern::Character& character) {
        return IsPlainByte(character) || IsControlEscape(character.escape) ||
               character.escape == 'b';
    }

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

    Part Alternatives(uint32_t first) {
        Part part = Sequence(p_.branch(first));
        for (uint32_t b = p_.branch(first).next; b != kNone && !given_up_; b = p_.branch(b).next) {
            const Part branch = Sequence(p_.branch(b));
            part.bytes |= branch.bytes;
            part.anchored = part.anchored && branch.anchored;
        }
        return part;
    }

    // Items one after another: what they take up to the first that surely takes the anchor.
    Part Sequence(const Branch& branch) {
        Part part;
        for (uint32_t i = branch.first_item; i != kNone && !given_up_; i = p_.item(i).next) {
            const Item& read = p_.item(i);
            Part item = Atom(read);
            if (given_up_) break;
            if (read.quantifier.zero) item.anchored = false;
            if (part.anchored) continue;  // after the anchor: read past
            part.bytes |= item.bytes;
            part.anchored = item.anchored;
        }
        return part;
    }

    // An item: its bytes; a group's when it is part of the match, a lookaround's read past.
    Part Atom(const Item& item) {
        if (item.kind == ItemKind::kGroup) {
            if (IsConsumingGroup(item.group)) return Alternatives(item.first);
            if (IsLookaround(item.group)) {
                Alternatives(item.first);
                return {};
            }
        } else {
            Bytes bytes;
            if (ItemBytes(p_, item, bytes)) return Taking(bytes);
        }
        given_up_ = true;
        return {};
    }

    const Pattern& p_;
    int anchor_;
    bool given_up_ = false;
};

// Reckons strings one of which every text that a pattern matches in holds (RequiredStrings), over
// its reading: the strings that a run of items can only match one of (literal bytes, small
// classes, alternatives of those), and those of a lookaround that must hold, wherever they stand
// in every branch. What it does not follow tells nothing; what changes how the items match
// (option settings, verbs, quoting, comments) makes it give up.
class RequiredStringsReckoner {
  public:
    // At most this many strings in a set: larger ones tell little and cost a long look.
    static constexpr std::size_t kMaxStrings = 64;

    // What a piece of pattern tells: `exact`, when known, holds every string the piece can match
    // (the empty one for an assertion); `one_of`, when known, strings one of which the text holds
    // wherever the piece matches.
    struct Strings {
        std::optional<std::vector<std::string>> exact;
        std::optional<std::vector<std::string>> one_of;
    };

    explicit RequiredStringsReckoner(const Pattern& pattern) : p_(pattern) {}

    std::vector<std::string> Reckon() {
        if (p_.malformed() || p_.options() || p_.quoting() || p_.comments() || p_.verbs()) {
            return {};
        }
        std::optional<std::vector<std::string>> found = Alternatives(p_.top()).one_of;
        if (!found) return {};
        // A string that holds another of the set adds nothing: the text then holds the other.
        std::vector<std::string> kept;
        for (const std::string& s : *found) {
            bool holds_another = false;
            for (const std::string& other : *found) {
                holds_another = holds_another || (other != s && s.find(other) != std::string::npos);
            }
            if (!holds_another) kept.push_back(s);
        }
        return kept;
    }

    // How unlikely a text is to hold one of `strings`, roughly, in bits: higher is better. A set
    // holding the empty string tells nothing.
    static double Rarity(const std::vector<std::string>& strings) {
        double chance = 0;
        for (const std::string& s : strings) {
            if (s.empty()) return 0;
            int bits = 0;
            for (const char c : s) bits += ByteRarity(static_cast<unsigned char>(c));
            chance += std::ldexp(1.0, -bits);
        }
        return strings.empty() ? 0 : -std::log2(chance);
    }

    // How unlikely a byte is at a place of a text, roughly, in bits: the blank, lower-case letters
    // and digits (which the texts that rules of numbers look at hold) least, signs most.
    static int ByteRarity(unsigned char b) {
        if (b == ' ') return 2;
        if ((b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) return 4;
        if (b >= 0x80 && b <= 0xBF) return 4;
        if (b == 0xD0 || b == 0xD1) return 3;
        if (b >= 0xC0 || b == '.' || b == ',') return 5;
        if (b >= 'A' && b <= 'Z') return 6;
        if (b < 0x20 || b == 0x7F) return 9;
        return 7;
    }

  private:
    using Set = std::vector<std::string>;

    static Strings Exact(Set strings) {
        std::sort(strings.begin(), strings.end());
        strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
        Strings out;
        out.exact = strings;
        out.one_of = std::move(strings);
        return out;
    }

    static Strings Empty() { return Exact({std::string()}); }

    // Every string of `a` followed by every string of `b`, or none when there are too many.
    static std::optional<Set> Cross(const Set& a, const Set& b) {
        if (a.size() * b.size() > kMaxStrings) return std::nullopt;
        Set out;
        for (const std::string& x : a) {
            for (const std::string& y : b) out.push_back(x + y);
        }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }

    // Keeps in `best` the rarer of it and `candidate`.
    static void Prefer(std::optional<Set>& best, const std::optional<Set>& candidate) {
        if (!candidate || Rarity(*candidate) <= 0) return;
        if (!best || Rarity(*candidate) > Rarity(*best)) best = candidate;
    }

    // `all` and `more` together, in order, each string once. The sets come in order (every set
    // is made so), and merging them spares a sort of the whole at each branch of a long
    // alternation.
    static void Join(Set& all, const Set& more) {
        const auto middle = static_cast<std::ptrdiff_t>(all.size());
        all.insert(all.end(), more.begin(), more.end());
        if (std::is_sorted(all.begin(), all.begin() + middle) &&
            std::is_sorted(all.begin() + middle, all.end())) {
            std::inplace_merge(all.begin(), all.begin() + middle, all.end());
        } else {
            std::sort(all.begin(), all.end());
        }
        all.erase(std::unique(all.begin(), all.end()), all.end());
    }

    Strings Alternatives(uint32_t first) {
        Strings all = Sequence(p_.branch(first));
        for (uint32_t b = p_.branch(first).next; b != kNone; b = p_.branch(b).next) {
            const Strings branch = Sequence(p_.branch(b));
            if (all.exact && branch.exact &&
                all.exact->size() + branch.exact->size() <= kMaxStrings) {
                Join(*all.exact, *branch.exact);
            } else {
                all.exact.reset();
            }
            if (all.one_of && branch.one_of && Rarity(*branch.one_of) > 0 &&
                all.one_of->size() + branch.one_of->size() <= kMaxStrings) {
                Join(*all.one_of, *branch.one_of);
            } else {
                all.one_of.reset();
            }
        }
        if (all.one_of && Rarity(*all.one_of) <= 0) all.one_of.reset();
        return all;
    }

    // The rarest set so far, with its rarity, which Prefer would reckon again at each candidate.
    struct Rarest {
        std::optional<Set> set;
        double rarity = 0;

        void Prefer(const std::optional<Set>& candidate) {
            if (!candidate) return;
            const double candidate_rarity = Rarity(*candidate);
            if (candidate_rarity <= 0 || (set && candidate_rarity <= rarity)) return;
            set = candidate;
            rarity = candidate_rarity;
        }
    };

    // Items one after another: the strings of each run of items whose strings are known joined,
    // and of those and what each other item needs, the rarest.
    Strings Sequence(const Branch& branch) {
        std::optional<Set> run = Set{std::string()};  // the run of items so far, when known
        bool exact = true;
        Rarest best;
        for (uint32_t i = branch.first_item; i != kNone; i = p_.item(i).next) {
            const Strings item = Repeated(p_.item(i));
            if (item.exact) {
                std::optional<Set> joined = Cross(*run, *item.exact);
                if (!joined) {
                    // Too many joined: the run so far and this item's strings each stand apart.
                    best.Prefer(run);
                    exact = false;
                    joined = item.exact;
                }
                run = std::move(joined);
            } else {
                best.Prefer(run);
                exact = false;
                run = Set{std::string()};
            }
            best.Prefer(item.one_of);
        }
        best.Prefer(run);
        Strings out;
        if (exact) out.exact = std::move(run);
        out.one_of = std::move(best.set);
        return out;
    }

    // An item with its quantifier: one that may be left out needs nothing, one repeated needs
    // what it needs once.
    Strings Repeated(const Item& item) {
        Strings once = Atom(item);
        const tn_pattern::Quantifier& q = item.quantifier;
        if (!q.present) return once;
        if (q.zero) {
            Strings out;
            if (once.exact && q.max == 1) {
                Set strings = *once.exact;
                strings.emplace_back();
                out.exact = Exact(std::move(strings)).exact;
            }
            return out;
        }
        Strings out;
        out.one_of = once.one_of;
        if (once.exact && q.min == q.max) {
            std::optional<Set> joined = Set{std::string()};
            for (uint32_t k = 0; k < q.min && joined; ++k) joined = Cross(*joined, *once.exact);
            out.exact = joined;
            if (joined) Prefer(out.one_of, joined);
        }
        return out;
    }

    Strings Atom(const Item& item) {
        switch (item.kind) {
            case ItemKind::kCharacter:
                return Character(item.character);
            case ItemKind::kClass: {
                std::bitset<256> bytes;
                if (!MatchBytesReckoner::ItemBytes(p_, item, bytes)) return {};
                return BytesOf(bytes);
            }
            case ItemKind::kCircumflex:
            case ItemKind::kDollar:
                return Empty();
            case ItemKind::kGroup:
                if (IsConsumingGroup(item.group)) return Alternatives(item.first);
                if (item.group == GroupKind::kLookahead || item.group == GroupKind::kLookbehind) {
                    // It matches nothing, but what it looks at is in the text.
                    Strings out = Empty();
                    out.one_of = Alternatives(item.first).one_of;
                    return out;
                }
                if (item.group == GroupKind::kNegativeLookahead ||
                    item.group == GroupKind::kNegativeLookbehind) {
                    return Empty();
                }
                return {};
            default:
                return {};
        }
    }

    // A byte written by itself, escaped or in hex; an assertion of one letter matches the empty
    // string; the escapes of sets their bytes; anything else tells nothing.
    Strings Character(const tn_pattern::Character& character) {
        const char e = character.escape;
        if (character.byte >= 0 &&
            (IsPlainByte(character) || IsControlEscape(e) || (e == 'x' && character.hex_pair))) {
            return Exact({std::string(1, static_cast<char>(character.byte))});
        }
        if (character.byte < 0 && e != '\0' && std::strchr("bBAzZGK", e) != nullptr) {
            return Empty();
        }
        std::bitset<256> bytes;
        if (tn_pattern::EscapeSet(e, bytes)) return BytesOf(bytes);
        return {};
    }

    // One byte of a set: its strings of one byte each, exact when they are few.
    static Strings BytesOf(const std::bitset<256>& bytes) {
        if (bytes.none() || bytes.count() > kMaxStrings) return {};
        Set strings;
        for (std::size_t b = 0; b < 256; ++b) {
            if (bytes.test(b)) strings.emplace_back(1, static_cast<char>(b));
        }
        return Exact(std::move(strings));
    }

    const Pattern& p_;
};

// Whether the branches from `first` hold a capturing group that is, or is inside, an atomic group
// or a possessive repeat of a group (`inside`: they are inside one).
// PCRE's machine code may keep what such a group took in an attempt that failed at an earlier
// place, which a search anchored at the later place does not see.
bool CapturesInPossessive(const Pattern& p, uint32_t first, bool inside) {
    for (uint32_t b = first; b != kNone; b = p.branch(b).next) {
        for (uint32_t i = p.branch(b).first_item; i != kNone; i = p.item(i).next) {
            const Item& item = p.item(i);
            if (item.kind != ItemKind::kGroup) continue;
            const bool possessive =
                inside || item.group == GroupKind::kAtomic || item.quantifier.possessive;
            if (possessive &&
                (item.group == GroupKind::kCapture || item.group == GroupKind::kNamed)) {
                return true;
            }
            if (CapturesInPossessive(p, item.first, possessive)) return true;
        }
    }
    return false;
}

// The bytes that can stand just before a match, as the lookbehinds that open each of the branches
// from `first` tell them ((?<=...) whose every branch ends in one byte or class, (?<!X) of one byte
// or class), and whether a match can start where the text starts.
struct Preceding {
    std::bitset<256> bytes;
    bool at_start = true;
};

Preceding PrecedingOf(const Pattern& p, uint32_t first) {
    Preceding all;
    all.bytes.set();
    Preceding out;
    out.at_start = false;
    for (uint32_t b = first; b != kNone; b = p.branch(b).next) {
        Preceding here = all;
        for (uint32_t i = p.branch(b).first_item; i != kNone; i = p.item(i).next) {
            const Item& item = p.item(i);
            if (item.kind != ItemKind::kGroup) break;
            if (item.group == GroupKind::kLookbehind ||
                item.group == GroupKind::kNegativeLookbehind) {
                // A quantified assertion ("(?<=a){0,3}") may be left out: it tells nothing.
                if (item.quantifier.present) return all;
                if (item.group == GroupKind::kLookbehind) {
                    std::bitset<256> last;
                    for (uint32_t a = item.first; a != kNone; a = p.branch(a).next) {
                        uint32_t final = kNone;
                        for (uint32_t k = p.branch(a).first_item; k != kNone; k = p.item(k).next) {
                            final = k;
                        }
                        if (final == kNone) return all;
                        const Item& ending = p.item(final);
                        std::bitset<256> bytes;
                        if (ending.quantifier.zero || IsParenthesised(ending) ||
                            !MatchBytesReckoner::ItemBytes(p, ending, bytes) || bytes.all() ||
                            bytes.none()) {
                            return all;
                        }
                        last |= bytes;
                    }
                    here.bytes &= last;
                    here.at_start = false;
                } else {
                    const Branch& only = p.branch(item.first);
                    std::bitset<256> bytes;
                    if (only.next == kNone && only.first_item != kNone) {
                        const Item& forbidden = p.item(only.first_item);
                        if (forbidden.next == kNone && !forbidden.quantifier.present &&
                            !IsParenthesised(forbidden) &&
                            MatchBytesReckoner::ItemBytes(p, forbidden, bytes) && !bytes.all()) {
                            here.bytes &= ~bytes;
                        }
                    }
                }
                continue;
            }
            if ((item.group == GroupKind::kNonCapture || item.group == GroupKind::kBranchReset) &&
                !item.quantifier.present) {
                // A group that opens the branch: what opens its own branches.
                const Preceding inner = PrecedingOf(p, item.first);
                here.bytes &= inner.bytes;
                here.at_start = here.at_start && inner.at_start;
            }
            break;
        }
        out.bytes |= here.bytes;
        out.at_start = out.at_start || here.at_start;
    }
    return out;
}

// What every match of `pattern` needs: the bytes it needs each of, and a set it needs one of.
struct RequiredOf {
    std::bitset<256> all;
    std::bitset<256> one_of;
};

RequiredOf Required(const Pattern& pattern) {
    const RequiredBytesReckoner::Needs needs = RequiredBytesReckoner(pattern).Reckon();
    return {needs.all, needs.known ? needs.one_of : std::bitset<256>()};
}

// Whether an item of the branches from `first`, or of the groups in them, passes `test`.
template <typename Test>
bool HoldsItem(const Pattern& p, uint32_t first, const Test& test) {
    for (uint32_t b = first; b != kNone; b = p.branch(b).next) {
        for (uint32_t i = p.branch(b).first_item; i != kNone; i = p.item(i).next) {
            const Item& item = p.item(i);
            if (test(item) || (item.kind == ItemKind::kGroup && HoldsItem(p, item.first, test))) {
                return true;
            }
        }
    }
    return false;
}

// Whether the pattern may move the start PCRE reports for a match away from where the match began
// ("\K", which a reading that gave up may hide).
bool MovesStart(const Pattern& pattern) {
    return pattern.malformed() || HoldsItem(pattern, pattern.top(), [](const Item& item) {
               return item.kind == ItemKind::kCharacter && item.character.escape == 'K' &&
                      item.character.byte < 0;
           });
}

std::bitset<256> PrecedingBytesOf(const Pattern& pattern, bool* at_start) {
    // An option setting ("(?i)", which also reaches the branches after it) changes what the items
    // of a lookbehind are, and a verb what it matches ("(*ACCEPT)"); quoting is not followed; "\K"
    // moves the start of the match past the place the lookbehinds looked behind: such a pattern
    // tells nothing here.
    if (pattern.options() || pattern.quoting() || pattern.verbs() || MovesStart(pattern)) {
        if (at_start != nullptr) *at_start = true;
        return std::bitset<256>().set();
    }
    const Preceding preceding = PrecedingOf(pattern, pattern.top());
    if (at_start != nullptr) *at_start = preceding.at_start;
    return preceding.bytes;
}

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

std::bitset<256> RequiredBytes(std::string_view pattern) { return Required(Pattern(pattern)).all; }

std::bitset<256> RequiredOneOf(std::string_view pattern) {
    return Required(Pattern(pattern)).one_of;
}

std::vector<std::string> RequiredStrings(std::string_view pattern) {
    return RequiredStringsReckoner(Pattern(pattern)).Reckon();
}

TnStringSet::TnStringSet(std::vector<std::string> strings) {
    std::sort(strings.begin(), strings.end());
    strings.erase(std::unique(strings.begin(), strings.end()), strings.end());
    // A string that holds another of the set adds nothing: a text holding it holds the other. Then
    // no string is the start of another, and at most one can stand at a place.
    for (const std::string& s : strings) {
        // Every text holds the empty string: such a set asks nothing.
        if (s.empty()) return;
        bool holds_another = false;
        for (const std::string& other : strings) {
            holds_another = holds_another || (other != s && s.find(other) != std::string::npos);
        }
        if (!holds_another) strings_.push_back(s);
    }
    // Each string is looked for where the text holds one of its bytes that are rare in text,
    // chosen so that the text is read through for as few bytes as can be: first the byte most of
    // the strings hold. A set with a string of common bytes only (letters, blanks), or that needs
    // more than a few bytes, is not looked for.
    auto rarity = [](unsigned char b) { return RequiredStringsReckoner::ByteRarity(b); };
    std::vector<bool> placed(strings_.size(), false);
    std::size_t left = strings_.size();
    while (left > 0) {
        std::array<int, 256> holders{};
        for (std::size_t k = 0; k < strings_.size(); ++k) {
            if (placed[k]) continue;
            std::bitset<256> held;
            for (const char c : strings_[k]) held.set(static_cast<unsigned char>(c));
            for (std::size_t b = 0; b < 256; ++b) holders[b] += held.test(b);
        }
        int pivot = -1;
        for (int b = 0; b < 256; ++b) {
            const auto byte = static_cast<unsigned char>(b);
            if (holders[b] == 0 || rarity(byte) < kRarePivot) continue;
            if (pivot < 0 || holders[b] > holders[pivot] ||
                (holders[b] == holders[pivot] &&
                 rarity(byte) > rarity(static_cast<unsigned char>(pivot)))) {
                pivot = b;
            }
        }
        if (pivot < 0 || pivots_.size() == kMaxPivots) {
            strings_.clear();
            groups_.clear();
            pivots_.clear();
            return;
        }
        const auto byte = static_cast<unsigned char>(pivot);
        pivots_.push_back(byte);
        for (std::size_t k = 0; k < strings_.size(); ++k) {
            const std::size_t at = strings_[k].find(static_cast<char>(byte));
            if (placed[k] || at == std::string::npos) continue;
            placed[k] = true;
            --left;
            auto group = std::find_if(groups_.begin(), groups_.end(), [&](const Group& g) {
                return g.pivot == byte && g.pivot_at == at;
            });
            if (group == groups_.end())
                group = groups_.insert(groups_.end(), Group{byte, at, {}, {}, {}, false});
            group->strings.push_back(strings_[k]);
            group->first_bytes.set(static_cast<unsigned char>(strings_[k][0]));
            if (at + 1 < strings_[k].size()) {
                group->next_bytes.set(static_cast<unsigned char>(strings_[k][at + 1]));
            } else {
                group->next_bytes.set();
                group->may_end = true;
            }
        }
    }
}

bool TnStringSet::MayBeIn(std::string_view text) const {
    if (strings_.empty()) return true;
    // A look through a place costs about what a search spends on a few bytes of text: the look
    // goes on while the places are few beside the text's length.
    const std::size_t most_places = std::max<std::size_t>(kMaxPlaces, text.size() / kBytesPerPlace);
    std::size_t places = 0;
    for (const unsigned char pivot : pivots_) {
        for (std::size_t place = text.find(static_cast<char>(pivot));
             place != std::string_view::npos;
             place = text.find(static_cast<char>(pivot), place + 1)) {
            // A text that holds the pivots at many places is left to the rule's search, which
            // looks near such bytes too.
            if (++places > most_places) return true;
            for (const Group& group : groups_) {
                if (group.pivot != pivot || place < group.pivot_at) continue;
                const std::size_t from = place - group.pivot_at;
                if (!group.first_bytes.test(static_cast<unsigned char>(text[from]))) continue;
                if (place + 1 < text.size()
                        ? !group.next_bytes.test(static_cast<unsigned char>(text[place + 1]))
                        : !group.may_end) {
                    continue;
                }
                // The string that can start there is the last one not after the text from there
                // on, as none starts another.
                const std::string_view rest = text.substr(from);
                const auto after = std::upper_bound(
                    group.strings.begin(), group.strings.end(), rest,
                    [](std::string_view a, const std::string& b) { return a < b; });
                if (after != group.strings.begin() &&
                    rest.substr(0, (after - 1)->size()) == *(after - 1)) {
                    return true;
                }
            }
        }
    }
    return false;
}

std::bitset<256> MatchBytes(std::string_view pattern) {
    return MatchBytesReckoner(Pattern(pattern), -1).Reckon();
}

std::bitset<256> LeadBytes(std::string_view pattern, char anchor) {
    return MatchBytesReckoner(Pattern(pattern), static_cast<unsigned char>(anchor)).Reckon();
}

std::bitset<256> PrecedingBytes(std::string_view pattern, bool* at_start) {
    return PrecedingBytesOf(Pattern(pattern), at_start);
}

bool TextBytes::Holds(char byte) {
    if (!present_known_) FindPresent();
    return present_.test(static_cast<unsigned char>(byte));
}

void TextBytes::FindPresent() {
    // How often each byte stands, counted as the text is read (a byte and an addition each) and
    // packed into bits at the end: setting a bit per byte of the text took several times the
    // instructions, and a second pass for the counts, which the search near a required byte asks
    // for in most texts, cost as much again.
    counts_.fill(0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    const std::size_t size = text_.size();
    std::size_t i = 0;
    for (; i + 4 <= size; i += 4) {
        ++counts_[bytes[i]];
        ++counts_[bytes[i + 1]];
        ++counts_[bytes[i + 2]];
        ++counts_[bytes[i + 3]];
    }
    for (; i < size; ++i) ++counts_[bytes[i]];
    counted_ = true;
    uint64_t words[4] = {0, 0, 0, 0};
#ifdef __SSE2__
    // Saturating packs keep a count that is not zero from becoming zero, whatever its sign.
    const __m128i zero = _mm_setzero_si128();
    for (int k = 0; k < 16; ++k) {
        const auto* at = reinterpret_cast<const __m128i*>(counts_.data() + 16 * k);
        const __m128i low = _mm_packs_epi32(_mm_loadu_si128(at), _mm_loadu_si128(at + 1));
        const __m128i high = _mm_packs_epi32(_mm_loadu_si128(at + 2), _mm_loadu_si128(at + 3));
        const __m128i absent = _mm_cmpeq_epi8(_mm_packs_epi16(low, high), zero);
        const auto bits = static_cast<uint64_t>(static_cast<uint16_t>(~_mm_movemask_epi8(absent)));
        words[k / 4] |= bits << (16 * (k % 4));
    }
#else
    for (int b = 0; b < 256; ++b) {
        if (counts_[b] != 0) words[b / 64] |= uint64_t{1} << (b % 64);
    }
#endif
    std::copy(words, words + 4, present_words_);
    present_ = std::bitset<256>(words[3]);
    for (int w = 2; w >= 0; --w) {
        present_ <<= 64;
        present_ |= std::bitset<256>(words[w]);
    }
    present_known_ = true;
}

bool TextBytes::HoldsAnyOf(const std::bitset<256>& bytes) {
    if (!present_known_) FindPresent();
    return (present_ & bytes).any();
}

namespace {

// PCRE's study of a compiled pattern, with machine code where it can make it (unless `machine_code`
// is false) and the recursion limit of every search; null when it learnt nothing.
PcreExtraPtr Study(pcre* pattern, bool machine_code = true) {
    const char* study_error = nullptr;
    PcreExtraPtr study(
        pcre_study(pattern, (machine_code ? PCRE_STUDY_JIT_COMPILE : 0) | PCRE_STUDY_EXTRA_NEEDED,
                   &study_error));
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

namespace {

// pcre_compile of `source` into `rule.pattern`; on failure PCRE's complaint printed and kept.
bool CompileOnly(const std::string& source, TnRule& rule) {
    const char* error_text = nullptr;
    int error_offset = 0;
    rule.study.reset();
    rule.byte_mode = false;
    rule.moves_start = false;
    rule.pattern.reset(pcre_compile(source.c_str(), 0, &error_text, &error_offset, nullptr));
    if (rule.pattern == nullptr) {
        rule.error_text = error_text;
        rule.error_offset = error_offset;
        PrintOut(std::string(error_text != nullptr ? error_text : "pcre_compile failed") + " at " +
                 std::to_string(error_offset) + "\n");
        return false;
    }
    return true;
}

}  // namespace

bool CheckPattern(const std::string& source, TnRule& rule) {
    const bool compiled = CompileOnly(source, rule);
    rule.pattern.reset();
    return compiled;
}

namespace {

// What tells whether a text may hold a match of the compiled `rule.pattern` (what the index and
// MayMatch read): the bytes it requires, those it requires one of, the bytes a match starts with;
// and the study that told those, with machine code or without. The bytes that every match holds
// within itself too (PCRE's required character may stand in a lookahead, outside the match), which
// the same reckoning tells.
void ReckonNeeds(const tn_pattern::Pattern& syntax, TnRule& rule, bool machine_code) {
    unsigned long pattern_options = 0;
    rule.byte_mode =
        pcre_fullinfo(rule.pattern.get(), nullptr, PCRE_INFO_OPTIONS, &pattern_options) == 0 &&
        (pattern_options & PCRE_UTF8) == 0;
    // PCRE itself looks for its required character only a little way ahead of each start, and
    // never for what a branch of alternatives needs: a long text without either would be searched
    // at every place the pattern can start.
    const RequiredOf needs = Required(syntax);
    std::bitset<256> required_bytes = needs.all;
    rule.held_bytes.clear();
    for (std::size_t b = 0; b < 256; ++b) {
        if (needs.all.test(b)) rule.held_bytes += static_cast<char>(b);
    }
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
    const std::bitset<256>& one_of = needs.one_of;
    rule.required_one_of.clear();
    rule.required_one_of_set.reset();
    if ((one_of & required_bytes).none()) {
        rule.required_one_of_set = one_of;
        for (std::size_t b = 0; b < 256; ++b) {
            if (one_of.test(b)) rule.required_one_of += static_cast<char>(b);
        }
    }
    // The bytes a match starts with are the same with machine code and without.
    rule.study = Study(rule.pattern.get(), machine_code);
    rule.start_bytes = StartBytes(rule.pattern.get(), rule.study.get());
    rule.start_byte_list.clear();
    for (std::size_t b = 0; b < 256; ++b) {
        if (rule.start_bytes.test(b)) rule.start_byte_list += static_cast<char>(b);
    }
}

// What the search of a rule reckons from its pattern's reading (the mutable fields but the
// machine code and the anchored pattern).
void ReckonSearchOf(const tn_pattern::Pattern& syntax, const TnRule& rule) {
    rule.match_bytes = MatchBytesReckoner(syntax, -1).Reckon();
    rule.lead_bytes.clear();
    for (const char byte : rule.held_bytes) {
        std::bitset<256> lead =
            MatchBytesReckoner(syntax, static_cast<unsigned char>(byte)).Reckon();
        if (lead.all()) lead = rule.match_bytes;
        rule.lead_bytes.push_back(lead);
    }
    rule.preceding_bytes = PrecedingBytesOf(syntax, &rule.starts_at_text_start);
    // Strings of one byte each say no more than the bytes above; a set holding one of those says
    // little more.
    std::vector<std::string> strings = RequiredStringsReckoner(syntax).Reckon();
    const bool long_enough = std::all_of(strings.begin(), strings.end(),
                                         [](const std::string& s) { return s.size() >= 2; });
    rule.required_strings = long_enough ? TnStringSet(std::move(strings)) : TnStringSet();
    rule.moves_start = MovesStart(syntax);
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
    rule.anchorable = !rule.held_bytes.empty() && !rule.match_bytes.all() && !first_is_required &&
                      !CapturesInPossessive(syntax, syntax.top(), false);
}

// The pattern compiled anchored, with its study, where the rule is searched so.
void CompileAnchoredOf(const std::string& source, const TnRule& rule) {
    rule.anchored.reset();
    rule.anchored_study.reset();
    if (!rule.anchorable) return;
    const char* error_text = nullptr;
    int error_offset = 0;
    rule.anchored.reset(
        pcre_compile(source.c_str(), PCRE_ANCHORED, &error_text, &error_offset, nullptr));
    if (rule.anchored != nullptr) rule.anchored_study = Study(rule.anchored.get());
}

}  // namespace

bool CompilePattern(const std::string& source, TnRule& rule, SearchPrep prep) {
    rule.pending.reset();
    rule.made.Reset();
    if (!CompileOnly(source, rule)) return false;
    // One reading of the pattern serves every reckoning.
    const tn_pattern::Pattern syntax(source);
    ReckonNeeds(syntax, rule, prep == SearchPrep::kNow);
    if (prep == SearchPrep::kNow) {
        ReckonSearchOf(syntax, rule);
        CompileAnchoredOf(source, rule);
    } else {
        if (!rule.source || *rule.source != source) rule.source = source;
        rule.pending = std::make_unique<TnRule::Pending>();
    }
    return true;
}

void TnRule::ReckonSearch() const {
    if (made.Has(Made::kReckoned) || pending == nullptr || pattern == nullptr) return;
    std::call_once(pending->reckoned, [this] {
        const tn_pattern::Pattern syntax(*source);
        ReckonSearchOf(syntax, *this);
    });
    made.Add(Made::kReckoned);
}

void TnRule::MakeMachineCode() const {
    if (made.Has(Made::kMachineCode) || pending == nullptr || pattern == nullptr) return;
    std::call_once(pending->machine_code, [this] { study = Study(pattern.get()); });
    made.Add(Made::kMachineCode);
}

void TnRule::CompileAnchored() const {
    if (made.Has(Made::kAnchored) || pending == nullptr || pattern == nullptr) return;
    ReckonSearch();
    std::call_once(pending->anchored, [this] { CompileAnchoredOf(*source, *this); });
    made.Add(Made::kAnchored);
}

void TnRule::PrepareSearch() const {
    ReckonSearch();
    MakeMachineCode();
    CompileAnchored();
}

std::string_view TnMatchList::Group(const TnMatch& match, int32_t group,
                                    std::string_view text) const {
    if (group < 0 || group >= match.group_count) return {};
    const int32_t start = pairs[match.first_pair + 2 * group];
    const int32_t end = pairs[match.first_pair + 2 * group + 1];
    if (start < 0 || end < start) return {};
    return text.substr(start, end - start);
}

namespace {

// FindMatches for a rule whose pattern holds "\K", which in an assertion makes PCRE report a start
// that is not where the match began: before the place the search started (the match, empty there,
// is found again when the next search starts at its end), or after the match's end. The first is
// recorded once, the second counts as none; a search that ended no further than it started is
// followed by one a character on.
int FindMovedMatches(const TnRule& rule, int32_t rule_index, std::string_view text,
                     TnMatchList& out) {
    const int length = static_cast<int>(text.size());
    pcre_jit_stack* const stack = ThreadJitStack(nullptr);
    int offsets[kOffsetVectorSize];
    int found = 0;
    int start = 0;
    for (;;) {
        const int groups = Exec(rule.pattern.get(), rule.study.get(), rule.byte_mode, stack, text,
                                start, 0, offsets);
        if (groups <= 0) {
            if (groups < 0 && groups != PCRE_ERROR_NOMATCH) out.cut_short = true;
            break;
        }
        const TnMatch* last = found > 0 ? &out.matches.back() : nullptr;
        if (offsets[0] <= offsets[1] &&
            (last == nullptr || last->start != offsets[0] || last->end != offsets[1])) {
            out.matches.push_back({rule_index, rule.number, offsets[0], offsets[1], groups,
                                   static_cast<int32_t>(out.pairs.size())});
            out.pairs.insert(out.pairs.end(), offsets, offsets + 2 * groups);
            ++found;
        }
        if (offsets[1] >= length) break;
        start = offsets[1] > start ? offsets[1] : NextCharacter(text, std::max(offsets[1], start));
    }
    return found > 0 ? found : -1;
}

}  // namespace

int FindMatches(const TnRule& rule, int32_t rule_index, std::string_view text, TnMatchList& out,
                TextBytes* text_bytes) {
    if (text_bytes == nullptr) {
        TextBytes own(text);
        return FindMatches(rule, rule_index, text, out, &own);
    }
    if (rule.pattern == nullptr || !MayMatch(rule, text_bytes->Present())) return -1;
    return FindCandidateMatches(rule, rule_index, text, out, *text_bytes);
}

int FindCandidateMatches(const TnRule& rule, int32_t rule_index, std::string_view text,
                         TnMatchList& out, TextBytes& text_bytes) {
    // Offsets are int32 throughout: a longer text is left alone.
    if (rule.pattern == nullptr || text.size() > static_cast<std::size_t>(INT32_MAX)) return -1;
    rule.ReckonSearch();
    if (!rule.required_strings.MayBeIn(text)) return -1;
    rule.MakeMachineCode();
    if (rule.moves_start) return FindMovedMatches(rule, rule_index, text, out);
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
    const bool windowed = rule.anchorable && rule.study != nullptr &&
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
        TextBytes& bytes = text_bytes;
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
        rule.CompileAnchored();
        windowed_here = rule.anchored != nullptr;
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
