// The first pass over a request's segments: full-width forms, circled digits one to nine and
// three dashes become plain ASCII before normalisation and sentence cutting see the text.
#pragma once

#include <cstdint>
#include <vector>

#include "tn/text_segment.h"

// Converts the Text of every Speak and Pronounce segment with FullWidthToAscii and stores the
// result as both its Text and its SourceText. Status 0 (also the result); `status` may be null.
int32_t DoCharacterNorm(const std::vector<TextSegment*>& segments, int32_t* status);

// Writes the converted, zero-terminated `text` into `out`, which needs as many bytes as the
// text and its terminator: the output is never longer. U+3000, most of U+FF03..U+FF5E, ① to ⑨
// and U+2012, U+2013, U+2015 become one ASCII byte each; sentence punctuation (，。！？：；),
// brackets and everything else stay. Status 0, or 1 for a null text or buffer (nothing written).
int32_t FullWidthToAscii(const char* text, char* out, int32_t* status);
