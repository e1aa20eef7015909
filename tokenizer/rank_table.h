// The ranks of a rank file in a form built for the merge loop: an open-addressing hash table
// looked up by byte view (no key copies), and direct tables for single bytes and byte pairs, which
// make up most lookups. Immutable after construction.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zq::tokenizer {

// No rank: the pair cannot merge.
constexpr uint64_t kNoRank = std::numeric_limits<uint64_t>::max();

class RankTable {
  public:
    explicit RankTable(const std::unordered_map<std::string, uint64_t>& ranks);

    // True with `rank` set when `bytes` has a rank.
    bool find(std::string_view bytes, uint64_t& rank) const;

    // The rank of `bytes`, or kNoRank when it has none.
    uint64_t rank(std::string_view bytes) const {
        if (bytes.size() == 2) {
            return pair_ranks_[static_cast<uint8_t>(bytes[0]) << 8 |
                               static_cast<uint8_t>(bytes[1])];
        }
        uint64_t found = kNoRank;
        find(bytes, found);
        return found;
    }

    uint64_t pair_rank(unsigned char first, unsigned char second) const {
        return pair_ranks_[first << 8 | second];
    }

    // The id of a byte that stays on its own in a merged piece: its rank, or 0 without one.
    uint64_t byte_id(unsigned char byte) const { return byte_ids_[byte]; }

  private:
    static constexpr uint32_t kEmptySlot = std::numeric_limits<uint32_t>::max();

    struct Slot {
        uint64_t rank;
        uint32_t offset;    // into bytes_
        uint32_t length;    // kEmptySlot when the slot is free
        uint32_t hash_tag;  // upper hash bits, to skip most byte comparisons
    };

    static uint64_t Hash(std::string_view bytes);

    std::string bytes_;  // every token's bytes, one after the other
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    std::vector<uint64_t> pair_ranks_;  // 65536 entries, by first byte * 256 + second byte
    std::array<uint64_t, 256> byte_ids_{};
};

}  // namespace zq::tokenizer
