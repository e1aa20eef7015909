// The tagger's feature dictionary: byte strings of 1 to 255 bytes to numbers.
//
// Its hash and bucket scheme are part of the model format: a saved model lists its features in
// the dictionary's walk order (buckets in increasing index, entries of a bucket in insertion
// order), so the hash takes each byte as a signed char, and the bucket count doubles whenever the
// entries outnumber twice the buckets. The keys live in one pool and each bucket is a chain
// through the entry list, which keeps the walk order and allocates once per growth of the pool,
// not once per key.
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

    // Asks for the bucket of `key` ahead of its use.
    void Prefetch(std::string_view key) const {
        const int64_t* head = &buckets_[Hash(key) % buckets_.size()];
        __builtin_prefetch(head);
        if (*head >= 0) __builtin_prefetch(&entries_[*head]);
    }

    // Empties the dictionary and leaves `bucket_count` empty buckets.
    void Clear(size_t bucket_count);

    // Doubles the bucket count, keeping every entry's number.
    void Expand();

    size_t BucketCount() const { return buckets_.size(); }

    // Calls visit(key, number) for every entry in walk order.
    template <typename Visit>
    void Walk(Visit&& visit) const {
        for (uint64_t b = low_bucket; b <= high_bucket && b < buckets_.size(); ++b) {
            for (int64_t e = buckets_[b]; e >= 0; e = entries_[e].next) {
                visit(KeyOf(entries_[e]), entries_[e].number);
            }
        }
    }

    static uint32_t Hash(std::string_view key);

    uint64_t entry_count = 0;
    uint64_t low_bucket = 1;   // lowest bucket index holding an entry; the bucket count if none
    uint64_t high_bucket = 0;  // highest bucket index holding an entry; 0 if none

  private:
    struct Entry {
        size_t key_offset;
        uint32_t hash;
        int32_t number;
        int64_t next;  // the next entry of the bucket, or -1
        uint8_t length;
    };

    std::string_view KeyOf(const Entry& e) const {
        return std::string_view(keys_.data() + e.key_offset, e.length);
    }
    // Appends entry `e` to the end of bucket `b`'s chain.
    void Link(std::vector<int64_t>& buckets, std::vector<int64_t>& tails, size_t b, int64_t e);

    std::vector<char> keys_;
    std::vector<Entry> entries_;
    std::vector<int64_t> buckets_;  // first entry of each bucket, or -1 for an empty bucket
    std::vector<int64_t> tails_;    // last entry of each bucket
};
