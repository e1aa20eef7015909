// The two steps that prepare a stretch of Latin text for reading: shared by the pinyin reading
// of Latin letters and the English analysers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Common full-width and CJK punctuation folded to ASCII: curly quotes to ' and ", U+2027 to the
// middle dot U+00B7, the ideographic space, comma and full stop to " ", "," and ".", and U+FF01
// to U+FF5E to the ASCII characters "!" to "~". Every other byte is kept as it is, also in a
// three-byte sequence that is cut short or malformed. The result is never longer than `text`.
std::string FoldWidePunctuation(std::string_view text);

// The characters of one or two UTF-8 bytes; each run of longer characters becomes one space when
// a kept character follows it (a run at the end leaves nothing). Status 16 and the empty text
// when the result is not strict UTF-8; else status 0. `status` may be null.
std::string KeepNarrowCharacters(std::string_view text, int32_t* status);
