// Readable key lists for the trie builder: UTF-8 text, one key a line, optionally a tab and its
// value; a key without one gets its position among the keys, counted from 1 (0 means absent in
// the tries). Blank lines and lines starting with "#" are skipped. The list is read as editors
// save it: byte-order marks at the start of a line are skipped, lines may end with LF, CR or
// CRLF, and one in UTF-16, holding a NUL byte or a byte-order mark inside a line is refused.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct KeyEntry {
    std::string key;  // the key's bytes as the trie stores them
    int32_t value;
};

// Reads the list; keys become UTF-8 bytes, or UTF-16LE units when `utf16` is set (characters
// outside the Basic Multilingual Plane are refused there). False with `error` set on bad input.
bool ReadKeyList(const std::string& path, bool utf16, std::vector<KeyEntry>& keys,
                 std::string& error);

// The key's bytes as UTF-8 text for a listing (UTF-16LE keys are converted).
std::string KeyText(const std::string& key, bool utf16);
