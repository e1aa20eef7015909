// Commas after the words of a language's word list, wherever such a word is followed by
// something other than a Han ideograph, so that the reader pauses after it.
#pragma once

#include <cstdint>
#include <vector>

#include "markup/compact_trie.h"
#include "tn/text_segment.h"

// Rewrites the Text of every Speak and Pronounce segment. At each position the longest word of
// `trie` that starts there is sought (keys are UTF-8 bytes with unit width 1, UTF-16 units with
// width 2); when at least two characters follow it and the first lies outside U+4E00..U+9FFF,
// a comma goes after it. The scan goes on after the word. A null trie or an empty list changes
// nothing. Status 0; 1 for a unit width other than 1 or 2 (at the first walk); 16 for malformed
// UTF-8; 2 when memory runs out. Segments before a failing one keep their new text, the rest
// their old one. Also the result; `status` may be null.
int32_t DoCommaInsertion(const CompactTrie* trie, const std::vector<TextSegment*>& segments,
                         int32_t* status);
