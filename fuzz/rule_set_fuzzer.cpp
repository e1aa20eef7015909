// A compiled rule-set block (polyphone, break, tone and erhua rules), then each group found by its
// own key and evaluated with feature values taken from its first rule's operands, so that the
// stored operators and operands are used as well as read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "analyzer/rules/rule_set.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr int32_t kMaxEvaluatedGroups = 64;
constexpr char kDefaultText[] =
    "\xe8\xa1\x8c\xe4\xb8\xad"
    "a";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FilePtr file = kelpie_fuzz::MemoryFile(data, size);
    RuleSet set;
    if (!ReadRuleSet(&set, file.get())) return 0;
    const int32_t features = set.FeatureCount();
    for (int32_t g = 0; g < std::min(set.GroupCount(), kMaxEvaluatedGroups); ++g) {
        const RuleGroup& group = set.groups[static_cast<size_t>(g)];
        if (group.key.kind == RuleValueKind::kString) FindRuleGroup(set, group.key.text);
        std::vector<RuleValue> values(static_cast<size_t>(features));
        for (int32_t f = 0; f < features; ++f) {
            values[static_cast<size_t>(f)] =
                set.feature_kinds[static_cast<size_t>(f)] == RuleValueKind::kString
                    ? RuleValue::String(kDefaultText)
                    : RuleValue::Integer(1);
        }
        if (!group.rules.empty()) {
            for (const RuleCondition& c : group.rules.front().conditions) {
                if (c.feature_id >= 0 && c.feature_id < features) {
                    values[static_cast<size_t>(c.feature_id)] = c.operand;
                }
            }
        }
        RuleValue result;
        EvaluateRuleGroup(set, g, values.data(), features, &result);
    }
    return 0;
}
