#include "tn/pattern_syntax.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using tn_pattern::ClassMember;
using tn_pattern::GroupKind;
using tn_pattern::Item;
using tn_pattern::ItemKind;
using tn_pattern::kNone;
using tn_pattern::Pattern;

std::string ByteText(int byte) {
    if (byte > ' ' && byte < 0x7F && byte != '\'') return std::string(1, static_cast<char>(byte));
    char hex[8];
    std::snprintf(hex, sizeof hex, "%02X", byte);
    return std::string("#") + hex;
}

// A character: 'a' written by itself or quoted; \e for an escape that stands for no single byte;
// \e=B for one that stands for the byte B ("\xHH=B" when written with two hex digits).
std::string CharacterText(const tn_pattern::Character& c) {
    if (c.escape == '\0') return ByteText(c.byte);
    std::string out = std::string("\\") + c.escape + (c.hex_pair ? "HH" : "");
    return c.byte < 0 ? out : out + "=" + ByteText(c.byte);
}

const char* GroupName(GroupKind kind) {
    switch (kind) {
        case GroupKind::kCapture:
            return "cap";
        case GroupKind::kNamed:
            return "named";
        case GroupKind::kNonCapture:
            return "nc";
        case GroupKind::kBranchReset:
            return "reset";
        case GroupKind::kAtomic:
            return "atomic";
        case GroupKind::kLookahead:
            return "ahead";
        case GroupKind::kNegativeLookahead:
            return "!ahead";
        case GroupKind::kLookbehind:
            return "behind";
        case GroupKind::kNegativeLookbehind:
            return "!behind";
        case GroupKind::kOptions:
            return "opt";
        case GroupKind::kCondition:
            return "cond";
    }
    return "?";
}

std::string BranchesText(const Pattern& p, uint32_t first);

// One item, then its quantifier: "*" when it may be left out, "+" otherwise, "p" if possessive.
std::string ItemText(const Pattern& p, const Item& item) {
    std::string out;
    switch (item.kind) {
        case ItemKind::kCharacter:
            out = CharacterText(item.character);
            break;
        case ItemKind::kAny:
            out = ".";
            break;
        case ItemKind::kCircumflex:
            out = "^";
            break;
        case ItemKind::kDollar:
            out = "$";
            break;
        case ItemKind::kClass: {
            out = item.negated ? "[^" : "[";
            for (uint32_t m = item.first; m < item.first + item.members; ++m) {
                const ClassMember& member = p.member(m);
                if (m != item.first) out += ' ';
                switch (member.kind) {
                    case ClassMember::Kind::kCharacter:
                        out += CharacterText(member.first);
                        break;
                    case ClassMember::Kind::kRange:
                        out += CharacterText(member.first) + "-" + CharacterText(member.last);
                        break;
                    case ClassMember::Kind::kEscapeSet:
                        out += CharacterText(member.first);
                        break;
                    case ClassMember::Kind::kPosix:
                        out += "posix";
                        break;
                }
            }
            out += ']';
            break;
        }
        case ItemKind::kGroup:
            out =
                std::string("(") + GroupName(item.group) + " " + BranchesText(p, item.first) + ")";
            break;
        case ItemKind::kVerb:
            out = "verb" + std::string(p.Text(item));
            break;
        case ItemKind::kCall:
            out = "call" + std::string(p.Text(item));
            break;
        case ItemKind::kOptions:
            out = "options" + std::string(p.Text(item));
            break;
    }
    if (item.quantifier.present) out += item.quantifier.zero ? "*" : "+";
    if (item.quantifier.possessive) out += "p";
    return out;
}

std::string BranchesText(const Pattern& p, uint32_t first) {
    std::string out;
    for (uint32_t b = first; b != kNone; b = p.branch(b).next) {
        if (b != first) out += " | ";
        for (uint32_t i = p.branch(b).first_item; i != kNone; i = p.item(i).next) {
            if (i != p.branch(b).first_item) out += ' ';
            out += ItemText(p, p.item(i));
        }
    }
    return out;
}

// The reading of a pattern in one line: its items, then what it holds beyond them.
std::string DumpPattern(std::string_view text) {
    const Pattern p(text);
    if (p.malformed()) return "malformed";
    std::string out = BranchesText(p, p.top());
    if (p.quoting()) out += " ;quoting";
    if (p.comments()) out += " ;comments";
    if (p.options()) out += " ;options";
    if (p.verbs()) out += " ;verbs";
    return out;
}

// Each row is a rule of PCRE's syntax that a reading could get wrong: where an item ends, what a
// class holds, what an escape stands for, what a quantifier repeats.
TEST(PatternSyntaxTest, ReadsAsPcreDoes) {
    const struct {
        std::string pattern;
        const char* dump;
    } cases[] = {
        {"ab|c", "a b | c"},
        // Classes: "]" first is a member, also after "^" or "\E"; ranges; escapes in a class.
        {"[]a]", "[] a]"},
        {"[^]a]x", "[^] a] x"},
        {"[\\E]a]", "[] a] ;quoting"},
        {"[a-]", "[a -]"},
        {"[--a]", "[--a]"},
        {"[\\d-z]", "[\\d - z]"},
        {"[\\b\\x41-\\x43\\1]", "[\\b=#08 \\xHH=A-\\xHH=C \\1=#01]"},
        {"[\\B\\c]]", "[\\B=B \\c=#1D]"},
        {"[\\Qa]\\E-c]", "[a ]-c] ;quoting"},
        {"[a\\Q-\\Ec]", "[a - c] ;quoting"},
        // A POSIX class is one member with its own "]"; "[" without a whole one is a byte.
        {"[[:alpha:]]", "[posix]"},
        {"[a[:^digit:]-]", "[a posix -]"},
        {"[[:]x", "[[ :] x"},
        {"[[:<:]]a", "[posix] a"},
        // Escapes: how far each reaches, and what it stands for.
        {"\\x41\\x4g\\x{4a}", "\\xHH=A \\x=#04 g \\x=J"},
        {"\\101\\08\\8", "\\1=A \\0=#00 8 \\8=8"},
        {"(a)\\1\\18", "(cap a) \\1 \\1=#01 8"},
        {"\\10", "\\1=#08"},
        {"\\c(|x", "\\c=h | x"},
        {"\\c\\E", "\\c=#1C E"},
        {"\\p{L}x\\pLy", "\\p x \\p y"},
        {"\\g{1}(a)\\k<n>", "\\g (cap a) \\k"},
        {"\\n\\.\\y", "\\n=#0A \\.=. \\y=y"},
        // Quoting reaches over ")" and "|"; a lone "\E" is nothing; a quantifier after "\E"
        // repeats the last quoted byte.
        {"(a\\Q)|\\E)b", "(cap a ) |) b ;quoting"},
        {"a\\E*b", "a* b ;quoting"},
        {"\\Qab\\E+", "a b+ ;quoting"},
        // A comment ends at its first ")" and stands between an item and its quantifier.
        {"a(?#(|)b", "a b ;comments"},
        {"a(?#x)*", "a* ;comments"},
        // Quantifiers.
        {"a{,3}b{2}+c{0,2}?", "a { , 3 } b+p c*"},
        {"a*{x", "a* { x"},
        // Groups of every kind.
        {"(?:a)(?|b)(?>c)(?=d)(?!e)(?<=f)(?<!g)",
         "(nc a) (reset b) (atomic c) (ahead d) (!ahead e) (behind f) (!behind g)"},
        {"(?<n>a)(?'m'b)(?P<o>c)(?''d)", "(named a) (named b) (named c) (named d)"},
        {"(?(1)a|b)(?(?=x)y)", "(cond a | b) (cond (ahead x) y)"},
        {"(?R)(?1)(?-1)(?&n)(?P>n)(?P=n)(?C2)",
         "call(?R) call(?1) call(?-1) call(?&n) call(?P>n) call(?P=n) call(?C2)"},
        {"(?i)a(?s-m:b)(?)", "options(?i) a (opt b) options(?) ;options"},
        {"(*MARK:[)a(*SKIP)", "verb(*MARK:[) a verb(*SKIP) ;verbs"},
        // PCRE reads up to the first zero byte.
        {std::string("ab\0(", 4), "a b"},
        // What PCRE refuses.
        {"a**", "malformed"},
        {"*a", "malformed"},
        {"^*", "malformed"},
        {"\\b+", "malformed"},
        {"(a", "malformed"},
        {"a)", "malformed"},
        {"[a", "malformed"},
        {"[]", "malformed"},
        {"a\\", "malformed"},
        {"\\c", "malformed"},
        {"[b-a]", "malformed"},
        {"[a-\\d]", "malformed"},
        {"[[:foo:]]", "malformed"},
        {"[[.a.]]", "malformed"},
        {"[:alpha:]", "malformed"},
        {"\\x{}", "malformed"},
        {"\\400", "malformed"},
        {"a{2,1}", "malformed"},
        {"(?<1a>x)", "malformed"},
        {"(?x", "malformed"},
        {"(*)", "malformed"},
        {"(?#x", "malformed"},
        {"\\u", "malformed"},
    };
    for (const auto& c : cases) EXPECT_EQ(DumpPattern(c.pattern), c.dump) << c.pattern;
}

// The bytes of a class as PCRE's tables read them, negated when it is.
TEST(PatternSyntaxTest, ClassBytes) {
    const struct {
        const char* pattern;
        std::size_t count;
        const char* holds;
        const char* lacks;
    } cases[] = {
        {"[a-c\\d]", 13, "ac09", "d"},     {"[^a]", 255, "b\xff", "a"},
        {"[\\s]", 6, " \t\v\r", "\xa0"},   {"[\\h]", 3, " \t\xa0", "\n"},
        {"[\\v]", 5, "\n\v\r\x85", " "},   {"[\\w]", 63, "_aZ9", "-"},
        {"[\\W\\w]", 256, "\x01\xff", ""},
    };
    for (const auto& c : cases) {
        const Pattern p(c.pattern);
        ASSERT_FALSE(p.malformed()) << c.pattern;
        const Item& item = p.item(p.branch(p.top()).first_item);
        ASSERT_EQ(item.kind, ItemKind::kClass) << c.pattern;
        EXPECT_TRUE(item.bytes_known) << c.pattern;
        const tn_pattern::Bytes& bytes = p.ClassBytes(item);
        EXPECT_EQ(bytes.count(), c.count) << c.pattern;
        for (const char* b = c.holds; *b != '\0'; ++b) {
            EXPECT_TRUE(bytes.test(static_cast<unsigned char>(*b))) << c.pattern << " " << *b;
        }
        for (const char* b = c.lacks; *b != '\0'; ++b) {
            EXPECT_FALSE(bytes.test(static_cast<unsigned char>(*b))) << c.pattern << " " << *b;
        }
    }
    const Pattern property("[a\\p{L}]");
    EXPECT_FALSE(property.item(property.branch(property.top()).first_item).bytes_known);
}

// How often a quantifier lets its item stand: the reckoning of the strings a piece matches joins
// an item's strings as often as it stands.
TEST(PatternSyntaxTest, QuantifierCounts) {
    const struct {
        const char* pattern;
        uint32_t min;
        uint32_t max;
    } cases[] = {
        {"a", 1, 1},
        {"a?", 0, 1},
        {"a??", 0, 1},
        {"a?+", 0, 1},
        {"a*", 0, tn_pattern::kUnbounded},
        {"a+", 1, tn_pattern::kUnbounded},
        {"a{3}", 3, 3},
        {"a{0}", 0, 0},
        {"a{2,}", 2, tn_pattern::kUnbounded},
        {"a{2,5}+", 2, 5},
        {"(?:ab){1,2}", 1, 2},
    };
    for (const auto& c : cases) {
        const Pattern p(c.pattern);
        ASSERT_FALSE(p.malformed()) << c.pattern;
        const Item& item = p.item(p.branch(p.top()).first_item);
        EXPECT_EQ(item.quantifier.min, c.min) << c.pattern;
        EXPECT_EQ(item.quantifier.max, c.max) << c.pattern;
    }
}

}  // namespace
