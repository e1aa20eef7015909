// What the text passes share: which segments they rewrite, and status-reporting conversions of a
// segment's text to and from the UTF-16 units that the passes work on.
#pragma once

#include <cstdint>
#include <string>

#include "tn/text_segment.h"

// Speak and Pronounce segments with text; the passes leave every other segment alone.
bool IsPassText(const TextSegment* segment);

// Replaces `units` with the UTF-16 form of `text` (up to its first zero byte). Status 0, or 16
// for malformed UTF-8; `units` is unspecified on failure.
int32_t TextToUnits(const std::string& text, std::u16string* units);

// Replaces `text` with the UTF-8 form of `units`. Status 0, or 16 for an unpaired surrogate.
int32_t UnitsToText(const std::u16string& units, std::string* text);

// Bytes that the first `count` units take in UTF-8; a surrogate pair counts four.
int32_t Utf8Length(const char16_t* units, int32_t count);

inline bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }
