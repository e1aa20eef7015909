// The pairs of the four Han character maps, generated at build time from tools/hanzi_tables.txt
// (tools/gen_hanzi_tables.py), each list in rising key order. Read them through
// common/hanzi_norm.h.
#pragma once

#include <cstddef>

#include "common/hanzi_norm.h"

extern const HanziPair kKangxiRadicalPairs[];
extern const std::size_t kKangxiRadicalPairsCount;
extern const HanziPair kCompatibilityIdeographPairs[];
extern const std::size_t kCompatibilityIdeographPairsCount;
extern const HanziPair kHanziSimplifyPairs[];
extern const std::size_t kHanziSimplifyPairsCount;
extern const HanziPair kHanziStandInPairs[];
extern const std::size_t kHanziStandInPairsCount;
// The ideograph of each stand-in, by its place from U+E000 (kHanziStandInPairsCount of them).
extern const char32_t kHanziStandInIdeographs[];
