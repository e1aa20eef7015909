// Normalisers made from small ini parts, rule sections compiled from rule texts, and rule
// application with its change records checked against the texts they describe.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "block_util.h"
#include "tn/tn.h"

// A TN loaded from an ini part and the entries of its maps and sets (in the order the ini part
// names them), with `language` as its name. Loading must print nothing.
inline std::unique_ptr<TN> LoadTn(const std::vector<std::string>& ini,
                                  const std::vector<std::vector<std::string>>& entries,
                                  const std::string& language) {
    std::string block = IniPart(ini);
    for (const auto& list : entries) {
        block += Int32Bytes(static_cast<int32_t>(list.size()));
        for (const std::string& entry : list) block += StoredString(entry);
    }
    auto tn = std::make_unique<TN>();
    FilePtr file = FileWith(block);
    testing::internal::CaptureStdout();
    EXPECT_EQ(tn->LoadFromFile(file.get()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    tn->SetLanguageName(language);
    return tn;
}

// The names of the blocks the fixture writer made (tests/tn/blocks), in order.
inline std::vector<std::string> FixtureBlockNames() {
    std::vector<std::string> names;
    const std::filesystem::path blocks = kelpie_test::BinaryDir() + "/tests/tn/blocks";
    for (const auto& entry : std::filesystem::directory_iterator(blocks)) {
        names.push_back(entry.path().stem().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// `tn` loaded from the fixture block `name`, as a language record loads its rules; what loading
// prints is read away.
inline testing::AssertionResult LoadFixtureBlock(TN& tn, const std::string& name) {
    FilePtr file = FileWith(FixtureBlock(name));
    testing::internal::CaptureStdout();
    const auto status = tn.LoadFromFile(file.get());
    testing::internal::GetCapturedStdout();
    if (status == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << name << " loads with status " << status;
}

struct NumberedRule {
    int32_t number;
    std::string text;
};

// A rule section compiled by `tn` (its maps and sets expand the patterns).
inline std::vector<TnRule> CompileRules(const TN& tn, const std::vector<NumberedRule>& rules) {
    std::vector<TnRule> section(rules.size());
    for (std::size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(tn.CompileRule(rules[i].text, rules[i].number, section[i]), 0) << rules[i].text;
    }
    return section;
}

inline std::vector<std::string> DumpChanges(const std::vector<TnChange>& changes) {
    std::vector<std::string> out;
    for (const TnChange& change : changes) out.push_back(TnChangeDumpLine(change));
    return out;
}

// Rebuilds the output from the input and the records (unchanged text between the records, the new
// text in place of each origin) and checks every offset on the way.
inline void ExpectChangesDescribe(const std::string& input, const std::string& output,
                                  const std::vector<TnChange>& changes) {
    std::string rebuilt;
    int32_t source = 0;
    for (const TnChange& change : changes) {
        ASSERT_LE(source, change.SourceBegin) << TnChangeDumpLine(change);
        ASSERT_LE(change.SourceBegin, change.SourceEnd);
        ASSERT_LE(change.SourceEnd, static_cast<int32_t>(input.size()));
        EXPECT_EQ(input.substr(change.SourceBegin, change.SourceEnd - change.SourceBegin),
                  change.OriginText);
        rebuilt += input.substr(source, change.SourceBegin - source);
        EXPECT_EQ(change.ResultBegin, static_cast<int32_t>(rebuilt.size()));
        rebuilt += change.NewText;
        EXPECT_EQ(change.ResultEnd, static_cast<int32_t>(rebuilt.size()));
        EXPECT_EQ(change.SpareA, 0);
        EXPECT_EQ(change.SpareB, 0);
        source = change.SourceEnd;
    }
    rebuilt += input.substr(source);
    // A text rewritten to nothing comes back unchanged.
    EXPECT_EQ(rebuilt.empty() ? input : rebuilt, output);
}

struct Applied {
    std::string text;
    std::vector<std::string> changes;
};

// ApplyRules, or ApplyRulesExcept when `skipped` is given, through the C-string interface.
inline Applied Apply(const TN& tn, const std::vector<TnRule>& rules, const std::string& input,
                     const std::set<std::string>* skipped = nullptr) {
    std::vector<TnChange> changes;
    char* result = nullptr;
    const int status = skipped == nullptr
                           ? tn.ApplyRules(input.c_str(), &result, rules, changes)
                           : tn.ApplyRulesExcept(input.c_str(), &result, rules, changes, *skipped);
    EXPECT_EQ(status, 0);
    EXPECT_NE(result, nullptr);
    Applied applied{result != nullptr ? result : "", DumpChanges(changes)};
    std::free(result);
    ExpectChangesDescribe(input, applied.text, changes);
    return applied;
}
