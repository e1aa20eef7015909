// The titles and the like written before a name whose dot ends no sentence ("Sra.", "Dott."),
// each once: written at build time by tools/gen_titles.py from language_data/titles.txt.
#pragma once

#include <cstddef>
#include <string_view>

extern const std::size_t kTitleCount;
// The length of the longest title in UTF-16 units.
extern const std::size_t kLongestTitleUnits;
extern const std::u16string_view kTitles[];
