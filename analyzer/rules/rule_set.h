// Compiled rule sets of the language data (polyphone, break, tone and erhua rules): the block
// reader, the sorted groups, the evaluation of a group against one item and the eighteen
// comparison operators.
//
// A set is read once with the language data and only read afterwards. Evaluation keeps no state
// in the set: the caller brings one value slot per feature id, each pending until a condition
// needs it, so a feature is computed at most once per evaluation and only when a rule tests it.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

class RuleCallbackBase;

enum class RuleValueKind : int32_t {
    kInteger = 0,
    kString = 1,
    kPending = 2,  // not fetched yet: `callback` supplies it
};

// A tagged value. The text of a string value is borrowed: a stored value's text lives in its
// set, a feature's text in the interpreter that supplied it, for the time of one evaluation. The
// text ends at its first NUL, as a stored text does.
struct RuleValue {
    RuleValueKind kind = RuleValueKind::kInteger;
    int32_t integer = 0;
    std::string_view text;
    RuleCallbackBase* callback = nullptr;

    static RuleValue Integer(int32_t value) {
        return {RuleValueKind::kInteger, value, {}, nullptr};
    }
    static RuleValue String(std::string_view value) {
        return {RuleValueKind::kString, 0, value, nullptr};
    }
    static RuleValue Pending(RuleCallbackBase* source) {
        return {RuleValueKind::kPending, 0, {}, source};
    }
};

// What an interpreter supplies: the value of a feature id for the item being evaluated. False
// when the feature has no value there, which makes the rule that asked fail.
class RuleCallbackBase {
  public:
    virtual bool GetFeature(int feature_id, RuleValue* out) = 0;

  protected:
    ~RuleCallbackBase() = default;
};

struct RuleCondition {
    int32_t feature_id = -1;
    int32_t operator_code = -1;
    RuleValue operand;
};

struct Rule {
    std::vector<RuleCondition> conditions;  // all must hold, in stored order
    RuleValue result;
};

struct RuleGroup {
    RuleValue key;
    std::vector<Rule> rules;  // the first that holds wins
};

struct RuleSet {
    std::vector<RuleValueKind> feature_kinds;    // declared kind of each feature id
    std::vector<RuleGroup> groups;               // sorted by key after loading, duplicates kept
    std::vector<std::unique_ptr<char[]>> texts;  // the stored texts that values point into

    int32_t FeatureCount() const { return static_cast<int32_t>(feature_kinds.size()); }
    int32_t GroupCount() const { return static_cast<int32_t>(groups.size()); }
};

// Fills `set` (which should be new) from the block at the file's position. False when the file is
// missing or the block is cut short or breaks the format: a count of 0 or less, a kind outside 0
// and 1, a negative length or one beyond the bytes left, an operator code outside 0..17, a
// feature id outside the feature count, an operand of the other kind than its operator's, a group
// key of another kind than the first group's. Duplicate keys are reported on standard output and
// kept. On failure the set holds what was read so far.
bool ReadRuleSet(RuleSet* set, std::FILE* file);

// The index of a group whose key equals `key` (binary search by byte order), or -1. Among equal
// keys, whichever the search meets first.
int32_t FindRuleGroup(const RuleSet& set, std::string_view key);

// Index of the first rule in `rules` whose conditions all hold, or -1. `values` has one slot per
// feature id; a pending slot is fetched from its callback when a condition needs it and keeps the
// fetched value. A condition on a feature id outside `value_count`, a value of another kind than
// the feature's declared kind, or a fetch that fails, makes its rule fail.
int32_t MatchRule(const RuleSet& set, RuleValue* values, int32_t value_count, const Rule* rules,
                  int32_t rule_count);

// Runs MatchRule over group `group_index` and copies the matched rule's result into `result`
// (its text still borrowed from the set). False, with `result` untouched, when `values` is null,
// `value_count` is 0 or less, the index is outside the groups, the group has no rules or no rule
// holds. The second form also gives the matched rule.
bool EvaluateRuleGroup(const RuleSet& set, int32_t group_index, RuleValue* values,
                       int32_t value_count, RuleValue* result);
bool EvaluateRuleGroupWithRule(const RuleSet& set, int32_t group_index, RuleValue* values,
                               int32_t value_count, RuleValue* result, const Rule** matched);

// Operator codes: 0..5 compare integers, 6..17 texts.
enum RuleOperatorCode : int32_t {
    kIntEqual = 0,
    kIntNotEqual,
    kIntLess,
    kIntLessEqual,
    kIntGreater,
    kIntGreaterEqual,
    kInWordList,
    kStartsWithListWord,
    kEndsWithListWord,
    kTextNotEqual,
    kLacksPrefix,
    kLacksSuffix,
    kContainsText,
    kContainedInText,
    kLacksText,
    kNotContainedInText,
    kCharsWithin,
    kCharRangesApart,
    kRuleOperatorCount,
};

// The kind of operand (and feature value) that an operator compares.
constexpr RuleValueKind OperandKindOf(int32_t code) {
    return code <= kIntGreaterEqual ? RuleValueKind::kInteger : RuleValueKind::kString;
}

// Each operator takes the feature value and the condition's operand, both of its operand kind.
using RuleOperator = bool (*)(const RuleValue& feature, const RuleValue& operand);
extern const std::array<RuleOperator, kRuleOperatorCount> RuleOperatorTable;
