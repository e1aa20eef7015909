// Readers of the stored forms of the language data: little-endian 32-bit integers and strings of
// UTF-16LE units behind a variable-length count. Statuses: 0 read, 1 no file, 2 out of memory,
// 16 bad or short data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// Reads one signed 32-bit little-endian integer into `value` (left alone on failure).
int32_t ReadInt32LE(std::FILE* file, int32_t* value);

// Reads one stored string into `text` as UTF-8 and returns the status (`text` is empty unless it
// is 0). The stored form is a count in 7-bit groups, least significant first, a set high bit
// announcing another byte (at most five bytes); the count must be even and, halved, is the number
// of UTF-16LE units that follow. A unit sequence that is not valid UTF-16 is bad data; a zero unit
// ends the text (the units after it are still consumed). Memory grows only with the bytes
// actually read, so a count larger than the data costs no more than the data before it fails.
int32_t ReadStoredString(std::FILE* file, std::string& text);

// The same, returned as a zero-terminated text allocated with malloc (release with free), or null
// for every status but 0. `status` may be null.
char* ReadVarString(std::FILE* file, int32_t* status);

// Bytes between the file's position and its end, or -1 when the stream cannot tell. Readers check
// every stored count against it before they size anything by the count.
int64_t StoredBytesLeft(std::FILE* file);

// Reads a string list (an int32 count, then that many stored strings) and appends the strings to
// `list`. A count of 0 or less is an empty list; a count larger than the bytes left is bad data
// (16). Status 1 without a file, else that of the first failing string, else 0. On failure the
// strings read before the failure stay appended. `status` may be null; it is also the result.
int32_t ReadStringList(std::vector<std::string>& list, std::FILE* file, int32_t* status = nullptr);

// Owns a text returned by ReadVarString.
struct FreeDeleter {
    void operator()(char* text) const noexcept { std::free(text); }
};
using StoredText = std::unique_ptr<char, FreeDeleter>;
