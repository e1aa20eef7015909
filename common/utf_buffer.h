// Conversions of zero-terminated texts into buffers that the caller owns and sizes, and the
// split of a text into runs of Latin letters (with marks or without) and CJK ideographs. Statuses:
// 0 success, 1 a required pointer is null, 2 an allocation failed, 16 malformed input or no room.
#pragma once

#include <cstdint>

// Converts `text` and its terminating zero into `buffer` (capacity in units).
void Utf8ToUtf16Buffer(const char* text, char16_t* buffer, int capacity, int32_t* status);

// Converts `text` and its terminating zero unit into `buffer` (size in bytes).
void Utf16ToUtf8Buffer(const char16_t* text, char* buffer, int size, int32_t* status);

// Units before the zero unit; -1 for a null pointer.
int Utf16Length(const char16_t* text);

// Encodes one unit on its own (a surrogate like any other unit) into at least 3 bytes, without a
// terminator. Returns the bytes written, or -1 for a null unit pointer.
int Utf16CharToUtf8(const char16_t* unit, char* out);

// One run of a split text; both texts are zero-terminated and share one heap block, owned by the
// run and released with FreeScriptRuns.
struct ScriptRun {
    char* utf8;
    char16_t* utf16;
    int32_t type;  // 1 Latin letters, 0 CJK ideographs
};

constexpr int32_t kScriptRunHan = 0;
constexpr int32_t kScriptRunLatin = 1;

// Splits `text` into alternating runs; the caller releases the array with FreeScriptRuns.
// Returns null on failure.
ScriptRun* SplitScriptRuns(const char* text, int* count, int32_t* status);
void FreeScriptRuns(ScriptRun* runs, int count);
