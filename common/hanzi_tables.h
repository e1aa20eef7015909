// The pairs of the two Han character maps, generated at build time from tools/hanzi_tables.txt
// (tools/gen_hanzi_tables.py), each list in rising key order. Read them through
// common/hanzi_norm.h.
#pragma once

#include <cstddef>

#include "common/hanzi_norm.h"

extern const HanziPair kKangxiRadicalPairs[];
extern const std::size_t kKangxiRadicalPairsCount;
extern const HanziPair kHanziSimplifyPairs[];
extern const std::size_t kHanziSimplifyPairsCount;
