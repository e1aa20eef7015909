// Compiled rule sets of the language data (polyphone, break, tone and erhua rules).
#pragma once

#include <cstdio>

// A rule set as its reader builds it; released with its owner.
struct RuleSet {};

// Fills `set` from the rule-set block at the file's position. False when the file is missing or the
// block cannot be read.
bool ReadRuleSet(RuleSet* set, std::FILE* file);
