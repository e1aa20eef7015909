// DFA files compiled by tools/ws_dfa from the rule sources in tests/fixtures/ws/dfa/, searched
// with SearchForDFA; the file of a two-rule source laid out by hand; the compiler's own rules and
// refusals; compile, load and search round trips over generated rules.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "externals/vived_eviv/src/encode_converter.h"
#include "externals/vived_eviv/src/nfa_builder.h"
#include "tests/support/saved_text.h"
#include "tests/support/test_paths.h"
#include "tests/ws/ws_test_util.h"

namespace ws {
namespace {

namespace fs = std::filesystem;

const fs::path kDfas = fs::path(kelpie_test::BinaryDir()) / "tests/ws/dfa";

using ws_test::U16;

struct Search {
    int result;
    int matchLength;
    regnode node;
};

Search SearchText(const CNFABuilder& dfa, const std::u16string& text) {
    Search s;
    s.matchLength = 99;
    s.result = dfa.SearchForDFA(reinterpret_cast<const uint16_t*>(text.data()), s.node,
                                s.matchLength, int(text.size()));
    return s;
}

class LoadedDfa {
  public:
    explicit LoadedDfa(const std::string& name) {
        EXPECT_EQ(dfa.Init((kDfas / (name + ".dfa")).c_str(), types), 0) << name;
    }
    CNFABuilder dfa;
    std::set<int> types;
};

TEST(DfaSearchTest, NumbersKeepTheLongestAndChineseNumbersEveryLength) {
    LoadedDfa numbers("numbers");
    EXPECT_EQ(numbers.types, (std::set<int>{4, 2048, 8192}));
    struct Case {
        std::string text;
        int result;
        int length;
        int type;
        std::vector<int> lengths;  // every entry up to the chosen one
    } cases[] = {
        {"123a", 1, 3, 4, {3}}, {"三四五六", 1, 4, 2048, {1, 2, 3, 4}},
        {"42三", 1, 2, 4, {2}}, {"x12", 0, 0, -1, {}},
        {"7", 1, 1, 4, {1}},
    };
    for (const Case& c : cases) {
        const Search s = SearchText(numbers.dfa, U16(c.text));
        EXPECT_EQ(s.result, c.result) << c.text;
        EXPECT_EQ(s.matchLength, c.length) << c.text;
        if (c.result != 1) continue;
        EXPECT_EQ(s.node.type, c.type) << c.text;
        EXPECT_EQ(s.node.start, 0);
        EXPECT_EQ(s.node.length, c.length);
        ASSERT_EQ(s.node.count, int(c.lengths.size())) << c.text;
        for (int i = 0; i < s.node.count; ++i) EXPECT_EQ(s.node.lengths[i], c.lengths[size_t(i)]);
        EXPECT_EQ(s.node.subGramHead, 0);
    }
    // A miss resets the length and leaves the record alone.
    Search miss;
    miss.matchLength = 5;
    miss.node.type = 77;
    const std::u16string none = U16("x");
    EXPECT_EQ(numbers.dfa.SearchForDFA(reinterpret_cast<const uint16_t*>(none.data()), miss.node,
                                       miss.matchLength, 1),
              0);
    EXPECT_EQ(miss.matchLength, 0);
    EXPECT_EQ(miss.node.type, 77);
    EXPECT_EQ(numbers.dfa.SearchForDFA(reinterpret_cast<const uint16_t*>(none.data()), miss.node,
                                       miss.matchLength, 0),
              -1);
}

TEST(DfaSearchTest, MatchesStopAt127UnitsAndAt32Entries) {
    LoadedDfa runs("runs");
    EXPECT_EQ(SearchText(runs.dfa, std::u16string(200, u'a')).matchLength, 127);
    EXPECT_EQ(SearchText(runs.dfa, std::u16string(127, u'a')).matchLength, 127);
    // "a" x 126 then "b" fits in 127 units; one more "a" would need 128.
    Search fits = SearchText(runs.dfa, std::u16string(126, u'a') + u"b");
    EXPECT_EQ(fits.node.type, 64);
    EXPECT_EQ(fits.matchLength, 127);
    Search tooLong = SearchText(runs.dfa, std::u16string(127, u'a') + u"b");
    EXPECT_EQ(tooLong.node.type, 32);
    EXPECT_EQ(tooLong.matchLength, 127);

    LoadedDfa chnum("chnum_only");
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "三";
    const Search s = SearchText(chnum.dfa, U16(forty));
    ASSERT_EQ(s.node.count, 32);
    EXPECT_EQ(s.node.lengths[30], 31);
    EXPECT_EQ(s.node.lengths[31], 40);  // the last entry is overwritten
    EXPECT_EQ(s.matchLength, 40);
}

// Accepts every type but TEL, which it rejects at once.
class NoTelephone : public DFAPostHandler {
  public:
    int process(unsigned int type, int, int, const uint16_t*) override {
        ++calls;
        return type == 8192 ? -1 : 1;
    }
    int calls = 0;
};

// Has no opinion.
class Abstain : public DFAPostHandler {
  public:
    int process(unsigned int, int, int, const uint16_t*) override { return 0; }
};

TEST(DfaSearchTest, TelephoneMatchesAskTheHandlers) {
    const std::u16string text = U16("12-34");
    {
        LoadedDfa numbers("numbers");
        EXPECT_EQ(SearchText(numbers.dfa, text).result, 0);  // no handler: no match
    }
    LoadedDfa numbers("numbers");
    Abstain abstain;
    NoTelephone veto;
    numbers.dfa.addHandler(&abstain);
    numbers.dfa.addHandler(&veto);
    const Search s = SearchText(numbers.dfa, text);
    EXPECT_EQ(s.result, 1);
    EXPECT_EQ(s.node.type, 4);
    EXPECT_EQ(s.matchLength, 2);
    EXPECT_EQ(s.node.count, 1);
    EXPECT_EQ(s.node.types[1], 8192);  // the rejected entry stays beyond the count
    EXPECT_EQ(s.node.lengths[1], 5);
    EXPECT_EQ(veto.calls, 2);
}

TEST(DfaFileTest, TwoRuleFileIsLaidOutAsDocumented) {
    const std::string bytes = ws_test::ReadFile(kDfas / "two_rules.dfa");
    std::string expected;
    auto add32 = [&](int32_t v) { expected.append(reinterpret_cast<const char*>(&v), 4); };
    auto add16 = [&](uint16_t v) { expected.append(reinterpret_cast<const char*>(&v), 2); };
    add32(0);  // start state
    add32(1);  // group key
    add32(-1);
    add32(0);  // state 0: not accepting, two transitions
    add32(-1);
    add32(2);
    add16('a');
    add32(1);
    add16('b');
    add32(2);
    add32(1);  // state 1: accepts type 4
    add32(4);
    add32(0);
    add32(2);  // state 2: accepts type 32
    add32(32);
    add32(0);
    EXPECT_EQ(bytes, expected);

    LoadedDfa two("two_rules");
    EXPECT_EQ(two.types, (std::set<int>{4, 32}));
    EXPECT_EQ(two.dfa.stateCount(), 3u);
    EXPECT_EQ(SearchText(two.dfa, u"b").node.type, 32);
}

class CompilerTest : public testing::Test {
  protected:
    // Compiles a rule source; the load result, with standard error captured.
    int Compile(CNFABuilder& builder, const std::string& rules) {
        const std::string path = temp_.Write("rules.txt", rules);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int result = builder.LoadRuleFile(path.c_str());
        testing::internal::GetCapturedStdout();
        errors_ = testing::internal::GetCapturedStderr();
        return result;
    }
    // Compiles, writes, loads; the loaded automaton.
    void Build(const std::string& rules, CNFABuilder& loaded) {
        CNFABuilder builder;
        ASSERT_EQ(Compile(builder, rules), 1) << errors_;
        ASSERT_TRUE(builder.CreateNFA2DFA());
        const std::string path = (temp_.path() / "out.dfa").string();
        ASSERT_EQ(builder.SaveDFAtoFile(path.c_str()), 0);
        std::set<int> types;
        ASSERT_EQ(loaded.Init(path.c_str(), types), 0);
    }
    ws_test::TempDir temp_;
    std::string errors_;
};

TEST_F(CompilerTest, RefusalsNameTheirLine) {
    struct Case {
        std::string rules;
        std::string message;
    } cases[] = {
        {"$a=$b\n( $a:4 )\n", "undefined variable b"},
        {"$a=x\n$" + std::string(999, 'y') + "\n", "line:2 too long!"},
        {"$a=x\n", "no command line !"},
        {"$a=\n", "line:1 syntax error!missing '='"},
        {"$a=x\n( $a:4\n", "line:2syntax error!missing ')'"},
        {"$a=x\n( $a )\n", "line:2syntax error!missing elements!"},
        {"$a=x\n( $c:4 )\n", "variable c need declaration!"},
        {"a=x\n", "line:1 Position:0 syntax error!\nmissing '$' or '('"},
        {"$a=x\n$b=$a|$a\n( $b:4 )\n", "undefined variable a|$a"},
        // Blank lines count, whatever ends them.
        {"\r\n$a=x\r\n \t\r\n( $a:4\r\n", "line:4syntax error!missing ')'"},
        // No rule source holds a NUL byte or is UTF-16.
        {std::string("$a=x\n$b=y") + '\0' + "\n( $a:4 )\n",
         "rules.txt has bad content at line 2: a NUL byte, which no text holds\n"},
        {"$a=x\n$b=y\xEF\xBB\xBF\n( $a:4 )\n",
         "rules.txt has bad content at line 2: a byte-order mark inside the line, after its first "
         "4 bytes\n"},
    };
    std::vector<Case> rows(std::begin(cases), std::end(cases));
    for (const saved_text::Utf16Form& form : saved_text::kUtf16Forms) {
        rows.push_back(
            {saved_text::Utf16("$a=x\n( $a:4 )\n", form.big_endian, form.byte_order_mark),
             "rules.txt has bad content at line 1: " + saved_text::Utf16Reason(form) + "\n"});
    }
    for (const Case& c : rows) {
        CNFABuilder builder;
        EXPECT_EQ(Compile(builder, c.rules), 0) << c.rules.substr(0, 40);
        EXPECT_NE(errors_.find(c.message), std::string::npos) << errors_;
    }
    CNFABuilder exact;
    EXPECT_EQ(Compile(exact, "$a=x\n$" + std::string(996, 'y') + "=z\n( $a:4 )\n"), 1) << errors_;
    CNFABuilder missing;
    testing::internal::CaptureStderr();
    EXPECT_EQ(missing.LoadRuleFile("/nonexistent/rules"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("can't open reg file:/nonexistent/rules"),
              std::string::npos);
    EXPECT_EQ(missing.SaveDFAtoFile("/nonexistent/out.dfa"), -1);
}

TEST_F(CompilerTest, TheCompilersOwnRulesQuirksIncluded) {
    struct Case {
        std::string rules;
        std::string text;
        int type;  // -1: no match
        int length;
    } cases[] = {
        // "(-)" is a range (from "(" to ")"), not a group around a hyphen.
        {"$r=(-)\n( $r:4 )\n", ")", 4, 1},
        {"$r=\\-\n( $r:4 )\n", "-", 4, 1},
        // The later group wins where two accept the same text.
        {"$a=ab\n$b=<a|b >\n( $a:4 | $b:32 )\n", "ab", 32, 2},
        {"$a=ab\n$b=<a|b >\n( $b:4 | $a:32 )\n", "ab", 32, 2},
        // ( $A:4 | $B:4 ) keeps only B under 4.
        {"$a=x\n$b=y\n( $a:4 | $b:4 )\n", "x", -1, 0},
        // Zero-or-more loops of empty moves end.
        {"$a={[a]}\n( $a:4 )\n", "aaa", 4, 3},
        {"$a={{a}}\n( $a:4 )\n", "aa", 4, 2},
        {"$a=x[y]z\n( $a:4 )\n", "xz", 4, 2},
        // A type of 1 or below never accepts.
        {"$a=x\n( $a:1 )\n", "x", -1, 0},
        // Marked variables compile; their states do not accept.
        {"$@m=q\n$a=$@m r\n( $a:4 )\n", "qr", 4, 2},
        // A trailing blank after a backslash is kept as an escaped blank.
        {"$a=x\\ \n( $a:4 )\n", "x ", 4, 2},
        // References end at a space: "$a $b" is a then b.
        {"$a=x\n$b=y\n$c=$a $b\n( $c:4 )\n", "xy", 4, 2},
    };
    for (const Case& c : cases) {
        CNFABuilder loaded;
        Build(c.rules, loaded);
        const Search s = SearchText(loaded, EncodeConverter::utf8ToUtf16(c.text));
        EXPECT_EQ(s.result == 1 ? s.node.type : -1, c.type) << c.rules;
        EXPECT_EQ(s.matchLength, c.length) << c.rules;
    }
    // A definition with a blank before "=" stores a name no reference can reach.
    CNFABuilder blank;
    EXPECT_EQ(Compile(blank, "$a =x\n( $a:4 )\n"), 0);
    EXPECT_NE(errors_.find("variable a need declaration!"), std::string::npos);
}

// A rule source as editors and downloads leave it compiles as the plain one: byte-order marks at
// the start of lines, CR or mixed line ends (a comment ended by a lone CR keeps the rule after it), no last line
// end, blank lines anywhere.
TEST_F(CompilerTest, EverySavedFormOfARuleFileCompilesAlike) {
    const std::string kBom = "\xEF\xBB\xBF";
    const auto matches = [&](const std::string& rules) {
        CNFABuilder builder;
        if (Compile(builder, rules) != 1) return "refused: " + errors_;
        CNFABuilder loaded;
        Build(rules, loaded);
        std::string out;
        for (const char* text : {"12a", "ab1"}) {
            const Search s = SearchText(loaded, EncodeConverter::utf8ToUtf16(text));
            out += std::to_string(s.result == 1 ? s.node.type : -1) + ":" +
                   std::to_string(s.matchLength) + " ";
        }
        return out;
    };
    const std::string lines[] = {"// digits, then letters", "$d=<0-9 >", "$l=<a-z >", "( $d:4 )",
                                 "// letters too",          "( $l:32 )"};
    const auto joined = [&](const std::string& head, const std::vector<std::string>& ends) {
        std::string text = head;
        for (size_t i = 0; i < std::size(lines); ++i) text += lines[i] + ends[i];
        return text;
    };
    const std::string plain = matches(joined("", {"\n", "\n", "\n", "\n", "\n", "\n"}));
    EXPECT_EQ(plain, "4:2 32:2 ");
    const struct {
        const char* name;
        std::string rules;
    } forms[] = {
        {"BOM before a comment", joined(kBom, {"\n", "\n", "\n", "\n", "\n", "\n"})},
        {"BOM before a definition", kBom + "$d=<0-9 >\n$l=<a-z >\n( $d:4 | $l:32 )\n"},
        {"CR only", joined("", {"\r", "\r", "\r", "\r", "\r", "\r"})},
        {"CRLF with a lone CR", joined("", {"\r\n", "\r\n", "\r\n", "\r\n", "\r", "\r\n"})},
        {"LF without a last line end", joined("", {"\n", "\n", "\n", "\n", "\n", ""})},
        {"mixed", joined(kBom, {"\r", "\r\n", "\n", "\r\n", "\r", ""})},
        {"blank lines at the start, between and at the end",
         "\n\n" + joined("", {"\n\n", "\n", "\n\n\n", "\n", "\n", "\n\n"})},
        {"lines of blanks and tabs, CRLF",
         " \r\n" + joined("", {"\r\n\t\r\n", "\r\n", "\r\n  \r\n", "\r\n", "\r\n", "\r\n \t"})},
        {"blank lines, CR only", joined(kBom + "\r\r", {"\r", "\r \r", "\r", "\r\r", "\r", "\r"})},
        {"sources joined with cat: BOMs at line starts, two on one, before blank lines",
         joined(kBom, {"\n" + kBom, "\r\n" + kBom + kBom, "\n" + kBom + "\n", "\n" + kBom + " \n",
                       "\n" + kBom, "\n" + kBom})},
    };
    for (const auto& form : forms) EXPECT_EQ(matches(form.rules), plain) << form.name;
}

TEST_F(CompilerTest, GeneratedRulesRoundTrip) {
    // Words over a small alphabet, each its own rule type; every word must be found with its
    // type, and a longer word over the same letters only where the automaton says so.
    std::mt19937 random(21);
    for (int round = 0; round < 20; ++round) {
        std::set<std::string> words;
        while (words.size() < 8) {
            std::string word;
            for (int n = 1 + random() % 5; n > 0; --n) word.push_back("abcd"[random() % 4]);
            words.insert(word);
        }
        std::string rules;
        std::string command = "(";
        int type = 2;
        std::vector<std::pair<std::string, int>> expected;
        for (const std::string& word : words) {
            const std::string name = "w" + std::to_string(type);
            rules += "$" + name + "=" + word + "\n";
            command += (type == 2 ? " $" : " | $") + name + ":" + std::to_string(1 << type);
            expected.emplace_back(word, 1 << type);
            ++type;
        }
        rules += command + " )\n";
        CNFABuilder loaded;
        Build(rules, loaded);
        for (const auto& [word, wordType] : expected) {
            const std::u16string text = EncodeConverter::utf8ToUtf16(word + "z");
            const Search s = SearchText(loaded, text);
            ASSERT_EQ(s.result, 1) << word;
            // The longest rule word that starts the text is the last entry.
            std::string longest;
            for (const auto& [other, otherType] : expected) {
                if (word.compare(0, other.size(), other) == 0 && other.size() > longest.size()) {
                    longest = other;
                }
            }
            EXPECT_EQ(s.matchLength, int(longest.size())) << word;
        }
    }
}

// The debug walkers and printers and the test searches, one row each, on small compiled rule
// files. NFA node and DFA state ids follow the order of creation, worked out by hand from the
// construction rules.
TEST_F(CompilerTest, DebugWalksPrintersAndTestSearchesGiveTheirOutput) {
    // Group 4 is "ab": NFA nodes a 0, b 1, start 2, end 3. Group 32 is "a" then zero or more "c":
    // a 4, c 5, the brace's entry 6 and exit 7, start 8, end 9. Uniting them adds the entry 10 and
    // the exit 11. DFA: 0 start, 1 after "a" (32), 2 after "ab" (4), 3 after "ac" (32, loops).
    const std::string twoGroups = "$a=ab\n$b=a{c}\n( $a:4 | $b:32 )\n";
    // A marked "q" then "r": the state after "q" has type 0, the one after "qr" type 4.
    const std::string marked = "$@m=q\n$a=$@m r\n( $a:4 )\n";
    const auto units = [](const char16_t* text) { return reinterpret_cast<const uint16_t*>(text); };
    struct Row {
        const char* operation;
        const std::string& rules;
        bool united;  // run after CreateNFA2DFA
        std::function<std::string(CNFABuilder&)> run;
        std::string expected;
    } rows[] = {
        {"TravelNFA", twoGroups, false, [](CNFABuilder& b) { return b.TravelNFA(*b.Group(32)); },
         "8: ch=- type=-1 next=4\n4: ch=a type=-1 next=6\n6: ch=- type=-1 next=5,7\n"
         "5: ch=c type=-1 next=7,5\n7: ch=- type=-1 next=9\n9: ch=- type=1 next=\n"},
        // Uniting gives each group's end node the group's type.
        {"PrintNodeinfo", twoGroups, true,
         [](CNFABuilder& b) {
             return b.PrintNodeinfo(3) + "|" + b.PrintNodeinfo(10) + "|" + b.PrintNodeinfo(12);
         },
         "3: ch=- type=4 next=11|10: ch=- type=-1 next=8,2|"},
        {"PrintDFANodeinfo", twoGroups, true,
         [](CNFABuilder& b) { return b.PrintDFANodeinfo(1) + "|" + b.PrintDFANodeinfo(4); },
         "1: ch=a type=32 nfa=0,4,6,7,9,11 next=2,3|"},
        {"TravelDFA", twoGroups, true,
         [](CNFABuilder& b) {
             testing::internal::CaptureStdout();
             const std::string walks = b.TravelDFA(0) + b.TravelDFA(3);
             return testing::internal::GetCapturedStdout() + walks;
         },
         "/******DFA travel*****/\n/******DFA travel*****/\n"
         "0: ch=- type=-1 nfa=2,8,10 next=1\n1: ch=a type=32 nfa=0,4,6,7,9,11 next=2,3\n"
         "2: ch=b type=4 nfa=1,3,11 next=\n3: ch=c type=32 nfa=5,7,9,11 next=3\n"
         "3: ch=c type=32 nfa=5,7,9,11 next=3\n"},
        // Marks: 3 for a state of type 0 or 2, else 0; no accepting state on the way gives 0.
        {"searchDFAPath", marked, true,
         [&units](CNFABuilder& b) {
             std::string out = std::to_string(b.searchDFAPath(units(u"qrx"), 0));
             for (int mark : b.marks()) out += " " + std::to_string(mark);
             out += "|" + std::to_string(b.searchDFAPath(units(u"q"), 0));
             for (int mark : b.marks()) out += " " + std::to_string(mark);
             return out;
         },
         "2 3 0|0 3"},
        // From group 32's start: "a" "c" "c" reaches the end node after 3 units, "a" "c" after 2.
        {"SearchPath", twoGroups, false,
         [&units](CNFABuilder& b) {
             std::string path;
             std::string out =
                 b.SearchPath(units(u"acc"), b.Group(32)->front(), path, 0) ? "found" : "none";
             out += " [" + path + "]";
             for (const auto& [key, best] : b.bestPaths())
                 out += " " + std::to_string(key) + ":" + best;
             return out;
         },
         "found [] -3: 8 4 6 5 5 7 9 -2: 8 4 6 5 7 9"},
        {"GetTypes", twoGroups, false,
         [](CNFABuilder& b) {
             int types[4] = {};
             std::string out = std::to_string(CNFABuilder().GetTypes(types));
             for (bool united : {false, true}) {
                 if (united && !b.CreateNFA2DFA()) return std::string("not united");
                 const int count = b.GetTypes(types);
                 out += "|" + std::to_string(count) + ":";
                 for (int i = 0; i < count; ++i) out += " " + std::to_string(types[i]);
             }
             return out;
         },
         "0|2: 4 32|1: 1"},
        {"Search1", marked, true, [](CNFABuilder& b) { return std::to_string(b.Search1()); }, "1"},
        {"SearchDFA", marked, true, [](CNFABuilder& b) { return std::to_string(b.SearchDFA()); },
         "1"},
    };
    for (const Row& row : rows) {
        CNFABuilder builder;
        ASSERT_EQ(Compile(builder, row.rules), 1) << row.operation << ": " << errors_;
        if (row.united) {
            ASSERT_TRUE(builder.CreateNFA2DFA()) << row.operation;
        }
        EXPECT_EQ(row.run(builder), row.expected) << row.operation;
    }
}

TEST(DfaMiscTest, NormalizeKeepsTheHighestBit) {
    EXPECT_EQ(CNFABuilder::normalize(0x1004), 0x1000);
    EXPECT_EQ(CNFABuilder::normalize(-5), 0);
    EXPECT_EQ(CNFABuilder::normalize(0), 0);
    EXPECT_EQ(CNFABuilder::normalize(0x7FFFFFFF), 0x40000000);
    int count = 0;
    EXPECT_EQ(CNFABuilder::ToUni("\xE4\xB8\xAD", count), 0x4E2D);
    EXPECT_EQ(count, 3);
}

}  // namespace
}  // namespace ws
