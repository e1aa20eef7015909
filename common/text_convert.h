// Whole-string conversions between the UTF-8 of the interfaces and the UTF-16 of the character
// passes, and the small string operations of the word records and the general pass.
#pragma once

#include <string>
#include <string_view>

// Replaces `out` with the UTF-16 form of `in`. Malformed input throws std::range_error
// ("wstring_convert::from_bytes") and leaves `out` untouched; an incomplete sequence at the very
// end is dropped silently.
void Utf8ToUtf16(std::string_view in, std::u16string& out);

// UTF-8 form of `in`. An unpaired surrogate throws std::range_error ("wstring_convert::to_bytes");
// a high surrogate that is the last unit is dropped silently.
std::string Utf16ToUtf8(std::u16string_view in);

// Heap copy (malloc) of a zero-terminated string. Null source: null with status 0; no memory:
// null with status 2. `status` may be null.
char* DupString(const char* source, int* status);

// True when `text` is present and begins with `prefix`, ASCII letters compared without case.
bool PrefixEqualsIgnoreCase(const char* text, std::string_view prefix);

// Lower-cases ASCII letters only, whatever locale the host has set.
void AsciiLowerInPlace(std::string& text);
