#include "tn/tn_rule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <climits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tn/tn_actions.h"
#include "tn_util.h"

namespace {

TEST(RuleNumberOfKeyTest, FirstDigitRunAfterTheColon) {
    const std::pair<const char*, int32_t> cases[] = {
        {"cardinal:rule12", 12},
        {"cardinal:general_rule12", 12},
        {"general:general1", 1},
        {"c:r1x2", 1},
        {"c:007", 7},
        {"c:2147483647", INT32_MAX},
        {"c:rule0", kNoRuleNumber},
        {"c:norule", kNoRuleNumber},
        {"c:a:1", kNoRuleNumber},
        {"c:99999999999", kNoRuleNumber},
        {"nocolon1", kNoRuleNumber},
        {"rule5:", kNoRuleNumber},
    };
    for (const auto& [key, number] : cases) EXPECT_EQ(RuleNumberOfKey(key), number) << key;
}

// "'literal'", "$g" or "$g{text}" per term.
std::vector<std::string> DumpTerms(const std::map<int32_t, TnRuleTerm>& terms) {
    std::vector<std::string> out;
    int32_t expected_number = 1;
    for (const auto& [number, term] : terms) {
        EXPECT_EQ(number, expected_number++) << "terms are numbered from 1 without gaps";
        if (term.group == -1) {
            out.push_back("'" + term.text + "'");
        } else {
            out.push_back("$" + std::to_string(term.group) +
                          (term.text.empty() ? "" : "{" + term.text + "}"));
        }
    }
    return out;
}

TEST(ParseRuleTermsTest, TermsAsWritten) {
    const struct {
        const char* actions;
        std::vector<std::string> terms;
    } cases[] = {
        {"$1+ kilograms", {"$1", "' kilograms'"}},
        {"a++b", {"'a'", "''", "'b'"}},
        {"a+", {"'a'"}},
        {"+", {"''"}},
        {"", {}},
        {"Num2Str($2)", {"$2{Num2Str}"}},
        {"$2:Num2Str", {"$2{Num2Str}"}},
        {"Num2Str ($1)", {"$1{Num2Str }"}},
        {"map:unit($1)", {"$1{map:unit}"}},
        {"$1:map:unit", {"$1{map:unit}"}},
        {"Foo($-2)", {"$-2{Foo}"}},
        {"Foo()", {"$0{Foo}"}},
        {"$ 3", {"$3"}},
        {"$x", {"$0"}},
        {"a:b", {"'a:b'"}},
        {"$12)", {"$12"}},
        {"$99999999999", {"$" + std::to_string(INT32_MAX)}},
        {"Num2Year($1)+年", {"$1{Num2Year}", "'年'"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DumpTerms(ParseRuleTerms(c.actions)), c.terms) << c.actions;
}

// The bytes of `bytes`, in order.
std::string Listed(const std::bitset<256>& bytes) {
    std::string out;
    for (std::size_t b = 0; b < 256; ++b) {
        if (bytes.test(b)) out += static_cast<char>(b);
    }
    return out;
}

TEST(RequiredBytesTest, LiteralsEveryMatchNeeds) {
    const struct {
        const char* pattern;
        const char* needed;  // in byte order
    } cases[] = {
        {"abc", "abc"},
        {"a|b", ""},
        {"(a|ab)c", "ac"},
        {"(?:x|y)+z", "z"},
        {"ab?c", "ac"},
        {"a*b", "b"},
        {"a{0,3}b", "b"},
        {"a{00}b", "b"},
        {"a{2}b{1,}c{3,4}", "abc"},
        {"a{,3}", ",3a{}"},  // not a quantifier: literal braces
        {"a{x}", "ax{}"},
        {"a++b*?c", "ac"},
        {"(?=x)y(?!z)", "y"},
        {"(?<=x)y(?<!z)", "y"},
        {"[%]x[^y]", "x"},
        {"[]a]b", "b"},
        {"[a\\]]b", "b"},
        {"\\$([0-9]+)\\.", "$."},
        {"\\d+%\\s\\b", "%"},
        {"(?<name>ab)(?P<other>c)(?'third'd)", "abcd"},
        {"(?>ab)|(?|abc|xab)", "ab"},
        // The euro sign after the amount or before it: its three bytes either way.
        {"(?|\xE2\x82\xAC ?([0-9]+)|([0-9]+) ?\xE2\x82\xAC)", "\x82\xAC\xE2"},
        // A quantifier takes the last byte of a character of several.
        {"\xE2\x82\xAC?", "\x82\xE2"},
        {"^.$", ""},
        // What the reckoning does not follow names nothing.
        {"(?i)abc", ""},
        {"(?i:a)bc", ""},
        {"(a)\\1b", ""},
        {"\\Qa.b\\E", ""},
        {"\\x41b", "Ab"},
        {"[\\x41]\\x4g", ""},
        {"\\p{L}b", ""},
        {"[[:alpha:]]b", ""},
        // A verb that steers backtracking consumes nothing; the items about it still count, and
        // a branch that skips ahead and fails leaves the other branch's needs.
        {"a(*SKIP)b(*PRUNE)c(*COMMIT)d(*THEN)", "abcd"},
        {"-([0-9]+)|[0-9]x-(*SKIP)(*FAIL)", "-"},
        {"-([0-9]+)|[0-9]x-(*SKIP)(*F)", "-"},
        {"(*UCP)ab", ""},
        // One that ends the match early, one with a name and an unclosed one are beyond it.
        {"a(*ACCEPT)b", ""},
        {"a(*MARK:x)b", ""},
        {"a(*SKIP", ""},
        {"(?(1)a|b)c", ""},
        {"(?#note)ab", ""},
        {"a(?1)b", ""},
        {"a??+b", ""},
        // A "{" that starts no count is a byte, after a quantifier too.
        {"a*{x", "x{"},
        // Unbalanced or cut short: PCRE refuses these; nothing is named.
        {"a(b", ""},
        {"a)b", ""},
        {"[ab", ""},
        {"ab\\", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Listed(RequiredBytes(c.pattern)), c.needed) << c.pattern;
    }
}

// Turns off, for as long as it lives, every skip that a rule's reckonings allow (the required
// bytes, the set it needs one of, the starting bytes, the search near the required bytes): the
// rule then searches as PCRE alone does.
class SkipsOff {
  public:
    explicit SkipsOff(TnRule& rule)
        : rule_((rule.PrepareSearch(), rule)),
          required_(std::exchange(rule.required_bytes, "")),
          one_of_(std::exchange(rule.required_one_of, "")),
          required_set_(std::exchange(rule.required_set, {})),
          one_of_set_(std::exchange(rule.required_one_of_set, {})),
          start_(std::exchange(rule.start_bytes, std::bitset<256>().set())),
          match_(std::exchange(rule.match_bytes, std::bitset<256>().set())),
          strings_(std::exchange(rule.required_strings, TnStringSet())) {}
    ~SkipsOff() {
        rule_.required_bytes = required_;
        rule_.required_set = required_set_;
        rule_.required_one_of = one_of_;
        rule_.required_one_of_set = one_of_set_;
        rule_.start_bytes = start_;
        rule_.match_bytes = match_;
        rule_.required_strings = strings_;
    }

  private:
    TnRule& rule_;
    std::string required_, one_of_;
    std::bitset<256> required_set_, one_of_set_, start_, match_;
    TnStringSet strings_;
};

// The strings one of which a text must hold for a match: runs of literal bytes and small classes
// joined, the rarest set of a branch, a lookahead's or lookbehind's that must hold, alternatives
// joined; nothing where an item may be left out, where a branch tells nothing, or where options,
// verbs or quoting change what the items match.
TEST(RequiredStringsTest, StringsEveryMatchingTextHolds) {
    const struct {
        const char* pattern;
        std::vector<std::string> strings;
    } cases[] = {
        {"abc", {"abc"}},
        {"a(?:b|c)d", {"abd", "acd"}},
        {"[Ss]iglo", {"Siglo", "siglo"}},
        {"x?yz", {"yz"}},
        {"x(?:ab)?y", {"xaby", "xy"}},
        {"a(?:bc)?d", {"abcd", "ad"}},
        {"(?=USD)[A-Z]{3}", {"USD"}},
        {"(?<=\\$)[0-9]+", {"$"}},
        {"(?!ab)cd", {"cd"}},
        {"\\bN\\.\\s?\\d", {"N."}},
        {"ab|c", {"ab", "c"}},
        {"a\\x41\\.", {"aA."}},
        {"x\\Ky", {"xy"}},
        {"a{2}b", {"aab"}},
        {"(?:ab){2,}", {"ab"}},
        {"\\d\\d:\\d\\d", {"0:", "1:", "2:", "3:", "4:", "5:", "6:", "7:", "8:", "9:"}},
        // A string that holds another of the set says nothing more.
        {"ab|abc", {"ab"}},
        // Nothing known.
        {"ab|c*", {}},
        {"(?:abc)?", {}},
        {"(?!abc)", {}},
        {".", {}},
        {"(?i)abc", {}},
        {"a(*SKIP)b", {}},
        {"\\Qab\\E", {}},
        {"a(?#x)b", {}},
        {"(a)\\1", {"a"}},
        {"(?(1)ab|cd)", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(RequiredStrings(c.pattern), c.strings) << c.pattern;

    // A rule keeps the strings of two bytes or more that it can look for quickly.
    TnRule rule;
    ASSERT_TRUE(CompilePattern("(?<![A-Za-z])(?:USD|EUR) ?[0-9]+", rule));
    EXPECT_EQ(rule.required_strings.strings(), (std::vector<std::string>{"EUR", "USD"}));
    ASSERT_TRUE(CompilePattern("(?<=\\$)[0-9]+", rule));
    EXPECT_TRUE(rule.required_strings.empty());
    ASSERT_TRUE(CompilePattern("siglo [IVX]+", rule));  // letters and blanks: common bytes
    EXPECT_TRUE(rule.required_strings.empty());
}

// The look for the strings says a text lacks them only where none is in it; where the pivots stand
// at many places it gives up and says it may hold one.
TEST(RequiredStringsTest, LookSaysATextLacksThemOnlyWhereNoneIs) {
    const struct {
        std::vector<std::string> strings;
        std::string text;
        bool may;
    } cases[] = {
        {{"USD", "EUR"}, "pay 5 USD now", true},
        {{"USD", "EUR"}, "pay 5 EUR", true},
        {{"USD", "EUR"}, "pay 5 US D or E.U.R.", false},
        {{"USD", "EUR"}, "", false},
        {{"a.C.", "d.C.", "Tel."}, "en el a. C. y Tel: 5.", false},
        {{"a.C.", "d.C.", "Tel."}, "Tel.", true},
        {{"a.C.", "d.C.", "Tel."}, "x d.C.", true},
        {{"\xE2\x82\xAC", "$"}, "5 \xE2\x82\xAC", true},
        {{"\xE2\x82\xAC", "$"}, "5 \xE2\x82", false},
        // Two strings with the same pivot at the same place; the text ends inside one.
        {{"N.\xC2\xBA", "N.\xC2\xB0"}, "N.\xC2\xB0 7", true},
        {{"N.\xC2\xBA", "N.\xC2\xB0"}, "N.\xC2", false},
        // The byte after the pivot tells a full stop from an address's dot; a string that ends
        // at its pivot stands also at the text's end.
        {{".com", ".it", "www."}, "Fine. Il 3.5 e.g. www", false},
        {{".com", ".it", "www."}, "vedi x.it", true},
        {{".com", ".it", "www."}, "vedi www.x", true},
        {{"Sr.", ".com"}, "el Sr.", true},
        {{"Sr.", ".com"}, "el S.r", false},
        // Common bytes only: the set asks nothing.
        {{"ab"}, "xyz", true},
        // The pivot at more places than the look goes through.
        {{"X."}, "XaXaXaXaXaXaXaXaXa", true},
        {{"X."}, "XaXaXa", false},
        // A long text: the look goes through as many places as it holds one for every 16 bytes.
        {{"X."}, "XaXaXaXaXaXaXaXaXa" + std::string(200, 'b'), false},
        {{"X."}, "XaXaXaXaXaXaXaXaXa" + std::string(200, 'b') + "X.", true},
        // The empty string is in every text.
        {{"", "USD"}, "abc", true},
    };
    for (const auto& c : cases) {
        const TnStringSet set(c.strings);
        EXPECT_EQ(set.MayBeIn(c.text), c.may) << c.text;
    }
}

// One byte of a class, of "\d", or of each branch: what a text must hold one of for a match.
// The bytes a text holds and how often, read in one pass: every byte value, at every place of a
// text whose length is no multiple of the four bytes read at once.
TEST(TextBytesTest, HoldsAndCountsEveryByteValue) {
    std::string all;
    for (int b = 255; b >= 0; --b) all += static_cast<char>(b);
    const std::string texts[] = {
        "", "a", "abc", "aab\xFF\x00\x80", all, all + all + "\x7F", std::string(70000, 'x') + "y"};
    for (const std::string& text : texts) {
        std::bitset<256> held;
        uint32_t counts[256] = {};
        for (const char c : text) {
            held.set(static_cast<unsigned char>(c));
            ++counts[static_cast<unsigned char>(c)];
        }
        TextBytes bytes(text);
        EXPECT_EQ(bytes.Present(), held) << text.size();
        for (int b = 0; b < 256; ++b) {
            EXPECT_EQ(bytes.Count(static_cast<char>(b)), counts[b]) << b;
            EXPECT_EQ(bytes.PresentWords()[b / 64] >> (b % 64) & 1, held.test(b) ? 1u : 0u) << b;
        }
    }
    // Asked for a count first.
    TextBytes bytes("aXa");
    EXPECT_EQ(bytes.Count('a'), 2u);
    EXPECT_TRUE(bytes.Holds('X'));
    EXPECT_FALSE(bytes.Holds('b'));
}

TEST(RequiredBytesTest, OneOfASetEveryMatchNeeds) {
    const struct {
        const char* pattern;
        const char* one_of;  // in byte order
    } cases[] = {
        {"[0-9]+", "0123456789"},
        {"\\d", "0123456789"},
        {"(?:-|x)?([0-9]+)-a", "0123456789"},
        {"[ab][a-c]", "ab"},
        {"a[bc]", "bc"},
        {"km|kg", "gk"},
        {"(?:[0-2]|x)y", "012x"},
        {"[\\x41-\\x43]", "ABC"},
        {"[%\\-]", "%-"},
        {"[]a]", "]a"},
        {"[\\d.]", ".0123456789"},
        // Nothing known: a branch without a class or a byte, an optional class, a lookaround, a
        // class beyond this reckoning.
        {"[ab]|.", ""},
        {"[ab]?c", ""},
        {"(?=[ab])c", ""},
        {"[[:digit:]]", ""},
        {"[\\w]", ""},
        {"[a-\\d]", ""},
        {"(?i)[ab]", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Listed(RequiredOneOf(c.pattern)), c.one_of) << c.pattern;
    }
    // The complement of a negated class, each byte of it.
    EXPECT_EQ(RequiredOneOf("[^a]").count(), 255u);
    EXPECT_FALSE(RequiredOneOf("[^a]").test('a'));

    // A rule whose text holds no byte of its set is not searched, and finds what PCRE finds.
    TnRule rule;
    ASSERT_TRUE(CompilePattern("(?:-)?([0-9]+)%?", rule));
    EXPECT_EQ(rule.required_one_of, "0123456789");
    for (const std::string text : {"no digits - here", "a 5 and -7%", "", "-"}) {
        TextBytes bytes(text);
        TnMatchList asked;
        const int found = FindMatches(rule, 0, text, asked, &bytes);
        TnMatchList searched;
        {
            const SkipsOff off(rule);
            EXPECT_EQ(FindMatches(rule, 0, text, searched), found) << text;
        }
        EXPECT_EQ(asked.pairs, searched.pairs) << text;
    }
    // A required byte that the set holds makes it say nothing more.
    ASSERT_TRUE(CompilePattern("a|ab", rule));
    EXPECT_EQ(rule.required_bytes, "a");
    EXPECT_EQ(rule.required_one_of, "");
}

// The bytes a lookbehind lets stand before a match; every byte where it cannot tell (a POSIX class
// is one item, read by PCRE, not a class of its letters followed by "]").
TEST(RequiredBytesTest, PrecedingBytesFromOpeningLookbehinds) {
    const std::bitset<256> every = std::bitset<256>().set();
    bool at_start = true;
    EXPECT_EQ(Listed(PrecedingBytes("(?<=[0-9])x", &at_start)), "0123456789");
    EXPECT_FALSE(at_start);
    const std::bitset<256> not_digit = PrecedingBytes("(?<![0-9])x", &at_start);
    EXPECT_TRUE(at_start);
    EXPECT_EQ(not_digit.count(), 246u);
    EXPECT_FALSE(not_digit.test('5'));
    for (const char* pattern :
         {"(?<=[[:alpha:]])x", "(?<=%|[[:alpha:]])x", "(?<=[a[:digit:]])x",
          "(?<=[0-9]|[[:alpha:]]|b)x", "(?<=[0-9]){0,3}x", "(?<=[0-9])?x", "(?<=(?i)a)x",
          "b(?i)|(?<=a)x", "(?<=\\Qa\\E)x", "(?<=a)x(?#(|)|[0-9]", "(?<=a(*:[)|b)x",
          "(?<=[\\E]a|]b)x",
          // An escape of several characters is one item; "\\K" moves the match's start.
          "(?<=\\x41)x", "(?<=\\101)x", "(?<=\\p{L})x", "(?<=\\pL)x", "(?<=a)b\\Kc"}) {
        EXPECT_EQ(PrecedingBytes(pattern), every) << pattern;
    }
    // Signs of verbs and options inside a class or escaped are bytes, not verbs or options.
    EXPECT_EQ(Listed(PrecedingBytes("(?<=[(*])\\(?i")), "(*");
}

// PCRE's own required character counts too, unless it is a letter, which it may need in either
// case; a rule whose text lacks a required byte is not searched, and finds what PCRE finds.
TEST(RequiredBytesTest, RulesSkipTextsWithoutTheirBytes) {
    TnRule rule;
    ASSERT_TRUE(CompilePattern("(?i)x[0-9]+%", rule));
    EXPECT_EQ(rule.required_bytes, "%");
    ASSERT_TRUE(CompilePattern("(?i)ab", rule));
    EXPECT_EQ(rule.required_bytes, "");
    ASSERT_TRUE(CompilePattern("([0-9]+) ?(?:%|pct)", rule));
    EXPECT_EQ(rule.required_bytes, "");

    ASSERT_TRUE(CompilePattern("(?|\xE2\x82\xAC([0-9]+)|([0-9]+)\xE2\x82\xAC)", rule));
    EXPECT_EQ(rule.required_bytes, "\x82\xAC\xE2");
    for (const std::string text : {"5 \xE2\x82\xAC",
                                   "\xE2\x82\xAC"
                                   "5 and 7\xE2\x82\xAC",
                                   "5 and 7", "\xE2\x82 5", ""}) {
        TextBytes bytes(text);
        TnMatchList asked;
        TnMatchList looked;
        const int found = FindMatches(rule, 0, text, asked, &bytes);
        EXPECT_EQ(FindMatches(rule, 0, text, looked), found) << text;
        TnMatchList searched;
        {
            const SkipsOff off(rule);
            EXPECT_EQ(FindMatches(rule, 0, text, searched), found) << text;
        }
        EXPECT_EQ(asked.pairs, searched.pairs) << text;
        EXPECT_EQ(looked.pairs, searched.pairs) << text;
    }
}

// A rule file may turn on PCRE's UTF-8 mode with "(*UTF8)"; such a pattern over bytes that are not
// UTF-8 is refused by PCRE's check of the text (the search is cut short, nothing is found), never
// run unchecked. A byte-mode pattern reads the same bytes as bytes.
TEST(FindMatchesTest, Utf8ModePatternRefusesInvalidText) {
    TnRule utf8;
    ASSERT_TRUE(CompilePattern("(*UTF8)a.", utf8));
    EXPECT_FALSE(utf8.byte_mode);
    TnRule bytes;
    ASSERT_TRUE(CompilePattern("a.", bytes));
    EXPECT_TRUE(bytes.byte_mode);
    // Exactly the bytes, with nothing after them: a lead byte at the very end.
    for (const std::string& written : {std::string("xa\xC3"), std::string("a\xFF\xFE")}) {
        const std::vector<char> buffer(written.begin(), written.end());
        const std::string_view text(buffer.data(), buffer.size());
        TnMatchList refused;
        EXPECT_EQ(FindMatches(utf8, 0, text, refused), -1);
        EXPECT_TRUE(refused.cut_short);
        TnMatchList read;
        EXPECT_EQ(FindMatches(bytes, 0, text, read), 1);
        EXPECT_FALSE(read.cut_short);
    }
}

// "\K" in an assertion moves where PCRE says a match starts: before the place its search started
// (the scan still moves on, and records the match once), or after the match's end (no match).
TEST(FindMatchesTest, MatchStartMovedByAnAssertion) {
    TnRule behind;
    ASSERT_TRUE(CompilePattern("(?<=a\\Kbc)", behind));
    TnMatchList found;
    EXPECT_EQ(FindMatches(behind, 0, "abcd", found), 1);
    EXPECT_EQ(found.pairs, (std::vector<int32_t>{1, 3}));
    TnRule ahead;
    ASSERT_TRUE(CompilePattern("(?=ab\\K)", ahead));
    TnMatchList none;
    EXPECT_EQ(FindMatches(ahead, 0, "xab", none), -1);
    EXPECT_TRUE(none.pairs.empty());
}

// Over every rule of every rule file of the fixtures, each text is searched with the skip and
// without it: both find the same, and where a rule finds something, the text holds the bytes the
// rule requires.
TEST(RequiredBytesTest, ShippedRulesFindWhatTheyFoundBefore) {
    const std::vector<std::string> texts = {
        "Son 25,50 \xE2\x82\xAC, el 15 % y $40; 1.250 pasajeros a las 9:30, 1.\xC2\xBA en 3 km.",
        "Il a 5\xE2\x80\xAF%, 3\xE2\x82\xAC et \xE2\x82\xAC 1 000 000; 21 millions.",
        "Es kostet 1.234,56 \xE2\x82\xAC und 10 %, am 3.4.2021 um 14:05 Uhr.",
        "\xD0\x9F\xD0\xBE\xD0\xB5\xD0\xB7\xD0\xB4 \xE2\x84\x96 7 \xD0\xB2 9:45, -12, 3,5; 2 + 2 = "
        "4, "
        "1 %, 22 %, 0,01 \xE2\x82\xAC, 1 000 \xE2\x82\xAC & @",
        "\xE8\xBF\x99\xE5\x8F\xB0$2,340\xE3\x80\x82\xEF\xBF\xA5"
        "1,299.00 HK$1,000 "
        "2021\xE5\xB9\xB4"
        "3\xE6\x9C\x88"
        "4\xE6\x97\xA5 12.5% 1/2 010-12345678",
        "Call 555-0199 at 10am, 3/4/2021, 1st, 2nd, 3.14, 1,000,000 and 7:45pm.",
        // 1998年-2002年, 3天—5天, -7: range marks after a number's word, and a minus.
        "1998\xE5\xB9\xB4-2002\xE5\xB9\xB4, 3\xE5\xA4\xA9\xE2\x80\x94"
        "5\xE5\xA4\xA9, -7",
    };
    int required = 0;  // rules that require a byte, so that the check is not empty
    int files = 0;
    for (const std::string& name : FixtureBlockNames()) {
        ++files;
        TN tn;
        ASSERT_TRUE(LoadFixtureBlock(tn, name));
        for (int section = 0; section < kTnSectionCount; ++section) {
            for (TnRule& rule : tn.MutableRules(static_cast<TnSection>(section))) {
                required += !rule.required_bytes.empty();
                for (const std::string& text : texts) {
                    TextBytes bytes(text);
                    TnMatchList skipped;
                    const int skipped_found = FindMatches(rule, 0, text, skipped, &bytes);
                    const std::string one_of = rule.required_one_of;
                    TnMatchList searched;
                    int found = 0;
                    {
                        const SkipsOff off(rule);
                        found = FindMatches(rule, 0, text, searched);
                    }
                    if (found > 0 && !one_of.empty()) {
                        EXPECT_NE(text.find_first_of(one_of), std::string::npos)
                            << name << ": " << rule.source.value_or("") << " on " << text;
                    }
                    EXPECT_EQ(skipped_found, found)
                        << name << ": " << rule.source.value_or("") << " on " << text;
                    EXPECT_EQ(skipped.pairs, searched.pairs) << name;
                    if (found > 0 && !rule.required_strings.empty()) {
                        const std::vector<std::string>& strings = rule.required_strings.strings();
                        EXPECT_TRUE(std::any_of(strings.begin(), strings.end(),
                                                [&](const std::string& s) {
                                                    return text.find(s) != std::string::npos;
                                                }))
                            << name << ": " << rule.source.value_or("") << " on " << text;
                    }
                    for (const char byte : rule.required_bytes) {
                        if (found > 0) {
                            EXPECT_NE(text.find(byte), std::string::npos)
                                << name << ": " << rule.source.value_or("") << " on " << text;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GE(files, 12);
    EXPECT_GT(required, 50);
}

// What a rule's search reads, as one line per field, so that two rules compare at a glance.
std::vector<std::string> SearchFields(const TnRule& rule) {
    const auto listed = [](const std::string& bytes) {
        std::string out;
        for (const char c : bytes) out += std::to_string(static_cast<unsigned char>(c)) + " ";
        return out;
    };
    std::vector<std::string> out = {
        "required " + listed(rule.required_bytes),
        "one of " + listed(rule.required_one_of),
        "start " + rule.start_bytes.to_string(),
        "match " + rule.match_bytes.to_string(),
        "held " + listed(rule.held_bytes),
        "preceding " + rule.preceding_bytes.to_string() + " " +
            std::to_string(rule.starts_at_text_start),
        std::string("anchored ") + (rule.anchorable ? "may " : "") +
            (rule.anchored != nullptr ? "yes" : "no") +
            (rule.anchored_study != nullptr ? " studied" : ""),
        "byte mode " + std::to_string(rule.byte_mode) + " moves start " +
            std::to_string(rule.moves_start),
        std::string("machine code ") +
            (rule.study != nullptr && (rule.study->flags & PCRE_EXTRA_EXECUTABLE_JIT) != 0 ? "yes"
                                                                                           : "no"),
    };
    for (const std::bitset<256>& lead : rule.lead_bytes) out.push_back("lead " + lead.to_string());
    for (const std::string& s : rule.required_strings.strings()) out.push_back("string " + s);
    return out;
}

// A normaliser's rules wait for their first search to prepare it: before, what tells whether a
// text may hold a match is already there; after, every field is what compiling the rule at once
// makes.
TEST(PrepareSearchTest, RulesPreparedAtTheirFirstSearchAreThoseCompiledAtOnce) {
    int rules = 0;
    for (const std::string& name : FixtureBlockNames()) {
        TN tn;
        ASSERT_TRUE(LoadFixtureBlock(tn, name));
        for (TnSection section : kTnCompileOrder) {
            for (const TnRule& rule : tn.Rules(section)) {
                if (rule.pattern == nullptr) continue;
                ++rules;
                TnRule now;
                ASSERT_TRUE(CompilePattern(*rule.source, now)) << *rule.source;
                EXPECT_EQ(rule.required_bytes, now.required_bytes) << *rule.source;
                EXPECT_EQ(rule.required_one_of, now.required_one_of) << *rule.source;
                EXPECT_EQ(rule.start_bytes, now.start_bytes) << *rule.source;
                rule.PrepareSearch();
                EXPECT_EQ(SearchFields(rule), SearchFields(now)) << name << ": " << *rule.source;
            }
        }
    }
    EXPECT_GT(rules, 1000);
}

// Threads that search the rules of one normaliser first, together, find what one thread finds in
// another normaliser built from the same rules.
TEST(PrepareSearchTest, ThreadsSearchingFirstFindWhatOneThreadFinds) {
    TN source;
    FilePtr file = FileWith(FixtureBlock("spanish"));
    testing::internal::CaptureStdout();
    ASSERT_EQ(source.LoadFromFile(file.get(), TN::Load::kSourcesOnly), 0);
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> texts = {
        "Son 25,50 \xE2\x82\xAC, el 15 % y $40; 1.250 pasajeros a las 9:30, 1.\xC2\xBA en 3 km.",
        "El 3/4 de 2.000 es 1.500; llame al 900 123 456 antes del 05/03/2024 a las 19h30.",
    };
    auto search_all = [&texts](const TN& tn) {
        std::vector<int32_t> found;
        for (const std::string& text : texts) {
            for (TnSection section : kTnCompileOrder) {
                const std::vector<TnRule>& rules = tn.Rules(section);
                for (std::size_t i = 0; i < rules.size(); ++i) {
                    TnMatchList matches;
                    found.push_back(FindMatches(rules[i], static_cast<int32_t>(i), text, matches));
                    found.insert(found.end(), matches.pairs.begin(), matches.pairs.end());
                }
            }
        }
        return found;
    };
    TN alone;
    int32_t status = -1;
    alone.BuildFromRules(&source, &status);
    ASSERT_EQ(status, 0);
    const std::vector<int32_t> expected = search_all(alone);
    EXPECT_GT(std::count(expected.begin(), expected.end(), 1), 0);

    TN shared;
    shared.BuildFromRules(&source, &status);
    ASSERT_EQ(status, 0);
    std::vector<std::vector<int32_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        threads.emplace_back([&shared, &result, &search_all] { result = search_all(shared); });
    }
    for (std::thread& thread : threads) thread.join();
    for (const auto& result : results) EXPECT_EQ(result, expected);
}

TEST(TnActionsTest, EveryNamedActionIsRegisteredInOrder) {
    const std::vector<std::string_view> names = {
        "Num2Str",
        "Num2Str1",
        "Num2Int",
        "Num2IntStr",
        "Num2Int2",
        "Num2Int2Str",
        "NumNick",
        "Str2Str",
        "Str2Exp",
        "Num2Dec",
        "Num2Dec2",
        "EnNum2Int",
        "EnNum2Str",
        "EnNum2StrOh",
        "EnNum2Dec",
        "EnNum2Ord",
        "EnCapitalizeNum2Dec",
        "EnCapitalizeNum2Ord",
        "AppendSpace",
        "AppendFull",
        "LetterByLetter",
        "EnLetterByLetter",
        "EnLetterSpaceLetter",
        "ClearupEnPunct",
        "ClearupStartEnPunct",
        "ClearupEndEnPunct",
        "Num2Cardinal",
        "Num2Ordinal",
        "Num2Digits",
        "LocalNum2Cardinal",
        "LocalNum2Ordinal",
        "LocalNum2Digits",
        "Num2CardinalQuantity",
        "Num2Year",
        "EnSentenceFirstWord",
        "EnSentenceNonFirstWord",
        "EnCapitalizeNum2Str",
        "Num2Fraction",
        "Roman2Cardinal",
        "Roman2Ordinal",
        "Num2Parts",
    };
    ASSERT_EQ(kTnActions.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(kTnActions[i].name, names[i]);
        EXPECT_EQ(FindTnAction(names[i]), &kTnActions[i]) << names[i];
    }
    for (const char* unknown : {"Num2Str ", "num2str", "Foo", "", "map:unit"}) {
        EXPECT_EQ(FindTnAction(unknown), nullptr) << unknown;
    }
}

}  // namespace
