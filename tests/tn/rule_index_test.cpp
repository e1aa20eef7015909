#include "tn/rule_index.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tn/tn.h"
#include "tn_util.h"

namespace {

bool Picked(const std::vector<uint64_t>& words, std::size_t i) {
    return (words[i / 64] >> (i % 64)) & 1;
}

// Over every section of every rule file of the fixtures, and texts holding random sets of bytes
// (and the bytes the rules need most), the index names exactly the rules with a pattern that
// MayMatch lets a text search.
TEST(TnRuleIndexTest, NamesTheRulesThatMayMatch) {
    std::mt19937 random(110);
    std::vector<std::bitset<256>> presents(3);  // nothing, everything, the digits and a blank
    presents[1].set();
    for (char c = '0'; c <= '9'; ++c) presents[2].set(static_cast<unsigned char>(c));
    presents[2].set(' ');
    for (int k = 0; k < 200; ++k) {
        std::bitset<256> present;
        const int bytes = static_cast<int>(random() % 40);
        for (int b = 0; b < bytes; ++b) present.set(random() % 256);
        presents.push_back(present);
    }
    int named = 0;  // rules MayMatch lets search, so that the check is not empty
    for (const std::string& name : FixtureBlockNames()) {
        TN tn;
        ASSERT_TRUE(LoadFixtureBlock(tn, name));
        for (TnSection section : kTnCompileOrder) {
            const std::vector<TnRule>& rules = tn.Rules(section);
            const TnRuleIndex index(rules);
            ASSERT_TRUE(index.Serves(rules));
            ASSERT_EQ(index.Words(), (rules.size() + 63) / 64);
            for (std::bitset<256> present : presents) {
                // Also the bytes the rules of this section need, now and then all of them.
                for (const TnRule& rule : rules) {
                    if (random() % 3 == 0) {
                        for (const char c : rule.required_bytes) {
                            present.set(static_cast<unsigned char>(c));
                        }
                    }
                }
                uint64_t words[4];
                for (int w = 0; w < 4; ++w) {
                    words[w] = ((present >> (64 * w)) & std::bitset<256>(~uint64_t{0})).to_ullong();
                }
                std::vector<uint64_t> picked(index.Words());
                index.Candidates(words, picked.data());
                for (std::size_t i = 0; i < rules.size(); ++i) {
                    if (rules[i].pattern == nullptr) {
                        EXPECT_FALSE(Picked(picked, i)) << name << " rule " << rules[i].number;
                    } else {
                        const bool may_match = MayMatch(rules[i], present);
                        named += may_match;
                        EXPECT_EQ(Picked(picked, i), may_match)
                            << name << ": " << rules[i].source.value_or("");
                    }
                }
            }
        }
    }
    EXPECT_GT(named, 1000);
}

// A section changed in place is not searched through the index built before the change: the rule
// that now needs other bytes still finds its matches.
TEST(TnRuleIndexTest, RulesChangedInPlaceAreSearchedAsTheyNowStand) {
    const auto tn = LoadTn(
        {"[general]", "general1 = a\\.b|||first", "general2 = [0-9]+%|||percent"}, {}, "English");
    std::vector<TnRule>& general = tn->MutableRules(TnSection::kGeneral);
    ASSERT_EQ(general.size(), 2u);
    ASSERT_EQ(tn->CompileRule("x#y|||second", 1, general[0]), 0);
    const Applied applied = Apply(*tn, tn->Rules(TnSection::kGeneral), "x#y and 5%");
    EXPECT_EQ(applied.text, "second and percent");
}

// Rules that are no section of a TN are searched as well: the rules a text may match are told for
// them on the spot.
TEST(TnRuleIndexTest, RulesOfNoSectionAreSearchedToo) {
    const auto tn = LoadTn({"[general]"}, {}, "English");
    const std::vector<TnRule> rules =
        CompileRules(*tn, {{1, "USD|||dollars"}, {2, "[0-9]+|||n"}, {3, "(?<=n)x|||y"}});
    EXPECT_EQ(Apply(*tn, rules, "5 USD").text, "n dollars");
    EXPECT_EQ(Apply(*tn, rules, "nx").text, "ny");
    EXPECT_EQ(Apply(*tn, rules, "none here").text, "none here");
}

}  // namespace
