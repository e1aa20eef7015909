#include "tokenizer/rank_table.h"

#include <cstring>
#include <functional>

#include "tokenizer/error.h"

namespace zq::tokenizer {

uint64_t RankTable::Hash(std::string_view bytes) { return std::hash<std::string_view>()(bytes); }

RankTable::RankTable(const std::unordered_map<std::string, uint64_t>& ranks)
    : pair_ranks_(65536, kNoRank) {
    // At most half full, so that a failed lookup (the common case when probing pairs) ends soon.
    size_t capacity = 16;
    while (capacity < 2 * ranks.size()) capacity *= 2;
    slots_.assign(capacity, Slot{0, 0, kEmptySlot, 0});
    mask_ = capacity - 1;

    size_t total = 0;
    for (const auto& entry : ranks) total += entry.first.size();
    if (total >= kEmptySlot) throw Error("rank file too large");
    bytes_.reserve(total);

    for (const auto& [token, rank] : ranks) {
        const uint64_t hash = Hash(token);
        size_t at = hash & mask_;
        while (slots_[at].length != kEmptySlot) at = (at + 1) & mask_;
        slots_[at] = Slot{rank, static_cast<uint32_t>(bytes_.size()),
                          static_cast<uint32_t>(token.size()), static_cast<uint32_t>(hash >> 32)};
        bytes_ += token;

        if (token.size() == 1) {
            byte_ids_[static_cast<uint8_t>(token[0])] = rank;
        } else if (token.size() == 2) {
            pair_ranks_[static_cast<uint8_t>(token[0]) << 8 | static_cast<uint8_t>(token[1])] =
                rank;
        }
    }
}

bool RankTable::find(std::string_view bytes, uint64_t& rank) const {
    const uint64_t hash = Hash(bytes);
    const uint32_t tag = static_cast<uint32_t>(hash >> 32);
    for (size_t at = hash & mask_;; at = (at + 1) & mask_) {
        const Slot& slot = slots_[at];
        if (slot.length == kEmptySlot) return false;
        if (slot.hash_tag == tag && slot.length == bytes.size() &&
            (bytes.empty() ||
             std::memcmp(bytes_.data() + slot.offset, bytes.data(), bytes.size()) == 0)) {
            rank = slot.rank;
            return true;
        }
    }
}

}  // namespace zq::tokenizer
