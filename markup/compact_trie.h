// The language data's read-only double-array trie from key units to non-negative integers.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common/messages.h"

class CompactTrie {
  public:
    // Fills the trie from the block at the file's position. Status 0, 1 no file, 16 bad block.
    int32_t Read(std::FILE* file, int32_t* status) {
        if (file == nullptr) return *status = 1;
        PrintErrLine("compact tries are not supported yet");
        return *status = 16;
    }

    // The value of the key of `count` units, or -1 when it is absent. Status 1 for a null key.
    int32_t Find(const void* key, int32_t count, int32_t* status) const {
        *status = key == nullptr ? 1 : 0;
        return -1;
    }
};
