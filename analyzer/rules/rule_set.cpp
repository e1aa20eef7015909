#include "analyzer/rules/rule_set.h"

#include "common/messages.h"

bool ReadRuleSet(RuleSet* set, std::FILE* file) {
    if (set == nullptr || file == nullptr) return false;
    PrintErrLine("rule sets are not supported yet");
    return false;
}
