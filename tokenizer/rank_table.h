// The ranks of a rank file in a form built for the merge loop, where most lookups ask for byte
// strings that have no rank. An open-addressing table keeps one control byte per slot (empty, or
// seven bits of the hash) in an array small enough to stay in cache, so that most failed lookups
// never touch a slot; a slot holds up to 16 bytes of its token inline, so that a hit on a short
// token reads one cache line. Single bytes and byte pairs have direct tables. Immutable after
// construction.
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
            return pair_rank(static_cast<unsigned char>(bytes[0]),
                             static_cast<unsigned char>(bytes[1]));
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
    static constexpr size_t kInlineBytes = 16;

    // The first 16 bytes of a token, zero-padded.
    struct Head {
        uint64_t low;
        uint64_t high;
        bool operator==(const Head& other) const { return low == other.low && high == other.high; }
    };

    struct Slot {
        Head head;
        uint64_t rank;
        uint32_t length;
        uint32_t tail;  // offset in tails_ of the bytes after the first 16
    };

    static Head HeadOf(std::string_view bytes);
    static uint64_t Hash(std::string_view bytes, const Head& head);
    static uint8_t Control(uint64_t hash) { return static_cast<uint8_t>(0x80 | hash >> 57); }

    std::vector<uint8_t> controls_;  // 0 for an empty slot
    std::vector<Slot> slots_;
    size_t mask_ = 0;
    size_t longest_ = 0;                // no longer byte string has a rank
    std::string tails_;                 // bytes of long tokens after their first 16
    std::vector<uint64_t> pair_ranks_;  // 65536 entries, by first byte * 256 + second byte
    std::array<uint64_t, 256> byte_ids_{};
};

}  // namespace zq::tokenizer
