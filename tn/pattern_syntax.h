// One reading of a rule pattern's syntax, as pcre_compile reads it byte-wise without options: its
// branches, items, quantifiers, classes and escapes, in a small tree. Every reckoning of what a
// pattern's matches need or consist of (tn_rule.cpp) walks this reading, so that they cannot
// disagree on where an item ends or what a class holds.
#pragma once

#include <bitset>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

namespace tn_pattern {

using Bytes = std::bitset<256>;

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();

// One character as written: a byte by itself (or between "\Q" and "\E"), or "\" and what follows.
struct Character {
    // The character after "\" ("x" for every form of "\x", the first digit of "\12"); 0 for a byte
    // written by itself or quoted.
    char escape = 0;
    bool hex_pair = false;  // written "\xHH", with exactly two hex digits
    // The byte it stands for; -1 when it stands for no single byte (a class escape such as "\d",
    // an assertion such as "\b", a reference, a property).
    int16_t byte = -1;
};

// The bytes of an escape that stands for a set of bytes ("\d", "\D", "\w", "\W", "\s", "\S", "\h",
// "\H", "\v", "\V"), as PCRE's default tables read them; false for any other letter.
bool EscapeSet(char letter, Bytes& bytes);

enum class ItemKind : uint8_t {
    kCharacter,   // a byte or an escape: see `character`
    kAny,         // "."
    kCircumflex,  // "^"
    kDollar,      // "$"
    kClass,       // "[...]": its members, and `bytes` when they are all known
    kGroup,       // "(...)" with branches: see `group`
    kVerb,        // "(*NAME)" or "(*NAME:ARGUMENT)": `name` is what stands between "(*" and ")"
    kCall,        // a parenthesis without branches: "(?R)", "(?1)", "(?&n)", "(?P>n)", "(?P=n)",
                  // "(?C1)"
    kOptions,     // an option setting: "(?i)", "(?-s)"
};

enum class GroupKind : uint8_t {
    kCapture,             // "(...)"
    kNamed,               // "(?<n>...)", "(?'n'...)", "(?P<n>...)"
    kNonCapture,          // "(?:...)"
    kBranchReset,         // "(?|...)"
    kAtomic,              // "(?>...)"
    kLookahead,           // "(?=...)"
    kNegativeLookahead,   // "(?!...)"
    kLookbehind,          // "(?<=...)"
    kNegativeLookbehind,  // "(?<!...)"
    kOptions,             // "(?i:...)"
    kCondition,           // "(?(...)...|...)": an assertion as condition stands first in its first
                          // branch
};

struct Quantifier {
    bool present = false;
    bool zero = false;        // the item may be left out: "?", "*", "{0}", "{0,n}"
    bool possessive = false;  // "*+", "++", "?+", "{n}+"
    // How often the item stands: "?" 0 to 1, "{2,}" 2 to kUnbounded; 1 to 1 without a quantifier.
    uint32_t min = 1;
    uint32_t max = 1;
};

constexpr uint32_t kUnbounded = std::numeric_limits<uint32_t>::max();

struct ClassMember {
    enum class Kind : uint8_t {
        kCharacter,  // `first`
        kRange,      // `first` to `last`, two single bytes
        kEscapeSet,  // an escape of a set: "\d", "\w", "\p{L}", ...: `first.escape` says which
        kPosix,      // "[:alpha:]" and the like
    };
    Kind kind = Kind::kCharacter;
    Character first;
    Character last;
};

struct Item {
    ItemKind kind = ItemKind::kCharacter;
    GroupKind group = GroupKind::kCapture;
    Quantifier quantifier;
    Character character;
    // A class: "[^" negates it; whether `bytes` holds what it matches (not when a member is a
    // property or a POSIX class, which depend on tables this reading does not follow).
    bool negated = false;
    bool bytes_known = false;
    uint32_t begin = 0;  // the item's text in the pattern, without its quantifier
    uint32_t end = 0;
    uint32_t next = kNone;  // the next item of its branch
    // A group's first branch; a class's first member (`members` of them).
    uint32_t first = kNone;
    uint32_t members = 0;
    uint32_t bytes = kNone;  // a class's bytes, in Pattern::ClassBytes
};

struct Branch {
    uint32_t first_item = kNone;
    uint32_t next = kNone;  // the next branch of its group
};

// A pattern read. What PCRE would refuse to compile, as far as the reading sees it (an unclosed
// group or class, a quantifier with nothing to repeat, a bad escape), makes it `malformed`; its
// tree is then incomplete.
class Pattern {
  public:
    // Reads `text` up to its first zero byte, as pcre_compile does.
    explicit Pattern(std::string_view text);

    bool malformed() const { return malformed_; }
    // Whether the pattern holds quoting ("\Q...\E", or a lone "\E"), comments ("(?#...)"),
    // option settings (also "(?i:...)") or verbs ("(*...)"). Quoting and comments are read (a
    // quoted byte is an item; a comment is no item at all, as in PCRE, where one may stand
    // between an item and its quantifier).
    bool quoting() const { return quoting_; }
    bool comments() const { return comments_; }
    bool options() const { return options_; }
    bool verbs() const { return verbs_; }

    uint32_t top() const { return top_; }  // the first branch of the whole pattern
    const Branch& branch(uint32_t index) const { return branches_[index]; }
    const Item& item(uint32_t index) const { return items_[index]; }
    const ClassMember& member(uint32_t index) const { return members_[index]; }
    const Bytes& ClassBytes(const Item& item) const { return class_bytes_[item.bytes]; }
    std::string_view Text(const Item& item) const {
        return text_.substr(item.begin, item.end - item.begin);
    }

  private:
    friend class Reader;

    std::string_view text_;
    std::vector<Item> items_;
    std::vector<Branch> branches_;
    std::vector<ClassMember> members_;
    std::vector<Bytes> class_bytes_;
    uint32_t top_ = kNone;
    bool malformed_ = false;
    bool quoting_ = false;
    bool comments_ = false;
    bool options_ = false;
    bool verbs_ = false;
};

}  // namespace tn_pattern
