// Readers of the values that SSML attributes carry: percentages, times and the leading number of
// a text. Numbers are read by explicit ASCII rules, whatever locale the host has set.
#pragma once

#include <cstdint>
#include <string_view>

// Pitch and volume factors: "+50%" gives 1.5, "-60%" 0.5 (the least), "300%" 2.0 (the most).
// Anything but an optional sign, digits and dots (at most two) followed by "%" gives 1.0.
float ParsePercent(std::string_view text);

// Rate factor: "150%" gives 1.5, clamped to 0.5 .. 2.0. No sign is allowed: "+50%" gives 1.0.
float ParseRatePercent(std::string_view text);

// Milliseconds of "250ms" or "2s" (the leading integer only: "1.5s" gives 1000). An empty text,
// a missing unit or a text that is only a unit gives kUnsetValue, except a bare "ms", which is 0
// seconds. Values beyond the int32 range saturate.
int32_t ParseTimeMs(std::string_view text);

// A clip offset: ParseTimeMs clamped to -5000 .. 5000; kUnsetValue stays unset.
int32_t ParseClipTime(std::string_view text);

// The decimal number "[+-]digits[.digits]" at the start of the text, read as far as it goes; 0
// when there is none. Beyond the float range gives an infinity of the number's sign.
float LeadingDecimal(std::string_view text);

// True when the text is strict UTF-8 (no overlong forms, surrogates or values above U+10FFFF)
// and holds no zero byte.
bool IsWellFormedText(std::string_view text);
