#include "tn/pattern_syntax.h"

#include <algorithm>
#include <cstring>

namespace tn_pattern {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAlphanumeric(char c) { return IsLetter(c) || IsDigit(c); }
bool IsNameCharacter(char c) { return IsAlphanumeric(c) || c == '_'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

Bytes Span(unsigned first, unsigned last) {
    Bytes bytes;
    for (unsigned b = first; b <= last; ++b) bytes.set(b);
    return bytes;
}

// The POSIX class names PCRE knows ("[:alpha:]"); any other is refused.
bool IsPosixName(std::string_view name) {
    if (!name.empty() && name[0] == '^') name.remove_prefix(1);
    for (const std::string_view known :
         {"alpha", "lower", "upper", "alnum", "ascii", "blank", "cntrl", "digit", "graph", "print",
          "punct", "space", "word", "xdigit"}) {
        if (name == known) return true;
    }
    return false;
}

}  // namespace

bool EscapeSet(char letter, Bytes& bytes) {
    // An upper-case letter stands for the bytes that its lower-case one does not.
    const bool negated = letter >= 'A' && letter <= 'Z';
    switch (negated ? static_cast<char>(letter + ('a' - 'A')) : letter) {
        case 'd':
            bytes = Span('0', '9');
            break;
        case 'w':
            bytes = Span('0', '9') | Span('A', 'Z') | Span('a', 'z') | Span('_', '_');
            break;
        case 's':
            bytes = Span(9, 13) | Span(' ', ' ');
            break;
        case 'h':
            bytes = Span(9, 9) | Span(' ', ' ') | Span(0xA0, 0xA0);
            break;
        case 'v':
            bytes = Span(10, 13) | Span(0x85, 0x85);
            break;
        default:
            return false;
    }
    if (negated) bytes = ~bytes;
    return true;
}

// Reads a pattern into its Pattern by recursive descent, as pcre_compile does (PCRE 8, byte-wise,
// without the extended option). On anything PCRE would refuse and this reading notices, it marks
// the pattern malformed and stops.
class Reader {
  public:
    explicit Reader(Pattern& out) : out_(out), p_(out.text_) {}

    void Read() {
        out_.items_.reserve(p_.size() + 1);
        out_.top_ = Branches(kNone);
        if (i_ < p_.size()) Malformed();  // a ")" that closes nothing
    }

  private:
    char At(std::size_t k) const { return k < p_.size() ? p_[k] : '\0'; }
    void Malformed() {
        out_.malformed_ = true;
        i_ = p_.size();
    }
    bool Stopped() const { return out_.malformed_; }

    uint32_t NewBranch() {
        out_.branches_.emplace_back();
        return static_cast<uint32_t>(out_.branches_.size() - 1);
    }
    uint32_t NewItem(ItemKind kind, std::size_t begin) {
        Item& item = out_.items_.emplace_back();
        item.kind = kind;
        item.begin = static_cast<uint32_t>(begin);
        item.end = static_cast<uint32_t>(begin);
        return static_cast<uint32_t>(out_.items_.size() - 1);
    }
    Item& ItemAt(uint32_t index) { return out_.items_[index]; }

    // Branches parted by "|", up to the ")" that ends their group (left for the caller) or the
    // end. `lead`, when given, is the first item of the first branch (a condition's assertion).
    uint32_t Branches(uint32_t lead) {
        const uint32_t first = NewBranch();
        uint32_t branch = first;
        Sequence(branch, lead);
        while (!Stopped() && At(i_) == '|' && i_ < p_.size()) {
            ++i_;
            const uint32_t next = NewBranch();
            out_.branches_[branch].next = next;
            branch = next;
            Sequence(branch, kNone);
        }
        return first;
    }

    // Whether a quantifier starts at `k`: "*", "+", "?", or "{" with a count ("{2}", "{2,}",
    // "{2,5}"; "{,5}" is literal).
    bool QuantifierAt(std::size_t k) const {
        const char c = At(k);
        if (c == '*' || c == '+' || c == '?') return true;
        if (c != '{' || !IsDigit(At(k + 1))) return false;
        std::size_t j = k + 1;
        while (IsDigit(At(j))) ++j;
        if (At(j) == ',') {
            ++j;
            while (IsDigit(At(j))) ++j;
        }
        return At(j) == '}';
    }

    void ReadQuantifier(Quantifier& quantifier) {
        quantifier.present = true;
        const char c = At(i_);
        if (c == '*' || c == '?') {
            quantifier.zero = true;
            quantifier.min = 0;
            quantifier.max = c == '?' ? 1 : kUnbounded;
            ++i_;
        } else if (c == '+') {
            quantifier.max = kUnbounded;
            ++i_;
        } else {
            // "{min}", "{min,}", "{min,max}": it may be left out when min is 0. PCRE refuses a
            // count over 65535 and a max below min.
            std::size_t j = i_ + 1;
            uint32_t min = 0;
            for (; IsDigit(At(j)); ++j) min = std::min<uint32_t>(min * 10 + (At(j) - '0'), 65536);
            quantifier.zero = min == 0;
            quantifier.min = min;
            quantifier.max = min;
            if (At(j) == ',') {
                ++j;
                quantifier.max = kUnbounded;
                if (IsDigit(At(j))) {
                    uint32_t max = 0;
                    for (; IsDigit(At(j)); ++j) {
                        max = std::min<uint32_t>(max * 10 + (At(j) - '0'), 65536);
                    }
                    if (max < min || max > 65535) return Malformed();
                    quantifier.max = max;
                }
            }
            if (min > 65535) return Malformed();
            i_ = j + 1;
        }
        if (At(i_) == '+') {
            quantifier.possessive = true;
            ++i_;
        } else if (At(i_) == '?') {
            ++i_;
        }
    }

    // Items one after another, to the "|" or ")" that ends the branch. Quoting and comments are
    // read past where they stand, between items or between an item and its quantifier.
    void Sequence(uint32_t branch, uint32_t lead) {
        uint32_t last = kNone;
        bool repeatable = false;  // whether a quantifier here has an item to repeat
        const auto append = [&](uint32_t item) {
            if (last == kNone) {
                out_.branches_[branch].first_item = item;
            } else {
                ItemAt(last).next = item;
            }
            last = item;
        };
        if (lead != kNone) append(lead);
        while (!Stopped() && i_ < p_.size()) {
            const char c = p_[i_];
            if (quoted_) {
                if (c == '\\' && At(i_ + 1) == 'E') {
                    quoted_ = false;
                    i_ += 2;
                    continue;
                }
                const uint32_t item = NewItem(ItemKind::kCharacter, i_);
                ItemAt(item).character.byte = static_cast<unsigned char>(c);
                ItemAt(item).end = static_cast<uint32_t>(++i_);
                append(item);
                repeatable = true;
                continue;
            }
            if (c == '\\' && (At(i_ + 1) == 'Q' || At(i_ + 1) == 'E')) {
                out_.quoting_ = true;
                quoted_ = At(i_ + 1) == 'Q';
                i_ += 2;
                continue;
            }
            if (c == '(' && At(i_ + 1) == '?' && At(i_ + 2) == '#') {
                // A comment ends at the first ")", whatever it holds.
                out_.comments_ = true;
                const std::size_t close = p_.find(')', i_ + 3);
                if (close == std::string_view::npos) return Malformed();
                i_ = close + 1;
                continue;
            }
            if (c == '|' || c == ')') return;
            if (QuantifierAt(i_)) {
                if (!repeatable) return Malformed();  // nothing to repeat
                ReadQuantifier(ItemAt(last).quantifier);
                repeatable = false;
                continue;
            }
            const uint32_t item = ReadItem(repeatable);
            if (item != kNone) append(item);
        }
    }

    // One item at i_; `repeatable` tells whether a quantifier may follow it.
    uint32_t ReadItem(bool& repeatable) {
        const std::size_t begin = i_;
        const char c = p_[i_];
        repeatable = true;
        uint32_t item = kNone;
        switch (c) {
            case '\\': {
                Character character;
                bool set = false;
                Escape(false, character, set);
                if (Stopped()) return kNone;
                // Assertions repeat nothing.
                if (std::strchr("bBAzZGK", character.escape) != nullptr && character.byte < 0) {
                    repeatable = false;
                }
                item = NewItem(ItemKind::kCharacter, begin);
                ItemAt(item).character = character;
                break;
            }
            case '[':
                return Class();
            case '(':
                return Group(repeatable);
            case '.':
                item = NewItem(ItemKind::kAny, begin);
                ++i_;
                break;
            case '^':
            case '$':
                item = NewItem(c == '^' ? ItemKind::kCircumflex : ItemKind::kDollar, begin);
                repeatable = false;
                ++i_;
                break;
            default:
                item = NewItem(ItemKind::kCharacter, begin);
                ItemAt(item).character.byte = static_cast<unsigned char>(c);
                ++i_;
                break;
        }
        ItemAt(item).end = static_cast<uint32_t>(i_);
        return item;
    }

    // A group's name ("[A-Za-z_][A-Za-z0-9_]*", empty after "(?'" and "(?P<") and the
    // `terminator` after it.
    void Name(char terminator, bool may_be_empty) {
        const std::size_t start = i_;
        while (IsNameCharacter(At(i_))) ++i_;
        if ((i_ == start && !may_be_empty) || (i_ > start && IsDigit(p_[start])) ||
            At(i_) != terminator || i_ >= p_.size()) {
            return Malformed();
        }
        ++i_;
    }

    // The escape at i_ ("\" and what follows it), outside a class or inside one; i_ moves past
    // it. `set`: it stands for a set of bytes ("\d", "\p{L}", ...), whether or not they are known.
    // "\Q" and "\E" are read by the callers.
    void Escape(bool in_class, Character& out, bool& set) {
        set = false;
        if (i_ + 1 >= p_.size()) return Malformed();  // "\" at the end
        const char e = p_[i_ + 1];
        out.escape = e;
        if (!IsAlphanumeric(e)) {
            out.byte = static_cast<unsigned char>(e);
            i_ += 2;
            return;
        }
        i_ += 2;
        static constexpr char kControlLetters[] = "aefnrt";
        static constexpr int16_t kControlBytes[] = {7, 27, 12, 10, 13, 9};
        if (const char* control = std::strchr(kControlLetters, e)) {
            out.byte = kControlBytes[control - kControlLetters];
            return;
        }
        if (std::strchr("dDwWsShHvV", e) != nullptr) {
            set = true;
            return;
        }
        switch (e) {
            case 'b':
                if (in_class) out.byte = 8;  // a backspace; outside, an assertion
                return;
            case 'p':
            case 'P':
                set = true;
                if (At(i_) == '{') {
                    const std::size_t close = p_.find('}', i_);
                    if (close == std::string_view::npos) return Malformed();
                    i_ = close + 1;
                } else if (i_ < p_.size()) {
                    ++i_;
                } else {
                    Malformed();
                }
                return;
            case 'x':
                return Hex(out);
            case 'o':
                return BracedOctal(out);
            case 'c': {
                // The character after it, made a control character: "\c(" is one byte, no group.
                const char c = At(i_);
                if (i_ >= p_.size() || static_cast<unsigned char>(c) > 127) return Malformed();
                const char upper = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
                out.byte = static_cast<int16_t>(static_cast<unsigned char>(upper) ^ 0x40);
                ++i_;
                return;
            }
            case 'N':
                if (in_class) Malformed();
                return;
            case 'g':
            case 'k':
                if (in_class) break;
                return Reference(e == 'g');
            default:
                break;
        }
        if (std::strchr("LlUu", e) != nullptr) return Malformed();
        // Assertions and the other escapes of a letter outside a class; inside one, the letter
        // itself.
        if (std::strchr("BAZzGKRXC", e) != nullptr && !in_class) return;
        if (IsDigit(e)) return Digits(in_class, out);
        // Any other letter stands for itself.
        out.byte = static_cast<unsigned char>(e);
    }

    // "\xHH" (up to two hex digits) or "\x{H...}".
    void Hex(Character& out) {
        uint32_t value = 0;
        if (At(i_) == '{') {
            std::size_t k = i_ + 1;
            for (; HexValue(At(k)) >= 0; ++k) {
                value = std::min<uint32_t>(value * 16 + HexValue(At(k)), 256);
            }
            if (k == i_ + 1 || At(k) != '}' || value > 255) return Malformed();
            i_ = k + 1;
        } else {
            int digits = 0;
            for (; digits < 2 && HexValue(At(i_)) >= 0; ++digits, ++i_) {
                value = value * 16 + HexValue(At(i_));
            }
            out.hex_pair = digits == 2;
        }
        out.byte = static_cast<int16_t>(value);
    }

    // "\o{ooo}".
    void BracedOctal(Character& out) {
        if (At(i_) != '{') return Malformed();
        std::size_t k = i_ + 1;
        uint32_t value = 0;
        for (; IsOctal(At(k)); ++k) value = std::min<uint32_t>(value * 8 + (At(k) - '0'), 256);
        if (k == i_ + 1 || At(k) != '}' || value > 255) return Malformed();
        i_ = k + 1;
        out.byte = static_cast<int16_t>(value);
    }

    // "\" and digits (i_ after the first): a back reference, outside a class, when the number is
    // below 8 or no more than the groups opened so far; else an octal byte of up to three digits
    // ("\0" and two more at most), or "8" or "9" itself.
    void Digits(bool in_class, Character& out) {
        const std::size_t first = i_ - 1;
        if (!in_class && p_[first] != '0') {
            std::size_t k = first;
            uint32_t number = 0;
            for (; IsDigit(At(k)); ++k) {
                number = std::min<uint32_t>(number * 10 + (At(k) - '0'), 1u << 30);
            }
            if (number < 8 || number <= captures_) {
                i_ = k;
                return;
            }
        }
        if (p_[first] >= '8') {
            out.byte = static_cast<unsigned char>(p_[first]);
            return;
        }
        uint32_t value = p_[first] - '0';
        for (int more = 0; more < 2 && IsOctal(At(i_)); ++more, ++i_) {
            value = value * 8 + (At(i_) - '0');
        }
        if (value > 255) return Malformed();
        out.byte = static_cast<int16_t>(value);
    }

    // "\g" (`g`) or "\k" and what names the group: "{...}", "<...>", "'...'", or, after "\g", a
    // signed number.
    void Reference(bool g) {
        const char open = At(i_);
        const char close = open == '{' ? '}' : open == '<' ? '>' : open == '\'' ? '\'' : '\0';
        if (close != '\0') {
            const std::size_t end = p_.find(close, i_ + 1);
            if (end == std::string_view::npos || end == i_ + 1) return Malformed();
            i_ = end + 1;
            return;
        }
        if (!g) return Malformed();
        if (At(i_) == '+' || At(i_) == '-') ++i_;
        if (!IsDigit(At(i_))) return Malformed();
        while (IsDigit(At(i_))) ++i_;
    }

    // Where the POSIX class "[:name:]" (or "[.x.]", "[=x=]") that starts at `k` has its closing
    // terminator, as PCRE finds it: the terminator and "]" before any other "]" or "[" and
    // terminator; npos when there is none, and "[" is a byte like any other.
    std::size_t PosixEnd(std::size_t k) const {
        const char terminator = At(k + 1);
        if (terminator != ':' && terminator != '.' && terminator != '=') {
            return std::string_view::npos;
        }
        for (std::size_t m = k + 2; m < p_.size(); ++m) {
            if (p_[m] == '\\' && (At(m + 1) == ']' || At(m + 1) == '\\')) {
                ++m;
            } else if ((p_[m] == '[' && At(m + 1) == terminator) || p_[m] == ']') {
                return std::string_view::npos;
            } else if (p_[m] == terminator && At(m + 1) == ']') {
                return m;
            }
        }
        return std::string_view::npos;
    }

    // "[...]": its members and, when all are known, its bytes.
    uint32_t Class() {
        const std::size_t begin = i_;
        // A POSIX class outside a class is refused.
        if (PosixEnd(i_) != std::string_view::npos) {
            Malformed();
            return kNone;
        }
        const uint32_t item = NewItem(ItemKind::kClass, begin);
        ItemAt(item).first = static_cast<uint32_t>(out_.members_.size());
        if (p_.compare(i_, 7, "[[:<:]]") == 0 || p_.compare(i_, 7, "[[:>:]]") == 0) {
            // PCRE's two word boundaries written as classes: no bytes of their own.
            ClassMember member;
            member.kind = ClassMember::Kind::kPosix;
            out_.members_.push_back(member);
            i_ += 7;
            Item& read = ItemAt(item);
            read.end = static_cast<uint32_t>(i_);
            read.members = 1;
            read.bytes = static_cast<uint32_t>(out_.class_bytes_.size());
            out_.class_bytes_.emplace_back();
            return item;
        }
        ++i_;
        // "^", and "\E" or "\Q\E" before or after it, may open the class; a "]" after them is a
        // member.
        bool negated = false;
        for (;;) {
            if (At(i_) == '\\' && At(i_ + 1) == 'E') {
                out_.quoting_ = true;
                i_ += 2;
            } else if (At(i_) == '\\' && At(i_ + 1) == 'Q' && At(i_ + 2) == '\\' &&
                       At(i_ + 3) == 'E') {
                out_.quoting_ = true;
                i_ += 4;
            } else if (!negated && At(i_) == '^') {
                negated = true;
                ++i_;
            } else {
                break;
            }
        }
        Bytes bytes;
        bool known = true;
        bool quoted = false;
        bool first = true;
        const auto add = [&](const ClassMember& member) { out_.members_.push_back(member); };
        for (;;) {
            if (i_ >= p_.size()) {
                Malformed();  // no "]"
                return kNone;
            }
            const char c = p_[i_];
            if (!quoted && c == ']' && !first) break;
            first = false;
            Character character;
            if (quoted) {
                if (c == '\\' && At(i_ + 1) == 'E') {
                    quoted = false;
                    i_ += 2;
                    continue;
                }
                character.byte = static_cast<unsigned char>(c);
                ++i_;
            } else if (c == '[' && PosixEnd(i_) != std::string_view::npos) {
                const std::size_t end = PosixEnd(i_);
                if (At(i_ + 1) != ':' || !IsPosixName(p_.substr(i_ + 2, end - i_ - 2))) {
                    Malformed();  // collating elements, unknown names
                    return kNone;
                }
                ClassMember member;
                member.kind = ClassMember::Kind::kPosix;
                add(member);
                known = false;
                i_ = end + 2;
                continue;
            } else if (c == '\\' && (At(i_ + 1) == 'E' || At(i_ + 1) == 'Q')) {
                out_.quoting_ = true;
                quoted = At(i_ + 1) == 'Q';
                i_ += 2;
                continue;
            } else if (c == '\\') {
                bool set = false;
                Escape(true, character, set);
                if (Stopped()) return kNone;
                if (set) {
                    ClassMember member;
                    member.kind = ClassMember::Kind::kEscapeSet;
                    member.first = character;
                    add(member);
                    Bytes escaped;
                    if (EscapeSet(character.escape, escaped)) {
                        bytes |= escaped;
                    } else {
                        known = false;
                    }
                    continue;
                }
            } else {
                character.byte = static_cast<unsigned char>(c);
                ++i_;
            }
            // A single byte may start a range: "-" and a byte after it, unless "]" ends the class
            // there ("\E" is read past on both sides of the "-").
            while (At(i_) == '\\' && At(i_ + 1) == 'E') {
                out_.quoting_ = true;
                quoted = false;
                i_ += 2;
            }
            ClassMember member;
            member.first = character;
            if (!quoted && At(i_) == '-' && ReadRange(character, member.last, quoted)) {
                if (Stopped()) return kNone;
                member.kind = ClassMember::Kind::kRange;
                bytes |= Span(static_cast<unsigned char>(character.byte),
                              static_cast<unsigned char>(member.last.byte));
            } else {
                if (Stopped()) return kNone;
                bytes.set(static_cast<unsigned char>(character.byte));
            }
            add(member);
        }
        ++i_;  // the "]"
        Item& read = ItemAt(item);
        read.end = static_cast<uint32_t>(i_);
        read.negated = negated;
        read.members = static_cast<uint32_t>(out_.members_.size()) - read.first;
        read.bytes_known = known;
        read.bytes = static_cast<uint32_t>(out_.class_bytes_.size());
        out_.class_bytes_.push_back(negated ? ~bytes : bytes);
        return item;
    }

    // At the "-" after the byte `first` in a class: whether it makes a range, and then its last
    // byte, i_ past it. A "-" before the "]" is a byte of its own, read next.
    bool ReadRange(const Character& first, Character& last, bool& quoted) {
        std::size_t k = i_ + 1;
        bool quote = false;
        while (At(k) == '\\' && At(k + 1) == 'E') k += 2;
        while (At(k) == '\\' && At(k + 1) == 'Q') {
            k += 2;
            if (At(k) == '\\' && At(k + 1) == 'E') {
                k += 2;
                continue;
            }
            quote = true;
            break;
        }
        if (k >= p_.size() || (!quote && At(k) == ']')) return false;
        if (k != i_ + 1) out_.quoting_ = true;
        if (!quote && At(k) == '\\' && At(k + 1) == 'E') {
            Malformed();  // "\E" after "\Q\E": an escape that is no byte
            return true;
        }
        if (!quote && At(k) == '\\') {
            i_ = k;
            bool set = false;
            Escape(true, last, set);
            if (Stopped()) return true;
            if (last.byte < 0) {
                Malformed();  // a range cannot end in a set
                return true;
            }
        } else if (!quote && At(k) == '[' && PosixEnd(k) != std::string_view::npos) {
            Malformed();
            return true;
        } else {
            last.byte = static_cast<unsigned char>(At(k));
            i_ = k + 1;
        }
        quoted = quote;
        if (last.byte < first.byte) Malformed();  // out of order
        return true;
    }

    // A parenthesis at i_: a group with its branches, a verb, a call or an option setting.
    uint32_t Group(bool& repeatable) {
        const std::size_t begin = i_;
        if (At(i_ + 1) == '*') {
            // A verb: "(*" and a name or ":", up to the first ")".
            const char c = At(i_ + 2);
            const std::size_t close = p_.find(')', i_ + 2);
            if ((!IsLetter(c) && c != ':') || close == std::string_view::npos) {
                Malformed();
                return kNone;
            }
            out_.verbs_ = true;
            repeatable = false;
            return Closed(NewItem(ItemKind::kVerb, begin), close);
        }
        GroupKind kind = GroupKind::kCapture;
        uint32_t lead = kNone;  // a condition's assertion
        if (At(i_ + 1) != '?') {
            ++captures_;
            ++i_;
        } else {
            const char c = At(i_ + 2);
            const char after = At(i_ + 3);
            i_ += 3;
            switch (c) {
                case ':':
                    kind = GroupKind::kNonCapture;
                    break;
                case '|':
                    kind = GroupKind::kBranchReset;
                    break;
                case '>':
                    kind = GroupKind::kAtomic;
                    break;
                case '=':
                    kind = GroupKind::kLookahead;
                    break;
                case '!':
                    kind = GroupKind::kNegativeLookahead;
                    break;
                case '<':
                    if (after == '=' || after == '!') {
                        kind =
                            after == '=' ? GroupKind::kLookbehind : GroupKind::kNegativeLookbehind;
                        ++i_;
                    } else {
                        kind = GroupKind::kNamed;
                        ++captures_;
                        Name('>', false);
                    }
                    break;
                case '\'':
                    kind = GroupKind::kNamed;
                    ++captures_;
                    Name('\'', true);
                    break;
                case 'P':
                    ++i_;
                    if (after == '<') {
                        kind = GroupKind::kNamed;
                        ++captures_;
                        Name('>', true);
                        break;
                    }
                    if (after == '=' || after == '>') return Call(begin, true);
                    Malformed();
                    return kNone;
                case '&':
                    return Call(begin, true);
                case 'R':
                    return Call(begin, false);
                case 'C':
                    while (IsDigit(At(i_))) ++i_;
                    return Call(begin, false);
                case '(':
                    kind = GroupKind::kCondition;
                    if (At(i_) == '?' &&
                        (At(i_ + 1) == '=' || At(i_ + 1) == '!' || At(i_ + 1) == '<')) {
                        // An assertion as the condition: the first item of the first branch.
                        --i_;
                        bool assertion_repeatable = false;
                        lead = Group(assertion_repeatable);
                        if (Stopped()) return kNone;
                    } else {
                        // A reference, a name, "R..." or "DEFINE", up to its ")".
                        const std::size_t close = p_.find(')', i_);
                        if (close == std::string_view::npos) {
                            Malformed();
                            return kNone;
                        }
                        i_ = close + 1;
                    }
                    break;
                default:
                    if (IsDigit(c) || ((c == '+' || c == '-') && IsDigit(after))) {
                        i_ -= 1;
                        if (c == '+' || c == '-') ++i_;
                        while (IsDigit(At(i_))) ++i_;
                        return Call(begin, false);
                    }
                    if (c == ')' || (c != '\0' && std::strchr("imsxJUX-", c) != nullptr)) {
                        // "(?)" sets no option and changes nothing.
                        out_.options_ = out_.options_ || c != ')';
                        --i_;
                        while (At(i_) != '\0' && std::strchr("imsxJUX-", At(i_)) != nullptr) ++i_;
                        if (At(i_) == ')' && i_ < p_.size()) {
                            repeatable = false;
                            return Closed(NewItem(ItemKind::kOptions, begin), i_);
                        }
                        if (At(i_) == ':' && i_ < p_.size()) {
                            ++i_;
                            kind = GroupKind::kOptions;
                            break;
                        }
                    }
                    Malformed();
                    return kNone;
            }
            if (Stopped()) return kNone;
        }
        const uint32_t item = NewItem(ItemKind::kGroup, begin);
        ItemAt(item).group = kind;
        const uint32_t first = Branches(lead);
        if (Stopped() || At(i_) != ')' || i_ >= p_.size()) {
            Malformed();
            return kNone;
        }
        ++i_;
        ItemAt(item).first = first;
        ItemAt(item).end = static_cast<uint32_t>(i_);
        return item;
    }

    // A call or reference in parentheses, ending at the ")" at i_; after a name when `named`.
    uint32_t Call(std::size_t begin, bool named) {
        if (named) {
            const std::size_t start = i_;
            while (IsNameCharacter(At(i_))) ++i_;
            if (i_ == start) {
                Malformed();
                return kNone;
            }
        }
        if (At(i_) != ')' || i_ >= p_.size()) {
            Malformed();
            return kNone;
        }
        return Closed(NewItem(ItemKind::kCall, begin), i_);
    }

    // `item`, which ends with the ")" at `close`.
    uint32_t Closed(uint32_t item, std::size_t close) {
        i_ = close + 1;
        ItemAt(item).end = static_cast<uint32_t>(i_);
        return item;
    }

    Pattern& out_;
    std::string_view p_;
    std::size_t i_ = 0;
    bool quoted_ = false;    // between "\Q" and "\E"
    uint32_t captures_ = 0;  // capturing groups opened so far
};

Pattern::Pattern(std::string_view text) : text_(text.substr(0, text.find('\0'))) {
    Reader(*this).Read();
}

}  // namespace tn_pattern
