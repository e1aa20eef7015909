/*
 * Builds a hash table from token bytes to ranks and answers lookups in it. The constructor and
 * find() derive the same head and hash: the hash's low bits pick the first slot, its top seven
 * bits make the control byte, and collisions step to the next slot. If the two derived them
 * differently, stored tokens would no longer be found.
 */
#include "tokenizer/rank_table.h"

#include <cstring>
#include <functional>

#include "tokenizer/error.h"

namespace zq::tokenizer {

namespace {

// Up to eight bytes as a little-endian word, zero-padded, without reading past the end: two
// overlapping loads put every byte at its own position.
uint64_t LoadPadded(const char* p, size_t n) {
    if (n >= 4) {
        uint32_t first = 0, last = 0;
        std::memcpy(&first, p, 4);
        // For n = 6 this load covers bytes 2 to 5 and is shifted by 16 bits; bytes 2 and 3 arrive
        // twice with equal values, which the OR leaves alone.
        std::memcpy(&last, p + n - 4, 4);
        return first | static_cast<uint64_t>(last) << (8 * (n - 4));
    }
    if (n == 0) return 0;
    const auto byte = [&](size_t i) { return static_cast<uint64_t>(static_cast<uint8_t>(p[i])); };
    return byte(0) | byte(n / 2) << (8 * (n / 2)) | byte(n - 1) << (8 * (n - 1));
}

uint64_t Mix(uint64_t x) {
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    x *= 0x94D049BB133111EBull;
    return x ^ x >> 32;
}

}  // namespace

RankTable::Head RankTable::HeadOf(std::string_view bytes) {
    const size_t n = bytes.size();
    if (n <= 8) return Head{LoadPadded(bytes.data(), n), 0};
    uint64_t low = 0;
    std::memcpy(&low, bytes.data(), 8);
    return Head{low, LoadPadded(bytes.data() + 8, std::min<size_t>(n, kInlineBytes) - 8)};
}

uint64_t RankTable::Hash(std::string_view bytes, const Head& head) {
    // The length separates strings whose padded heads are equal, such as "a" and "a" followed by a
    // zero byte.
    uint64_t hash = Mix(head.low ^ Mix(head.high + bytes.size()));
    if (bytes.size() > kInlineBytes) {
        hash ^= std::hash<std::string_view>()(bytes.substr(kInlineBytes));
        hash = Mix(hash);
    }
    return hash;
}

RankTable::RankTable(const std::unordered_map<std::string, uint64_t>& ranks)
    : pair_ranks_(65536, kNoRank) {
    // At most half full, so that probe runs stay short.
    size_t capacity = 16;
    while (capacity < 2 * ranks.size()) capacity *= 2;
    // A power of two, so that masking wraps an index: 100 ranks give 256 slots and mask 255. The
    // free slots end every probe loop.
    controls_.assign(capacity, 0);
    slots_.resize(capacity);
    mask_ = capacity - 1;

    size_t tail_bytes = 0;
    for (const auto& entry : ranks) {
        if (entry.first.size() > kInlineBytes) tail_bytes += entry.first.size() - kInlineBytes;
    }
    if (tail_bytes > std::numeric_limits<uint32_t>::max()) throw Error("rank file too large");
    tails_.reserve(tail_bytes);

    for (const auto& [token, rank] : ranks) {
        const Head head = HeadOf(token);
        const uint64_t hash = Hash(token, head);
        size_t at = hash & mask_;
        while (controls_[at] != 0) at = (at + 1) & mask_;
        controls_[at] = Control(hash);
        // The offset is taken before the append below, so it marks where this token's tail begins.
        slots_[at] = Slot{head, rank, static_cast<uint32_t>(token.size()),
                          static_cast<uint32_t>(tails_.size())};
        if (token.size() > kInlineBytes) tails_.append(token, kInlineBytes, std::string::npos);
        longest_ = std::max(longest_, token.size());

        if (token.size() == 1) {
            byte_ids_[static_cast<uint8_t>(token[0])] = rank;
        } else if (token.size() == 2) {
            pair_ranks_[static_cast<uint8_t>(token[0]) << 8 | static_cast<uint8_t>(token[1])] =
                rank;
        }
    }
}

bool RankTable::find(std::string_view bytes, uint64_t& rank) const {
    if (bytes.size() > longest_) return false;
    const Head head = HeadOf(bytes);
    const uint64_t hash = Hash(bytes, head);
    const uint8_t control = Control(hash);
    // Tokens are never removed, so reaching an empty slot proves that the string is absent.
    for (size_t at = hash & mask_; controls_[at] != 0; at = (at + 1) & mask_) {
        if (controls_[at] != control) continue;
        const Slot& slot = slots_[at];
        // Comparing lengths first tells zero-padded heads apart and keeps memcmp within the stored
        // tail.
        if (slot.length == bytes.size() && slot.head == head &&
            (bytes.size() <= kInlineBytes ||
             std::memcmp(tails_.data() + slot.tail, bytes.data() + kInlineBytes,
                         bytes.size() - kInlineBytes) == 0)) {
            // Written only on a hit: rank() relies on its kNoRank surviving a miss.
            rank = slot.rank;
            return true;
        }
    }
    return false;
}

}  // namespace zq::tokenizer
