// The ini part of a TN block: its reader, the lookups that the text normaliser makes in it and the
// two dictionary operations beside iniparser's own.
#pragma once

#include <iniparser/dictionary.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

struct DictionaryDeleter {
    void operator()(dictionary* d) const noexcept { dictionary_del(d); }
};
using DictionaryPtr = std::unique_ptr<dictionary, DictionaryDeleter>;

// Reads the line count and the stored lines of an ini part from the file's current position and
// leaves the file after the last line read. Status 1 without a file, the read's status (2, 16)
// when a line cannot be read (reading stops there), 2 when memory runs out, else 0. Returns the
// dictionary built so far, or null when a syntax error was not followed by a stored line or a
// store failed. Section names and keys are lower-cased; a value line is stored as
// "section:key".
DictionaryPtr LoadTnRuleFile(std::FILE* file, int32_t* status);

// A dictionary with copies of every key and value in slot order; null for a null source or when a
// store fails.
DictionaryPtr dictionary_deep_copy(const dictionary* source);

// The entries of `first` then those of `second` (whose values win on equal keys); a deep copy of
// the other when one is null. Null when a store fails.
DictionaryPtr dictionary_combine(const dictionary* first, const dictionary* second);

// The value of `key` lower-cased, or `fallback` when absent. A key stored without value (a section
// name) gives null.
const char* LookupLowered(const dictionary* d, std::string_view key, const char* fallback);

// Keys of `section` ("section:..." in slot order) with their values, when the section itself was
// stored; empty otherwise. The pointers belong to the dictionary.
using DictionaryEntry = std::pair<const char*, const char*>;
std::vector<DictionaryEntry> SectionEntries(const dictionary* d, std::string_view section);

// An integer in C notation: optional sign, then "0x" hexadecimal, a leading "0" octal, or
// decimal; parsing stops at the first other byte, no digits give 0 and values beyond int32 are
// clamped. Leading ASCII white space is skipped. The locale plays no part.
int32_t ParseCInteger(std::string_view text);
