// Small helpers that several of the tagger's files use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The markers of the positions before the first word and after the last.
const std::string kBos = "!BOS!";
const std::string kEos = "!EOS!";

// The C library's isspace in the C locale.
inline bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The high bits of a multiplicative hash: a code's low byte is often its label, so its low bits
// alone would crowd the entries of one label together.
inline size_t SlotOf(uint32_t code, int shift) {
    return static_cast<size_t>((code * 0x9E3779B97F4A7C15ull) >> shift);
}
