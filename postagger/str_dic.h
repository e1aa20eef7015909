// The tagger's feature dictionary: byte strings of 1 to 255 bytes to numbers.
//
// Its bucket scheme is part of the model format: a saved model lists its features in the
// dictionary's walk order, buckets (the hash, with each byte taken as a signed char, modulo the
// bucket count) in increasing index and the entries of a bucket in insertion order, and the
// bucket count doubles whenever the entries outnumber twice the buckets. Only the walk needs the
// buckets, so they are not kept as lists: keys are found through an open-addressing table, and a
// walk sorts the entries by bucket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

class StrDic {
  public:
    static constexpr size_t kMaxKeyLength = 255;

    StrDic() { Clear(1); }

    // The number stored for `key`; else stores `key` with `number` and returns the entry count
    // before it. A key of 0 or more than kMaxKeyLength bytes is not stored: -1.
    int32_t Insert(std::string_view key, int32_t number);

    // The number stored for `key`, or -1 when absent.
    int32_t Lookup(std::string_view key) const;

    // Empties the dictionary and leaves `bucket_count` empty buckets.
    void Clear(size_t bucket_count);

    // Doubles the bucket count, keeping every entry's number.
    void Expand();

    size_t BucketCount() const { return bucket_count_; }

    // Calls visit(key, number) for every entry in walk order.
    template <typename Visit>
    void Walk(Visit&& visit) const {
        for (const uint32_t e : WalkOrder()) visit(KeyOf(entries_[e]), entries_[e].number);
    }

    static uint32_t Hash(std::string_view key);

    uint64_t entry_count = 0;
    uint64_t low_bucket = 1;   // lowest bucket index holding an entry; the bucket count if none
    uint64_t high_bucket = 0;  // highest bucket index holding an entry; 0 if none

  private:
    struct Entry {
        uint64_t key_offset;  // of the key's length byte in the pool; the key bytes follow it
        uint32_t hash;
        int32_t number;
    };

    std::string_view KeyOf(const Entry& e) const {
        return std::string_view(keys_.data() + e.key_offset + 1,
                                static_cast<uint8_t>(keys_[e.key_offset]));
    }
    // The slot of `key` in the table: its entry, or the free slot where it would go.
    size_t Find(std::string_view key, uint32_t hash) const;
    void GrowTable();
    std::vector<uint32_t> WalkOrder() const;

    std::vector<char> keys_;
    std::vector<Entry> entries_;
    std::vector<uint32_t> table_;  // entry index + 1, or 0 for a free slot
    int table_shift_ = 64;
    size_t bucket_count_ = 1;
};
