#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "tn/tn_actions.h"
#include "tn_util.h"

namespace {

// English digit words and a map, enough for the terms that call actions and look up maps.
std::unique_ptr<TN> EnglishTnWithUnits() {
    return LoadTn({"[zhnum]", "digital = zero|one|two|three|four|five|six|seven|eight|nine",
                   "[map]", "unit ="},
                  {{"kg|||kilograms", "g|||grams"}}, "English");
}

struct ApplyCase {
    const char* name;
    std::vector<NumberedRule> rules;
    std::string input;
    std::string output;
    std::vector<std::string> changes;
};

const ApplyCase kApplyCases[] = {
    {"no match leaves the text and makes no record", {{1, "x|||y"}}, "abc", "abc", {}},
    {"same span: the smaller rule number wins, wherever the rule stands",
     {{2, "ab|||two"}, {1, "ab|||one"}},
     "ab",
     "one",
     {"0-2 \"ab\" -> 0-3 \"one\""}},
    {"same start: the longer match wins",
     {{1, "a|||short"}, {2, "abc|||long"}},
     "abcd",
     "longd",
     {"0-3 \"abc\" -> 0-4 \"long\""}},
    {"a match starting inside a taken one is dropped, even when it reaches further",
     {{1, "abc|||X"}, {2, "cde|||Y"}},
     "abcde",
     "Xde",
     {"0-3 \"abc\" -> 0-1 \"X\""}},
    {"a match starting where the taken one ends is taken",
     {{1, "ab|||X"}, {2, "cd|||Y"}},
     "abcd",
     "XY",
     {"0-2 \"ab\" -> 0-1 \"X\"", "2-4 \"cd\" -> 1-2 \"Y\""}},
    {"matches go by position, not by rule",
     {{1, "d|||D"}, {2, "a|||A"}},
     "abcd",
     "AbcD",
     {"0-1 \"a\" -> 0-1 \"A\"", "3-4 \"d\" -> 3-4 \"D\""}},
    {"every match of a rule, in order",
     {{1, "([0-9]+)|||<+$1+>"}},
     "a1b22c",
     "a<1>b<22>c",
     {"1-2 \"1\" -> 1-4 \"<1>\"", "3-5 \"22\" -> 5-9 \"<22>\""}},
    // PCRE records no group past the last one that took part: such a group adds nothing, as any
    // group that took no part, and the terms after it still run.
    {"a term beyond the match's groups adds nothing, the terms after it still run",
     {{1, "(a)(b)|||$1+-+$3+!"}},
     "ab",
     "a-!",
     {"0-2 \"ab\" -> 0-3 \"a-!\""}},
    {"a last group that took no part adds nothing, the terms after it still run",
     {{1, "x(a)?(b)?|||<+$2+>"}},
     "xa xb",
     "<> <b>",
     {"0-2 \"xa\" -> 0-2 \"<>\"", "3-5 \"xb\" -> 3-6 \"<b>\""}},
    {"a group that took no part adds nothing, the other terms still run",
     {{1, "(a)|(b)|||[+$1+$2+]"}},
     "b",
     "[b]",
     {"0-1 \"b\" -> 0-3 \"[b]\""}},
    {"an empty group adds nothing, even with an action",
     {{1, "(x*)y|||<+$1+EnNum2Str($1)+>"}},
     "y",
     "<>",
     {"0-1 \"y\" -> 0-2 \"<>\""}},
    {"group 0 is the whole match",
     {{1, "a+|||[+$0+]"}},
     "caab",
     "c[aa]b",
     {"1-3 \"aa\" -> 1-5 \"[aa]\""}},
    {"a call of no action adds its name",
     {{1, "(x)|||Foo($1)"}},
     "axb",
     "aFoob",
     {"1-2 \"x\" -> 1-4 \"Foo\""}},
    {"a negative group other than -1 adds nothing",
     {{1, "(a)|||Foo($-2)+$1"}},
     "a",
     "a",
     {"0-1 \"a\" -> 0-1 \"a\""}},
    {"actions and maps by their terms",
     {{1, "([0-9]+) ?&&map:unit&&|||EnNum2Int($1)+ +$2:map:unit"}, {2, "#([0-9]+)|||$1:EnNum2Str"}},
     "5kg, 12 g, #20",
     "five kilograms, twelve grams, two zero",
     {"0-3 \"5kg\" -> 0-14 \"five kilograms\"", "5-9 \"12 g\" -> 16-28 \"twelve grams\"",
      "11-14 \"#20\" -> 30-38 \"two zero\""}},
    {"a key the map lacks, and a map that does not exist, give the key",
     {{1, "<([a-z]+)>|||$1:map:unit"}, {2, "\\[([a-z]+)\\]|||$1:map:none"}},
     "<lb>[kg]",
     "lbkg",
     {"0-4 \"<lb>\" -> 0-2 \"lb\"", "4-8 \"[kg]\" -> 2-4 \"kg\""}},
    {"a rule without terms removes its match",
     {{1, "x|||"}},
     "axbx",
     "ab",
     {"1-2 \"x\" -> 1-1 \"\"", "3-4 \"x\" -> 2-2 \"\""}},
    {"a text rewritten to nothing comes back unchanged, with its records",
     {{1, "a|||"}, {2, "b+|||"}},
     "abb",
     "abb",
     {"0-1 \"a\" -> 0-0 \"\"", "1-3 \"bb\" -> 0-0 \"\""}},
    {"empty matches step on one byte",
     {{1, "x*|||-"}},
     "ab",
     "-a-b-",
     {"0-0 \"\" -> 0-1 \"-\"", "1-1 \"\" -> 2-3 \"-\"", "2-2 \"\" -> 4-5 \"-\""}},
    {"empty matches step over a whole UTF-8 character",
     {{1, "x*|||-"}},
     "\xC3\xA9"
     "a",
     "-\xC3\xA9-a-",
     {"0-0 \"\" -> 0-1 \"-\"", "2-2 \"\" -> 3-4 \"-\"", "3-3 \"\" -> 5-6 \"-\""}},
    {"after an empty match the next search finds a longer one",
     {{1, "b*|||<+$0+>"}},
     "abb",
     "<>a<bb>",
     {"0-0 \"\" -> 0-2 \"<>\"", "1-3 \"bb\" -> 3-7 \"<bb>\""}},
    {"two empty matches at one place are both taken",
     {{1, "(?=b)|||1"}, {2, "(?=b)|||2"}},
     "ab",
     "a12b",
     {"1-1 \"\" -> 1-2 \"1\"", "1-1 \"\" -> 2-3 \"2\""}},
    // Patterns match bytes: a class of a Chinese character holds its three bytes, each of which
    // matches; a match that begins or ends inside a character would cut it and is not taken.
    {"a match that begins or ends inside a character is not taken",
     {{1, "年|||year"}, {2, "[月]|||?"}, {3, "(月)[火]|||<+$1+>"}},
     "年月火",
     "year月火",
     {"0-3 \"年\" -> 0-4 \"year\""}},
};

TEST(ApplyRulesTest, OrderOverlapsTermsAndRecords) {
    const auto tn = EnglishTnWithUnits();
    for (const ApplyCase& c : kApplyCases) {
        SCOPED_TRACE(c.name);
        const std::vector<TnRule> rules = CompileRules(*tn, c.rules);
        const Applied applied = Apply(*tn, rules, c.input);
        EXPECT_EQ(applied.text, c.output);
        EXPECT_EQ(applied.changes, c.changes);
    }
}

// A word read for a sign stands apart from the words beside it in the languages of the letters
// road that write words apart; a number's reading, and every other language, splice as written.
// The rules of a language that writes its words apart say so in their settings.
TEST(ApplyRulesTest, WordsReadForSignsStandApartWhereTheRulesSaySo) {
    const struct {
        bool apart;
        const char *equals, *input, *output;
        std::vector<std::string> changes;
    } cases[] = {
        {true,
         "igual a",
         "--key=valor",
         "--key igual a valor",
         {"5-6 \"=\" -> 5-14 \" igual a \""}},
        {true,
         "igual a",
         "3+4=7",
         "tres más cuatro igual a siete",
         {"0-1 \"3\" -> 0-4 \"tres\"", "1-2 \"+\" -> 4-10 \" más \"",
          "2-3 \"4\" -> 10-16 \"cuatro\"", "3-4 \"=\" -> 16-25 \" igual a \"",
          "4-5 \"7\" -> 25-30 \"siete\""}},
        {true, "igual a", "a = b", "a igual a b", {"2-3 \"=\" -> 2-9 \"igual a\""}},
        {true, "равно", "x=y", "x равно y", {"1-2 \"=\" -> 1-13 \" равно \""}},
        {true, "равно", "é=я", "é равно я", {"2-3 \"=\" -> 2-14 \" равно \""}},
        // Thai writes its words together: its letters take no blank even where the rules say so.
        {true, "เท่ากับ", "ก=ข", "กเท่ากับข", {"3-4 \"=\" -> 3-24 \"เท่ากับ\""}},
        // Rules that do not say so splice as written.
        {false, "equals", "a=b", "aequalsb", {"1-2 \"=\" -> 1-7 \"equals\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.apart ? "apart: " : "as written: ") + c.input);
        const auto tn = c.apart
                            ? LoadTn({"[Tn]", "SignWordsApart = 1", "[general]"}, {}, "English")
                            : LoadTn({"[Tn]", "SignWordsApart = 0", "[general]"}, {}, "Spanish");
        const std::vector<TnRule> rules = CompileRules(*tn, {{1, std::string("=|||") + c.equals},
                                                             {2, "\\+|||más"},
                                                             {3, "3|||tres"},
                                                             {4, "4|||cuatro"},
                                                             {5, "7|||siete"}});
        const Applied applied = Apply(*tn, rules, c.input);
        EXPECT_EQ(applied.text, c.output);
        EXPECT_EQ(applied.changes, c.changes);
    }
}

// A number read as words stands apart from letters written against it, before or after, where
// either side writes its words apart; letters of scripts that write words together stay joined
// to it, and the rules of a language keep a word it forms with the number by matching it whole.
TEST(ApplyRulesTest, NumberReadAgainstLettersStandsApartFromThem) {
    const struct {
        bool apart;
        const char *input, *output;
        std::vector<std::string> changes;
    } cases[] = {
        {true, "5pm", "cinco pm", {"0-1 \"5\" -> 0-6 \"cinco \""}},
        {true, "A4", "A cuatro", {"1-2 \"4\" -> 1-8 \" cuatro\""}},
        {true, "é4é", "é cuatro é", {"2-3 \"4\" -> 2-10 \" cuatro \""}},
        {true, "KTX5", "KTX 오", {"3-4 \"5\" -> 3-7 \" 오\""}},
        {true, "5골", "오골", {"0-1 \"5\" -> 0-3 \"오\""}},
        {true, "ب3", "بثلاثة", {"2-3 \"3\" -> 2-12 \"ثلاثة\""}},
        {true, "3fach", "dreifach", {"0-5 \"3fach\" -> 0-8 \"dreifach\""}},
        // Digits left as digits, and a reading that ends in a sign, are not words.
        {true, "7h", "7h", {"0-1 \"7\" -> 0-1 \"7\""}},
        {false, "5pm", "cincopm", {"0-1 \"5\" -> 0-5 \"cinco\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.apart ? "apart: " : "as written: ") + c.input);
        const auto tn = c.apart
                            ? LoadTn({"[Tn]", "SignWordsApart = 1", "[general]"}, {}, "Spanish")
                            : LoadTn({"[Tn]", "SignWordsApart = 0", "[general]"}, {}, "Spanish");
        const std::vector<TnRule> rules =
            CompileRules(*tn, {{1, "3fach|||dreifach"},
                               {2, "5(?=[a-z])|||cinco"},
                               {3, "(?<=[A-Zé])4|||cuatro"},
                               {4, "(?<=[A-Z])5|||오"},
                               {5, "5(?=골)|||오"},
                               {6, "(?<=ب)3|||ثلاثة"},
                               {7, "7|||7"}});
        const Applied applied = Apply(*tn, rules, c.input);
        EXPECT_EQ(applied.text, c.output);
        EXPECT_EQ(applied.changes, c.changes);
    }
}

// What is read for the dot that ends an abbreviation goes on with the word before it ("т.д." is
// "так далее"); a word read for a sign after that dot stands apart.
TEST(ApplyRulesTest, ReadingOfAnAbbreviationsDotGoesOnWithItsWord) {
    const auto tn = LoadTn({"[Tn]", "SignWordsApart = 1", "[general]"}, {}, "Russian");
    const std::vector<TnRule> rules =
        CompileRules(*tn, {{1, "(?<=т)(\\.) ?д\\.|||$1:ак далее"}, {2, "=|||равно"}});
    const Applied applied = Apply(*tn, rules, "и т.д.=x");
    EXPECT_EQ(applied.text, "и так далее равно x");
}

// Where the rules say so, the words read for digits or a sign after an end mark begin with a
// capital, so that a sentence still begins where the digits began it; a letter read as words, a
// sentence's first words without an end mark before them, and those that begin with a capital
// stay as they are.
TEST(ApplyRulesTest, WordsReadForDigitsAfterAnEndMarkBeginTheirSentence) {
    struct Case {
        bool capital;
        const char* input;
        const char* output;
    };
    const Case cases[] = {
        {true, "I ate. 5 came", "I ate. Five came"},
        {true, "Go!\n\n$5 now? 5 yes", "Go!\n\nFive dollars now? Five yes"},
        {true, "5 came, then 5", "five came, then five"},
        {true, "x.5 and x. 5", "x.five and x. Five"},
        {true, "I ate. km 5", "I ate. kilometre five"},
        {true, "I ate. Go 5", "I ate. Go five"},
        {false, "I ate. 5 came", "I ate. five came"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const auto tn = LoadTn({"[Tn]", c.capital ? "CapitalAtSentenceStart = 1" : "DebugLevel = 0",
                                "[general]"},
                               {}, "English");
        const std::vector<TnRule> rules = CompileRules(
            *tn, {{1, "5|||five"}, {2, "\\$5|||five dollars"}, {3, "km|||kilometre"}});
        EXPECT_EQ(Apply(*tn, rules, c.input).text, c.output);
    }
}

TEST(ApplyRulesTest, RejectedRulesAndTooManyGroupsFindNothing) {
    const auto tn = EnglishTnWithUnits();
    std::vector<TnRule> rules(3);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tn->CompileRule("(a|||A", 1, rules[0]), -1);
    EXPECT_EQ(tn->CompileRule("a without separator", 2, rules[1]), -1);
    testing::internal::GetCapturedStdout();
    // Forty groups and the whole match need 41 offset pairs, one more than a search records.
    std::string forty;
    for (int i = 0; i < 40; ++i) forty += "(a)";
    ASSERT_EQ(tn->CompileRule(forty + "|||X", 3, rules[2]), 0);
    const Applied applied = Apply(*tn, rules, std::string(40, 'a'));
    EXPECT_EQ(applied.text, std::string(40, 'a'));
    EXPECT_TRUE(applied.changes.empty());

    std::string thirty_nine;
    for (int i = 0; i < 39; ++i) thirty_nine += "(a)";
    ASSERT_EQ(tn->CompileRule(thirty_nine + "|||X+$39", 3, rules[2]), 0);
    EXPECT_EQ(Apply(*tn, rules, std::string(40, 'a')).text, "Xaa");
}

TEST(ApplyRulesTest, ExceptLeavesNamedActionsAndKeepsTermlessMatches) {
    const auto tn = EnglishTnWithUnits();
    const std::vector<TnRule> rules = CompileRules(
        *tn,
        {{1, "(\u201C)|||ClearupStartEnPunct($1)"}, {2, "x|||"}, {3, "([0-9])|||EnNum2Int($1)"}});
    const std::string input = "\u201Cx1";
    const Applied applied = Apply(*tn, rules, input);
    EXPECT_EQ(applied.text, "\"one");

    const std::set<std::string> skipped = {"ClearupStartEnPunct"};
    const Applied except = Apply(*tn, rules, input, &skipped);
    EXPECT_EQ(except.text, "\u201Cxone");
    EXPECT_EQ(except.changes,
              (std::vector<std::string>{"0-3 \"\u201C\" -> 0-3 \"\u201C\"",
                                        "3-4 \"x\" -> 3-4 \"x\"", "4-5 \"1\" -> 4-7 \"one\""}));

    // A name that is no action skips nothing; termless rules still keep their matches.
    const std::set<std::string> none = {"NoSuchAction"};
    EXPECT_EQ(Apply(*tn, rules, input, &none).text, "\"xone");
}

TEST(ApplyRulesTest, CStringInterfaceRejectsMissingArguments) {
    const auto tn = EnglishTnWithUnits();
    std::vector<TnChange> changes;
    char* result = reinterpret_cast<char*>(1);
    EXPECT_EQ(tn->ApplyRules(nullptr, &result, {}, changes), 1);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(tn->ApplyRules("a", nullptr, {}, changes), 1);
    EXPECT_EQ(tn->ApplyRulesExcept(nullptr, &result, {}, changes, {}), 1);
    EXPECT_EQ(tn->ApplyRules("", &result, {}, changes), 0);
    EXPECT_STREQ(result, "");
    std::free(result);
}

TEST(ApplyRulesTest, RecordsAreAppendedToTheCallersList) {
    const auto tn = EnglishTnWithUnits();
    const std::vector<TnRule> rules = CompileRules(*tn, {{1, "a|||b"}});
    std::vector<TnChange> changes(1);
    char* result = nullptr;
    ASSERT_EQ(tn->ApplyRules("aa", &result, rules, changes), 0);
    std::free(result);
    EXPECT_EQ(DumpChanges(changes),
              (std::vector<std::string>{"0-0 \"\" -> 0-0 \"\"", "0-1 \"a\" -> 0-1 \"b\"",
                                        "1-2 \"a\" -> 1-2 \"b\""}));
}

// Studied patterns (machine code where PCRE makes it) find exactly what the plain interpreter
// finds, over texts that exercise every rule of the normaliser.
TEST(FindMatchesTest, StudiedPatternsMatchLikeTheInterpreter) {
    const auto tn = EnglishTnWithUnits();
    std::vector<TnRule> rules;
    for (const ApplyCase& c : kApplyCases) {
        for (TnRule& rule : CompileRules(*tn, c.rules)) rules.push_back(std::move(rule));
    }
    std::vector<TnRule> more = CompileRules(
        *tn, {{1, "(?<![0-9])([0-9]{1,3}(,[0-9]{3})+|[0-9]+)(\\.[0-9]+)?(?![0-9])|||$1"},
              {2, "((a|b)*c)+|||$1"},
              {3, "\\b([A-Z][a-z]*)\\b|||$1"}});
    for (TnRule& rule : more) rules.push_back(std::move(rule));

    const std::vector<std::string> texts = {"",
                                            "abcd",
                                            "5kg, 12 g, #20",
                                            "a1b22c",
                                            "1,234,567.89 and 3.14",
                                            "abababc",
                                            "ab",
                                            "年月日",
                                            "Hello World 2024",
                                            std::string(2000, 'a') + "c" + std::string(2000, 'b')};
    for (TnRule& rule : rules) {
        for (const std::string& text : texts) {
            TnMatchList studied;
            const int studied_count = FindMatches(rule, 0, text, studied);
            PcreExtraPtr study = std::move(rule.study);
            TnMatchList plain;
            const int plain_count = FindMatches(rule, 0, text, plain);
            rule.study = std::move(study);
            EXPECT_EQ(studied_count, plain_count) << *rule.source << " on " << text.substr(0, 40);
            EXPECT_EQ(studied.pairs, plain.pairs) << *rule.source << " on " << text.substr(0, 40);
        }
    }
}

// A pattern that backtracks once per character ends its search on a long text instead of running
// out of stack, with machine code and on the interpreter alike.
TEST(FindMatchesTest, DeepBacktrackingOnLongTextEndsTheSearch) {
    const auto tn = EnglishTnWithUnits();
    std::vector<TnRule> rules = CompileRules(*tn, {{1, "((a|b)*c)+|||X"}});
    ASSERT_NE(rules[0].study, nullptr);
    std::string text;
    for (int i = 0; i < 400000; ++i) text += "ab";
    text += "c!";
    const Applied studied = Apply(*tn, rules, text);
    EXPECT_TRUE(studied.text == "X!" || studied.text == text);

    // Without its flag the machine code stays unused (and the flag must be back for it to be
    // freed).
    rules[0].study->flags &= ~static_cast<unsigned long>(PCRE_EXTRA_EXECUTABLE_JIT);
    const Applied interpreted = Apply(*tn, rules, text);
    rules[0].study->flags |= PCRE_EXTRA_EXECUTABLE_JIT;
    EXPECT_EQ(interpreted.text, text) << "the recursion limit ends the search";
}

TEST(FunctionCallTest, UnknownNamesAreReported) {
    const auto tn = EnglishTnWithUnits();
    testing::internal::CaptureStdout();
    EXPECT_EQ(Function::call(*tn, "Foo", "1"), "Error::Function");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Function::call\tcan't find the function Foo\n");
    EXPECT_EQ(Function::call(*tn, "EnNum2Int", "1"), "one");
}

TEST(TnActionsTest, EveryActionHasABody) {
    for (const TnActionEntry& entry : kTnActions) EXPECT_NE(entry.action, nullptr) << entry.name;
}

}  // namespace
