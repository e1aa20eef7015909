// Long runs of one repeated character are cut into groups of three by full-width commas, so that
// a row of laughter or exclamation marks is read in short phrases.
#pragma once

#include <cstdint>
#include <vector>

#include "tn/text_segment.h"

// Rewrites the Text of every Speak and Pronounce segment: in a run of equal UTF-16 units a comma
// U+FF0C goes before the 4th, 7th, ... unit of the run whenever the unit after it belongs to the
// run as well (runs of 5, 6, 7, 8 become 3+2, 3+3, 3+4, 3+3+2). SourceText and the changes stay.
// Status 0; 16 for malformed UTF-8, 2 when memory runs out. Segments before a failing one keep
// their new text, the rest their old one. Also the result; `status` may be null.
int32_t DoBreakInsertion(const std::vector<TextSegment*>& segments, int32_t* status);
