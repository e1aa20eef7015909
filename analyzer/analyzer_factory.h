// The analyser class of each language type id.
#pragma once

#include <cstdint>
#include <memory>

#include "analyzer/locale_text_analyzer.h"

// A new analyser of the class that serves `type_id`, not yet initialised. Ids outside 0 to 31
// get the full-syllable Mandarin analyser.
std::unique_ptr<ILocaleTextAnalyzer> CreateLocaleTextAnalyzer(int32_t type_id);
