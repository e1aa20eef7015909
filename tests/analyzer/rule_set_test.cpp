/*
 * Checks how a block of bytes becomes a RuleSet, how a key finds its group and how that group's
 * rules are evaluated. Blocks come from generated fixtures or are built by hand, and ReadRuleSet
 * has to refuse cut or damaged ones. FindRuleGroup turns a key into a group index;
 * EvaluateRuleGroup tests the group's rules against value slots that start pending and are filled
 * through a callback when a rule needs them. The last test calls the operators directly through
 * their table.
 */
#include "analyzer/rules/rule_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/file_ptr.h"
#include "tests/analyzer/rule_blocks.h"

namespace {

using kelpie_test::ReadFileBytes;
using kelpie_test::RuleBlockDir;

std::string Block(const std::string& name) { return kelpie_test::RuleBlock(name); }

bool ReadFromBytes(const std::string& bytes, RuleSet* set) {
    return kelpie_test::ReadRuleSetFromBytes(bytes, set);
}

std::vector<std::string> Keys(const RuleSet& set) {
    std::vector<std::string> keys;
    for (const RuleGroup& group : set.groups) keys.emplace_back(group.key.text);
    return keys;
}

// Counts its fetches and answers from a table of values.
class TableFeatures : public RuleCallbackBase {
  public:
    explicit TableFeatures(std::vector<RuleValue> values) : values_(std::move(values)) {}
    // A false return leaves `out` alone. It comes for an id outside the table and for an entry
    // that is itself pending, which is how a test sets up a feature that cannot be fetched.
    bool GetFeature(int id, RuleValue* out) override {
        ++fetches;
        if (id < 0 || id >= static_cast<int>(values_.size())) return false;
        if (values_[static_cast<std::size_t>(id)].kind == RuleValueKind::kPending) return false;
        *out = values_[static_cast<std::size_t>(id)];
        return true;
    }
    int fetches = 0;

  private:
    std::vector<RuleValue> values_;
};

// Each slot starts pending and names the callback to ask. A slot keeps what was fetched, so a new
// table of features needs new slots.
std::vector<RuleValue> PendingSlots(RuleCallbackBase* callback, int count) {
    return std::vector<RuleValue>(static_cast<std::size_t>(count), RuleValue::Pending(callback));
}

TEST(RuleSetReader, SortsGroupsReportsEachDuplicatePairOnceAndFindsKeys) {
    RuleSet set;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(ReadFromBytes(Block("lookup"), &set));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Duplicated string key \"b\"!\n");
    EXPECT_EQ(Keys(set), (std::vector<std::string>{"a", "b", "b"}));
    EXPECT_EQ(set.FeatureCount(), 1);
    EXPECT_EQ(FindRuleGroup(set, "a"), 0);
    const int32_t b = FindRuleGroup(set, "b");
    // A binary search may land on either of two equal keys, so both indexes are accepted.
    EXPECT_TRUE(b == 1 || b == 2);
    // These fall before "a", between "a" and "b" and after "b", so the search misses at both ends
    // and in the gap.
    for (const char* missing : {"", "0", "ab", "c", "\xff"}) {
        EXPECT_EQ(FindRuleGroup(set, missing), -1) << missing;
    }
}

// Builds the block by hand: one feature and its kind, the group count, then per group a rule
// count, the key and one rule with its condition count, result and a condition of feature id,
// operator and operand. The result repeats the key after "r:", so sorting that parted a key from
// its rules would be noticed.
TEST(RuleSetReader, TheBinarySearchFindsEveryKeyOfALargeSet) {
    // Keys in byte order, including multi-byte ones and prefixes of each other.
    std::string block;
    // Appends the four bytes as they lie in memory, so the block has the byte order of the running
    // machine.
    auto put = [&block](int32_t v) { block.append(reinterpret_cast<const char*>(&v), 4); };
    auto text = [&](const std::string& s) {
        put(1);
        put(static_cast<int32_t>(s.size()));
        block += s;
    };
    std::vector<std::string> keys;
    // 7919 shares no factor with 1000, so the 300 numbers differ and come out of order: 0, 919,
    // 838 and so on. That leaves the reader sorting to do and no duplicates.
    for (int i = 0; i < 300; ++i) keys.push_back(std::to_string(i * 7919 % 1000) + "\xe8\xa1\x8c");
    keys.push_back("");
    keys.push_back("1");
    keys.push_back("12");
    put(1);
    put(1);
    put(static_cast<int32_t>(keys.size()));
    for (const std::string& key : keys) {
        put(1);
        text(key);
        put(1);
        text("r:" + key);
        put(0);
        put(kTextNotEqual);
        text("");
    }
    RuleSet set;
    ASSERT_TRUE(ReadFromBytes(block, &set));
    ASSERT_TRUE(std::is_sorted(
        set.groups.begin(), set.groups.end(),
        [](const RuleGroup& a, const RuleGroup& b) { return a.key.text < b.key.text; }));
    for (const std::string& key : keys) {
        const int32_t g = FindRuleGroup(set, key);
        ASSERT_GE(g, 0) << key;
        EXPECT_EQ(set.groups[static_cast<std::size_t>(g)].key.text, key);
        EXPECT_EQ(set.groups[static_cast<std::size_t>(g)].rules[0].result.text, "r:" + key);
    }
    EXPECT_EQ(FindRuleGroup(set, "1000"), -1);
}

TEST(RuleSetReader, AStreamThatCannotTellItsLengthReadsTheSame) {
    const std::string bytes = Block("poly");
    // fmemopen takes a writable buffer that must outlive the stream; declared first, the copy is
    // destroyed after it.
    std::string copy = bytes;
    // A memory stream has no file descriptor behind it. The block also starts at byte 0 here,
    // without a prefix.
    FilePtr memory(fmemopen(copy.data(), copy.size(), "rb"));
    ASSERT_NE(memory, nullptr);
    RuleSet from_memory;
    RuleSet from_file;
    ASSERT_TRUE(ReadRuleSet(&from_memory, memory.get()));
    ASSERT_TRUE(ReadFromBytes(bytes, &from_file));
    EXPECT_EQ(Keys(from_memory), Keys(from_file));
    EXPECT_EQ(from_memory.texts.size(), from_file.texts.size());
}

TEST(RuleSetReader, AnEmptyStringValueIsTheEmptyString) {
    RuleSet set;
    ASSERT_TRUE(ReadFromBytes(Block("poly"), &set));
    const int32_t g = FindRuleGroup(set, "行");
    ASSERT_GE(g, 0);
    const RuleCondition& condition = set.groups[static_cast<std::size_t>(g)].rules[1].conditions[0];
    // A text of length 0 is valid and must come back as an empty string, not as another kind of
    // value.
    EXPECT_EQ(condition.operand.kind, RuleValueKind::kString);
    EXPECT_EQ(condition.operand.text, "");
}

TEST(RuleSetReader, RefusesANullFileOrSet) {
    RuleSet set;
    EXPECT_FALSE(ReadRuleSet(&set, nullptr));
    FilePtr file(std::tmpfile());
    EXPECT_FALSE(ReadRuleSet(nullptr, file.get()));
}

// Every block of a source named refused_*: each breaks one rule of the format.
TEST(RuleSetReader, RefusesBlocksThatBreakTheFormat) {
    int refused = 0;
    for (const auto& entry : std::filesystem::directory_iterator(RuleBlockDir())) {
        const std::string name = entry.path().filename().string();
        // rfind from position 0 can match just at the start, which makes it a prefix test. The
        // extension check passes over files such as the .fields lists.
        if (name.rfind("refused_", 0) != 0 || entry.path().extension() != ".ruleset") continue;
        RuleSet set;
        EXPECT_FALSE(ReadFromBytes(ReadFileBytes(entry.path().string()), &set)) << name;
        ++refused;
    }
    // Without a matching file the loop would pass and test nothing.
    EXPECT_GT(refused, 0) << "no refused_* blocks in " << RuleBlockDir();
}

// Cuts at each length from 0 to one byte short of the whole; the full length is left out because
// that block is valid.
TEST(RuleSetReader, RefusesEveryTruncation) {
    for (const char* name : {"poly", "tone", "lookup", "evaluation"}) {
        const std::string bytes = Block(name);
        for (std::size_t length = 0; length < bytes.size(); ++length) {
            RuleSet set;
            EXPECT_FALSE(ReadFromBytes(bytes.substr(0, length), &set))
                << name << " cut at " << length;
        }
    }
}

// The offsets of the writer's count, kind, length, id and code fields, each set to values that
// no valid block has there.
TEST(RuleSetReader, RefusesEachFieldCorrupted) {
    // A count of 0 is refused, but a text length of 0 is not in the list because empty texts are
    // allowed. The operators have the codes 0 to 17, so 18 is the first past the table. As a count
    // or length, 0x7FFFFFFF claims far more than the block holds.
    const std::map<std::string, std::vector<int32_t>> bad_values = {
        {"feature_count", {0, -1, 0x7FFFFFFF}},       {"feature_kind", {2, -1}},
        {"group_count", {0, -1, 0x7FFFFFFF}},         {"rule_count", {0, -1, 0x7FFFFFFF}},
        {"condition_count", {0, -1, 0x7FFFFFFF}},     {"value_kind", {2, -1, 0x7FFFFFFF}},
        {"text_length", {-1, INT32_MIN, 0x7FFFFFFF}}, {"feature_id", {-1, 11, 0x7FFFFFFF}},
        {"operator_code", {-1, 18, 0x7FFFFFFF}},
    };
    for (const char* name : {"poly", "lookup"}) {
        const std::string bytes = Block(name);
        // Holds pairs of a byte offset and a field name. If it cannot be opened, the loop does not
        // run and the count after it reports that.
        std::ifstream fields(RuleBlockDir() + "/" + name + ".fields");
        std::size_t offset = 0;
        std::string field;
        int corrupted = 0;
        while (fields >> offset >> field) {
            ASSERT_TRUE(bad_values.count(field)) << field;
            for (int32_t value : bad_values.at(field)) {
                std::string bad = bytes;
                // Texts of varying length stand between the fields, so an offset need not be a
                // multiple of four; memcpy works at any offset.
                std::memcpy(bad.data() + offset, &value, 4);
                RuleSet set;
                EXPECT_FALSE(ReadFromBytes(bad, &set))
                    << name << ": " << field << " at " << offset << " = " << value;
                ++corrupted;
            }
        }
        EXPECT_GT(corrupted, 10) << name;
    }
}

TEST(RuleEvaluation, TheFirstRuleThatHoldsWinsAndFeaturesAreFetchedOnce) {
    RuleSet set;
    ASSERT_TRUE(ReadFromBytes(Block("evaluation"), &set));
    const int32_t k = FindRuleGroup(set, "k");
    ASSERT_GE(k, 0);

    // Rule 0 fails on feature 1; rule 1 reuses feature 0 without asking again.
    TableFeatures features(
        {RuleValue::String("yes"), RuleValue::Integer(3), RuleValue::String("")});
    std::vector<RuleValue> values = PendingSlots(&features, 3);
    RuleValue result = RuleValue::Integer(-5);
    const Rule* matched = nullptr;
    ASSERT_TRUE(EvaluateRuleGroupWithRule(set, k, values.data(), 3, &result, &matched));
    EXPECT_EQ(result.kind, RuleValueKind::kString);
    EXPECT_EQ(result.text, "second");
    EXPECT_EQ(matched, &set.groups[static_cast<std::size_t>(k)].rules[1]);
    // Features 0 and 1 were fetched once each; no rule needed feature 2, so its slot is still
    // pending.
    EXPECT_EQ(features.fetches, 2);
    EXPECT_EQ(values[0].kind, RuleValueKind::kString);
    EXPECT_EQ(values[2].kind, RuleValueKind::kPending);

    // An integer result.
    TableFeatures other({RuleValue::String("no"), RuleValue::Integer(9), RuleValue::String("t")});
    // The old slots hold "yes" and 3, which would be used again without asking `other`.
    values = PendingSlots(&other, 3);
    ASSERT_TRUE(EvaluateRuleGroup(set, k, values.data(), 3, &result));
    EXPECT_EQ(result.kind, RuleValueKind::kInteger);
    EXPECT_EQ(result.integer, 7);
}

TEST(RuleEvaluation, FailuresLeaveTheResultUntouched) {
    RuleSet set;
    ASSERT_TRUE(ReadFromBytes(Block("evaluation"), &set));
    const int32_t k = FindRuleGroup(set, "k");
    const int32_t wide = FindRuleGroup(set, "wide");
    // Differs from the values that gave 7 above just in the empty text for feature 2, which leaves
    // no rule that holds.
    TableFeatures features({RuleValue::String("no"), RuleValue::Integer(9), RuleValue::String("")});
    // A value of the wrong kind, a fetch that fails, and a feature beyond the value slots.
    TableFeatures wrong_kind(
        {RuleValue::Integer(1), RuleValue::String("9"), RuleValue::Integer(0)});
    TableFeatures failing({RuleValue::Pending(nullptr)});
    struct Case {
        const char* what;
        RuleCallbackBase* callback;
        int32_t group;
        int32_t value_count;
        bool null_values;
    };
    // FindRuleGroup returns -1 for a missing key, so its result may be passed on unchecked.
    // GroupCount() is the first index past the end.
    const Case cases[] = {
        {"no rule holds", &features, k, 3, false},
        {"null values", &features, k, 3, true},
        {"no value slots", &features, k, 0, false},
        {"group below range", &features, -1, 3, false},
        {"group beyond range", &features, set.GroupCount(), 3, false},
        {"values of the wrong kind", &wrong_kind, k, 3, false},
        {"fetch fails", &failing, k, 3, false},
        {"feature beyond the slots", &features, wide, 2, false},
    };
    for (const Case& c : cases) {
        // Three slots exist even where the call names 2 or 0, so the evaluation has to go by
        // value_count.
        std::vector<RuleValue> values = PendingSlots(c.callback, 3);
        // A marker: if -5 is still there afterwards, the failed evaluation wrote no result.
        RuleValue result = RuleValue::Integer(-5);
        EXPECT_FALSE(EvaluateRuleGroup(set, c.group, c.null_values ? nullptr : values.data(),
                                       c.value_count, &result))
            << c.what;
        EXPECT_EQ(result.kind, RuleValueKind::kInteger) << c.what;
        EXPECT_EQ(result.integer, -5) << c.what;
    }
    // A failed fetch leaves the slot pending, so a later rule asks again: rules 0 and 1 ask
    // for feature 0, rule 2 for feature 2.
    TableFeatures absent({RuleValue::Pending(nullptr)});
    std::vector<RuleValue> values = PendingSlots(&absent, 3);
    RuleValue result;
    EXPECT_FALSE(EvaluateRuleGroup(set, k, values.data(), 3, &result));
    EXPECT_EQ(values[0].kind, RuleValueKind::kPending);
    EXPECT_EQ(absent.fetches, 3);
}

TEST(RuleEvaluation, TheSmallBlockOfTheFormat) {
    RuleSet set;
    ASSERT_TRUE(ReadFromBytes(Block("lookup"), &set));
    const int32_t a = FindRuleGroup(set, "a");
    for (const auto& [feature, expected] :
         std::vector<std::pair<const char*, bool>>{{"y", true}, {"x", true}, {"w", false}}) {
        TableFeatures features({RuleValue::String(feature)});
        // New slots for each text, or the "y" fetched first would be used again for "x" and "w".
        std::vector<RuleValue> values = PendingSlots(&features, 1);
        RuleValue result;
        EXPECT_EQ(EvaluateRuleGroup(set, a, values.data(), 1, &result), expected) << feature;
        if (expected) {
            EXPECT_EQ(result.text, "z");
        }
    }
}

// `feature` is the left argument and `operand` the right one. The order matters: kContainsText
// holds for "abc" and "bc", but not the other way round.
struct OperatorCase {
    int32_t code;
    RuleValue feature;
    RuleValue operand;
    bool holds;
};

RuleValue S(const char* text) { return RuleValue::String(text); }
RuleValue I(int32_t value) { return RuleValue::Integer(value); }

// A word list is cut at single spaces, so "a  b" has an empty piece in the middle and an empty
// feature is found in it, while "a b" has none. An empty list is one empty piece, which is why
// "anything" starts with a word of it. "kaile" ends with "le", but "le" does not end with "ale".
TEST(RuleOperators, EachOperatorOnItsEdges) {
    // kLacksPrefix is false for an empty operand, yet kContainsText finds an empty operand just in
    // an empty feature. kCharRangesApart compares lowest and highest units: "ab" and "xy" lie
    // apart, while "ay" and "bx" overlap without sharing a letter. The byte 0xff does not occur in
    // UTF-8, so kCharsWithin is false even for two equal texts with it.
    const OperatorCase cases[] = {
        {kIntEqual, I(3), I(3), true},
        {kIntEqual, I(-1), I(1), false},
        {kIntNotEqual, I(-1), I(1), true},
        {kIntNotEqual, I(2), I(2), false},
        {kIntLess, I(INT32_MIN), I(0), true},
        {kIntLess, I(0), I(0), false},
        {kIntLessEqual, I(0), I(0), true},
        {kIntLessEqual, I(1), I(0), false},
        {kIntGreater, I(INT32_MAX), I(0), true},
        {kIntGreater, I(0), I(0), false},
        {kIntGreaterEqual, I(0), I(0), true},
        {kIntGreaterEqual, I(-1), I(0), false},
        // Word lists: pieces between single spaces, empty pieces included.
        {kInWordList, S("liao"), S("le liao"), true},
        {kInWordList, S("lia"), S("le liao"), false},
        {kInWordList, S(""), S(""), true},
        {kInWordList, S("a"), S(""), false},
        {kInWordList, S(""), S("a  b"), true},
        {kInWordList, S(""), S("a b"), false},
        {kInWordList, S("b"), S("a b "), true},
        {kStartsWithListWord, S("liaoyuan"), S("le liao"), true},
        {kStartsWithListWord, S("lia"), S("le liao"), false},
        {kStartsWithListWord, S("anything"), S(""), true},
        {kStartsWithListWord, S("anything"), S("x  y"), true},
        {kEndsWithListWord, S("anything"), S(" x"), true},
        {kEndsWithListWord, S("kaile"), S("le liao"), true},
        {kEndsWithListWord, S("le"), S("ale liao"), false},
        {kTextNotEqual, S("ab"), S("abc"), true},
        {kTextNotEqual, S("abc"), S("abc"), false},
        {kTextNotEqual, S(""), S(""), false},
        // Prefix and suffix of the whole operand.
        {kLacksPrefix, S("abc"), S("ab"), false},
        {kLacksPrefix, S("abc"), S("b"), true},
        {kLacksPrefix, S("abc"), S(""), false},
        {kLacksPrefix, S("a"), S("ab"), true},
        {kLacksSuffix, S("abc"), S("bc"), false},
        {kLacksSuffix, S("abc"), S(""), false},
        {kLacksSuffix, S("c"), S("bc"), true},
        {kLacksSuffix, S("a b"), S("b"), false},
        // Search: both empty match, one empty matches nothing.
        {kContainsText, S("abc"), S("bc"), true},
        {kContainsText, S("abc"), S(""), false},
        {kContainsText, S(""), S(""), true},
        {kContainsText, S(""), S("a"), false},
        {kContainsText, S("aab"), S("ab"), true},
        {kContainedInText, S("bc"), S("abc"), true},
        {kContainedInText, S(""), S("abc"), false},
        {kContainedInText, S(""), S(""), true},
        {kContainedInText, S("abcd"), S("abc"), false},
        {kLacksText, S("abc"), S("bc"), false},
        {kLacksText, S("abc"), S(""), true},
        {kLacksText, S(""), S(""), false},
        {kLacksText, S("abc"), S("x"), true},
        {kNotContainedInText, S("bc"), S("abc"), false},
        {kNotContainedInText, S(""), S("abc"), true},
        {kNotContainedInText, S(""), S(""), false},
        // Characters as UTF-16 units, sorted.
        {kCharsWithin, S("一二"), S("三二一"), true},
        {kCharsWithin, S("一四"), S("三二一"), false},
        {kCharsWithin, S("一一二"), S("二一"), true},
        {kCharsWithin, S(""), S("一"), false},
        {kCharsWithin, S("一"), S(""), false},
        // A pair is two units: only the high one is shared here.
        {kCharsWithin, S("\xf0\x9f\x98\x80"), S("\xf0\x9f\x98\x81"), false},
        {kCharsWithin, S("\xf0\x9f\x98\x80"), S("a\xf0\x9f\x98\x80"), true},
        {kCharsWithin, S("a\xff"), S("a\xff"), false},
        {kCharRangesApart, S("ab"), S("xy"), true},
        {kCharRangesApart, S("xy"), S("ab"), true},
        {kCharRangesApart, S("ay"), S("bx"), false},
        {kCharRangesApart, S("b"), S("b"), false},
        {kCharRangesApart, S(""), S("b"), false},
        {kCharRangesApart, S("a"), S("\xef\xbd\x81"), true},
    };
    // One flag per operator code, so an operator added without a case fails the last loop.
    std::vector<bool> covered(kRuleOperatorCount, false);
    for (const OperatorCase& c : cases) {
        // The code is the index, so the order of the table has to follow the operator codes.
        EXPECT_EQ(RuleOperatorTable[static_cast<std::size_t>(c.code)](c.feature, c.operand),
                  c.holds)
            << "code " << c.code << " feature \"" << c.feature.text << "\" (" << c.feature.integer
            << ") operand \"" << c.operand.text << "\" (" << c.operand.integer << ")";
        covered[static_cast<std::size_t>(c.code)] = true;
    }
    for (int code = 0; code < kRuleOperatorCount; ++code) EXPECT_TRUE(covered[code]) << code;
}

}  // namespace
