// New-word type bits: what the recognisers find and what dictionary records and results carry.
#pragma once

#include <cstdint>

namespace ws {

// Every nonzero value here is a single bit, so values combine into one mask, and
// CNFABuilder::normalize gives back a lone bit unchanged. The DFA file stores such types as
// numbers, and the search compares 0x2000 and 0x800 with its own constants, so renumbering here
// must be matched there.
constexpr uint32_t kNewWordDefault = 0;
constexpr uint32_t kNewWordNum = 0x4;
constexpr uint32_t kNewWordNr = 0x10;
constexpr uint32_t kNewWordLet = 0x20;
constexpr uint32_t kNewWordLetNum = 0x40;
constexpr uint32_t kNewWordDate = 0x100;
constexpr uint32_t kNewWordNt = 0x400;
constexpr uint32_t kNewWordChNum = 0x800;
constexpr uint32_t kNewWordTime = 0x1000;
constexpr uint32_t kNewWordTel = 0x2000;
constexpr uint32_t kNewWordEmail = 0x4000;
constexpr uint32_t kNewWordUrl = 0x8000;
constexpr uint32_t kNewWordHiragana = 0x40000;
constexpr uint32_t kNewWordKatakana = 0x80000;
constexpr uint32_t kNewWordOrd = 0x100000;
constexpr uint32_t kNewWordNrChn = 0x200000;
constexpr uint32_t kNewWordNrEng = 0x400000;
constexpr uint32_t kNewWordNrJpn = 0x800000;
constexpr uint32_t kNewWordIp = 0x1000000;
}  // namespace ws
