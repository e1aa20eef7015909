#include "tn/tn_rule.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "tn/tn_actions.h"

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
