/*
 * Stores keys in one byte pool, each behind its length byte, and finds them by linear probing in a
 * table that holds entry indices plus one. Alongside, it maintains the bucket count and the lowest
 * and highest bucket in use, which depend on the hashes alone. The probing table and the buckets
 * grow by separate rules, and a change to the first does not affect the walk order, while a change
 * to the hash or the second does.
 */
#include "postagger/str_dic.h"

#include <algorithm>
#include <cstring>

#include "postagger/shared_helpers.h"

uint32_t StrDic::Hash(std::string_view key) {
    uint32_t h = 5;
    for (char byte : key) {
        // The byte is taken as signed: it decides the bucket and so the saved order of features.
        const uint32_t c =
            static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(byte)));
        h ^= (h >> 2) + (h << 5) + c;
    }
    return h;
}

// The loop ends because Insert keeps at least half of the slots free. The hashes are compared
// first, so that key bytes are read only for a likely match.
size_t StrDic::Find(std::string_view key, uint32_t hash) const {
    const size_t mask = table_.size() - 1;
    for (size_t i = SlotOf(hash, table_shift_);; i = (i + 1) & mask) {
        const uint32_t slot = table_[i];
        if (slot == 0) return i;
        const Entry& e = entries_[slot - 1];
        if (e.hash == hash && static_cast<uint8_t>(keys_[e.key_offset]) == key.size() &&
            std::memcmp(keys_.data() + e.key_offset + 1, key.data(), key.size()) == 0) {
            return i;
        }
    }
}

int32_t StrDic::Lookup(std::string_view key) const {
    if (key.empty() || key.size() > kMaxKeyLength) return -1;
    const uint32_t slot = table_[Find(key, Hash(key))];
    return slot == 0 ? -1 : entries_[slot - 1].number;
}

int32_t StrDic::Insert(std::string_view key, int32_t number) {
    if (key.empty() || key.size() > kMaxKeyLength) return -1;
    const uint32_t h = Hash(key);
    size_t slot = Find(key, h);
    // A key already present keeps its first number, and the one passed in is ignored.
    if (table_[slot] != 0) return entries_[table_[slot] - 1].number;

    const uint64_t offset = keys_.size();
    // A length above 127 may turn negative as a char; the readers cast it back to uint8_t, so 200
    // comes out as 200.
    keys_.push_back(static_cast<char>(key.size()));
    keys_.insert(keys_.end(), key.begin(), key.end());
    entries_.push_back(Entry{offset, h, number});
    table_[slot] = static_cast<uint32_t>(entries_.size());
    // The fifth entry in a table of 8 slots makes 10 > 8 and doubles it to 16. The new entry must
    // already be in entries_, from which the table is rebuilt.
    if (2 * entries_.size() > table_.size()) GrowTable();

    const uint64_t n = entry_count;
    const uint64_t b = h % bucket_count_;
    entry_count = n + 1;
    low_bucket = std::min(low_bucket, b);
    high_bucket = std::max(high_bucket, b);
    if (entry_count > 2 * bucket_count_) Expand();
    return static_cast<int32_t>(n);
}

void StrDic::GrowTable() {
    const size_t size = table_.size() * 2;
    table_.assign(size, 0);
    // Twice the slots need one more bit of the hash product, so the shift drops by one.
    --table_shift_;
    const size_t mask = size - 1;
    for (size_t e = 0; e < entries_.size(); ++e) {
        size_t i = SlotOf(entries_[e].hash, table_shift_);
        while (table_[i] != 0) i = (i + 1) & mask;
        table_[i] = static_cast<uint32_t>(e + 1);
    }
}

void StrDic::Clear(size_t bucket_count) {
    bucket_count = std::max<size_t>(bucket_count, 1);  // a bucket index is a remainder
    keys_.clear();
    entries_.clear();
    table_.assign(8, 0);
    table_shift_ = 64 - 3;
    bucket_count_ = bucket_count;
    entry_count = 0;
    low_bucket = bucket_count;
    high_bucket = 0;
}

// An entry's bucket depends on the count, so both bounds are worked out anew.
void StrDic::Expand() {
    bucket_count_ *= 2;
    low_bucket = bucket_count_;
    high_bucket = 0;
    for (const Entry& e : entries_) {
        const uint64_t b = e.hash % bucket_count_;
        low_bucket = std::min(low_bucket, b);
        high_bucket = std::max(high_bucket, b);
    }
}

std::vector<uint32_t> StrDic::WalkOrder() const {
    // A counting sort by bucket keeps the insertion order within each bucket.
    std::vector<uint32_t> start(bucket_count_ + 1, 0);
    for (const Entry& e : entries_) ++start[e.hash % bucket_count_ + 1];
    // With bucket sizes 2, 0 and 1, `start` becomes 0, 2, 2, 3: the first output position of each
    // bucket, which then advances as entries are placed.
    for (size_t b = 0; b < bucket_count_; ++b) start[b + 1] += start[b];
    std::vector<uint32_t> order(entries_.size());
    for (size_t e = 0; e < entries_.size(); ++e) {
        order[start[entries_[e].hash % bucket_count_]++] = static_cast<uint32_t>(e);
    }
    return order;
}
