#include "postagger/str_dic.h"

#include <algorithm>
#include <cstring>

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

void StrDic::Link(std::vector<int64_t>& buckets, std::vector<int64_t>& tails, size_t b, int64_t e) {
    entries_[e].next = -1;
    if (buckets[b] < 0) {
        buckets[b] = e;
    } else {
        entries_[tails[b]].next = e;
    }
    tails[b] = e;
}

int32_t StrDic::Lookup(std::string_view key) const {
    if (key.empty() || key.size() > kMaxKeyLength) return -1;
    const uint32_t h = Hash(key);
    for (int64_t e = buckets_[h % buckets_.size()]; e >= 0; e = entries_[e].next) {
        const Entry& entry = entries_[e];
        if (entry.hash == h && entry.length == key.size() &&
            std::memcmp(keys_.data() + entry.key_offset, key.data(), key.size()) == 0) {
            return entry.number;
        }
    }
    return -1;
}

int32_t StrDic::Insert(std::string_view key, int32_t number) {
    if (key.empty() || key.size() > kMaxKeyLength) return -1;
    const uint32_t h = Hash(key);
    const size_t b = h % buckets_.size();
    for (int64_t e = buckets_[b]; e >= 0; e = entries_[e].next) {
        const Entry& entry = entries_[e];
        if (entry.hash == h && entry.length == key.size() &&
            std::memcmp(keys_.data() + entry.key_offset, key.data(), key.size()) == 0) {
            return entry.number;
        }
    }
    const size_t offset = keys_.size();
    keys_.insert(keys_.end(), key.begin(), key.end());
    entries_.push_back(Entry{offset, h, number, -1, static_cast<uint8_t>(key.size())});
    Link(buckets_, tails_, b, static_cast<int64_t>(entries_.size() - 1));

    const uint64_t n = entry_count;
    entry_count = n + 1;
    low_bucket = std::min<uint64_t>(low_bucket, b);
    high_bucket = std::max<uint64_t>(high_bucket, b);
    if (entry_count > 2 * buckets_.size()) Expand();
    return static_cast<int32_t>(n);
}

void StrDic::Clear(size_t bucket_count) {
    keys_.clear();
    entries_.clear();
    buckets_.assign(bucket_count, -1);
    tails_.assign(bucket_count, -1);
    entry_count = 0;
    low_bucket = bucket_count;
    high_bucket = 0;
}

void StrDic::Expand() {
    const size_t count = buckets_.size() * 2;
    std::vector<int64_t> buckets(count, -1);
    std::vector<int64_t> tails(count, -1);
    uint64_t low = count;
    uint64_t high = 0;
    // Bucket by bucket in walk order, so each new bucket keeps its entries in insertion order.
    for (uint64_t b = low_bucket; b <= high_bucket && b < buckets_.size(); ++b) {
        for (int64_t e = buckets_[b]; e >= 0;) {
            const int64_t next = entries_[e].next;
            const size_t nb = entries_[e].hash % count;
            Link(buckets, tails, nb, e);
            low = std::min<uint64_t>(low, nb);
            high = std::max<uint64_t>(high, nb);
            e = next;
        }
    }
    buckets_.swap(buckets);
    tails_.swap(tails);
    low_bucket = low;
    high_bucket = high;
}
